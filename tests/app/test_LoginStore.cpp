/*
 * Checks TLoginStore, which keeps remembered logins in an owner-only profile file. A password goes
 * to the secret store when that store answers; otherwise it is enciphered into the profile, with a
 * key file beside it. Most cases open a second store on the same directory, as the next program
 * start would, to prove what reached the disk. TFakeSecretStore stands in for a keyring that
 * answers or stays silent, and TFullDisk makes writes fail. The last tests cover the real keychain
 * without a session bus and the cipher's round trip.
 */
#include "FakeSecretStore.h"
#include "FullDisk.h"
#include "LoginStore.h"
#include "SafeFile.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

namespace {

// Masks with 07777, so only the permission bits are compared. A failed stat fails the test, and
// the zeroed struct then yields 0.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

// A file that cannot be opened reads as empty, so a missing profile compares equal to an empty
// one.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a fresh temporary directory. m_noKeyring is built not to answer, and m_keyring
// answers.
class LoginStoreTest : public ::testing::Test {
protected:
    QString IniPath() const { return m_dir.filePath(QLatin1String(TLoginStore::kFileName)); }
    QString KeyPath() const { return m_dir.filePath(QLatin1String(TLoginStore::kKeyFileName)); }
    QTemporaryDir m_dir;
    // Most cases describe the profile file on its own, as in a session without a keyring.
    TFakeSecretStore m_noKeyring{false};
    TFakeSecretStore m_keyring;
};

TEST_F(LoginStoreTest, MissingFileIsCreatedEmptyAndOwnerOnly)
{
    TLoginStore store(m_dir.path(), &m_noKeyring);
    EXPECT_FALSE(store.Existed());
    EXPECT_TRUE(QFile::exists(IniPath()));
    EXPECT_EQ(ModeOf(IniPath()), 0600u);
    EXPECT_TRUE(store.LoginEntries().empty());
    // The first store created the file, so a second opening sees that it existed.
    EXPECT_TRUE(TLoginStore(m_dir.path(), &m_noKeyring).Existed());
}

TEST_F(LoginStoreTest, FilesLeftReadableToOthersBecomeOwnerOnly)
{
    // An older version, or a copy, may have left them 0644: they hold the remembered logins.
    ASSERT_TRUE(TLoginStore(m_dir.path(), &m_noKeyring)
                    .Remember("zhang", "s3cret-pw", "2024-05-03 09:05:07", true, true));
    for (const QString& path : {IniPath(), KeyPath()})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    TLoginStore store(m_dir.path(), &m_noKeyring);
    EXPECT_EQ(ModeOf(IniPath()), 0600u);
    EXPECT_EQ(ModeOf(KeyPath()), 0600u);
    EXPECT_EQ(store.Remembered("zhang")->loginPwd, QStringLiteral("s3cret-pw"));
}

// The profile holds only a loginPwd starting with "kx1:" plus a key file, both mode 0600. The
// lookup " ZHANG " is trimmed and matched without regard to case, and it returns the stored
// spelling zhang.
TEST_F(LoginStoreTest, RememberKeepsThePasswordOnlyEnciphered)
{
    TLoginStore store(m_dir.path(), &m_noKeyring);
    ASSERT_TRUE(store.Remember("zhang", "s3cret-pw", "2024-05-03 09:05:07", true, true));

    const QByteArray text = Read(IniPath());
    EXPECT_FALSE(text.contains("s3cret-pw"));
    EXPECT_TRUE(text.contains("loginPwd=kx1:"));
    EXPECT_EQ(ModeOf(IniPath()), 0600u);
    EXPECT_EQ(ModeOf(KeyPath()), 0600u);
    EXPECT_EQ(store.Profile().ReadString("zhang", "loginTime", ""), QStringLiteral("2024-05-03 09:05:07"));
    EXPECT_EQ(store.Profile().ReadString("zhang", "pwdState", ""), QStringLiteral("1"));

    // A second opening, as the next program start does, reads it back.
    const auto account = TLoginStore(m_dir.path(), &m_noKeyring).Remembered(" ZHANG ");
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->loginName, QStringLiteral("zhang"));
    EXPECT_EQ(account->loginPwd, QStringLiteral("s3cret-pw"));
    EXPECT_TRUE(account->autoLogin);
}

