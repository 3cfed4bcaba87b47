/*
 * Keeps the settings window's options and password change in plain functions that take their
 * stores and server as arguments. ReadOptions and WriteOptions map three flags to "1"/"0" keys of
 * one profile section. CheckPasswords and CheckMessage validate the typed texts. ChangePassword
 * builds its statements with PasswordStatement, writes T_User first and the middleware registry
 * second, and sets T_User back when the second step fails. RememberChange then writes the changed
 * state to the local profile.
 */
#include "AccountSettings.h"

#include "DataHelpers.h"
#include "LoginStore.h"
#include "ServerCall.h"
#include "SqlText.h"
#include "UserManage.h"
#include "VxMisc.h"

namespace AccountSettings {

namespace {

const QString kPwdState = QStringLiteral("pwdState");
const QString kIsLoginAudo = QStringLiteral("isLoginAudo");
const QString kStarten = QStringLiteral("starten");
const QString kLoginName = QStringLiteral("loginName");

QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

bool IsSet(const IniProfile& profile, const QString& section, const QString& key, const QString& missing)
{
    // Only the exact text "1" counts; "0", "true" or the fallback all read as unset.
    return profile.ReadString(section, key, missing) == QLatin1String("1");
}

}  // namespace

TStartOptions ReadOptions(const TLoginStore& store, const QString& section)
{
    const IniProfile& profile = store.Profile();
    // Each fallback differs from "1", so a section without these keys gives all three flags off.
    return {IsSet(profile, section, kPwdState, kPwdState),
            IsSet(profile, section, kIsLoginAudo, kIsLoginAudo),
            IsSet(profile, section, kStarten, QStringLiteral("starten1"))};
}

bool WriteOptions(TLoginStore& store, const QString& section, const TStartOptions& options)
{
    IniProfile& profile = store.Profile();
    // The three writes stop at the first failure, and the later keys then keep their old values.
    bool ok = profile.WriteString(section, kPwdState, Flag(options.pwdState)) &&
              profile.WriteString(section, kIsLoginAudo, Flag(options.isLoginAudo)) &&
              profile.WriteString(section, kStarten, Flag(options.starten));
    // The deletion stands before `&& ok`, so it runs even when a write above failed.
    if (!options.pwdState) ok = store.DeletePassword(section) && ok;
    return ok;
}

TPasswordCheck CheckPasswords(const QString& current, const QString& newPassword, const QString& again,
                              const std::string& sessionPassword)
{
    // Checks run in a fixed order and report only the first problem: with the current field blank
    // and the new ones different, the result is CurrentEmpty. Surrounding spaces never count, so "
    // abc " matches a session password "abc".
    const QString typedCurrent = current.trimmed();
    if (typedCurrent.isEmpty()) return TPasswordCheck::CurrentEmpty;
    if (typedCurrent.toStdString() != sessionPassword) return TPasswordCheck::CurrentWrong;
    const QString typedNew = newPassword.trimmed();
    const QString typedAgain = again.trimmed();
    if (typedNew.isEmpty()) return TPasswordCheck::NewEmpty;
    if (typedAgain.isEmpty()) return TPasswordCheck::AgainEmpty;
    if (typedNew != typedAgain) return TPasswordCheck::Different;
    return TPasswordCheck::Ok;
}

QString CheckMessage(TPasswordCheck check)
{
    switch (check) {
        case TPasswordCheck::Ok:
            break;
        case TPasswordCheck::CurrentEmpty:
            return QStringLiteral("原密码不能为空！请重新输入！");
        case TPasswordCheck::CurrentWrong:
            return QStringLiteral("原密码不正确！请重新输入！");
        case TPasswordCheck::NewEmpty:
            return QStringLiteral("新密码不能为空！请重新输入！");
        case TPasswordCheck::AgainEmpty:
            return QStringLiteral("重复密码不能为空！请重新输入！");
        case TPasswordCheck::Different:
            return QStringLiteral("前后密码不一致！请重新输入！");
    }
    return {};
}

std::optional<std::string> PasswordStatement(const std::string& userId, const std::string& password)
{
    const auto id = SqlNumber(TrimText(userId));
    if (!id) return std::nullopt;
    // The password goes in as its MD5 hex digest, quoted; the id is appended unquoted, as
    // SqlNumber returned it.
    return "UPDATE [T_User] SET [LoginPassWord] =" + SqlQuote(Md5Hex(password)) + "  WHERE UserId=" + *id;
}

TPasswordResult ChangePassword(TServerCall& server, TUserManage& users, const std::string& loginName,
                               const std::string& userId, const std::string& oldPassword,
                               const std::string& newPassword)
{
    const auto statement = PasswordStatement(userId, newPassword);
    if (!statement || !server.Exec(*statement)) return TPasswordResult::ServerFailed;
    // The login name is passed as both old and new name, so only the password changes.
    if (users.UpdateUser(loginName, loginName, newPassword, 1, "", "")) return TPasswordResult::Changed;

    std::string code, text;
    users.GetLastError(code, text);
    WriteTextLog(FailureLogLine("", "UpdateUser", code, text));
    // Both places must keep one password, or neither lets the user in at the next login.
    if (const auto undo = PasswordStatement(userId, oldPassword)) server.Exec(*undo);
    return TPasswordResult::RegistryFailed;
}

bool RememberChange(TLoginStore& store, const QString& loginName, const QString& newPassword,
                    const TStartOptions& options)
{
    IniProfile& profile = store.Profile();
    // Each step puts `ok` last, so every write runs even after one has failed; the result is false
    // if any failed.
    bool ok = profile.WriteString(loginName, kLoginName, loginName);
    ok = (options.pwdState ? store.WritePassword(loginName, newPassword) : store.DeletePassword(loginName)) &&
         ok;
    ok = profile.WriteString(loginName, kPwdState, Flag(options.pwdState)) && ok;
    return profile.WriteString(loginName, kIsLoginAudo, Flag(options.isLoginAudo)) && ok;
}

}  // namespace AccountSettings
