// TUserManage against a scripted node: the request items of add, update and get, the result
// parcel, every error code, per-operation busy flags and the envelope before login.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ScriptedSessionTest.h"
#include "UserConnection.h"
#include "UserManage.h"
#include "VxParcel.h"

using namespace std::chrono_literals;

namespace {

// Fixture that binds a TUserManage to the base fixture's connection, aims it at node "china" with
// a task timeout of 2, and records its four add and update events by name.
class Users : public ScriptedSessionTest {
protected:
    Users()
    {
        users = std::make_unique<TUserManage>();
        users->SetUserConnection(conn.get());
        users->SetTargetNodeId("china");
        users->SetTaskTimeout(2);
        // Each handler appends its name under the lock. Events can be raised on the node exchange
        // path or on a second test thread, as in the concurrent add test, while the test thread
        // reads them through Events().
        for (auto [event, name] : std::initializer_list<std::pair<TNotifyEvent*, const char*>>{
                 {&users->OnAddUserSuccess, "AddOk"},
                 {&users->OnAddUserFail, "AddFail"},
                 {&users->OnUpdateUserSuccess, "UpdateOk"},
                 {&users->OnUpdateUserFail, "UpdateFail"}})
            *event = [this, name = std::string(name)](QObject*) {
                std::lock_guard guard(lock);
                events.push_back(name);
            };
    }
    // The manager was handed conn's raw pointer through SetUserConnection, so it is released
    // first. Resetting conn first would leave the manager holding a dangling connection for the
    // rest of its destruction.
    ~Users() override
    {
        users.reset();
        conn.reset();
    }

    std::pair<std::string, std::string> LastError() { return LastErrorOf(*users); }
    // Takes the recorded names and empties the list in one locked step, so each call sees only the
    // events raised since the previous call. A call whose result is ignored just discards them.
    std::vector<std::string> Events()
    {
        std::lock_guard guard(lock);
        return std::exchange(events, {});
    }
    // The request as "name=value" in item order, secure strings deciphered.
    static std::vector<std::string> Items(const TVxParcel& request)
    {
        // Only items present in the parcel are listed, each prefixed with its real parcel position
        // from IndexOf. Output follows the name list above, while the prefix shows the order the
        // manager actually wrote. For example, an add's UserId shows as "4:UserId=u1".
        std::vector<std::string> out;
        for (const char* name :
             {"SystemFlag", "RequestUserId", "SessionId", "_Admin_Id", "_Admin_Password", "TaskId",
              "OldUserId", "UserId", "UserName", "UserPassword", "UserType", "UserAttr", "UserDesc"}) {
            const int index = request.IndexOf(name);
            if (index < 0) continue;
            std::string value;
            // Items are read with the type the envelope uses: SessionId as a 64-bit integer,
            // TaskId and UserType as 32-bit integers, and every other item through
            // GetSecureString, which deciphers it.
            if (std::string(name) == "SessionId")
                value = std::to_string(request.GetInt64(name));
            else if (std::string(name) == "TaskId" || std::string(name) == "UserType")
                value = std::to_string(request.GetInteger(name));
            else
                value = request.GetSecureString(name);
            out.push_back(std::to_string(index) + ":" + name + "=" + value);
        }
        return out;
    }

    std::unique_ptr<TUserManage> users;
    std::mutex lock;
    std::vector<std::string> events;
};

}  // namespace

