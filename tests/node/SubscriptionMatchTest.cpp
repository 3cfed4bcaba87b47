// Which subscriptions a newly published entry meets, as a table of rules with their near misses,
// and what a match delivers: a site message the subscriber alone reads and may delete, an SMS
// request row, a push to his own channels, nothing for the publisher.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>

#include "Ldb.h"
#include "PluginFunction.h"
#include "SiteLogin.h"
#include "SubscriptionMatch.h"
#include "WireProtocol.h"

namespace {

// A small area tree: province 32 (江苏) with city 3201 (南京) and its county 320101, province 44
// (广东) with city 4401 (广州), and 11 (北京).
constexpr std::int64_t kJiangsu = 32, kNanjing = 3201, kNanjingCounty = 320101, kGuangdong = 44,
                       kGuangzhou = 4401, kBeijing = 11;

// Each test gets its own database file holding users pub and sub, whose password digests are made
// from their own names, plus an area tree. Subscribe writes one rule, Publish inserts one entry as
// pub through the plugin change path, and Count reads a single number as the system caller.
class SubscriptionMatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name make the file unique per test, and removing it first
        // means every test starts from a fresh database.
        m_path = std::filesystem::temp_directory_path() /
                 ("kx-match-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
        std::filesystem::remove(m_path);
        ASSERT_TRUE(m_db.Open(m_path.string())) << m_db.LastError();
        for (const char* name : {"pub", "sub"}) {
            // Both users get the same cellphone, so the SMS check below also filters on UserId.
            ASSERT_TRUE(
                m_db.Exec("INSERT INTO T_User (LoginName, LoginPassWord, UserName, Cellphone) VALUES ('" +
                          std::string(name) + "', '" + SiteLogin::PasswordDigest(name) + "', '" + name +
                          "', '13800000000')"))
                << m_db.LastError();
        }
        // UserKeyOf gives the numeric key that rules and entries store for each login name.
        m_pub = m_db.UserKeyOf("pub");
        m_sub = m_db.UserKeyOf("sub");
        // Provinces get parent 0; WithAncestors later follows these parent links.
        m_areas.Add(kJiangsu, 0, "江苏");
        m_areas.Add(kNanjing, kJiangsu, "南京");
        m_areas.Add(kNanjingCounty, kNanjing, "玄武区");
        m_areas.Add(kGuangdong, 0, "广东");
        m_areas.Add(kGuangzhou, kGuangdong, "广州");
        m_areas.Add(kBeijing, 0, "北京");
    }
    void TearDown() override
    {
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(m_path.string() + suffix);
    }

    // The defaults set begin and end to the same past instant, yet the default rule is expected to
    // match, while an end in 2001 expires it. An end no later than begin therefore means no end,
    // and a user of 0 means sub.
    struct Rule {
        std::int64_t user = 0;
        std::int64_t start = kNanjing, arrived = kGuangzhou;
        int type = 0, object = 1, way = 3, round = 1, status = 0;
        std::string begin = "2000-01-01 00:00:00.000", end = "2000-01-01 00:00:00.000";
    };
    void Subscribe(const Rule& r)
    {
        m_db.SetCaller(TLdb::kSystem);
        // begin is also written as UpdateTime and AddTime.
        ASSERT_TRUE(m_db.Exec(
            "INSERT INTO T_OrderCondition (UserID, StartArea, ArrivedArea, Type, BeginTime, "
            "EndTime, OrderObject, OrderWay, UpdateNumber, SMoney, Status, UpdateTime, IsRound, "
            "AddTime) VALUES (" +
            std::to_string(r.user ? r.user : m_sub) + "," + std::to_string(r.start) + "," +
            std::to_string(r.arrived) + "," + std::to_string(r.type) + ",'" + r.begin + "','" + r.end + "'," +
            std::to_string(r.object) + "," + std::to_string(r.way) + ",0,''," + std::to_string(r.status) +
            ",'" + r.begin + "'," + std::to_string(r.round) + ",'" + r.begin + "')"))
            << m_db.LastError();
    }

