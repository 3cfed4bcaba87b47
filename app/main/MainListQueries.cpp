/*
 * Builds the SQL text for the main window's lists: counts and pages of the local cargo, vehicle
 * and line tables and of the combined cargo-and-vehicle list, time-bounded server list queries,
 * area filters and province queries, and local rewrites of pushed deletions. Filters travel as
 * fragments that begin with " AND" and are appended after "where 1=1". Numbers read from text pass
 * through SqlNumber or SqlNumberList, and a failure gives nullopt; an unknown list type or kind
 * gives empty text. List types ("1" combined, "2" cargo, "3" vehicle, "4" line) and kinds ("1"
 * cargo, "2" vehicle, "3" line) are separate codes.
 */
#include "MainListQueries.h"

#include "DataHelpers.h"
#include "SqlText.h"

#include <QRegularExpression>

#include <algorithm>

namespace MainListQueries {

namespace {

std::string Limit(int offset, int count)
{
    // Limit(40, 20) gives " LIMIT 40,20", which skips 40 rows and returns 20.
    return " LIMIT " + std::to_string(offset) + "," + std::to_string(count);
}

std::string Before(const std::string& bound)
{
    // Escapes the bound for use inside the quotes the callers put round it.
    return SqlEscape(bound);
}

// A server clock may run a little ahead of this one.
constexpr int kServerClockSlackSeconds = 300;

// The tables of the local lists and the columns an order refers to.
struct TListTable {
    const char* name;
    const char* key;
    // The table's free-text column, which a "说明" sort orders by.
    const char* note;
};
const TListTable kCargoTable{"T_SourceInformation", "InforId", "InforNote"};
const TListTable kVehicleTable{"T_CarInformation", "InforId", "CarNote"};
const TListTable kLineTable{"T_SpecialLine", "Sid", "Introductions"};

// The combined list "1" spans two tables, so it has no entry here and its callers handle it
// separately.
const TListTable* TableOfList(const std::string& infoType)
{
    if (infoType == "2") return &kCargoTable;
    if (infoType == "3") return &kVehicleTable;
    if (infoType == "4") return &kLineTable;
    return nullptr;
}

// Kind codes, as in inType of the combined list and in pushed deletions.
const TListTable* TableOfKind(const std::string& kind)
{
    if (kind == "1") return &kCargoTable;
    if (kind == "2") return &kVehicleTable;
    if (kind == "3") return &kLineTable;
    return nullptr;
}

std::string Where(const std::string& filter)
{
    // The filter must begin with a connective such as " AND"; an empty filter gives no where
    // clause.
    return filter.empty() ? std::string() : " where 1=1 " + filter;
}

const char* Direction(bool descending)
{
    return descending ? " desc" : " asc";
}

// The order within one table: the chosen column, then newest first, then the key, so that
// equal values page the same way every time. `column` names the sort column in that table (empty:
// by time). `flip` turns the whole order round, for a page read from the other end.
std::string TableOrder(const TListSort& sort, const std::string& column, const char* key, bool flip)
{
    // The chosen direction, turned round when the page is read from the other end.
    const bool desc = sort.descending != flip;
    if (column.empty()) {
        // By time, or by a kind that one table does not vary: newest first.
        const bool timeDesc = sort.key == TListSortKey::AddTime ? desc : !flip;
        return std::string(" order by AddTime") + Direction(timeDesc) + "," + key + Direction(timeDesc);
    }
    // StartArea ascending, not flipped, with key InforId gives " order by StartArea asc,AddTime
    // desc,InforId desc"; flipping turns each direction round.
    return " order by " + column + Direction(desc) + ",AddTime" + Direction(!flip) + "," + key +
           Direction(!flip);
}

std::string SortColumn(const TListSort& sort, const TListTable& table)
{
    switch (sort.key) {
        case TListSortKey::Start:
            return "StartArea";
        case TListSortKey::Arrived:
            return "ArrivedArea";
        case TListSortKey::Note:
            return table.note;
        case TListSortKey::AddTime:
        case TListSortKey::Kind:
            break;
    }
    // Time and kind leave the column empty, which TableOrder reads as ordering by time.
    return {};
}

// The rows of the combined list in the columns its grid reads, the cargo side first.
const std::string kCombinedCargo =
    "select 1 as inType,InforId,StartArea,ArrivedArea,InforNote as CarNote,Addtime as AddTime,"
    "Weight as CarWeight,FoodName as CarLength,Mileage as CarNumber,Number as CarTitle,UserId "
    "from T_SourceInformation";
// Both selects give the same eleven columns in the same order, with the cargo columns renamed to
// the vehicle names, so union all lines them up.
const std::string kCombinedVehicle =
    "select 2 as inType,InforId,StartArea,ArrivedArea,CarNote,AddTime,CarWeight,CarLength,CarNumber,"
    "Title as CarTitle,UserId from T_CarInformation";

// The order of the merged combined list: each table's own order, the cargo side first where
// all of it is equal (`flip` reads it from the other end).
std::string CombinedOrder(const TListSort& sort, bool flip)
{
    const bool desc = sort.descending != flip;
    // Ties go newest first, then by key, then by inType ascending, so the cargo row (1) comes
    // before the vehicle row (2); flip turns each of these round.
    const std::string ties = std::string(",AddTime") + Direction(!flip) + ",InforId" + Direction(!flip) +
                             ",inType" + Direction(flip);
    switch (sort.key) {
        case TListSortKey::AddTime:
            // A time sort has no inType tie-break: descending and not flipped gives " order by
            // AddTime desc,InforId desc".
            return std::string(" order by AddTime") + Direction(desc) + ",InforId" + Direction(desc);
        case TListSortKey::Kind:
            return std::string(" order by inType") + Direction(desc) + ",AddTime" + Direction(!flip) +
                   ",InforId" + Direction(!flip);
        case TListSortKey::Start:
            return " order by StartArea" + std::string(Direction(desc)) + ties;
        case TListSortKey::Arrived:
            return " order by ArrivedArea" + std::string(Direction(desc)) + ties;
        case TListSortKey::Note:
            break;
    }
    // A note sort orders by CarNote, which in the cargo half is InforNote under another name.
    return " order by CarNote" + std::string(Direction(desc)) + ties;
}

}  // namespace

std::string UpperBound(const QDateTime& now)
{
    // Admits rows stamped up to 300 seconds ahead of this clock: a reading of 12:00:00 gives a
    // bound of 12:05:00.
    return DateTimeText(now.addSecs(kServerClockSlackSeconds));
}

std::string LocalCountSql(const std::string& infoType, const std::string& filter)
{
    // The combined count adds the two table counts under the one column H.
    if (infoType == "1") {
        return "select (select count(*) from T_SourceInformation" + Where(filter) +
               ")+(select count(*) from T_CarInformation" + Where(filter) + ") as H";
    }
    const TListTable* table = TableOfList(infoType);
    if (!table) return {};
    return std::string("select count(*) as H from ") + table->name + Where(filter);
}

TPageSql LocalPageSql(const std::string& infoType, const std::string& filter, const TListSort& sort,
                      int offset, int count, int total)
{
    TPageSql page;
    // Negative offsets and counts are treated as 0.
    offset = std::max(0, offset);
    count = std::max(0, count);
    // From the other end when fewer rows lie behind the page than before it.
    if (total > 0 && offset + count > total) count = std::max(0, total - offset);
    // The page is read from the end when fewer rows lie after it than before it, and never with
    // total 0 or offset 0. With total 1000, offset 980 and count 20, no rows lie after against 980
    // before, so the page is taken at offset 0 of the flipped order and page.reversed records
    // that.
    page.reversed = total > 0 && offset > 0 && total - offset - count < offset;
    if (page.reversed) offset = total - offset - count;
    const bool flip = page.reversed;

    if (infoType == "1" && sort.key == TListSortKey::AddTime) {
        // Both tables read along their time indexes and merged as they go: no sorting, no more
        // rows than the page needs. Where all of the order is equal the merge takes the first
        // table's row first: the cargo side, or the vehicle side when the page is read from the end.
        const std::string& first = flip ? kCombinedVehicle : kCombinedCargo;
        const std::string& second = flip ? kCombinedCargo : kCombinedVehicle;
        page.sql = first + Where(filter) + " union all " + second + Where(filter) +
                   CombinedOrder(sort, flip) + Limit(offset, count);
        return page;
    }
    if (infoType == "1") {
        // Each side's own first offset + count rows hold every row of the page.
        const std::string each = Limit(0, offset + count);
        const std::string cargoOrder = TableOrder(sort, SortColumn(sort, kCargoTable), "InforId", flip);
        const std::string vehicleOrder = TableOrder(sort, SortColumn(sort, kVehicleTable), "InforId", flip);
        page.sql = "select * from (" + kCombinedCargo + Where(filter) + cargoOrder + each +
                   ") union all select * from (" + kCombinedVehicle + Where(filter) + vehicleOrder + each +
                   ")" + CombinedOrder(sort, flip) + Limit(offset, count);
        return page;
    }
    const TListTable* table = TableOfList(infoType);
    if (!table) return {};
    page.sql = std::string("select * from ") + table->name + Where(filter) +
               TableOrder(sort, SortColumn(sort, *table), table->key, flip) + Limit(offset, count);
    return page;
}

std::vector<std::string> ListIndexStatements()
{
    // Each statement does nothing when its index already exists.
    return {
        "create index if not exists IX_SourceInformation_AddTime on T_SourceInformation (Addtime)",
        "create index if not exists IX_SourceInformation_StartArea on T_SourceInformation (StartArea)",
        "create index if not exists IX_CarInformation_AddTime on T_CarInformation (AddTime)",
        "create index if not exists IX_CarInformation_StartArea on T_CarInformation (StartArea)",
        "create index if not exists IX_SpecialLine_AddTime on T_SpecialLine (AddTime)",
        "create index if not exists IX_SpecialLine_StartArea on T_SpecialLine (StartArea)",
    };
}

std::string ServerListSql(const std::string& infoType, const std::string& filter, const std::string& bound)
{
    // These queries use the server's dialect (len, isnull, left, + to join text) and carry no
    // LIMIT. Each returns rows older than the escaped bound, newest first, with the filter
    // inserted as given.
    const bool given = !filter.empty();
    if (infoType == "2") {
        return "select * from T_SourceInformation where 1=1 " +
               (given ? " And 1=1 " + filter + " and AddTime < '" + Before(bound) + "' ORDER BY AddTime desc"
                      : " And AddTime < '" + Before(bound) + "' order by AddTime desc");
    }
    if (infoType == "3") {
        return given ? "select * from T_CarInformation WHERE 1=1 " + filter + " and AddTime<'" +
                           Before(bound) + "' ORDER BY AddTime desc"
                     : "select * from T_CarInformation where AddTime<'" + Before(bound) +
                           "' order by AddTime desc ";
    }
    if (infoType == "4") {
        // A short introduction is shown whole; a long one is cut to 70 characters.
        return "select Sid,StartArea,ArrivedArea,case when len(isnull(Introductions,''))>70 then "
               "left(isnull(Introductions,''),70)+'...' else isnull(Introductions,'') end as "
               "Notes,AddTime,LineName,UserId from T_SpecialLine" +
               (given ? " WHERE 1=1 " + filter + " and AddTime<'" + Before(bound) + "' ORDER BY AddTime desc "
                      : " where AddTime<'" + Before(bound) + "' order by AddTime desc ");
    }
    return {};
}

std::string WeekScopeCondition(const std::string& weekAgoText)
{
    // Appended to a filter, this keeps rows newer than the given time; together with a server
    // bound, it gives a window between the two times.
    return " and AddTime>'" + SqlEscape(weekAgoText) + "'";
}

std::optional<std::string> SearchAreaFilter(const std::string& startIds, const std::string& arrivedIds)
{
    std::string filter;
    // An id list of "0" leaves that end open, and two of them give an empty filter. An unreadable
    // list on either end gives nullopt for the whole filter.
    if (startIds != "0") {
        const auto ids = SqlNumberList(startIds);
        if (!ids) return std::nullopt;
        filter += " AND StartArea in( " + *ids + ")";
    }
    if (arrivedIds != "0") {
        const auto ids = SqlNumberList(arrivedIds);
        if (!ids) return std::nullopt;
        filter += " AND ArrivedArea in( " + *ids + ")";
    }
    return filter;
}

std::pair<int, int> FilterLeadAreas(const std::string& filter)
{
    // Takes the first number of the first StartArea list and of the first ArrivedArea list. " AND
    // StartArea in( 5,6) AND ArrivedArea in( 9)" gives {5, 9}, and a side without a list stays 0.
    static const QRegularExpression pattern(QStringLiteral(R"((StartArea|ArrivedArea)\s+in\s*\(\s*(\d+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    std::pair<int, int> areas{0, 0};
    auto matches = pattern.globalMatch(QString::fromStdString(filter));
    while (matches.hasNext()) {
        const auto match = matches.next();
        const int id = match.captured(2).toInt();
        if (match.captured(1).compare(QLatin1String("StartArea"), Qt::CaseInsensitive) == 0) {
            if (!areas.first) areas.first = id;
        } else if (!areas.second) {
            areas.second = id;
        }
    }
    return areas;
}

std::optional<std::string> DepartureFilter(const std::string& idList)
{
    const auto ids = SqlNumberList(idList);
    if (!ids) return std::nullopt;
    return " AND StartArea in(" + *ids + ")";
}

std::string ProvincesSql()
{
    // Fid 0 selects the rows without a parent; CitiesSql lists the rows whose Fid is the given ID.
    return "select ID,Province_city,Fid from T_Provinces where Fid=0";
}

std::optional<std::string> CitiesSql(const std::string& provinceId)
{
    // A province id that is not a number gives nullopt, so no query is built.
    const auto id = SqlNumber(provinceId);
    if (!id) return std::nullopt;
    return "select ID,Province_city,Fid from T_Provinces where\tFid=" + *id;
}

std::optional<TPushedDeletion> ParsePushedDeletion(const std::string& statement)
{
    // The pattern matches one whole statement: an optional from, one of the three tables and a
    // key, each optionally in brackets. Then comes either "= id", with the same quote or none on
    // both sides, or "in (list)", and an optional trailing semicolon.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^\s*delete\s+(?:from\s+)?\[?(T_SourceInformation|T_CarInformation|T_SpecialLine)\]?)"
            R"(\s+where\s+\[?(InforId|Sid)\]?\s*(?:=\s*('?)\s*(\d{1,18})\s*\3|in\s*\(([\d\s,]*)\))\s*;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromStdString(statement));
    if (!match.hasMatch()) return std::nullopt;

    const QString table = match.captured(1);
    const bool special = table.compare(QLatin1String("T_SpecialLine"), Qt::CaseInsensitive) == 0;
    // T_SpecialLine must be deleted by Sid and the other two tables by InforId; any other pairing
    // is refused.
    if (special != (match.captured(2).compare(QLatin1String("Sid"), Qt::CaseInsensitive) == 0))
        return std::nullopt;

    TPushedDeletion deletion;
    std::string condition;
    if (match.hasCaptured(4)) {
        // The pattern admits at most 18 digits, so the id fits the range of std::stoll.
        const auto id = SqlNumber(match.captured(4).toStdString());
        if (!id) return std::nullopt;
        condition = "=" + *id;
        deletion.keys.push_back(std::stoll(*id));
    } else {
        QString list = match.captured(5);
        // Whitespace inside the list is dropped before SqlNumberList reads it.
        list.remove(QRegularExpression(QStringLiteral("\\s")));
        const auto ids = SqlNumberList(list.toStdString());
        if (!ids) return std::nullopt;
        condition = " in (" + *ids + ")";
        for (const std::string& id : SplitString(*ids, ",")) deletion.keys.push_back(std::stoll(id));
    }
    const bool cargo = table.compare(QLatin1String("T_SourceInformation"), Qt::CaseInsensitive) == 0;
    // The statement to run is rebuilt from the canonical table and key names and the numbers read,
    // not from the received text.
    const TListTable& target = special ? kLineTable : cargo ? kCargoTable : kVehicleTable;
    // These are the kind codes TableOfKind reads, so the kind and keys suit MatchingKeysSql.
    deletion.kind = special ? "3" : cargo ? "1" : "2";
    deletion.sql = std::string("delete from ") + target.name + " where " + target.key + condition;
    return deletion;
}

std::optional<std::string> PushedCacheDeleteSql(const std::string& statement)
{
    auto deletion = ParsePushedDeletion(statement);
    if (!deletion) return std::nullopt;
    return std::move(deletion->sql);
}

std::string MatchingKeysSql(const std::string& kind, const std::vector<qint64>& keys,
                            const std::string& filter)
{
    const TListTable* table = TableOfKind(kind);
    // An unknown kind or an empty key list gives empty text.
    if (!table || keys.empty()) return {};
    std::string list;
    for (const qint64 key : keys) {
        if (!list.empty()) list += ",";
        list += std::to_string(key);
    }
    // Kind "2" with keys {7, 9} gives "select InforId as K from T_CarInformation where InforId in
    // (7,9)" followed by the filter, so only keys that pass the filter come back.
    return std::string("select ") + table->key + " as K from " + table->name + " where " + table->key +
           " in (" + list + ")" + filter;
}

}  // namespace MainListQueries
