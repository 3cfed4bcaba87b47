// The message channel and the user tasks of a running kestrix-node, driven over loopback.
#include <gtest/gtest.h>

#include "DemoNodeSuite.h"
#include "NodeTestClient.h"
#include "SiteLogin.h"
#include "SiteUsers.h"

namespace {

// Fixture that shares the suite's demo node and gives each test a client bound to it.
class NodeSession : public DemoNodeSuite<NodeSession> {
protected:
    TNodeTestClient m_client{*s_node};
};

// Each node id goes over its own addressing connection. "china" and "CHINA" must both be answered
// with the node's loopback address and ports, so the id match ignores case. Any other id gets
// ProcessResult false and an ErrorText.
TEST_F(NodeSession, AddressingAnswersForItsOwnNodeOnly)
{
    for (const char* nodeId : {"china", "CHINA", "elsewhere"}) {
        TVxParcel request, response;
        request.SetTransferKey(TNodeProcess::kTransferKey);
        request.PutSecureString("SystemFlag", "Addressing_Request");
        request.PutInteger("TaskId", 1);
        request.PutSecureString("NodeId", nodeId);
        TWireClient c(TNodeProcess::kTransferKey);
        ASSERT_TRUE(c.Connect(s_node->AddressingPort()));
        ASSERT_TRUE(c.Exchange(request, response));
        const bool known = std::string(nodeId) != "elsewhere";
        EXPECT_EQ(response.GetBoolean("ProcessResult"), known) << nodeId;
        if (known) {
            EXPECT_EQ(response.GetSecureString("IPAddress"), "127.0.0.1");
            EXPECT_EQ(response.GetInteger("MessagePort"), s_node->MessagePort());
            EXPECT_EQ(response.GetInteger("TaskPort"), s_node->TaskPort());
        } else {
            EXPECT_FALSE(response.GetSecureString("ErrorText").empty());
        }
    }
}

// The full life of one message channel, in order: address book, login, heartbeat, balance list,
// logout. Then the ended session is tried again. Request ids 1, 2, 3, 8888 and 9999 select the
// operation, and each reply is matched by that id.
TEST_F(NodeSession, ChannelGetsAddressBookThenLogsInBeatsAndLogsOut)
{
    auto s = m_client.Connect();
    ASSERT_TRUE(s);
    EXPECT_NE(s->connectionId, 0);

    TVxParcel book, reply;
    // The book was already delivered unasked during Connect. Asking again must return the same
    // connection id.
    TNodeTestClient::MessageRequest(book, 9999);
    ASSERT_TRUE(s->channel.Send(book));
    ASSERT_TRUE(s->channel.ReceiveResponse(9999, reply));
    EXPECT_EQ(reply.GetInt64("ConnectionId"), s->connectionId);
    // NodeList must begin with the node's own record, "china\tchina\t", and end with a CR.
    EXPECT_EQ(reply.GetBinary("NodeList").rfind("china\tchina\t", 0), 0u);
    EXPECT_EQ(reply.GetBinary("NodeList").back(), '\r');

    const auto& account = s_node->DemoAccounts().at(0);
    TVxParcel login;
    TNodeTestClient::MessageRequest(login, 1);
    login.PutSecureString("UserId", account.loginName);
    login.PutSecureString("UserPassword", account.password);
    login.PutSecureString("NodeId", "china");
    ASSERT_TRUE(s->channel.Send(login));
    ASSERT_TRUE(s->channel.ReceiveResponse(1, reply));
    ASSERT_TRUE(reply.GetBoolean("ProcessResult"));
    const std::int64_t session = reply.GetInt64("SessionId");
    EXPECT_NE(session, 0);
    EXPECT_NE(reply.GetInt64("PublicSessionId"), 0);
    EXPECT_EQ(reply.GetSecureString("UserName"), "this is " + account.loginName);
    EXPECT_FALSE(reply.GetBinary("NodeList").empty());

    TVxParcel beat;
    TNodeTestClient::MessageRequest(beat, 2);
    beat.PutInt64("SessionId", session);
    ASSERT_TRUE(s->channel.Send(beat));
    ASSERT_TRUE(s->channel.ReceiveResponse(2, reply));
    EXPECT_TRUE(reply.GetBoolean("ProcessResult"));

    TVxParcel balance;
    TNodeTestClient::MessageRequest(balance, 8888);
    ASSERT_TRUE(s->channel.Send(balance));
    ASSERT_TRUE(s->channel.ReceiveResponse(8888, reply));
    EXPECT_TRUE(reply.GetBoolean("ProcessResult"));
    EXPECT_EQ(reply.GetBinary("BalanceNodeList").rfind("china\t127.0.0.1\t", 0), 0u);

    TVxParcel logout;
    TNodeTestClient::MessageRequest(logout, 3);
    logout.PutInt64("SessionId", session);
    // Logout names both the session and the channel's connection id.
    logout.PutInt64("_ConnectionId", s->connectionId);
    ASSERT_TRUE(s->channel.Send(logout));
    ASSERT_TRUE(s->channel.ReceiveResponse(3, reply));
    EXPECT_TRUE(reply.GetBoolean("ProcessResult"));

    // The session is over: its tasks are refused, its heartbeat reports false.
    s->user = account.loginName;
    s->sessionId = session;
    TRecordSet rows;
    EXPECT_FALSE(m_client.Select(s.get(), "select 1 as one", rows));
    // Resends the same heartbeat parcel, which still carries the old session id.
    ASSERT_TRUE(s->channel.Send(beat));
    ASSERT_TRUE(s->channel.ReceiveResponse(2, reply));
    EXPECT_FALSE(reply.GetBoolean("ProcessResult"));
}

// Three refusals: a wrong password, an unknown user, and a node id that is not this node. Each
// case uses a fresh channel so one refusal cannot affect the next.
TEST_F(NodeSession, LoginIsRefusedForWrongPasswordUnknownUserAndForeignNode)
{
    const auto& account = s_node->DemoAccounts().at(0);
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {account.loginName, account.password + "x", "china"},
        {"nobody", "x", "china"},
        {account.loginName, account.password, "other"},
    };
    for (const auto& [user, password, node] : cases) {
        auto s = m_client.Connect();
        ASSERT_TRUE(s);
        TVxParcel login, reply;
        TNodeTestClient::MessageRequest(login, 1);
        login.PutSecureString("UserId", user);
        login.PutSecureString("UserPassword", password);
        login.PutSecureString("NodeId", node);
        ASSERT_TRUE(s->channel.Send(login));
        ASSERT_TRUE(s->channel.ReceiveResponse(1, reply));
        EXPECT_FALSE(reply.GetBoolean("ProcessResult")) << user << "@" << node;
        EXPECT_FALSE(reply.GetSecureString("ErrorText").empty());
    }
}

