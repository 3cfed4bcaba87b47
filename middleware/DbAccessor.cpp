/*
 * Runs paged queries over the user connection and keeps them alive. OpenPageQuery sends the SQL
 * with any zipped parameters. Once the server processes it, the query and session ids are recorded
 * and the query is marked open. FetchPage then asks for one page and unpacks the gzip'd record set
 * into the caller's TRecordSet. A timer thread calls HeartbeatTick, which sends PageQueryHeartbeat
 * once no exchange has happened for heartbeatIdleMs. m_lock guards the open flag, the ids and the
 * last-exchange time shared by the main and timer threads, and each refusal records an error code
 * and text.
 */
#include "DbAccessor.h"

#include <QMetaObject>

#include <exception>

#include "RecordSet.h"
#include "ThreadTimer.h"
#include "VxMisc.h"
#include "VxParcel.h"
#include "VxZlibExGz.h"
#include "WireProtocol.h"

namespace {

// Each task's codes go to Exchanged, which picks one by how the exchange failed; notReady is also
// used before anything is sent.
constexpr TTaskCodes kOpenCodes{"0207004", "0207006", "0207005"};
constexpr const char* kTextZipParameters = "Zip parameters failed.";
constexpr TTaskCodes kFetchCodes{"0207104", "0207106", "0207105"};
constexpr const char* kErrNoPageData = "0207109";
constexpr const char* kTextNoPageData = "Read page data from return parcel failed.";
constexpr const char* kErrUnzipPage = "0207108";
constexpr const char* kTextUnzipPage = "Decompress the return data failed.";
constexpr const char* kErrLoadPage = "0207107";
constexpr const char* kTextLoadPage = "Load dataset from stream failed.";
// Without a connection the heartbeat reports a communication failure.
constexpr TTaskCodes kHeartbeatCodes{"0210406", "0210406", "0210405"};

}  // namespace

// The timer's callback runs HeartbeatTick on the timer's thread every heartbeatTickMs;
// OpenPageQuery enables it once a query is open.
TDBAccessor::TDBAccessor(QObject* owner, const TPageQueryTimings& timings)
    : TServiceComponent(owner), m_parameters(std::make_unique<TVxParcel>()), m_timings(timings)
{
    m_heartbeat = std::make_unique<TThreadTimer>(m_timings.heartbeatTickMs, false, 0,
                                                 [this](void*, int) { HeartbeatTick(); });
}

TDBAccessor::~TDBAccessor()
{
    // The tick uses every member: stop its thread before anything goes.
    m_heartbeat->Terminate();
    m_heartbeat.reset();
}

std::string TDBAccessor::TargetDatabaseId() const
{
    return ReadId(m_targetDatabaseId);
}

void TDBAccessor::SetTargetDatabaseId(const std::string& value)
{
    WriteId(m_targetDatabaseId, value);
}

// Locked because the heartbeat thread may clear the flag.
bool TDBAccessor::QueryOpen() const
{
    std::lock_guard lock(m_lock);
    return m_queryOpen;
}

bool TDBAccessor::OpenPageQuery(const std::string& SQL, std::int32_t& QueryId, std::int32_t& QuerySessionId,
                                std::int32_t& AllRecords)
{
    TUserConnection* connection = ReadyConnection();
    // A blank target database id and a missing ready connection are both refused before the busy
    // claim, so put parameters survive such a refusal.
    if (TrimText(TargetDatabaseId()).empty() || !connection) {
        SetError(kOpenCodes.notReady, TaskError::NotReady);
        return false;
    }
    TBusyClaim busy(m_opening);
    // A second open while one is running returns false here, with no SetError call in this method.
    if (!busy) return false;
    bool result = false;
    try {
        TVxParcel request;
        connection->BuildTaskEnvelope(request, TargetNodeId(), TaskId::OpenPageQuery);
        request.PutSecureString(WireItem::kDatabaseId, TargetDatabaseId());
        request.PutCodePageString(WireItem::kSqlCommand, SQL);
        request.PutBoolean(WireItem::kEnableBCD, EnableBCD());
        // Parameters go only with SQL that contains ':' and only when some were put; otherwise
        // they are not sent, but they are still cleared at the end.
        if (SQL.find(':') != std::string::npos && m_parameters->ItemCount() > 0) {
            const std::string zipped = ZipParcel(*m_parameters);
            if (zipped.empty()) {
                SetError(kOpenCodes.notReady, kTextZipParameters);
                m_parameters->Clear();
                return false;
            }
            request.PutBinary(WireItem::kParameters, zipped);
        }

        {
            std::lock_guard lock(m_lock);
            // Cleared before the exchange, so the heartbeat thread stops keeping the previous
            // query alive and a failed open leaves no query open.
            m_queryOpen = false;
        }
        TVxParcel response;
        if (Exchanged(Submit(*connection, request, response, EnableLoadBalance()), kOpenCodes) &&
            Processed(response)) {
            QueryId = response.GetInteger(WireItem::kQueryId);
            QuerySessionId = response.GetInteger(WireItem::kQuerySessionId);
            AllRecords = response.GetInteger(WireItem::kAllRecords);
            {
                std::lock_guard lock(m_lock);
                m_queryOpen = true;
                m_queryId = QueryId;
                m_querySessionId = QuerySessionId;
                // Counts as an exchange, so the first heartbeat waits a full idle period.
                m_lastExchange = std::chrono::steady_clock::now();
            }
            // Not for an intranet connection; HeartbeatTick checks that again at each tick.
            if (!connection->InIntraWeb()) m_heartbeat->SetEnabled(true);
            result = true;
        }
    } catch (const std::exception&) {
        // Only memory exhaustion gets here; the call simply fails.
        result = false;
    }
    // Put parameters serve one open: they are dropped whether the open succeeded or not.
    if (m_parameters->ItemCount() > 0) m_parameters->Clear();
    return result;
}

