#include "FullDisk.h"
#include "LoginStore.h"
#include "SafeFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LoginStoreTest : public ::testing::Test {
protected:
    QString IniPath() const { return m_dir.filePath(QLatin1String(TLoginStore::kFileName)); }
    QString KeyPath() const { return m_dir.filePath(QLatin1String(TLoginStore::kKeyFileName)); }
    QTemporaryDir m_dir;
};

TEST_F(LoginStoreTest, MissingFileIsCreatedEmptyAndOwnerOnly)
{
    TLoginStore store(m_dir.path());
    EXPECT_FALSE(store.Existed());
    EXPECT_TRUE(QFile::exists(IniPath()));
    EXPECT_EQ(ModeOf(IniPath()), 0600u);
    EXPECT_TRUE(store.LoginEntries().empty());
    EXPECT_TRUE(TLoginStore(m_dir.path()).Existed());
}

TEST_F(LoginStoreTest, FilesLeftReadableToOthersBecomeOwnerOnly)
{
    // An older version, or a copy, may have left them 0644: they hold the remembered logins.
    ASSERT_TRUE(TLoginStore(m_dir.path()).Remember("zhang", "s3cret-pw", "2024-05-03 09:05:07", true, true));
    for (const QString& path : {IniPath(), KeyPath()})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    TLoginStore store(m_dir.path());
    EXPECT_EQ(ModeOf(IniPath()), 0600u);
    EXPECT_EQ(ModeOf(KeyPath()), 0600u);
    EXPECT_EQ(store.Remembered("zhang")->loginPwd, QStringLiteral("s3cret-pw"));
}

TEST_F(LoginStoreTest, RememberKeepsThePasswordOnlyEnciphered)
{
    TLoginStore store(m_dir.path());
    ASSERT_TRUE(store.Remember("zhang", "s3cret-pw", "2024-05-03 09:05:07", true, true));

    const QByteArray text = Read(IniPath());
    EXPECT_FALSE(text.contains("s3cret-pw"));
    EXPECT_TRUE(text.contains("loginPwd=kx1:"));
    EXPECT_EQ(ModeOf(IniPath()), 0600u);
    EXPECT_EQ(ModeOf(KeyPath()), 0600u);
    EXPECT_EQ(store.Profile().ReadString("zhang", "loginTime", ""), QStringLiteral("2024-05-03 09:05:07"));
    EXPECT_EQ(store.Profile().ReadString("zhang", "pwdState", ""), QStringLiteral("1"));

    // A second opening, as the next program start does, reads it back.
    const auto account = TLoginStore(m_dir.path()).Remembered(" ZHANG ");
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->loginName, QStringLiteral("zhang"));
    EXPECT_EQ(account->loginPwd, QStringLiteral("s3cret-pw"));
    EXPECT_TRUE(account->autoLogin);
}

TEST_F(LoginStoreTest, NothingIsFilledInUnlessThePasswordIsRememberedAndReadable)
{
    TLoginStore store(m_dir.path());
    store.Remember("li", "pw-li", "2024-05-03 09:05:07", true, false);
    store.Remember("wang", "pw-wang", "2024-05-03 09:05:07", true, false);
    store.Profile().WriteString("wang", "pwdState", "0");
    // A clear-text password, as an older file might hold, is not taken.
    store.Profile().WriteString("zhao", "loginName", "zhao");
    store.Profile().WriteString("zhao", "loginPwd", "plain");
    store.Profile().WriteString("zhao", "pwdState", "1");
    store.Profile().WriteString("zhao", "isLoginAudo", "0");

    const auto li = store.Remembered("li");
    ASSERT_TRUE(li.has_value());
    EXPECT_FALSE(li->autoLogin);
    EXPECT_FALSE(store.Remembered("wang").has_value());
    EXPECT_FALSE(store.Remembered("zhao").has_value());
    EXPECT_FALSE(store.Remembered("nobody").has_value());
    EXPECT_FALSE(store.Remembered("").has_value());

    // Without its key file nothing deciphers.
    ASSERT_TRUE(QFile::remove(KeyPath()));
    EXPECT_FALSE(TLoginStore(m_dir.path()).Remembered("li").has_value());
}

