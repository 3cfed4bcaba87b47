// TUserConnection against scripted nodes: properties, connect, login, logout, supplant, the
// receiver and dispatcher, heartbeat, the task channel through the connection, node addressing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>

#include "ScriptedSessionTest.h"
#include "UserConnection.h"
#include "UserRequest.h"
#include "VxMisc.h"
#include "VxParcel.h"

using namespace std::chrono_literals;

namespace {

// The node is configured by ConnectAndLogin, after a test has changed what it needs.
class Connection : public ScriptedSessionTest {
protected:
    // Events are recorded without a lock because every recorded event is checked to arrive on the
    // application's main thread.
    Connection() : ScriptedSessionTest(false)
    {
        // Each refused setter reports through this hook as "caption: text", which lets tests check
        // the exact wording and that exactly one message is produced per refusal.
        SetInvalidValueHook([this](const std::string& caption, const std::string& text) {
            messages.push_back(caption + ": " + text);
        });
        // Every connection event is hooked. The EXPECT_EQ fails if any of them is raised on a
        // receiver or heartbeat thread instead of being marshalled to the main thread.
        for (auto [event, name] : std::initializer_list<std::pair<TNotifyEvent*, const char*>>{
                 {&conn->OnConnectSuccess, "ConnectSuccess"},
                 {&conn->OnConnectFail, "ConnectFail"},
                 {&conn->OnLoginSuccess, "LoginSuccess"},
                 {&conn->OnLoginFail, "LoginFail"},
                 {&conn->OnLogoutSuccess, "LogoutSuccess"},
                 {&conn->OnDisconnect, "Disconnect"},
                 {&conn->OnUserSupplant, "UserSupplant"},
                 {&conn->OnHeartbeatOk, "HeartbeatOk"},
                 {&conn->OnLoadQueryEnd, "LoadQueryEnd"},
                 {&conn->OnNABArrived, "NABArrived"}})
            *event = [this, name = std::string(name)](QObject*) {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread()) << name;
                events.push_back(name);
            };
        // The view-style receiver records each forwarded pushed parcel as "ResponseId sender".
        conn->SetMessageReceiver(this, [this](const TVxParcel& p, const std::string& sender) {
            forwarded.push_back(std::to_string(p.GetInteger("ResponseId")) + " " + sender);
        });
    }
    ~Connection() override
    {
        conn.reset();  // joins every thread while the peers still exist
        // Cleared after the connection is gone, so the process-wide hook never calls into a
        // destroyed fixture's messages vector.
        SetInvalidValueHook(nullptr);
    }

    // Configures the node, then connects and logs in. Because && short-circuits, Login is skipped
    // if Connect fails.
    bool ConnectAndLogin()
    {
        node.Configure(*conn);
        return conn->Connect() && conn->Login();
    }
    int Count(const std::string& event) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
    // Keeps processing queued messages while polling done, so events posted to the main thread are
    // delivered during the wait.
    bool WaitFor(const std::function<bool()>& done, int ms = 3000)
    {
        return WaitProcessingMessagesUntil(done, ms);
    }
    std::unique_ptr<TVxParcel> Push(int responseId)
    {
        // The parcel is made by the node, so it matches the node's settings, and carries only
        // ResponseId. Callers add the items a case needs.
        auto p = node.NewParcel();
        p->PutInteger("ResponseId", responseId);
        return p;
    }
    // Returns the framed wire image of a parcel filled by fill, ready for messagePort.Send.
    std::string PushFrame(const std::function<void(TVxParcel&)>& fill) const { return node.FrameOf(fill); }

    std::vector<std::string> messages;
    std::vector<std::string> events;
    std::vector<std::string> forwarded;
};

}  // namespace

// ---------------------------------------------------------------- properties

