// TDBAccessor against scripted nodes: opening and fetching pages, every error code, the
// parameters rule, the paged-query heartbeat and load-balanced sending.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>

#include "DbAccessor.h"
#include "RecordSet.h"
#include "ScriptedSessionTest.h"
#include "UserConnection.h"
#include "VxMisc.h"
#include "VxParcel.h"
#include "VxZlibExGz.h"

using namespace std::chrono_literals;

namespace {

// Builds an uncompressed record set with rows rows, InforId 100 + i and Goods "钢材 " + i, so page
// tests can check the first row's text.
std::string PageBytes(int rows)
{
    TRecordSet set;
    set.AddColumn("InforId", TFieldKind::Integer);
    set.AddColumn("Goods", TFieldKind::Text);
    for (int i = 0; i < rows; ++i) {
        set.AppendRow();
        set.SetValue(0, TFieldValue::Integer(100 + i));
        set.SetValue(1, TFieldValue::Text("钢材 " + std::to_string(i)));
    }
    return set.SaveToBytes();
}

// A small paged-query server: task 70 opens query 5/77 over 60 rows, task 71 answers pages of
// InforId 100.., task 104 answers as heartbeatAccepted says.
class Accessor : public ScriptedSessionTest {
protected:
    // Routes every task the scripted node receives to Serve. The accessor is built with a 60000 ms
    // idle time, so no heartbeat goes out in tests that do not shorten it.
    Accessor()
    {
        node.SetTaskHandler(
            [this](const TVxParcel& request, TVxParcel& response) { Serve(request, response); });
        MakeAccessor(60000);
    }
    // Heartbeats tick every 20 ms and go out after idleMs without an exchange.
    void MakeAccessor(int idleMs)
    {
        TPageQueryTimings timings;
        timings.heartbeatTickMs = 20;
        timings.heartbeatIdleMs = idleMs;
        // Replaces any earlier accessor. The parent is null, and the timings override the
        // heartbeat ticks.
        accessor = std::make_unique<TDBAccessor>(nullptr, timings);
        accessor->SetUserConnection(conn.get());
        accessor->SetTargetNodeId("china");
        accessor->SetTargetDatabaseId("LDB");
        // Two seconds keeps failing exchanges short and lies inside the accepted range of 1 to
        // 300.
        accessor->SetTaskTimeout(2);
    }
    void SetPageData(std::optional<std::string> bytes)
    {
        // Serve reads pageData under the same lock while it answers a page request.
        std::lock_guard guard(lock);
        pageData = std::move(bytes);
    }
    ~Accessor() override
    {
        // The accessor was handed conn's raw pointer, so it must be destroyed before conn.
        accessor.reset();
        conn.reset();
    }

    void Serve(const TVxParcel& request, TVxParcel& response)
    {
        std::lock_guard guard(lock);
        const int task = request.GetInteger("TaskId");
        // Every task id is recorded. An id with no case below is recorded too and gets an empty
        // response.
        tasks.push_back(task);
        switch (task) {
            case 70:
                openSql = request.GetCodePageString("SQLCommand");
                openDatabase = request.GetSecureString("DatabaseId");
                parameters =
                    request.ItemExists("Parameters") ? GUnzipBytes(request.GetBinary("Parameters")) : "-";
                response.PutInteger("QueryId", 5);
                response.PutInteger("QuerySessionId", 77);
                response.PutInteger("AllRecords", 60);
                break;
            case 71:
                page = {request.GetInteger("QueryId"), request.GetInteger("QuerySessionId"),
                        request.GetInteger("PageSize"), request.GetInteger("PageNumber")};
                // A pageData set by a test replaces the normal reply. With std::nullopt the node
                // sends a gzipped page with as many rows as the request's PageSize.
                if (pageData)
                    response.PutBinary("PageData", *pageData);
                else
                    response.PutBinary("PageData", GZipBytes(PageBytes(request.GetInteger("PageSize"))));
                break;
            case 104:
                heartbeatIds = {request.GetInteger("QueryId"), request.GetInteger("QuerySessionId")};
                // An accepted heartbeat gets an empty response. A refused one carries
                // ProcessResult false and the server's code and text.
                if (!heartbeatAccepted) {
                    response.PutBoolean("ProcessResult", false);
                    response.PutSecureString("ErrorCode", "0299001");
                    response.PutSecureString("ErrorText", "Query expired.");
                }
                break;
        }
    }
    int Count(int task)
    {
        std::lock_guard guard(lock);
        // Serve appends to tasks under the same lock, so counting must hold it too.
        return static_cast<int>(std::count(tasks.begin(), tasks.end(), task));
    }
    bool Open(const std::string& sql = "select * from T_SourceInformation")
    {
        std::int32_t id = 0, session = 0, all = 0;
        // The returned ids are discarded; tests that need them call OpenPageQuery directly.
        return accessor->OpenPageQuery(sql, id, session, all);
    }
    std::pair<std::string, std::string> LastError() { return LastErrorOf(*accessor); }

