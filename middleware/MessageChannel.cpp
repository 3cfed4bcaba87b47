/*
 * Manages the channel's socket and worker threads. Open replaces any earlier socket, wires the
 * three handlers into its events and starts connecting. StartWorkers, called once connected,
 * builds the sender over the request queue and the receiver with the frame limit. Close, Abandon
 * and Drop differ in whether they detach the handlers, stop the workers and delete the socket. The
 * request queue is created once, so waiting requests survive a reopen until ClearRequests.
 */
#include "MessageChannel.h"

#include <QtGlobal>

#include "TapirSocket.h"
#include "UserRequest.h"
#include "VxParcel.h"

TMessageChannel::TMessageChannel(QObject& owner, std::function<bool()> connectionUp,
                                 std::function<std::string()> transferKey,
                                 TReceiveResponseThread::TDeliver deliver)
    : m_owner(owner),
      m_connectionUp(std::move(connectionUp)),
      m_transferKey(std::move(transferKey)),
      m_deliver(std::move(deliver)),
      m_requests(std::make_unique<TRequestQueue>(kRequestQueueSlots))
{
}

TMessageChannel::~TMessageChannel()
{
    // The workers hold a reference to the inner socket, so they are stopped before it is deleted.
    StopWorkers();
    if (m_socket) {
        Detach();
        delete m_socket;
        m_socket = nullptr;
    }
}

void TMessageChannel::Detach()
{
    m_socket->OnConnect = m_socket->OnDisconnect = nullptr;
    m_socket->OnError = nullptr;
}

bool TMessageChannel::Open(const std::string& address, int port, THandlers handlers)
{
    if (m_socket) {
        // Detached first so the old socket raises no more connect, disconnect or error events.
        Detach();
        StopWorkers();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_socket = new TBClientSocket(&m_owner);
    m_socket->OnConnect = [connected = std::move(handlers.connected)](QObject*, TBCustomWinSocket*) {
        connected();
    };
    m_socket->OnDisconnect = [disconnected = std::move(handlers.disconnected)](QObject*, TBCustomWinSocket*) {
        disconnected();
    };
    m_socket->OnError = [failed = std::move(handlers.failed)](QObject*, TBCustomWinSocket*, TErrorEvent,
                                                              int& code) {
        failed();
        code = 0;
    };
    m_socket->SetHost(address);
    m_socket->SetPort(port);
    // When activation throws, the new socket and its handlers stay in place; the failure is only
    // logged.
    try {
        m_socket->SetActive(true);
    } catch (const ESocketError& e) {
        qWarning("Message channel: %s", e.what());
        return false;
    }
    return true;
}

void TMessageChannel::Close()
{
    if (!m_socket) return;
    try {
        m_socket->SetActive(false);
    } catch (const ESocketError& e) {
        qWarning("Message channel close: %s", e.what());
    }
}

void TMessageChannel::Abandon()
{
    if (!m_socket) return;
    // Detaching before Close keeps the disconnect and error handlers from running for this close.
    Detach();
    Close();
}

void TMessageChannel::Drop()
{
    StopWorkers();
    if (!m_socket) return;
    Detach();
    Close();
    m_socket->deleteLater();
    m_socket = nullptr;
}

std::string TMessageChannel::LocalAddress() const
{
    return m_socket ? m_socket->Socket()->LocalAddress() : std::string();
}

void TMessageChannel::CloseFromAnyThread()
{
    if (m_socket) m_socket->Socket()->CloseFromAnyThread();
}

void TMessageChannel::StartWorkers()
{
    // Stopping first keeps a repeated connect from leaving two pairs of threads on one socket.
    StopWorkers();
    TBCustomWinSocket& socket = *m_socket->Socket();
    m_sender = std::make_unique<TSendRequestThread>(*m_requests, socket, m_connectionUp);
    m_receiver = std::make_unique<TReceiveResponseThread>(socket, m_connectionUp, m_transferKey, m_deliver,
                                                          kMaxMessageFrame);
    m_sender->Start();
    m_receiver->Start();
}

void TMessageChannel::StopWorkers()
{
    if (m_sender) m_sender->Terminate();
    if (m_receiver) m_receiver->Terminate();
    m_sender.reset();
    m_receiver.reset();
}

bool TMessageChannel::Queue(std::unique_ptr<TVxParcel> request)
{
    return m_requests->Push(std::move(request));
}

void TMessageChannel::ClearRequests()
{
    m_requests->Clear();
}
