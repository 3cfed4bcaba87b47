#pragma once
// TUserManage: the middleware's own user accounts on a node: add (task 2), update (task 3) and
// fetch one user's record (task 83).
//
// Threads: the operations block their calling thread (the main thread in this system) for the
// exchange; events fire on that thread. Each operation refuses to run twice at once (false, no
// error, no event); different operations may overlap. No exception leaves an operation.
// The connection is not owned; the component forgets it when it is destroyed.
#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "UserConnection.h"

class TVxParcel;

class TUserManage : public QObject {
public:
    static constexpr int kDefaultTaskTimeout = 30;

    explicit TUserManage(QObject* owner = nullptr);
    ~TUserManage() override;

    // ---- Published properties (main thread).
    TUserConnection* UserConnection() const { return m_userConnection.data(); }
    void SetUserConnection(TUserConnection* connection) { m_userConnection = connection; }
    int TaskTimeout() const { return m_taskTimeout.load(); }
    // 1..300; anything else is refused through ShowInvalidValue and the old value kept.
    bool SetTaskTimeout(int seconds);
    std::string TargetNodeId() const;
    void SetTargetNodeId(const std::string& value);

    // ---- Events, on the calling thread.
    TNotifyEvent OnAddUserSuccess;
    TNotifyEvent OnAddUserFail;
    TNotifyEvent OnUpdateUserSuccess;
    TNotifyEvent OnUpdateUserFail;

    bool AddUser(const std::string& UserId, const std::string& UserName, const std::string& UserPassword,
                 std::int32_t UserType, const std::string& UserAttr, const std::string& UserDesc);
    // The user id also names the user to change ("OldUserId").
    bool UpdateUser(const std::string& UserId, const std::string& UserName, const std::string& UserPassword,
                    std::int32_t UserType, const std::string& UserAttr, const std::string& UserDesc);
    // On a valid reply Result (created when null; the caller owns it) holds the reply's items,
    // keyed with the connection's transfer key; the result is the reply's "ProcessResult".
    bool GetUser(const std::string& UserId, std::unique_ptr<TVxParcel>& Result);
    // Returns the last error and clears it.
    void GetLastError(std::string& ErrorCode, std::string& ErrorText);

    bool Adding() const { return m_adding.load(); }
    bool Updating() const { return m_updating.load(); }
    bool Fetching() const { return m_fetching.load(); }

private:
    struct TCodes {
        const char* notReady;
        const char* communication;
        const char* invalidResponse;
    };
    enum class TExchange { Ok, Communication, Invalid };

    bool WriteUser(bool update, const std::string& userId, const std::string& userName,
                   const std::string& password, std::int32_t userType, const std::string& attr,
                   const std::string& desc);
    bool Ready(TUserConnection*& connection) const;
    // Sends the request and loads the reply into response (keyed); sets the error on failure.
    TExchange Exchange(TUserConnection& connection, const TVxParcel& request, TVxParcel& response,
                       const TCodes& codes);
    void SetError(const std::string& code, const std::string& text);
    void Fire(const TNotifyEvent& event);

    QPointer<TUserConnection> m_userConnection;
    std::atomic<int> m_taskTimeout{kDefaultTaskTimeout};
    mutable std::mutex m_lock;  // target node id and last error
    std::string m_targetNodeId;
    std::string m_lastErrorCode;
    std::string m_lastErrorText;
    std::atomic<bool> m_adding{false};
    std::atomic<bool> m_updating{false};
    std::atomic<bool> m_fetching{false};
};
