// The information matching the line subscriptions: the match queries on a copy of the delivered
// cache (object, direction, creation time, publication bound, order), and the window against a
// demo node with the demo information mirrored into the cache.
#include "CacheDb.h"
#include "DllPlugin.h"
#include "MyOrderInfo.h"
#include "OrderNode.h"
#include "OrderQueries.h"
#include "Pager.h"
#include "UserConnection.h"
#include "WindowOpeners.h"

#include <sqlite3.h>

#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <set>

namespace {

using OrderQueries::TSubscription;

// Cache rows: "kind:InforId" of what a page query returned, in order.
std::vector<std::string> Listed(const std::vector<TSubscription>& subscriptions, int page = 1)
{
    // The match condition is paired with the current time text, so rows published later than now
    // stay out; row 9005, published in 2999, is in no expected list below.
    const std::string where = OrderQueries::MatchCondition(subscriptions);
    const auto rows = QueryCacheTable(OrderQueries::MatchPageQuery(where, DateTimeText(), page));
    std::vector<std::string> out;
    // A null result set ends the loop at once, so a failed query gives an empty list instead of a
    // dereference.
    for (int r = 0; rows && r < rows->RowCount(); ++r)
        out.push_back(rows->Value(r, "inType") + ":" + rows->Value(r, "InforId"));
    return out;
}

// Returns -1 when the count query gives no result set, so a failed read never looks like a count
// of 0. The count is read from the column aliased "H".
int Counted(const std::vector<TSubscription>& subscriptions)
{
    const auto rows = QueryCacheTable(
        OrderQueries::MatchCountQuery(OrderQueries::MatchCondition(subscriptions), DateTimeText()));
    return rows ? std::stoi(rows->FieldByName("H")) : -1;
}

// Each test starts from a fresh cache copy with five cargo rows and two vehicle rows. Times are
// picked against the 10:00 creation time that Sub gives.
class MatchQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the cache copy is not usable, the test stops here, before any insert runs against it.
        ASSERT_TRUE(m_cache.Ok());
        // Areas 1, 2, 3; subscriptions are made at 10:00.
        const char* sources[] = {
            "(9001, 1, 2, '北京到天津', '2024-05-03 11:00:00', '2024-05-03 11:00:00')",
            "(9002, 2, 1, '天津到北京', '2024-05-03 11:05:00', '2024-05-03 11:05:00')",
            "(9003, 1, 2, 'before the subscription', '2024-05-03 09:00:00', '2024-05-03 09:00:00')",
            "(9004, 1, 3, 'another route', '2024-05-03 11:00:00', '2024-05-03 11:00:00')",
            "(9005, 1, 2, 'not yet published', '2999-01-01 00:00:00', '2024-05-03 11:00:00')",
        };
        // Every insert must answer the text "1"; any other answer aborts SetUp, so the cases never
        // run on a partial table.
        for (const char* row : sources)
            ASSERT_EQ(
                ExecCacheSql(std::string("insert into T_SourceInformation(InforId,StartArea,ArrivedArea,"
                                         "InforNote,Addtime,InsertTime) values") +
                             row),
                "1");
        // Vehicle rows 9101 (1→2 at 11:10) and 9102 (2→1 at 11:15) are newer than every cargo row.
        // That is why they lead the mixed lists.
        const char* cars[] = {
            "(9101, 1, 2, '车 1-2', '2024-05-03 11:10:00', '2024-05-03 11:10:00')",
            "(9102, 2, 1, '车 2-1', '2024-05-03 11:15:00', '2024-05-03 11:15:00')",
        };
        for (const char* row : cars)
            ASSERT_EQ(ExecCacheSql(std::string("insert into T_CarInformation(InforId,StartArea,ArrivedArea,"
                                               "CarNote,AddTime,InsertTime) values") +
                                   row),
                      "1");
    }

    // Fields are start, arrived, object, round and creation time, in that order. With the
    // defaults, route 1→2 is created at 10:00, so 9003 (cached at 09:00) never matches and 9004
    // (route 1→3) is off the route.
    static TSubscription Sub(const char* object, const char* round, const char* start = "1",
                             const char* arrived = "2")
    {
        return {start, arrived, object, round, "2024-05-03 10:00:00.000"};
    }

    TCacheCopy m_cache;
};