    // Publishes as "pub" the way CSPlugin_Add does; returns the pushes and the change list.
    bool Publish(const std::string& table, std::int64_t start, std::int64_t arrived, TPluginContext& ctx)
    {
        std::string error;
        // The insert runs as pub, the publisher whose own rules the matching skips.
        m_db.SetCaller(m_pub);
        // The change runs as BeginChange, then RunChange, then CommitChange with the changes
        // RunChange reported, stopping at the first failure. The pushes stay in ctx for the
        // caller.
        if (!Plugins::BeginChange(ctx, error)) return false;
        TLdb::ClientResult result;
        const std::string sql =
            table == "T_SourceInformation"
                ? "INSERT INTO T_SourceInformation (StartArea, ArrivedArea, FoodName, UserId, AddTime) "
                  "VALUES (" +
                      std::to_string(start) + "," + std::to_string(arrived) + ",'钢材'," +
                      std::to_string(m_pub) + ",'2030-01-01 00:00:00')"
            : table == "T_CarInformation"
                ? "INSERT INTO T_CarInformation (Title, StartArea, ArrivedArea, UserId, AddTime) VALUES "
                  "('车'," +
                      std::to_string(start) + "," + std::to_string(arrived) + "," + std::to_string(m_pub) +
                      ",'2030-01-01 00:00:00')"
                : "INSERT INTO T_SpecialLine (StartArea, ArrivedArea, UserId, AddTime, LineName) VALUES (" +
                      std::to_string(start) + "," + std::to_string(arrived) + "," + std::to_string(m_pub) +
                      ",'2030-01-01 00:00:00','线')";
        const bool ok = Plugins::RunChange(ctx, sql, TLdb::kInsert, result, error) &&
                        Plugins::CommitChange(ctx, result.changes, error);
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(m_db.Caller(), m_pub);  // the node's own writes gave the caller back
        // Restoring the system caller lets the checks that follow see every row, not only pub's.
        m_db.SetCaller(TLdb::kSystem);
        return ok;
    }

    std::int64_t Count(const std::string& sql)
    {
        // As the system caller, counts also see the rows hidden from one user, such as a site
        // message the publisher cannot read.
        m_db.SetCaller(TLdb::kSystem);
        TLdbStatement s = m_db.Prepare(sql);
        EXPECT_TRUE(s && sqlite3_step(s.get()) == SQLITE_ROW) << sql;
        // Returns -1 when preparing fails; the EXPECT above records the failure.
        return s ? sqlite3_column_int64(s.get(), 0) : -1;
    }

    std::filesystem::path m_path;
    TLdb m_db;
    TAreaTree m_areas;
    std::int64_t m_pub = 0, m_sub = 0;
};

