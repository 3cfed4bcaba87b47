// The profile and settings windows against a demo kestrix-node, logged in through the data module:
// the profile read, mirrored and saved (server and local T_User), the area lists by id, the
// start-up options in myini.ini and the autostart entry, the password change and a login with it.
#include "AccountSettings.h"
#include "DataHelpers.h"
#include "DemoLoginTest.h"
#include "DllPlugin.h"
#include "FakeSecretStore.h"
#include "InputLimits.h"
#include "LoginStore.h"
#include "ProfileQueries.h"
#include "ProfileWindows.h"
#include "SafeFile.h"
#include "StartupEntry.h"
#include "SystemSet.h"
#include "UserInfo.h"
#include "UserConnection.h"
#include "UserManage.h"
#include "WindowOpeners.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <string>
#include <vector>

namespace {

// Areas of the delivered tree; "鼓楼区" names four districts, Fuzhou's is not the first.
constexpr int kFujian = 13;
constexpr int kFuzhou = 350100;
constexpr int kFuzhouGulou = 350102;
constexpr int kZhejiang = 11;
constexpr int kHangzhou = 330100;
constexpr int kXihu = 330106;

// Values are quoted with doubled quotes and unset fields become empty strings, while the user id
// goes in unquoted.
TEST(AccountStatements, ValuesQuotedAndIdsNumbers)
{
    ProfileQueries::TProfileFields fields;
    fields.company = "O'Neil 物流";
    fields.qq = "1";
    EXPECT_EQ(
        *ProfileQueries::UserUpdate("12", fields),
        "update T_User set UserCompany='O''Neil 物流',UserHeadArea='',UserName='',UserEmail='',UserPhone='',"
        "Cellphone='',Fax='',QQ='1' where UserId=12");
    // The password goes into the statement as a digest, not as text; an empty password still
    // yields a statement.
    EXPECT_EQ(*AccountSettings::PasswordStatement("12", ""),
              "UPDATE [T_User] SET [LoginPassWord] ='D41D8CD98F00B204E9800998ECF8427E'  WHERE UserId=12");
    // An empty id or one that is not a plain number makes every builder return nothing.
    for (const char* bad : {"", "12 or 1=1", "12;delete from T_User"}) {
        EXPECT_FALSE(ProfileQueries::ProfileQuery(bad)) << bad;
        EXPECT_FALSE(ProfileQueries::UserUpdate(bad, fields)) << bad;
        EXPECT_FALSE(ProfileQueries::UserInfoUpdate(bad, fields, {})) << bad;
        EXPECT_FALSE(AccountSettings::PasswordStatement(bad, "x")) << bad;
    }
}

// The checks run in a fixed order, and the first failing one decides the result.
TEST(AccountStatements, PasswordChecks)
{
    using C = AccountSettings::TPasswordCheck;
    struct Case {
        const char *current, *fresh, *again;
        C result;
        const char* message;
    } cases[] = {
        {"", "a", "a", C::CurrentEmpty, "原密码不能为空！请重新输入！"},
        {"wrong", "a", "a", C::CurrentWrong, "原密码不正确！请重新输入！"},
        {" old ", "   ", "a", C::NewEmpty, "新密码不能为空！请重新输入！"},
        {"old", "a", "  ", C::AgainEmpty, "重复密码不能为空！请重新输入！"},
        {"old", "a", "b", C::Different, "前后密码不一致！请重新输入！"},
        {"old", " a ", "a", C::Ok, ""},
    };
    for (const Case& c : cases) {
        const C result = AccountSettings::CheckPasswords(
            QString::fromUtf8(c.current), QString::fromUtf8(c.fresh), QString::fromUtf8(c.again), "old");
        EXPECT_EQ(result, c.result) << c.current << "/" << c.fresh << "/" << c.again;
        EXPECT_EQ(AccountSettings::CheckMessage(result), QString::fromUtf8(c.message));
    }
}

// QuotedExec quotes the path for the entry's Exec line.
TEST(AutostartEntry, ExecQuotesThePathAndTheEntryIsTheUsersOwn)
{
    EXPECT_EQ(TStartupEntry::QuotedExec(QStringLiteral("/opt/kx/KestrixCargodex")),
              QStringLiteral("\"/opt/kx/KestrixCargodex\""));
    // Quote, dollar, backtick and backslash are escaped for Exec quoting and the backslashes
    // doubled again for the file's string escaping, giving two backslashes before each of the
    // first three and four for a backslash; % is doubled.
    EXPECT_EQ(TStartupEntry::QuotedExec(QStringLiteral("/a b/\"$x`\\100%")),
              QStringLiteral("\"/a b/\\\\\"\\\\$x\\\\`\\\\\\\\100%%\""));
    // A path with a line break yields no entry text, so it cannot add lines to the entry.
    EXPECT_TRUE(TStartupEntry::EntryText(QStringLiteral("/a\nExec=evil")).isEmpty());

    QTemporaryDir dir;
    const QString system = dir.filePath(QStringLiteral("system"));
    const QString user = dir.filePath(QStringLiteral("config/autostart"));
    const QString program = QStringLiteral("/opt/kx/KestrixCargodex");
    // A writable system folder is never used: the entry goes to the user's, created on demand.
    ASSERT_TRUE(QDir().mkpath(system));
    // The user folder does not exist yet; Apply creates it.
    const TStartupEntry entry(user, system, program);
    EXPECT_EQ(entry.Apply(true), TStartupEntry::TResult::Done);
    EXPECT_FALSE(QFile::exists(system + QStringLiteral("/softv2.desktop")));
    QFile written(user + QStringLiteral("/softv2.desktop"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("\nExec=\"/opt/kx/KestrixCargodex\"\n"));
    written.close();
    // Turning autostart off removes the user's entry, and removing one that is not there still
    // counts as done.
    EXPECT_EQ(entry.Apply(false), TStartupEntry::TResult::Done);
    EXPECT_FALSE(QFile::exists(user + QStringLiteral("/softv2.desktop")));
    EXPECT_EQ(entry.Apply(false), TStartupEntry::TResult::Done);  // nothing there: fine

    // An entry an older version left in the system folder goes whenever the setting is applied;
    // another program's file of the same name stays.
    const QString legacy = system + QStringLiteral("/softv2.desktop");
    // The system-folder file is removed only when its content is the text this program would
    // write; other content is left.
    ASSERT_TRUE(TSafeFile::WriteWhole(legacy, TStartupEntry::EntryText(program).toUtf8()));
    EXPECT_EQ(entry.Apply(true), TStartupEntry::TResult::Done);
    EXPECT_FALSE(QFile::exists(legacy));
    ASSERT_TRUE(TSafeFile::WriteWhole(legacy, "[Desktop Entry]\nName=Other\n"));
    EXPECT_EQ(entry.Apply(false), TStartupEntry::TResult::Done);
    EXPECT_TRUE(QFile::exists(legacy));

    // The user's folder cannot be made: skipped.
    const TStartupEntry none(QStringLiteral("/proc/kx-no-such/autostart"), QString(), program);
    EXPECT_EQ(none.Apply(true), TStartupEntry::TResult::NoFolder);
}

// The default target folder is autostart inside $XDG_CONFIG_HOME; the variable is restored or
// unset afterwards so later tests see the environment as it was.
TEST(AutostartEntry, DefaultFolderFollowsXdgConfigHome)
{
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    EXPECT_EQ(TStartupEntry().TargetFolder(), dir.filePath(QStringLiteral("autostart")));
    if (saved.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

// Each profile window must be registered by its class name for WindowOpeners to open it.
TEST(AccountInstaller, RegistersEveryWindow)
{
    InstallProfileWindows();
    for (const char* name : {"TFrmUserInfo", "TFrmSystemSet", "TfrmMySearchRecord", "TfrmMyAddCentRecord",
                             "TfrmMyCollectionInfo", "TFrmTariffSearch", "TFrmServiceSearch"})
        EXPECT_TRUE(WindowOpeners::Has(QLatin1String(name))) << name;
}

// ---- Against the node

class AccountOnNode : public DemoLoginTest {
protected:
    // One demo node serves the whole suite; the handler collects the text of each message box so
    // tests can compare the messages shown.
    static void SetUpTestSuite()
    {
        StartDemoNode([](const AppMessage::Box& box) {
            s_boxes << box.text;
            return true;
        });
    }

    // Removing the login store file makes each test start with no remembered options or password.
    void SetUp() override
    {
        ASSERT_TRUE(s_node && s_node->Started()) << (s_node ? s_node->Error() : std::string());
        s_boxes.clear();
        QFile::remove(s_dir->filePath(QLatin1String(TLoginStore::kFileName)));
    }

    // A site user of his own for a test, logged in. No T_UserInfo row.
    static std::string NewLoggedInUser(const std::string& name, const std::string& password)
    {
        std::string id;
        NodeExec("INSERT INTO T_User (LoginName, LoginPassWord, UserName, UserGradeId) VALUES ('" + name +
                     "','" + Md5Hex(password) + "','" + name + "',2)",
                 &id);
        return LoginAs(name, password) ? id : std::string();
    }

    // The first row; "<none>" when there is no row.
    static std::string NodeValue(const std::string& sql) { return NodeDb().Value(sql, "<none>"); }

    static std::string CacheValue(const std::string& sql)
    {
        const auto table = QueryCacheTable(sql);
        return table ? table->Field(0) : std::string("<none>");
    }

    static QString Selected(const QComboBox* list) { return list->currentText(); }

    // Inline static so the static suite setup and the test bodies share one list.
    static inline QStringList s_boxes;
};

// The server holds both rows while the local cache has none, so opening the window must both show
// the server values and create the local row.
TEST_F(AccountOnNode, ProfileShowsTheServerRowMirrorsItAndSelectsAreasById)
{
    const std::string id = NewLoggedInUser("gulou", "gulou123");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(
        NodeExec("UPDATE T_User SET UserCompany='福州鼓楼物流', UserHeadArea='鼓楼区五四路1号', "
                 "UserEmail='g@example.com', UserPhone='0591-1', Cellphone='139', Fax='0591-2', QQ='888' "
                 "WHERE UserId=" +
                 id));
    ASSERT_TRUE(NodeExec(
        "INSERT INTO T_UserInfo (UserId, CompanySummary, LicenseNo, Provices, City, County) VALUES (" + id +
        ", '简介', 'L-1', " + std::to_string(kFujian) + ", " + std::to_string(kFuzhou) + ", " +
        std::to_string(kFuzhouGulou) + ")"));
    // Proves the local row is missing before the window opens.
    ASSERT_EQ(CacheValue("select count(*) from T_User where UserId=" + id), "0");

    TFrmUserInfo window;
    window.show();
    EXPECT_EQ(window.cxtxtdtCompanyName->text(), QStringLiteral("福州鼓楼物流"));
    EXPECT_EQ(window.cxtxtdtBusinessLicense->text(), QStringLiteral("L-1"));
    EXPECT_EQ(window.cxrchdtRemark->toPlainText(), QStringLiteral("简介"));
    EXPECT_EQ(window.cxtxtdtLinkPerson->text(), QStringLiteral("gulou"));
    EXPECT_EQ(window.cxtxtdtQQ->text(), QStringLiteral("888"));
    EXPECT_EQ(Selected(window.cbbProvinces), QStringLiteral("福建省"));
    EXPECT_EQ(Selected(window.cbbCity), QStringLiteral("福州市"));
    EXPECT_EQ(Selected(window.cbbRegion), QStringLiteral("鼓楼区"));
    // The district is chosen by its id, not by its name.
    EXPECT_EQ(window.Areas().county, kFuzhouGulou);
    // A missing local row is made with the contact and the grade.
    EXPECT_EQ(CacheValue("select UserName || '/' || UserGradeId from T_User where UserId=" + id), "gulou/2");

    // Saving untouched keeps Fuzhou's district, not the first of that name.
    window.btnSave->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("修改成功！")});
    EXPECT_EQ(NodeValue("SELECT County FROM T_UserInfo WHERE UserId=" + id), std::to_string(kFuzhouGulou));
    EXPECT_EQ(CacheValue("select UserCompany from T_User where UserId=" + id), "福州鼓楼物流");
}

// The new user has a T_User row and no T_UserInfo row, so the save must insert one.
TEST_F(AccountOnNode, SaveWritesBothServerRowsAndTheCacheAndCreatesAMissingUserInfo)
{
    const std::string id = NewLoggedInUser("newcomer", "new12345");
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(NodeValue("SELECT count(*) FROM T_UserInfo WHERE UserId=" + id), "0");

    TFrmUserInfo window;
    window.show();
    // No province is selected, so the city list stays empty.
    EXPECT_EQ(window.cbbProvinces->currentIndex(), -1);
    EXPECT_EQ(window.cbbCity->count(), 0);
    // Values with single quotes test that saving quotes them.
    window.cxtxtdtCompanyName->setText(QStringLiteral("O'Neil 货运"));
    window.cxtxtdtLinkPerson->setText(QStringLiteral("王'五"));
    window.cxtxtdtMobile->setText(QStringLiteral("13700000000"));
    window.cxrchdtRemark->setPlainText(QStringLiteral("专业'冷链"));
    window.cxtxtdtBusinessLicense->setText(QStringLiteral("330100000001"));
    window.cbbProvinces->setCurrentIndex(window.cbbProvinces->findData(kZhejiang));
    window.cbbCity->setCurrentIndex(window.cbbCity->findData(kHangzhou));
    // The district is found by text within the list for Hangzhou only.
    window.cbbRegion->setCurrentIndex(window.cbbRegion->findText(QStringLiteral("西湖区")));
    // A summary longer than the server keeps, or holding a NUL, is refused by name and nothing is sent.
    window.cxrchdtRemark->setPlainText(QString(InputLimits::kRemark + 1, u'冷'));
    window.btnSave->click();
    EXPECT_EQ(s_boxes,
              QStringList{QStringLiteral("“公司简介”最多 2000 个字，现有 2001 个字，请删减后再提交。")});
    window.cxrchdtRemark->setPlainText(QStringLiteral("专业'冷链") + QChar(u'\0'));
    s_boxes.clear();
    window.btnSave->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("“公司简介”中含有无法保存的空字符，请删除后再提交。")});
    // Neither refusal wrote anything to the server.
    EXPECT_EQ(NodeValue("SELECT count(*) FROM T_UserInfo WHERE UserId=" + id), "0");
    EXPECT_EQ(window.cxtxtdtQQ->maxLength(), InputLimits::kShort);
    window.cxrchdtRemark->setPlainText(QStringLiteral("专业'冷链"));
    s_boxes.clear();
    // With a valid summary the save goes through.
    window.btnSave->click();

    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("修改成功！")});
    EXPECT_EQ(
        NodeValue("SELECT UserCompany || '|' || UserName || '|' || Cellphone FROM T_User WHERE UserId=" + id),
        "O'Neil 货运|王'五|13700000000");
    EXPECT_EQ(
        NodeValue(
            "SELECT CompanySummary || '|' || LicenseNo || '|' || Provices || '|' || City || '|' || County "
            "FROM T_UserInfo WHERE UserId=" +
            id),
        "专业'冷链|330100000001|" + std::to_string(kZhejiang) + "|" + std::to_string(kHangzhou) + "|" +
            std::to_string(kXihu));
    EXPECT_EQ(CacheValue("select UserCompany || '|' || UserName from T_User where UserId=" + id),
              "O'Neil 货运|王'五");

    // "重置" reads the server again.
    TFrmUserInfo again;
    again.show();
    again.cxtxtdtCompanyName->setText(QStringLiteral("typed"));
    again.cbbProvinces->setCurrentIndex(-1);
    again.btnReset->click();
    EXPECT_EQ(again.cxtxtdtCompanyName->text(), QStringLiteral("O'Neil 货运"));
    EXPECT_EQ(Selected(again.cbbRegion), QStringLiteral("西湖区"));
}

