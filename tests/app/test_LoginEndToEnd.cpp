// The login against a demo kestrix-node: the window, the two exchange steps, remembered accounts,
// the automatic login and the daily cache refresh.
#include "CacheDb.h"
#include "CacheSync.h"
#include "DataModuleCell.h"
#include "Login.h"
#include "LoginNodeFixture.h"
#include "UserManage.h"
#include "VxMisc.h"

#include <QDate>

namespace {

using LoginEndToEnd = LoginNodeFixture;

// Gives -1 when the query returns no record set, so a missing table fails the count checks instead
// of passing as an empty one.
int CountRows(const char* table)
{
    const auto rows = QueryCacheTable(std::string("select count(*) as N from ") + table);
    return rows ? std::stoi(rows->FieldByName("N")) : -1;
}

TEST_F(LoginEndToEnd, WrongPasswordIsRefusedAndTheWindowStays)
{
    StartWithNode();
    TLoginForm form;
    form.show();
    Type(form, Demo(0).loginName, "not-" + Demo(0).password);
    form.btnLogin->click();
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("密码有误！请重新输入")});
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(SessionLoginName.empty());
    // The connection may still be logged in from an earlier step, but it must not be logged in as
    // the demo user.
    EXPECT_FALSE(DataModule1->conUserConn->LoggedIn() &&
                 DataModule1->conUserConn->UserId() == Demo(0).loginName);
}

TEST_F(LoginEndToEnd, FirstLoginRegistersTheUserAndTheSecondGoesStraightThrough)
{
    const std::string userId = AddSiteUser("newcomer", "fresh-pw1");
    ASSERT_FALSE(userId.empty());
    StartWithNode();

    // On the first check the node registers the site user, and the answer is the login name; the
    // session globals are filled, with grade 2.
    EXPECT_EQ(DataModule1->CheckUserInfo("newcomer", "fresh-pw1"), "newcomer");
    EXPECT_EQ(SessionLoginName, "newcomer");
    EXPECT_EQ(SessionUserId, userId);
    EXPECT_EQ(SessionPassword, "fresh-pw1");
    EXPECT_EQ(SessionGradeId, "2");
    EXPECT_EQ(DataModule1->UserConnLogin("newcomer", "fresh-pw1"), "newcomer");
    EXPECT_TRUE(DataModule1->conUserConn->LoggedIn());
    EXPECT_EQ(DataModule1->conUserConn->UserName(), "this is newcomer");
    DataModule1->UserConnLogout();

    TLoginForm form;
    form.show();
    Type(form, "newcomer", "fresh-pw1");
    form.btnLogin->click();
    EXPECT_EQ(form.result(), TLoginForm::kLoggedIn);
    EXPECT_TRUE(m_boxes.empty()) << Texts().join(u'|').toStdString();
    EXPECT_EQ(DataModule1->conUserConn->UserId(), "newcomer");
    DataModule1->UserConnLogout();
    // Once registered, the same check answers "Success Login" instead of the name.
    EXPECT_EQ(DataModule1->CheckUserInfo("newcomer", "fresh-pw1"), "Success Login");
}

TEST_F(LoginEndToEnd, ASiteUserWhoseMiddlewarePasswordDiffersNeverGetsTheServiceSession)
{
    ASSERT_FALSE(AddSiteUser("mover", "old-pw").empty());
    StartWithNode();
    // The middleware knows him with an older password: registered with it (the node wants the
    // site's password for that), then the site changed it.
    TUserConnection& conn = *DataModule1->conUserConn;
    ASSERT_TRUE(conn.Connect());
    conn.SetUserId("admin");
    conn.SetUserPassword("947");
    ASSERT_TRUE(conn.Login());
    ASSERT_TRUE(DataModule1->UserManage1->AddUser("mover", "mover", "old-pw", 1, "", ""));
    DataModule1->UserConnLogout();
    ASSERT_TRUE(SetSitePassword("mover", "site-pw"));

    TLoginForm form;
    form.show();
    Type(form, "mover", "site-pw");
    form.btnLogin->click();
    EXPECT_EQ(form.result(), TLoginForm::kLoggedIn) << Texts().join(u'|').toStdString();
    // The session is the one the node opened for him, not the service account's.
    EXPECT_TRUE(conn.LoggedIn());
    // The session belongs to mover himself, so the form did not fall back to the admin account
    // used above.
    EXPECT_EQ(conn.UserName(), "mover");
}

TEST_F(LoginEndToEnd, RememberThenForget)
{
    StartWithNode();
    const auto& demo = Demo(0);
    {
        TLoginForm form;
        form.show();
        Type(form, demo.loginName, demo.password);
        // The form checks "记住密码" along with "自动登录", which is why pwdState reads 1 below.
        form.bsknchckrdbxAuto->click();  // checks "记住密码" too
        form.btnLogin->click();
        ASSERT_EQ(form.result(), TLoginForm::kLoggedIn) << Texts().join(u'|').toStdString();
    }
    const QString section = QString::fromStdString(demo.loginName);
    {
        TLoginStore store(m_dir.path());
        const IniProfile& ini = store.Profile();
        EXPECT_EQ(ini.ReadString(section, "pwdState", ""), QStringLiteral("1"));
        EXPECT_EQ(ini.ReadString(section, "isLoginAudo", ""), QStringLiteral("1"));
        // The profile never holds the password in clear text; only ReadPassword gives it back.
        EXPECT_NE(ini.ReadString(section, "loginPwd", ""), QString::fromStdString(demo.password));
        EXPECT_EQ(store.ReadPassword(section), QString::fromStdString(demo.password));
        const auto time = ParseLoginTime(ini.ReadString(section, "loginTime", "").toStdString());
        ASSERT_TRUE(time.has_value());
        // loginTime must parse and fall within two minutes of now, which allows for a slow run.
        EXPECT_LT(std::abs(time->secsTo(QDateTime::currentDateTime())), 120);
    }
    DataModule1->UserConnLogout();
    {
        TLoginForm form;
        form.show();
        form.edtName->setText(section);
        EXPECT_EQ(form.bsknpswrdt->text(), QString::fromStdString(demo.password));
        // The remembered password is filled in when the name is typed. Unchecking "记住密码" before
        // logging in makes the login remove the account's whole section.
        form.bsknchckrdbxPwd->setChecked(false);
        form.btnLogin->click();
        ASSERT_EQ(form.result(), TLoginForm::kLoggedIn);
    }
    EXPECT_FALSE(TLoginStore(m_dir.path()).Profile().SectionExists(section));
}