// An add goes out as TaskId 2 and an update as TaskId 3. The update puts OldUserId before UserId,
// which shifts every later index up by one. RequestUserId and SessionId come from the login done
// by the base fixture.
TEST_F(Users, AddAndUpdateSendTheUserItemsInOrder)
{
    std::mutex seenLock;
    std::vector<std::string> seen;
    // The handler runs on the scripted node's thread, so seen is written and read under seenLock.
    node.SetTaskHandler([&](const TVxParcel& request, TVxParcel&) {
        std::lock_guard guard(seenLock);
        seen = Items(request);
    });
    ASSERT_TRUE(Login());
    ASSERT_TRUE(users->AddUser("u1", "张三", "pw", 2, "attr", "desc"));
    {
        std::lock_guard guard(seenLock);
        EXPECT_EQ(seen, (std::vector<std::string>{"0:SystemFlag=Task_Request", "1:RequestUserId=alice@china",
                                                  "2:SessionId=8001", "3:TaskId=2", "4:UserId=u1",
                                                  "5:UserName=张三", "6:UserPassword=pw", "7:UserType=2",
                                                  "8:UserAttr=attr", "9:UserDesc=desc"}));
    }
    ASSERT_TRUE(users->UpdateUser("u1", "张三", "pw2", 2, "attr", "desc"));
    {
        std::lock_guard guard(seenLock);
        EXPECT_EQ(seen, (std::vector<std::string>{"0:SystemFlag=Task_Request", "1:RequestUserId=alice@china",
                                                  "2:SessionId=8001", "3:TaskId=3", "4:OldUserId=u1",
                                                  "5:UserId=u1", "6:UserName=张三", "7:UserPassword=pw2",
                                                  "8:UserType=2", "9:UserAttr=attr", "10:UserDesc=desc"}));
    }
    // Both successes were raised in call order, and no fail event slipped in between them.
    EXPECT_EQ(Events(), (std::vector<std::string>{"AddOk", "UpdateOk"}));
}

// Only Connect is called, not Login. The envelope then carries _Admin_Id and _Admin_Password from
// the connection's account in place of SessionId, and RequestUserId is addressed to Abs_Root_Node
// rather than the target node.
TEST_F(Users, BeforeLoginTheEnvelopeAuthenticatesWithTheConnectionsAccount)
{
    std::mutex seenLock;
    std::vector<std::string> seen;
    node.SetTaskHandler([&](const TVxParcel& request, TVxParcel&) {
        std::lock_guard guard(seenLock);
        seen = Items(request);
    });
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(users->AddUser("u2", "n", "p", 0, "", ""));
    std::lock_guard guard(seenLock);
    // Checked before slicing so that seen.begin() + 5 stays within the vector. Only the envelope's
    // first five items are compared, because the user items follow them.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 5),
              (std::vector<std::string>{"0:SystemFlag=Task_Request", "1:RequestUserId=alice@Abs_Root_Node",
                                        "2:_Admin_Id=alice", "3:_Admin_Password=secret", "4:TaskId=2"}));
}

// With a null pointer GetUser creates the result parcel. With an existing parcel it keeps the same
// object, drops its earlier items ("old") and fills it from the reply.
TEST_F(Users, GetUserFillsANewOrClearedResultParcel)
{
    node.SetTaskHandler([](const TVxParcel& request, TVxParcel& response) {
        response.PutSecureString("UserId", request.GetSecureString("UserId"));
        response.PutSecureString("UserName", "张三");
    });
    ASSERT_TRUE(Login());
    std::unique_ptr<TVxParcel> result;
    ASSERT_TRUE(users->GetUser("u1", result));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetSecureString("UserName"), "张三");

    auto existing = std::make_unique<TVxParcel>();
    existing->PutString("old", "x");
    TVxParcel* before = existing.get();
    ASSERT_TRUE(users->GetUser("u7", existing));
    EXPECT_EQ(existing.get(), before);
    EXPECT_FALSE(existing->ItemExists("old"));
    EXPECT_EQ(existing->GetSecureString("UserId"), "u7");
    // The fixture hooks only add and update events, and GetUser raises neither.
    EXPECT_TRUE(Events().empty());  // no events for fetching
}