// Remembered gives nothing when pwdState is 0, when the stored value does not decipher, when there
// is no section, or when the name is empty. li is returned, but with its auto flag off.
TEST_F(LoginStoreTest, NothingIsFilledInUnlessThePasswordIsRememberedAndReadable)
{
    TLoginStore store(m_dir.path(), &m_noKeyring);
    store.Remember("li", "pw-li", "2024-05-03 09:05:07", true, false);
    store.Remember("wang", "pw-wang", "2024-05-03 09:05:07", true, false);
    store.Profile().WriteString("wang", "pwdState", "0");
    store.Profile().WriteString("zhao", "loginName", "zhao");
    store.Profile().WriteString("zhao", "loginPwd", "kx1:not-a-cipher");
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
    EXPECT_FALSE(TLoginStore(m_dir.path(), &m_noKeyring).Remembered("li").has_value());
}

TEST_F(LoginStoreTest, ForgetErasesTheWholeSectionAndNothingElse)
{
    TLoginStore store(m_dir.path(), &m_noKeyring);
    store.Remember("li", "pw-li", "2024-05-03 09:05:07", true, true);
    store.Remember("wang", "pw-wang", "2024-05-04 09:05:07", true, false);
    EXPECT_TRUE(store.Forget("LI"));
    EXPECT_FALSE(store.Profile().SectionExists("li"));
    EXPECT_TRUE(store.Remembered("wang").has_value());
    // Forgetting a name that was never remembered still reports success.
    EXPECT_TRUE(store.Forget("never-there"));
}

TEST_F(LoginStoreTest, EntriesAreTimeCommaNameInFileOrder)
{
    TLoginStore store(m_dir.path(), &m_noKeyring);
    store.Remember("li", "a", "2024-05-03 09:05:07", true, true);
    store.Profile().WriteString("set-only", "pwdState", "1");  // the settings window may do this
    // A section written only through pwdState has no loginTime and no loginName, so its entry
    // falls back to the key names; PickLatestLogin passes over such an entry.
    const std::vector<std::string> expected = {"2024-05-03 09:05:07,li", "loginTime,loginName"};
    EXPECT_EQ(store.LoginEntries(), expected);
}

TEST_F(LoginStoreTest, FullDiskLeavesTheRememberedAccountsAndTheKeyWhole)
{
    // Silences the failure reports for the full-disk writes and restores the default afterwards.
    TSafeFile::SetFailureReporter([](const QString&, const QString&) {});
    {
        // The first remembered login creates the key: on a full disk it fails and leaves no empty key.
        TLoginStore store(m_dir.path(), &m_noKeyring);
        TFullDisk full(0);
        EXPECT_FALSE(store.Remember("li", "first-pw", "2024-05-03 09:05:07", true, false));
    }
    EXPECT_FALSE(QFile::exists(KeyPath()));
    // The first Remember would have created the key. It fails, leaves no key file behind, and
    // leaves the profile empty.
    EXPECT_EQ(Read(IniPath()), QByteArray());

    ASSERT_TRUE(TLoginStore(m_dir.path(), &m_noKeyring)
                    .Remember("zhang", "s3cret-pw", "2024-05-03 09:05:07", true, true));
    ASSERT_TRUE(TLoginStore(m_dir.path(), &m_noKeyring)
                    .Remember("zhao", "zhao-pw", "2024-05-03 10:00:00", true, false));
    // Snapshots both files, so that after the failed Remember and Forget under TFullDisk they can
    // be compared byte for byte.
    const QByteArray ini = Read(IniPath()), key = Read(KeyPath());
    {
        TLoginStore store(m_dir.path(), &m_noKeyring);
        TFullDisk full(16);
        EXPECT_FALSE(store.Remember("wang", "other-pw", "2024-05-04 10:00:00", true, false));
        EXPECT_FALSE(store.Forget("zhang"));
    }
    TSafeFile::SetFailureReporter({});
    EXPECT_EQ(Read(IniPath()), ini);
    EXPECT_EQ(Read(KeyPath()), key);
    EXPECT_EQ(TLoginStore(m_dir.path(), &m_noKeyring).Remembered("zhang")->loginPwd,
              QStringLiteral("s3cret-pw"));
}

