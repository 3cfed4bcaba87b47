// The project's own middleware classes against a running kestrix-node: the client's login,
// plug-in calls, pushed plug-in messages and supplanting, as the application uses them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

#include "DemoNodeSuite.h"
#include "DllPlugin.h"
#include "MsgReceiver.h"
#include "RecordSet.h"
#include "SiteLogin.h"
#include "SiteUsers.h"
#include "UserConnection.h"
#include "UserManage.h"
#include "VxParcel.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

class NodeClient : public DemoNodeSuite<NodeClient> {
protected:
    // A connection set up as the data module sets it up, pointed at the test node.
    static std::unique_ptr<TUserConnection> Connection()
    {
        auto c = std::make_unique<TUserConnection>();
        PointAtNode(*c, *s_node);
        return c;
    }

    static std::unique_ptr<TDllPlugin> Plugin(TUserConnection& c)
    {
        auto p = std::make_unique<TDllPlugin>();
        p->SetUserConnection(&c);
        p->SetTargetNodeId(TNodeProcess::kNodeId);
        p->SetTargetDatabaseId("LDB");
        p->SetTaskTimeout(10);
        return p;
    }
};

TEST_F(NodeClient, LoginQueryRegistrationAndPushesAsTheClientDoesThem)
{
    const auto& demo = s_node->DemoAccounts().at(0);
    auto conn = Connection();
    ASSERT_TRUE(conn->Connect());
    EXPECT_NE(conn->ConnectionId(), 0);

    // Before the login the client looks the user up under the service account.
    conn->SetUserId(TNodeProcess::kServiceUser);
    conn->SetUserPassword(TNodeProcess::kServicePassword);
    auto plugin = Plugin(*conn);
    TVxParcel in, out;
    in.PutCodePageString("StrSql", "SELECT top 1 * FROM [T_User] WHERE LoginName='" + demo.loginName +
                                       "' AND LoginPassWord='" + SiteLogin::PasswordDigest(demo.password) +
                                       "'");
    ASSERT_TRUE(plugin->BinaryRPC("GetDetail", "", in, out));
    TRecordSet rows;
    ASSERT_TRUE(out.GetDataSet("CustomerList", rows));
    EXPECT_EQ(rows.RowCount(), 1);

    // A site user that is not a middleware user yet: the service account registers him, with
    // the password the site knows him by.
    ASSERT_FALSE(AddSiteLogin(*s_node, "firsttimer", "pw").empty());
    ASSERT_TRUE(conn->Login());
    TUserManage users;
    users.SetUserConnection(conn.get());
    users.SetTargetNodeId(TNodeProcess::kNodeId);
    std::unique_ptr<TVxParcel> found;
    EXPECT_FALSE(users.GetUser("firsttimer", found));
    ASSERT_TRUE(users.AddUser("firsttimer", "this is firsttimer", "pw", 1, "", ""));
    EXPECT_FALSE(users.AddUser("firsttimer", "this is firsttimer", "pw", 1, "", ""));
    std::string code, text;
    users.GetLastError(code, text);
    EXPECT_EQ(text, "UserId already exists.");

    // The user's own session: the main window tags its connection and listens.
    ASSERT_TRUE(conn->Logout());
    WaitFor([&] { return !conn->Connected(); });
    conn->SetUserId(demo.loginName);
    conn->SetUserPassword(demo.password);
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(conn->Login());
    ASSERT_TRUE(conn->SetConnectionIntProp(1));
    TMsgReceiver receiver;
    receiver.SetUserConnection(conn.get());
    std::string kind, from;
    int rowsPushed = -1;
    receiver.OnPluginMessage = [&](const TVxParcel& msg, const std::string& dll, std::int32_t) {
        kind = msg.GetCodePageString("MessageBody");
        from = dll;
        TRecordSet r;
        rowsPushed = msg.GetDataSet("CustomerList", r) ? r.RowCount() : 0;
    };
    receiver.SetActive(true);

    // Another user publishes a vehicle source.
    const auto& carrier = s_node->DemoAccounts().at(2);
    auto other = Connection();
    other->SetUserId(carrier.loginName);
    other->SetUserPassword(carrier.password);
    ASSERT_TRUE(other->Connect() && other->Login());
    auto publisher = Plugin(*other);
    in.Clear();
    in.PutCodePageString("StrSql", "select UserId from T_User where LoginName='" + carrier.loginName + "'");
    ASSERT_TRUE(publisher->BinaryRPC("GetDetail", "", in, out));
    ASSERT_TRUE(out.GetDataSet("CustomerList", rows));
    TVxParcel add, result;
    add.PutString("TargetNodeId", TNodeProcess::kNodeId);
    add.PutInteger("TargetUserType", 0);
    add.PutInteger("BroadcastMode", 1);
    add.PutCodePageString(
        "strSQL",
        "INSERT INTO [T_CarInformation]([Title],[StartArea],[ArrivedArea],[CarNote],[UserId],"
        "[AddTime],[InsertTime]) VALUES ('空车','1','2','求货','" +
            rows.FieldByName("UserId").AsText() + "','2030-1-1 8:00:00','2030-1-1 8:00:00')");
    ASSERT_TRUE(publisher->BinaryRPC("CSPlugin_Add", "", add, result));
    EXPECT_FALSE(result.GetCodePageString("resultValue").empty());
    ASSERT_TRUE(WaitFor([&] { return !kind.empty(); }));
    EXPECT_EQ(kind, "2");
    EXPECT_EQ(from, "CSPlugin");
    EXPECT_EQ(rowsPushed, 1);

    // A refused statement comes back as the server's error.
    in.Clear();
    in.PutCodePageString("StrSql", "delete from T_CarInformation");
    EXPECT_FALSE(publisher->BinaryRPC("GetDetail", "", in, out));
    publisher->GetLastError(code, text);
    EXPECT_EQ(code, "0105303");
    EXPECT_FALSE(text.empty());

    // The same user logging in elsewhere supplants this connection.
    bool supplanted = false;
    conn->OnUserSupplant = [&](QObject*) { supplanted = true; };
    auto elsewhere = Connection();
    elsewhere->SetUserId(demo.loginName);
    elsewhere->SetUserPassword(demo.password);
    ASSERT_TRUE(elsewhere->Connect() && elsewhere->Login());
    EXPECT_TRUE(WaitFor([&] { return supplanted && !conn->Connected(); }));
    EXPECT_TRUE(elsewhere->LoggedIn());
}

}  // namespace