    std::unique_ptr<TDBAccessor> accessor;

    // Guards tasks and every recorded request value below, which Serve writes and the test body
    // reads.
    std::mutex lock;
    std::vector<int> tasks;
    std::string openSql, openDatabase, parameters;
    std::vector<int> page, heartbeatIds;
    std::optional<std::string> pageData;
    // Atomic, so tests can flip it while the node is answering heartbeats.
    std::atomic<bool> heartbeatAccepted{true};
};

}  // namespace

TEST_F(Accessor, DefaultsAndRefusedTimeout)
{
    std::vector<std::string> messages;
    // The hook collects each invalid-value message, so the refusals below can be counted and
    // compared.
    SetInvalidValueHook([&](const std::string& caption, const std::string& text) {
        messages.push_back(caption + ": " + text);
    });
    TDBAccessor fresh;
    EXPECT_EQ(fresh.TaskTimeout(), 30);
    EXPECT_TRUE(fresh.RaiseInTransaction());
    EXPECT_FALSE(fresh.EnableBCD());
    EXPECT_FALSE(fresh.EnableLoadBalance());
    // 0 and 301 lie just outside 1 to 300. Each is refused, leaves the timeout at 30 and raises
    // one message.
    EXPECT_FALSE(fresh.SetTaskTimeout(0));
    EXPECT_FALSE(fresh.SetTaskTimeout(301));
    EXPECT_EQ(fresh.TaskTimeout(), 30);
    EXPECT_EQ(messages, std::vector<std::string>(2, "Invalid: Invalid value! (Must be 1-300 seconds)"));
    // Cleared so nothing calls a lambda that refers to messages after messages is gone.
    SetInvalidValueHook(nullptr);
}

TEST_F(Accessor, OpensAQueryAndReadsItPageByPage)
{
    ASSERT_TRUE(Login());
    std::int32_t id = 0, session = 0, all = 0;
    ASSERT_TRUE(accessor->OpenPageQuery("select * from T_SourceInformation where Goods like '%钢%'", id,
                                        session, all));
    EXPECT_EQ((std::vector<int>{id, session, all}), (std::vector<int>{5, 77, 60}));
    EXPECT_TRUE(accessor->QueryOpen());
    EXPECT_EQ(openSql, "select * from T_SourceInformation where Goods like '%钢%'");
    EXPECT_EQ(openDatabase, "LDB");

    TRecordSet set;
    // Asks for page 1 with page size 27. The node answers with 27 rows because it builds as many
    // rows as the PageSize requested.
    ASSERT_TRUE(accessor->FetchPage(id, session, 27, 1, set));
    EXPECT_EQ(page, (std::vector<int>{5, 77, 27, 1}));
    ASSERT_EQ(set.RowCount(), 27);
    EXPECT_EQ(set.FieldByName("Goods").AsText(), "钢材 0");
    // A successful fetch leaves both parts of the last error empty.
    EXPECT_EQ(LastError(), std::make_pair(std::string(), std::string()));
}

