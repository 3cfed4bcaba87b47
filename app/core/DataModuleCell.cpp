#include "DataModuleCell.h"

#include "AppMessage.h"
#include "CacheDb.h"
#include "CacheLoader.h"
#include "CacheSync.h"
#include "DataHelpers.h"
#include "DbAccessor.h"
#include "DllPlugin.h"
#include "IconSet.h"
#include "Login.h"
#include "Outbox.h"
#include "OutboxSend.h"
#include "RecordSet.h"
#include "ServerCall.h"
#include "Settings.h"
#include "SqlText.h"
#include "TaskCommon.h"
#include "TextCodec.h"
#include "UserConnection.h"
#include "UserManage.h"
#include "VxMisc.h"
#include "VxParcel.h"
#include "WindowManagerCell.h"

#include <QFile>

#include <exception>

std::string SessionLoginName;
std::string SessionUserId;
std::string SessionPassword;
std::string SessionGradeId;

TDataModule1* DataModule1 = nullptr;

namespace {

constexpr int kServiceUserType = 1;
constexpr int kReconnectPauseMs = 200;

// Sets the flag for the lifetime of the guard.
class TBusyGuard {
public:
    explicit TBusyGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~TBusyGuard() { m_flag = false; }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    bool& m_flag;
};

std::string Std(const QString& text)
{
    return text.toStdString();
}

bool IsGbkLeadByte(unsigned char byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

bool IsValidUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString() == text;
}

void LogUnexpected(const char* where, const std::exception& error)
{
    WriteTextLog(DateTimeText() + ":" + where + " " + error.what());
}

// After a failed login step: the node was not reached or the channel was lost on the way, as
// opposed to the server refusing. The user is then told about the connection, never that his
// password is wrong.
bool LoginLost(const TUserConnection& connection)
{
    return !connection.LastLoginRefused();
}

bool TaskLost(const TUserConnection& connection, const std::string& errorText)
{
    return connection.State() != TConnectionState::Online || errorText == TaskError::Communication ||
           errorText == TaskError::NotReady;
}

bool TaskLost(const TUserConnection& connection, TUserManage& users)
{
    std::string code, text;
    users.GetLastError(code, text);
    return TaskLost(connection, text);
}

}  // namespace

QIcon TIconList::Icon(int index) const
{
    const auto it = m_icons.find(index);
    return it == m_icons.end() ? QIcon() : it->second;
}

TDataModule1::TDataModule1(QObject* parent) : QObject(parent)
{
    // Refused property values are reported to the user, as the components' settings come from a
    // file he may have edited.
    SetInvalidValueHook([](const std::string& caption, const std::string& text) {
        AppMessage::Warn(nullptr, QString::fromStdString(text), QString::fromStdString(caption));
    });

    conUserConn = new TUserConnection;
    dlplgn1 = new TDllPlugin;
    UserManage1 = new TUserManage;
    DBAccessor1 = new TDBAccessor;
    m_syncPlugin = new TDllPlugin;
    m_cacheSync = new TCacheSync(this);
    ApplySettings();
    conUserConn->OnUserSupplant = [this](QObject*) { conUserConnUserSupplant(); };
    // Back on line: what was published meanwhile is fetched, and what waited is sent.
    conUserConn->OnReconnect = [this](QObject*) {
        StartCacheSync();
        FlushOutbox();
    };

    QFile style(QStringLiteral(":/kestrix/kestrix.qss"));
    if (style.open(QIODevice::ReadOnly)) m_styleSheet = QString::fromUtf8(style.readAll());
    BuildIcons();
}

TDataModule1::~TDataModule1()
{
    // The catch-up uses the connection and its plug-in caller until it has stopped.
    delete m_cacheSync;
    delete m_syncPlugin;
    delete DBAccessor1;
    delete UserManage1;
    delete dlplgn1;
    delete conUserConn;
}

