/*
 * Builds the SQL and grid rows behind the management list of one user's own entries. KindTables
 * maps a kind text to its table, key column, shown kind word and note column. OwnFilter and the
 * time bound feed CountSql and PageSql, which LoadPage runs against the local cache, turning each
 * result row into a TManageRow through RowFromCache. DeleteSql uses the same map, so a kind
 * unknown to KindTables yields neither row fields nor a delete statement.
 */
#include "ManageQueries.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "Paging.h"
#include "SqlText.h"
#include "VxMisc.h"

#include <algorithm>

namespace ManageQueries {

namespace {

// One kind's table, its key column, the word shown in the first grid cell, and the column holding
// the entry's note.
struct TKindTables {
    const char* table;
    const char* key;
    const char* word;
    const char* note;
};

const TKindTables* KindTables(const std::string& kind)
{
    static const TKindTables kinds[] = {
        {"T_SourceInformation", "InforId", "货源信息", "InforNote"},
        {"T_CarInformation", "InforId", "车源信息", "CarNote"},
        {"T_SpecialLine", "Sid", "专线信息", "Introductions"},
    };
    // Only the exact texts "1", "2" and "3" match; " 1" or "01" gives null.
    if (kind == "1") return &kinds[0];
    if (kind == "2") return &kinds[1];
    if (kind == "3") return &kinds[2];
    return nullptr;
}

QString ManageAreaName(const std::string& id)
{
    // An area column that is empty or no number has no name.
    const std::string text = TrimText(id);
    // Only a whole number gives a name: " 12 " trims to "12" and looks up area 12, while "1.5",
    // "abc" or "" give an empty cell. A number too large for int fails toInt and also gives an
    // empty cell.
    if (!IsSqlNumber(text) || text.find('.') != std::string::npos) return {};
    bool ok = false;
    const int value = QString::fromStdString(text).toInt(&ok);
    return ok ? QString::fromStdString(GetAreaNameById(value)) : QString();
}

}  // namespace

std::optional<std::string> OwnFilter(const std::string& startIds, const std::string& arrivedIds,
                                     const std::string& userId)
{
    // Conditions are appended after the caller's "where 1=1", so each starts with AND. A non-empty
    // list that SqlNumberList rejects fails the whole filter instead of being dropped.
    std::string filter;
    if (!startIds.empty()) {
        const auto ids = SqlNumberList(startIds);
        if (!ids) return std::nullopt;
        filter += " AND StartArea in(" + *ids + ")";
    }
    if (!arrivedIds.empty()) {
        const auto ids = SqlNumberList(arrivedIds);
        if (!ids) return std::nullopt;
        filter += " AND ArrivedArea in(" + *ids + ")";
    }
    // Every filter returned ends with the user condition, so the list only shows one user's
    // entries.
    const auto user = SqlNumber(TrimText(userId));
    if (!user) return std::nullopt;
    return filter + " And UserId=" + *user;
}

std::string CountSql(const std::string& kind, const std::string& filter, const std::string& bound)
{
    // Only the bound is escaped and quoted; the filter is appended as given and must come from
    // OwnFilter.
    const std::string below = " and AddTime<'" + SqlEscape(bound) + "'";
    if (kind == "1")
        return "SELECT count(InforId) as H FROM T_SourceInformation Where 1=1  And 1=1 " + filter + below;
    if (kind == "2") return "SELECT count(InforId) as H FROM T_CarInformation where 1=1 " + filter + below;
    if (kind == "3") return "SELECT count(*) as H FROM T_SpecialLine where 1=1 " + filter + below;
    return {};
}

std::string PageSql(const std::string& kind, const std::string& filter, const std::string& bound, int offset,
                    int pageSize)
{
    // Offset and size come straight from the caller: offset 30 with size 30 reads rows 31 to 60 of
    // the newest-first order.
    const std::string limit =
        " ORDER BY AddTime desc LIMIT " + std::to_string(offset) + "," + std::to_string(pageSize);
    const std::string escaped = SqlEscape(bound);
    if (kind == "1")
        return "select * from T_SourceInformation where 1=1  And 1=1 " + filter + " and AddTime < '" +
               escaped + "'" + limit;
    if (kind == "2")
        return "select * from T_CarInformation WHERE 1=1 " + filter + " and AddTime<'" + escaped + "'" +
               limit;
    if (kind == "3")
        return "select * from T_SpecialLine WHERE 1=1 " + filter + " and AddTime<'" + escaped + "'" + limit;
    return {};
}

std::optional<std::string> DeleteSql(const std::string& kind, const std::string& id)
{
    const TKindTables* tables = KindTables(kind);
    const std::string text = TrimText(id);
    // Kind "3" with id " 42" gives "delete from T_SpecialLine where Sid=42"; an unknown kind or
    // "4.2" gives nothing.
    if (!tables || !IsSqlNumber(text) || text.find('.') != std::string::npos) return std::nullopt;
    return std::string("delete from ") + tables->table + " where " + tables->key + "=" + text;
}

TManageRow RowFromCache(const std::string& kind, const TCacheTable& table)
{
    TManageRow row;
    const TKindTables* tables = KindTables(kind);
    if (!tables) return row;
    row.cells[0] = QString::fromUtf8(tables->word);
    row.cells[1] = ManageAreaName(table.FieldByName("StartArea"));
    row.cells[2] = ManageAreaName(table.FieldByName("ArrivedArea"));
    row.cells[3] = QString::fromStdString(TrimText(table.FieldByName(tables->note)));
    row.cells[4] = QString::fromStdString(TrimText(table.FieldByName("AddTime")));
    row.id = QString::fromStdString(TrimText(table.FieldByName(tables->key)));
    row.kind = QString::fromStdString(kind);
    return row;
}

TManagePage LoadPage(const std::string& kind, const std::string& filter, const std::string& bound,
                     int currentPage, int pageSize)
{
    TManagePage page;
    const std::string countSql = CountSql(kind, filter, bound);
    // An unknown kind gives an empty count statement, and a non-positive page size has no pages.
    // Both return the empty page without querying.
    if (countSql.empty() || pageSize <= 0) return page;
    const auto count = QueryCacheTable(countSql);
    if (!count) return page;
    // A missing or non-numeric "H" converts to 0 and, like a zero count, leaves the page empty.
    const int total = QString::fromStdString(count->FieldByName("H")).toInt();
    if (total <= 0) return page;
    page.total = total;
    page.pageCount = PageCountFor(total, pageSize);
    // A request past the end reads the last page: if PageCountFor gives 3, page 5 reads page 3,
    // and page 0 reads page 1.
    page.currentPage = std::clamp(currentPage, 1, page.pageCount);
    const auto rows =
        QueryCacheTable(PageSql(kind, filter, bound, LocalPageOffset(page.currentPage, pageSize), pageSize));
    // When the page query fails, total and pageCount stay set and rows stays empty.
    if (!rows) return page;
    for (rows->First(); !rows->Eof(); rows->Next()) page.rows.push_back(RowFromCache(kind, *rows));
    return page;
}

}  // namespace ManageQueries
