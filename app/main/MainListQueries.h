#pragma once
// Every SQL text of the main window: the local lists read from the cache (SQLite dialect), the
// one-week server lists opened through the paged accessor (server dialect), the area filters of
// the tree and the search, the area tree itself, and the check of a deletion pushed by the server.
// Pure functions of their arguments; nothing here touches the cache or the network.
//
// List kinds ("InfoType"): "1" combined (cargo and vehicle sources), "2" cargo sources,
// "3" vehicle sources, "4" special lines. A filter is a condition built here (it starts with
// " AND ", is a single blank, or is empty); it is appended to the statements as it is.
#include <QDateTime>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace MainListQueries {

// Upper time bound of the one-week server lists: now plus a few minutes to the second, so that
// an entry stamped by a server clock a little ahead of this one is listed at once. The local
// lists have no upper bound: the cache holds nothing that is not published yet.
std::string UpperBound(const QDateTime& now);

// The column a local list is ordered by, the time of publication by default. Areas order by
// their ids, which keeps an area's entries together at the cost of one look-up per row less.
enum class TListSortKey { AddTime, Kind, Start, Arrived, Note };
struct TListSort {
    TListSortKey key = TListSortKey::AddTime;
    bool descending = true;
    bool operator==(const TListSort&) const = default;
};

// Count of a local list (column "H"); empty for an unknown kind. The combined list adds the
// counts of both tables, each able to use its own indexes.
std::string LocalCountSql(const std::string& infoType, const std::string& filter);

// One page of a local list in the given order: `count` rows from `offset` of `total` rows. A page
// in the back half of the list is read from the other end (fewer rows stepped over); `reversed`
// then says the caller turns the rows round. Newest first (or last), the combined list merges both
// tables as they come off their time indexes; in another order it merges the first offset + count
// rows of each table. Either way it never orders the union of both tables as a whole.
struct TPageSql {
    std::string sql;  // empty for an unknown kind
    bool reversed = false;
};
TPageSql LocalPageSql(const std::string& infoType, const std::string& filter, const TListSort& sort,
                      int offset, int count, int total);

// The indexes every local list relies on, created when a cache file made before them lacks them.
std::vector<std::string> ListIndexStatements();

// The statement of a server list, newest first, for kinds "2", "3" and "4"; empty otherwise.
std::string ServerListSql(const std::string& infoType, const std::string& filter, const std::string& bound);

// The condition a search adds for the server's one-week scope: AddTime later than the given
// time text (DateTimeText of now minus seven days).
std::string WeekScopeCondition(const std::string& weekAgoText);

// Area filter of a search: " AND StartArea in( <ids>)" and/or " AND ArrivedArea in( <ids>)", each
// left out when its list is "0"; empty when both are "0". Nothing when a list is not a list of
// whole numbers.
std::optional<std::string> SearchAreaFilter(const std::string& startIds, const std::string& arrivedIds);
// The first id of each area list of a filter (departure, arrival), the area a search or the tree
// chose; 0 where the filter has no such list.
std::pair<int, int> FilterLeadAreas(const std::string& filter);
// Departure filter of the area tree: " AND StartArea in(<ids>)"; nothing for a bad list.
std::optional<std::string> DepartureFilter(const std::string& idList);

// The area tree: the provinces, and the cities of one province (nothing for a bad id).
std::string ProvincesSql();
std::optional<std::string> CitiesSql(const std::string& provinceId);

// A deletion pushed by the server for the cache ("GetDelStrSQl"). Only the removal of one entry
// of the three information tables by its key is accepted, in the forms the service writes
// ("delete from T_SourceInformation where InforId = 12", "delete T_SpecialLine where Sid='7'",
// "delete from T_CarInformation where InforId in (3,4)");
// the statement is rebuilt from the recognised table and number. Anything else gives nothing.
std::optional<std::string> PushedCacheDeleteSql(const std::string& statement);

// The same deletion taken apart: the rebuilt statement, the information kind of its table
// ("1" cargo, "2" vehicle, "3" special line) and the removed keys.
struct TPushedDeletion {
    std::string sql;
    std::string kind;
    std::vector<qint64> keys;
};
std::optional<TPushedDeletion> ParsePushedDeletion(const std::string& statement);

// The keys among `keys` of the information kind ("1".."3") that the list's filter lets through
// (column "K"); empty for an unknown kind or no keys.
std::string MatchingKeysSql(const std::string& kind, const std::vector<qint64>& keys,
                            const std::string& filter);

}  // namespace MainListQueries
