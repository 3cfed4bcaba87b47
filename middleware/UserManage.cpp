#include "UserManage.h"

#include <exception>

#include "VxMisc.h"
#include "VxParcel.h"

namespace {

struct TBusyGuard {
    std::atomic<bool>& flag;
    ~TBusyGuard() { flag.store(false); }
};

bool TryMarkBusy(std::atomic<bool>& flag)
{
    bool idle = false;
    return flag.compare_exchange_strong(idle, true);
}

}  // namespace

TUserManage::TUserManage(QObject* owner) : QObject(owner) {}

TUserManage::~TUserManage() = default;

bool TUserManage::SetTaskTimeout(int seconds)
{
    if (seconds < 1 || seconds > 300) {
        ShowInvalidValue("Invalid value! (Must be 1-300 seconds)");
        return false;
    }
    m_taskTimeout.store(seconds);
    return true;
}

std::string TUserManage::TargetNodeId() const
{
    std::lock_guard lock(m_lock);
    return m_targetNodeId;
}

void TUserManage::SetTargetNodeId(const std::string& value)
{
    std::lock_guard lock(m_lock);
    m_targetNodeId = value;
}

void TUserManage::GetLastError(std::string& ErrorCode, std::string& ErrorText)
{
    std::lock_guard lock(m_lock);
    ErrorCode = std::move(m_lastErrorCode);
    ErrorText = std::move(m_lastErrorText);
    m_lastErrorCode.clear();
    m_lastErrorText.clear();
}

void TUserManage::SetError(const std::string& code, const std::string& text)
{
    std::lock_guard lock(m_lock);
    m_lastErrorCode = code;
    m_lastErrorText = text;
}

void TUserManage::Fire(const TNotifyEvent& event)
{
    if (event) event(this);
}

bool TUserManage::Ready(TUserConnection*& connection) const
{
    connection = m_userConnection.data();
    return !TrimText(TargetNodeId()).empty() && connection && connection->Connected();
}

TUserManage::TExchange TUserManage::Exchange(TUserConnection& connection, const TVxParcel& request,
                                             TVxParcel& response, const TCodes& codes)
{
    std::string image;
    if (!connection.SubmitTask(TargetNodeId(), request, TaskTimeout(), image)) {
        SetError(codes.communication, TaskError::Communication);
        return TExchange::Communication;
    }
    response.Clear();
    response.SetTransferKey(connection.TransferKey());
    if (!response.LoadFromString(image) || response.ItemCount() == 0) {
        SetError(codes.invalidResponse, TaskError::InvalidResponse);
        return TExchange::Invalid;
    }
    return TExchange::Ok;
}

bool TUserManage::AddUser(const std::string& UserId, const std::string& UserName,
                          const std::string& UserPassword, std::int32_t UserType, const std::string& UserAttr,
                          const std::string& UserDesc)
{
    return WriteUser(false, UserId, UserName, UserPassword, UserType, UserAttr, UserDesc);
}

bool TUserManage::UpdateUser(const std::string& UserId, const std::string& UserName,
                             const std::string& UserPassword, std::int32_t UserType,
                             const std::string& UserAttr, const std::string& UserDesc)
{
    return WriteUser(true, UserId, UserName, UserPassword, UserType, UserAttr, UserDesc);
}

bool TUserManage::WriteUser(bool update, const std::string& userId, const std::string& userName,
                            const std::string& password, std::int32_t userType, const std::string& attr,
                            const std::string& desc)
{
    static constexpr TCodes kAddCodes{"0200203", "0200205", "0200204"};
    static constexpr TCodes kUpdateCodes{"0200303", "0200305", "0200304"};
    const TCodes& codes = update ? kUpdateCodes : kAddCodes;
    const TNotifyEvent& onSuccess = update ? OnUpdateUserSuccess : OnAddUserSuccess;
    const TNotifyEvent& onFail = update ? OnUpdateUserFail : OnAddUserFail;
    std::atomic<bool>& busy = update ? m_updating : m_adding;

    TUserConnection* connection = nullptr;
    if (!Ready(connection)) {
        SetError(codes.notReady, TaskError::NotReady);
        Fire(onFail);
        return false;
    }
    if (!TryMarkBusy(busy)) return false;
    TBusyGuard guard{busy};
    try {
        TVxParcel request;
        connection->BuildTaskEnvelope(request, TargetNodeId(), update ? TaskId::UpdateUser : TaskId::AddUser);
        if (update) request.PutSecureString("OldUserId", userId);
        request.PutSecureString("UserId", userId);
        request.PutSecureString("UserName", userName);
        request.PutSecureString("UserPassword", password);
        request.PutInteger("UserType", userType);
        request.PutSecureString("UserAttr", attr);
        request.PutSecureString("UserDesc", desc);

        TVxParcel response;
        if (Exchange(*connection, request, response, codes) != TExchange::Ok) {
            Fire(onFail);
            return false;
        }
        if (!response.GetBoolean("ProcessResult")) {
            SetError(response.GetSecureString("ErrorCode"), response.GetSecureString("ErrorText"));
            Fire(onFail);
            return false;
        }
    } catch (const std::exception&) {
        // Only memory exhaustion gets here; the call simply fails.
        return false;
    }
    Fire(onSuccess);
    return true;
}

bool TUserManage::GetUser(const std::string& UserId, std::unique_ptr<TVxParcel>& Result)
{
    static constexpr TCodes kCodes{"0208302", "0208304", "0208303"};
    TUserConnection* connection = nullptr;
    if (!Ready(connection)) {
        SetError(kCodes.notReady, TaskError::NotReady);
        return false;
    }
    if (!TryMarkBusy(m_fetching)) return false;
    TBusyGuard guard{m_fetching};
    try {
        TVxParcel request;
        connection->BuildTaskEnvelope(request, TargetNodeId(), TaskId::GetUser);
        request.PutSecureString("UserId", UserId);

        auto response = std::make_unique<TVxParcel>();
        if (Exchange(*connection, request, *response, kCodes) != TExchange::Ok) return false;
        const bool processed = response->GetBoolean("ProcessResult");
        if (!processed)
            SetError(response->GetSecureString("ErrorCode"), response->GetSecureString("ErrorText"));
        if (!Result) {
            Result = std::move(response);
        } else {
            Result->Clear();
            Result->SetTransferKey(connection->TransferKey());
            Result->LoadFromString(response->SaveToString());
        }
        return processed;
    } catch (const std::exception&) {
        return false;
    }
}
