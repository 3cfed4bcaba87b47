/*
 * Maps plug-in function ids to their functions and holds the transaction steps that add, edit and
 * delete share. BeginChange opens a transaction, and RunChange executes each statement, rolling
 * back on failure. CommitChange then turns the recorded row changes into pushes for listening
 * clients, delivers matching subscriptions and commits. Any failure after BeginChange rolls back
 * and, at commit, clears the collected pushes, so nothing is announced for an undone change.
 */
#include "PluginFunction.h"
#include "SubscriptionMatch.h"
#include "WireProtocol.h"

#include <map>

namespace {

// The kind code of information a table holds, or empty for tables that announce nothing.
std::string_view KindOfTable(std::string_view table)
{
    if (table == "T_SourceInformation") return PluginContract::kKindCargoSource;
    if (table == "T_CarInformation") return PluginContract::kKindVehicleSource;
    if (table == "T_SpecialLine") return PluginContract::kKindSpecialLine;
    return {};
}

}  // namespace

TPluginFunction FindPluginFunction(std::string_view id)
{
    // The static map is built once on the first call. Lookup is an exact comparison of the id.
    static const std::map<std::string_view, TPluginFunction> functions = {
        {PluginContract::kGetDetail, &Plugins::GetDetail},
        {PluginContract::kExeSQLToConn, &Plugins::ExeSQLToConn},
        {PluginContract::kCSPluginAdd, &Plugins::Add},
        {PluginContract::kCSPluginEdit, &Plugins::Edit},
        {PluginContract::kCSPluginDel, &Plugins::Del},
    };
    const auto it = functions.find(id);
    return it == functions.end() ? nullptr : it->second;
}

bool Plugins::CollectPushes(TPluginContext& ctx, const std::vector<TLdbChange>& changes, std::string& error)
{
    // One push per table: the removed keys go into the cache statement, the new rows into the list.
    // The number of rows is bounded by the changes a statement may make (TNodeLimits).
    std::size_t pushBytes = 0;
    // Pushes come out in schema table order, one per announcing table that has changes.
    for (const LdbSchema::Table& table : LdbSchema::Tables()) {
        const std::string_view kind = KindOfTable(table.name);
        if (kind.empty()) continue;
        std::string removed;
        std::vector<std::int64_t> added;
        for (const TLdbChange& c : changes) {
            if (c.table != table.name) continue;
            // An Update counts both as a removal and as an addition. For example, Delete 5, Update
            // 7 and Insert 9 give delSql "… in (5,7)" and read rows 7 and 9.
            if (c.op == TLdbChange::Delete || c.op == TLdbChange::Update) {
                if (!removed.empty()) removed += ",";
                removed += std::to_string(c.key);
            }
            if (c.op == TLdbChange::Insert || c.op == TLdbChange::Update) added.push_back(c.key);
        }
        if (removed.empty() && added.empty()) continue;
        TPluginPush push;
        push.kind = std::string(kind);
        if (!removed.empty()) {
            push.delSql = "delete from " + std::string(table.name) + " where " + std::string(table.key) +
                          " in (" + removed + ")";
        }
        for (std::int64_t key : added) {
            TRecordSet row;
            // Rows are read inside the open transaction, so they show the uncommitted new values.
            if (!ctx.db.RowByKey(table, key, row)) {
                error = ctx.db.LastError();
                return false;
            }
            // Every listening client receives the push: its size is bounded as a whole.
            pushBytes += row.SaveToBytes().size();
            // The byte count runs across every table in this call, not per push.
            if (pushBytes > ctx.db.Limits().pushMaxBytes) {
                error = NodeRefusal::kPushTooLarge;
                return false;
            }
            // The first row read fixes the column layout that later rows are fitted into.
            if (push.rows.ColumnCount() == 0) {
                push.rows = std::move(row);
                continue;
            }
            for (row.First(); !row.Eof(); row.Next()) {
                push.rows.AppendRow();
                for (int c = 0; c < row.ColumnCount() && c < push.rows.ColumnCount(); ++c) {
                    // Columns of one table share kinds, except where a value forced text.
                    TFieldValue v = row.Field(c);
                    // A value whose kind differs is retried as text. If the column still differs,
                    // that cell is left unset.
                    if (!v.IsNull() && v.Kind() != push.rows.ColumnKind(c)) v = TFieldValue::Text(v.AsText());
                    if (!v.IsNull() && v.Kind() != push.rows.ColumnKind(c)) continue;
                    push.rows.SetValue(c, std::move(v));
                }
            }
        }
        // The row set is rewound so that its readers start at the first row.
        push.rows.First();
        ctx.pushes.push_back(std::move(push));
    }
    return true;
}

bool Plugins::BeginChange(TPluginContext& ctx, std::string& error)
{
    if (ctx.db.Begin()) return true;
    error = ctx.db.LastError();
    return false;
}

bool Plugins::RunChange(TPluginContext& ctx, const std::string& sql, unsigned allowed,
                        TLdb::ClientResult& result, std::string& error)
{
    if (ctx.db.RunClient(sql, allowed, result)) return true;
    error = ctx.db.LastError();
    // A failed statement ends the whole transaction, including earlier statements of the same
    // edit.
    ctx.db.Rollback();
    return false;
}

bool Plugins::CommitChange(TPluginContext& ctx, const std::vector<TLdbChange>& changes, std::string& error)
{
    // Pushes are collected and subscriptions delivered before Commit, so both see and write inside
    // the same transaction.
    if (CollectPushes(ctx, changes, error) && SubscriptionMatch::Deliver(ctx, changes, error) &&
        ctx.db.Commit())
        return true;
    // An earlier step's reason is kept. Only a failed Commit leaves error empty and takes the
    // database's message.
    if (error.empty()) error = ctx.db.LastError();
    ctx.db.Rollback();
    ctx.pushes.clear();
    return false;
}
