#pragma once
// TSocketPool: the process-wide pool of blocking TCP sockets that carry task exchanges.
//
// A released socket is handed out again at once: sequential exchanges share one connection, so a
// busy client holds a handful of the node's task connections instead of a new one per exchange.
// What a waiting period would guard against (a node still finishing with the socket: a late byte
// or a close) is checked on the socket itself when it is handed out, and a socket that shows
// either is replaced. A socket goes back to the pool only after its exchange read the whole
// answer; a failed exchange closes it. reuseDelay keeps a waiting period for peers that need one.
//
// At most maxPerTarget sockets to one host and port are in use at once; a caller beyond that waits
// for one to come back (up to connectTimeout), so parallel callers cannot open connections without
// bound. Free sockets idle for idleLimit are closed by the reaper, and records are dropped from
// the end of the list once free and closed. Thread-safe: one lock guards the list and every
// record; a record in use belongs to one caller until it is released.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TThreadTimer;

struct TSocketRecord {
    bool inUse = false;
    bool open = false;
    std::string host;  // dotted IPv4
    int port = 0;
    int socket = -1;
    std::chrono::steady_clock::time_point lastUsed;
};

class TSocketPool {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    struct TOptions {
        std::chrono::milliseconds reuseDelay{0};
        std::chrono::milliseconds idleLimit{30000};
        std::chrono::milliseconds connectTimeout{5000};
        std::chrono::milliseconds reaperInterval{5000};  // 0: no reaper thread (tests call Reap)
        int maxPerTarget = 8;                            // sockets in use to one host:port at once
        TClock clock;                                    // steady_clock::now when empty
    };

    TSocketPool();
    explicit TSocketPool(TOptions options);
    ~TSocketPool();  // closes every socket
    TSocketPool(const TSocketPool&) = delete;
    TSocketPool& operator=(const TSocketPool&) = delete;

    // The pool of the process.
    static TSocketPool& Instance();

    // A connected blocking socket to host:port with send/receive time-outs of timeoutSec, or -1
    // (also when maxPerTarget sockets stayed in use for connectTimeout).
    int Acquire(const std::string& host, int port, int timeoutSec);
    // Gives the socket back for reuse.
    void Release(int socket);
    // Closes the socket and frees its record.
    void ReleaseBroken(int socket);
    // One reaper pass: closes free sockets idle for idleLimit and drops closed records from the end.
    void Reap();

    std::vector<TSocketRecord> Records() const;
    // Connections opened since the pool was created.
    std::uint64_t OpenedCount() const;

private:
    std::chrono::steady_clock::time_point Now() const;
    void EnableReaper();
    void ReaperTick();
    static int OpenSocket(const std::string& host, int port, int timeoutSec,
                          std::chrono::milliseconds connectTimeout);
    static bool StillUsable(int socket);

    TOptions m_options;
    int InUseLocked(const std::string& host, int port) const;
    void FreeLocked(TSocketRecord& r);

    mutable std::mutex m_lock;
    std::condition_variable m_returned;  // a record of some target became free
    std::vector<TSocketRecord> m_records;
    std::uint64_t m_opened = 0;
    std::unique_ptr<TThreadTimer> m_reaper;
};
