#pragma once
// The data module: one instance, DataModule1, created by the program entry before any window and
// alive until the process ends. It owns the user connection, the service components bound to it,
// the shared style sheet and the two icon lists, and runs the two steps of the login exchange.
// Everything here is used on the user-interface thread; the only exception is the cache's
// catch-up, which runs on its own worker with a plug-in caller and a cache connection of its own.

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <string_view>

class TCacheSync;
class TUserConnection;
class TDllPlugin;
class TDBAccessor;
class TUserManage;
class TFieldValue;
class QWidget;

// Session values: set by the login as soon as the user is found, overwritten by the next login,
// never cleared. UTF-8.
extern std::string SessionLoginName;
extern std::string SessionUserId;
extern std::string SessionPassword;
extern std::string SessionGradeId;

// An image list: icons by index. An index that holds nothing gives an empty icon.
class TIconList {
public:
    void Add(int index, QIcon icon) { m_icons[index] = std::move(icon); }
    QIcon Icon(int index) const;
    int Count() const { return static_cast<int>(m_icons.size()); }

private:
    std::map<int, QIcon> m_icons;
};

class TDataModule1 : public QObject {
public:
    // Creates the components with their settings from KestrixCargodex.conf in the program
    // directory (Settings.h); the connection is not opened here.
    explicit TDataModule1(QObject* parent = nullptr);
    ~TDataModule1() override;

    // Components, owned by the module for its whole life.
    TUserConnection* conUserConn = nullptr;
    TDllPlugin* dlplgn1 = nullptr;
    TUserManage* UserManage1 = nullptr;
    TDBAccessor* DBAccessor1 = nullptr;
    TIconList ilallpic;  // shared icons; the main window's toolbar uses 115, 13 and 1
    TIconList il1;       // menu icons of the main window

    // Full path of CustDateFile.db, UTF-8. Set by DataModuleCreate.
    std::string CacheDbPath;

    // Sets the cache path, repairs a damaged cache file (CacheSync()->CacheFileNotice() then
    // holds the message for the user) and readies the catch-up.
    void DataModuleCreate();

    // The cache's catch-up: started by every successful login; the main window shows its
    // progress, refreshes its list when it finishes and starts it again after a reconnect.
    TCacheSync* CacheSync() const { return m_cacheSync; }

    // Sends what waits in the outbox under the logged-in user's session; the report (empty when
    // nothing was sent or kept back) goes to OnNotice. The main window runs it once it shows,
    // the reconnect handler after every reconnect.
    void FlushOutbox();
    // Where the module's own short notices go (the main window's status bar); may be empty.
    std::function<void(const QString&)> OnNotice;

    // The shared look: one style sheet for every window (set on the application by the entry).
    const QString& StyleSheet() const { return m_styleSheet; }

    // True when no byte of the text is the lead byte of a double-byte GBK character.
    static bool IsEnglishString(std::string_view text);
    // The path as the database engine wants it (UTF-8): unchanged when it is English or already
    // UTF-8, else read as GBK and converted.
    static std::string TranslateDBFile(const std::string& path);
    // The value's text; the empty text for null.
    static std::string CheckDataInfo(const TFieldValue& value);

    // The connection's user-supplanted handler: log out and end the program without a message.
    void conUserConnUserSupplant();
    // Logout, then Disconnect; results ignored.
    void UserConnLogout();

    // The two steps of the login exchange. Results: see Login.h. While one runs, another call
    // of either returns "-1" at once (the waits inside process window events).
    std::string CheckUserInfo(const std::string& name, const std::string& password);
    std::string UserConnLogin(const std::string& name, const std::string& password);
    bool LoginRunning() const { return m_loginBusy; }

private:
    void ApplySettings();
    void BuildIcons();
    std::string CheckUserInfoSteps(const std::string& name, const std::string& password);
    // Logs the channel in as userId; a session of another account is logged out first.
    bool LoginAs(const std::string& userId, const std::string& password);
    void LogoutServiceAccount();
    // Starts the cache's catch-up in the background; the login goes on at once.
    void StartCacheSync();

    QString m_styleSheet;
    bool m_loginBusy = false;
    TDllPlugin* m_syncPlugin = nullptr;  // the catch-up's own, as dlplgn1 serves one call at a time
    TCacheSync* m_cacheSync = nullptr;
};

extern TDataModule1* DataModule1;
