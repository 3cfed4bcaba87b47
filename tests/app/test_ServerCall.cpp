// The server-call unit and the cache's catch-up against a real kestrix-node with its demo data.
#include "CacheFixture.h"

#include "CacheLoader.h"
#include "DataHelpers.h"
#include "DbAccessor.h"
#include "DllPlugin.h"
#include "IniProfile.h"
#include "NodeDatabase.h"
#include "NodeProcess.h"
#include "ServerCall.h"
#include "Settings.h"
#include "SocketPool.h"
#include "SqlText.h"
#include "UserConnection.h"

class NodeFixture : public CacheFixture {
protected:
    void SetUp() override
    {
        CacheFixture::SetUp();
        TNodeOptions options;
        options.demo = true;
        m_node = std::make_unique<TNodeProcess>(options);
        ASSERT_TRUE(m_node->Started()) << m_node->Error();
        m_conn.SetTransferKey(TNodeProcess::kTransferKey);
        m_conn.SetRootNodeId(TNodeProcess::kNodeId);
        m_conn.SetRootNodeAddress(m_node->Address());
        m_conn.SetRootNodeAddressingPort(m_node->AddressingPort());
        m_conn.SetUserNodeId(TNodeProcess::kNodeId);
        m_conn.SetUserNodeAddress(m_node->Address());
        m_conn.SetUserNodeMsgPort(m_node->MessagePort());
        m_conn.SetUserNodeTaskPort(m_node->TaskPort());
        // The board is read under a user's own session: the service account runs the login
        // look-up alone.
        ASSERT_FALSE(m_node->DemoAccounts().empty());
        const TNodeProcess::Account& user = m_node->DemoAccounts().front();
        m_conn.SetUserId(user.loginName);
        m_conn.SetUserPassword(user.password);
        ASSERT_TRUE(m_conn.Connect());
        ASSERT_TRUE(m_conn.Login());
        m_plugin.SetTaskTimeout(10);
        m_plugin.SetUserConnection(&m_conn);
        SetTextLogDirectory(m_dir.path().toStdString());
        // The targets come from the settings of the program directory: the defaults here.
        Settings::SetProgramDirectory(m_dir.path() + QLatin1Char('/'));
    }
    void TearDown() override
    {
        m_conn.Disconnect();
        SetTextLogDirectory({});
        Settings::SetProgramDirectory({});
        CacheFixture::TearDown();
    }
    // The first demo user, whose session the fixture works in; his UserId.
    std::string LogInAsDemoUser()
    {
        const TNodeProcess::Account& user = m_node->DemoAccounts().front();
        EXPECT_TRUE(m_conn.LoggedIn());
        return Server().Value("select UserId from T_User where LoginName=" + SqlQuote(user.loginName),
                              "UserId");
    }
    TServerCall Server() { return TServerCall(&m_plugin, &m_conn); }
    QString TodaysLog() const
    {
        QFile log(m_dir.filePath(QDate::currentDate().toString("yyyy-MM-dd") + ".txt"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    std::unique_ptr<TNodeProcess> m_node;
    TUserConnection m_conn;
    TDllPlugin m_plugin;
};

TEST_F(NodeFixture, ValueAndExecReadAndWriteTheServerAndLogTheirFailures)
{
    const std::string count = "select count(*) as H from T_SourceInformation";
    const std::string before = Server().Value(count, "H");
    ASSERT_FALSE(before.empty());
    // Statements run under a user's own session, not under the service account.
    ASSERT_FALSE(LogInAsDemoUser().empty());
    EXPECT_TRUE(Server().Exec("delete from T_SourceInformation where UserId=-1"))
        << TodaysLog().toStdString();
    EXPECT_EQ(Server().Value(count, "H"), before);

    // Failures go to the daily log, not to the caller.
    EXPECT_FALSE(Server().Exec("delete from T_NoSuchTable"));
    EXPECT_EQ(Server().Value("select * from T_NoSuchTable", "H"), "");
    const QString log = TodaysLog();
    EXPECT_TRUE(log.contains(":调用ExeSQLToConn失败！Error=")) << log.toStdString();
    EXPECT_TRUE(log.contains(":调用CallSDK_GetDetail失败！Error=")) << log.toStdString();
}

TEST_F(NodeFixture, AddEditAndDeleteRouteAnEntryOfTheUsersOwn)
{
    const std::string userId = LogInAsDemoUser();
    ASSERT_FALSE(userId.empty());
    const auto insert = [&userId](const char* goods) {
        return "insert into T_SourceInformation(StartArea,ArrivedArea,FoodName,UserId,AddTime) "
               "values(330100,9," +
               SqlQuote(std::string(goods)) + "," + userId + "," + SqlQuote(DateTimeText()) + ")";
    };
    TServerCall server = Server();
    std::string newId = "stale";
    ASSERT_TRUE(server.Add(insert("O'Neil 钢材"), &newId)) << server.ErrorCode() << " " << server.ErrorText();
    ASSERT_TRUE(IsSqlNumber(newId)) << newId;
    const std::string row = "select FoodName from T_SourceInformation where InforId=" + newId;
    EXPECT_EQ(server.Value(row, "FoodName"), "O'Neil 钢材");

    // An edit replaces the row in one step: the old one deleted, the new one inserted.
    ASSERT_TRUE(server.Edit("delete from T_SourceInformation where InforId=" + newId, insert("改过的钢材")))
        << server.ErrorText();
    EXPECT_EQ(server.Value(row, "FoodName"), "");
    const std::string edited =
        "select InforId from T_SourceInformation where FoodName='改过的钢材' and UserId=" + userId;
    const std::string editedId = server.Value(edited, "InforId");
    ASSERT_TRUE(IsSqlNumber(editedId)) << editedId;

    ASSERT_TRUE(server.Delete(" delete from T_SourceInformation where InforId=" + editedId + " "))
        << server.ErrorText();
    EXPECT_EQ(server.Value(edited, "InforId"), "");

    // What the node refuses comes back as the error, with the rows emptied.
    TRecordSet rows = TextRows({"A"}, {{"x"}});
    EXPECT_FALSE(server.Rows("select * from T_NoSuchTable", rows));
    EXPECT_FALSE(server.ErrorCode().empty());
    EXPECT_TRUE(rows.IsEmpty());
}

TEST_F(NodeFixture, EveryCallIsAimedAtTheDatabaseOfTheSettings)
{
    const std::string count = "select count(*) as H from T_User";
    // Aimed elsewhere by hand, the plug-in caller is aimed back at the settings' database.
    m_plugin.SetTargetDatabaseId("Elsewhere");
    TRecordSet rows;
    TServerCall server = Server();
    ASSERT_TRUE(server.Rows(count, rows)) << server.ErrorText();
    EXPECT_EQ(m_plugin.TargetDatabaseId(), "LDB");
    EXPECT_EQ(m_plugin.TargetNodeId(), "china");

    // Settings that name another database send every call there, where the node refuses it.
    Settings::SetProgramDirectory({});
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    QFile conf(other.filePath(QLatin1String(Settings::kConfFileName)));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[Connection]\nTargetDatabaseId=OtherDB\n");
    conf.close();
    Settings::SetProgramDirectory(other.path() + QLatin1Char('/'));
    ASSERT_EQ(AppSettings().TargetDatabaseId, QStringLiteral("OtherDB"));
    EXPECT_FALSE(server.Rows(count, rows));
    EXPECT_EQ(m_plugin.TargetDatabaseId(), "OtherDB");
    EXPECT_EQ(Server().Value(count, "H"), "");
}

TEST_F(NodeFixture, PagedQueriesGoThroughTheUnitAimedAtTheSettings)
{
    TDBAccessor accessor;
    accessor.SetUserConnection(&m_conn);
    accessor.SetTaskTimeout(10);
    accessor.SetTargetDatabaseId("Elsewhere");
    TServerCall server = Server();
    std::int32_t queryId = 0, sessionId = 0, records = 0;
    ASSERT_TRUE(
        server.OpenPages(&accessor, "select InforId from T_SourceInformation", queryId, sessionId, records))
        << server.ErrorCode() << " " << server.ErrorText();
    EXPECT_EQ(accessor.TargetDatabaseId(), "LDB");
    EXPECT_GT(records, 27);
    TRecordSet page;
    ASSERT_TRUE(server.FetchPage(&accessor, queryId, sessionId, 27, 0, page)) << server.ErrorText();
    EXPECT_EQ(page.RowCount(), 27);

    // No accessor: not ready, and nothing is sent.
    EXPECT_FALSE(server.OpenPages(nullptr, "select 1", queryId, sessionId, records));
    EXPECT_EQ(server.ErrorCode(), TDllPlugin::kErrNotReady);
}

TEST(ServerCall, WithoutAPlugInCallerEveryCallFailsAsNotReady)
{
    TServerCall server(nullptr, nullptr);
    TRecordSet rows;
    std::string newId = "stale";
    EXPECT_FALSE(server.Rows("select 1", rows));
    EXPECT_EQ(server.ErrorCode(), TDllPlugin::kErrNotReady);
    EXPECT_FALSE(server.Add("insert into T_X values(1)", &newId));
    EXPECT_TRUE(newId.empty());
    EXPECT_FALSE(server.Edit("delete from T_X", "insert into T_X values(1)"));
    EXPECT_FALSE(server.Delete("delete from T_X"));
    EXPECT_EQ(server.ErrorCode(), TDllPlugin::kErrNotReady);
}

TEST_F(NodeFixture, TheCatchUpMirrorsTheLastTwoDaysOnFewConnections)
{
    TCacheLoadEnv env;
    env.Plugin = &m_plugin;
    env.Connection = &m_conn;
    env.CachePath = m_path;
    const std::string config = m_dir.filePath("AppConfig.ini").toStdString();
    IniProfile(QString::fromStdString(config)).WriteString("appconfig", "DateUpdate", "2000-01-01");
    const std::uint64_t opened = TSocketPool::Instance().OpenedCount();
    TCacheSyncReport report = RunCacheSync(config, env);
    EXPECT_TRUE(report.Complete);
    // Sequential requests share a pooled connection (the heartbeat may hold a second one).
    EXPECT_LE(TSocketPool::Instance().OpenedCount() - opened, 2u);
    EXPECT_EQ(TodaysLog(), "");
    for (const TCacheKind kind : kCacheKinds) {
        const std::string table = CacheKindTable(kind);
        EXPECT_TRUE(report.Of(kind).Complete) << table << report.Of(kind).Error;
        const int rows = std::stoi(Scalar("select count(*) from " + table));
        // Every server row well inside the window is mirrored.
        const QDateTime now = QDateTime::currentDateTime();
        const std::string inner = Server().Value("select count(*) as H from " + table + " where AddTime<'" +
                                                     DateTimeText(now.addSecs(-60)) + "' and AddTime>'" +
                                                     DateTimeText(now.addSecs(-48 * 3600 + 60)) + "'",
                                                 "H");
        ASSERT_FALSE(inner.empty()) << table;
        EXPECT_GT(std::stoi(inner), 30) << table << ": the demo data should need more than one old batch";
        EXPECT_GE(rows, std::stoi(inner)) << table;
        // Times are stored fully padded, and nothing older than two days is kept.
        EXPECT_EQ(Scalar("select count(*) from " + table +
                         " where AddTime not glob '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
                         "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]' or AddTime < '" +
                         DateTimeText(QDateTime::currentDateTime().addSecs(-48 * 3600 - 60)) + "'"),
                  "0")
            << table;
    }
    EXPECT_EQ(IniProfile(QString::fromStdString(config)).ReadString("appconfig", "DateUpdate", ""),
              QDate::currentDate().toString("yyyy-MM-dd"));

    // A second run asks only for what came after the loader's position and keeps what it has.
    const std::string before = Scalar("select count(*) from T_SourceInformation");
    report = RunCacheSync(config, env);
    EXPECT_TRUE(report.Complete);
    EXPECT_LE(report.Of(TCacheKind::Source).Read, 5);  // the node's simulator may add a row meanwhile
    EXPECT_GE(std::stoi(Scalar("select count(*) from T_SourceInformation")), std::stoi(before));
}

// The node's dialect takes the keyset statement, and rows sharing one AddTime beyond a batch all
// arrive: 130 rows on one instant, read 50 at a time.
TEST_F(NodeFixture, RowsSharingOneSecondOnTheNodeAllReachTheCache)
{
    const std::string userId = LogInAsDemoUser();
    ASSERT_FALSE(userId.empty());
    const std::string when = DateTimeText(QDateTime::currentDateTime().addSecs(-1800)) + ".250";
    TNodeDatabase ldb(m_node->DatabasePath());
    std::string sql = "BEGIN;";
    for (int i = 0; i < 130; ++i)
        sql += "insert into T_SpecialLine(StartArea,ArrivedArea,UserId,AddTime,LineName) values(3,9," +
               userId + ",'" + when + "','同秒专线');";
    ASSERT_TRUE(ldb.Exec(sql + "COMMIT;"));
    ASSERT_EQ(Server().Value("select count(*) as H from T_SpecialLine where LineName='同秒专线'", "H"),
              "130");

    TCacheLoadEnv env;
    env.Plugin = &m_plugin;
    env.Connection = &m_conn;
    env.CachePath = m_path;
    env.BatchRows = 50;
    const TCacheLoadResult result = LoadCacheKind(TCacheKind::SpecialLine, env);
    EXPECT_TRUE(result.Complete) << result.Error << TodaysLog().toStdString();
    EXPECT_EQ(Scalar("select count(*) from T_SpecialLine where LineName='同秒专线'"), "130");
}

// One fill used to open a task connection per request, as the pool held back every socket
// released less than two seconds before; sequential requests now share one.
TEST_F(NodeFixture, SequentialRequestsOfAFillShareAPooledConnection)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::chrono::milliseconds reuseDelay;
        std::uint64_t least, most;
    };
    const Case cases[] = {
        {"held back for two seconds", 2000ms, 8, 1000},
        {"handed out again at once", 0ms, 1, 2},
    };
    const std::string config = m_dir.filePath("AppConfig.ini").toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const TCacheKind kind : kCacheKinds)
            ASSERT_EQ(ExecCacheSql(std::string("delete from ") + CacheKindTable(kind)), "1");
        ASSERT_EQ(ExecCacheSql("drop table if exists T_CacheLoadPosition"), "1");
        IniProfile(QString::fromStdString(config)).WriteString("appconfig", "DateUpdate", "2000-01-01");
        TSocketPool::TOptions options;
        options.reuseDelay = c.reuseDelay;
        options.reaperInterval = 0ms;
        TSocketPool pool(options);
        m_conn.SetSocketPool(&pool);
        TCacheLoadEnv env;
        env.Plugin = &m_plugin;
        env.Connection = &m_conn;
        env.CachePath = m_path;
        env.BatchRows = 30;  // many requests, as the fill used to make
        const TCacheSyncReport report = RunCacheSync(config, env);
        m_conn.SetSocketPool(nullptr);
        EXPECT_TRUE(report.Complete);
        EXPECT_GE(pool.OpenedCount(), c.least);
        EXPECT_LE(pool.OpenedCount(), c.most);
    }
}