TEST_F(LoginEndToEnd, AutomaticLoginConsidersOnlyTheLatestRememberedAccount)
{
    StartWithNode();
    // The first call only creates myini.ini and answers "0".
    EXPECT_EQ(TryAutoLogin(), "0");  // no myini.ini yet: created, nothing tried
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("myini.ini"))));

    const auto& older = Demo(0);
    const auto& newer = Demo(1);
    TLoginStore store(m_dir.path());
    store.Remember(QString::fromStdString(older.loginName), QString::fromStdString(older.password),
                   "2024-05-03 09:00:00", true, true);
    store.Remember(QString::fromStdString(newer.loginName), QString::fromStdString(newer.password),
                   "2024-05-04 09:00:00", true, false);
    // Only the account with the latest loginTime is considered. That is newer, whose auto flag is
    // off, so nothing is tried and no connection is opened, even though older has its flag on.
    EXPECT_EQ(TryAutoLogin(), "0");
    EXPECT_FALSE(DataModule1->conUserConn->Connected());

    store.Profile().WriteString(QString::fromStdString(newer.loginName), "isLoginAudo", "1");
    // With newer's flag set the login runs and answers "1", and no message box appears.
    EXPECT_EQ(TryAutoLogin(), "1");
    EXPECT_EQ(SessionLoginName, newer.loginName);
    EXPECT_TRUE(DataModule1->conUserConn->LoggedIn());
    EXPECT_EQ(DataModule1->conUserConn->UserName(), "this is " + newer.loginName);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(LoginEndToEnd, FirstLoginOfTheDayFillsTheCacheWithTheLastTwoDays)
{
    // A DateUpdate before today marks this as the first login of the day, which triggers the cache
    // fill.
    StartWithNode("[appconfig]\nDateUpdate=2000-01-01\n");
    const char* tables[] = {"T_SourceInformation", "T_CarInformation", "T_SpecialLine"};
    for (const char* table : tables) ASSERT_EQ(CountRows(table), 0) << table;

    ASSERT_EQ(DataModule1->CheckUserInfo(Demo(0).loginName, Demo(0).password), "Success Login");
    // The board is read under the user's own session, so the fill waits for the second step.
    for (const char* table : tables) EXPECT_EQ(CountRows(table), 0) << table;
    ASSERT_EQ(DataModule1->UserConnLogin(Demo(0).loginName, Demo(0).password), Demo(0).loginName);
    // The login hands the fill to the catch-up's worker and returns at once.
    TCacheSync* sync = DataModule1->CacheSync();
    bool complete = false;
    // complete records the flag that finished reports, which shows whether the worker saw the fill
    // through.
    QObject::connect(sync, &TCacheSync::finished, sync, [&](bool done) { complete = done; });
    // Events are processed while waiting, for up to 60 seconds, until the worker stops.
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return !sync->Running(); }, 60000));
    EXPECT_TRUE(complete);

    // The bound is 48 hours and one more minute before now. No cached row may be older, and the
    // extra minute allows for the time between the fill and this check.
    const std::string bound =
        QDateTime::currentDateTime().addSecs(-48 * 3600 - 60).toString("yyyy-MM-dd HH:mm:ss").toStdString();
    for (const char* table : tables) {
        EXPECT_GT(CountRows(table), 0) << table;
        const auto old = QueryCacheTable(std::string("select count(*) as N from ") + table +
                                         " where AddTime < '" + bound + "'");
        ASSERT_TRUE(old);
        EXPECT_EQ(old->FieldByName("N"), "0") << table;
    }
    IniProfile config(m_dir.filePath(QStringLiteral("AppConfig.ini")));
    // After the fill, DateUpdate holds today's date, so later logins today do not fill again.
    EXPECT_EQ(config.ReadString("appconfig", "DateUpdate", ""), QDate::currentDate().toString("yyyy-MM-dd"));
}

TEST_F(LoginEndToEnd, WithoutARefreshDateTheCacheIsLeftAlone)
{
    StartWithNode();
    ASSERT_EQ(DataModule1->CheckUserInfo(Demo(0).loginName, Demo(0).password), "Success Login");
    ASSERT_EQ(DataModule1->UserConnLogin(Demo(0).loginName, Demo(0).password), Demo(0).loginName);
    ASSERT_TRUE(WaitProcessingMessagesUntil([] { return !DataModule1->CacheSync()->Running(); }, 60000));
    // The worker still runs, but its report says the refresh was not enabled, and the cache stays
    // empty.
    EXPECT_FALSE(DataModule1->CacheSync()->LastReport().Enabled);
    EXPECT_EQ(CountRows("T_SourceInformation"), 0);
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("AppConfig.ini"))));
}

}  // namespace
