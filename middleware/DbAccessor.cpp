#include "DbAccessor.h"

#include <QMetaObject>

#include <exception>

#include "RecordSet.h"
#include "ThreadTimer.h"
#include "VxMisc.h"
#include "VxParcel.h"
#include "VxZlibExGz.h"

namespace {

constexpr const char* kErrOpenNotReady = "0207004";
constexpr const char* kTextZipParameters = "Zip parameters failed.";
constexpr const char* kErrOpenCommunication = "0207006";
constexpr const char* kErrOpenInvalid = "0207005";
constexpr const char* kErrFetchNotReady = "0207104";
constexpr const char* kErrFetchCommunication = "0207106";
constexpr const char* kErrFetchInvalid = "0207105";
constexpr const char* kErrNoPageData = "0207109";
constexpr const char* kTextNoPageData = "Read page data from return parcel failed.";
constexpr const char* kErrUnzipPage = "0207108";
constexpr const char* kTextUnzipPage = "Decompress the return data failed.";
constexpr const char* kErrLoadPage = "0207107";
constexpr const char* kTextLoadPage = "Load dataset from stream failed.";
constexpr const char* kErrHeartbeatInvalid = "0210405";
constexpr const char* kErrHeartbeatCommunication = "0210406";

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

TDBAccessor::TDBAccessor(QObject* owner, const TPageQueryTimings& timings)
    : QObject(owner), m_parameters(std::make_unique<TVxParcel>()), m_timings(timings)
{
    m_heartbeat = std::make_unique<TThreadTimer>(m_timings.heartbeatTickMs, false, 0,
                                                 [this](void*, int) { HeartbeatTick(); });
}

TDBAccessor::~TDBAccessor()
{
    // The tick uses every member: stop its thread before anything goes.
    m_heartbeat->Terminate();
    m_heartbeat.reset();
    QObject::disconnect(m_connectionGone);
}

TUserConnection* TDBAccessor::UserConnection() const
{
    return Connection();
}

TUserConnection* TDBAccessor::Connection() const
{
    std::lock_guard lock(m_lock);
    return m_userConnection;
}

void TDBAccessor::SetUserConnection(TUserConnection* connection)
{
    QObject::disconnect(m_connectionGone);
    {
        std::lock_guard lock(m_lock);
        m_userConnection = connection;
    }
    if (connection) {
        m_connectionGone = QObject::connect(connection, &QObject::destroyed, this, [this] {
            std::lock_guard lock(m_lock);
            m_userConnection = nullptr;
        });
    }
}

bool TDBAccessor::SetTaskTimeout(int seconds)
{
    if (seconds < 1 || seconds > 300) {
        ShowInvalidValue("Invalid value! (Must be 1-300 seconds)");
        return false;
    }
    m_taskTimeout.store(seconds);
    return true;
}

std::string TDBAccessor::TargetNodeId() const
{
    std::lock_guard lock(m_lock);
    return m_targetNodeId;
}

void TDBAccessor::SetTargetNodeId(const std::string& value)
{
    std::lock_guard lock(m_lock);
    m_targetNodeId = value;
}

std::string TDBAccessor::TargetDatabaseId() const
{
    std::lock_guard lock(m_lock);
    return m_targetDatabaseId;
}

void TDBAccessor::SetTargetDatabaseId(const std::string& value)
{
    std::lock_guard lock(m_lock);
    m_targetDatabaseId = value;
}

bool TDBAccessor::QueryOpen() const
{
    std::lock_guard lock(m_lock);
    return m_queryOpen;
}

void TDBAccessor::GetLastError(std::string& ErrorCode, std::string& ErrorText)
{
    std::lock_guard lock(m_lock);
    ErrorCode = std::move(m_lastErrorCode);
    ErrorText = std::move(m_lastErrorText);
    m_lastErrorCode.clear();
    m_lastErrorText.clear();
}

void TDBAccessor::SetError(const std::string& code, const std::string& text)
{
    std::lock_guard lock(m_lock);
    m_lastErrorCode = code;
    m_lastErrorText = text;
}

TDBAccessor::TExchange TDBAccessor::Send(TUserConnection& connection, TVxParcel& request, TVxParcel& response)
{
    std::string image;
    const std::string target = TargetNodeId();
    const bool sent = EnableLoadBalance()
                          ? connection.SubmitTaskBalanced(target, request, TaskTimeout(), image)
                          : connection.SubmitTask(target, request, TaskTimeout(), image);
    if (!sent) return TExchange::Communication;
    response.SetTransferKey(connection.TransferKey());
    if (!response.LoadFromString(image) || response.ItemCount() == 0) return TExchange::Invalid;
    return TExchange::Ok;
}

bool TDBAccessor::OpenPageQuery(const std::string& SQL, std::int32_t& QueryId, std::int32_t& QuerySessionId,
                                std::int32_t& AllRecords)
{
    TUserConnection* connection = Connection();
    if (TrimText(TargetDatabaseId()).empty() || TrimText(TargetNodeId()).empty() || !connection ||
        !connection->Connected()) {
        SetError(kErrOpenNotReady, TaskError::NotReady);
        return false;
    }
    if (!TryMarkBusy(m_opening)) return false;
    TBusyGuard guard{m_opening};
    bool result = false;
    try {
        TVxParcel request;
        connection->BuildTaskEnvelope(request, TargetNodeId(), TaskId::OpenPageQuery);
        request.PutSecureString("DatabaseId", TargetDatabaseId());
        request.PutCodePageString("SQLCommand", SQL);
        request.PutBoolean("EnableBCD", EnableBCD());
        if (SQL.find(':') != std::string::npos && m_parameters->ItemCount() > 0) {
            std::string zipped;
            TMemoryStream saved;
            bool ok = m_parameters->SaveToStream(saved);
            if (ok) {
                try {
                    zipped = GZipBytes(saved.Bytes());
                } catch (const std::exception&) {
                    ok = false;
                }
            }
            if (!ok || zipped.empty()) {
                SetError(kErrOpenNotReady, kTextZipParameters);
                m_parameters->Clear();
                return false;
            }
            request.PutBinary("Parameters", zipped);
        }

        {
            std::lock_guard lock(m_lock);
            m_queryOpen = false;
        }
        TVxParcel response;
        switch (Send(*connection, request, response)) {
            case TExchange::Communication:
                SetError(kErrOpenCommunication, TaskError::Communication);
                break;
            case TExchange::Invalid:
                SetError(kErrOpenInvalid, TaskError::InvalidResponse);
                break;
            case TExchange::Ok:
                if (!response.GetBoolean("ProcessResult")) {
                    SetError(response.GetSecureString("ErrorCode"), response.GetSecureString("ErrorText"));
                    break;
                }
                QueryId = response.GetInteger("QueryId");
                QuerySessionId = response.GetInteger("QuerySessionId");
                AllRecords = response.GetInteger("AllRecords");
                {
                    std::lock_guard lock(m_lock);
                    m_queryOpen = true;
                    m_queryId = QueryId;
                    m_querySessionId = QuerySessionId;
                    m_lastExchange = std::chrono::steady_clock::now();
                }
                if (!connection->InIntraWeb()) m_heartbeat->SetEnabled(true);
                result = true;
                break;
        }
    } catch (const std::exception&) {
        // Only memory exhaustion gets here; the call simply fails.
        result = false;
    }
    if (m_parameters->ItemCount() > 0) m_parameters->Clear();
    return result;
}

bool TDBAccessor::FetchPage(std::int32_t QueryId, std::int32_t QuerySessionId, std::int32_t PageSize,
                            std::int32_t PageNumber, TRecordSet& DataSet)
{
    TUserConnection* connection = Connection();
    if (TrimText(TargetNodeId()).empty() || !connection || !connection->Connected() || !QueryOpen()) {
        SetError(kErrFetchNotReady, TaskError::NotReady);
        return false;
    }
    if (!TryMarkBusy(m_fetching)) return false;
    TBusyGuard guard{m_fetching};
    try {
        TVxParcel request;
        connection->BuildTaskEnvelope(request, TargetNodeId(), TaskId::FetchPage);
        request.PutInteger("QueryId", QueryId);
        request.PutInteger("QuerySessionId", QuerySessionId);
        request.PutInteger("PageSize", PageSize);
        request.PutInteger("PageNumber", PageNumber);
        request.PutBoolean("EnableBCD", EnableBCD());

        TVxParcel response;
        const TExchange exchange = Send(*connection, request, response);
        if (exchange == TExchange::Communication) {
            SetError(kErrFetchCommunication, TaskError::Communication);
            return false;
        }
        {
            std::lock_guard lock(m_lock);
            m_lastExchange = std::chrono::steady_clock::now();
        }
        if (exchange == TExchange::Invalid) {
            SetError(kErrFetchInvalid, TaskError::InvalidResponse);
            return false;
        }
        if (!response.GetBoolean("ProcessResult")) {
            SetError(response.GetSecureString("ErrorCode"), response.GetSecureString("ErrorText"));
            return false;
        }

        DataSet.Clear();
        const std::string packed = response.GetBinary("PageData");
        if (packed.empty()) {
            SetError(kErrNoPageData, kTextNoPageData);
            return false;
        }
        std::string page;
        try {
            page = GUnzipBytes(packed);
        } catch (const std::exception&) {
            SetError(kErrUnzipPage, kTextUnzipPage);
            return false;
        }
        if (!DataSet.LoadFromBytes(page)) {
            SetError(kErrLoadPage, kTextLoadPage);
            return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TDBAccessor::PageQueryHeartbeat(std::int32_t QueryId, std::int32_t QuerySessionId)
{
    TUserConnection* connection = Connection();
    if (!connection) {
        SetError(kErrHeartbeatCommunication, TaskError::Communication);
        return false;
    }
    bool result = false;
    try {
        TVxParcel request;
        connection->BuildTaskEnvelope(request, TargetNodeId(), TaskId::PageQueryHeartbeat);
        request.PutInteger("QueryId", QueryId);
        request.PutInteger("QuerySessionId", QuerySessionId);

        TVxParcel response;
        const TExchange exchange = Send(*connection, request, response);
        {
            std::lock_guard lock(m_lock);
            m_lastExchange = std::chrono::steady_clock::now();
        }
        switch (exchange) {
            case TExchange::Communication:
                SetError(kErrHeartbeatCommunication, TaskError::Communication);
                break;
            case TExchange::Invalid:
                SetError(kErrHeartbeatInvalid, TaskError::InvalidResponse);
                break;
            case TExchange::Ok:
                if (!response.GetBoolean("ProcessResult")) {
                    const std::string code = response.GetSecureString("ErrorCode");
                    const std::string text = response.GetSecureString("ErrorText");
                    std::lock_guard lock(m_lock);
                    // A query opened meanwhile on the main thread is not the one the server refused.
                    if (m_queryId == QueryId && m_querySessionId == QuerySessionId) m_queryOpen = false;
                    m_lastErrorCode = code;
                    m_lastErrorText = text;
                    break;
                }
                result = true;
                break;
        }
    } catch (const std::exception&) {
        return false;
    }
    if (result) {
        // Handlers are application code: run them where the component lives, not on the timer thread.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (OnPageQueryHeartbeat) OnPageQueryHeartbeat(this);
            },
            Qt::QueuedConnection);
    }
    return result;
}

void TDBAccessor::HeartbeatTick()
{
    m_heartbeat->SetEnabled(false);
    bool due = false;
    std::int32_t queryId = 0;
    std::int32_t querySessionId = 0;
    TUserConnection* connection = nullptr;
    {
        std::lock_guard lock(m_lock);
        connection = m_userConnection;
        const auto quiet = std::chrono::steady_clock::now() - m_lastExchange;
        due = m_queryOpen && quiet >= std::chrono::milliseconds(m_timings.heartbeatIdleMs);
        queryId = m_queryId;
        querySessionId = m_querySessionId;
    }
    if (due && connection && !connection->InIntraWeb()) PageQueryHeartbeat(queryId, querySessionId);
    m_heartbeat->SetEnabled(true);
}