TEST_F(LoginStoreTest, TheKeyringHoldsThePasswordWhenItAnswers)
{
    TLoginStore store(m_dir.path(), &m_keyring);
    ASSERT_TRUE(store.Remember("Zhang", "s3cret-pw", "2024-05-03 09:05:07", true, true));
    const QByteArray text = Read(IniPath());
    EXPECT_FALSE(text.contains("s3cret-pw"));
    // The profile keeps only a kx-keyring marker. With nothing enciphered, no key file is made.
    EXPECT_TRUE(text.contains("loginPwd=kx-keyring"));
    EXPECT_FALSE(QFile::exists(KeyPath()));  // nothing enciphered, so no key either
    ASSERT_EQ(m_keyring.Entries().size(), 1);
    EXPECT_EQ(m_keyring.Entries().cbegin().value(), QStringLiteral("s3cret-pw"));
    EXPECT_EQ(store.PasswordPlace("zhang"), TLoginStore::TPasswordPlace::Keyring);

    const auto account = TLoginStore(m_dir.path(), &m_keyring).Remembered(" ZHANG ");
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->loginPwd, QStringLiteral("s3cret-pw"));

    // Another program directory is another profile: its accounts are its own.
    QTemporaryDir other;
    TLoginStore elsewhere(other.path(), &m_keyring);
    ASSERT_TRUE(elsewhere.Remember("zhang", "other-pw", "2024-05-03 09:05:07", true, true));
    // A store in another directory adds its own entry for the same name without changing the first
    // store's password.
    EXPECT_EQ(m_keyring.Entries().size(), 2);
    EXPECT_EQ(store.ReadPassword("zhang"), QStringLiteral("s3cret-pw"));

    // A keyring that no longer answers fills in nothing, and nothing falls back to clear text.
    m_keyring.SetAnswers(false);
    // A keyring that does not answer makes Remembered empty, and the marker is never taken for a
    // password.
    EXPECT_FALSE(TLoginStore(m_dir.path(), &m_keyring).Remembered("zhang").has_value());
    m_keyring.SetAnswers(true);

    // Unchecking "记住密码" and forgetting both take the keyring's entry away.
    ASSERT_TRUE(store.DeletePassword("ZHANG"));
    EXPECT_FALSE(store.Profile().ValueExists("zhang", "loginPwd"));
    EXPECT_EQ(m_keyring.Entries().size(), 1);
    ASSERT_TRUE(elsewhere.Forget("zhang"));
    EXPECT_TRUE(m_keyring.Entries().isEmpty());
}

TEST_F(LoginStoreTest, WithoutAKeyringTheProfileFileHoldsItEnciphered)
{
    TLoginStore store(m_dir.path(), &m_noKeyring);
    EXPECT_EQ(store.PasswordPlace("li"), TLoginStore::TPasswordPlace::ProfileFile);
    ASSERT_TRUE(store.Remember("li", "pw-li", "2024-05-03 09:05:07", true, false));
    EXPECT_TRUE(Read(IniPath()).contains("loginPwd=kx1:"));
    EXPECT_EQ(store.PasswordPlace("li"), TLoginStore::TPasswordPlace::ProfileFile);
    EXPECT_EQ(store.ReadPassword("li"), QStringLiteral("pw-li"));

    // Where a keyring answers, a password not yet kept would go there; the next one written does.
    TLoginStore later(m_dir.path(), &m_keyring);
    // When a keyring answers, a name with no password yet goes to the keyring. li stays in the
    // profile file until its password is written again, and then it moves to the keyring.
    EXPECT_EQ(later.PasswordPlace("wang"), TLoginStore::TPasswordPlace::Keyring);
    EXPECT_EQ(later.PasswordPlace("li"), TLoginStore::TPasswordPlace::ProfileFile);
    EXPECT_EQ(later.ReadPassword("li"), QStringLiteral("pw-li"));
    ASSERT_TRUE(later.WritePassword("li", "pw-li-2"));
    EXPECT_EQ(later.PasswordPlace("li"), TLoginStore::TPasswordPlace::Keyring);
    EXPECT_EQ(later.ReadPassword("li"), QStringLiteral("pw-li-2"));
}

