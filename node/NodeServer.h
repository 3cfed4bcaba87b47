#pragma once
// The node's listeners and connections: one event-loop thread (epoll) owns every socket of the
// addressing, task and message ports; task requests run on a pool of worker threads, each with
// its own LDB connection, so a slow statement never holds up heartbeats or pushes. Workers hand
// answers back to the loop through a queue and an eventfd.
//
// Limits (TNodeLimits, from the configuration): connections per port and per peer address; bytes
// of incoming frames per connection and in all, counted as they arrive (an announced length
// reserves nothing); a frame must complete within the frame time-out; idle addressing and task
// connections and silent message channels are dropped; a peer that does not read its answers is
// dropped; tasks go to the workers through a queue that is fair between users. The event loop
// never waits for anything but epoll, so one peer's abuse never stops it answering the others.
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

#include "FairTaskQueue.h"
#include "NodeProtocol.h"
#include "TaskHandler.h"

class TNodeServer {
public:
    static constexpr int kSilentHeartbeats = 3;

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

    // The cap on one user's tasks on workers for this many workers and this limit.
    static int TasksInFlightPerUser(int workers, int limit);

private:
    enum class Kind { Addressing, Task, Message };
    struct Conn;
    struct Done {
        std::uint64_t serial;
        std::string frame;
        std::size_t imageBytes;  // the request's image, counted in m_buffered until now
    };

    bool Listen(int index, int port, std::string& error);
    void Accept(int index);
    bool Admit(int index, const std::string& peer);
    void Refuse(int fd, int index);
    void OnReadable(Conn& c);
    bool Buffer(Conn& c, const char* bytes, std::size_t n);
    void Account(Conn& c);
    void AccountOutput(Conn& c);
    void Drop(Conn& c, const std::string& why);
    std::string QueueKey(std::string_view image, const std::string& peer) const;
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
    // A task-port style refusal: "ProcessResult" false with the error. Thread-safe.
    std::string FailureFrame(const NodeProtocol::Error& error);
    std::string LocalAddress(int fd) const;
    std::string AddressBookFrame(Conn& c);

    TNodeShared& m_shared;
    const TNodeLimits& m_limits;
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
    struct PeerCounts {
        int counts[3] = {0, 0, 0};
    };
    std::unordered_map<std::string, PeerCounts> m_peers;
    // Bytes of incoming frames: connection buffers (by capacity) and images on the task queue.
    std::size_t m_buffered = 0;
    // Bytes of output not yet taken by peers (buffer capacities).
    std::size_t m_output = 0;
    std::uint64_t m_refused = 0;  // connections refused since the last log line about them
    std::uint64_t m_evicted = 0;  // idle connections closed to make room, likewise
    std::chrono::steady_clock::time_point m_lastSweep;

    TFairTaskQueue m_queue;
    std::vector<std::thread> m_workers;

    std::mutex m_doneMutex;
    std::vector<Done> m_done;
    struct PushFrame {
        std::string toUser;  // empty: every listening channel
        std::string frame;
    };
    std::vector<PushFrame> m_pushFrames;
};
