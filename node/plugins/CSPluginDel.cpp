#include "PluginContract.h"
#include "PluginFunction.h"

// One DELETE from "DelStrSQl"; listening clients remove their copies.
bool Plugins::Del(TPluginContext& ctx, const TVxParcel& in, TVxParcel&, std::string& error)
{
    const std::string sql = in.GetCodePageString(PluginContract::kItemDelSql);
    if (sql.empty()) {
        error = "DelStrSQl is missing or empty.";
        return false;
    }
    if (!ctx.db.Begin()) {
        error = ctx.db.LastError();
        return false;
    }
    TLdb::ClientResult result;
    if (!ctx.db.RunClient(sql, TLdb::kDelete, result)) {
        error = ctx.db.LastError();
        ctx.db.Rollback();
        return false;
    }
    if (!CollectPushes(ctx, result.changes, error) || !ctx.db.Commit()) {
        if (error.empty()) error = ctx.db.LastError();
        ctx.db.Rollback();
        ctx.pushes.clear();
        return false;
    }
    return true;
}