TEST_F(Accessor, ParametersTravelOnlyWithAColonInTheSql)
{
    ASSERT_TRUE(Login());
    accessor->Parameters().PutString("p1", "v1");
    // The SQL has no colon, so the parameter is not sent, yet the parameters are still cleared.
    ASSERT_TRUE(Open("select * from T_User where Id = 1"));
    EXPECT_EQ(parameters, "-");
    EXPECT_EQ(accessor->Parameters().ItemCount(), 0);  // cleared after every open

    accessor->Parameters().PutString("p1", "v1");
    ASSERT_TRUE(Open("select * from T_User where Id = :p1"));
    TVxParcel sent;
    ASSERT_TRUE(sent.LoadFromString(parameters));
    EXPECT_EQ(sent.GetString("p1"), "v1");
    EXPECT_EQ(accessor->Parameters().ItemCount(), 0);

    // The previous open cleared the parameters, so nothing goes out even though the SQL has a
    // colon.
    ASSERT_TRUE(Open("select * from T_User where Id = :p1"));  // colon, but nothing to send
    EXPECT_EQ(parameters, "-");
}

TEST_F(Accessor, NotReadyCodes)
{
    TRecordSet set;
    // Not connected.
    EXPECT_FALSE(Open());
    // Before Login, every open fails with 0207004 and every fetch with 0207104.
    EXPECT_EQ(LastError(),
              std::make_pair(std::string("0207004"), std::string("System not ready to commit task.")));
    EXPECT_FALSE(accessor->FetchPage(5, 77, 27, 0, set));
    EXPECT_EQ(LastError().first, "0207104");

    ASSERT_TRUE(Login());
    // Connected, but no query open yet.
    EXPECT_FALSE(accessor->FetchPage(5, 77, 27, 0, set));
    EXPECT_EQ(LastError(),
              std::make_pair(std::string("0207104"), std::string("System not ready to commit task.")));
    // An empty database id or node id is refused with the same code as having no connection.
    accessor->SetTargetDatabaseId("");
    EXPECT_FALSE(Open());
    EXPECT_EQ(LastError().first, "0207004");
    accessor->SetTargetDatabaseId("LDB");
    accessor->SetTargetNodeId("");
    EXPECT_FALSE(Open());
    EXPECT_EQ(LastError().first, "0207004");
    // None of these refused attempts reached the node.
    EXPECT_EQ(Count(70) + Count(71), 0);
}

TEST_F(Accessor, OpenErrorCodes)
{
    ASSERT_TRUE(Login());
    // A reply that is not a valid frame is a communication error. A frame of eight zero bytes
    // parses but holds no items, so it counts as an invalid response.
    node.taskPort.QueueReply("abc\r");
    EXPECT_FALSE(Open());
    EXPECT_EQ(LastError(),
              std::make_pair(std::string("0207006"), std::string("Communication error on commit task.")));
    node.taskPort.QueueReply(TScriptedPeer::Frame(std::string(8, '\0')));
    EXPECT_FALSE(Open());
    EXPECT_EQ(LastError(),
              std::make_pair(std::string("0207005"), std::string("The response message is invalid.")));
    node.SetTaskHandler([](const TVxParcel&, TVxParcel& r) {
        r.PutBoolean("ProcessResult", false);
        r.PutSecureString("ErrorCode", "0299002");
        r.PutSecureString("ErrorText", "Bad statement.");
    });
    EXPECT_FALSE(Open());
    // Codes and texts sent by the server are passed through unchanged.
    EXPECT_EQ(LastError(), std::make_pair(std::string("0299002"), std::string("Bad statement.")));
    // Reading the last error clears it, so a second read returns empty strings.
    EXPECT_EQ(LastError(), std::make_pair(std::string(), std::string()));
    EXPECT_FALSE(accessor->QueryOpen());
}

