#include "PluginContract.h"
#include "PluginFunction.h"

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
    if (!ctx.db.Begin()) {
        error = ctx.db.LastError();
        return false;
    }
    TLdb::ClientResult removed, added;
    if (!ctx.db.RunClient(del, TLdb::kDelete, removed) || !ctx.db.RunClient(ins, TLdb::kInsert, added)) {
        error = ctx.db.LastError();
        ctx.db.Rollback();
        return false;
    }
    std::vector<TLdbChange> changes = std::move(removed.changes);
    changes.insert(changes.end(), added.changes.begin(), added.changes.end());
    if (!CollectPushes(ctx, changes, error) || !ctx.db.Commit()) {
        if (error.empty()) error = ctx.db.LastError();
        ctx.db.Rollback();
        ctx.pushes.clear();
        return false;
    }
    for (const TLdbChange& c : added.changes) {
        if (c.op == TLdbChange::Insert) {
            out.PutCodePageString(PluginContract::kItemResultValue, std::to_string(c.key));
            break;
        }
    }
    return true;
}