TEST_F(MatchQueries, ObjectDirectionAndCreationTimeDecide)
{
    using V = std::vector<std::string>;
    // Object 1 is cargo and object 2 is vehicles. Round 1 keeps start→arrived, round 2 keeps the
    // reverse, and round 0 keeps both. For example, "4"/"0" gives all four on-route rows by time:
    // 9102 (11:15), 9101 (11:10), 9002 (11:05), 9001 (11:00).
    const struct {
        const char* object;
        const char* round;
        V expected;  // newest first
    } cases[] = {
        {"1", "1", {"1:9001"}}, {"1", "2", {"1:9002"}}, {"1", "0", {"1:9002", "1:9001"}},
        {"2", "1", {"2:9101"}}, {"2", "2", {"2:9102"}}, {"4", "0", {"2:9102", "2:9101", "1:9002", "1:9001"}},
    };
    for (const auto& c : cases) {
        // Each case checks the list and the count from the same condition, so the two queries must
        // agree row for row.
        EXPECT_EQ(Listed({Sub(c.object, c.round)}), c.expected) << c.object << "/" << c.round;
        EXPECT_EQ(Counted({Sub(c.object, c.round)}), static_cast<int>(c.expected.size()));
    }
    // Two subscriptions add up; none matches nothing.
    EXPECT_EQ(Listed({Sub("1", "1"), Sub("2", "2")}), (V{"2:9102", "1:9001"}));
    // With no subscriptions, the condition is " and 1=2", so the list is empty and the count is 0
    // rather than -1.
    EXPECT_EQ(Listed({}), V{});
    EXPECT_EQ(Counted({}), 0);
    // A subscription made after everything was cached shows nothing.
    EXPECT_EQ(Listed({{"1", "2", "4", "0", "2024-05-04 00:00:00"}}), V{});
}

// Thirty-three cargo rows on 3→1 are published the day before, at 08:10 through 08:42, and cached
// at 12:00, after the 10:00 subscription. Only page size decides how they split.
TEST_F(MatchQueries, PagesHoldThirtyAndTheLastTheRest)
{
    for (int i = 0; i < 33; ++i)
        ASSERT_EQ(
            ExecCacheSql("insert into T_SourceInformation(InforId,StartArea,ArrivedArea,Addtime,InsertTime) "
                         "values(" +
                         std::to_string(9200 + i) + ",3,1,'2024-05-02 08:" + std::to_string(10 + i) +
                         ":00','2024-05-03 12:00:00')"),
            "1");
    const std::vector<TSubscription> sub = {Sub("1", "1", "3", "1")};
    // 33 rows give one full page of 30 (9232 down to 9203) and a second page with the three
    // oldest.
    EXPECT_EQ(Counted(sub), 33);
    EXPECT_EQ(Listed(sub, 1).size(), 30u);
    const auto last = Listed(sub, 2);
    EXPECT_EQ(last, (std::vector<std::string>{"1:9202", "1:9201", "1:9200"}));
}

