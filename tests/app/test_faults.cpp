// The client through what real networks and disks do to it, end to end through the data module
// as the program runs it: the node killed and started again under a signed-in client (the
// connection comes back by itself, what was published meanwhile reaches the cache, what was typed
// meanwhile is sent once), the node lost during the first fill (the day stays open and the next
// login completes it), and a damaged cache file found at start (set aside, replaced and refilled).
// Each test has a node of its own, since it kills it.
#include "CacheDb.h"
#include "CacheSync.h"
#include "DataModuleCell.h"
#include "NodeDatabase.h"
#include "NodeTestClient.h"
#include "Outbox.h"
#include "OutboxSend.h"
#include "OwnNodeLoginFixture.h"
#include "VxMisc.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>

#include <chrono>

namespace {

using namespace std::chrono_literals;

class ClientFaults : public OwnNodeLoginFixture {
protected:
    void SetUp() override
    {
        OwnNodeLoginFixture::SetUp();
        ASSERT_GE(m_node->DemoAccounts().size(), 2u);
    }

    // The program ended as it ends at a logout, to be started again over the same directory.
    void EndClient()
    {
        LoginFixture::TearDown();
        m_boxes.clear();
    }

    TCacheSync& Sync() const { return *DataModule1->CacheSync(); }

    // The login window's two steps, then the catch-up they start, to its end.
    ::testing::AssertionResult LogInAndFill(bool& complete)
    {
        if (!LogIn()) return ::testing::AssertionFailure() << "the login failed\n" << m_node->Log();
        return AwaitFill(complete);
    }
    ::testing::AssertionResult AwaitFill(bool& complete)
    {
        if (!WaitProcessingMessagesUntil([&] { return !Sync().Running(); }, 120000))
            return ::testing::AssertionFailure() << "the catch-up did not end";
        complete = Sync().LastReport().Complete;
        return ::testing::AssertionSuccess();
    }

    std::string RefreshDate() const
    {
        return IniProfile(m_dir.filePath(QLatin1String(Settings::kAppConfigFileName)))
            .ReadString("appconfig", "DateUpdate", "")
            .toStdString();
    }
    static std::string Today() { return QDate::currentDate().toString("yyyy-MM-dd").toStdString(); }

