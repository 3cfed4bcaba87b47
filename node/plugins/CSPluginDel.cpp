/*
 * Runs one client DELETE in a plug-in transaction. Commit announces the removed keys so listening
 * clients drop their cached copies.
 */
#include "PluginFunction.h"
#include "StatementItem.h"
#include "WireProtocol.h"

// One DELETE from "DelStrSQl"; listening clients remove their copies.
bool Plugins::Del(TPluginContext& ctx, const TVxParcel& in, TVxParcel&, std::string& error)
{
    std::string sql;
    if (!StatementItem::Read(in, PluginContract::kItemDelSql, sql, error)) return false;
    TLdb::ClientResult result;
    if (!BeginChange(ctx, error) || !RunChange(ctx, sql, TLdb::kDelete, result, error)) return false;
    return CommitChange(ctx, result.changes, error);
}
