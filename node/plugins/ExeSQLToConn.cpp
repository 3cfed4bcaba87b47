#include "PluginFunction.h"
#include "WireProtocol.h"

// One INSERT, UPDATE or DELETE from "strSQL"; only success or failure goes back.
bool Plugins::ExeSQLToConn(TPluginContext& ctx, const TVxParcel& in, TVxParcel&, std::string& error)
{
    const std::string sql = in.GetCodePageString(PluginContract::kItemSqlText);
    if (sql.empty()) {
        error = "strSQL is missing or empty.";
        return false;
    }
    TLdb::ClientResult result;
    if (!ctx.db.RunClient(sql, TLdb::kWrite, result)) {
        error = ctx.db.LastError();
        return false;
    }
    return true;
}