TEST_F(Accessor, FetchErrorCodes)
{
    ASSERT_TRUE(Login());
    ASSERT_TRUE(Open());
    // Each case starts from a set with one column, so a case that closes the data set shows zero
    // columns afterwards.
    const auto filled = [] {
        TRecordSet set;
        set.AddColumn("Old", TFieldKind::Text);
        set.AppendRow();
        return set;
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string code;
        std::string text;
        bool cleared;  // the page reply was valid, so the data set was closed
    } cases[] = {
        {"bad frame", [&] { node.taskPort.QueueReply("abc\r"); }, "0207106",
         "Communication error on commit task.", false},
        {"no items", [&] { node.taskPort.QueueReply(TScriptedPeer::Frame(std::string(8, '\0'))); }, "0207105",
         "The response message is invalid.", false},
        {"empty PageData", [&] { SetPageData(""); }, "0207109", "Read page data from return parcel failed.",
         true},
        {"PageData not gzip", [&] { SetPageData("plain"); }, "0207108", "Decompress the return data failed.",
         true},
        {"PageData not a record set", [&] { SetPageData(GZipBytes("garbage")); }, "0207107",
         "Load dataset from stream failed.", true},
        // What a hostile node can make the client hold is bounded by a page's limits.
        {"PageData a gzip bomb",
         [&] { SetPageData(GZipBytes(std::string(TRecordSetLimits::Page().maxBytes + 1, '\0'))); }, "0207108",
         "Decompress the return data failed.", true},
        {"PageData over a page's rows",
         [&] {
             TRecordSet tall;
             tall.AddColumn("Id", TFieldKind::Integer);
             // The <= makes maxRows + 1 rows, one more than a page allows.
             for (std::uint32_t i = 0; i <= TRecordSetLimits::Page().maxRows; ++i) tall.AppendRow();
             SetPageData(GZipBytes(tall.SaveToBytes()));
         },
         "0207107", "Load dataset from stream failed.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets to the normal page before each case, so one case's data does not carry into the
        // next.
        SetPageData(std::nullopt);
        c.arrange();
        TRecordSet set = filled();
        EXPECT_FALSE(accessor->FetchPage(5, 77, 27, 0, set));
        EXPECT_EQ(LastError(), std::make_pair(c.code, c.text));
        // Transport and framing failures leave the set as it was. Once a valid reply has arrived,
        // the set is closed before the page data fails.
        EXPECT_EQ(set.ColumnCount(), c.cleared ? 0 : 1);
    }
    node.SetTaskHandler([](const TVxParcel&, TVxParcel& r) {
        r.PutBoolean("ProcessResult", false);
        r.PutSecureString("ErrorCode", "0299003");
        r.PutSecureString("ErrorText", "No such page.");
    });
    TRecordSet set;
    EXPECT_FALSE(accessor->FetchPage(5, 77, 27, 9, set));
    // A server refusal of the fetch passes its own code and text through.
    EXPECT_EQ(LastError(), std::make_pair(std::string("0299003"), std::string("No such page.")));
}

TEST_F(Accessor, HeartbeatKeepsTheQueryAliveOnTheMainThread)
{
    // Heartbeats tick every 20 ms and go out after 150 ms idle, so two beats arrive well within
    // the 3000 ms wait.
    MakeAccessor(150);
    ASSERT_TRUE(Login());
    std::atomic<int> beats{0};
    accessor->OnPageQueryHeartbeat = [&](QObject* sender) {
        EXPECT_EQ(sender, accessor.get());
        // The callback must run on the application's main thread, with the accessor as sender.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++beats;
    };
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return beats >= 2; }, 3000));
    {
        std::lock_guard guard(lock);
        // The heartbeat names the query id and session id that the open returned.
        EXPECT_EQ(heartbeatIds, (std::vector<int>{5, 77}));
    }
    EXPECT_TRUE(accessor->QueryOpen());
}

TEST_F(Accessor, RejectedHeartbeatClosesTheQuery)
{
    MakeAccessor(150);
    ASSERT_TRUE(Login());
    heartbeatAccepted = false;
    ASSERT_TRUE(Open());
    // The first heartbeat is refused, and that refusal closes the query while the wait keeps
    // processing messages.
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return !accessor->QueryOpen(); }, 3000));
    EXPECT_EQ(LastError(), std::make_pair(std::string("0299001"), std::string("Query expired.")));
    TRecordSet set;
    EXPECT_FALSE(accessor->FetchPage(5, 77, 27, 0, set));
    EXPECT_EQ(LastError().first, "0207104");
    // The fetch is refused locally, so no page task reaches the node.
    EXPECT_EQ(Count(71), 0);

    heartbeatAccepted = true;  // a new open makes the query usable again
    ASSERT_TRUE(Open());
    EXPECT_TRUE(accessor->FetchPage(5, 77, 27, 0, set));
}

