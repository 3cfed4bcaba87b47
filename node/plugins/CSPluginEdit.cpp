#include "PluginFunction.h"
#include "StatementItem.h"
#include "WireProtocol.h"

// "DelStrSQl" (a DELETE) then "InsertStrSQL" (an INSERT), both or neither. The old copies are
// removed from, and the new row added to, every listening client's cache.
bool Plugins::Edit(TPluginContext& ctx, const TVxParcel& in, TVxParcel& out, std::string& error)
{
    std::string del, ins;
    if (!StatementItem::Read(in, PluginContract::kItemDelSql, del, error) ||
        !StatementItem::Read(in, PluginContract::kItemInsertSql, ins, error))
        return false;
    TLdb::ClientResult removed, added;
    if (!BeginChange(ctx, error) || !RunChange(ctx, del, TLdb::kDelete, removed, error) ||
        !RunChange(ctx, ins, TLdb::kInsert, added, error))
        return false;
    std::vector<TLdbChange> changes = std::move(removed.changes);
    changes.insert(changes.end(), added.changes.begin(), added.changes.end());
    if (!CommitChange(ctx, changes, error)) return false;
    for (const TLdbChange& c : added.changes) {
        if (c.op == TLdbChange::Insert) {
            out.PutCodePageString(PluginContract::kItemResultValue, std::to_string(c.key));
            break;
        }
    }
    return true;
}
