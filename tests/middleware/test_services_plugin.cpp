// TDllPlugin against a scripted node: readiness, the zipped input, the request items, the output
// parcel, every error code, the busy refusal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "DllPlugin.h"
#include "ScriptedSessionTest.h"
#include "UserConnection.h"
#include "VxParcel.h"
#include "VxZlibExGz.h"

using namespace std::chrono_literals;

namespace {

class Plugin : public ScriptedSessionTest {
protected:
    Plugin()
    {
        // The callbacks only count calls, so a test can check that each BinaryRPC reports success
        // or failure exactly once; the loop tests reset failures before every case.
        plugin = std::make_unique<TDllPlugin>();
        plugin->SetUserConnection(conn.get());
        plugin->SetTargetNodeId("china");
        plugin->SetTargetDatabaseId("LDB");
        plugin->SetTaskTimeout(2);
        plugin->OnBinaryRPCSuccess = [this](QObject*) { ++successes; };
        plugin->OnBinaryRPCFail = [this](QObject*) { ++failures; };
        // The shared input is filled once here with the SQL that
        // SendsTheCallAndLoadsTheOutputParcel expects to find after unzipping; the empty-input
        // test passes its own parcel instead.
        input.PutCodePageString("StrSql", "select top 30 * from T_SourceInformation where Goods='钢材'");
    }
    ~Plugin() override
    {
        // The plugin was given conn.get() and uses it on later calls, so it is released before the
        // connection it points at.
        plugin.reset();
        conn.reset();
    }

    // Reading the error also clears it: ServerErrorIsPassedThroughAndReadOnce gets the server's
    // pair first and then two empty strings.
    std::pair<std::string, std::string> LastError() { return LastErrorOf(*plugin); }
    // The output parcel the function sends back, gzipped as "OutParcelStream".
    static std::string ZippedParcel(const std::function<void(TVxParcel&)>& fill)
    {
        // The fill callback builds the parcel, which is then serialized and gzipped, the same
        // shape BinaryRPC unzips and loads into the caller's output parcel.
        TVxParcel p;
        fill(p);
        return GZipBytes(p.SaveToString());
    }

    std::unique_ptr<TDllPlugin> plugin;
    TVxParcel input;
    TVxParcel output;
    // Atomic because SecondCallWhileOneRunsIsRefusedWithoutError runs one BinaryRPC on another
    // thread while the test thread reads the counters.
    std::atomic<int> successes{0};
    std::atomic<int> failures{0};
};

}  // namespace

TEST_F(Plugin, RefusesAtOnceWhenNotReady)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"not connected", [] {}},
        {"no connection", [&] { plugin->SetUserConnection(nullptr); }},
        {"no target node",
         [&] {
             // The cases run in order on one plugin, so this case logs in and re-attaches the
             // connection that the previous case set to null, leaving only the blank node id
             // unready.
             ASSERT_TRUE(Login());
             plugin->SetUserConnection(conn.get());
             // A node id of only spaces counts as no target node.
             plugin->SetTargetNodeId("  ");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        failures = 0;
        EXPECT_FALSE(plugin->BinaryRPC("GetDetail", "", input, output));
        EXPECT_EQ(LastError(),
                  std::make_pair(std::string("0205305"), std::string("System not ready to commit task.")));
        EXPECT_EQ(failures, 1);
    }
    // None of the refused calls reaches the node's task port.
    EXPECT_TRUE(node.taskPort.Received().empty());
}

TEST_F(Plugin, NeverFilledInputFailsBeforeAnythingIsSent)
{
    ASSERT_TRUE(Login());
    TVxParcel empty;
    // A parcel that was never filled cannot be zipped, so the call fails locally with 0205308 and
    // sends nothing.
    EXPECT_FALSE(plugin->BinaryRPC("GetDetail", "", empty, output));
    EXPECT_EQ(LastError(), std::make_pair(std::string("0205308"), std::string("Local zip InParcel failed.")));
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(node.taskPort.Received().empty());
}

TEST_F(Plugin, SendsTheCallAndLoadsTheOutputParcel)
{
    ASSERT_TRUE(Login());
    std::mutex lock;
    std::vector<std::string> seen;
    // The handler runs on the scripted node's side, so it writes seen under the lock and the test
    // reads it under the same lock.
    node.SetTaskHandler([&](const TVxParcel& request, TVxParcel& response) {
        TVxParcel in;
        // InParcelStream carries the gzipped input parcel; unzipping and loading it recovers
        // StrSql as the plugin sent it.
        in.LoadFromString(GUnzipBytes(request.GetBinary("InParcelStream")));
        std::lock_guard guard(lock);
        seen = {request.GetSecureString("SystemFlag"),
                request.GetSecureString("RequestUserId"),
                std::to_string(request.GetInt64("SessionId")),
                std::to_string(request.GetInteger("TaskId")),
                request.GetSecureString("PluginId"),
                request.ItemExists("PluginPassword") ? "[" + request.GetSecureString("PluginPassword") + "]"
                                                     : "-",
                request.ItemExists("DatabaseId") ? request.GetSecureString("DatabaseId") : "-",
                in.GetCodePageString("StrSql")};
        response.PutBinary("OutParcelStream", ZippedParcel([](TVxParcel& out) {
                               out.PutCodePageString("resultValue", "4711");
                           }));
    });
    // The stale item must be gone after the call, which shows that a reply carrying
    // OutParcelStream replaces the output's contents instead of adding to them.
    output.PutString("stale", "x");

    EXPECT_TRUE(plugin->BinaryRPC("GetDetail", "", input, output));
    // In send order: the flag, the logged-in user and session, TaskId 53, the function name as
    // PluginId, an empty password item shown as "[]" (sent but blank), the database id and the
    // unzipped SQL.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"Task_Request", "alice@china", "8001", "53", "GetDetail", "[]", "LDB",
                                        "select top 30 * from T_SourceInformation where Goods='钢材'"}));
    EXPECT_EQ(output.GetCodePageString("resultValue"), "4711");
    EXPECT_FALSE(output.ItemExists("stale"));
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(failures, 0);

    // A blank database id is not sent at all.
    plugin->SetTargetDatabaseId("   ");
    EXPECT_TRUE(plugin->BinaryRPC("GetDetail", "", input, output));
    std::lock_guard guard(lock);
    // Slot 6 holds DatabaseId; "-" means the item was not in the request at all.
    EXPECT_EQ(seen[6], "-");
}