void TDataModule1::ApplySettings()
{
    const TAppSettings& s = AppSettings();
    // Ids before addresses: an address is copied between root and user node when the ids match.
    conUserConn->SetTransferKey(Std(s.TransferKey));
    conUserConn->SetRootNodeId(Std(s.RootNodeId));
    conUserConn->SetUserNodeId(Std(s.UserNodeId));
    conUserConn->SetRootNodeAddress(Std(s.RootNodeAddress));
    conUserConn->SetUserNodeAddress(Std(s.UserNodeAddress));
    conUserConn->SetRootNodeAddressingPort(s.RootNodeAddressingPort);
    conUserConn->SetStandbyRootNodeAddressingPort(s.RootNodeAddressingPort);
    conUserConn->SetUserNodeMsgPort(s.UserNodeMsgPort);
    conUserConn->SetUserNodeTaskPort(s.UserNodeTaskPort);
    conUserConn->SetInIntraWeb(false);
    conUserConn->SetUserHeartbeatInterval(s.UserHeartbeatInterval);
    conUserConn->SetBalanceQueryEnabled(false);
    conUserConn->SetBalanceQueryInterval(60);

    dlplgn1->SetTaskTimeout(s.TaskTimeout);
    TServerCall::Aim(*dlplgn1, conUserConn);
    m_syncPlugin->SetTaskTimeout(s.TaskTimeout);
    TServerCall::Aim(*m_syncPlugin, conUserConn);

    UserManage1->SetUserConnection(conUserConn);
    UserManage1->SetTaskTimeout(s.TaskTimeout);
    UserManage1->SetTargetNodeId(TServerCall::TargetNodeId());

    DBAccessor1->SetUserConnection(conUserConn);
    DBAccessor1->SetTaskTimeout(s.TaskTimeout);
    DBAccessor1->SetTargetNodeId(TServerCall::TargetNodeId());
    DBAccessor1->SetTargetDatabaseId(TServerCall::TargetDatabaseId());
    DBAccessor1->SetEnableBCD(false);
    DBAccessor1->SetRaiseInTransaction(false);
    DBAccessor1->SetEnableLoadBalance(false);
}

void TDataModule1::BuildIcons()
{
    IconSet::FillShared(ilallpic);
    IconSet::FillMenu(il1);
}

void TDataModule1::DataModuleCreate()
{
    const QString dir = Settings::ProgramDirectory();
    CacheDbPath = TranslateDBFile(Std(dir + QLatin1String(Settings::kCacheFileName)));
    Settings::MakeCacheFileOwnerOnly(dir);
    SetCacheDbPath(CacheDbPath);
    SetTextLogDirectory(Std(dir));
    m_cacheSync->RepairCacheFile(CacheDbPath);

    TCacheLoadEnv env;
    env.Plugin = m_syncPlugin;
    env.Connection = conUserConn;
    env.CachePath = CacheDbPath;
    env.LogDirectory = Std(dir);
    m_cacheSync->SetEnvironment(env, Std(dir + QLatin1String(Settings::kAppConfigFileName)));
}

