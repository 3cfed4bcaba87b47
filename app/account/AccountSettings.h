#pragma once
// The settings window's logic without widgets: the start-up options of the user's section of
// myini.ini (through TLoginStore, which alone reads and writes the remembered password) and the
// password change on the server and in the middleware's user registry.
#include <QString>

#include <optional>
#include <string>

class TServerCall;
class TLoginStore;
class TUserManage;

namespace AccountSettings {

struct TStartOptions {
    bool pwdState = false;     // "记住密码"
    bool isLoginAudo = false;  // "自动登录"
    bool starten = false;      // "开机启动"
};

// A missing key reads as unset; only "1" is set.
TStartOptions ReadOptions(const TLoginStore& store, const QString& section);
// Writes the three keys as "1"/"0". A password is kept only while it is to be remembered: with
// "记住密码" off any remembered one is taken out. False when the file could not be written.
bool WriteOptions(TLoginStore& store, const QString& section, const TStartOptions& options);

enum class TPasswordCheck { Ok, CurrentEmpty, CurrentWrong, NewEmpty, AgainEmpty, Different };
// The texts as typed; each is trimmed. `sessionPassword` is the password the user logged in with.
TPasswordCheck CheckPasswords(const QString& current, const QString& newPassword, const QString& again,
                              const std::string& sessionPassword);
// The message for a refused check; empty for Ok.
QString CheckMessage(TPasswordCheck check);

// "UPDATE [T_User] SET [LoginPassWord] ='<MD5>'  WHERE UserId=N"; nothing unless the id is a number.
std::optional<std::string> PasswordStatement(const std::string& userId, const std::string& password);

enum class TPasswordResult {
    Changed,
    ServerFailed,    // T_User kept the old digest
    RegistryFailed,  // the middleware kept the old password; T_User was set back to the old digest
};
// The new digest goes into T_User, then the middleware account of the same name gets the new
// password. When the second step fails the first is undone, so the user can still log in with
// the old password. Failures are written to the daily text log.
TPasswordResult ChangePassword(TServerCall& server, TUserManage& users, const std::string& loginName,
                               const std::string& userId, const std::string& oldPassword,
                               const std::string& newPassword);

// After a change: "loginName", "pwdState", "isLoginAudo" and, when it is to be remembered, the new
// password; a password not to be remembered is taken out.
bool RememberChange(TLoginStore& store, const QString& loginName, const QString& newPassword,
                    const TStartOptions& options);

}  // namespace AccountSettings