    // The value of `expression` over `from` ("from T where ...") in the cache.
    static std::string CacheValue(const std::string& expression, const std::string& from)
    {
        const auto rows = QueryCacheTable("select " + expression + " as V " + from);
        return rows ? rows->FieldByName("V") : "(no answer)";
    }
    std::string NodeValue(const std::string& sql) const
    {
        return TNodeDatabase(m_node->DatabasePath()).Value(sql);
    }
};

std::string SpecialLineInsert(const std::string& userId, const std::string& name)
{
    return "INSERT INTO [T_SpecialLine]([StartArea],[ArrivedArea],[UserId],[AddTime],[LineName]) "
           "VALUES(1,2," +
           userId + ",getdate(),'" + name + "')";
}

TEST_F(ClientFaults, ANodeKilledUnderASignedInClientLosesNothing)
{
    StartClient("[appconfig]\nDateUpdate=2000-01-01\n");
    bool complete = false;
    ASSERT_TRUE(LogInAndFill(complete));
    ASSERT_TRUE(complete);
    ASSERT_EQ(RefreshDate(), Today());
    const std::string filled = CacheValue("count(*)", "from T_SourceInformation");
    ASSERT_NE(filled, "0");

    int reconnects = 0;
    auto moduleReconnect = Conn().OnReconnect;
    Conn().OnReconnect = [&, moduleReconnect](QObject* sender) {
        ++reconnects;
        moduleReconnect(sender);
    };
    // The first attempt waits long enough (at least 6.4 s) that the other user's publish below
    // lands while the client is still away; none is ever put off longer than that.
    TConnectionTimings timings = Conn().Timings();
    timings.reconnectFirstDelayMs = 8000;
    timings.reconnectMaxDelayMs = 8000;
    Conn().SetTimings(timings);

    m_node->Kill();
    ASSERT_TRUE(
        WaitProcessingMessagesUntil([&] { return Conn().State() == TConnectionState::Reconnecting; }, 20000));

    // Typed while away: not sent, kept in the outbox after the user's yes.
    const std::string typed = "faults-outbox-" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    TOutboxItem item;
    item.userId = SessionUserId;
    item.kind = TOutboxKind::Special;
    item.summary = QStringLiteral("专线：测试");
    item.call = TOutboxItem::Call::Add;
    item.statement = SpecialLineInsert(SessionUserId, typed);
    const auto submitted = OutboxSend::Submit(nullptr, DataModule1->dlplgn1, &Conn(), item);
    ASSERT_EQ(submitted.result, OutboxSend::TSubmitted::Kept) << submitted.reason.toStdString();
    ASSERT_EQ(AppOutbox().Items(SessionUserId).size(), 1u);

    ASSERT_TRUE(m_node->Restart()) << m_node->Error();
    const auto restarted = std::chrono::steady_clock::now();
    // Another user publishes before this client is back: no push reaches it, the catch-up must.
    const std::string missed = "faults-missed-" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    {
        TNodeTestClient other(*m_node);
        auto session = other.LogIn(Demo(1).loginName, Demo(1).password);
        ASSERT_TRUE(session) << m_node->Log();
        TRecordSet rows;
        ASSERT_TRUE(other.Select(
            session.get(), "select UserId from T_User where LoginName='" + Demo(1).loginName + "'", rows));
        TVxParcel in, out;
        in.PutString("TargetNodeId", TNodeProcess::kNodeId);
        in.PutInteger("TargetUserType", 0);
        in.PutInteger("BroadcastMode", 1);
        in.PutCodePageString("strSQL", SpecialLineInsert(rows.FieldByName("UserId").AsText(), missed));
        std::string error;
        ASSERT_TRUE(other.Plugin(session.get(), "CSPlugin_Add", in, out, &error)) << error;
    }
    const bool publishedWhileAway = reconnects == 0;
    RecordProperty("published_while_away", publishedWhileAway ? "yes" : "no");

    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return reconnects == 1; }, 60000)) << m_node->Log();
    const auto away = std::chrono::steady_clock::now() - restarted;
    EXPECT_LT(away, 20s) << "back " << std::chrono::duration_cast<std::chrono::seconds>(away).count()
                         << " s after the node";
    EXPECT_TRUE(Conn().LoggedIn());
    EXPECT_EQ(Conn().UserId(), Demo(0).loginName);
    // On a machine too slow to publish within the pause, the client came back first: the next
    // catch-up (as at the next login) must then bring the entry instead.
    if (!publishedWhileAway) Sync().Start();

    ASSERT_TRUE(WaitProcessingMessagesUntil(
        [&] {
            return !Sync().Running() &&
                   CacheValue("count(*)", "from T_SpecialLine where LineName='" + missed + "'") == "1";
        },
        60000))
        << "the entry published while away never reached the cache";
    EXPECT_EQ(CacheValue("count(*)", "from T_SourceInformation"), filled);

    // The outbox went once, on the reconnect, and a second flush finds nothing to send.
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return AppOutbox().Items(SessionUserId).empty(); }, 30000))
        << AppOutbox().Items(SessionUserId).front().reason.toStdString();
    DataModule1->FlushOutbox();
    EXPECT_EQ(NodeValue("select count(*) from T_SpecialLine where LineName='" + typed + "'"), "1");
    // The user heard of the outbox (the question, then where it went) and of nothing else.
    EXPECT_EQ(m_boxes.size(), 2u) << Texts().join(u'|').toStdString();
    for (const AppMessage::Box& box : m_boxes)
        EXPECT_TRUE(box.text.contains(QStringLiteral("发件箱"))) << box.text.toStdString();
}