TEST_F(Connection, DefaultsAndRefusedValues)
{
    EXPECT_EQ(conn->TransferKey(), "q4m!2x7k~3_8vb11h#-ptr");
    EXPECT_EQ(conn->RootNodeAddressingPort(), 5880);
    EXPECT_EQ(conn->UserNodeMsgPort(), 5882);
    EXPECT_EQ(conn->UserNodeTaskPort(), 5881);
    EXPECT_EQ(conn->UserHeartbeatInterval(), 150);
    EXPECT_EQ(conn->BalanceQueryInterval(), 60);
    EXPECT_FALSE(conn->InIntraWeb());
    EXPECT_FALSE(conn->BalanceQueryEnabled());

    const std::string port = "Invalid: Invalid server port! (1-65535 allowed)";
    const std::string rootAddress =
        "Invalid: Invalid root node address (Please input a valid IP address or domain)! ";
    struct Case {
        std::function<bool()> set;
        std::string message;
    } cases[] = {
        {[&] { return conn->SetTransferKey("   "); }, "Invalid: Invalid transfer key! "},
        {[&] { return conn->SetTransferKey(std::string(57, 'k')); }, "Invalid: Invalid transfer key! "},
        {[&] { return conn->SetRootNodeId("a b"); },
         "Invalid: Invalid root node id (do not includes space or #, please)! "},
        {[&] { return conn->SetRootNodeId("a#b"); },
         "Invalid: Invalid root node id (do not includes space or #, please)! "},
        {[&] { return conn->SetRootNodeAddress(" 0.0.0.0 "); }, rootAddress},
        {[&] { return conn->SetRootNodeAddress("a b"); }, rootAddress},
        {[&] { return conn->SetStandbyRootNodeAddress("0.0.0.0"); }, rootAddress},
        {[&] { return conn->SetUserNodeId("x y"); },
         "Invalid: Invalid node id (do not includes space, please)! "},
        {[&] { return conn->SetUserNodeAddress("x y"); },
         "Invalid: Invalid node address (Please input a valid IP, domain, or '0.0.0.0')! "},
        {[&] { return conn->SetRootNodeAddressingPort(0); }, port},
        {[&] { return conn->SetStandbyRootNodeAddressingPort(65536); }, port},
        {[&] { return conn->SetUserNodeMsgPort(-1); }, port},
        {[&] { return conn->SetUserNodeTaskPort(70000); }, port},
        {[&] { return conn->SetUserHeartbeatInterval(10); },
         "Invalid: Invalid value! (Must be 15-300 seconds)"},
        {[&] { return conn->SetUserHeartbeatInterval(301); },
         "Invalid: Invalid value! (Must be 15-300 seconds)"},
    };
    for (const Case& c : cases) {
        messages.clear();
        EXPECT_FALSE(c.set());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.message);
    }
    // Every refused value left the old one.
    EXPECT_EQ(conn->TransferKey(), "q4m!2x7k~3_8vb11h#-ptr");
    EXPECT_EQ(conn->UserHeartbeatInterval(), 150);
    EXPECT_EQ(conn->RootNodeAddressingPort(), 5880);
    EXPECT_EQ(conn->UserNodeMsgPort(), 5882);
    // Both refused root ids left the id unset.
    EXPECT_EQ(conn->RootNodeId(), "");

    messages.clear();
    EXPECT_TRUE(conn->SetUserNodeAddress("0.0.0.0"));
    EXPECT_TRUE(conn->SetUserHeartbeatInterval(15));
    EXPECT_TRUE(conn->SetUserNodeMsgPort(65535));
    EXPECT_TRUE(messages.empty());
}

// While the user node id equals the root node id, setting either address copies it to the other.
// Moving the user node to another id clears an address taken from the root and stops the copying.
// Returning to the root's id, compared without regard to case, takes the root's current address
// again.
TEST_F(Connection, AddressCouplingAndUserIdCase)
{
    conn->SetRootNodeId("china");
    conn->SetUserNodeId("china");
    conn->SetRootNodeAddress("10.1.1.1");
    EXPECT_EQ(conn->UserNodeAddress(), "10.1.1.1");
    conn->SetUserNodeAddress("10.2.2.2");
    EXPECT_EQ(conn->RootNodeAddress(), "10.2.2.2");

    conn->SetUserNodeId("n1#china");  // another node: its address was the root's, so it is cleared
    EXPECT_EQ(conn->UserNodeAddress(), "");
    conn->SetRootNodeAddress("10.3.3.3");
    EXPECT_EQ(conn->UserNodeAddress(), "");
    conn->SetUserNodeId("CHINA");  // the root's id again: takes the root's address
    EXPECT_EQ(conn->UserNodeAddress(), "10.3.3.3");

    // A user id that differs only in case keeps the stored spelling; a genuinely different id
    // replaces it.
    conn->SetUserId("Admin");
    conn->SetUserId("admin");
    EXPECT_EQ(conn->UserId(), "Admin");
    conn->SetUserId("Admin2");
    EXPECT_EQ(conn->UserId(), "Admin2");
}

