// The login window driven through its widgets, with the message boxes answered by the test.
// These cases need no node: a closed port, or a listener that accepts and stays silent.
#include "LoginFixture.h"

#include <QTcpServer>
#include <QTimer>
#include <QUrl>

namespace {

using LoginFormTest = LoginFixture;

TEST_F(LoginFormTest, EmptyNameOrPasswordIsRefusedBeforeAnyExchange)
{
    // Both ports are closed, so any exchange that started would fail to connect; the last check
    // shows none was tried.
    StartModule(ClosedPort(), ClosedPort());
    TLoginForm form;
    // An empty name and a password of spaces get the same refusal, so the password is judged blank
    // after trimming.
    for (const auto& [name, password] : {std::pair{"", "pw"}, std::pair{"zhang", "   "}}) {
        m_boxes.clear();
        form.edtName->setText(name);
        form.bsknpswrdt->setText(password);
        form.btnLogin->click();
        EXPECT_EQ(Texts(), QStringList{QStringLiteral("用户名或密码都不能为空！请重新输入！")});
    }
    EXPECT_FALSE(DataModule1->conUserConn->Connected());
}

TEST_F(LoginFormTest, NoServerTellsToConfigureTheNetworkAndStays)
{
    StartModule(ClosedPort(), ClosedPort());
    TLoginForm form;
    form.show();
    form.edtName->setText(QStringLiteral("zhang"));
    form.bsknpswrdt->setText(QStringLiteral("pw"));
    form.btnLogin->click();
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("对不起，连接服务器失败，请先配置联网参数后再试")});
    EXPECT_TRUE(form.isVisible());
    // After the failure the form leaves its busy state and enables the button again for another
    // try.
    EXPECT_FALSE(form.Busy());
    EXPECT_TRUE(form.btnLogin->isEnabled());
}

TEST_F(LoginFormTest, ASecondExchangeNeverStartsWhileOneRuns)
{
    // The message port accepts and never answers; the task port is closed, so the user query
    // fails once the connect has given up waiting for its connection id.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    int accepted = 0;
    // Counts every connection accepted. The sockets stay open and get no answer, so each exchange
    // waits until it gives up.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (silent.hasPendingConnections()) {
            silent.nextPendingConnection();
            ++accepted;
        }
    });
    StartModule(silent.serverPort(), ClosedPort());
    TConnectionTimings timings = DataModule1->conUserConn->Timings();
    // Shortens the wait for a connection id to 800 ms, so the exchange fails soon after the 300 ms
    // probe has run.
    timings.addressBookWaitMs = 800;
    DataModule1->conUserConn->SetTimings(timings);

    TLoginForm form;
    form.show();
    form.edtName->setText(QStringLiteral("zhang"));
    form.bsknpswrdt->setText(QStringLiteral("pw"));
    bool sawBusy = false;
    // Fires while the first exchange is still waiting, since click processes events during the
    // exchange. It records the busy state: controls disabled and a status shown. It then presses
    // again and calls CheckUserInfo directly; that call answers "-1", and the accepted count shows
    // no second connection was made.
    QTimer::singleShot(300, [&] {
        sawBusy = form.Busy() && !form.btnLogin->isEnabled() && !form.edtName->isEnabled() &&
                  !form.lblStatus->text().isEmpty();
        form.btnLoginClick();  // a second press, as a queued click would arrive
        EXPECT_EQ(DataModule1->CheckUserInfo("li", "pw"), "-1");
    });
    form.btnLogin->click();

    EXPECT_TRUE(sawBusy);
    EXPECT_EQ(accepted, 1);
    // The query could not reach the node: a connection failure, not an unknown user.
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("对不起，连接服务器失败，请先配置联网参数后再试")});
    EXPECT_FALSE(form.Busy());
    // The status text is cleared once the exchange ends.
    EXPECT_TRUE(form.lblStatus->text().isEmpty());
}

TEST_F(LoginFormTest, CancelDuringAnExchangeClosesTheWindowWhenItEnds)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    StartModule(silent.serverPort(), ClosedPort());
    TConnectionTimings timings = DataModule1->conUserConn->Timings();
    timings.addressBookWaitMs = 600;
    DataModule1->conUserConn->SetTimings(timings);

    TLoginForm form;
    form.edtName->setText(QStringLiteral("zhang"));
    form.bsknpswrdt->setText(QStringLiteral("pw"));
    // The click starts only once exec's event loop runs. The close comes 200 ms later, while the
    // 600 ms wait is still in progress, and exec returns kCancelled only after the exchange ends,
    // without any box.
    QTimer::singleShot(0, &form, [&] {
        QTimer::singleShot(200, &form, [&] { form.close(); });
        form.btnLogin->click();
    });
    EXPECT_EQ(form.exec(), TLoginForm::kCancelled);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(LoginFormTest, CheckboxesLinksAndRememberedFilling)
{
    StartModule(ClosedPort(), ClosedPort());
    {
        TLoginStore store(m_dir.path());
        store.Remember(QStringLiteral("Zhang"), QStringLiteral("pw-z"), QStringLiteral("2024-05-03 09:05:07"),
                       true, true);
        store.Remember(QStringLiteral("li"), QStringLiteral("pw-l"), QStringLiteral("2024-05-03 09:05:07"),
                       true, false);
        // li is remembered, but with pwdState 0, so the password must not be filled for it.
        store.Profile().WriteString(QStringLiteral("li"), QStringLiteral("pwdState"), QStringLiteral("0"));
    }
    TLoginForm form;
    form.show();

    // "自动登录" needs the password remembered.
    form.bsknchckrdbxAuto->click();
    // Checking "自动登录" also checks "记住密码". The next two steps clear both boxes, so the fills below
    // start from unchecked boxes.
    EXPECT_TRUE(form.bsknchckrdbxPwd->isChecked());
    form.bsknchckrdbxAuto->click();
    form.bsknchckrdbxPwd->setChecked(false);

    form.edtName->setText(QStringLiteral("li"));  // remembered without its password
    EXPECT_TRUE(form.bsknpswrdt->text().isEmpty());
    EXPECT_FALSE(form.bsknchckrdbxPwd->isChecked());

    // Lookup ignores case. Typing zhang brings up the remembered Zhang, replaces the name with the
    // stored spelling and checks both boxes.
    form.edtName->setText(QStringLiteral("zhang"));
    EXPECT_EQ(form.edtName->text(), QStringLiteral("Zhang"));
    EXPECT_EQ(form.bsknpswrdt->text(), QStringLiteral("pw-z"));
    EXPECT_TRUE(form.bsknchckrdbxPwd->isChecked());
    EXPECT_TRUE(form.bsknchckrdbxAuto->isChecked());

    std::vector<QUrl> opened;
    // Captures URLs instead of opening them. The clicks on lbl2 and lbl1 give the register page
    // and then the password page, and btnTryUser opens no URL at all. Resetting the opener to
    // empty keeps later tests from sharing the capture.
    TLoginForm::SetUrlOpener([&](const QUrl& url) { opened.push_back(url); });
    QTest::mouseClick(form.lbl2, Qt::LeftButton);
    QTest::mouseClick(form.lbl1, Qt::LeftButton);
    form.btnTryUser->click();
    TLoginForm::SetUrlOpener({});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[0].toString().endsWith(QStringLiteral("/member/register.html")));
    EXPECT_TRUE(opened[1].toString().endsWith(QStringLiteral("/member/getpwd1.aspx")));

    form.btnCancel->click();
    EXPECT_EQ(form.result(), TLoginForm::kCancelled);
    EXPECT_TRUE(m_boxes.empty());
}

}  // namespace