// Uses the OrderNode fixture's demo node (s_node) as the source of the rows copied into the cache.
class MatchWindow : public OrderNode {
protected:
    // The demo information of the node, as the daily refresh would have mirrored it.
    static void MirrorDemoInformation()
    {
        // Opens the cache file with its own sqlite3 handle. The busy timeout of 5000 ms makes a
        // lock held elsewhere wait up to five seconds instead of failing at once.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(CacheDbPath().c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        // One script attaches the node database, copies both tables and detaches. INSERT OR IGNORE
        // skips rows whose key is already cached. substr(...,1,19) keeps "YYYY-MM-DD HH:MM:SS" and
        // drops any fractional seconds. Only cargo rows carry UserId, which the detail opener
        // below needs.
        const std::string sql =
            "ATTACH DATABASE '" + s_node->DatabasePath() +
            "' AS node;"
            "INSERT OR IGNORE INTO "
            "T_SourceInformation(InforId,StartArea,ArrivedArea,InforNote,UserId,Addtime,InsertTime) "
            "SELECT "
            "InforId,StartArea,ArrivedArea,InforNote,UserId,substr(AddTime,1,19),substr(InsertTime,1,19) "
            "FROM "
            "node.T_SourceInformation;"
            "INSERT OR IGNORE INTO "
            "T_CarInformation(InforId,StartArea,ArrivedArea,CarNote,AddTime,InsertTime) "
            "SELECT InforId,StartArea,ArrivedArea,CarNote,substr(AddTime,1,19),substr(InsertTime,1,19) FROM "
            "node.T_CarInformation;"
            "DETACH DATABASE node;";
        char* error = nullptr;
        // EXPECT rather than ASSERT, so the error text is freed and the handle is closed even when
        // the script fails.
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
};

TEST_F(MatchWindow, ListsTheDemoInformationOnTheSubscribedRoute)
{
    MirrorDemoInformation();
    // Clearing the subscriptions first makes the empty window below depend only on the absence of
    // line subscriptions.
    ClearSubscriptions();

    TfrmMyOrderInfo empty;
    empty.show();
    EXPECT_EQ(empty.windowTitle(), QStringLiteral("我的信息"));
    // With nothing listed, the page count field shows "0", the same as PageCountOf(0).
    EXPECT_EQ(empty.ListGrid->rowCount(), 0);  // no line subscription, nothing listed
    EXPECT_EQ(empty.Pager->PageCountField->text(), QStringLiteral("0"));

    // A one-way subscription on the route of a demo cargo source, made before the demo set.
    const std::string route =
        NodeValue("SELECT StartArea, ArrivedArea FROM T_SourceInformation ORDER BY InforId LIMIT 1");
    // NodeValue joins columns with '|', so "start|arrived" is split at the first bar.
    const std::string start = route.substr(0, route.find('|'));
    const std::string arrived = route.substr(route.find('|') + 1);
    // The expected row count is every demo cargo row on that route, taken from the node itself.
    const std::string expected = NodeValue(
        "SELECT count(*) FROM T_SourceInformation WHERE StartArea=" + start + " AND ArrivedArea=" + arrived);
    // The window lists against the line subscription (type "0"). The temporary one on the same
    // route must add no rows, which the exact count below checks.
    AddSubscription("0", start, arrived, 1, 6, 1, 0, DemoTimeDaysAgo(3));
    AddSubscription("1", start, arrived, 4, 2, 0, 0, DemoTimeDaysAgo(3));  // temporary: not used

    TfrmMyOrderInfo window;
    window.show();
    // ASSERT, so the per-row checks only run when the grid holds exactly the expected rows.
    ASSERT_EQ(std::to_string(window.ListGrid->rowCount()), expected);
    const QString startName = QString::fromStdString(GetAreaNameById(std::stoi(start)));
    for (int r = 0; r < window.ListGrid->rowCount(); ++r) {
        EXPECT_EQ(window.ListGrid->item(r, TfrmMyOrderInfo::Kind)->text(), QStringLiteral("货源信息"));
        EXPECT_EQ(window.ListGrid->item(r, TfrmMyOrderInfo::Start)->text(), startName);
        EXPECT_EQ(window.ListGrid->item(r, TfrmMyOrderInfo::InType)->text(), QStringLiteral("1"));
        EXPECT_FALSE(window.ListGrid->item(r, TfrmMyOrderInfo::InforId)->text().isEmpty());
    }
    EXPECT_EQ(window.Pager->PageCountField->text(), QStringLiteral("1"));

    // Enter (or a double click) on a row opens its detail view as the main list does.
    QString openedClass;
    QVariantMap opened;
    // Both detail openers are replaced by lambdas that record which class opened and with what
    // values. They are cleared again right after the key press, so no later test reaches lambdas
    // holding this test's locals.
    for (const char* detail : {"TFrmSourceDetail", "TFrmCarSourceDetail"})
        WindowOpeners::Register(QLatin1String(detail),
                                [&opened, &openedClass, detail](QWidget*, const QVariantMap& values) {
                                    openedClass = QLatin1String(detail);
                                    opened = values;
                                });
    // The current cell must be on a row before Return, since the opener acts on that row.
    window.ListGrid->setCurrentCell(0, TfrmMyOrderInfo::Kind);
    QTest::keyClick(window.ListGrid, Qt::Key_Return);
    for (const char* detail : {"TFrmSourceDetail", "TFrmCarSourceDetail"})
        WindowOpeners::Register(QLatin1String(detail), {});
    const QString id = window.ListGrid->item(0, TfrmMyOrderInfo::InforId)->text();
    EXPECT_EQ(openedClass, QStringLiteral("TFrmSourceDetail"));
    // The values handed to the detail view must carry the row's InforId as RecordId and the
    // publisher's UserId as read from the node.
    EXPECT_EQ(opened.value(QStringLiteral("RecordId")).toString(), id);
    EXPECT_EQ(opened.value(QStringLiteral("PublisherUserId")).toString().toStdString(),
              NodeValue("SELECT UserId FROM T_SourceInformation WHERE InforId=" + id.toStdString()));
}

TEST_F(MatchWindow, AFailedReadIsLoggedAndListsNothing)
{
    MirrorDemoInformation();
    // The connection is never set up here. The window's read fails, the failure goes to today's
    // log, and no message box appears.
    TUserConnection offline;
    TDllPlugin plugin;
    TfrmMyOrderInfo window;
    window.SetServer(&plugin, &offline);
    window.show();
    EXPECT_EQ(window.ListGrid->rowCount(), 0);
    EXPECT_TRUE(TodaysLog().contains(QStringLiteral(":OrderManage调用GetDetail失败！Error=")));
    EXPECT_TRUE(s_boxes.empty());
}

}  // namespace