// ---------------------------------------------------------------- connect, login, logout

TEST_F(Connection, ConnectRefusedWithoutUsableAddress)
{
    conn->SetRootNodeId("china");
    conn->SetUserNodeId("china");
    conn->SetUserNodeAddress("0.0.0.0");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(conn->Connect());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(events, std::vector<std::string>{"ConnectFail"});

    events.clear();
    TUserConnection blank;
    blank.OnConnectFail = [this](QObject*) { events.push_back("ConnectFail"); };
    EXPECT_FALSE(blank.Connect());
    EXPECT_EQ(events, std::vector<std::string>{"ConnectFail"});
}

TEST_F(Connection, ConnectToClosedPortFails)
{
    node.Configure(*conn);
    // Nothing listens on ClosedPort(). The failure raises ConnectFail once and no Disconnect,
    // because no channel was ever opened.
    conn->SetUserNodeMsgPort(ClosedPort());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(conn->Connect());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(conn->Connected());
    EXPECT_EQ(Count("ConnectFail"), 1);
    EXPECT_EQ(Count("Disconnect"), 0);
}

TEST_F(Connection, SessionFromConnectToLogout)
{
    // The connection and session ids come from the scripted node's login reply. NABArrived comes
    // before ConnectSuccess, so the address book arrives during Connect.
    ASSERT_TRUE(ConnectAndLogin());
    EXPECT_TRUE(conn->Connected());
    EXPECT_TRUE(conn->LoggedIn());
    EXPECT_EQ(conn->ConnectionId(), node.connectionId);
    EXPECT_EQ(conn->SessionId(), node.sessionId);
    EXPECT_EQ(conn->PublicSessionId(), node.publicSessionId);
    EXPECT_EQ(conn->UserName(), "alice");
    EXPECT_EQ(conn->ResolvedUserNodeAddress(), "127.0.0.1");
    EXPECT_EQ(conn->AdapterAddress(), "00-00-00-00-00-00");  // loopback
    EXPECT_EQ(events, (std::vector<std::string>{"NABArrived", "ConnectSuccess", "LoginSuccess"}));

    // The login request carries the user's items enciphered with the transfer key.
    ASSERT_GE(node.messagePort.Received().size(), 1u);
    TVxParcel login;
    // The first frame on the message port is the login, with RequestId 1. The parcel needs the
    // node's transfer key before its secure strings can be read.
    login.LoadFromString(node.messagePort.Received()[0]);
    login.SetTransferKey(node.key);
    EXPECT_EQ(login.GetSecureString("SystemFlag"), "Message_Request");
    EXPECT_EQ(login.GetInteger("RequestId"), 1);
    EXPECT_EQ(login.GetSecureString("UserId"), "alice");
    EXPECT_EQ(login.GetSecureString("UserPassword"), "secret");
    EXPECT_EQ(login.GetSecureString("NodeId"), "china");
    // The raw stored value does not contain the plaintext password, so secure strings travel
    // enciphered.
    EXPECT_EQ(login.GetString("UserPassword").find("secret"), std::string::npos);

    // Connect again: nothing new is opened.
    EXPECT_TRUE(conn->Connect());
    // A second Connect reuses the open channel, so the node has still seen only one connection.
    EXPECT_EQ(node.messagePort.Connections(), 1);
    EXPECT_TRUE(conn->Login());

    // Tasks to the user's node carry the session; task 115 tags the connection.
    std::vector<std::pair<std::int64_t, std::int32_t>> tagged;
    // SubmitTask and SetConnectionIntProp wait for the reply, so tagged is complete when they
    // return. Task 115 carries the connection id and the given IntProp.
    node.SetTaskHandler([&](const TVxParcel& request, TVxParcel& response) {
        EXPECT_EQ(request.GetSecureString("RequestUserId"), "alice@china");
        EXPECT_EQ(request.GetInt64("SessionId"), node.sessionId);
        if (request.GetInteger("TaskId") == 115)
            tagged.emplace_back(request.GetInt64("ConnectionId"), request.GetInteger("IntProp"));
        response.PutSecureString("Echo", "ok");
    });
    EXPECT_TRUE(conn->SetConnectionIntProp(1));
    ASSERT_EQ(tagged.size(), 1u);
    EXPECT_EQ(tagged[0], std::make_pair(node.connectionId, 1));

    TVxParcel request;
    // SubmitTask returns the raw reply image. It must be loaded and given the transfer key before
    // its secure items can be read.
    conn->BuildTaskEnvelope(request, "china", 83);
    std::string image;
    ASSERT_TRUE(conn->SubmitTask("china", request, 5, image));
    TVxParcel response;
    ASSERT_TRUE(response.LoadFromString(image));
    response.SetTransferKey(conn->TransferKey());
    EXPECT_TRUE(response.GetBoolean("ProcessResult"));
    EXPECT_EQ(response.GetSecureString("Echo"), "ok");

    EXPECT_FALSE(conn->SubmitTask("beijing", request, 5, image));  // neither user, root nor "x#root"

    events.clear();
    // Logout raises LogoutSuccess, while Disconnect arrives later through the event loop. The
    // session id is reset to 0.
    EXPECT_TRUE(conn->Logout());
    EXPECT_TRUE(WaitFor([&] { return Count("Disconnect") == 1; }));
    EXPECT_FALSE(conn->Connected());
    EXPECT_FALSE(conn->LoggedIn());
    EXPECT_EQ(conn->SessionId(), 0);
    EXPECT_EQ(Count("LogoutSuccess"), 1);
    TVxParcel logout;
    logout.LoadFromString(node.messagePort.Received().back());
    // Request ids increase per message, and the logout carries both the session id and the
    // connection id.
    EXPECT_EQ(logout.GetInteger("RequestId"), 3);
    EXPECT_EQ(logout.GetInt64("SessionId"), node.sessionId);
    EXPECT_EQ(logout.GetInt64("_ConnectionId"), node.connectionId);
}