// WithAncestors returns the area, then its parents up to the top, and an unknown area yields only
// itself. In the 1↔2 cycle it stops once an area repeats instead of looping. Name falls back to
// the number as text.
TEST_F(SubscriptionMatchTest, AreaTreeWalksUpToTheProvinceAndSurvivesCycles)
{
    EXPECT_EQ(m_areas.WithAncestors(kNanjingCounty),
              (std::vector<std::int64_t>{kNanjingCounty, kNanjing, kJiangsu}));
    EXPECT_EQ(m_areas.WithAncestors(999), (std::vector<std::int64_t>{999}));
    m_areas.Add(1, 2);
    m_areas.Add(2, 1);
    EXPECT_EQ(m_areas.WithAncestors(1), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(m_areas.Name(kNanjing), "南京");
    EXPECT_EQ(m_areas.Name(999), "999");
}

// Each case stores one rule, publishes one entry and checks three results: the count of match
// pushes, a site-message row for sub, and an SMS request row with sub's number.
TEST_F(SubscriptionMatchTest, RulesAndTheirNearMisses)
{
    struct Case {
        const char* what;
        Rule rule;
        std::string table;  // published into
        std::int64_t start, arrived;
        bool hit, site, sms;
    };
    const std::string cargo = "T_SourceInformation", car = "T_CarInformation", line = "T_SpecialLine";
    // with copies the defaults in r and applies one change, so each case differs from the default
    // in one or two fields.
    Rule r;
    const auto with = [&](auto change) {
        Rule x = r;
        change(x);
        return x;
    };
    // An entry meets a rule when its areas or any of their ancestors equal the rule's. So a county
    // entry meets a city rule and a province rule meets city entries, but a province entry misses
    // a city rule.
    const std::vector<Case> cases = {
        {"cargo on the exact route", r, cargo, kNanjing, kGuangzhou, true, true, false},
        {"vehicle source against a cargo rule", r, car, kNanjing, kGuangzhou, false, false, false},
        {"vehicle rule meets a vehicle source", with([](Rule& x) { x.object = 2; }), car, kNanjing,
         kGuangzhou, true, true, false},
        {"vehicle rule meets a special line", with([](Rule& x) { x.object = 2; }), line, kNanjing, kGuangzhou,
         true, true, false},
        {"vehicle rule misses cargo", with([](Rule& x) { x.object = 2; }), cargo, kNanjing, kGuangzhou, false,
         false, false},
        {"both kinds meet cargo", with([](Rule& x) { x.object = 4; }), cargo, kNanjing, kGuangzhou, true,
         true, false},
        {"other departure area", r, cargo, kBeijing, kGuangzhou, false, false, false},
        {"other arrival area", r, cargo, kNanjing, kBeijing, false, false, false},
        {"a child of the departure city", r, cargo, kNanjingCounty, kGuangzhou, true, true, false},
        {"province rule meets its cities", with([](Rule& x) { x.start = kJiangsu, x.arrived = kGuangdong; }),
         cargo, kNanjingCounty, kGuangzhou, true, true, false},
        {"city rule misses its province", r, cargo, kJiangsu, kGuangzhou, false, false, false},
        {"one way misses the reverse", r, cargo, kGuangzhou, kNanjing, false, false, false},
        {"both ways meet the reverse", with([](Rule& x) { x.round = 0; }), cargo, kGuangzhou, kNanjing, true,
         true, false},
        {"return only meets the reverse", with([](Rule& x) { x.round = 2; }), cargo, kGuangzhou, kNanjing,
         true, true, false},
        {"return only misses the way out", with([](Rule& x) { x.round = 2; }), cargo, kNanjing, kGuangzhou,
         false, false, false},
        {"expired", with([](Rule& x) { x.end = "2001-01-01 00:00:00.000"; }), cargo, kNanjing, kGuangzhou,
         false, false, false},
        {"valid until later", with([](Rule& x) { x.end = "2999-01-01 00:00:00.000"; }), cargo, kNanjing,
         kGuangzhou, true, true, false},
        {"not yet valid", with([](Rule& x) { x.begin = x.end = "2999-01-01 00:00:00.000"; }), cargo, kNanjing,
         kGuangzhou, false, false, false},
        {"switched off", with([](Rule& x) { x.status = 1; }), cargo, kNanjing, kGuangzhou, false, false,
         false},
        {"publisher's own", with([&](Rule& x) { x.user = m_pub; }), cargo, kNanjing, kGuangzhou, false, false,
         false},
        {"SMS only", with([](Rule& x) { x.way = 2; }), cargo, kNanjing, kGuangzhou, true, false, true},
        {"SMS and site message", with([](Rule& x) { x.way = 6; }), cargo, kNanjing, kGuangzhou, true, true,
         true},
        {"e-mail only: a push, no rows", with([](Rule& x) { x.way = 1; }), cargo, kNanjing, kGuangzhou, true,
         false, false},
        {"temporary: always SMS", with([](Rule& x) { x.type = 1, x.way = 3; }), cargo, kNanjing, kGuangzhou,
         true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_db.SetCaller(TLdb::kSystem);
        // Clearing rules, messages and SMS rows keeps each case apart from rows left by earlier
        // cases.
        ASSERT_TRUE(
            m_db.Exec("DELETE FROM T_OrderCondition; DELETE FROM T_Activity; DELETE FROM T_SendOther"));
        Subscribe(c.rule);
        // A fresh context per case starts with no pushes.
        TPluginContext ctx{m_db, {}, &m_areas};
        ASSERT_TRUE(Publish(c.table, c.start, c.arrived, ctx));
        std::vector<const TPluginPush*> matches;
        for (const TPluginPush& p : ctx.pushes) {
            // Only pushes of the subscription-match kind are counted; any other kind in ctx is
            // ignored.
            if (p.kind == PluginContract::kKindSubscriptionMatch) matches.push_back(&p);
        }
        ASSERT_EQ(matches.size(), c.hit ? 1u : 0u);
        EXPECT_EQ(Count("SELECT count(*) FROM T_Activity WHERE TypeID=191 AND isRed=0 AND FromUid=" +
                        std::to_string(m_sub)),
                  c.site ? 1 : 0);
        EXPECT_EQ(Count("SELECT count(*) FROM T_SendOther WHERE SendPhone='13800000000' AND UserId=" +
                        std::to_string(m_sub)),
                  c.sms ? 1 : 0);
        if (!c.hit) continue;
        EXPECT_EQ(matches[0]->toUser, "sub");
        EXPECT_NE(matches[0]->entryKey, 0);
        // activityId must name the site-message row, which is the highest T_Activity ID after the
        // clearing, or be 0 when no such row is expected.
        EXPECT_EQ(matches[0]->activityId, c.site ? Count("SELECT max(ID) FROM T_Activity") : 0);
    }
}

// Three of sub's rules, the default, a province-to-province one and a both-ways one, all meet one
// entry. Only one T_Activity row results, so deliveries are merged per subscriber.
TEST_F(SubscriptionMatchTest, OneDeliveryPerSubscriberAndOnlyTheAddresseeReadsAndDeletesIt)
{
    Subscribe({});
    Subscribe({.start = kJiangsu, .arrived = kGuangdong});
    Subscribe({.round = 0});
    TPluginContext ctx{m_db, {}, &m_areas};
    ASSERT_TRUE(Publish("T_SourceInformation", kNanjing, kGuangzhou, ctx));
    // The one row is read back as the system caller; its ID is used by the client statements
    // below.
    ASSERT_EQ(Count("SELECT count(*) FROM T_Activity"), 1);
    const std::string id = std::to_string(Count("SELECT max(ID) FROM T_Activity"));

    // The publisher neither sees nor removes it; the addressee does both.
    TLdb::ClientResult result;
    // RunClient applies the caller's visibility: as pub the row is not found, while as sub it can
    // be read, updated and deleted.
    m_db.SetCaller(m_pub);
    ASSERT_TRUE(m_db.RunClient("select * from T_Activity where ID=" + id, TLdb::kSelect, result));
    EXPECT_EQ(result.rows.RowCount(), 0);
    m_db.SetCaller(m_sub);
    ASSERT_TRUE(m_db.RunClient("select * from T_Activity where ID=" + id, TLdb::kSelect, result))
        << m_db.LastError();
    ASSERT_EQ(result.rows.RowCount(), 1);
    // The title names the route by the area names from the tree, joined by an arrow.
    EXPECT_NE(result.rows.FieldByName("Title").AsText().find("南京→广州"), std::string::npos);
    ASSERT_TRUE(m_db.RunClient("update T_Activity set isRed=1 where ID=" + id, TLdb::kUpdate, result))
        << m_db.LastError();
    ASSERT_TRUE(m_db.RunClient("delete T_Activity where ID=" + id, TLdb::kDelete, result))
        << m_db.LastError();
    // Counted as the system caller, the table is empty, so sub's delete removed the row rather
    // than hiding it.
    EXPECT_EQ(Count("SELECT count(*) FROM T_Activity"), 0);
}

}  // namespace
