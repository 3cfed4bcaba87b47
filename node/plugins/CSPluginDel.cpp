#include "PluginFunction.h"
#include "WireProtocol.h"

// One DELETE from "DelStrSQl"; listening clients remove their copies.
bool Plugins::Del(TPluginContext& ctx, const TVxParcel& in, TVxParcel&, std::string& error)
{
    const std::string sql = in.GetCodePageString(PluginContract::kItemDelSql);
    if (sql.empty()) {
        error = "DelStrSQl is missing or empty.";
        return false;
    }
    TLdb::ClientResult result;
    if (!BeginChange(ctx, error) || !RunChange(ctx, sql, TLdb::kDelete, result, error)) return false;
    return CommitChange(ctx, result.changes, error);
}
