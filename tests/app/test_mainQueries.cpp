// The main window's SQL texts, paging arithmetic and search results, as pure functions.
#include "Favourites.h"
#include "MainListQueries.h"
#include "MainListState.h"
#include "MainSearch.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>
#include <set>
#include <string>

using namespace MainListQueries;

namespace {

// The upper time bound handed to the server lists; it appears verbatim in their statements.
const std::string kBound = "2024-05-03 10:15";
// A departure filter in the shape DepartureFilter builds, starting with " AND".
const std::string kFilter = " AND StartArea in(11,1101)";

// name labels a failure; actual is the built text, expected the exact text wanted.
struct TSqlCase {
    const char* name;
    std::string actual;
    std::string expected;
};

}  // namespace

TEST(MainListQueries, ServerListsReachPastNow)
{
    // A server clock a little ahead still has its newest entries listed.
    EXPECT_EQ(UpperBound(QDateTime(QDate(2024, 5, 3), QTime(9, 5, 59))), "2024-05-03 09:10:59");
}

TEST(MainListQueries, StatementsOfEveryList)
{
    // A default sort is newest first: AddTime desc with the key desc as tie-breaker, as the cases
    // below show.
    const TListSort newest;
    // Local filters follow "where 1=1 ", hence the double space; a blank filter still gets the
    // where. Ordered by time, the combined page orders and cuts the whole union. Ordered
    // otherwise, each table's branch is first cut to its own first 27 rows in the same order, so
    // the outer order and LIMIT work on at most 54 rows.
    const TSqlCase cases[] = {
        {"cargo count, filtered", LocalCountSql("2", kFilter),
         "select count(*) as H from T_SourceInformation where 1=1  AND StartArea in(11,1101)"},
        {"cargo page 2, unfiltered", LocalPageSql("2", "", newest, 27, 27, 100).sql,
         "select * from T_SourceInformation order by AddTime desc,InforId desc LIMIT 27,27"},
        {"vehicle count, unfiltered", LocalCountSql("3", ""), "select count(*) as H from T_CarInformation"},
        {"vehicle page, filtered", LocalPageSql("3", kFilter, newest, 0, 27, 100).sql,
         "select * from T_CarInformation where 1=1  AND StartArea in(11,1101) order by AddTime desc,InforId "
         "desc "
         "LIMIT 0,27"},
        {"special line count, blank filter", LocalCountSql("4", " "),
         "select count(*) as H from T_SpecialLine where 1=1  "},
        {"special line page by departure",
         LocalPageSql("4", "", {TListSortKey::Start, false}, 0, 27, 100).sql,
         "select * from T_SpecialLine order by StartArea asc,AddTime desc,Sid desc LIMIT 0,27"},
        {"combined count, filtered", LocalCountSql("1", kFilter),
         "select (select count(*) from T_SourceInformation where 1=1  AND StartArea in(11,1101))+(select "
         "count(*) from T_CarInformation where 1=1  AND StartArea in(11,1101)) as H"},
        {"combined page 2", LocalPageSql("1", "", newest, 27, 27, 100).sql,
         "select 1 as inType,InforId,StartArea,ArrivedArea,InforNote as CarNote,Addtime as AddTime,Weight as "
         "CarWeight,FoodName as CarLength,Mileage as CarNumber,Number as CarTitle,UserId from "
         "T_SourceInformation "
         "union all select 2 as inType,InforId,StartArea,ArrivedArea,CarNote,AddTime,CarWeight,CarLength,"
         "CarNumber,Title as CarTitle,UserId from T_CarInformation order by AddTime desc,InforId desc LIMIT "
         "27,27"},
        {"combined page by departure",
         LocalPageSql("1", kFilter, {TListSortKey::Start, true}, 0, 27, 100).sql,
         "select * from (select 1 as inType,InforId,StartArea,ArrivedArea,InforNote as CarNote,Addtime as "
         "AddTime,Weight as CarWeight,FoodName as CarLength,Mileage as CarNumber,Number as CarTitle,UserId "
         "from "
         "T_SourceInformation where 1=1  AND StartArea in(11,1101) order by StartArea desc,AddTime "
         "desc,InforId "
         "desc LIMIT 0,27) union all select * from (select 2 as inType,InforId,StartArea,ArrivedArea,CarNote,"
         "AddTime,CarWeight,CarLength,CarNumber,Title as CarTitle,UserId from T_CarInformation where 1=1  "
         "AND "
         "StartArea in(11,1101) order by StartArea desc,AddTime desc,InforId desc LIMIT 0,27) order by "
         "StartArea "
         "desc,AddTime desc,InforId desc,inType asc LIMIT 0,27"},
        {"cargo server list, filtered", ServerListSql("2", kFilter, kBound),
         "select * from T_SourceInformation where 1=1  And 1=1  AND StartArea in(11,1101) and AddTime < "
         "'2024-05-03 10:15' ORDER BY AddTime desc"},
        {"vehicle server list, unfiltered", ServerListSql("3", "", kBound),
         "select * from T_CarInformation where AddTime<'2024-05-03 10:15' order by AddTime desc "},
        {"special line server list, filtered", ServerListSql("4", kFilter, kBound),
         "select Sid,StartArea,ArrivedArea,case when len(isnull(Introductions,''))>70 then "
         "left(isnull(Introductions,''),70)+'...' else isnull(Introductions,'') end as "
         "Notes,AddTime,LineName,"
         "UserId from T_SpecialLine WHERE 1=1  AND StartArea in(11,1101) and AddTime<'2024-05-03 10:15' "
         "ORDER BY "
         "AddTime desc "},
        {"pushed keys under a filter", MatchingKeysSql("3", {7, 9}, kFilter),
         "select Sid as K from T_SpecialLine where Sid in (7,9) AND StartArea in(11,1101)"},
    };
    // The comparison is textual: a change of spacing or case fails.
    for (const TSqlCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// A page in the back half of a list is read from its end, turned round: fewer rows stepped over.
TEST(MainListQueries, BackPagesAreReadFromTheEnd)
{
    const struct {
        int offset;
        int total;
        bool reversed;
        const char* limit;
    } cases[] = {
        {0, 100, false, "LIMIT 0,27"}, {27, 100, false, "LIMIT 27,27"}, {54, 100, true, "LIMIT 19,27"},
        {81, 100, true, "LIMIT 0,19"}, {0, 0, false, "LIMIT 0,27"},     {27, 28, true, "LIMIT 0,1"},
    };
    for (const auto& c : cases) {
        const TPageSql page = LocalPageSql("2", "", TListSort{}, c.offset, 27, c.total);
        EXPECT_EQ(page.reversed, c.reversed) << c.offset << "/" << c.total;
        EXPECT_TRUE(page.sql.ends_with(c.limit)) << page.sql;
        if (c.reversed) {
            // A page read from the end turns every direction of its order, the tie-breaker too.
            EXPECT_NE(page.sql.find("order by AddTime asc,InforId asc"), std::string::npos) << page.sql;
        }
    }
}

TEST(MainListQueries, UnknownKindsBuildNothing)
{
    // An unknown kind builds an empty string rather than a statement.
    EXPECT_EQ(LocalCountSql("5", ""), "");
    EXPECT_EQ(LocalPageSql("", "", TListSort{}, 0, 27, 0).sql, "");
    EXPECT_EQ(ServerListSql("1", "", kBound), "");  // the combined list is never a server list
    EXPECT_EQ(MatchingKeysSql("4", {1}, ""), "");
    // The pushed-key kinds number the tables apart from the list kinds ("3" is the special lines),
    // and no keys build no statement.
    EXPECT_EQ(MatchingKeysSql("1", {}, ""), "");
}

// "0" means no area and adds nothing; a list must be digits separated by commas, and anything
// else, an empty text or a trailing comma too, gives no filter instead of a statement.
TEST(MainListQueries, AreaFiltersTakeOnlyIdLists)
{
    const struct {
        const char* start;
        const char* arrived;
        std::optional<std::string> filter;
    } cases[] = {
        {"0", "0", std::string()},
        {"11,1101,1102", "0", std::string(" AND StartArea in( 11,1101,1102)")},
        {"0", "31", std::string(" AND ArrivedArea in( 31)")},
        {"11", "31,3101", std::string(" AND StartArea in( 11) AND ArrivedArea in( 31,3101)")},
        {"11) or (1=1", "0", std::nullopt},
        {"0", "31,", std::nullopt},
        {"", "0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchAreaFilter(c.start, c.arrived), c.filter) << c.start << " / " << c.arrived;

    // The departure filter writes "in(" with no space, unlike the search filter's "in( ".
    EXPECT_EQ(DepartureFilter("11,1101"), " AND StartArea in(11,1101)");
    EXPECT_EQ(DepartureFilter("11 or 1=1"), std::nullopt);
    EXPECT_EQ(CitiesSql("11"), "select ID,Province_city,Fid from T_Provinces where\tFid=11");
    EXPECT_EQ(CitiesSql("11;drop"), std::nullopt);
    EXPECT_EQ(WeekScopeCondition("2024-04-26 10:15:00"), " and AddTime>'2024-04-26 10:15:00'");

    // Takes the first id of each list, 0 where a direction has no list.
    EXPECT_EQ(FilterLeadAreas(" AND StartArea in( 10,320100) AND ArrivedArea in( 1,110101)"),
              std::make_pair(10, 1));
    EXPECT_EQ(FilterLeadAreas(" AND ArrivedArea in( 31)"), std::make_pair(0, 31));
    EXPECT_EQ(FilterLeadAreas(" "), std::make_pair(0, 0));
}

// Only deletions from the three list tables, by their own key column (InforId, or Sid for special
// lines), as one value or a list, are rebuilt into a plain statement; quoted numbers lose their
// quotes. Anything else, a missing where, an extra condition, a second statement or a wrong
// column, is refused.
TEST(MainListQueries, PushedDeletionsAreRebuiltOrRefused)
{
    const struct {
        const char* pushed;
        std::optional<std::string> run;
    } cases[] = {
        {"delete from T_SourceInformation where InforId in (12,13)",
         std::string("delete from T_SourceInformation where InforId in (12,13)")},
        {"delete from T_CarInformation where InforId = 7",
         std::string("delete from T_CarInformation where InforId=7")},
        {"DELETE [T_SpecialLine] WHERE Sid='5';", std::string("delete from T_SpecialLine where Sid=5")},
        {"delete from T_SpecialLine where Sid in ( 1, 2 )",
         std::string("delete from T_SpecialLine where Sid in (1,2)")},
        {"delete from T_SourceInformation", std::nullopt},
        {"delete from T_SourceInformation where InforId=1 or 1=1", std::nullopt},
        {"delete from T_SourceInformation where InforId=1; delete from T_Activity", std::nullopt},
        {"delete from T_SourceInformation where Sid=1", std::nullopt},
        {"delete from T_Activity where ID=1", std::nullopt},
        {"drop table T_SourceInformation", std::nullopt},
        {"delete from T_CarInformation where InforId in ()", std::nullopt},
        {"delete from T_CarInformation where InforId = '7", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PushedCacheDeleteSql(c.pushed), c.run) << c.pushed;

    // The node's own form, taken apart for the lists.
    const auto deletion = ParsePushedDeletion("delete from T_CarInformation where InforId in (3,4)");
    ASSERT_TRUE(deletion);
    EXPECT_EQ(deletion->kind, "2");
    EXPECT_EQ(deletion->keys, (std::vector<qint64>{3, 4}));
    EXPECT_EQ(ParsePushedDeletion("DELETE [T_SpecialLine] WHERE Sid='5';")->kind, "3");
}

// The main window's favourite goes through the one favourite unit: a quote in a title is kept; the
// user id goes in unquoted only as a number.
TEST(MainListQueries, FavouriteStatements)
{
    // The favourite check matches user and url under TypeID 192, with the user id quoted here.
    EXPECT_EQ(Favourites::Query("501", "https://x/hy/hyxq-1.html"),
              "SELECT * FROM [T_Activity] WHERE TypeID=192 AND Uid='501' and url='https://x/hy/hyxq-1.html'");
    const auto insert =
        Favourites::Statement("O'Neil钢材", "501", "2024-05-03 10:15:30", "https://x/hy/hyxq-1.html");
    ASSERT_TRUE(insert);
    // A quote in the title is doubled and the user id goes in bare; the time between is not
    // checked.
    EXPECT_EQ(
        insert->rfind("INSERT INTO [T_Activity]([Title],[Contents],[Uid],[AddTime],[TypeID],[Url],[isRed]) "
                      "VALUES('O''Neil钢材','',501,",
                      0),
        0u)
        << *insert;
    EXPECT_NE(insert->find(",192,'https://x/hy/hyxq-1.html',0)"), std::string::npos) << *insert;
    // A user id that is not a plain number, or is empty, gives no statement at all.
    EXPECT_FALSE(Favourites::Statement("钢材", "501 or 1=1", "2024-05-03 10:15:30", "u"));
    EXPECT_FALSE(Favourites::Statement("钢材", "", "2024-05-03 10:15:30", "u"));
}

// Results are dash-separated; the second and third fields carry the departure and arrival ids. In
// these cases a result with fewer than four fields, or one closed without searching, gives
// nothing, and both results starting with "1" ask for the server scope, with or without a fifth
// field.
TEST(MainSearch, DialogResultsThatSearch)
{
    const struct {
        const char* result;
        bool searches;
        const char* start;
        const char* arrived;
        bool server;
    } cases[] = {
        {"", false, "", "", false},
        {"2-0-1-0-0", false, "", "", false},  // closed without "搜索"
        {"2-0-1", false, "", "", false},
        {"2-10,320100-1-1-0", true, "10,320100", "1", false},
        {"1-31-0-1-1", true, "31", "0", true},
        {"1-31-0-1", true, "31", "0", true},  // no scope: the server's week
    };
    for (const auto& item : cases) {
        const auto choice = ParseSearchResult(QString::fromUtf8(item.result));
        ASSERT_EQ(choice.has_value(), item.searches) << item.result;
        if (!choice) continue;
        EXPECT_EQ(choice->StartIds, item.start) << item.result;
        EXPECT_EQ(choice->ArrivedIds, item.arrived) << item.result;
        EXPECT_EQ(choice->ServerScope, item.server) << item.result;
    }
}

TEST(MainListState, PageCountRoundsUp)
{
    // The page count rounds up: 28 rows of 27 make 2 pages, and no rows make 0.
    const int cases[][2] = {{0, 0}, {1, 1}, {27, 1}, {28, 2}, {54, 2}, {55, 3}};
    for (const auto& c : cases) EXPECT_EQ(PageCountFor(c[0], 27), c[1]) << c[0];
    // Local pages count from 1: page 2 starts at row (2 − 1) × 27 = 27.
    EXPECT_EQ(LocalPageOffset(1, 27), 0);
    EXPECT_EQ(LocalPageOffset(2, 27), 27);
}

// Local pages count from 1 and rebind only when the page actually changes. Server pages count from
// 0, are clamped to the range and always refetch while a result exists; with no server pages
// nothing happens.
TEST(MainListState, PagingButtonsStayWithinTheList)
{
    const struct {
        const char* name;
        bool server;
        int pages;
        int page;
        TPageMove move;
        TPageAction action;
        int after;
    } cases[] = {
        {"local next", false, 2, 1, TPageMove::Next, TPageAction::Rebind, 2},
        {"local next on the last page", false, 2, 2, TPageMove::Next, TPageAction::None, 2},
        {"local previous on page 1", false, 2, 1, TPageMove::Previous, TPageAction::None, 1},
        {"local first", false, 3, 3, TPageMove::First, TPageAction::Rebind, 1},
        {"local last", false, 3, 1, TPageMove::Last, TPageAction::Rebind, 3},
        {"local last on the last page", false, 3, 3, TPageMove::Last, TPageAction::None, 3},
        {"server next on the only page", true, 1, 0, TPageMove::Next, TPageAction::FetchServer, 0},
        {"server next", true, 3, 0, TPageMove::Next, TPageAction::FetchServer, 1},
        {"server previous on the first page", true, 3, 0, TPageMove::Previous, TPageAction::FetchServer, 0},
        {"server last", true, 3, 0, TPageMove::Last, TPageAction::FetchServer, 2},
        {"server first", true, 3, 2, TPageMove::First, TPageAction::FetchServer, 0},
        {"server without a result", true, 0, 1, TPageMove::Next, TPageAction::None, 1},
    };
    for (const auto& c : cases) {
        TMainListState state;
        // The server flag is held as the text "1" or "0".
        state.ServerMode = c.server ? QStringLiteral("1") : QStringLiteral("0");
        state.PageCount = c.pages;
        state.CurrentPage = c.page;
        EXPECT_EQ(MovePage(state, c.move), c.action) << c.name;
        EXPECT_EQ(state.CurrentPage, c.after) << c.name;
    }
}

namespace {

// A row with an empty note, so Keys shows it without "*".
TListRow Shown(const char* code, const char* id, const char* time = "2024-05-03 09:00:00")
{
    TListRow row;
    row[ListColumn::KindCode] = QString::fromUtf8(code);
    row[ListColumn::Id] = QString::fromUtf8(id);
    row[ListColumn::AddTime] = QString::fromUtf8(time);
    return row;
}

// The row's id equals the key and its note is "new", which Keys shows as "*"; matches false stands
// for an entry edited out of the filter.
TPushedEntry Pushed(qint64 key, const char* time, bool matches = true)
{
    TPushedEntry entry;
    entry.key = key;
    entry.row = Shown("1", std::to_string(key).c_str(), time);
    entry.row[ListColumn::Note] = QStringLiteral("new");
    entry.matches = matches;
    return entry;
}

// Each row reads "code-id", with "*" when it has a note.
QString Keys(const std::vector<TListRow>& rows)
{
    QStringList keys;
    for (const TListRow& row : rows)
        keys << row[ListColumn::KindCode] + '-' + row[ListColumn::Id] +
                    (row[ListColumn::Note].isEmpty() ? QString() : QStringLiteral("*"));
    return keys.join(' ');
}

}  // namespace

// A push changes the rows shown in place; "*" marks the pushed version of a row.
TEST(MainListState, PushedChangesMergeInPlace)
{
    // Cargo 5, vehicle 5, cargo 4, cargo 3. The change is of kind "1", so only cargo rows are
    // touched: removing key 5 drops 1-5 and keeps 2-5.
    const std::vector<TListRow> shown = {Shown("1", "5"), Shown("2", "5"), Shown("1", "4"), Shown("1", "3")};
    const struct {
        const char* name;
        std::set<qint64> gone;
        std::vector<TPushedEntry> entries;
        bool onTop;
        int pageSize;
        const char* rows;
        int removed;
        int added;
    } cases[] = {
        {"deleted leaves, the vehicle of the same id stays", {5}, {}, true, 27, "2-5 1-4 1-3", 1, 0},
        {"deleted off the page", {9}, {}, true, 27, "1-5 2-5 1-4 1-3", 0, 0},
        {"updated under its key stays in place",
         {4},
         {Pushed(4, "2024-05-03 09:00:00")},
         true,
         27,
         "1-5 2-5 1-4* 1-3",
         0,
         0},
        {"edited under a new key takes the old place",
         {4},
         {Pushed(8, "2024-05-03 10:00:00")},
         true,
         27,
         "1-5 2-5 1-8* 1-3",
         0,
         0},
        {"edited out of the filter leaves",
         {4},
         {Pushed(8, "2024-05-03 10:00:00", false)},
         true,
         27,
         "1-5 2-5 1-3",
         1,
         0},
        {"new on top, newest first, page kept to its size",
         {},
         {Pushed(8, "2024-05-03 10:00:00"), Pushed(9, "2024-05-03 10:00:01"),
          Pushed(7, "2024-05-03 10:00:02", false)},
         true,
         5,
         "1-9* 1-8* 1-5 2-5 1-4",
         0,
         2},
        {"new on a later page only counted",
         {},
         {Pushed(8, "2024-05-03 10:00:00")},
         false,
         27,
         "1-5 2-5 1-4 1-3",
         0,
         1},
        {"a row pushed again under a shown key replaces it",
         {},
         {Pushed(3, "2024-05-03 09:00:00")},
         true,
         27,
         "1-5 2-5 1-4 1-3*",
         0,
         0},
    };
    for (const auto& c : cases) {
        TPushedChange change;
        change.kind = QStringLiteral("1");
        change.gone = c.gone;
        change.entries = c.entries;
        // onTop says whether the shown page is the list's first; pageSize bounds the merged rows.
        const TMergedRows merged = MergePushedRows(shown, change, c.onTop, c.pageSize);
        EXPECT_EQ(Keys(merged.rows), QString::fromUtf8(c.rows)) << c.name;
        EXPECT_EQ(merged.removed, c.removed) << c.name;
        EXPECT_EQ(merged.added, c.added) << c.name;
    }
}

// The keys a push removed are deleted entries unless the push brings them back: under the same
// key (an update) or, one for one, under new keys (an edit published again).
TEST(MainListState, DeletedKeysAreThoseNotBroughtBack)
{
    // A removed key is not a deletion when the push brings it back, under the same key or under a
    // new one. With 4 and 5 removed and only 8 pushed, 8 takes up 4 and 5 stays deleted.
    const struct {
        const char* name;
        std::vector<qint64> removed;
        std::vector<qint64> pushed;
        std::vector<qint64> deleted;
    } cases[] = {
        {"deleted", {4, 5}, {}, {4, 5}},
        {"updated under its key", {4}, {4}, {}},
        {"edited under a new key", {4}, {8}, {}},
        {"two removed, one edited", {4, 5}, {8}, {5}},
        {"one updated, one deleted", {4, 5}, {4}, {5}},
        {"new rows only", {}, {8, 9}, {}},
    };
    for (const auto& c : cases) {
        TPushedChange change;
        change.kind = QStringLiteral("1");
        // gone holds the removed keys, as a push would report them.
        change.gone.insert(c.removed.begin(), c.removed.end());
        for (const qint64 key : c.pushed) change.entries.push_back(Pushed(key, "2024-05-03 10:00:00"));
        EXPECT_EQ(DeletedKeys(change, c.removed), c.deleted) << c.name;
    }
}
