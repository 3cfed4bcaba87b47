// A logged-in user connection survives a dropped message channel: the pauses between attempts,
// the way back (state, re-login, the connection's tag, OnReconnect), what stops it (a refused
// re-login, a deliberate logout or disconnect, a supplant, the application taking over), and an
// unanswered heartbeat counted as a drop. Against a scripted node.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ReconnectBackoff.h"
#include "ScriptedSessionTest.h"
#include "UserConnection.h"
#include "VxMisc.h"
#include "VxParcel.h"
#include "WireProtocol.h"

namespace {

// ---------------------------------------------------------------- pauses

TEST(ReconnectBackoff, DoublesUpToTheCapWithinTheJitter)
{
    struct Case {
        double random;
        std::vector<int> pauses;
    };
    // 0 is the low end of the jitter (-20 %), 0.5 none, just under 1 the high end (+20 %).
    const Case cases[] = {
        {0.5, {500, 1000, 2000, 4000, 8000, 16000, 30000, 30000}},
        {0.0, {400, 800, 1600, 3200, 6400, 12800, 24000, 24000}},
        {0.999999, {600, 1200, 2400, 4800, 9600, 19200, 36000, 36000}},
    };
    for (const Case& c : cases) {
        TReconnectBackoff backoff(500, 30000, 0.2, [&] { return c.random; });
        std::vector<int> pauses;
        for (std::size_t i = 0; i < c.pauses.size(); ++i) pauses.push_back(backoff.Next());
        EXPECT_EQ(pauses, c.pauses) << c.random;
        EXPECT_EQ(backoff.Attempts(), static_cast<int>(c.pauses.size()));
        backoff.Reset();
        EXPECT_EQ(backoff.Next(), c.pauses.front()) << "after Reset";
    }
}

TEST(ReconnectBackoff, ClientsDroppedTogetherSpreadOut)
{
    TReconnectBackoff backoff;  // the process's own random source
    std::vector<int> firsts;
    for (int i = 0; i < 200; ++i) {
        backoff.Reset();
        firsts.push_back(backoff.Next());
    }
    const auto [low, high] = std::minmax_element(firsts.begin(), firsts.end());
    EXPECT_GE(*low, 400);
    EXPECT_LE(*high, 600);
    EXPECT_GT(*high - *low, 50) << "no jitter";

    for (int i = 0; i < 100; ++i) backoff.Next();  // long past the cap, never overflowing
    const int late = backoff.Next();
    EXPECT_GE(late, 24000);
    EXPECT_LE(late, 36000);
}

// ---------------------------------------------------------------- the session comes back

const char* StateName(TConnectionState state)
{
    switch (state) {
        case TConnectionState::Offline:
            return "Offline";
        case TConnectionState::Connecting:
            return "Connecting";
        case TConnectionState::Online:
            return "Online";
        case TConnectionState::Reconnecting:
            return "Reconnecting";
    }
    return "?";
}

class Reconnect : public ScriptedSessionTest {
protected:
    Reconnect() : ScriptedSessionTest(false)
    {
        for (auto [event, name] : std::initializer_list<std::pair<TNotifyEvent*, const char*>>{
                 {&conn->OnLoginSuccess, "LoginSuccess"},
                 {&conn->OnLoginFail, "LoginFail"},
                 {&conn->OnDisconnect, "Disconnect"},
                 {&conn->OnUserSupplant, "UserSupplant"},
                 {&conn->OnReconnect, "Reconnect"}})
            *event = [this, name = std::string(name)](QObject*) { events.push_back(name); };
        conn->OnStateChange = [this](QObject*) {
            events.push_back(std::string("State:") + StateName(conn->State()));
        };
        node.SetTaskHandler([this](const TVxParcel& request, TVxParcel&) {
            if (request.GetInteger("TaskId") == TaskId::SetConnectionIntProp)
                tagged.emplace_back(request.GetInt64("ConnectionId"), request.GetInteger("IntProp"));
        });
        Configure();
    }

    // Short pauses, so that several attempts fit into a test; the time an attempt may take stays
    // generous (a loaded machine must not turn one attempt into two) unless a test waits for
    // attempts that hang.
    void Configure(int connectWaitMs = 5000, int loginTimeoutMs = 5000)
    {
        node.Configure(*conn);
        TConnectionTimings t = conn->Timings();
        t.reconnectFirstDelayMs = 50;
        t.reconnectMaxDelayMs = 200;
        t.connectWaitMs = connectWaitMs;
        t.loginTimeoutMs = loginTimeoutMs;
        t.heartbeatTickMs = 20;
        conn->SetTimings(t);
    }
    bool WaitFor(const std::function<bool()>& done, int ms = 10000)
    {
        return WaitProcessingMessagesUntil(done, ms);
    }
    int Count(const std::string& event) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
    // Lets several first pauses pass, to show that nothing else happens.
    void Linger() { WaitProcessingMessages(400); }
    std::vector<std::string> LoginUsers() const
    {
        std::vector<std::string> users;
        for (const std::string& image : node.messagePort.Received()) {
            TVxParcel p;
            p.LoadFromString(image);
            p.SetTransferKey(node.key);
            if (p.GetInteger("RequestId") == RequestId::Login) users.push_back(p.GetSecureString("UserId"));
        }
        return users;
    }

