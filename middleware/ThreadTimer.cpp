/*
 * Runs a handler on a dedicated thread that sleeps on one condition variable under one mutex. The
 * setters change the enabled flag and the interval under that mutex and then notify, so the
 * sleeping loop wakes and works out its due time again. The handler runs with the mutex released,
 * and the next due time counts from the moment it returns.
 */
#include "ThreadTimer.h"

#include <QtGlobal>

#include <exception>

TThreadTimer::TThreadTimer(int intervalMs, bool suspended, int tag, THandler handler, void* owner)
    : m_intervalMs(intervalMs), m_tag(tag), m_handler(std::move(handler)), m_owner(owner)
{
    if (!suspended) Resume();
}

TThreadTimer::~TThreadTimer()
{
    Terminate();
}

void TThreadTimer::Resume()
{
    std::lock_guard lock(m_lock);
    // Starts at most one thread; once Terminate has set the flag, Resume does nothing, even though
    // m_thread is no longer joinable.
    if (!m_thread.joinable() && !m_terminated) m_thread = std::thread([this] { Execute(); });
}

void TThreadTimer::SetEnabled(bool enabled)
{
    {
        std::lock_guard lock(m_lock);
        // Only a change from false to true stamps the time, so enabling a timer that is already
        // enabled does not postpone its next firing.
        if (enabled && !m_enabled) m_lastFired = std::chrono::steady_clock::now();
        m_enabled = enabled;
    }
    m_wake.notify_all();
}

bool TThreadTimer::Enabled() const
{
    std::lock_guard lock(m_lock);
    return m_enabled;
}

void TThreadTimer::SetInterval(int intervalMs)
{
    {
        std::lock_guard lock(m_lock);
        m_intervalMs = intervalMs;
    }
    m_wake.notify_all();
}

int TThreadTimer::Interval() const
{
    std::lock_guard lock(m_lock);
    return m_intervalMs;
}

void TThreadTimer::Terminate()
{
    std::thread thread;
    {
        std::lock_guard lock(m_lock);
        m_terminated = true;
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (!thread.joinable()) return;
    // Joining its own thread would deadlock, so the handler's thread is detached and left to see
    // m_terminated when it relocks.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();  // terminated from its own handler: the loop ends as soon as the handler returns
    else
        thread.join();
}

void TThreadTimer::Execute()
{
    std::unique_lock lock(m_lock);
    while (!m_terminated) {
        if (!m_enabled) {
            m_wake.wait(lock);
            continue;
        }
        const auto due = m_lastFired + std::chrono::milliseconds(m_intervalMs);
        if (std::chrono::steady_clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue;
        }
        // Released so the handler can call SetEnabled, SetInterval or Terminate without blocking
        // on this non-recursive mutex.
        lock.unlock();
        try {
            if (m_handler) m_handler(m_owner, m_tag);
        } catch (const std::exception& e) {
            qWarning("Thread timer handler failed: %s", e.what());
        } catch (...) {
            qWarning("Thread timer handler failed");
        }
        lock.lock();
        // Stamped after the handler returns, so with a 1000 ms interval and a 300 ms handler,
        // firings start about 1300 ms apart.
        m_lastFired = std::chrono::steady_clock::now();
    }
}
