// The user connection against a real kestrix-node: connect, login, heartbeat, tasks, supplant,
// logout.
#include <gtest/gtest.h>

#include <memory>

#include "DemoNodeSuite.h"
#include "UserConnection.h"
#include "VxMisc.h"
#include "VxParcel.h"

namespace {

// Fixture whose tests share s_node, the running node from DemoNodeSuite; both tests log in to that
// same node.
class EndToEnd : public DemoNodeSuite<EndToEnd> {
protected:
    // Makes a connection aimed at the shared node with a 20 ms heartbeat tick and a 200 ms
    // interval, so heartbeat waits end quickly. Each listed event appends its name to the caller's
    // vector. The handlers hold a reference to that vector, so it must outlive the connection.
    std::unique_ptr<TUserConnection> NewConnection(std::vector<std::string>& events)
    {
        auto conn = std::make_unique<TUserConnection>();
        PointAtNode(*conn, *s_node);
        TConnectionTimings t = conn->Timings();
        t.heartbeatTickMs = 20;
        t.heartbeatIntervalMs = 200;
        conn->SetTimings(t);
        for (auto [event, name] : std::initializer_list<std::pair<TNotifyEvent*, const char*>>{
                 {&conn->OnLoginSuccess, "LoginSuccess"},
                 {&conn->OnLoginFail, "LoginFail"},
                 {&conn->OnDisconnect, "Disconnect"},
                 {&conn->OnUserSupplant, "UserSupplant"},
                 {&conn->OnHeartbeatOk, "HeartbeatOk"}})
            *event = [&events, name = std::string(name)](QObject*) { events.push_back(name); };
        return conn;
    }
    // Counts the exact matches of one event name; waits below poll it while messages are
    // processed.
    static int Count(const std::vector<std::string>& events, const std::string& name)
    {
        return static_cast<int>(std::count(events.begin(), events.end(), name));
    }
};

}  // namespace

TEST_F(EndToEnd, ConnectLoginHeartbeatTaskLogout)
{
    std::vector<std::string> events;
    auto conn = NewConnection(events);
    // Account 0 here and account 1 in the next test, so the two tests never log in as the same
    // user.
    const auto& account = s_node->DemoAccounts().at(0);
    conn->SetUserId(account.loginName);
    conn->SetUserPassword(account.password);

    ASSERT_TRUE(conn->Connect());
    EXPECT_NE(conn->ConnectionId(), 0);
    ASSERT_TRUE(conn->Login());
    EXPECT_NE(conn->SessionId(), 0);
    // The node reports the user name as "this is " followed by the login name.
    EXPECT_EQ(conn->UserName(), "this is " + account.loginName);
    EXPECT_FALSE(conn->NodeTable().Snapshot().empty());

    // With a 200 ms interval, two answered heartbeats take about 400 ms; 5000 ms leaves room on a
    // slow machine.
    EXPECT_TRUE(WaitProcessingMessagesUntil([&] { return Count(events, "HeartbeatOk") >= 2; }, 5000));
    EXPECT_TRUE(conn->Connected());

    EXPECT_TRUE(conn->SetConnectionIntProp(1));

    // The node's answer is read back as a parcel. Its secure items only decode after the
    // connection's transfer key is set, so SetTransferKey must come before any GetSecureString.
    TVxParcel request;
    conn->BuildTaskEnvelope(request, TNodeProcess::kNodeId, TaskId::GetUser);
    request.PutSecureString("UserId", account.loginName);
    std::string image;
    ASSERT_TRUE(conn->SubmitTask(TNodeProcess::kNodeId, request, 10, image));
    TVxParcel response;
    ASSERT_TRUE(response.LoadFromString(image));
    response.SetTransferKey(conn->TransferKey());
    // On failure, the node's ErrorText is printed with the assertion.
    EXPECT_TRUE(response.GetBoolean("ProcessResult")) << response.GetSecureString("ErrorText");
    EXPECT_EQ(response.GetSecureString("UserId"), account.loginName);

    EXPECT_TRUE(conn->Logout());
    // Disconnect arrives through message processing rather than inside Logout, so the test must
    // wait for it.
    EXPECT_TRUE(WaitProcessingMessagesUntil([&] { return Count(events, "Disconnect") == 1; }, 5000));
    EXPECT_FALSE(conn->LoggedIn());
    EXPECT_FALSE(conn->Connected());
}

TEST_F(EndToEnd, WrongPasswordAndSecondLoginElsewhere)
{
    const auto& account = s_node->DemoAccounts().at(1);
    std::vector<std::string> first, second;
    auto a = NewConnection(first);
    a->SetUserId(account.loginName);
    // The appended "x" makes the password wrong. Login returns false and fires LoginFail at once,
    // and a Disconnect follows.
    a->SetUserPassword(account.password + "x");
    ASSERT_TRUE(a->Connect());
    EXPECT_FALSE(a->Login());
    EXPECT_EQ(Count(first, "LoginFail"), 1);
    EXPECT_TRUE(WaitProcessingMessagesUntil([&] { return Count(first, "Disconnect") == 1; }, 5000));

    // Clears the events so the later counts only see the supplant. The same connection object
    // connects again with the right password.
    first.clear();
    a->SetUserPassword(account.password);
    ASSERT_TRUE(a->Connect());
    ASSERT_TRUE(a->Login());
    // A second connection logs in as the same account. The first one then gets exactly one
    // UserSupplant and one Disconnect, while b stays logged in.
    auto b = NewConnection(second);
    b->SetUserId(account.loginName);
    b->SetUserPassword(account.password);
    ASSERT_TRUE(b->Connect());
    ASSERT_TRUE(b->Login());
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return Count(first, "Disconnect") == 1; }, 5000));
    EXPECT_EQ(Count(first, "UserSupplant"), 1);
    EXPECT_TRUE(b->LoggedIn());
}