    std::vector<std::string> events;
    std::vector<std::pair<std::int64_t, std::int32_t>> tagged;
};

TEST_F(Reconnect, DroppedChannelComesBackLoggedInAndTagged)
{
    ASSERT_TRUE(Login());
    EXPECT_EQ(conn->State(), TConnectionState::Online);
    ASSERT_TRUE(conn->SetConnectionIntProp(PluginContract::kPluginPushIntProp));
    // The next channel gets another id from the node.
    node.connectionId = 7002;
    node.sessionId = 8002;
    Configure();
    events.clear();

    node.messagePort.CloseConnections();
    ASSERT_TRUE(WaitFor([&] { return Count("Reconnect") == 1; }));
    EXPECT_EQ(conn->State(), TConnectionState::Online);
    EXPECT_TRUE(conn->LoggedIn());
    EXPECT_EQ(conn->ConnectionId(), 7002);
    EXPECT_EQ(conn->SessionId(), 8002);
    EXPECT_EQ(events,
              (std::vector<std::string>{"Disconnect", "State:Reconnecting", "State:Online", "Reconnect"}));
    EXPECT_EQ(LoginUsers(), (std::vector<std::string>{"alice", "alice"}));
    // The tag is set again, on the new channel.
    EXPECT_EQ(tagged,
              (std::vector<std::pair<std::int64_t, std::int32_t>>{
                  {7001, PluginContract::kPluginPushIntProp}, {7002, PluginContract::kPluginPushIntProp}}));

    // Tasks carry the new session.
    std::int64_t sessionSeen = 0;
    node.SetTaskHandler(
        [&](const TVxParcel& request, TVxParcel&) { sessionSeen = request.GetInt64("SessionId"); });
    TVxParcel request;
    conn->BuildTaskEnvelope(request, "china", 83);
    std::string image;
    EXPECT_TRUE(conn->SubmitTask("china", request, 5, image));
    EXPECT_EQ(sessionSeen, 8002);

    // And it comes back again after a second drop.
    node.messagePort.CloseConnections();
    ASSERT_TRUE(WaitFor([&] { return Count("Reconnect") == 2; }));
    EXPECT_EQ(node.messagePort.Connections(), 3);
}

TEST_F(Reconnect, KeepsTryingWhileTheNodeDoesNotAnswer)
{
    Configure(1000, 500);
    ASSERT_TRUE(Login());
    node.answerLogins = false;
    events.clear();
    node.messagePort.CloseConnections();
    // Each attempt connects, gets no login reply, gives up at its deadline and pauses.
    ASSERT_TRUE(WaitFor([&] { return node.messagePort.Connections() >= 4; }, 20000));
    EXPECT_EQ(conn->State(), TConnectionState::Reconnecting);
    EXPECT_FALSE(conn->LoggedIn());
    EXPECT_EQ(Count("Reconnect"), 0);
    EXPECT_EQ(Count("State:Reconnecting"), 1) << "the state holds while attempts fail";

    node.answerLogins = true;
    ASSERT_TRUE(WaitFor([&] { return Count("Reconnect") == 1; }, 20000));
    EXPECT_EQ(conn->State(), TConnectionState::Online);
    EXPECT_TRUE(conn->LoggedIn());
}

TEST_F(Reconnect, RefusedReloginStopsAndSaysSo)
{
    ASSERT_TRUE(Login());
    EXPECT_FALSE(conn->ReloginRefused());
    node.loginSucceeds = false;  // the password was changed elsewhere
    events.clear();
    node.messagePort.CloseConnections();
    ASSERT_TRUE(WaitFor([&] { return conn->ReloginRefused(); }));
    ASSERT_TRUE(WaitFor([&] { return Count("State:Offline") == 1; }));
    EXPECT_TRUE(conn->LastLoginRefused());
    const int connections = node.messagePort.Connections();
    EXPECT_EQ(connections, 2);
    Linger();
    EXPECT_EQ(node.messagePort.Connections(), connections) << "no attempt after a refusal";
    EXPECT_EQ(conn->State(), TConnectionState::Offline);
    EXPECT_EQ(Count("Reconnect"), 0);
    EXPECT_EQ(Count("LoginFail"), 0) << "no one asked for this login";

    // Logging in again by hand clears it.
    node.loginSucceeds = true;
    ASSERT_TRUE(Login());
    EXPECT_FALSE(conn->ReloginRefused());
    EXPECT_EQ(conn->State(), TConnectionState::Online);
}

TEST_F(Reconnect, DeliberateEndsAndSupplantDoNotComeBack)
{
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"Logout", [&] { conn->Logout(); }},
        {"Disconnect", [&] { conn->Disconnect(); }},
        {"Supplant",
         [&] {
             node.messagePort.Send(
                 node.FrameOf([](TVxParcel& p) { p.PutInteger("ResponseId", ResponseId::UserSupplanted); }));
         }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Login());
        conn->SetConnectionIntProp(1);
        events.clear();
        const int connections = node.messagePort.Connections();
        end();
        ASSERT_TRUE(WaitFor([&] { return Count("Disconnect") == 1; }));
        Linger();
        EXPECT_EQ(node.messagePort.Connections(), connections);
        EXPECT_EQ(conn->State(), TConnectionState::Offline);
        EXPECT_FALSE(conn->LoggedIn());
        EXPECT_EQ(Count("Reconnect"), 0);
        EXPECT_EQ(Count("State:Offline"), 1);
    }
}

