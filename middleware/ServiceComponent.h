#pragma once
// TServiceComponent: what the task-calling components share: the user connection (not owned,
// forgotten when it is destroyed), the task time-out, the target node id, the last error and the
// steps of one task exchange.
//
// Threads: the properties are set on the main thread; the getters, the last error and the
// exchange helpers may be used from any thread (under the component's lock where it matters).
#include <QObject>

#include <atomic>
#include <mutex>
#include <string>

#include "UserConnection.h"

class TVxParcel;

// Accepts a task time-out of 1..300 seconds; anything else is refused through ShowInvalidValue.
bool ValidTaskTimeout(int seconds);

// The parcel saved and gzipped; empty when it cannot be saved or zipped.
std::string ZipParcel(const TVxParcel& parcel);

// Marks a call running on a busy flag for its lifetime; not claimed when the flag was already set
// (a call of the same kind runs), and then the flag is left alone.
class TBusyClaim {
public:
    explicit TBusyClaim(std::atomic<bool>& flag) : m_flag(flag), m_claimed(!flag.exchange(true)) {}
    ~TBusyClaim()
    {
        if (m_claimed) m_flag.store(false);
    }
    TBusyClaim(const TBusyClaim&) = delete;
    TBusyClaim& operator=(const TBusyClaim&) = delete;
    explicit operator bool() const { return m_claimed; }

private:
    std::atomic<bool>& m_flag;
    const bool m_claimed;
};

// The error codes of one task for its three common failures.
struct TTaskCodes {
    const char* notReady;
    const char* communication;
    const char* invalidResponse;
};

class TServiceComponent : public QObject {
public:
    static constexpr int kDefaultTaskTimeout = 30;

    // How a new id compares with the one kept before it replaces it.
    enum class TIdChange { Always, WhenTextDiffers };

    ~TServiceComponent() override;

    // ---- Published properties (main thread).
    TUserConnection* UserConnection() const;
    void SetUserConnection(TUserConnection* connection);
    int TaskTimeout() const { return m_taskTimeout.load(); }
    // 1..300; anything else is refused through ShowInvalidValue and the old value kept.
    bool SetTaskTimeout(int seconds);
    std::string TargetNodeId() const;
    void SetTargetNodeId(const std::string& value);

    // Returns the last error and clears it (any thread).
    void GetLastError(std::string& ErrorCode, std::string& ErrorText);

protected:
    enum class TExchange { Ok, Communication, Invalid };

    explicit TServiceComponent(QObject* owner, TIdChange idChange = TIdChange::Always);

    // Id properties kept under the lock, replaced as the component's TIdChange says.
    std::string ReadId(const std::string& id) const;
    void WriteId(std::string& id, const std::string& value);

    // The connection when a target node is named and the connection is up; otherwise null.
    TUserConnection* ReadyConnection() const;
    // Sends request to the target node (load-balanced when asked) and loads the reply into
    // response, keyed with the connection's transfer key. Sets no error.
    TExchange Submit(TUserConnection& connection, TVxParcel& request, TVxParcel& response,
                     bool balanced = false);
    // Keeps the error of a failed exchange under codes; true when the exchange went through.
    bool Exchanged(TExchange exchange, const TTaskCodes& codes);
    // The reply's "ProcessResult"; when false its "ErrorCode" and "ErrorText" become the last error.
    bool Processed(const TVxParcel& response);

    void SetError(const std::string& code, const std::string& text);
    // SetError for a caller that already holds m_lock.
    void SetErrorLocked(const std::string& code, const std::string& text);
    void Fire(const TNotifyEvent& event);

    mutable std::mutex m_lock;  // connection, ids, last error and what a component adds

private:
    const TIdChange m_idChange;
    TUserConnection* m_userConnection = nullptr;
    QMetaObject::Connection m_connectionGone;
    std::atomic<int> m_taskTimeout{kDefaultTaskTimeout};
    std::string m_targetNodeId;
    std::string m_lastErrorCode;
    std::string m_lastErrorText;
};
