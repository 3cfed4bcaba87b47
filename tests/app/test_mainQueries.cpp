// The main window's SQL texts, paging arithmetic and search results, as pure functions.
#include "Favourites.h"
#include "MainListQueries.h"
#include "MainListState.h"
#include "MainSearch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace MainListQueries;

namespace {

const std::string kBound = "2024-05-03 10:15";
const std::string kFilter = " AND StartArea in(11,1101)";

struct TSqlCase {
    const char* name;
    std::string actual;
    std::string expected;
};

}  // namespace

TEST(MainListQueries, MinuteBoundDropsTheSeconds)
{
    EXPECT_EQ(MinuteBound(QDateTime(QDate(2024, 5, 3), QTime(9, 5, 59))), "2024-05-03 09:05");
}

TEST(MainListQueries, StatementsOfEveryList)
{
    const TSqlCase cases[] = {
        {"cargo count, filtered", LocalCountSql("2", kFilter, kBound),
         "SELECT count(InforId) as H FROM T_SourceInformation Where 1=1  And 1=1  AND StartArea in(11,1101) "
         "and "
         "AddTime<'2024-05-03 10:15'"},
        {"cargo page, unfiltered", LocalPageSql("2", "", kBound, 27, 27),
         "select * from T_SourceInformation where 1=1  And AddTime < '2024-05-03 10:15' order by AddTime "
         "desc "
         "LIMIT 27,27"},
        {"vehicle count, unfiltered", LocalCountSql("3", "", kBound),
         "SELECT count(InforId) as H FROM T_CarInformation where AddTime<'2024-05-03 10:15'"},
        {"vehicle page, filtered", LocalPageSql("3", kFilter, kBound, 0, 27),
         "select * from T_CarInformation WHERE 1=1  AND StartArea in(11,1101) and AddTime<'2024-05-03 10:15' "
         "ORDER BY AddTime desc LIMIT 0,27"},
        {"special line count, filtered", LocalCountSql("4", kFilter, kBound),
         "SELECT count(*) as H FROM T_SpecialLine where 1=1  AND StartArea in(11,1101) and "
         "AddTime<'2024-05-03 10:15'"},
        {"special line page, unfiltered", LocalPageSql("4", "", kBound, 54, 27),
         "select * from T_SpecialLine where AddTime<'2024-05-03 10:15' order by AddTime desc LIMIT 54,27"},
        {"combined count, unfiltered", LocalCountSql("1", "", kBound),
         "SELECT count(*) as H FROM (SELECT 1 as inType,si.InforId as InforId,si.StartArea as StartArea,"
         "si.ArrivedArea as ArrivedArea,si.InforNote as CarNote,si.Addtime as Addtime,si.Weight as CarWeight,"
         "si.FoodName as CarLength,si.Mileage as CarNumber,si.Number as CarTitle,si.UserId as UserId  FROM "
         "[T_SourceInformation] si UNION  SELECT 2 as inType,ci.InforId as InforId,ci.StartArea as StartArea,"
         "ci.ArrivedArea as ArrivedArea,ci.CarNote as CarNote,ci.AddTime as AddTime,ci.CarWeight as "
         "CarWeight,"
         "ci.CarLength as CarLength,ci.CarNumber as CarNumber,ci.Title as CarTitle,ci.UserId as UserId from "
         "T_CarInformation ci) as UnionT where AddTime < '2024-05-03 10:15'"},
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
    };
    for (const TSqlCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(MainListQueries, CombinedListFiltersBothHalvesAndTheUnion)
{
    const std::string page = LocalPageSql("1", kFilter, kBound, 0, 27);
    std::size_t uses = 0;
    for (std::size_t at = page.find(kFilter); at != std::string::npos; at = page.find(kFilter, at + 1))
        ++uses;
    EXPECT_EQ(uses, 3u) << page;
    EXPECT_NE(page.find("[T_SourceInformation] si where 1=1 " + kFilter + " UNION "), std::string::npos);
    EXPECT_EQ(page.find("T_SpecialLine"), std::string::npos);
}

TEST(MainListQueries, UnknownKindsBuildNothing)
{
    EXPECT_EQ(LocalCountSql("5", "", kBound), "");
    EXPECT_EQ(LocalPageSql("", "", kBound, 0, 27), "");
    EXPECT_EQ(ServerListSql("1", "", kBound), "");  // the combined list is never a server list
}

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

    EXPECT_EQ(DepartureFilter("11,1101"), " AND StartArea in(11,1101)");
    EXPECT_EQ(DepartureFilter("11 or 1=1"), std::nullopt);
    EXPECT_EQ(CitiesSql("11"), "select ID,Province_city,Fid from T_Provinces where\tFid=11");
    EXPECT_EQ(CitiesSql("11;drop"), std::nullopt);
    EXPECT_EQ(WeekScopeCondition("2024-04-26 10:15:00"), " and AddTime>'2024-04-26 10:15:00'");
}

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
}

// The main window's favourite goes through the one favourite unit: a quote in a title is kept; the
// user id goes in unquoted only as a number.
TEST(MainListQueries, FavouriteStatements)
{
    EXPECT_EQ(Favourites::Query("501", "https://x/hy/hyxq-1.html"),
              "SELECT * FROM [T_Activity] WHERE TypeID=192 AND Uid='501' and url='https://x/hy/hyxq-1.html'");
    const auto insert =
        Favourites::Statement("O'Neil钢材", "501", "2024-05-03 10:15:30", "https://x/hy/hyxq-1.html");
    ASSERT_TRUE(insert);
    EXPECT_EQ(
        insert->rfind("INSERT INTO [T_Activity]([Title],[Contents],[Uid],[AddTime],[TypeID],[Url],[isRed]) "
                      "VALUES('O''Neil钢材','',501,",
                      0),
        0u)
        << *insert;
    EXPECT_NE(insert->find(",192,'https://x/hy/hyxq-1.html',0)"), std::string::npos) << *insert;
    EXPECT_FALSE(Favourites::Statement("钢材", "501 or 1=1", "2024-05-03 10:15:30", "u"));
    EXPECT_FALSE(Favourites::Statement("钢材", "", "2024-05-03 10:15:30", "u"));
}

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
    const int cases[][2] = {{0, 0}, {1, 1}, {27, 1}, {28, 2}, {54, 2}, {55, 3}};
    for (const auto& c : cases) EXPECT_EQ(PageCountFor(c[0], 27), c[1]) << c[0];
    EXPECT_EQ(LocalPageOffset(1, 27), 0);
    EXPECT_EQ(LocalPageOffset(2, 27), 27);
}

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
        state.ServerMode = c.server ? QStringLiteral("1") : QStringLiteral("0");
        state.PageCount = c.pages;
        state.CurrentPage = c.page;
        EXPECT_EQ(MovePage(state, c.move), c.action) << c.name;
        EXPECT_EQ(state.CurrentPage, c.after) << c.name;
    }
}
