// The client through a node that goes away: the login tells a lost connection from a wrong
// password, server calls made while the connection is down say so at once and work again once it
// is back, and the status line follows the connection (also when the re-login is refused).
#include "ConnectionStatus.h"
#include "DemoNodeSuite.h"
#include "DllPlugin.h"
#include "Login.h"
#include "OwnNodeLoginFixture.h"
#include "QtPrint.h"
#include "RecordSet.h"
#include "ScriptedPeer.h"
#include "ServerCall.h"
#include "SocketPool.h"
#include "VxMisc.h"
#include "WindowManagerCell.h"

#include <QLabel>

#include <chrono>

namespace {

using namespace std::chrono_literals;

const QString kNotReached = QStringLiteral("对不起，连接服务器失败，请先配置联网参数后再试");
const QString kWrongPassword = QStringLiteral("密码有误！请重新输入");

// A demo node of the test's own (it is killed), and a data module pointed at it.
class NodeAway : public OwnNodeLoginFixture {
protected:
    void SetUp() override
    {
        OwnNodeLoginFixture::SetUp();
        if (!HasFatalFailure()) StartClient();
    }

    // The login window's answer to a name and password.
    QStringList LoginWindowSays(const std::string& name, const std::string& password)
    {
        m_boxes.clear();
        TLoginForm form;
        form.show();
        form.edtName->setText(QString::fromStdString(name));
        form.bsknpswrdt->setText(QString::fromStdString(password));
        form.btnLogin->click();
        EXPECT_TRUE(form.isVisible());
        return Texts();
    }
    std::string UserIdQuery() const
    {
        return "select UserId from T_User where LoginName='" + Demo().loginName + "'";
    }
};

TEST_F(NodeAway, TheLoginTellsAWrongPasswordFromANodeThatIsGone)
{
    EXPECT_EQ(LoginWindowSays(Demo().loginName, "not-" + Demo().password), QStringList{kWrongPassword});
    EXPECT_EQ(DataModule1->CheckUserInfo(Demo().loginName, "not-" + Demo().password), LoginResult::kRefused);

    m_node->Kill();
    EXPECT_EQ(LoginWindowSays(Demo().loginName, Demo().password), QStringList{kNotReached});
    EXPECT_EQ(DataModule1->CheckUserInfo(Demo().loginName, Demo().password), LoginResult::kNoConnection);
    EXPECT_EQ(DataModule1->UserConnLogin(Demo().loginName, Demo().password), LoginResult::kNoConnection);
}

// The node goes away while the channel is still believed open (its close not yet seen): each
// step fails on the way, and says so instead of blaming the password or the registration.
TEST_F(NodeAway, ANodeLostHalfwayIsNoWrongPassword)
{
    struct Step {
        const char* name;
        std::function<std::string()> run;
    };
    const std::vector<Step> steps = {
        {"CheckUserInfo", [&] { return DataModule1->CheckUserInfo(Demo().loginName, Demo().password); }},
        {"UserConnLogin", [&] { return DataModule1->UserConnLogin(Demo().loginName, Demo().password); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(m_node->Restart()) << m_node->Error();
        ASSERT_TRUE(Conn().Connect());
        m_node->Kill();  // no event runs between this and the step
        EXPECT_EQ(step.run(), LoginResult::kNoConnection);
        Conn().Disconnect();
    }
}

TEST_F(NodeAway, CallsWhileReconnectingSaySoAndWorkAgainAfterwards)
{
    ASSERT_TRUE(LogIn());
    Conn().SetConnectionIntProp(88);
    int reconnects = 0;
    Conn().OnReconnect = [&](QObject*) { ++reconnects; };
    QLabel line;
    new TConnectionStatus(&line, &Conn());
    EXPECT_EQ(line.text(), TConnectionStatus::Text(TConnectionState::Online, false,
                                                   QString::fromStdString(Demo().loginName)));

    m_node->Kill();
    ASSERT_TRUE(WaitProcessingMessagesUntil(
        [&] { return line.text().endsWith(QStringLiteral("正在重新连接…")); }, 10000))
        << line.text().toStdString();
    EXPECT_EQ(Conn().State(), TConnectionState::Reconnecting);

    TServerCall server(DataModule1->dlplgn1, &Conn());
    TRecordSet rows;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(server.Rows(UserIdQuery(), rows));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "no waiting for a time-out";
    EXPECT_TRUE(server.Offline());
    EXPECT_EQ(server.ErrorText(), TServerCall::kReconnectingText);
    EXPECT_EQ(server.UserNotice("提交失败！"), TServerCall::kReconnectingText);
    EXPECT_EQ(server.UserNotice(QStringLiteral("提交失败！")),
              QString::fromUtf8(TServerCall::kReconnectingText));
    EXPECT_EQ(TServerCall(DataModule1->dlplgn1, &Conn()).Value(UserIdQuery(), "UserId"), "");

    ASSERT_TRUE(m_node->Restart()) << m_node->Error();
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return reconnects == 1; }, 30000)) << m_node->Log();
    EXPECT_TRUE(line.text().endsWith(QStringLiteral("已连接"))) << line.text().toStdString();
    TServerCall again(DataModule1->dlplgn1, &Conn());
    ASSERT_TRUE(again.Rows(UserIdQuery(), rows)) << again.ErrorText();
    EXPECT_FALSE(rows.IsEmpty());
    EXPECT_FALSE(again.Offline());
    EXPECT_EQ(again.UserNotice("提交失败！"), "提交失败！");
    EXPECT_EQ(again.UserNotice(QStringLiteral("提交失败！")), QStringLiteral("提交失败！"));
    EXPECT_TRUE(m_boxes.empty()) << Texts().join(u'|').toStdString();