// The node sends the supplant and closes the channel at once, so the close may be noticed before
// the message is dispatched (or while its frame is still being cut): it ends the session all the
// same, and nothing logs in again to push the other login out in turn.
TEST_F(Reconnect, ASupplantFollowedByTheCloseNeverReconnects)
{
    TConnectionTimings t = conn->Timings();
    t.heartbeatIntervalMs = 50;
    conn->SetTimings(t);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Login());
        events.clear();
        const int connections = node.messagePort.Connections();
        node.messagePort.SetCloseAfterReply(true);
        // The answer to the next heartbeat.
        node.messagePort.QueueReply(
            node.FrameOf([](TVxParcel& p) { p.PutInteger("ResponseId", ResponseId::UserSupplanted); }));
        ASSERT_TRUE(WaitFor([&] { return Count("Disconnect") == 1; }));
        node.messagePort.SetCloseAfterReply(false);
        Linger();
        EXPECT_EQ(Count("UserSupplant"), 1);
        EXPECT_EQ(node.messagePort.Connections(), connections);
        EXPECT_EQ(conn->State(), TConnectionState::Offline);
        EXPECT_EQ(Count("Reconnect"), 0);
    }
}

TEST_F(Reconnect, TheApplicationTakesOverFromAnAttempt)
{
    ASSERT_TRUE(Login());
    node.answerLogins = false;
    node.messagePort.CloseConnections();
    ASSERT_TRUE(WaitFor([&] { return node.messagePort.Connections() >= 2; }));
    events.clear();

    // "Change user": the application connects on its own; the automatic session is over.
    ASSERT_TRUE(conn->Connect());
    EXPECT_EQ(conn->State(), TConnectionState::Online);
    EXPECT_FALSE(conn->LoggedIn());
    const int connections = node.messagePort.Connections();
    node.answerLogins = true;
    Linger();
    EXPECT_EQ(node.messagePort.Connections(), connections);
    EXPECT_EQ(Count("Reconnect"), 0);
    EXPECT_FALSE(conn->LoggedIn());
    EXPECT_TRUE(conn->Login());
}

TEST_F(Reconnect, UnansweredHeartbeatCountsAsADrop)
{
    TConnectionTimings t = conn->Timings();
    t.heartbeatIntervalMs = 100;
    t.heartbeatAnswerMs = 400;
    conn->SetTimings(t);
    ASSERT_TRUE(Login());
    // Answered heartbeats keep the channel.
    ASSERT_TRUE(WaitFor([&] {
        const auto ids = node.RequestIds();
        return std::count(ids.begin(), ids.end(), RequestId::Heartbeat) >= 8;
    }));
    EXPECT_EQ(node.messagePort.Connections(), 1);

    events.clear();
    node.answerHeartbeats = false;  // the link is dead, though no socket says so
    ASSERT_TRUE(WaitFor([&] { return Count("State:Reconnecting") == 1; }));
    node.answerHeartbeats = true;
    ASSERT_TRUE(WaitFor([&] { return Count("Reconnect") == 1; }));
    EXPECT_EQ(node.messagePort.Connections(), 2);
    EXPECT_TRUE(conn->LoggedIn());
}

TEST_F(Reconnect, StatesOfAnExplicitConnect)
{
    ASSERT_TRUE(conn->Connect());
    EXPECT_EQ(events, (std::vector<std::string>{"State:Connecting", "State:Online"}));
    events.clear();
    ASSERT_TRUE(conn->Disconnect());
    ASSERT_TRUE(WaitFor([&] { return Count("State:Offline") == 1; }));

    events.clear();
    conn->SetUserNodeMsgPort(ClosedPort());
    EXPECT_FALSE(conn->Connect());
    EXPECT_EQ(events, (std::vector<std::string>{"State:Connecting", "State:Offline"}));
    EXPECT_EQ(conn->State(), TConnectionState::Offline);
}

}  // namespace
