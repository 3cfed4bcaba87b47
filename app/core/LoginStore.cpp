/*
 * Keeps remembered accounts in an ini profile in the program directory, one section per account.
 * Each password sits either in the secret store, with a marker in the profile, or enciphered in
 * the profile under a random key kept in a separate key file. The constructor makes both files
 * owner-only and moves any clear-text passwords into one of those forms. StoredForm chooses the
 * place and ReadPassword reverses whichever form it finds. Remember, Forget and DeletePassword
 * keep the profile and the keyring in step, and LoginEntries gives the automatic login its
 * "time,name" texts.
 */
#include "LoginStore.h"

#include "SafeFile.h"
#include "SecretStore.h"
#include "VxFish.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// Block size in bytes for the chaining below, length of the SHA-256 prefix, and key length in
// bytes.
constexpr int kBlock = 8;
constexpr int kCheckBytes = 4;
constexpr int kKeyBytes = 32;
// Marks an enciphered value, so it can be told apart from the keyring marker and from clear text.
const QLatin1String kPrefix("kx1:");
// What "loginPwd" holds while the keyring holds the password.
const QLatin1String kInKeyring("kx-keyring");

const QString kLoginName = QStringLiteral("loginName");
const QString kLoginPwd = QStringLiteral("loginPwd");
const QString kLoginTime = QStringLiteral("loginTime");
const QString kPwdState = QStringLiteral("pwdState");
const QString kIsLoginAudo = QStringLiteral("isLoginAudo");

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates the file empty and owner-only; an existing one is made owner-only.
bool EnsureOwnerOnlyFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.exists()) {
        // NewOnly fails if the file appeared meanwhile, so an existing file is never truncated.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
        file.close();
    }
    return file.setPermissions(kOwnerOnly);
}

QByteArray Check(const QByteArray& plain)
{
    // The prefix tells a wrong key or a damaged value from a right one after deciphering.
    return QCryptographicHash::hash(plain, QCryptographicHash::Sha256).left(kCheckBytes);
}

void XorInto(char* block, const char* with)
{
    for (int i = 0; i < kBlock; ++i) block[i] = static_cast<char>(block[i] ^ with[i]);
}

}  // namespace

// A null `secrets` means the system store; another store can be passed in instead.
TLoginStore::TLoginStore(const QString& programDir, TSecretStore* secrets)
    : m_dir(programDir.endsWith(u'/') ? programDir : programDir + u'/'),
      m_secrets(secrets ? secrets : &TSecretStore::System()),
      m_existed(QFileInfo::exists(m_dir + QLatin1String(kFileName))),
      m_profile(m_dir + QLatin1String(kFileName), IniProfile::Create::OwnerOnly)
{
    EnsureOwnerOnlyFile(m_profile.FileName());
    // A key file left readable to others by an older version is made owner-only too.
    const QString keyFile = m_dir + QLatin1String(kKeyFileName);
    if (QFileInfo::exists(keyFile)) QFile::setPermissions(keyFile, kOwnerOnly);
    MoveClearTextPasswords();
}

void TLoginStore::MoveClearTextPasswords()
{
    for (const QString& section : m_profile.ReadSections()) {
        const QString stored = m_profile.ReadString(section, kLoginPwd, QString());
        // Empty values, keyring markers and enciphered values are skipped, so a second opening
        // changes nothing.
        if (stored.isEmpty() || stored == kInKeyring || stored.startsWith(kPrefix)) continue;
        // Left as it was when it cannot be stored otherwise (a full disk): it is readable still.
        const QString moved = StoredForm(section, stored);
        if (!moved.isEmpty()) m_profile.WriteString(section, kLoginPwd, moved);
    }
}

QString TLoginStore::SecretKey(const QString& section) const
{
    // Sections compare without regard to case; the program directory keeps two installs apart.
    return section.trimmed().toLower() + u'@' + m_dir;
}

QString TLoginStore::StoredForm(const QString& section, const QString& password)
{
    // The keyring is tried first. Only when it does not answer Ok does the password go into the
    // profile enciphered, creating the key if needed; the result is empty when no key can be had.
    if (m_secrets->Write(SecretKey(section), password) == TSecretStore::TResult::Ok) return kInKeyring;
    return Encipher(LoadKey(true), password);
}

