#pragma once
// myini.ini: the remembered accounts, one section per login name (names compare without regard
// to case), keys "loginName", "loginPwd", "loginTime", "pwdState", "isLoginAudo", "starten".
// The file is owner-only (0600) and created empty when missing.
//
// The remembered password lives in the desktop keyring (TSecretStore), under the login name and the
// program directory; "loginPwd" then holds only the marker "kx-keyring". Where no keyring answers,
// "loginPwd" holds "kx1:" + Base64(IV | Blowfish-CBC of (check | password)), keyed by 32 random
// bytes kept in myini.key beside it (owner-only, created on the first write). A value that does
// not decipher, a missing key file, or a keyring entry that cannot be read, reads as no remembered
// password. A clear-text "loginPwd" written by an older version is moved on opening: into the
// keyring, else into the enciphered form. Every reader and writer of "loginPwd" goes through this
// unit.

#include "IniProfile.h"

class TSecretStore;

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

struct TRememberedAccount {
    QString loginName;
    QString loginPwd;  // deciphered
    bool autoLogin = false;
};

class TLoginStore {
public:
    static constexpr const char* kFileName = "myini.ini";
    static constexpr const char* kKeyFileName = "myini.key";

    enum class TPasswordPlace { Keyring, ProfileFile };

    // Opens <programDir>/myini.ini, creating it empty (owner-only) when missing. secrets is the
    // keyring to use (not owned; null: the desktop's).
    explicit TLoginStore(const QString& programDir, TSecretStore* secrets = nullptr);

    bool Existed() const { return m_existed; }  // whether the file was there before
    IniProfile& Profile() { return m_profile; }
    const IniProfile& Profile() const { return m_profile; }

    // What the login window fills in for a typed name: the section has "pwdState" = "1" and holds
    // "loginName", a decipherable "loginPwd" and "isLoginAudo".
    std::optional<TRememberedAccount> Remembered(const QString& name) const;

    // A successful login with "记住密码" checked.
    bool Remember(const QString& name, const QString& password, const QString& loginTime, bool pwdState,
                  bool autoLogin);
    // A successful login with "记住密码" unchecked: the whole section goes.
    bool Forget(const QString& name);

    QString ReadPassword(const QString& section) const;
    bool WritePassword(const QString& section, const QString& password);
    // Takes the remembered password out of the keyring and the file.
    bool DeletePassword(const QString& section);

    // Where the section's password is kept; with none kept, where one would go now (which asks the
    // keyring whether it answers).
    TPasswordPlace PasswordPlace(const QString& section) const;

    // "loginTime" + "," + "loginName" of every section in file order (missing keys read as the key
    // names), for the automatic login.
    std::vector<std::string> LoginEntries() const;

    // The cipher, exposed for tests: empty when the text does not decipher with the key.
    static QString Encipher(const QByteArray& key, const QString& password);
    static QString Decipher(const QByteArray& key, const QString& stored);

private:
    QByteArray LoadKey(bool create) const;
    QString SecretKey(const QString& section) const;
    // The value "loginPwd" gets for password: the keyring's marker once the keyring holds it, else
    // the enciphered form; empty when neither could be written.
    QString StoredForm(const QString& section, const QString& password);
    void MoveClearTextPasswords();

    QString m_dir;
    TSecretStore* m_secrets;
    bool m_existed = false;
    IniProfile m_profile;
};
