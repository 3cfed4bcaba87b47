#include "DllPlugin.h"

#include <exception>

#include "PluginContract.h"
#include "VxMisc.h"
#include "VxParcel.h"
#include "VxZlibExGz.h"

namespace {

struct TBusyGuard {
    std::atomic<bool>& flag;
    ~TBusyGuard() { flag.store(false); }
};

}  // namespace

TDllPlugin::TDllPlugin(QObject* owner) : QObject(owner) {}

TDllPlugin::~TDllPlugin() = default;

bool TDllPlugin::SetTaskTimeout(int seconds)
{
    if (seconds < 1 || seconds > 300) {
        ShowInvalidValue("Invalid value! (Must be 1-300 seconds)");
        return false;
    }
    m_taskTimeout.store(seconds);
    return true;
}

std::string TDllPlugin::TargetNodeId() const
{
    std::lock_guard lock(m_lock);
    return m_targetNodeId;
}

void TDllPlugin::SetTargetNodeId(const std::string& value)
{
    std::lock_guard lock(m_lock);
    if (!SameText(value, m_targetNodeId)) m_targetNodeId = value;
}

std::string TDllPlugin::TargetDatabaseId() const
{
    std::lock_guard lock(m_lock);
    return m_targetDatabaseId;
}

void TDllPlugin::SetTargetDatabaseId(const std::string& value)
{
    std::lock_guard lock(m_lock);
    if (!SameText(value, m_targetDatabaseId)) m_targetDatabaseId = value;
}

void TDllPlugin::GetLastError(std::string& ErrorCode, std::string& ErrorText)
{
    std::lock_guard lock(m_lock);
    ErrorCode = std::move(m_lastErrorCode);
    ErrorText = std::move(m_lastErrorText);
    m_lastErrorCode.clear();
    m_lastErrorText.clear();
}

void TDllPlugin::SetError(const std::string& code, const std::string& text)
{
    std::lock_guard lock(m_lock);
    m_lastErrorCode = code;
    m_lastErrorText = text;
}

void TDllPlugin::Fire(const TNotifyEvent& event)
{
    if (event) event(this);
}

bool TDllPlugin::BinaryRPC(const std::string& PluginFunctionId, const std::string& PluginPassword,
                           const TVxParcel& InParcel, TVxParcel& OutParcel)
{
    TUserConnection* connection = m_userConnection.data();
    if (TrimText(TargetNodeId()).empty() || !connection || !connection->Connected()) {
        SetError(kErrNotReady, TaskError::NotReady);
        Fire(OnBinaryRPCFail);
        return false;
    }
    bool idle = false;
    if (!m_busy.compare_exchange_strong(idle, true)) return false;
    TBusyGuard guard{m_busy};
    try {
        return Call(PluginFunctionId, PluginPassword, InParcel, OutParcel);
    } catch (const std::exception&) {
        // Only memory exhaustion gets here (building the request); the call simply fails.
        return false;
    }
}

bool TDllPlugin::Call(const std::string& functionId, const std::string& password, const TVxParcel& in,
                      TVxParcel& out)
{
    TUserConnection* connection = m_userConnection.data();
    if (!connection) {
        SetError(kErrNotReady, TaskError::NotReady);
        Fire(OnBinaryRPCFail);
        return false;
    }

    std::string zipped;
    {
        TMemoryStream saved;
        bool ok = in.SaveToStream(saved);
        if (ok) {
            try {
                zipped = GZipBytes(saved.Bytes());
            } catch (const std::exception&) {
                ok = false;
            }
        }
        if (!ok || zipped.empty()) {
            SetError(kErrZipIn, kTextZipIn);
            Fire(OnBinaryRPCFail);
            return false;
        }
    }

    const std::string target = TargetNodeId();
    const std::string database = TrimText(TargetDatabaseId());
    TVxParcel request;
    connection->BuildTaskEnvelope(request, target, TaskId::PluginCall);
    request.PutSecureString(PluginContract::kItemPluginId, functionId);
    request.PutSecureString(PluginContract::kItemPluginPassword, password);
    if (!database.empty()) request.PutSecureString(PluginContract::kItemDatabaseId, database);
    request.PutBinary(PluginContract::kItemInParcelStream, zipped);

    std::string image;
    if (!connection->SubmitTask(target, request, TaskTimeout(), image)) {
        SetError(kErrCommunication, TaskError::Communication);
        Fire(OnBinaryRPCFail);
        return false;
    }

    TVxParcel response;
    response.SetTransferKey(connection->TransferKey());
    if (!response.LoadFromString(image) || response.ItemCount() == 0) {
        SetError(kErrInvalidResponse, TaskError::InvalidResponse);
        Fire(OnBinaryRPCFail);
        return false;
    }
    if (!response.GetBoolean("ProcessResult")) {
        SetError(response.GetSecureString("ErrorCode"), response.GetSecureString("ErrorText"));
        Fire(OnBinaryRPCFail);
        return false;
    }

    if (response.ItemExists(PluginContract::kItemOutParcelStream)) {
        bool ok = false;
        try {
            TMemoryStream unzipped(GUnzipBytes(response.GetBinary(PluginContract::kItemOutParcelStream)));
            unzipped.Seek(0);
            out.Clear();
            ok = out.LoadFromStream(unzipped);
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok) {
            SetError(kErrUnzipOut, kTextUnzipOut);
            Fire(OnBinaryRPCFail);
            return false;
        }
    }
    Fire(OnBinaryRPCSuccess);
    return true;
}
