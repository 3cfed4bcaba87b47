/*
 * Each key holds a FIFO of jobs and a count of its jobs on workers. A key stands in m_ready at
 * most once, and only while it has a job and fewer than m_cap in flight. Pop serves the front key
 * and, if it still qualifies, sends it to the back. Done frees a slot and forgets a key that has
 * nothing left.
 */
#include "FairTaskQueue.h"

void TFairTaskQueue::MaybeReady(const std::string& key, Share& s)
{
    // With a cap of 2, a key that has two jobs popped stays out of m_ready, whatever it holds,
    // until Done.
    if (!s.ready && !s.jobs.empty() && s.inFlight < m_cap) {
        s.ready = true;
        m_ready.push_back(key);
        m_wake.notify_one();
    }
}

void TFairTaskQueue::Push(TTaskJob job)
{
    std::lock_guard lock(m_mutex);
    const std::string key = job.key;
    Share& s = m_shares[key];
    s.jobs.push_back(std::move(job));
    ++m_waiting;
    MaybeReady(key, s);
}

std::optional<TTaskJob> TFairTaskQueue::Pop()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_stop || !m_ready.empty(); });
    // Stop wins over waiting jobs: they are left in the queue and never returned.
    if (m_stop) return std::nullopt;
    const std::string key = std::move(m_ready.front());
    m_ready.pop_front();
    Share& s = m_shares.at(key);
    s.ready = false;
    TTaskJob job = std::move(s.jobs.front());
    s.jobs.pop_front();
    --m_waiting;
    ++s.inFlight;
    // Back to the end of the turn, behind every other waiting user.
    MaybeReady(key, s);
    return job;
}

void TFairTaskQueue::Done(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_shares.find(key);
    if (it == m_shares.end()) return;
    Share& s = it->second;
    --s.inFlight;
    // Erasing the idle key keeps m_shares only as large as the set of keys with work.
    if (s.inFlight <= 0 && s.jobs.empty()) {
        m_shares.erase(it);
        return;
    }
    MaybeReady(key, s);
}

void TFairTaskQueue::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

std::size_t TFairTaskQueue::Waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

int TFairTaskQueue::InFlight(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_shares.find(key);
    return it == m_shares.end() ? 0 : it->second.inFlight;
}