TEST_F(Connection, LoginRefusedClosesTheChannel)
{
    // The node refuses the login. The refusal raises LoginFail, closes the channel and resets the
    // connection id to 0.
    node.loginSucceeds = false;
    // Processes pending messages once before the node is configured.
    ASSERT_TRUE(WaitFor([] { return true; }));
    node.Configure(*conn);
    ASSERT_TRUE(conn->Connect());
    EXPECT_FALSE(conn->Login());
    EXPECT_FALSE(conn->LoggedIn());
    EXPECT_EQ(Count("LoginFail"), 1);
    EXPECT_TRUE(WaitFor([&] { return Count("Disconnect") == 1; }));
    EXPECT_FALSE(conn->Connected());
    EXPECT_EQ(conn->ConnectionId(), 0);
}

TEST_F(Connection, NoLoginReplyTimesOut)
{
    node.Configure(*conn);
    // Timings are copied, changed and set back as a whole. With a 300 ms login timeout and a
    // silent node, Login fails between 250 ms and 2 s. The default timeout checked at the end is
    // 15000 ms.
    TConnectionTimings t = conn->Timings();
    t.loginTimeoutMs = 300;
    conn->SetTimings(t);
    node.messagePort.SetResponder({});  // the node stays silent
    ASSERT_TRUE(conn->Connect());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(conn->Login());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(Count("LoginFail"), 1);
    EXPECT_TRUE(WaitFor([&] { return Count("Disconnect") == 1; }));
    EXPECT_FALSE(conn->Connected());
    EXPECT_EQ(TUserConnection().Timings().loginTimeoutMs, 15000);
}

TEST_F(Connection, LogoutWhenNotLoggedInStillDisconnects)
{
    node.Configure(*conn);
    ASSERT_TRUE(conn->Connect());
    // Logout without a login still reports LogoutSuccess and closes the channel.
    EXPECT_TRUE(conn->Logout());
    EXPECT_TRUE(WaitFor([&] { return Count("Disconnect") == 1; }));
    EXPECT_EQ(Count("LogoutSuccess"), 1);
    EXPECT_FALSE(conn->Connected());
}

TEST_F(Connection, SupplantThenDisconnect)
{
    ASSERT_TRUE(ConnectAndLogin());
    events.clear();
    // A pushed parcel with ResponseId 12 raises UserSupplant, then Disconnect, and leaves the
    // connection logged out and closed. Reconnecting is up to the caller, as the Connect and Login
    // at the end show.
    node.messagePort.Send(PushFrame([](TVxParcel& p) { p.PutInteger("ResponseId", 12); }));
    ASSERT_TRUE(WaitFor([&] { return Count("Disconnect") == 1; }));
    EXPECT_EQ(events, (std::vector<std::string>{"UserSupplant", "Disconnect"}));
    EXPECT_FALSE(conn->LoggedIn());
    EXPECT_FALSE(conn->Connected());

    // The application connects and logs in again on its own.
    EXPECT_TRUE(conn->Connect());
    EXPECT_TRUE(conn->Login());
}