TEST_F(Plugin, ReplyWithoutOutputLeavesTheOutputParcelAlone)
{
    ASSERT_TRUE(Login());
    output.PutCodePageString("resultValue", "kept");
    // No task handler is set, and the expectations show the reply carries no OutParcelStream, so
    // the call still succeeds and the output keeps its single item.
    EXPECT_TRUE(plugin->BinaryRPC("ExeSQLToConn", "", input, output));
    EXPECT_EQ(output.ItemCount(), 1);
    EXPECT_EQ(output.GetCodePageString("resultValue"), "kept");
    EXPECT_EQ(successes, 1);
}

TEST_F(Plugin, ServerErrorIsPassedThroughAndReadOnce)
{
    ASSERT_TRUE(Login());
    node.SetTaskHandler([](const TVxParcel&, TVxParcel& response) {
        // With ProcessResult false the call fails and the server's own ErrorCode and ErrorText are
        // passed through unchanged.
        response.PutBoolean("ProcessResult", false);
        response.PutSecureString("ErrorCode", "E1");
        response.PutSecureString("ErrorText", "语句错误 x");
    });
    output.PutString("kept", "1");
    EXPECT_FALSE(plugin->BinaryRPC("CSPlugin_Add", "", input, output));
    EXPECT_EQ(LastError(), std::make_pair(std::string("E1"), std::string("语句错误 x")));
    EXPECT_EQ(LastError(), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(failures, 1);
    // The output parcel is left untouched when the server reports failure.
    EXPECT_TRUE(output.ItemExists("kept"));
}

TEST_F(Plugin, LocalErrorCodes)
{
    ASSERT_TRUE(Login());
    const std::string noItems = TScriptedPeer::Frame(std::string(8, '\0'));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string code;
        std::string text;
    } cases[] = {
        {"bad response frame", [&] { node.taskPort.QueueReply("abc\r"); }, "0205307",
         "Communication error on commit task."},
        {"node cannot be resolved", [&] { plugin->SetTargetNodeId("nowhere"); }, "0205307",
         "Communication error on commit task."},
        {"response without items", [&] { node.taskPort.QueueReply(noItems); }, "0205306",
         "The response message is invalid."},
        {"output not gzip",
         [&] {
             node.SetTaskHandler(
                 [](const TVxParcel&, TVxParcel& r) { r.PutBinary("OutParcelStream", "plain"); });
         },
         "0205309", "Local unzip OutParcel failed."},
        {"output not a parcel",
         [&] {
             node.SetTaskHandler(
                 [](const TVxParcel&, TVxParcel& r) { r.PutBinary("OutParcelStream", GZipBytes("xyz")); });
         },
         "0205309", "Local unzip OutParcel failed."},
        // Zeros read as an empty parcel: unbounded, this bomb would be taken.
        {"output a gzip bomb",
         [&] {
             node.SetTaskHandler(
                 [bomb = GZipBytes(std::string(80u << 20, '\0'))](const TVxParcel&, TVxParcel& r) {
                     r.PutBinary("OutParcelStream", bomb);
                 });
         },
         "0205309", "Local unzip OutParcel failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from node "china" and the default handler, because earlier arrangements
        // change both.
        plugin->SetTargetNodeId("china");
        node.SetTaskHandler(nullptr);
        c.arrange();
        failures = 0;
        EXPECT_FALSE(plugin->BinaryRPC("GetDetail", "", input, output));
        EXPECT_EQ(LastError(), std::make_pair(c.code, c.text));
        EXPECT_EQ(failures, 1);
    }
}

TEST_F(Plugin, SecondCallWhileOneRunsIsRefusedWithoutError)
{
    ASSERT_TRUE(Login());
    std::mutex lock;
    std::condition_variable wake;
    bool entered = false;
    bool release = false;
    node.SetTaskHandler([&](const TVxParcel&, TVxParcel&) {
        std::unique_lock guard(lock);
        entered = true;
        wake.notify_all();
        // The wait is bounded at five seconds so a failing test cannot block the node forever.
        wake.wait_for(guard, 5s, [&] { return release; });
    });
    std::atomic<bool> first{false};
    std::thread caller([&] {
        TVxParcel out;
        first = plugin->BinaryRPC("GetDetail", "", input, out);
    });
    {
        std::unique_lock guard(lock);
        // Only after the handler has entered is the first call known to be in flight, so Busy and
        // the refusal below are checked at that point.
        ASSERT_TRUE(wake.wait_for(guard, 5s, [&] { return entered; }));
    }
    EXPECT_TRUE(plugin->Busy());
    EXPECT_FALSE(plugin->BinaryRPC("GetDetail", "", input, output));
    // A refusal while busy sets no error and fires no failure callback.
    EXPECT_EQ(LastError(), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(failures, 0);
    {
        std::lock_guard guard(lock);
        release = true;
    }
    wake.notify_all();
    caller.join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(plugin->Busy());
    // Only the first call reached the node; the refused one sent nothing.
    EXPECT_EQ(node.taskPort.Received().size(), 1u);
}