    // A deliberate logout is offline, and calls say that instead.
    DataModule1->UserConnLogout();
    ASSERT_TRUE(
        WaitProcessingMessagesUntil([&] { return line.text().endsWith(QStringLiteral("离线")); }, 10000));
    EXPECT_FALSE(again.Rows(UserIdQuery(), rows));
    EXPECT_EQ(again.ErrorText(), TServerCall::kOfflineText);
}

TEST_F(NodeAway, ASupplantAfterAReconnectStillEndsTheProgram)
{
    ASSERT_TRUE(LogIn());
    int reconnects = 0;
    Conn().OnReconnect = [&](QObject*) { ++reconnects; };
    ASSERT_TRUE(m_node->Restart()) << m_node->Error();
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return reconnects == 1; }, 30000)) << m_node->Log();
    WindowManager::ClearTerminated();

    TUserConnection elsewhere;
    PointAtNode(elsewhere, *m_node);
    elsewhere.SetUserId(Demo().loginName);
    elsewhere.SetUserPassword(Demo().password);
    ASSERT_TRUE(elsewhere.Connect() && elsewhere.Login());

    ASSERT_TRUE(WaitProcessingMessagesUntil([] { return WindowManager::Terminated(); }, 10000))
        << m_node->Log();
    WaitProcessingMessages(1500);  // past the first pauses: nothing comes back
    EXPECT_EQ(Conn().State(), TConnectionState::Offline);
    EXPECT_FALSE(Conn().LoggedIn());
    EXPECT_EQ(reconnects, 1);
    EXPECT_TRUE(elsewhere.LoggedIn());
    WindowManager::ClearTerminated();
}

TEST(ConnectionStatus, OneLinePerState)
{
    const QString name = QStringLiteral("demo");
    struct Case {
        TConnectionState state;
        bool refused;
        QString ending;
    };
    const Case cases[] = {
        {TConnectionState::Online, false, QStringLiteral("已连接")},
        {TConnectionState::Connecting, false, QStringLiteral("正在连接…")},
        {TConnectionState::Reconnecting, false, QStringLiteral("正在重新连接…")},
        {TConnectionState::Offline, false, QStringLiteral("离线")},
        {TConnectionState::Offline, true, QStringLiteral("离线（登录已失效，请重新登录）")},
    };
    for (const Case& c : cases) {
        const QString line = TConnectionStatus::Text(c.state, c.refused, name);
        EXPECT_TRUE(line.startsWith(QStringLiteral("当前用户：demo"))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(c.ending)) << line.toStdString();
    }
}

// Against a scripted node: the password changed elsewhere, so the automatic re-login is refused.
// The line says so, one message box explains what to do, and an earlier state handler still runs.
TEST(ConnectionStatus, ARefusedReloginIsToldOnce)
{
    TScriptedNode node;
    TSocketPool::TOptions options;
    options.reaperInterval = 0ms;
    options.reuseDelay = 0ms;
    TSocketPool pool(options);
    TUserConnection conn;
    conn.SetSocketPool(&pool);
    conn.SetUserId("alice");
    conn.SetUserPassword("secret");
    node.Configure(conn);
    TConnectionTimings t = conn.Timings();
    t.reconnectFirstDelayMs = 50;
    conn.SetTimings(t);
    std::vector<AppMessage::Box> boxes;
    AppMessage::SetHandler([&](const AppMessage::Box& box) {
        boxes.push_back(box);
        return true;
    });
    int earlier = 0;
    conn.OnStateChange = [&](QObject*) { ++earlier; };

    QLabel line;
    new TConnectionStatus(&line, &conn, [] { return QStringLiteral("alice"); });
    ASSERT_TRUE(conn.Connect() && conn.Login());
    EXPECT_EQ(line.text(), TConnectionStatus::Text(TConnectionState::Online, false, QStringLiteral("alice")));
    node.loginSucceeds = false;
    node.messagePort.CloseConnections();
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return !boxes.empty(); }, 10000));
    WaitProcessingMessages(300);
    EXPECT_EQ(line.text(), TConnectionStatus::Text(TConnectionState::Offline, true, QStringLiteral("alice")));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, TConnectionStatus::RefusedNotice());
    EXPECT_GE(earlier, 3);  // connecting, online, reconnecting, offline
    AppMessage::SetHandler({});
}

}  // namespace
