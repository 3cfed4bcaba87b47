#pragma once
// TUserManage: the middleware's own user accounts on a node: add (task 2), update (task 3) and
// fetch one user's record (task 83).
//
// Threads: the operations block their calling thread (the main thread in this system) for the
// exchange; events fire on that thread. Each operation refuses to run twice at once (false, no
// error, no event); different operations may overlap. No exception leaves an operation.
// The connection is not owned; the component forgets it when it is destroyed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ServiceComponent.h"

class TVxParcel;

// The connection, TaskTimeout, TargetNodeId and GetLastError come from TServiceComponent.
class TUserManage : public TServiceComponent {
public:
    explicit TUserManage(QObject* owner = nullptr);
    ~TUserManage() override;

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

    bool Adding() const { return m_adding.load(); }
    bool Updating() const { return m_updating.load(); }
    bool Fetching() const { return m_fetching.load(); }

private:
    bool WriteUser(bool update, const std::string& userId, const std::string& userName,
                   const std::string& password, std::int32_t userType, const std::string& attr,
                   const std::string& desc);

    std::atomic<bool> m_adding{false};
    std::atomic<bool> m_updating{false};
    std::atomic<bool> m_fetching{false};
};
