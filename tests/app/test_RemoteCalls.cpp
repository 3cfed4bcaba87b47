// The server shortcuts and the daily loaders against a real kestrix-node with its demo data.
#include "CacheFixture.h"

#include "CacheLoader.h"
#include "DataHelpers.h"
#include "DllPlugin.h"
#include "NodeProcess.h"
#include "RemoteCalls.h"
#include "UserConnection.h"

// Each test gets its own demo node process, a connection to it and a plug-in aimed at the node and
// database ids below. The daily text log goes to the fixture's temporary directory so the tests
// can read back what failed.
class NodeFixture : public CacheFixture {
protected:
    // The base set-up runs first because it provides m_dir and m_path. The node must be started
    // before its address and ports can be handed to the connection, and an ASSERT here ends the
    // test with the node's error text.
    void SetUp() override
    {
        CacheFixture::SetUp();
        TNodeOptions options;
        options.demo = true;
        m_node = std::make_unique<TNodeProcess>(options);
        ASSERT_TRUE(m_node->Started()) << m_node->Error();
        // Root node and user node are the same local process, and the first login is the service
        // account.
        m_conn.SetTransferKey(TNodeProcess::kTransferKey);
        m_conn.SetRootNodeId(TNodeProcess::kNodeId);
        m_conn.SetRootNodeAddress(m_node->Address());
        m_conn.SetRootNodeAddressingPort(m_node->AddressingPort());
        m_conn.SetUserNodeId(TNodeProcess::kNodeId);
        m_conn.SetUserNodeAddress(m_node->Address());
        m_conn.SetUserNodeMsgPort(m_node->MessagePort());
        m_conn.SetUserNodeTaskPort(m_node->TaskPort());
        m_conn.SetUserId(TNodeProcess::kServiceUser);
        m_conn.SetUserPassword(TNodeProcess::kServicePassword);
        ASSERT_TRUE(m_conn.Connect());
        m_plugin.SetTaskTimeout(10);
        m_plugin.SetUserConnection(&m_conn);
        m_plugin.SetTargetNodeId("china");
        m_plugin.SetTargetDatabaseId("LDB");
        SetTextLogDirectory(m_dir.path().toStdString());
    }
    void TearDown() override
    {
        m_conn.Disconnect();
        // Logging is reset so it is not left pointing at this test's directory.
        SetTextLogDirectory({});
        CacheFixture::TearDown();
    }
    // Reads the file named after today's date as yyyy-MM-dd plus .txt. A missing file gives an
    // empty string, so an empty result means nothing was logged today.
    QString TodaysLog() const
    {
        QFile log(m_dir.filePath(QDate::currentDate().toString("yyyy-MM-dd") + ".txt"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    std::unique_ptr<TNodeProcess> m_node;
    TUserConnection m_conn;
    TDllPlugin m_plugin;
};

TEST_F(NodeFixture, ShortcutsReadAndWriteTheServer)
{
    const std::string count = "select count(*) as H from T_SourceInformation";
    // The count comes back as text from column H. A failing query yields an empty string (checked
    // further down), so a non-empty value here means the read worked.
    const std::string before = CallSDK_GetDetail(m_plugin, &m_conn, count, "H");
    ASSERT_FALSE(before.empty());
    // Statements run under a user's own session, not under the service account.
    ASSERT_FALSE(m_node->DemoAccounts().empty());
    // The same connection logs in again as the first demo account without reconnecting.
    m_conn.SetUserId(m_node->DemoAccounts().front().loginName);
    m_conn.SetUserPassword(m_node->DemoAccounts().front().password);
    ASSERT_TRUE(m_conn.Login());
    // The delete names UserId -1 and the count must not change, so it has to succeed while
    // removing none of the counted rows.
    EXPECT_TRUE(RemoteExecSql(m_plugin, "delete from T_SourceInformation where UserId=-1"))
        << TodaysLog().toStdString();
    EXPECT_EQ(CallSDK_GetDetail(m_plugin, &m_conn, count, "H"), before);

    // Failures go to the daily log, not to the caller.
    EXPECT_FALSE(RemoteExecSql(m_plugin, "delete from T_NoSuchTable"));
    EXPECT_EQ(CallSDK_GetDetail(m_plugin, &m_conn, "select * from T_NoSuchTable", "H"), "");
    // Both failing calls only return false or an empty string; the log must hold the failure
    // marker of each call.
    const QString log = TodaysLog();
    EXPECT_TRUE(log.contains(":调用ExeSQLToConn失败！Error=")) << log.toStdString();
    EXPECT_TRUE(log.contains(":调用CallSDK_GetDetail失败！Error=")) << log.toStdString();
}

TEST_F(NodeFixture, DailyLoadersMirrorTheLastTwoDays)
{
    TCacheLoadEnv env;
    env.Plugin = &m_plugin;
    env.Connection = &m_conn;
    env.CachePath = m_path;
    // No pause between rows, so the loaders run as fast as the node answers.
    env.RowPause = std::chrono::milliseconds(0);
    const TCacheLoadResults results = RunCacheLoaders(env);
    // "1" is the result each loader is expected to give when it succeeds.
    EXPECT_EQ(results.Source, "1");
    EXPECT_EQ(results.Car, "1");
    EXPECT_EQ(results.SpecialLine, "1");
    EXPECT_EQ(TodaysLog(), "");
    for (const char* table : {"T_SourceInformation", "T_CarInformation", "T_SpecialLine"}) {
        // Scalar reads the local cache, while CallSDK_GetDetail below asks the server.
        const int rows = std::stoi(Scalar(std::string("select count(*) from ") + table));
        // Every server row well inside the window is mirrored, not only one batch of 30.
        const QDateTime now = QDateTime::currentDateTime();
        // The window is one minute narrower at each end than 48 hours, so rows added during the
        // run or sitting at the cut-off cannot tip the comparison. More than 30 rows in it proves
        // the loader read past one batch.
        const std::string inner =
            CallSDK_GetDetail(m_plugin, &m_conn,
                              std::string("select count(*) as H from ") + table + " where AddTime<'" +
                                  DateTimeText(now.addSecs(-60)) + "' and AddTime>'" +
                                  DateTimeText(now.addSecs(-48 * 3600 + 60)) + "'",
                              "H");
        ASSERT_FALSE(inner.empty()) << table;
        EXPECT_GT(std::stoi(inner), 30) << table << ": the demo data should need more than one batch";
        EXPECT_GE(rows, std::stoi(inner)) << table;
        // Times are stored fully padded, and nothing older than two days is kept.
        EXPECT_EQ(
            Scalar(
                std::string("select count(*) from ") + table +
                " where AddTime not glob '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:"
                "[0-9][0-9]' or AddTime < '" +
                DateTimeText(QDateTime::currentDateTime().addSecs(-48 * 3600 - 60)) + "'"),
            "0")
            << table;
    }
    // A second run asks only for newer rows and keeps what it has.
    const std::string before = Scalar("select count(*) from T_SourceInformation");
    RunCacheLoaders(env);
    EXPECT_GE(std::stoi(Scalar("select count(*) from T_SourceInformation")), std::stoi(before));
}
