/*
 * A sender thread drains the request queue, waiting up to kIdleWaitMs per pop, and writes each
 * request's frame to the socket while it is connected. Terminate sets the stop flag and wakes the
 * queue; the destructor terminates and joins, so the thread never outlives the queue and socket it
 * references. NewMessageRequest builds the keyed header that every message-channel request starts
 * with.
 */
#include "UserRequest.h"

#include <chrono>

#include "TapirSocket.h"
#include "VxParcel.h"

// ---------------------------------------------------------------- sender thread

TSendRequestThread::TSendRequestThread(TRequestQueue& queue, TBCustomWinSocket& socket,
                                       std::function<bool()> connectionUp)
    : m_queue(queue), m_socket(socket), m_connectionUp(std::move(connectionUp))
{
}

TSendRequestThread::~TSendRequestThread()
{
    // Without Terminate first the join would block, since Execute loops until the flag is set.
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
    // Wakes a PopWait in progress so the thread can see the flag without waiting out its pop.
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
        // Null means the wait ran out or the queue was woken.
        if (!request) continue;
        if (m_socket.Connected()) Send(*request);
        // Sent or not, the request is done with: one that could not be sent is dropped.
    }
}

void TSendRequestThread::Send(TVxParcel& request)
{
    const std::string_view frame = request.BuildFrameInPlace();
    std::size_t sent = 0;
    // Sending stops part-way when the thread is terminated, the connection flag drops or the
    // socket disconnects. For a 70000-byte frame the pieces are 32768, 32768 and 4464 bytes.
    while (!m_terminated && sent < frame.size() && m_connectionUp() && m_socket.Connected()) {
        const int piece = static_cast<int>(std::min<std::size_t>(kSendPiece, frame.size() - sent));
        const int n = m_socket.SendBuf(frame.data() + sent, piece);
        // Any other negative result is taken as a full send buffer: the piece is retried after a 1
        // ms pause.
        if (n == -2) return;  // hard error or no connection
        if (n < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::unique_ptr<TVxParcel> NewMessageRequest(std::int32_t requestId, const std::string& transferKey)
{
    auto request = std::make_unique<TVxParcel>();
    request->SetTransferKey(transferKey);
    request->PutSecureString(WireItem::kSystemFlag, SystemFlag::kMessageRequest);
    request->PutInteger(WireItem::kRequestId, requestId);
    return request;
}