TEST_F(Connection, PeerCloseEndsSessionAndNodeTable)
{
    ASSERT_TRUE(ConnectAndLogin());
    // Node list rows are tab-separated and end in CR. The peer closing the channel clears this
    // table and zeroes both session ids.
    conn->NodeTable().MergeNodeList("n1#china\tOne\t1\t10.0.0.1\t1\t2\r", TTaskClock::now());
    node.messagePort.CloseConnections();
    ASSERT_TRUE(WaitFor([&] { return Count("Disconnect") == 1; }));
    EXPECT_FALSE(conn->LoggedIn());
    EXPECT_EQ(conn->SessionId(), 0);
    EXPECT_EQ(conn->PublicSessionId(), 0);
    EXPECT_TRUE(conn->NodeTable().Snapshot().empty());
}

// ---------------------------------------------------------------- receiving and dispatching

TEST_F(Connection, FramesInOneReadSplitAndMalformed)
{
    ASSERT_TRUE(ConnectAndLogin());
    auto plugin = [&](const char* from) {
        return PushFrame([from](TVxParcel& p) {
            p.PutInteger("ResponseId", 21);
            p.PutSecureString("FromPluginId", from);
        });
    };
    auto user = [&](const char* from) {
        return PushFrame([from](TVxParcel& p) {
            p.PutInteger("ResponseId", 4);
            p.PutSecureString("FromUserId", from);
        });
    };

    // Two frames in one read: both dispatched, in order.
    node.messagePort.Send(plugin("CSPlugin") + user("bob"));
    ASSERT_TRUE(WaitFor([&] { return forwarded.size() == 2; }));
    EXPECT_EQ(forwarded, (std::vector<std::string>{"21 CSPlugin", "4 bob"}));

    // A frame cut into pieces arrives whole.
    const std::string frame = user("carol");
    // The three pieces are sent with a pause of 20 between them and are reassembled into one
    // frame.
    node.messagePort.SendPieces({frame.substr(0, 2), frame.substr(2, 30), frame.substr(32)}, 20);
    ASSERT_TRUE(WaitFor([&] { return forwarded.size() == 3; }));
    EXPECT_EQ(forwarded.back(), "4 carol");

    // Bad length texts and a long run without CR are dropped with what follows them in the buffer;
    // the channel stays up.
    for (const std::string& bad : {std::string("0\r"), std::string("abc\r"), std::string(40, '7')}) {
        node.messagePort.Send(bad + user("lost"));
        // Gives the bad send time to be consumed, so that the "dave" frame arrives in a separate
        // read.
        WaitProcessingMessages(100);
        node.messagePort.Send(user("dave"));
        ASSERT_TRUE(WaitFor([&] { return forwarded.back() == "4 dave"; })) << bad;
        // Removed so that the next iteration's check of back() can only succeed on a fresh
        // delivery.
        forwarded.pop_back();
    }
    EXPECT_EQ(std::count(forwarded.begin(), forwarded.end(), "4 lost"), 0);
    EXPECT_TRUE(conn->Connected());
}

