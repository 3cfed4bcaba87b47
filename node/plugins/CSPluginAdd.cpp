#include "PluginContract.h"
#include "PluginFunction.h"

// One INSERT from "strSQL"; "resultValue" is the new row's key. New information is announced.
bool Plugins::Add(TPluginContext& ctx, const TVxParcel& in, TVxParcel& out, std::string& error)
{
    const std::string sql = in.GetCodePageString(PluginContract::kItemSqlText);
    if (sql.empty()) {
        error = "strSQL is missing or empty.";
        return false;
    }
    if (!ctx.db.Begin()) {
        error = ctx.db.LastError();
        return false;
    }
    TLdb::ClientResult result;
    if (!ctx.db.RunClient(sql, TLdb::kInsert, result)) {
        error = ctx.db.LastError();
        ctx.db.Rollback();
        return false;
    }
    std::int64_t key = 0;
    bool inserted = false;
    for (const TLdbChange& c : result.changes) {
        if (c.op == TLdbChange::Insert) {
            key = c.key;
            inserted = true;
            break;
        }
    }
    if (!inserted) {
        ctx.db.Rollback();
        error = "The statement inserted no row.";
        return false;
    }
    if (!CollectPushes(ctx, result.changes, error) || !ctx.db.Commit()) {
        if (error.empty()) error = ctx.db.LastError();
        ctx.db.Rollback();
        ctx.pushes.clear();
        return false;
    }
    out.PutCodePageString(PluginContract::kItemResultValue, std::to_string(key));
    return true;
}
