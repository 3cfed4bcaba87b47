#include "UserRequest.h"

#include <cmath>

#include "TapirSocket.h"
#include "ThreadTimer.h"
#include "UserConnection.h"
#include "VxNetUtils.h"
#include "VxParcel.h"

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

// ---------------------------------------------------------------- the connection's requests and heartbeat

namespace {

using Clock = std::chrono::steady_clock;

// Whole seconds since t (rounded) have reached the interval; an interval in ms replaces it when set.
bool IntervalReached(Clock::time_point t, int seconds, int overrideMs)
{
    const auto elapsed = Clock::now() - t;
    if (overrideMs > 0) return elapsed >= std::chrono::milliseconds(overrideMs);
    return std::llround(std::chrono::duration<double>(elapsed).count()) >= seconds;
}

}  // namespace

std::unique_ptr<TVxParcel> TUserConnection::NewMessageRequest(std::int32_t requestId) const
{
    auto request = std::make_unique<TVxParcel>();
    request->SetTransferKey(TransferKey());
    request->PutSecureString("SystemFlag", "Message_Request");
    request->PutInteger("RequestId", requestId);
    return request;
}

bool TUserConnection::QueueRequest(std::unique_ptr<TVxParcel> request)
{
    return m_requests->Push(std::move(request));
}

void TUserConnection::HeartbeatTick()
{
    m_heartbeat->SetEnabled(false);
    bool sent = false, queryStarted = false;
    {
        std::lock_guard l(m_heartbeatLock);
        if (!m_heartbeatAllowed) return;
        const std::string adapter = AdapterAddress();
        if (!adapter.empty() && !IsAdapterOperational(adapter)) {
            // The adapter under the channel went down: close it; the rest follows on the main thread.
            if (m_socket) m_socket->Socket()->CloseFromAnyThread();
            m_heartbeatAllowed = false;
            return;
        }
        const TConnectionTimings timings = Timings();
        try {
            if (IntervalReached(m_lastHeartbeat, UserHeartbeatInterval(), timings.heartbeatIntervalMs)) {
                if (LoggedIn()) {
                    auto request = NewMessageRequest(RequestId::Heartbeat);
                    request->PutInt64("SessionId", SessionId());
                    sent = QueueRequest(std::move(request));
                } else {
                    QueueRequest(NewMessageRequest(RequestId::AddressBook));
                }
                m_lastHeartbeat = Clock::now();
            } else if (BalanceQueryEnabled() && IntervalReached(m_lastBalanceQuery, BalanceQueryInterval(),
                                                                timings.balanceQueryIntervalMs)) {
                queryStarted = QueueRequest(NewMessageRequest(RequestId::BalanceQuery));
                m_lastBalanceQuery = Clock::now();
            }
        } catch (const std::exception& e) {
            qWarning("Heartbeat: %s", e.what());
        }
    }
    if (sent && OnHeartbeatSent) OnHeartbeatSent(this);
    if (queryStarted && OnLoadQueryStart) OnLoadQueryStart(this);
    std::lock_guard l(m_heartbeatLock);
    if (m_heartbeatAllowed) m_heartbeat->SetEnabled(true);
}