TEST_F(LoginStoreTest, ForgetErasesTheWholeSectionAndNothingElse)
{
    TLoginStore store(m_dir.path());
    store.Remember("li", "pw-li", "2024-05-03 09:05:07", true, true);
    store.Remember("wang", "pw-wang", "2024-05-04 09:05:07", true, false);
    EXPECT_TRUE(store.Forget("LI"));
    EXPECT_FALSE(store.Profile().SectionExists("li"));
    EXPECT_TRUE(store.Remembered("wang").has_value());
    EXPECT_TRUE(store.Forget("never-there"));
}

TEST_F(LoginStoreTest, EntriesAreTimeCommaNameInFileOrder)
{
    TLoginStore store(m_dir.path());
    store.Remember("li", "a", "2024-05-03 09:05:07", true, true);
    store.Profile().WriteString("set-only", "pwdState", "1");  // the settings window may do this
    const std::vector<std::string> expected = {"2024-05-03 09:05:07,li", "loginTime,loginName"};
    EXPECT_EQ(store.LoginEntries(), expected);
}

TEST_F(LoginStoreTest, FullDiskLeavesTheRememberedAccountsAndTheKeyWhole)
{
    TSafeFile::SetFailureReporter([](const QString&, const QString&) {});
    {
        // The first remembered login creates the key: on a full disk it fails and leaves no empty key.
        TLoginStore store(m_dir.path());
        TFullDisk full(0);
        EXPECT_FALSE(store.Remember("li", "first-pw", "2024-05-03 09:05:07", true, false));
    }
    EXPECT_FALSE(QFile::exists(KeyPath()));
    EXPECT_EQ(Read(IniPath()), QByteArray());

    ASSERT_TRUE(TLoginStore(m_dir.path()).Remember("zhang", "s3cret-pw", "2024-05-03 09:05:07", true, true));
    ASSERT_TRUE(TLoginStore(m_dir.path()).Remember("zhao", "zhao-pw", "2024-05-03 10:00:00", true, false));
    const QByteArray ini = Read(IniPath()), key = Read(KeyPath());
    {
        TLoginStore store(m_dir.path());
        TFullDisk full(16);
        EXPECT_FALSE(store.Remember("wang", "other-pw", "2024-05-04 10:00:00", true, false));
        EXPECT_FALSE(store.Forget("zhang"));
    }
    TSafeFile::SetFailureReporter({});
    EXPECT_EQ(Read(IniPath()), ini);
    EXPECT_EQ(Read(KeyPath()), key);
    EXPECT_EQ(TLoginStore(m_dir.path()).Remembered("zhang")->loginPwd, QStringLiteral("s3cret-pw"));
}

TEST(PasswordCipher, RoundTripsAndRefusesWhatDoesNotDecipher)
{
    const QByteArray key(32, 'k');
    const QByteArray otherKey(32, 'x');
    for (const QString& password :
         {QStringLiteral("a"), QStringLiteral("exactly8"), QStringLiteral("密码-ünï-1234567")}) {
        const QString stored = TLoginStore::Encipher(key, password);
        EXPECT_EQ(TLoginStore::Decipher(key, stored), password);
        EXPECT_NE(TLoginStore::Encipher(key, password), stored) << "a fresh IV each time";
        EXPECT_TRUE(TLoginStore::Decipher(otherKey, stored).isEmpty());
    }
    const QString stored = TLoginStore::Encipher(key, QStringLiteral("secret"));
    QString flipped = stored;
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == u'A' ? u'B' : u'A';
    for (const QString& bad : {QString(), QStringLiteral("secret"), QStringLiteral("kx1:"),
                               QStringLiteral("kx1:!!!!"), stored.left(stored.size() - 4), flipped})
        EXPECT_TRUE(TLoginStore::Decipher(key, bad).isEmpty()) << bad.toStdString();
    EXPECT_TRUE(TLoginStore::Decipher(QByteArray(), stored).isEmpty());
}

}  // namespace