// For an ordinary account, a second login ends the first. The first channel receives a parcel with
// response id 12, is then closed, and its session refuses tasks. Two logins of the service
// account, by contrast, both stay usable.
TEST_F(NodeSession, SecondLoginSupplantsTheFirstButNotTheServiceAccount)
{
    const auto& account = s_node->DemoAccounts().at(1);
    auto first = m_client.LogIn(account.loginName, account.password);
    ASSERT_TRUE(first);
    auto second = m_client.LogIn(account.loginName, account.password);
    ASSERT_TRUE(second);
    TVxParcel note;
    ASSERT_TRUE(first->channel.ReceiveResponse(12, note));
    EXPECT_TRUE(first->channel.WaitClosed());
    TRecordSet rows;
    EXPECT_FALSE(m_client.Select(first.get(), "select 1 as one", rows));
    EXPECT_TRUE(m_client.Select(second.get(), "select 1 as one", rows));

    auto svc1 = m_client.LogIn(TNodeProcess::kServiceUser, TNodeProcess::kServicePassword);
    auto svc2 = m_client.LogIn(TNodeProcess::kServiceUser, TNodeProcess::kServicePassword);
    ASSERT_TRUE(svc1 && svc2);
    // Both sessions stay; each runs the login look-up.
    const std::string lookup = "SELECT top 1 * FROM [T_User] WHERE LoginName='" + account.loginName +
                               "' AND LoginPassWord='" + SiteLogin::PasswordDigest(account.password) + "'";
    EXPECT_TRUE(m_client.Select(svc1.get(), lookup, rows));
    EXPECT_TRUE(m_client.Select(svc2.get(), lookup, rows));
}