bool TDBAccessor::FetchPage(std::int32_t QueryId, std::int32_t QuerySessionId, std::int32_t PageSize,
                            std::int32_t PageNumber, TRecordSet& DataSet)
{
    TUserConnection* connection = ReadyConnection();
    // The ids come from the caller, not from the stored query; only whether a query is open is
    // checked.
    if (!connection || !QueryOpen()) {
        SetError(kFetchCodes.notReady, TaskError::NotReady);
        return false;
    }
    TBusyClaim busy(m_fetching);
    if (!busy) return false;
    try {
        TVxParcel request;
        connection->BuildTaskEnvelope(request, TargetNodeId(), TaskId::FetchPage);
        request.PutInteger(WireItem::kQueryId, QueryId);
        request.PutInteger(WireItem::kQuerySessionId, QuerySessionId);
        request.PutInteger(WireItem::kPageSize, PageSize);
        request.PutInteger(WireItem::kPageNumber, PageNumber);
        request.PutBoolean(WireItem::kEnableBCD, EnableBCD());

        TVxParcel response;
        const TExchange exchange = Submit(*connection, request, response, EnableLoadBalance());
        // Any answer, even a refusal, counts as activity and delays the heartbeat; a communication
        // failure does not.
        if (exchange != TExchange::Communication) {
            std::lock_guard lock(m_lock);
            m_lastExchange = std::chrono::steady_clock::now();
        }
        if (!Exchanged(exchange, kFetchCodes) || !Processed(response)) return false;

        // Cleared only once the server processed the request. A failed exchange leaves the
        // caller's record set untouched, while an empty or unpackable page returns it cleared.
        DataSet.Clear();
        const std::string packed = response.GetBinary(WireItem::kPageData);
        if (packed.empty()) {
            SetError(kErrNoPageData, kTextNoPageData);
            return false;
        }
        std::string page;
        try {
            // Bounded as the page itself is: a small bomb is refused once it unpacks past that.
            page = GUnzipBytes(packed, TRecordSetLimits::Page().maxBytes);
        } catch (const std::exception&) {
            SetError(kErrUnzipPage, kTextUnzipPage);
            return false;
        }
        // Loaded with LoadFromBytes's default limits, after the unzip bound above.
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
    // Uses UserConnection rather than ReadyConnection and takes no busy claim; HeartbeatTick calls
    // it from the timer thread.
    TUserConnection* connection = UserConnection();
    if (!connection) {
        SetError(kHeartbeatCodes.notReady, TaskError::Communication);
        return false;
    }
    bool result = false;
    try {
        TVxParcel request;
        connection->BuildTaskEnvelope(request, TargetNodeId(), TaskId::PageQueryHeartbeat);
        request.PutInteger(WireItem::kQueryId, QueryId);
        request.PutInteger(WireItem::kQuerySessionId, QuerySessionId);

        TVxParcel response;
        const TExchange exchange = Submit(*connection, request, response, EnableLoadBalance());
        {
            std::lock_guard lock(m_lock);
            // Stamped whatever the outcome, even a communication failure, so a failing heartbeat
            // is retried only after another full idle period.
            m_lastExchange = std::chrono::steady_clock::now();
        }
        // The result is the server's ProcessResult, read only after Exchanged accepts the
        // exchange.
        if (Exchanged(exchange, kHeartbeatCodes)) result = response.GetBoolean(WireItem::kProcessResult);
        if (exchange == TExchange::Ok && !result) {
            const std::string code = response.GetSecureString(WireItem::kErrorCode);
            const std::string text = response.GetSecureString(WireItem::kErrorText);
            std::lock_guard lock(m_lock);
            // A query opened meanwhile on the main thread is not the one the server refused.
            if (m_queryId == QueryId && m_querySessionId == QuerySessionId) m_queryOpen = false;
            // SetErrorLocked, because m_lock is already held here.
            SetErrorLocked(code, text);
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
    // Off during the tick, so a slow heartbeat exchange does not let ticks stack up. It is
    // switched on again at the end whether or not a query is open.
    m_heartbeat->SetEnabled(false);
    bool due = false;
    std::int32_t queryId = 0;
    std::int32_t querySessionId = 0;
    TUserConnection* connection = UserConnection();
    {
        // State is copied under the lock, and the heartbeat is sent after the lock is released,
        // because PageQueryHeartbeat takes m_lock itself. With heartbeatIdleMs 60000 and the last
        // exchange 45 s ago, nothing is due; a tick 15 s later sends.
        std::lock_guard lock(m_lock);
        const auto quiet = std::chrono::steady_clock::now() - m_lastExchange;
        due = m_queryOpen && quiet >= std::chrono::milliseconds(m_timings.heartbeatIdleMs);
        queryId = m_queryId;
        querySessionId = m_querySessionId;
    }
    if (due && connection && !connection->InIntraWeb()) PageQueryHeartbeat(queryId, querySessionId);
    m_heartbeat->SetEnabled(true);
}
