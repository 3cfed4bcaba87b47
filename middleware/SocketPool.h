#pragma once
// TSocketPool: the process-wide pool of blocking TCP sockets that carry task exchanges.
//
// A socket released less than reuseDelay ago is not handed out again (the node may still be
// finishing with it); a new connection is opened instead. Free sockets idle for idleLimit are
// closed by the reaper, and records are dropped from the end of the list once free and closed.
// Thread-safe: one lock guards the list and every record; a record in use belongs to one caller
// until it is released.
#include <chrono>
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
        std::chrono::milliseconds reuseDelay{2000};
        std::chrono::milliseconds idleLimit{30000};
        std::chrono::milliseconds connectTimeout{5000};
        std::chrono::milliseconds reaperInterval{5000};  // 0: no reaper thread (tests call Reap)
        TClock clock;                                    // steady_clock::now when empty
    };

    TSocketPool();
    explicit TSocketPool(TOptions options);
    ~TSocketPool();  // closes every socket
    TSocketPool(const TSocketPool&) = delete;
    TSocketPool& operator=(const TSocketPool&) = delete;

    // The pool of the process.
    static TSocketPool& Instance();

    // A connected blocking socket to host:port with send/receive time-outs of timeoutSec, or -1.
    int Acquire(const std::string& host, int port, int timeoutSec);
    // Gives the socket back for reuse.
    void Release(int socket);
    // Closes the socket and frees its record.
    void ReleaseBroken(int socket);
    // One reaper pass: closes free sockets idle for idleLimit and drops closed records from the end.
    void Reap();

    std::vector<TSocketRecord> Records() const;

private:
    std::chrono::steady_clock::time_point Now() const;
    void EnableReaper();
    void ReaperTick();
    static int OpenSocket(const std::string& host, int port, int timeoutSec,
                          std::chrono::milliseconds connectTimeout);
    static bool StillUsable(int socket);

    TOptions m_options;
    mutable std::mutex m_lock;
    std::vector<TSocketRecord> m_records;
    std::unique_ptr<TThreadTimer> m_reaper;
};
