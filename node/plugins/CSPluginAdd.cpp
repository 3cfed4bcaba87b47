/*
 * Runs one client INSERT inside a plug-in transaction and returns the new row's key in the result
 * item. Tables that publish information announce the row to listening clients.
 */
#include "PluginFunction.h"
#include "StatementItem.h"
#include "WireProtocol.h"

// One INSERT from "strSQL"; "resultValue" is the new row's key. New information is announced.
bool Plugins::Add(TPluginContext& ctx, const TVxParcel& in, TVxParcel& out, std::string& error)
{
    std::string sql;
    if (!StatementItem::Read(in, PluginContract::kItemSqlText, sql, error)) return false;
    TLdb::ClientResult result;
    if (!BeginChange(ctx, error) || !RunChange(ctx, sql, TLdb::kInsert, result, error)) return false;
    std::int64_t key = 0;
    bool inserted = false;
    // The key of the first Insert change becomes the result.
    for (const TLdbChange& c : result.changes) {
        if (c.op == TLdbChange::Insert) {
            key = c.key;
            inserted = true;
            break;
        }
    }
    // A statement with no Insert change is rolled back and fails.
    if (!inserted) {
        ctx.db.Rollback();
        error = "The statement inserted no row.";
        return false;
    }
    if (!CommitChange(ctx, result.changes, error)) return false;
    out.PutCodePageString(PluginContract::kItemResultValue, std::to_string(key));
    return true;
}
