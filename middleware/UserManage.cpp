/*
 * AddUser and UpdateUser both go through WriteUser, which chooses the task codes, events and busy
 * flag by its update flag, builds one task request on the ready connection and fires the success
 * or fail event after the exchange. GetUser runs a single fetch exchange and hands the reply to
 * the caller's parcel, firing no event. Each operation claims its own atomic flag, so a second
 * call of the same operation is refused while one runs, while different operations may overlap.
 */
#include "UserManage.h"

#include <exception>

#include "VxParcel.h"
#include "WireProtocol.h"

TUserManage::TUserManage(QObject* owner) : TServiceComponent(owner) {}

TUserManage::~TUserManage() = default;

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
    // Each operation has its own code triple, which goes whole to Exchanged; only its notReady
    // member is set directly here, when no ready connection exists.
    static constexpr TTaskCodes kAddCodes{"0200203", "0200205", "0200204"};
    static constexpr TTaskCodes kUpdateCodes{"0200303", "0200305", "0200304"};
    const TTaskCodes& codes = update ? kUpdateCodes : kAddCodes;
    const TNotifyEvent& onSuccess = update ? OnUpdateUserSuccess : OnAddUserSuccess;
    const TNotifyEvent& onFail = update ? OnUpdateUserFail : OnAddUserFail;
    std::atomic<bool>& busy = update ? m_updating : m_adding;

    // Without a ready connection the error is set and the fail event fires, unlike a refused busy
    // claim below, which returns false with no error and no event.
    TUserConnection* connection = ReadyConnection();
    if (!connection) {
        SetError(codes.notReady, TaskError::NotReady);
        Fire(onFail);
        return false;
    }
    TBusyClaim claim(busy);
    if (!claim) return false;
    try {
        TVxParcel request;
        connection->BuildTaskEnvelope(request, TargetNodeId(), update ? TaskId::UpdateUser : TaskId::AddUser);
        // The same id goes both as the old id and as the new one, so this call changes a user's
        // other items but never renames the user.
        if (update) request.PutSecureString(WireItem::kOldUserId, userId);
        request.PutSecureString(WireItem::kUserId, userId);
        request.PutSecureString(WireItem::kUserName, userName);
        request.PutSecureString(WireItem::kUserPassword, password);
        request.PutInteger(WireItem::kUserType, userType);
        request.PutSecureString(WireItem::kUserAttr, attr);
        request.PutSecureString(WireItem::kUserDesc, desc);

        TVxParcel response;
        // The fail event fires both when the exchange itself fails and when the reply arrives but
        // was not processed.
        if (!Exchanged(Submit(*connection, request, response), codes) || !Processed(response)) {
            Fire(onFail);
            return false;
        }
    } catch (const std::exception&) {
        // Only memory exhaustion gets here; the call simply fails.
        return false;
    }
    // Reached only when the exchange succeeded and the reply was processed.
    Fire(onSuccess);
    return true;
}

bool TUserManage::GetUser(const std::string& UserId, std::unique_ptr<TVxParcel>& Result)
{
    static constexpr TTaskCodes kCodes{"0208302", "0208304", "0208303"};
    // GetUser has no events: failures show only in the false result and the error set on the
    // component.
    TUserConnection* connection = ReadyConnection();
    if (!connection) {
        SetError(kCodes.notReady, TaskError::NotReady);
        return false;
    }
    TBusyClaim busy(m_fetching);
    if (!busy) return false;
    try {
        TVxParcel request;
        connection->BuildTaskEnvelope(request, TargetNodeId(), TaskId::GetUser);
        request.PutSecureString(WireItem::kUserId, UserId);

        auto response = std::make_unique<TVxParcel>();
        // A failed exchange returns before Result is touched, so the caller's parcel keeps its old
        // content.
        if (!Exchanged(Submit(*connection, request, *response), kCodes)) return false;
        // Taken before the reply may be moved into Result below.
        const bool processed = Processed(*response);
        // A null Result receives the reply parcel itself; an existing one is cleared, keyed with
        // the connection's transfer key and reloaded from the reply's saved image, so the caller's
        // object stays the same. Either way Result is filled even when the reply was not
        // processed.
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
