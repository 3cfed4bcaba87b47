#include "PluginFunction.h"
#include "WireProtocol.h"

// "DelStrSQl" (a DELETE) then "InsertStrSQL" (an INSERT), both or neither. The old copies are
// removed from, and the new row added to, every listening client's cache.
bool Plugins::Edit(TPluginContext& ctx, const TVxParcel& in, TVxParcel& out, std::string& error)
{
    const std::string del = in.GetCodePageString(PluginContract::kItemDelSql);
    const std::string ins = in.GetCodePageString(PluginContract::kItemInsertSql);
    if (del.empty() || ins.empty()) {
        error = "DelStrSQl or InsertStrSQL is missing or empty.";
        return false;
    }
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