// A task is accepted only with a matching live session, or with admin credentials that check out.
// A session id paired with another user's name, or a session id off by one, is refused. So are
// wrong or unknown admin credentials, and a task parcel relabelled with the message flag.
TEST_F(NodeSession, TasksNeedALiveSessionOrRegisteredCredentials)
{
    const auto& account = s_node->DemoAccounts().at(0);
    auto s = m_client.LogIn(account.loginName, account.password);
    ASSERT_TRUE(s);
    TRecordSet rows;
    std::string error;
    EXPECT_TRUE(m_client.Select(s.get(), "select 1 as one", rows, &error)) << error;

    TTestSession forged;
    forged.user = "shipper";  // another user's name with this session id
    forged.sessionId = s->sessionId;
    EXPECT_FALSE(m_client.Select(&forged, "select 1 as one", rows, &error));
    // Plugin formats errors as ErrorCode-ErrorText, so the first seven characters here are the
    // error code.
    EXPECT_EQ(error.substr(0, 7), "0100101");
    forged.user = account.loginName;
    forged.sessionId = s->sessionId + 1;
    EXPECT_FALSE(m_client.Select(&forged, "select 1 as one", rows));

    TVxParcel in, out;
    in.PutCodePageString("StrSql", "select 1 as one");
    // With a null session, TaskRequest authenticates with _Admin_Id/_Admin_Password. Here those
    // are a demo user's own credentials rather than the service account's.
    EXPECT_TRUE(m_client.Plugin(nullptr, "GetDetail", in, out, &error, account.loginName, account.password))
        << error;
    EXPECT_FALSE(m_client.Plugin(nullptr, "GetDetail", in, out, &error, account.loginName, "wrong"));
    EXPECT_FALSE(m_client.Plugin(nullptr, "GetDetail", in, out, &error, "nobody", ""));

    TVxParcel wrongFlag, response;
    TNodeTestClient::TaskRequest(wrongFlag, s.get(), 7);
    wrongFlag.PutSecureString("SystemFlag", "Message_Request");
    ASSERT_TRUE(m_client.Task(wrongFlag, response));
    EXPECT_FALSE(response.GetBoolean("ProcessResult"));
}