// A failed read must keep the save button off so an empty form never overwrites the server row.
TEST_F(AccountOnNode, AProfileThatCouldNotBeReadIsNeverSubmitted)
{
    const std::string id = NewLoggedInUser("unread", "unread12");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(NodeExec("UPDATE T_User SET UserCompany='未读物流', Cellphone='135' WHERE UserId=" + id));
    const std::string before =
        NodeValue("SELECT UserCompany || '|' || UserName || '|' || Cellphone FROM T_User WHERE UserId=" + id);
    // No connection: the read fails, as a dropped link would.
    TUserConnection offline;
    TDllPlugin plugin;

    TFrmUserInfo window;
    window.SetServer(&plugin, &offline);
    window.show();
    EXPECT_EQ(s_boxes, QStringList{QString::fromUtf8(TFrmUserInfo::kLoadFailed)});
    EXPECT_TRUE(window.cxtxtdtCompanyName->text().isEmpty());
    EXPECT_FALSE(window.btnSave->isEnabled());

    // The link is back, but nothing was read: "提交" still writes nothing and claims nothing.
    window.SetServer(nullptr, nullptr);
    s_boxes.clear();
    window.btnSave->click();
    // Calling the handler directly as well proves the guard is inside it and not only in the
    // button's enabled state.
    window.btnSaveClick();
    EXPECT_TRUE(s_boxes.isEmpty());
    EXPECT_EQ(
        NodeValue("SELECT UserCompany || '|' || UserName || '|' || Cellphone FROM T_User WHERE UserId=" + id),
        before);

    // "重置" reads again; a failed retry keeps "提交" off, a good one turns it on.
    window.SetServer(&plugin, &offline);
    window.btnReset->click();
    EXPECT_EQ(s_boxes, QStringList{QString::fromUtf8(TFrmUserInfo::kLoadFailed)});
    EXPECT_FALSE(window.btnSave->isEnabled());
    window.SetServer(nullptr, nullptr);
    window.btnReset->click();
    EXPECT_EQ(window.cxtxtdtCompanyName->text(), QStringLiteral("未读物流"));
    ASSERT_TRUE(window.btnSave->isEnabled());
    s_boxes.clear();
    window.btnSave->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("修改成功！")});
    // Saving what was read leaves the row unchanged.
    EXPECT_EQ(
        NodeValue("SELECT UserCompany || '|' || UserName || '|' || Cellphone FROM T_User WHERE UserId=" + id),
        before);

    // Reopening is a retry too.
    TFrmUserInfo reopened;
    reopened.SetServer(&plugin, &offline);
    reopened.show();
    EXPECT_FALSE(reopened.btnSave->isEnabled());
    reopened.hide();
    reopened.SetServer(nullptr, nullptr);
    reopened.show();
    EXPECT_TRUE(reopened.btnSave->isEnabled());
    EXPECT_EQ(reopened.cxtxtdtMobile->text(), QStringLiteral("135"));
}

