#pragma once
// What the management window (TCarManageform) reads and writes, without its widgets: the user's
// own entries of one kind listed page by page from the local cache, the rows shown for them,
// and the statement that deletes one (sent through TServerCall::Delete). Every value reaches SQL through
// SqlText: ids and id lists stand unquoted and must be numbers, or no statement is built.
//
// Kinds: "1" cargo sources, "2" vehicle sources, "3" special lines; any other kind lists nothing.
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

class TCacheTable;

namespace ManageQueries {

inline constexpr int kPageSize = 30;

// The list's condition: the picked departure and arrival id lists (each left out when empty)
// and " And UserId=" + the user. Nothing when a list is not a list of whole numbers or the user
// id is not a number.
std::optional<std::string> OwnFilter(const std::string& startIds, const std::string& arrivedIds,
                                     const std::string& userId);

// Count (column "H") and one page, newest first, of the kind's entries below the minute bound
// ("yyyy-MM-dd HH:mm"); empty for another kind.
std::string CountSql(const std::string& kind, const std::string& filter, const std::string& bound);
std::string PageSql(const std::string& kind, const std::string& filter, const std::string& bound, int offset,
                    int pageSize);

// "delete from T_SourceInformation where InforId=<id>" (T_CarInformation by InforId,
// T_SpecialLine by Sid), for the server and the cache alike. Nothing for another kind or an id
// that is not a whole number.
std::optional<std::string> DeleteSql(const std::string& kind, const std::string& id);

// One grid row: the five shown cells, then the entry's id and kind.
struct TManageRow {
    std::array<QString, 5> cells;
    QString id;
    QString kind;
};
// The current row of a page query of the kind.
TManageRow RowFromCache(const std::string& kind, const TCacheTable& table);

// One page as the window shows it. Empty (no rows, PageCount 0) when the count or the page
// query gives nothing. A page past the last one (its last row was deleted, or a narrower search
// has fewer pages) gives the last page instead; currentPage says which page was read.
struct TManagePage {
    int total = 0;
    int pageCount = 0;
    int currentPage = 1;
    std::vector<TManageRow> rows;
};
TManagePage LoadPage(const std::string& kind, const std::string& filter, const std::string& bound,
                     int currentPage, int pageSize = kPageSize);

}  // namespace ManageQueries
