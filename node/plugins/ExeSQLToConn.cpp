#include "PluginFunction.h"
#include "StatementItem.h"
#include "WireProtocol.h"

// One INSERT, UPDATE or DELETE from "strSQL"; only success or failure goes back.
bool Plugins::ExeSQLToConn(TPluginContext& ctx, const TVxParcel& in, TVxParcel&, std::string& error)
{
    std::string sql;
    if (!StatementItem::Read(in, PluginContract::kItemSqlText, sql, error)) return false;
    TLdb::ClientResult result;
    if (!ctx.db.RunClient(sql, TLdb::kWrite, result)) {
        error = ctx.db.LastError();
        return false;
    }
    return true;
}
