/*
 * A fixed-size ring of owned parcels guarded by one mutex: Push writes at m_write, Pop takes from
 * m_read, and m_count tells full from empty, since the two indices are equal in both cases.
 * PopWait blocks on the condition variable until Push signals a parcel or Wake sets m_woken.
 */
#include "ParcelQueue.h"

#include <chrono>

#include "VxParcel.h"

TParcelQueue::TParcelQueue(int capacity) : m_slots(static_cast<std::size_t>(capacity)) {}

TParcelQueue::~TParcelQueue() = default;

bool TParcelQueue::Push(std::unique_ptr<TVxParcel> parcel)
{
    {
        std::lock_guard lock(m_lock);
        // When full, false is returned and the parcel is freed as the argument leaves scope.
        if (m_count == static_cast<int>(m_slots.size())) return false;  // the parcel goes with `parcel`
        m_slots[static_cast<std::size_t>(m_write)] = std::move(parcel);
        m_write = (m_write + 1) % static_cast<int>(m_slots.size());
        ++m_count;
    }
    // Notified after the lock is released, so the woken waiter can take it at once.
    m_ready.notify_one();
    return true;
}

std::unique_ptr<TVxParcel> TParcelQueue::Pop()
{
    std::lock_guard lock(m_lock);
    if (m_count == 0) return nullptr;
    std::unique_ptr<TVxParcel> out = std::move(m_slots[static_cast<std::size_t>(m_read)]);
    m_read = (m_read + 1) % static_cast<int>(m_slots.size());
    --m_count;
    return out;
}

std::unique_ptr<TVxParcel> TParcelQueue::PopWait(int ms)
{
    {
        std::unique_lock lock(m_lock);
        m_ready.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_count > 0 || m_woken; });
        // The flag is consumed by one wait; a Wake made before any wait ends the next wait at
        // once.
        m_woken = false;
    }
    // Woken or timed out with nothing queued, Pop returns null.
    return Pop();
}

void TParcelQueue::Clear()
{
    std::lock_guard lock(m_lock);
    for (auto& slot : m_slots) slot.reset();
    m_read = m_write = m_count = 0;
}

int TParcelQueue::Count() const
{
    std::lock_guard lock(m_lock);
    return m_count;
}

void TParcelQueue::Wake()
{
    {
        std::lock_guard lock(m_lock);
        m_woken = true;
    }
    m_ready.notify_all();
}
