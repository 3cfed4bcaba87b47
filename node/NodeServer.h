#pragma once
// The node's listeners and connections: one event-loop thread (epoll) owns every socket of the
// addressing, task and message ports; task requests run on a pool of worker threads, each with
// its own LDB connection, so a slow statement never holds up heartbeats or pushes. Workers hand
// answers back to the loop through a queue and an eventfd.
//
// Limits: frames above 32 MiB close the connection; a peer that lets more than
// kMaxPendingOutput bytes pile up is dropped; message channels silent for more than three
// heartbeat intervals are dropped; idle task connections are closed after the task idle time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "TaskHandler.h"

class TNodeServer {
public:
    static constexpr std::int64_t kMaxFrameBytes = 32 * 1024 * 1024;
    static constexpr std::size_t kMaxPendingOutput = 96 * 1024 * 1024;
    static constexpr int kMaxMessageChannels = 5000;
    static constexpr int kMaxTaskConnections = 1000;
    static constexpr int kMaxAddressingConnections = 200;
    static constexpr int kSilentHeartbeats = 3;
    static constexpr std::chrono::seconds kAddressingIdle{60};

    explicit TNodeServer(TNodeShared& shared);
    ~TNodeServer();

    // Binds the three ports and starts the workers. Port 0 picks a free port.
    bool Start(std::string& error);
    // Runs the event loop until Stop() or SIGINT/SIGTERM (which the caller has blocked).
    void Run();
    // Thread-safe.
    void Stop();
    int AddressingPort() const { return m_ports[0]; }
    int TaskPort() const { return m_ports[1]; }
    int MessagePort() const { return m_ports[2]; }

    // Thread-safe: sends each push as a plug-in message to every channel tagged for it.
    void Publish(const std::vector<TPluginPush>& pushes);

private:
    enum class Kind { Addressing, Task, Message };
    struct Conn;
    struct Job {
        std::uint64_t serial;
        std::string image;
    };
    struct Done {
        std::uint64_t serial;
        std::string frame;
    };

    bool Listen(int index, int port, std::string& error);
    void Accept(int index);
    void OnReadable(Conn& c);
    void Process(Conn& c);
    void OnMessage(Conn& c, std::string_view image);
    void Login(Conn& c, const TVxParcel& request);
    void Send(Conn& c, std::string_view frame);
    void Flush(Conn& c);
    void WatchOutput(Conn& c, bool on);
    void Close(std::uint64_t serial, const char* why);
    void Sweep();
    void DrainQueues();
    void WorkerLoop();
    std::string ReplyFrame(TVxParcel& reply);
    std::string LocalAddress(int fd) const;
    std::string AddressBookFrame(Conn& c);

    TNodeShared& m_shared;
    TTaskHandler m_handler;
    int m_epoll = -1;
    int m_wake = -1;
    int m_signals = -1;
    int m_listeners[3] = {-1, -1, -1};
    int m_ports[3] = {0, 0, 0};
    std::atomic<bool> m_stop{false};

    std::uint64_t m_nextSerial = 16;  // serials below 16 name the listeners and the wake-ups
    std::unordered_map<std::uint64_t, std::unique_ptr<Conn>> m_conns;
    std::unordered_map<std::int64_t, std::uint64_t> m_byConnectionId;
    int m_counts[3] = {0, 0, 0};
    std::chrono::steady_clock::time_point m_lastSweep;

    std::mutex m_jobMutex;
    std::condition_variable m_jobReady;
    std::deque<Job> m_jobs;
    bool m_workersStop = false;
    std::vector<std::thread> m_workers;

    std::mutex m_doneMutex;
    std::vector<Done> m_done;
    std::vector<std::string> m_pushFrames;
};
