#pragma once
// TDBAccessor: runs a SELECT on a server node's database as a paged query (task 70); the server
// keeps the result and the client fetches it page by page (task 71) into a record set. While a
// query is open a heartbeat (task 104) keeps it alive on the server after a quiet spell.
//
// Threads: OpenPageQuery and FetchPage run on the main thread and block for their exchange. The
// heartbeat runs on its own timer thread and may exchange in parallel; it and the main thread
// both write the last error and the open-query state, under the component's lock.
// OnPageQueryHeartbeat is delivered on the thread that owns the component (the main thread).
// No exception leaves an operation. The connection is not owned; the component forgets it when
// it is destroyed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ServiceComponent.h"

class TVxParcel;
class TRecordSet;
class TThreadTimer;

// Time lengths of the paged-query heartbeat; the defaults are the service's. Tests shorten them.
struct TPageQueryTimings {
    int heartbeatTickMs = 5000;
    // Quiet time after the last paged-query exchange before a heartbeat is sent.
    int heartbeatIdleMs = 100000;
};

// The connection, TaskTimeout, TargetNodeId and GetLastError come from TServiceComponent.
class TDBAccessor : public TServiceComponent {
public:
    explicit TDBAccessor(QObject* owner = nullptr, const TPageQueryTimings& timings = {});
    ~TDBAccessor() override;

    // ---- Published properties (main thread).
    std::string TargetDatabaseId() const;
    void SetTargetDatabaseId(const std::string& value);
    bool EnableBCD() const { return m_enableBCD.load(); }
    void SetEnableBCD(bool value) { m_enableBCD.store(value); }
    // Kept for the data module's settings; this system opens no transactions.
    bool RaiseInTransaction() const { return m_raiseInTransaction; }
    void SetRaiseInTransaction(bool value) { m_raiseInTransaction = value; }
    bool EnableLoadBalance() const { return m_enableLoadBalance.load(); }
    void SetEnableLoadBalance(bool value) { m_enableLoadBalance.store(value); }

    // ---- Events.
    TNotifyEvent OnPageQueryHeartbeat;

    // Parameters sent with the next open whose SQL holds ":" (then cleared). Owned here; main thread.
    TVxParcel& Parameters() { return *m_parameters; }

    bool OpenPageQuery(const std::string& SQL, std::int32_t& QueryId, std::int32_t& QuerySessionId,
                       std::int32_t& AllRecords);
    // PageNumber is 0-based. On a valid page reply DataSet is cleared first; it holds the page on
    // success and stays empty when the page cannot be read.
    bool FetchPage(std::int32_t QueryId, std::int32_t QuerySessionId, std::int32_t PageSize,
                   std::int32_t PageNumber, TRecordSet& DataSet);
    // Keeps the query alive on the server; called by the heartbeat timer (any thread).
    bool PageQueryHeartbeat(std::int32_t QueryId, std::int32_t QuerySessionId);

    bool QueryOpen() const;
    bool Opening() const { return m_opening.load(); }
    bool Fetching() const { return m_fetching.load(); }

private:
    void HeartbeatTick();

    std::atomic<bool> m_enableBCD{false};
    bool m_raiseInTransaction = true;
    std::atomic<bool> m_enableLoadBalance{false};

    // Under m_lock: the database id and the open-query state.
    std::string m_targetDatabaseId;
    bool m_queryOpen = false;
    std::int32_t m_queryId = 0;
    std::int32_t m_querySessionId = 0;
    std::chrono::steady_clock::time_point m_lastExchange;

    std::unique_ptr<TVxParcel> m_parameters;
    std::atomic<bool> m_opening{false};
    std::atomic<bool> m_fetching{false};
    const TPageQueryTimings m_timings;
    std::unique_ptr<TThreadTimer> m_heartbeat;
};
