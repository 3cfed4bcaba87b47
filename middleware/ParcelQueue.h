#pragma once
// TParcelQueue: a fixed number of parcel slots used as a ring, shared between threads. A consumer
// may wait for a parcel; Wake ends such a wait early.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class TVxParcel;

class TParcelQueue {
public:
    explicit TParcelQueue(int capacity);
    ~TParcelQueue();
    TParcelQueue(const TParcelQueue&) = delete;
    TParcelQueue& operator=(const TParcelQueue&) = delete;

    // False when full; the parcel is then freed.
    bool Push(std::unique_ptr<TVxParcel> parcel);
    // The oldest parcel, or nothing.
    std::unique_ptr<TVxParcel> Pop();
    // Waits up to ms for a parcel (less when woken).
    std::unique_ptr<TVxParcel> PopWait(int ms);
    // Discards every queued parcel and resets the ring.
    void Clear();
    int Count() const;
    void Wake();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    std::vector<std::unique_ptr<TVxParcel>> m_slots;
    int m_read = 0;
    int m_write = 0;
    int m_count = 0;
    bool m_woken = false;
};