// Covers registration (task 2), look-up (task 83), update (task 3) and a session task (task 7).
// Later steps depend on earlier ones: the site login must exist before the service account can
// register "newcomer", and the update needs that registration.
TEST_F(NodeSession, UserRegistryTasks)
{
    // The client's first login: the service account registers the site user, with his password.
    ASSERT_FALSE(AddSiteLogin(*s_node, "newcomer", "pw1").empty());
    TVxParcel add, response;
    TNodeTestClient::TaskRequest(add, nullptr, 2);
    add.PutSecureString("UserId", "newcomer");
    add.PutSecureString("UserName", "this is newcomer");
    add.PutSecureString("UserPassword", "pw1");
    add.PutInteger("UserType", 1);
    add.PutSecureString("UserAttr", "");
    add.PutSecureString("UserDesc", "");
    ASSERT_TRUE(m_client.Task(add, response));
    EXPECT_TRUE(response.GetBoolean("ProcessResult")) << response.GetSecureString("ErrorText");
    // Sending the identical parcel again must fail with the exact duplicate text.
    ASSERT_TRUE(m_client.Task(add, response));
    EXPECT_FALSE(response.GetBoolean("ProcessResult"));
    EXPECT_EQ(response.GetSecureString("ErrorText"), "UserId already exists.");

    // Another user may not register users.
    TVxParcel byUser;
    // Admin credentials of a regular user, not the service account. Registration must be refused
    // for them.
    TNodeTestClient::TaskRequest(byUser, nullptr, 2, "newcomer", "pw1");
    byUser.PutSecureString("UserId", "intruder");
    byUser.PutSecureString("UserPassword", "x");
    ASSERT_TRUE(m_client.Task(byUser, response));
    EXPECT_FALSE(response.GetBoolean("ProcessResult"));

    TVxParcel get;
    TNodeTestClient::TaskRequest(get, nullptr, 83);
    // Upper case in the request, yet the reply gives the stored lower-case id and leaves out the
    // password.
    get.PutSecureString("UserId", "NEWCOMER");
    ASSERT_TRUE(m_client.Task(get, response));
    EXPECT_TRUE(response.GetBoolean("ProcessResult"));
    EXPECT_EQ(response.GetSecureString("UserId"), "newcomer");
    EXPECT_EQ(response.GetInteger("UserType"), 1);
    EXPECT_FALSE(response.ItemExists("UserPassword"));

    // A user changes his own password, and logs in with it; not someone else's.
    auto s = m_client.LogIn("newcomer", "pw1");
    ASSERT_TRUE(s);
    TVxParcel update;
    TNodeTestClient::TaskRequest(update, s.get(), 3);
    update.PutSecureString("OldUserId", "newcomer");
    update.PutSecureString("UserId", "newcomer");
    update.PutSecureString("UserName", "this is newcomer");
    update.PutSecureString("UserPassword", "pw2");
    update.PutInteger("UserType", 1);
    ASSERT_TRUE(m_client.Task(update, response));
    EXPECT_TRUE(response.GetBoolean("ProcessResult"));
    // After the change, only the new password works.
    EXPECT_TRUE(m_client.LogIn("newcomer", "pw2"));
    EXPECT_FALSE(m_client.LogIn("newcomer", "pw1"));
    auto s2 = m_client.LogIn("newcomer", "pw2");
    ASSERT_TRUE(s2);
    TVxParcel other;
    TNodeTestClient::TaskRequest(other, s2.get(), 3);
    // A live session tries to set another demo user's password. It must be refused.
    other.PutSecureString("OldUserId", s_node->DemoAccounts().at(2).loginName);
    other.PutSecureString("UserId", s_node->DemoAccounts().at(2).loginName);
    other.PutSecureString("UserPassword", "stolen");
    ASSERT_TRUE(m_client.Task(other, response));
    EXPECT_FALSE(response.GetBoolean("ProcessResult"));

    TVxParcel stored;
    TNodeTestClient::TaskRequest(stored, s2.get(), 7);
    ASSERT_TRUE(m_client.Task(stored, response));
    EXPECT_TRUE(response.GetBoolean("ProcessResult"));
    EXPECT_TRUE(response.ItemExists("MessageIdList"));
}

// SetIntProp targets the caller's own connection id and succeeds. The same task from a's session
// naming b's connection id must fail.
TEST_F(NodeSession, IntPropOnlyOnTheCallersOwnChannel)
{
    auto a = m_client.LogIn(s_node->DemoAccounts().at(0).loginName, s_node->DemoAccounts().at(0).password);
    auto b = m_client.LogIn(s_node->DemoAccounts().at(2).loginName, s_node->DemoAccounts().at(2).password);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(m_client.SetIntProp(*a, 1));
    TVxParcel request, response;
    TNodeTestClient::TaskRequest(request, a.get(), 115);
    request.PutInt64("ConnectionId", b->connectionId);
    request.PutInteger("IntProp", 1);
    ASSERT_TRUE(m_client.Task(request, response));
    EXPECT_FALSE(response.GetBoolean("ProcessResult"));
}

}  // namespace