TEST_F(Connection, DispatcherActions)
{
    const std::string system = "system@china";
    conn->SetUserNodeId("china");
    std::vector<std::string> peerRequests;
    conn->SetPeerRequestHook(
        [&](const TVxParcel& p) { peerRequests.push_back(std::to_string(p.GetInteger("ResponseId"))); });

    // Without connecting, InjectResponse feeds parcels straight into the dispatcher.
    auto inject = [&](int id, const std::function<void(TVxParcel&)>& fill = {}) {
        auto p = Push(id);
        if (fill) fill(*p);
        conn->InjectResponse(std::move(p));
    };
    auto nodeItems = [](const char* id, const char* address) {
        return [=](TVxParcel& p) {
            p.PutSecureString("NodeId", id);
            p.PutSecureString("NodeName", "Name");
            p.PutSecureString("NodeAddress", address);
            p.PutInteger("NodeType", 2);
            p.PutInteger("NodeMsgPort", 15882);
            p.PutInteger("NodeTaskPort", 15881);
        };
    };
    // Node-change pushes (6, 7, 10, 8) edit the node table and are forwarded with sender "system@"
    // plus the user node id. After the sequence, only n3, brought in by the 7 that names n1 as its
    // old id, remains in the table.
    inject(6, nodeItems("n1#china", "10.0.0.1"));
    inject(6, nodeItems("n2#china", ""));
    inject(7, [&](TVxParcel& p) {
        nodeItems("n3#china", "10.0.0.3")(p);
        p.PutSecureString("OldNodeId", "n1#china");
    });
    inject(10, [](TVxParcel& p) { p.PutSecureString("OfflineNodeId", "n3#china"); });
    inject(8, [](TVxParcel& p) { p.PutSecureString("NodeId", "n2#china"); });
    inject(13);
    inject(19);
    // A parcel with P2SP_RPC_Request goes to the peer-request hook and not to the receiver.
    // Unknown id 4242 reaches neither.
    inject(20, [](TVxParcel& p) { p.PutInteger("P2SP_RPC_Request", 1); });
    inject(22, [](TVxParcel& p) { p.PutSecureString("FromUserId", "eve"); });
    inject(4242);
    // A heartbeat reply (2) raises HeartbeatOk even with ProcessResult false. The 8888 reply fills
    // the balance table and raises LoadQueryEnd, which is injected last, so waiting on it covers
    // the parcels before it.
    inject(2, [](TVxParcel& p) { p.PutBoolean("ProcessResult", false); });
    inject(8888, [](TVxParcel& p) {
        p.PutBoolean("ProcessResult", true);
        p.PutBinary("BalanceNodeList", "b1\t10.0.0.8\t1\t2\t0.5\ttok\r");
    });
    ASSERT_TRUE(WaitFor([&] { return Count("LoadQueryEnd") == 1; }));

    EXPECT_EQ(forwarded,
              (std::vector<std::string>{"6 " + system, "6 " + system, "7 " + system, "10 " + system,
                                        "8 " + system, "13 " + system, "19 " + system, "22 eve"}));
    EXPECT_EQ(peerRequests, std::vector<std::string>{"20"});
    const auto nodes = conn->NodeTable().Snapshot();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].nodeId, "n3#china");
    EXPECT_EQ(nodes[0].nodeAddress, "10.0.0.3");
    EXPECT_EQ(nodes[0].taskPort, 15881);
    EXPECT_EQ(Count("HeartbeatOk"), 1);  // fired even for a failed heartbeat

    // PickLeastLoadedNode returns nothing while balance queries are disabled, even though the
    // table has an entry.
    EXPECT_FALSE(conn->PickLeastLoadedNode());  // balance queries are off
    conn->SetBalanceQueryEnabled(true);
    ASSERT_TRUE(conn->PickLeastLoadedNode());
    EXPECT_EQ(conn->PickLeastLoadedNode()->balanceToken, "tok");

    // Once the receiver is cleared, push 14 is not forwarded and the count stays at 8.
    conn->ClearMessageReceiver(this);
    inject(14);
    WaitProcessingMessages(50);
    EXPECT_EQ(forwarded.size(), 8u);
}

// A receiver set with the handover hook takes each pushed parcel itself, with the response id
// and sender id the dispatcher read; replies and peer requests never reach it.
TEST_F(Connection, HandoverHookTakesThePushedParcel)
{
    conn->SetUserNodeId("china");
    std::vector<std::string> taken;
    // The handover receiver takes the message by rvalue and moves the parcel out, becoming its
    // owner. The heartbeat reply and the P2SP request never reach it, and push 11, which has no
    // sender item, gets "system@china".
    conn->SetMessageReceiver(this, [&](TPushedMessage&& m) {
        ASSERT_TRUE(m.parcel);
        const std::unique_ptr<TVxParcel> mine = std::move(m.parcel);
        taken.push_back(std::to_string(m.responseId) + " " + m.senderId + " " +
                        std::to_string(mine->GetInteger("ResponseId")));
    });
    const auto inject = [&](int id, const std::function<void(TVxParcel&)>& fill) {
        auto p = Push(id);
        fill(*p);
        conn->InjectResponse(std::move(p));
    };
    inject(21, [](TVxParcel& p) { p.PutSecureString("FromPluginId", "CSPlugin"); });
    inject(2, [](TVxParcel& p) { p.PutBoolean("ProcessResult", true); });
    inject(21, [](TVxParcel& p) {
        p.PutSecureString("FromPluginId", "CSPlugin");
        p.PutInteger("P2SP_RPC_Request", 1);
    });
    inject(4, [](TVxParcel& p) { p.PutSecureString("FromUserId", "bob"); });
    inject(11, [](TVxParcel&) {});
    ASSERT_TRUE(WaitFor([&] { return taken.size() >= 3; }));
    // The extra wait lets any further delivery show up before the exact comparison.
    WaitProcessingMessages(50);
    EXPECT_EQ(taken, (std::vector<std::string>{"21 CSPlugin 21", "4 bob 4", "11 system@china 11"}));
    EXPECT_EQ(Count("HeartbeatOk"), 1);
    EXPECT_EQ(forwarded, std::vector<std::string>{});  // the handover hook replaced the view hook
}