TEST_F(Accessor, RefusalOfAnOlderQueryLeavesTheNewOneOpen)
{
    ASSERT_TRUE(Login());
    heartbeatAccepted = false;
    ASSERT_TRUE(Open());  // query 5/77
    // A heartbeat for the query this one replaced, refused as it comes back.
    EXPECT_FALSE(accessor->PageQueryHeartbeat(4, 76));
    EXPECT_TRUE(accessor->QueryOpen());
    // The same refusal for the open query's own ids closes it.
    EXPECT_FALSE(accessor->PageQueryHeartbeat(5, 77));
    EXPECT_FALSE(accessor->QueryOpen());
}

TEST_F(Accessor, NoHeartbeatInIntraWeb)
{
    MakeAccessor(100);
    conn->SetInIntraWeb(true);
    ASSERT_TRUE(Login());
    ASSERT_TRUE(Open());
    // 500 ms is more than three 100 ms idle spells, yet an IntraWeb connection sends no heartbeat
    // task.
    WaitProcessingMessages(500);  // more than three idle spells
    EXPECT_EQ(Count(104), 0);
}

TEST_F(Accessor, HeartbeatErrorCodes)
{
    ASSERT_TRUE(Login());
    node.taskPort.QueueReply("abc\r");
    EXPECT_FALSE(accessor->PageQueryHeartbeat(5, 77));
    EXPECT_EQ(LastError(),
              std::make_pair(std::string("0210406"), std::string("Communication error on commit task.")));
    node.taskPort.QueueReply(TScriptedPeer::Frame(std::string(8, '\0')));
    EXPECT_FALSE(accessor->PageQueryHeartbeat(5, 77));
    EXPECT_EQ(LastError(),
              std::make_pair(std::string("0210405"), std::string("The response message is invalid.")));
}

TEST_F(Accessor, LoadBalancedSendingGoesToTheLeastLoadedNode)
{
    TScriptedNode other;
    std::mutex otherLock;
    std::string token;
    // The other node records the token under otherLock, and the test reads it under the same lock
    // at the end.
    other.SetTaskHandler([&](const TVxParcel& request, TVxParcel& response) {
        std::lock_guard guard(otherLock);
        token = request.GetSecureString("CKLBString");
        response.PutInteger("QueryId", 9);
        response.PutInteger("QuerySessionId", 99);
        response.PutInteger("AllRecords", 1);
    });
    ASSERT_TRUE(Login());
    // Load balancing on the accessor is not enough by itself, because the connection's balance
    // queries are still off.
    accessor->SetEnableLoadBalance(true);

    // Balance queries off: plain sending to the target node.
    ASSERT_TRUE(Open());
    EXPECT_EQ(Count(70), 1);

    conn->SetBalanceQueryEnabled(true);
    const std::string port = std::to_string(other.taskPort.Port());
    // Each row is tab-separated and ends in \r. The busy row points at the main node's port with
    // 0.9, and the idle row points at the other node with 0.1 and token t-idle.
    conn->BalanceTable().Rebuild("busy#china\t127.0.0.1\t1\t" + std::to_string(node.taskPort.Port()) +
                                 "\t0.9\tt-busy\r" + "idle#china\t127.0.0.1\t1\t" + port + "\t0.1\tt-idle\r");
    std::int32_t id = 0, session = 0, all = 0;
    ASSERT_TRUE(accessor->OpenPageQuery("select 1", id, session, all));
    EXPECT_EQ(id, 9);
    // The main node's count did not change, so the open went to the other node.
    EXPECT_EQ(Count(70), 1);
    std::lock_guard guard(otherLock);
    // The chosen row's last field arrives at the other node as CKLBString.
    EXPECT_EQ(token, "t-idle");
}
