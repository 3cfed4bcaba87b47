#include "PluginFunction.h"
#include "StatementItem.h"
#include "WireProtocol.h"

// One SELECT from "StrSql"; the rows go back as the record set "CustomerList".
bool Plugins::GetDetail(TPluginContext& ctx, const TVxParcel& in, TVxParcel& out, std::string& error)
{
    std::string sql;
    if (!StatementItem::Read(in, PluginContract::kItemStrSql, sql, error)) return false;
    TLdb::ClientResult result;
    if (!ctx.db.RunClient(sql, TLdb::kSelect, result)) {
        error = ctx.db.LastError();
        return false;
    }
    out.PutBinary(PluginContract::kItemCustomerList, result.rows.SaveToBytes());
    return true;
}
