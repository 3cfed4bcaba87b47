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

namespace MainListQueries {

// Upper time bound of every local list: now to the minute ("yyyy-MM-dd HH:mm"). A stored time
// has seconds, so a row of the current minute sorts after the bound and waits for the next one.
std::string MinuteBound(const QDateTime& now);

// Count of a local list (column "H"); empty for an unknown kind.
std::string LocalCountSql(const std::string& infoType, const std::string& filter, const std::string& bound);
// One page of a local list, newest first: count rows from offset; empty for an unknown kind.
std::string LocalPageSql(const std::string& infoType, const std::string& filter, const std::string& bound,
                         int offset, int count);

// The statement of a server list, newest first, for kinds "2", "3" and "4"; empty otherwise.
std::string ServerListSql(const std::string& infoType, const std::string& filter, const std::string& bound);

// The condition a search adds for the server's one-week scope: AddTime later than the given
// time text (DateTimeText of now minus seven days).
std::string WeekScopeCondition(const std::string& weekAgoText);

// Area filter of a search: " AND StartArea in( <ids>)" and/or " AND ArrivedArea in( <ids>)", each
// left out when its list is "0"; empty when both are "0". Nothing when a list is not a list of
// whole numbers.
std::optional<std::string> SearchAreaFilter(const std::string& startIds, const std::string& arrivedIds);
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

}  // namespace MainListQueries