QString TLoginStore::Encipher(const QByteArray& key, const QString& password)
{
    if (key.isEmpty()) return {};
    // Output layout: an 8-byte random IV, then the blocks of check bytes, plain text and padding.
    // Each block is XORed with the previous cipher block, or the IV for the first, before it is
    // encrypted. Padding is always 1 to 8 bytes, each equal to the count. "abc" gives 3 + 4 = 7
    // bytes and 1 pad byte: one block, 16 bytes with the IV, 24 base64 characters.
    const QByteArray plain = password.toUtf8();
    QByteArray data = Check(plain) + plain;
    const int pad = kBlock - data.size() % kBlock;
    data.append(QByteArray(pad, static_cast<char>(pad)));

    QByteArray iv(kBlock, Qt::Uninitialized);
    QRandomGenerator::system()->generate(iv.begin(), iv.end());

    TVxFish fish;
    fish.SetKey(std::string_view(key.constData(), static_cast<std::size_t>(key.size())));
    QByteArray out = iv;
    const char* previous = iv.constData();
    for (int at = 0; at < data.size(); at += kBlock) {
        std::string block(data.constData() + at, kBlock);
        XorInto(block.data(), previous);
        fish.EncryptBlocks(block);
        out.append(block.data(), kBlock);
        // Taken after the append, because the append may move the buffer.
        previous = out.constData() + out.size() - kBlock;
    }
    return kPrefix + QString::fromLatin1(out.toBase64());
}

QString TLoginStore::Decipher(const QByteArray& key, const QString& stored)
{
    if (key.isEmpty() || !stored.startsWith(kPrefix)) return {};
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {};
    const QByteArray bytes = *decoded;
    // The value needs at least the IV plus one block, in whole blocks.
    if (bytes.size() < 2 * kBlock || bytes.size() % kBlock != 0) return {};

    TVxFish fish;
    fish.SetKey(std::string_view(key.constData(), static_cast<std::size_t>(key.size())));
    QByteArray data;
    for (int at = kBlock; at < bytes.size(); at += kBlock) {
        std::string block(bytes.constData() + at, kBlock);
        fish.DecryptBlocks(block);
        // The previous input block, the IV for the first, undoes the chaining.
        XorInto(block.data(), bytes.constData() + at - kBlock);
        data.append(block.data(), kBlock);
    }
    const int pad = static_cast<unsigned char>(data.back());
    // The padding must leave the four check bytes, and every pad byte must equal the count. A
    // wrong key or a damaged value fails here or at the check comparison and gives empty.
    if (pad < 1 || pad > kBlock || pad > data.size() - kCheckBytes) return {};
    for (int i = data.size() - pad; i < data.size(); ++i)
        if (static_cast<unsigned char>(data[i]) != pad) return {};
    data.chop(pad);
    const QByteArray plain = data.mid(kCheckBytes);
    if (data.left(kCheckBytes) != Check(plain)) return {};
    return QString::fromUtf8(plain);
}

QByteArray TLoginStore::LoadKey(bool create) const
{
    const QString fileName = m_dir + QLatin1String(kKeyFileName);
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        // The file holds the key as hex text with a newline, so 32 bytes mean 64 hex digits.
        const QByteArray key = QByteArray::fromHex(file.readAll().trimmed());
        if (key.size() == kKeyBytes) return key;
        file.close();
        // A damaged key file cannot decipher anything; a new key only loses what it could not read.
        if (!create) return {};
    }
    // When creating, a missing or damaged key file is replaced by a new key.
    if (!create) return {};

    QByteArray key(kKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(key.begin(), key.end());
    // Whole or not at all: an empty key file would make every remembered password unreadable.
    if (!TSafeFile::WriteWhole(fileName, key.toHex() + '\n', TSafeFile::Create::OwnerOnly)) return {};
    return key;
}

QString TLoginStore::ReadPassword(const QString& section) const
{
    const QString stored = m_profile.ReadString(section, kLoginPwd, QString());
    if (stored.isEmpty()) return {};
    if (stored == kInKeyring) {
        QString password;
        // A failed keyring read gives empty, which callers treat as no password.
        if (m_secrets->Read(SecretKey(section), password) != TSecretStore::TResult::Ok) return {};
        return password;
    }
    // A clear-text value that could not be moved on opening is still taken once.
    if (!stored.startsWith(kPrefix)) return stored;
    return Decipher(LoadKey(false), stored);
}