TEST_F(ClientFaults, ANodeLostDuringTheFirstFillLeavesTheDayOpenAndTheNextLoginCompletesIt)
{
    // Enough entries of the last two days for many batches: 40,000, one every three seconds.
    const std::string now =
        QDateTime::currentDateTime().addSecs(-5).toString("yyyy-MM-dd HH:mm:ss").toStdString();
    ASSERT_TRUE(
        TNodeDatabase(m_node->DatabasePath())
            .Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                  "INSERT INTO T_SourceInformation(StartArea,ArrivedArea,FoodName,Weight,UserId,AddTime,"
                  "InsertTime,IsPass,Grade) SELECT 110000 + i % 300, 320000 + i % 500, 'faults-fill-' || i, "
                  "'20吨', 1, datetime('" +
                  now + "', '-' || (i * 3) || ' seconds') || '.000', datetime('" + now +
                  "', '-' || (i * 3) || ' seconds') || '.000', 1, 1 FROM n"));
    const std::string fillRows = "from T_SourceInformation where FoodName like 'faults-fill-%'";
    ASSERT_EQ(NodeValue("select count(*) " + fillRows), "40000");

    StartClient("[appconfig]\nDateUpdate=2000-01-01\n");
    // The node goes at the first stored batch.
    bool killed = false;
    QObject::connect(&Sync(), &TCacheSync::progress, &Sync(), [&](const QString& text) {
        if (!killed && text.contains(QRegularExpression("\\d"))) {
            m_node->Kill();
            killed = true;
        }
    });
    bool complete = true;
    ASSERT_TRUE(LogInAndFill(complete));
    ASSERT_TRUE(killed);
    EXPECT_FALSE(complete) << "the fill ended before the node was stopped";
    EXPECT_EQ(RefreshDate(), "2000-01-01") << "the day was marked done on a partial fill";
    const int partial = std::stoi(CacheValue("count(*)", fillRows));
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, 40000);

    // The program ends while the node is away; the next start logs in with the node back.
    EndClient();
    ASSERT_TRUE(m_node->Restart()) << m_node->Error();
    StartClient();
    ASSERT_TRUE(LogInAndFill(complete));
    EXPECT_TRUE(complete);
    EXPECT_EQ(RefreshDate(), Today());
    // Every row, none twice (the key is unique in the cache), none changed on the way.
    for (const char* what :
         {"count(*)", "sum(InforId)", "sum(length(FoodName))", "sum(StartArea * 7 + ArrivedArea)"}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(CacheValue(what, fillRows), NodeValue(std::string("select ") + what + " " + fillRows));
    }
}

TEST_F(ClientFaults, ADamagedCacheFileAtStartIsSetAsideRestoredAndRefilled)
{
    // The day is already marked done: the fresh copy holds no entries, and is refilled anyway.
    const QString cache = m_dir.filePath(QLatin1String(Settings::kCacheFileName));
    {
        QFile garbage(cache);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(40000, '\x5a'));
    }
    StartClient(QByteArray("[appconfig]\nDateUpdate=") + QByteArray::fromStdString(Today()) + "\n");

    EXPECT_EQ(CheckCacheFile(cache.toStdString()), TCacheFileState::Sound);
    EXPECT_TRUE(Sync().CacheFileNotice().contains(QStringLiteral("本地信息文件已损坏")))
        << Sync().CacheFileNotice().toStdString();
    EXPECT_EQ(QDir(m_dir.path()).entryList({"CustDateFile.db.damaged-*"}).size(), 1);
    QFile log(m_dir.filePath(QDate::currentDate().toString("yyyy-MM-dd") + ".txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("CustDateFile.db damaged"));
    EXPECT_EQ(CacheValue("count(*)", "from T_SourceInformation"), "0");

    bool complete = false;
    ASSERT_TRUE(LogInAndFill(complete));
    EXPECT_TRUE(complete);
    const std::string recent =
        " where AddTime >= '" +
        QDateTime::currentDateTime().addSecs(-47 * 3600).toString("yyyy-MM-dd HH:mm:ss").toStdString() + "'";
    for (const char* table : {"T_SourceInformation", "T_CarInformation", "T_SpecialLine"}) {
        SCOPED_TRACE(table);
        const std::string onNode = NodeValue(std::string("select count(*) from ") + table + recent);
        ASSERT_NE(onNode, "0");
        EXPECT_EQ(CacheValue("count(*)", std::string("from ") + table + recent), onNode);
    }
    EXPECT_EQ(RefreshDate(), Today());
}

}  // namespace