TEST_F(LoginStoreTest, AClearTextPasswordOfAnOlderVersionIsMovedOnOpening)
{
    struct Case {
        const char* what;
        bool keyringAnswers;
        const char* storedAs;  // the start of loginPwd afterwards
    };
    // For each case the store is opened on a profile holding a clear-text password. It must be
    // replaced by the keyring marker or by a "kx1:" cipher. li had no loginPwd and must not gain
    // one, and the keyring holds one entry or none.
    for (const Case& c : {Case{"keyring", true, "kx-keyring"}, Case{"no keyring", false, "kx1:"}}) {
        QTemporaryDir dir;
        TFakeSecretStore keyring(c.keyringAnswers);
        QFile old(dir.filePath(QLatin1String(TLoginStore::kFileName)));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(
            "[zhao]\nloginName=zhao\nloginPwd=plain-old-pw\nloginTime=2020-01-01 08:00:00\n"
            "pwdState=1\nisLoginAudo=1\n[li]\nloginName=li\npwdState=0\n");
        old.close();

        TLoginStore store(dir.path(), &keyring);
        const QByteArray text = Read(old.fileName());
        EXPECT_FALSE(text.contains("plain-old-pw")) << c.what;
        EXPECT_TRUE(store.Profile().ReadString("zhao", "loginPwd", "").startsWith(c.storedAs)) << c.what;
        EXPECT_FALSE(store.Profile().ValueExists("li", "loginPwd")) << c.what;
        EXPECT_EQ(keyring.Entries().size(), c.keyringAnswers ? 1 : 0) << c.what;

        // Read once, and from then on from its new place, also at the next start.
        const auto account = TLoginStore(dir.path(), &keyring).Remembered("zhao");
        ASSERT_TRUE(account.has_value()) << c.what;
        EXPECT_EQ(account->loginPwd, QStringLiteral("plain-old-pw")) << c.what;
        EXPECT_TRUE(account->autoLogin) << c.what;
    }
}

TEST(KeychainSecretStore, ASessionWithoutAKeyringFallsBackAtOnce)
{
    // No session bus at all, as on a bare server or in CI: no keyring, and no waiting for one.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Points the session bus at a path that does not exist, so no keyring can answer.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kx-test-bus");
    TKeychainSecretStore keyring(QStringLiteral("KestrixCargodex-test"), 60000);
    QElapsedTimer timer;
    timer.start();
    QString secret = QStringLiteral("unchanged");
    EXPECT_EQ(keyring.Read(QStringLiteral("nobody"), secret), TSecretStore::TResult::Unavailable);
    EXPECT_EQ(keyring.Write(QStringLiteral("nobody"), QStringLiteral("pw")),
              TSecretStore::TResult::Unavailable);
    EXPECT_EQ(secret, QStringLiteral("unchanged"));
    // The store was given 60000, but it must report Unavailable within 30 seconds, so the answer
    // comes from the missing bus rather than from waiting.
    EXPECT_LT(timer.elapsed(), 30000);  // an answer, not the time-out

    // A keyring that answers after the time-out: the late answer must touch nothing of the call.
    TKeychainSecretStore impatient(QStringLiteral("KestrixCargodex-test"), 0);
    for (int i = 0; i < 20; ++i) {
        QString late = QStringLiteral("unchanged");
        EXPECT_NE(impatient.Read(QStringLiteral("nobody"), late), TSecretStore::TResult::Ok);
        EXPECT_EQ(late, QStringLiteral("unchanged"));
    }
    // Runs the event loop for 200 ms so that any late replies are delivered before the test
    // restores the variable and ends.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    if (saved.isEmpty()) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    }
}

TEST(PasswordCipher, RoundTripsAndRefusesWhatDoesNotDecipher)
{
    // Two different 32-byte keys; every password must decipher under key and give empty text under
    // otherKey.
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
    // Alters the third character from the end to A, or to B if it already was A, so the stored
    // text always changes.
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == u'A' ? u'B' : u'A';
    // Each of these gives empty text: empty input, text without the prefix, the bare prefix,
    // invalid characters, a cut-off cipher and an altered one.
    for (const QString& bad : {QString(), QStringLiteral("secret"), QStringLiteral("kx1:"),
                               QStringLiteral("kx1:!!!!"), stored.left(stored.size() - 4), flipped})
        EXPECT_TRUE(TLoginStore::Decipher(key, bad).isEmpty()) << bad.toStdString();
    // An empty key deciphers nothing either.
    EXPECT_TRUE(TLoginStore::Decipher(QByteArray(), stored).isEmpty());
}

}  // namespace