// The entry uses a temporary user folder and a system folder that does not exist, so only the
// user's folder can receive it.
TEST_F(AccountOnNode, SettingsPageWritesOptionsAndTheAutostartEntry)
{
    ASSERT_TRUE(LoginAs("demo", "demo123"));
    QTemporaryDir folders;
    const QString user = folders.filePath(QStringLiteral("autostart"));
    const QString entry = user + QStringLiteral("/softv2.desktop");
    const TStartupEntry startup(user, folders.filePath(QStringLiteral("no-system")),
                                QStringLiteral("/opt/kx/kx"));

    TFrmSystemSet window;
    window.SetStartupEntry(startup);
    window.show();
    // All three boxes start unchecked because SetUp removed the login store file.
    EXPECT_FALSE(window.chkRememberPwd->isChecked());
    EXPECT_FALSE(window.chkAutoLogin->isChecked());
    EXPECT_FALSE(window.chkStartUp->isChecked());
    window.chkAutoLogin->setChecked(true);
    window.chkStartUp->setChecked(true);
    window.btnSave1->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("提交成功!")});
    // A successful save closes the window.
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(QFile::exists(entry));

    // The options are stored in a section named after the login name.
    IniProfile ini(s_dir->filePath(QLatin1String(TLoginStore::kFileName)));
    EXPECT_EQ(ini.ReadString("demo", "pwdState", "?"), QStringLiteral("0"));
    EXPECT_EQ(ini.ReadString("demo", "isLoginAudo", "?"), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString("demo", "starten", "?"), QStringLiteral("1"));

    TFrmSystemSet second;
    second.SetStartupEntry(startup);
    second.show();
    // The second window reads the stored starten value, so the box comes up checked.
    EXPECT_TRUE(second.chkStartUp->isChecked());
    second.chkStartUp->setChecked(false);
    second.btnSave1->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(ini.ReadString("demo", "starten", "?"), QStringLiteral("0"));

    // An entry that cannot be written: "提交失败!" and the window stays.
    QDir().mkpath(folders.filePath(QStringLiteral("ro")));
    // A directory sits where the entry file must go, so writing it fails.
    QDir().mkpath(
        folders.filePath(QStringLiteral("ro/softv2.desktop/x")));  // a folder where the file must go
    TFrmSystemSet third;
    third.SetStartupEntry(
        TStartupEntry(folders.filePath(QStringLiteral("ro")), QString(), QStringLiteral("/opt/kx/kx")));
    third.show();
    third.chkStartUp->setChecked(true);
    s_boxes.clear();
    third.btnSave1->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("提交失败!")});
    // On failure the window stays open so the user can try again.
    EXPECT_TRUE(third.isVisible());
}

