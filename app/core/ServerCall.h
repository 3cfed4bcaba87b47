#pragma once
// TServerCall: the one way the client reaches the server's plug-in functions. Every call aims the
// plug-in caller at the node and database of the settings (over the given connection, or the
// caller's own when none is given), builds the parcel and reads the reply, so that no window
// knows an item name of the wire. Calls run on the calling thread and block for the plug-in
// caller's task time-out at most. Not thread-safe: one plug-in caller serves one call at a time.
//
//   Rows    "GetDetail"     one SELECT; the rows of the reply
//   Value   "GetDetail"     one column of the first row; a failure is logged, never shown
//   Exec    "ExeSQLToConn"  one INSERT, UPDATE or DELETE; a failure is logged, never shown
//   Add     "CSPlugin_Add"  routing items + one INSERT; the key of the new row
//   Edit    "CSPlugin_Edit" routing items + the DELETE of the old row and the new INSERT
//   Delete  "CSPlugin_Del"  routing items + one DELETE
//   OpenPages, FetchPage      a paged query through the accessor (tasks 70 and 71)
//
// The routing items name the user node of the connection the call goes over (the settings'
// user node when there is none), target user type 0 and broadcast mode 1, so that the node
// pushes the change to every client. Statements must already be quoted (SqlText).
//
// A call made while the connection is not online (dropped and reconnecting, or offline) fails at
// once without waiting for a time-out, and one whose connection dropped under it fails the same
// way: ErrorText is then a plain notice for the user (kReconnectingText or kOfflineText) and
// Offline() is true. Where the server answered, its own error stays.
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

class TDBAccessor;
class TDllPlugin;
class TRecordSet;
class TUserConnection;
class TVxParcel;

class TServerCall {
public:
    static constexpr const char* kReconnectingText = "与服务器的连接已断开，正在重新连接，请稍后再试";
    static constexpr const char* kOfflineText = "与服务器的连接已断开，请重新登录后再试";

    // Neither is owned. Without a plug-in caller every plug-in call fails with kErrNotReady.
    TServerCall(TDllPlugin* plugin, TUserConnection* connection);

    bool Rows(const std::string& query, TRecordSet& rows);
    std::string Value(const std::string& query, const std::string& column);
    bool Exec(const std::string& statement);
    // newId: "resultValue" of the reply, trimmed (may be empty).
    bool Add(const std::string& statement, std::string* newId = nullptr);
    bool Edit(const std::string& deleteStatement, const std::string& insertStatement);
    bool Delete(const std::string& statement);

    // The aimed call of any plug-in function with a parcel built by the caller (the loaders).
    bool Call(std::string_view function, const TVxParcel& request, TVxParcel& reply);

    // Paged queries (the one-week search) through the data module's accessor, aimed at the
    // settings' node and database like every other call. Without an accessor both fail as not
    // ready. pageNumber counts from 0.
    bool OpenPages(TDBAccessor* accessor, const std::string& query, std::int32_t& queryId,
                   std::int32_t& querySessionId, std::int32_t& records);
    bool FetchPage(TDBAccessor* accessor, std::int32_t queryId, std::int32_t querySessionId,
                   std::int32_t pageSize, std::int32_t pageNumber, TRecordSet& rows);

    // After a false: the plug-in caller's error code and text.
    const std::string& ErrorCode() const { return m_code; }
    const std::string& ErrorText() const { return m_text; }
    // After a false: the call failed because the connection was not online.
    bool Offline() const { return m_offline; }
    // What a window tells the user after a false: the offline notice when the connection was
    // the cause, otherwise its own text.
    std::string UserNotice(const std::string& usual) const { return m_offline ? m_text : usual; }
    std::string UserNotice(const char* usual) const { return UserNotice(std::string(usual)); }
    QString UserNotice(const QString& usual) const
    {
        return m_offline ? QString::fromStdString(m_text) : usual;
    }
    // The notice for a connection that is not online; empty when it is (or there is none).
    static std::string OfflineNotice(const TUserConnection* connection);

    // Aims the plug-in caller at the settings' node and database, over `connection` when given.
    static void Aim(TDllPlugin& plugin, TUserConnection* connection);
    // The settings' targets, for the data module's other server components.
    static std::string TargetNodeId();
    static std::string TargetDatabaseId();

private:
    void PutRouting(TVxParcel& request) const;
    bool AimAccessor(TDBAccessor* accessor);
    void LogFailure(const std::string& function) const;
    void Reset();
    // Before a call: false (and the offline notice set) when the connection is not online.
    bool CheckOnline(const TUserConnection* connection);
    // After a failed call: the offline notice replaces the error when the connection dropped.
    void NoteFailure(const TUserConnection* connection);

    TDllPlugin* m_plugin;
    TUserConnection* m_connection;
    std::string m_code;
    std::string m_text;
    bool m_offline = false;
};