bool TDataModule1::IsEnglishString(std::string_view text)
{
    for (const char c : text)
        if (IsGbkLeadByte(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string TDataModule1::TranslateDBFile(const std::string& path)
{
    if (IsEnglishString(path) || IsValidUtf8(path)) return path;
    return TextCodec::GbkToUtf8(path);
}

std::string TDataModule1::CheckDataInfo(const TFieldValue& value)
{
    return value.AsText();
}

void TDataModule1::conUserConnUserSupplant()
{
    UserConnLogout();
    WindowManager::Terminate();
}

void TDataModule1::UserConnLogout()
{
    conUserConn->Logout();
    conUserConn->Disconnect();
}

bool TDataModule1::LoginAs(const std::string& userId, const std::string& password)
{
    // A session left open under another account (the service account after a failed attempt) is
    // never taken over: Login would report it as this user's.
    if (conUserConn->LoggedIn() && !SameText(conUserConn->UserId(), userId)) {
        conUserConn->Logout();
        if (!conUserConn->Connect()) return false;
    }
    conUserConn->SetUserId(userId);
    conUserConn->SetUserPassword(password);
    return conUserConn->Login();
}

void TDataModule1::LogoutServiceAccount()
{
    conUserConn->SetUserId(Std(AppSettings().ServiceUserId));
    conUserConn->Logout();
}

void TDataModule1::FlushOutbox()
{
    if (SessionUserId.empty() || !conUserConn->LoggedIn()) return;
    const QString report =
        AppOutbox().FlushReport(SessionUserId, OutboxSend::ServerSender(dlplgn1, conUserConn));
    if (!report.isEmpty() && OnNotice) OnNotice(report);
}

void TDataModule1::StartCacheSync()
{
    // Before DataModuleCreate there is no cache to fill.
    if (!CacheDbPath.empty()) m_cacheSync->Start();
}

std::string TDataModule1::CheckUserInfo(const std::string& name, const std::string& password)
{
    if (m_loginBusy) return LoginResult::kNoConnection;
    TBusyGuard busy(m_loginBusy);
    try {
        return CheckUserInfoSteps(name, password);
    } catch (const std::exception& error) {
        LogUnexpected(":CheckUserInfo", error);
        return LoginResult::kNoConnection;
    }
}

std::string TDataModule1::CheckUserInfoSteps(const std::string& name, const std::string& password)
{
    const TAppSettings& s = AppSettings();
    const std::string serviceId = Std(s.ServiceUserId);
    const std::string servicePassword = Std(s.ServicePassword);

    if (!conUserConn->Connect()) return LoginResult::kNoConnection;

    const std::string sql = "SELECT top 1 * FROM [T_User] WHERE LoginName=" + SqlQuote(name) +
                            " AND LoginPassWord=" + SqlQuote(Md5Hex(password));
    conUserConn->SetUserId(serviceId);
    conUserConn->SetUserPassword(servicePassword);

    const QString appConfig = Settings::ProgramDirectory() + QLatin1String(Settings::kAppConfigFileName);
    if (!QFile::exists(appConfig)) {
        QFile file(appConfig);
        file.open(QIODevice::WriteOnly);
    }

    TServerCall server(dlplgn1, conUserConn);
    TRecordSet users;
    if (!server.Rows(sql, users)) {
        WriteTextLog(FailureLogLine("UserConnectInfo", "GetDetail", server.ErrorCode(), server.ErrorText()));
        return server.Offline() || TaskLost(*conUserConn, server.ErrorText()) ? LoginResult::kNoConnection
                                                                              : LoginResult::kQueryFailed;
    }
    if (users.IsEmpty()) return LoginResult::kRefused;
    users.First();

    SessionLoginName = name;
    SessionUserId = TrimText(CheckDataInfo(users.FieldByName("UserId")));
    SessionPassword = password;
    SessionGradeId = CheckDataInfo(users.FieldByName("UserGradeId"));

    if (LoginAs(name, password)) return LoginResult::kSuccessLogin;
    if (LoginLost(*conUserConn)) return LoginResult::kNoConnection;

    // Not a middleware user yet, or his password there differs: work as the service account.
    conUserConn->Disconnect();
    WaitProcessingMessages(kReconnectPauseMs);
    if (!conUserConn->Connect()) return LoginResult::kNoConnection;
    if (!LoginAs(serviceId, servicePassword))
        return LoginLost(*conUserConn) ? LoginResult::kNoConnection : std::string();

    std::unique_ptr<TVxParcel> found;
    if (UserManage1->GetUser(name, found)) {
        // The site has just confirmed the password, so the middleware account takes it over;
        // the service account's session ends here and is never handed to the user.
        if (!UserManage1->UpdateUser(name, name, password, kServiceUserType, "", "")) {
            std::string code, text;
            UserManage1->GetLastError(code, text);
            WriteTextLog(FailureLogLine("UserConnectInfo", "UpdateUser", code, text));
        }
        LogoutServiceAccount();
        return LoginResult::kSuccessLogin;
    }

    if (TaskLost(*conUserConn, *UserManage1)) return LoginResult::kNoConnection;
    if (!UserManage1->AddUser(name, "this is " + name, password, kServiceUserType, "", ""))
        return TaskLost(*conUserConn, *UserManage1) ? LoginResult::kNoConnection : LoginResult::kRefused;

    // Proves the new account works, then leaves the channel for UserConnLogin.
    if (!conUserConn->Connect()) return LoginResult::kNoConnection;
    if (!LoginAs(name, password))
        return LoginLost(*conUserConn) ? LoginResult::kNoConnection : LoginResult::kRefused;
    LogoutServiceAccount();
    return name;
}

std::string TDataModule1::UserConnLogin(const std::string& name, const std::string& password)
{
    if (m_loginBusy) return LoginResult::kNoConnection;
    TBusyGuard busy(m_loginBusy);
    try {
        if (!conUserConn->Connect()) return LoginResult::kNoConnection;
        // The catch-up reads the board under the user's own session: the service account,
        // whose password every client holds, runs the login look-up and nothing else.
        const auto loggedIn = [&] {
            StartCacheSync();
            return name;
        };
        if (LoginAs(name, password)) return loggedIn();
        if (LoginLost(*conUserConn)) return LoginResult::kNoConnection;

        const std::string id = TrimText(name);
        const std::string secret = TrimText(password);
        // The failed login closed the channel, and tasks travel only while it is open.
        if (!conUserConn->Connect()) return LoginResult::kNoConnection;
        // A login that fails after a fresh connect: refused, or the node went away meanwhile.
        const auto loginAgain = [&] {
            if (!conUserConn->Connect()) return std::string(LoginResult::kNoConnection);
            if (LoginAs(name, password)) return loggedIn();
            return std::string(LoginLost(*conUserConn) ? LoginResult::kNoConnection : LoginResult::kRefused);
        };
        if (UserManage1->AddUser(id, id, secret, kServiceUserType, "", "")) return loginAgain();
        std::string code, text;
        UserManage1->GetLastError(code, text);
        if (text == TaskError::NotReady || text == "UserId already exists.") {
            const std::string result = loginAgain();
            UserManage1->GetLastError(code, text);
            return result;
        }
        return TaskLost(*conUserConn, text) ? LoginResult::kNoConnection : LoginResult::kQueryFailed;
    } catch (const std::exception& error) {
        LogUnexpected(":UserConnLogin", error);
        return LoginResult::kNoConnection;
    }
}