// The password change is checked against the server hash, the session password, the keyring and
// the profile file, and finally by logging in.
TEST_F(AccountOnNode, PasswordChangeReachesServerAndRegistryAndTheNextLoginUsesIt)
{
    const std::string id = NewLoggedInUser("pwchange", "old-pass1");
    ASSERT_FALSE(id.empty());

    TFakeSecretStore keyring;
    TFrmSystemSet window;
    window.SetSecretStore(&keyring);
    window.show();
    EXPECT_EQ(window.lblPwdPlace->text(), QStringLiteral("密码保存在系统钥匙环中"));
    window.chkRememberPwd->setChecked(true);
    window.cxtxtdtOldPwd->setText(QStringLiteral("old-pass1"));
    window.cxtxtdtNewPwd->setText(QStringLiteral("new-pass2"));
    window.cxtxtdtRPwd->setText(QStringLiteral("new-pass3"));
    window.btnSave2->click();
    // The mismatch is caught before any server call, and both new-password fields are emptied.
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("前后密码不一致！请重新输入！")});
    EXPECT_TRUE(window.cxtxtdtNewPwd->text().isEmpty());
    EXPECT_TRUE(window.cxtxtdtRPwd->text().isEmpty());

    window.cxtxtdtNewPwd->setText(QStringLiteral(" new-pass2 "));
    window.cxtxtdtRPwd->setText(QStringLiteral("new-pass2"));
    window.btnSave2->click();
    EXPECT_EQ(s_boxes.last(), QStringLiteral("密码修改成功!"));
    // The padded entry was trimmed before hashing.
    EXPECT_EQ(NodeValue("SELECT LoginPassWord FROM T_User WHERE UserId=" + id), Md5Hex("new-pass2"));
    EXPECT_EQ(SessionPassword, "new-pass2");

    // The remembered password is there for the next start, in the keyring and never in clear.
    TLoginStore store(s_dir->path(), &keyring);
    EXPECT_EQ(store.ReadPassword("pwchange"), QStringLiteral("new-pass2"));
    // The keyring holds exactly one entry, the new password.
    EXPECT_EQ(keyring.Entries().values(), QStringList{QStringLiteral("new-pass2")});
    EXPECT_EQ(store.Profile().ReadString("pwchange", "loginName", "?"), QStringLiteral("pwchange"));
    EXPECT_EQ(store.Profile().ReadString("pwchange", "pwdState", "?"), QStringLiteral("1"));
    QFile ini(s_dir->filePath(QLatin1String(TLoginStore::kFileName)));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The profile file never holds the password in clear.
    EXPECT_FALSE(ini.readAll().contains("new-pass2"));

    // "记住密码" switched off on the first page: the remembered password goes.
    QTemporaryDir folders;
    TFrmSystemSet options;
    options.SetSecretStore(&keyring);
    options.SetStartupEntry(TStartupEntry(QString(), folders.path(), QStringLiteral("/opt/kx/kx")));
    options.show();
    EXPECT_TRUE(options.chkRememberPwd->isChecked());
    EXPECT_EQ(options.lblPwdPlace->text(), QStringLiteral("密码保存在系统钥匙环中"));
    options.chkRememberPwd->setChecked(false);
    options.btnSave1->click();
    // Unchecking remember password and saving deletes the stored password from the keyring.
    EXPECT_TRUE(TLoginStore(s_dir->path(), &keyring).ReadPassword("pwchange").isEmpty());
    EXPECT_TRUE(keyring.Entries().isEmpty());

    // Where no keyring answers, the window says the profile file keeps it.
    TFakeSecretStore none(false);
    TFrmSystemSet bare;
    bare.SetSecretStore(&none);
    bare.show();
    EXPECT_EQ(bare.lblPwdPlace->text(), QStringLiteral("密码保存在本机配置文件中"));

    // Only the new password logs in now.
    EXPECT_FALSE(LoginAs("pwchange", "old-pass1"));
    EXPECT_TRUE(LoginAs("pwchange", "new-pass2"));
}