TEST_F(Connection, HeartbeatAndBalanceQuery)
{
    node.balanceNodeList = "b1\t127.0.0.1\t1\t2\t0.5\ttok\r";
    node.Configure(*conn);
    TConnectionTimings t = conn->Timings();
    // With a 20 ms tick, a 200 ms heartbeat and a 50 ms balance query, both run well within
    // WaitFor's 3 seconds.
    t.heartbeatTickMs = 20;
    t.heartbeatIntervalMs = 200;
    t.balanceQueryIntervalMs = 50;
    conn->SetTimings(t);
    conn->SetBalanceQueryEnabled(true);
    // Counted with atomics because OnHeartbeatSent and OnLoadQueryStart fire on the heartbeat
    // thread, as the onMain check confirms.
    std::atomic<int> sent{0}, started{0};
    std::atomic<bool> onMain{false};
    QThread* main = QThread::currentThread();
    conn->OnHeartbeatSent = [&](QObject*) {
        ++sent;
        if (QThread::currentThread() == main) onMain = true;
    };
    conn->OnLoadQueryStart = [&](QObject*) { ++started; };
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(conn->Login());
    ASSERT_TRUE(WaitFor([&] { return Count("HeartbeatOk") >= 1 && Count("LoadQueryEnd") >= 1; }));
    EXPECT_GE(sent, 1);
    EXPECT_GE(started, 1);
    EXPECT_FALSE(onMain);  // these two fire on the heartbeat thread
    EXPECT_EQ(conn->BalanceTable().Snapshot().size(), 1u);
    const std::vector<int> ids = node.RequestIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), RequestId::Heartbeat), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), RequestId::BalanceQuery), ids.end());

    // Load-balanced sending goes to the least-loaded node with its token.
    std::string token;
    node.SetTaskHandler(
        [&](const TVxParcel& request, TVxParcel&) { token = request.GetSecureString("CKLBString"); });
    // Replaces the table with a single entry that points at the node's real task port with token
    // "tok-1". SubmitTaskBalanced sends there and puts the token in CKLBString. With balance
    // queries disabled, the request goes out without that token.
    conn->BalanceTable().Rebuild("b1\t127.0.0.1\t1\t" + std::to_string(node.taskPort.Port()) +
                                 "\t0.5\ttok-1\r");
    TVxParcel request;
    conn->BuildTaskEnvelope(request, "china", 70);
    std::string image;
    EXPECT_TRUE(conn->SubmitTaskBalanced("china", request, 5, image));
    EXPECT_EQ(token, "tok-1");
    conn->SetBalanceQueryEnabled(false);
    TVxParcel plain;
    conn->BuildTaskEnvelope(plain, "china", 70);
    EXPECT_TRUE(conn->SubmitTaskBalanced("china", plain, 5, image));
    EXPECT_EQ(token, "");
}

TEST_F(Connection, NotLoggedInHeartbeatAsksForTheAddressBook)
{
    node.Configure(*conn);
    TConnectionTimings t = conn->Timings();
    t.heartbeatTickMs = 20;
    t.heartbeatIntervalMs = 100;
    conn->SetTimings(t);
    ASSERT_TRUE(conn->Connect());
    // Without a login, heartbeat ticks ask for the address book. NABArrived arrives once from
    // Connect and again from a tick, and the first request the node saw is the address book
    // request.
    ASSERT_TRUE(WaitFor([&] { return Count("NABArrived") >= 2; }));
    EXPECT_EQ(node.RequestIds().front(), RequestId::AddressBook);
}

// ---------------------------------------------------------------- addressing and the task channel

