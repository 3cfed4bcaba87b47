#pragma once
// TThreadTimer: a timer whose handler runs on a thread of its own. The thread starts with the
// timer (unless created suspended) and is created disabled; enabling stamps the time, so the first
// firing comes one interval after enabling. The handler must do its own locking; exceptions it
// throws are swallowed (logged). Users disable the timer at the start of the handler and enable it
// again at its end. A timer must not be destroyed from its own handler.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TThreadTimer {
public:
    using THandler = std::function<void(void* owner, int tag)>;

    TThreadTimer(int intervalMs, bool suspended, int tag, THandler handler, void* owner = nullptr);
    // Terminates the thread and waits for it (unless called from the handler itself).
    ~TThreadTimer();
    TThreadTimer(const TThreadTimer&) = delete;
    TThreadTimer& operator=(const TThreadTimer&) = delete;

    // Starts the thread of a timer created suspended; no effect otherwise.
    void Resume();
    void SetEnabled(bool enabled);
    bool Enabled() const;
    void SetInterval(int intervalMs);
    int Interval() const;
    int Tag() const { return m_tag; }
    // Stops the thread and waits for it; the handler is not called afterwards.
    void Terminate();

private:
    void Execute();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    int m_intervalMs;
    const int m_tag;
    THandler m_handler;
    void* m_owner;
    bool m_enabled = false;
    bool m_terminated = false;
    std::chrono::steady_clock::time_point m_lastFired;
    std::thread m_thread;
};