bool TLoginStore::WritePassword(const QString& section, const QString& password)
{
    const QString stored = StoredForm(section, password);
    if (stored.isEmpty()) return false;
    return m_profile.WriteString(section, kLoginPwd, stored);
}

bool TLoginStore::DeletePassword(const QString& section)
{
    // The keyring entry is removed only when the profile's marker says it is there.
    if (m_profile.ReadString(section, kLoginPwd, QString()) == kInKeyring)
        m_secrets->Remove(SecretKey(section));
    // An absent value counts as already deleted.
    if (!m_profile.ValueExists(section, kLoginPwd)) return true;
    return m_profile.DeleteKey(section, kLoginPwd);
}

TLoginStore::TPasswordPlace TLoginStore::PasswordPlace(const QString& section) const
{
    const QString stored = m_profile.ReadString(section, kLoginPwd, QString());
    if (stored == kInKeyring) return TPasswordPlace::Keyring;
    if (!stored.isEmpty()) return TPasswordPlace::ProfileFile;
    // Nothing kept: whether the keyring answers decides where the next one goes.
    QString ignored;
    // A probe read: only Unavailable sends the next password to the profile file. Any other
    // result, an entry that does not exist included, counts as the keyring.
    return m_secrets->Read(SecretKey(section), ignored) == TSecretStore::TResult::Unavailable
               ? TPasswordPlace::ProfileFile
               : TPasswordPlace::Keyring;
}

std::optional<TRememberedAccount> TLoginStore::Remembered(const QString& name) const
{
    const QString section = name.trimmed();
    if (section.isEmpty()) return std::nullopt;
    // The default is not "1", so an account without pwdState is not remembered.
    if (m_profile.ReadString(section, kPwdState, QStringLiteral("uso0")) != QLatin1String("1"))
        return std::nullopt;
    if (!m_profile.ValueExists(section, kLoginName) || !m_profile.ValueExists(section, kIsLoginAudo))
        return std::nullopt;
    TRememberedAccount account;
    account.loginPwd = ReadPassword(section);
    if (account.loginPwd.isEmpty()) return std::nullopt;
    account.loginName = m_profile.ReadString(section, kLoginName, QString());
    // The default equals the key, so only a stored "1" turns automatic login on.
    account.autoLogin = m_profile.ReadString(section, kIsLoginAudo, kIsLoginAudo) == QLatin1String("1");
    return account;
}

bool TLoginStore::Remember(const QString& name, const QString& password, const QString& loginTime,
                           bool pwdState, bool autoLogin)
{
    auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    // The password's place is settled first; when neither place takes it, nothing is written to
    // the profile.
    const QString stored = StoredForm(name, password);
    if (stored.isEmpty()) return false;
    // One write: an account is remembered whole or not at all.
    return m_profile.WriteEntries({{name, kLoginName, name},
                                   {name, kLoginPwd, stored},
                                   {name, kLoginTime, loginTime},
                                   {name, kPwdState, flag(pwdState)},
                                   {name, kIsLoginAudo, flag(autoLogin)}});
}

bool TLoginStore::Forget(const QString& name)
{
    if (!m_profile.SectionExists(name)) return true;
    // The keyring entry goes first, since erasing the section removes the marker that says it
    // exists.
    if (m_profile.ReadString(name, kLoginPwd, QString()) == kInKeyring) m_secrets->Remove(SecretKey(name));
    return m_profile.EraseSection(name);
}

std::vector<std::string> TLoginStore::LoginEntries() const
{
    std::vector<std::string> entries;
    for (const QString& section : m_profile.ReadSections()) {
        // The defaults equal the key names, so a section missing a value yields a time text that
        // ParseLoginTime rejects and PickLatestLogin passes over.
        const QString time = m_profile.ReadString(section, kLoginTime, kLoginTime);
        const QString name = m_profile.ReadString(section, kLoginName, kLoginName);
        entries.push_back((time + u',' + name).toStdString());
    }
    return entries;
}
