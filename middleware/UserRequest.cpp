#include "UserRequest.h"

#include "TapirSocket.h"
#include "VxParcel.h"

// ---------------------------------------------------------------- request queue

TRequestQueue::TRequestQueue(int capacity) : m_slots(static_cast<std::size_t>(capacity)) {}

TRequestQueue::~TRequestQueue() = default;

bool TRequestQueue::Push(std::unique_ptr<TVxParcel> request)
{
    {
        std::lock_guard lock(m_lock);
        if (m_count == static_cast<int>(m_slots.size())) return false;  // the parcel goes with `request`
        m_slots[static_cast<std::size_t>(m_write)] = std::move(request);
        m_write = (m_write + 1) % static_cast<int>(m_slots.size());
        ++m_count;
    }
    m_ready.notify_one();
    return true;
}

std::unique_ptr<TVxParcel> TRequestQueue::Pop()
{
    std::lock_guard lock(m_lock);
    if (m_count == 0) return nullptr;
    std::unique_ptr<TVxParcel> out = std::move(m_slots[static_cast<std::size_t>(m_read)]);
    m_read = (m_read + 1) % static_cast<int>(m_slots.size());
    --m_count;
    return out;
}

std::unique_ptr<TVxParcel> TRequestQueue::PopWait(int ms)
{
    {
        std::unique_lock lock(m_lock);
        m_ready.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_count > 0 || m_woken; });
        m_woken = false;
    }
    return Pop();
}

void TRequestQueue::Clear()
{
    std::lock_guard lock(m_lock);
    for (auto& slot : m_slots) slot.reset();
    m_read = m_write = m_count = 0;
}

int TRequestQueue::Count() const
{
    std::lock_guard lock(m_lock);
    return m_count;
}

void TRequestQueue::Wake()
{
    {
        std::lock_guard lock(m_lock);
        m_woken = true;
    }
    m_ready.notify_all();
}

// ---------------------------------------------------------------- sender thread

TSendRequestThread::TSendRequestThread(TRequestQueue& queue, TBCustomWinSocket& socket,
                                       std::function<bool()> connectionUp)
    : m_queue(queue), m_socket(socket), m_connectionUp(std::move(connectionUp))
{
}

TSendRequestThread::~TSendRequestThread()
{
    Terminate();
    WaitFor();
}

void TSendRequestThread::Start()
{
    m_thread = std::thread([this] { Execute(); });
}

void TSendRequestThread::Terminate()
{
    m_terminated = true;
    m_queue.Wake();
}

void TSendRequestThread::WaitFor()
{
    if (m_thread.joinable()) m_thread.join();
}

void TSendRequestThread::Execute()
{
    while (!m_terminated) {
        std::unique_ptr<TVxParcel> request = m_queue.PopWait(kIdleWaitMs);
        if (!request) continue;
        if (m_socket.Connected()) Send(*request);
        // Sent or not, the request is done with: one that could not be sent is dropped.
    }
}

void TSendRequestThread::Send(TVxParcel& request)
{
    const std::string_view frame = request.BuildFrameInPlace();
    std::size_t sent = 0;
    while (!m_terminated && sent < frame.size() && m_connectionUp() && m_socket.Connected()) {
        const int piece = static_cast<int>(std::min<std::size_t>(kSendPiece, frame.size() - sent));
        const int n = m_socket.SendBuf(frame.data() + sent, piece);
        if (n == -2) return;  // hard error or no connection
        if (n < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        sent += static_cast<std::size_t>(n);
    }
}
