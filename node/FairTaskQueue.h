#pragma once
// The task port's queue between the event loop and the workers, fair between users: each user
// (a queue key) has his own FIFO, workers take the keys in turn, and no key has more than
// `perKeyCap` tasks on workers at once. One user's slow statements thus wait behind each other
// while everyone else's tasks go to the free workers. Thread-safe; Pop blocks.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

struct TTaskJob {
    std::uint64_t serial = 0;  // the connection that sent it
    std::string key;           // whose share it counts against
    std::string image;
    std::string peer;  // the sender's address
};

class TFairTaskQueue {
public:
    explicit TFairTaskQueue(int perKeyCap) : m_cap(perKeyCap < 1 ? 1 : perKeyCap) {}

    void Push(TTaskJob job);
    // The next job, or nothing once Stop() was called. The job counts as in flight until Done().
    std::optional<TTaskJob> Pop();
    void Done(const std::string& key);
    void Stop();

    // Jobs waiting (not in flight) and keys known; for tests.
    std::size_t Waiting() const;
    int InFlight(const std::string& key) const;

private:
    struct Share {
        std::deque<TTaskJob> jobs;
        int inFlight = 0;
        bool ready = false;  // listed in m_ready
    };
    void MaybeReady(const std::string& key, Share& s);

    const int m_cap;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unordered_map<std::string, Share> m_shares;
    std::deque<std::string> m_ready;  // keys with jobs and room, in turn
    std::size_t m_waiting = 0;
    bool m_stop = false;
};