// Each operation has its own code for each failure class, while the texts are shared. Add and
// update also raise their Fail event; get raises none.
TEST_F(Users, ErrorCodesOfEveryOperation)
{
    using Op = std::function<bool()>;
    std::unique_ptr<TVxParcel> result;
    const Op add = [&] { return users->AddUser("u1", "n", "p", 0, "", ""); };
    const Op update = [&] { return users->UpdateUser("u1", "n", "p", 0, "", ""); };
    const Op get = [&] { return users->GetUser("u1", result); };
    const std::string notReady = "System not ready to commit task.";
    const std::string communication = "Communication error on commit task.";
    const std::string invalid = "The response message is invalid.";
    // A frame around a body of eight zero bytes. The exchange itself succeeds, but the manager
    // reports the reply as invalid.
    const std::string noItems = TScriptedPeer::Frame(std::string(8, '\0'));
    struct Case {
        Op op;
        std::string code;
        std::string text;
        std::string event;
    };
    // Not connected.
    for (const Case& c :
         {Case{add, "0200203", notReady, "AddFail"}, Case{update, "0200303", notReady, "UpdateFail"},
          Case{get, "0208302", notReady, ""}}) {
        SCOPED_TRACE(c.code);
        EXPECT_FALSE(c.op());
        EXPECT_EQ(LastError(), std::make_pair(c.code, c.text));
        EXPECT_EQ(Events(), c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
    }
    ASSERT_TRUE(Login());
    // An empty target node id is refused with the same code as "not connected". The Events() call
    // below discards the AddFail this raised.
    users->SetTargetNodeId("");
    EXPECT_FALSE(add());
    EXPECT_EQ(LastError().first, "0200203");
    users->SetTargetNodeId("china");
    Events();

    for (const Case& c :
         {Case{add, "0200205", communication, "AddFail"},
          Case{update, "0200305", communication, "UpdateFail"}, Case{get, "0208304", communication, ""}}) {
        SCOPED_TRACE(c.code);
        // The reply "abc\r" has a length text that is not a number, so the exchange fails and is
        // reported as a communication error.
        node.taskPort.QueueReply("abc\r");
        EXPECT_FALSE(c.op());
        EXPECT_EQ(LastError(), std::make_pair(c.code, c.text));
        EXPECT_EQ(Events(), c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
    }
    for (const Case& c :
         {Case{add, "0200204", invalid, "AddFail"}, Case{update, "0200304", invalid, "UpdateFail"},
          Case{get, "0208303", invalid, ""}}) {
        SCOPED_TRACE(c.code);
        node.taskPort.QueueReply(noItems);
        EXPECT_FALSE(c.op());
        EXPECT_EQ(LastError(), std::make_pair(c.code, c.text));
        EXPECT_EQ(Events(), c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
    }
    // When the node answers ProcessResult false, its ErrorCode and ErrorText are passed through
    // unchanged by all three operations.
    node.SetTaskHandler([](const TVxParcel&, TVxParcel& response) {
        response.PutBoolean("ProcessResult", false);
        response.PutSecureString("ErrorCode", "0200299");
        response.PutSecureString("ErrorText", "UserId already exists.");
    });
    for (const Op& op : {add, update, get}) {
        EXPECT_FALSE(op());
        EXPECT_EQ(LastError(), std::make_pair(std::string("0200299"), std::string("UserId already exists.")));
    }
    // Reading the last error clears it: after the loop's reads, a further read returns an empty
    // pair.
    EXPECT_EQ(LastError(), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(Events(), (std::vector<std::string>{"AddFail", "UpdateFail"}));
}

// The success handler runs inside AddUser on the adder thread, so holding it there keeps Adding()
// true. A second add is refused, while an update, which has its own busy flag, completes. The
// 5-second waits bound the test if signalling ever fails.
TEST_F(Users, AnAddWhileAnAddRunsIsRefusedButAnUpdateMayRun)
{
    // The first add is held in its success handler, which runs while the add is still under way.
    std::mutex gate;
    std::condition_variable wake;
    bool entered = false;
    bool release = false;
    // Replacing the recording handler means "AddOk" is never recorded, which is why only
    // "UpdateOk" is expected at the end.
    users->OnAddUserSuccess = [&](QObject*) {
        std::unique_lock guard(gate);
        entered = true;
        wake.notify_all();
        wake.wait_for(guard, 5s, [&] { return release; });
    };
    ASSERT_TRUE(Login());
    std::atomic<bool> first{false};
    std::thread adder([&] { first = users->AddUser("u1", "n", "p", 0, "", ""); });
    {
        std::unique_lock guard(gate);
        ASSERT_TRUE(wake.wait_for(guard, 5s, [&] { return entered; }));
    }
    EXPECT_TRUE(users->Adding());
    EXPECT_FALSE(users->AddUser("u2", "n", "p", 0, "", ""));
    // A refusal because an add is already running is not recorded as an error.
    EXPECT_EQ(LastError(), std::make_pair(std::string(), std::string()));
    EXPECT_TRUE(users->UpdateUser("u3", "n", "p", 0, "", ""));
    {
        std::lock_guard guard(gate);
        release = true;
    }
    wake.notify_all();
    adder.join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(users->Adding());
    EXPECT_EQ(Events(), std::vector<std::string>{"UpdateOk"});
    // The node saw exactly two tasks, the first add and the update; the refused add sent nothing.
    EXPECT_EQ(node.taskPort.Received().size(), 2u);
}
