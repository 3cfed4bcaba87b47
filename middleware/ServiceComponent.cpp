/*
 * Implements the base that task-calling components share. The user connection, the ids and the
 * last error sit under one mutex, and the time-out is an atomic. A task runs in this order:
 * ReadyConnection checks that it may run, Submit sends the request and loads the reply, Exchanged
 * turns a failed exchange into the task's error codes, and Processed reads the node's own verdict
 * from the reply. Only Exchanged and Processed record an error.
 */
#include "ServiceComponent.h"

#include <exception>

#include "VxMisc.h"
#include "VxParcel.h"
#include "VxZlibExGz.h"
#include "WireProtocol.h"

bool ValidTaskTimeout(int seconds)
{
    // Both ends are inclusive: 1 and 300 pass, while 0 and 301 are refused.
    if (seconds < 1 || seconds > 300) {
        ShowInvalidValue("Invalid value! (Must be 1-300 seconds)");
        return false;
    }
    return true;
}

std::string ZipParcel(const TVxParcel& parcel)
{
    TMemoryStream saved;
    // An empty result stands for both a save failure and a zip failure. Exceptions from GZipBytes
    // are caught, so none leaves this function.
    if (!parcel.SaveToStream(saved)) return {};
    try {
        return GZipBytes(saved.Bytes());
    } catch (const std::exception&) {
        return {};
    }
}

TServiceComponent::TServiceComponent(QObject* owner, TIdChange idChange)
    : QObject(owner), m_idChange(idChange)
{
}

TServiceComponent::~TServiceComponent()
{
    // The lambda captures this, so it must be disconnected before the component dies. Otherwise a
    // later destruction of the connection would write into freed memory.
    QObject::disconnect(m_connectionGone);
}

TUserConnection* TServiceComponent::UserConnection() const
{
    std::lock_guard lock(m_lock);
    return m_userConnection;
}

void TServiceComponent::SetUserConnection(TUserConnection* connection)
{
    // Drops the watch on the previous connection first, so that its later destruction cannot null
    // the pointer to a new connection.
    QObject::disconnect(m_connectionGone);
    {
        std::lock_guard lock(m_lock);
        m_userConnection = connection;
    }
    if (connection) {
        // Direct: the pointer must be gone before the connection is, whichever thread ends it.
        m_connectionGone = QObject::connect(
            connection, &QObject::destroyed, this,
            [this] {
                std::lock_guard lock(m_lock);
                m_userConnection = nullptr;
            },
            Qt::DirectConnection);
    }
}

bool TServiceComponent::SetTaskTimeout(int seconds)
{
    if (!ValidTaskTimeout(seconds)) return false;
    m_taskTimeout.store(seconds);
    return true;
}

std::string TServiceComponent::TargetNodeId() const
{
    return ReadId(m_targetNodeId);
}

void TServiceComponent::SetTargetNodeId(const std::string& value)
{
    WriteId(m_targetNodeId, value);
}

std::string TServiceComponent::ReadId(const std::string& id) const
{
    std::lock_guard lock(m_lock);
    return id;
}

void TServiceComponent::WriteId(std::string& id, const std::string& value)
{
    std::lock_guard lock(m_lock);
    // With WhenTextDiffers, a value that SameText counts as equal leaves the stored text exactly
    // as it was.
    if (m_idChange == TIdChange::Always || !SameText(value, id)) id = value;
}

void TServiceComponent::GetLastError(std::string& ErrorCode, std::string& ErrorText)
{
    std::lock_guard lock(m_lock);
    // A moved-from string is valid but unspecified, so both are cleared; a second call then
    // returns empty strings.
    ErrorCode = std::move(m_lastErrorCode);
    ErrorText = std::move(m_lastErrorText);
    m_lastErrorCode.clear();
    m_lastErrorText.clear();
}

void TServiceComponent::SetError(const std::string& code, const std::string& text)
{
    std::lock_guard lock(m_lock);
    SetErrorLocked(code, text);
}

// std::mutex is not recursive: calling SetError while holding m_lock would deadlock, which is why
// this variant exists.
void TServiceComponent::SetErrorLocked(const std::string& code, const std::string& text)
{
    m_lastErrorCode = code;
    m_lastErrorText = text;
}

void TServiceComponent::Fire(const TNotifyEvent& event)
{
    if (event) event(this);
}

TUserConnection* TServiceComponent::ReadyConnection() const
{
    TUserConnection* connection = UserConnection();
    // The target and the connection are read under separate lock acquisitions. A target made only
    // of whitespace counts as no target.
    if (TrimText(TargetNodeId()).empty() || !connection || !connection->Connected()) return nullptr;
    return connection;
}

TServiceComponent::TExchange TServiceComponent::Submit(TUserConnection& connection, TVxParcel& request,
                                                       TVxParcel& response, bool balanced)
{
    std::string image;
    const std::string target = TargetNodeId();
    const bool sent = balanced ? connection.SubmitTaskBalanced(target, request, TaskTimeout(), image)
                               : connection.SubmitTask(target, request, TaskTimeout(), image);
    if (!sent) return TExchange::Communication;
    // The response is cleared and keyed before it is loaded, so the image is decoded with the
    // connection's current transfer key. A reply with zero items counts as Invalid, just like one
    // that fails to load.
    response.Clear();
    response.SetTransferKey(connection.TransferKey());
    if (!response.LoadFromString(image) || response.ItemCount() == 0) return TExchange::Invalid;
    return TExchange::Ok;
}

bool TServiceComponent::Exchanged(TExchange exchange, const TTaskCodes& codes)
{
    switch (exchange) {
        case TExchange::Communication:
            SetError(codes.communication, TaskError::Communication);
            return false;
        case TExchange::Invalid:
            SetError(codes.invalidResponse, TaskError::InvalidResponse);
            return false;
        case TExchange::Ok:
            break;
    }
    return true;
}

bool TServiceComponent::Processed(const TVxParcel& response)
{
    // On success the last error is left untouched.
    if (response.GetBoolean(WireItem::kProcessResult)) return true;
    SetError(response.GetSecureString(WireItem::kErrorCode), response.GetSecureString(WireItem::kErrorText));
    return false;
}