TEST_F(Connection, StandbyRootNodeTakesOver)
{
    node.Configure(*conn);
    // Connect falls back to the standby root node. The resolved address is the standby's, while
    // the configured user node address keeps the primary's value.
    conn->SetRootNodeAddress("127.0.0.2");  // same port, nothing listens there
    conn->SetStandbyRootNodeAddress("127.0.0.1");
    ASSERT_TRUE(conn->Connect());
    EXPECT_EQ(conn->ResolvedUserNodeAddress(), "127.0.0.1");
    EXPECT_EQ(conn->UserNodeAddress(), "127.0.0.2");
}

TEST_F(Connection, UserNodeAddressedThroughTheRootNode)
{
    TScriptedPeer root;
    int asked = 0;
    // The root answers an Addressing_Request (TaskId 1) with ProcessResult true only for n1#china,
    // giving the node's address and both of its ports.
    root.SetResponder([&](const std::string& image, int) {
        TVxParcel request;
        request.LoadFromString(image);
        request.SetTransferKey(node.key);
        EXPECT_EQ(request.GetSecureString("SystemFlag"), "Addressing_Request");
        EXPECT_EQ(request.GetInteger("TaskId"), 1);
        ++asked;
        const bool known = request.GetSecureString("NodeId") == "n1#china";
        return node.FrameOf([&](TVxParcel& p) {
            p.PutBoolean("ProcessResult", known);
            p.PutSecureString("IPAddress", "127.0.0.1");
            p.PutInteger("MessagePort", node.messagePort.Port());
            p.PutInteger("TaskPort", node.taskPort.Port());
        });
    });
    node.Configure(*conn);
    conn->SetUserNodeId("n1#china");
    // Connecting to n1#china asks the root once and adopts its address and message port, replacing
    // the placeholder port 1.
    conn->SetUserNodeMsgPort(1);  // replaced by the root's answer
    conn->SetRootNodeAddressingPort(root.Port());
    ASSERT_TRUE(conn->Connect());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(conn->UserNodeAddress(), "127.0.0.1");
    EXPECT_EQ(conn->UserNodeMsgPort(), node.messagePort.Port());

    // Another node of the same root: asked from the root node; one the table knows: not asked.
    std::string address;
    int msgPort = 0, taskPort = 0;
    EXPECT_TRUE(conn->ResolveNodeAddress("n2#CHINA", address, msgPort, taskPort) == false);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(address, "0.0.0.0");
    conn->NodeTable().MergeNodeList("n2#china\tTwo\t1\t127.0.0.1\t11\t12\r", TTaskClock::now());
    // Once the table has the node, it answers without asking the root. The last field of the row,
    // 12, is the task port.
    EXPECT_TRUE(conn->ResolveNodeAddress("n2#china", address, msgPort, taskPort));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(taskPort, 12);
    // A node under another root is refused without asking anyone. The user's own node is answered
    // from the connection's settings.
    EXPECT_FALSE(conn->ResolveNodeAddress("n2#elsewhere", address, msgPort, taskPort));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(conn->ResolveNodeAddress("n1#china", address, msgPort, taskPort));  // the user's node
    EXPECT_EQ(taskPort, node.taskPort.Port());
}

TEST_F(Connection, DroppedMessageChannelEndsSubmitTask)
{
    ASSERT_TRUE(ConnectAndLogin());
    TScriptedPeer silent;  // a task port that never answers
    conn->SetUserNodeTaskPort(silent.Port());
    TVxParcel request;
    conn->BuildTaskEnvelope(request, "china", 53);

    std::atomic<bool> done{false}, ok{true};
    std::chrono::steady_clock::duration took{};
    // The task port never answers, so SubmitTask blocks. Closing the message channel ends it with
    // false well before the 10-unit timeout, within 3 s.
    std::thread caller([&] {
        const auto start = std::chrono::steady_clock::now();
        std::string image;
        ok = conn->SubmitTask("china", request, 10, image);
        took = std::chrono::steady_clock::now() - start;
        done = true;
    });
    ASSERT_TRUE(silent.WaitForFrames(1, 3000));
    node.messagePort.CloseConnections();
    WaitFor([&] { return done.load(); }, 5000);
    caller.join();
    EXPECT_FALSE(ok);
    EXPECT_LT(took, 3s);

    // An exchange to an address does not depend on the message channel.
    std::string frame, image;
    // A pre-framed exchange to an explicit address and port still succeeds after the message
    // channel has dropped.
    request.SaveToFrame(frame);
    EXPECT_TRUE(conn->SubmitTaskToAddress("127.0.0.1", node.taskPort.Port(), frame, 5, image));
}