TEST_F(AccountOnNode, ARegistryFailureUndoesTheServerChangeSoTheOldPasswordStillWorks)
{
    const std::string id = NewLoggedInUser("pwundo", "keep-me1");
    ASSERT_FALSE(id.empty());
    // The user-management object has no connection, so its update fails after the server password
    // has been changed.
    TUserManage unconnected;  // no connection: UpdateUser fails

    TFrmSystemSet window;
    window.SetServer(s_module->dlplgn1, &unconnected);
    window.show();
    window.cxtxtdtOldPwd->setText(QStringLiteral("keep-me1"));
    window.cxtxtdtNewPwd->setText(QStringLiteral("lost-one"));
    window.cxtxtdtRPwd->setText(QStringLiteral("lost-one"));
    window.btnSave2->click();
    EXPECT_EQ(s_boxes, QStringList{QStringLiteral("密码修改失败！")});
    EXPECT_TRUE(window.isVisible());
    // The server hash is back to the old password, so the change was undone.
    EXPECT_EQ(NodeValue("SELECT LoginPassWord FROM T_User WHERE UserId=" + id), Md5Hex("keep-me1"));
    // The session password is only replaced on success.
    EXPECT_EQ(SessionPassword, "keep-me1");

    // A wrong current password goes nowhere.
    window.SetServer(nullptr, nullptr);
    window.cxtxtdtOldPwd->setText(QStringLiteral("guess"));
    // A wrong current password is refused before anything is sent, so the hash stays the same.
    window.btnSave2->click();
    EXPECT_EQ(s_boxes.last(), QStringLiteral("原密码不正确！请重新输入！"));
    EXPECT_EQ(NodeValue("SELECT LoginPassWord FROM T_User WHERE UserId=" + id), Md5Hex("keep-me1"));

    EXPECT_TRUE(LoginAs("pwundo", "keep-me1"));
}

}  // namespace
