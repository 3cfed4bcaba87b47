#include "UserConnection.h"

#include <QPointer>

#include <cmath>
#include <exception>

#include "SocketPool.h"
#include "SysCritical.h"
#include "TapirSocket.h"
#include "TaskThreadUnit.h"
#include "ThreadTimer.h"
#include "UserRequest.h"
#include "UserResponse.h"
#include "VxMisc.h"
#include "VxNetUtils.h"
#include "VxParcel.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPortMessage = "Invalid server port! (1-65535 allowed)";
constexpr const char* kRootAddressMessage =
    "Invalid root node address (Please input a valid IP address or domain)! ";
constexpr auto kRootDroppedAge = std::chrono::seconds(180);
constexpr int kMaxTransferKeyBytes = 56;  // what the cipher can take
constexpr int kSettleMs = 50;

bool Unset(const std::string& address)
{
    const std::string t = TrimText(address);
    return t.empty() || t == "0.0.0.0";
}

bool HasSpace(const std::string& text)
{
    return TrimText(text).find(' ') != std::string::npos;
}

bool ValidPort(int port)
{
    if (port >= 1 && port <= 65535) return true;
    ShowInvalidValue(kPortMessage);
    return false;
}

// Whole seconds since t (rounded) have reached the interval; an interval in ms replaces it when set.
bool IntervalReached(Clock::time_point t, int seconds, int overrideMs)
{
    const auto elapsed = Clock::now() - t;
    if (overrideMs > 0) return elapsed >= std::chrono::milliseconds(overrideMs);
    return std::llround(std::chrono::duration<double>(elapsed).count()) >= seconds;
}

// A dotted IPv4 address as it is, otherwise a host-name lookup.
bool DottedAddress(const std::string& text, std::string& address)
{
    const std::string t = TrimText(text);
    if (IsIPv4Address(t)) {
        address = t;
        return true;
    }
    return !Unset(t) && ResolveHostName(t, address);
}

}  // namespace

TUserConnection::TUserConnection(QObject* owner)
    : QObject(owner),
      m_requests(std::make_unique<TRequestQueue>(kRequestQueueSlots)),
      m_responses(std::make_unique<TResponseQueue>(kResponseQueueSlots))
{
    m_loginTimer.setSingleShot(true);
    m_logoutTimer.setSingleShot(true);
    m_cleanupTimer.setSingleShot(true);
    QObject::connect(&m_loginTimer, &QTimer::timeout, this, [this] { LoginTimerExpired(); });
    QObject::connect(&m_logoutTimer, &QTimer::timeout, this, [this] { LogoutTimerExpired(); });
    QObject::connect(&m_cleanupTimer, &QTimer::timeout, this, [this] { CleanUp(); });
    QObject::connect(&m_dispatchTimer, &QTimer::timeout, this, [this] {
        if (m_responses->Count() > 0) Dispatch();
    });
    m_heartbeat = std::make_unique<TThreadTimer>(m_timings.heartbeatTickMs, false, 0,
                                                 [this](void*, int) { HeartbeatTick(); });
    m_systemCritical = std::make_unique<TSystemCritical>();
    m_systemCritical->SetActive(true);
}

TUserConnection::~TUserConnection()
{
    m_destroying = true;
    for (TNotifyEvent* e : {&OnConnectSuccess, &OnConnectFail, &OnLoginSuccess, &OnLoginFail, &OnLogoutSuccess,
                            &OnLogoutFail, &OnDisconnect, &OnUserSupplant, &OnHeartbeatSent, &OnHeartbeatOk,
                            &OnLoadQueryStart, &OnLoadQueryEnd, &OnNABArrived})
        *e = nullptr;
    m_receiverHook = nullptr;
    m_peerRequestHook = nullptr;
    for (QTimer* t : {&m_loginTimer, &m_logoutTimer, &m_dispatchTimer, &m_cleanupTimer}) t->stop();
    StopHeartbeat();
    m_heartbeat.reset();
    StopWorkers();
    if (m_socket) {
        m_socket->OnConnect = m_socket->OnDisconnect = nullptr;
        m_socket->OnError = nullptr;
        delete m_socket;
        m_socket = nullptr;
    }
    m_systemCritical->SetActive(false);
}

// ---------------------------------------------------------------- properties

std::string TUserConnection::TransferKey() const { std::lock_guard l(m_props); return m_transferKey; }
std::string TUserConnection::RootNodeId() const { std::lock_guard l(m_props); return m_rootNodeId; }
std::string TUserConnection::RootNodeAddress() const { std::lock_guard l(m_props); return m_rootNodeAddress; }
int TUserConnection::RootNodeAddressingPort() const { return m_rootNodeAddressingPort; }
std::string TUserConnection::StandbyRootNodeAddress() const { std::lock_guard l(m_props); return m_standbyRootNodeAddress; }
int TUserConnection::StandbyRootNodeAddressingPort() const { return m_standbyRootNodeAddressingPort; }
std::string TUserConnection::UserNodeId() const { std::lock_guard l(m_props); return m_userNodeId; }
std::string TUserConnection::UserNodeAddress() const { std::lock_guard l(m_props); return m_userNodeAddress; }
int TUserConnection::UserNodeMsgPort() const { return m_userNodeMsgPort; }
int TUserConnection::UserNodeTaskPort() const { return m_userNodeTaskPort; }
bool TUserConnection::InIntraWeb() const { return m_inIntraWeb; }
void TUserConnection::SetInIntraWeb(bool value) { m_inIntraWeb = value; }
int TUserConnection::UserHeartbeatInterval() const { return m_userHeartbeatInterval; }
std::string TUserConnection::UserId() const { std::lock_guard l(m_props); return m_userId; }
std::string TUserConnection::UserPassword() const { std::lock_guard l(m_props); return m_userPassword; }
void TUserConnection::SetUserPassword(const std::string& value) { std::lock_guard l(m_props); m_userPassword = value; }
bool TUserConnection::BalanceQueryEnabled() const { return m_balanceQueryEnabled; }
void TUserConnection::SetBalanceQueryEnabled(bool value) { m_balanceQueryEnabled = value; }
int TUserConnection::BalanceQueryInterval() const { return m_balanceQueryInterval; }
void TUserConnection::SetBalanceQueryInterval(int seconds) { m_balanceQueryInterval = seconds; }
std::string TUserConnection::UserName() const { std::lock_guard l(m_props); return m_userName; }
std::string TUserConnection::UserAttr() const { std::lock_guard l(m_props); return m_userAttr; }
std::string TUserConnection::UserDesc() const { std::lock_guard l(m_props); return m_userDesc; }
std::int32_t TUserConnection::UserType() const { std::lock_guard l(m_props); return m_userType; }
std::string TUserConnection::ResolvedUserNodeAddress() const { std::lock_guard l(m_props); return m_resolvedUserNodeAddress; }
std::string TUserConnection::AdapterAddress() const { std::lock_guard l(m_props); return m_adapterAddress; }
std::string TUserConnection::SystemSenderId() const { return "system@" + UserNodeId(); }

bool TUserConnection::SetTransferKey(const std::string& value)
{
    const std::string t = TrimText(value);
    // A key the cipher cannot take would leave parcels on their built-in key: refused as well.
    if (t.empty() || value.size() > kMaxTransferKeyBytes) {
        ShowInvalidValue("Invalid transfer key! ");
        return false;
    }
    std::lock_guard l(m_props);
    m_transferKey = value;
    return true;
}

bool TUserConnection::SetRootNodeId(const std::string& value)
{
    const std::string t = TrimText(value);
    if (t.find(' ') != std::string::npos || t.find('#') != std::string::npos) {
        ShowInvalidValue("Invalid root node id (do not includes space or #, please)! ");
        return false;
    }
    std::lock_guard l(m_props);
    m_rootNodeId = t;
    return true;
}

bool TUserConnection::SetRootNodeAddress(const std::string& value)
{
    const std::string t = TrimText(value);
    if (HasSpace(t) || t == "0.0.0.0") {
        ShowInvalidValue(kRootAddressMessage);
        return false;
    }
    std::lock_guard l(m_props);
    if (SameTrimmedText(t, m_rootNodeAddress)) return true;
    m_rootNodeAddress = t;
    if (SameTrimmedText(m_userNodeId, m_rootNodeId)) m_userNodeAddress = t;
    return true;
}

bool TUserConnection::SetRootNodeAddressingPort(int value)
{
    if (!ValidPort(value)) return false;
    m_rootNodeAddressingPort = value;
    return true;
}

bool TUserConnection::SetStandbyRootNodeAddress(const std::string& value)
{
    const std::string t = TrimText(value);
    if (HasSpace(t) || t == "0.0.0.0") {
        ShowInvalidValue(kRootAddressMessage);
        return false;
    }
    std::lock_guard l(m_props);
    m_standbyRootNodeAddress = t;
    return true;
}

bool TUserConnection::SetStandbyRootNodeAddressingPort(int value)
{
    if (!ValidPort(value)) return false;
    m_standbyRootNodeAddressingPort = value;
    return true;
}

bool TUserConnection::SetUserNodeId(const std::string& value)
{
    const std::string t = TrimText(value);
    if (t.find(' ') != std::string::npos) {
        ShowInvalidValue("Invalid node id (do not includes space, please)! ");
        return false;
    }
    std::lock_guard l(m_props);
    if (SameTrimmedText(t, m_userNodeId)) return true;
    m_userNodeId = t;
    if (SameTrimmedText(t, m_rootNodeId))
        m_userNodeAddress = m_rootNodeAddress;
    else if (SameTrimmedText(m_userNodeAddress, m_rootNodeAddress))
        m_userNodeAddress.clear();
    return true;
}

bool TUserConnection::SetUserNodeAddress(const std::string& value)
{
    const std::string t = TrimText(value);
    if (t.find(' ') != std::string::npos) {
        ShowInvalidValue("Invalid node address (Please input a valid IP, domain, or '0.0.0.0')! ");
        return false;
    }
    std::lock_guard l(m_props);
    if (SameTrimmedText(t, m_userNodeAddress)) return true;
    m_userNodeAddress = t;
    if (SameTrimmedText(m_userNodeId, m_rootNodeId)) m_rootNodeAddress = t;
    return true;
}

bool TUserConnection::SetUserNodeMsgPort(int value)
{
    if (!ValidPort(value)) return false;
    m_userNodeMsgPort = value;
    return true;
}

bool TUserConnection::SetUserNodeTaskPort(int value)
{
    if (!ValidPort(value)) return false;
    m_userNodeTaskPort = value;
    return true;
}

bool TUserConnection::SetUserHeartbeatInterval(int seconds)
{
    if (seconds < 15 || seconds > 300) {
        ShowInvalidValue("Invalid value! (Must be 15-300 seconds)");
        return false;
    }
    m_userHeartbeatInterval = seconds;
    return true;
}

void TUserConnection::SetUserId(const std::string& value)
{
    std::lock_guard l(m_props);
    if (!SameText(value, m_userId)) m_userId = value;
}

void TUserConnection::SetTimings(const TConnectionTimings& timings)
{
    {
        std::lock_guard l(m_timingLock);
        m_timings = timings;
    }
    m_heartbeat->SetInterval(timings.heartbeatTickMs);
    if (m_dispatchTimer.isActive()) m_dispatchTimer.start(timings.dispatchIntervalMs);
}

TConnectionTimings TUserConnection::Timings() const
{
    std::lock_guard l(m_timingLock);
    return m_timings;
}

// ---------------------------------------------------------------- hooks and events

void TUserConnection::SetMessageReceiver(const void* receiver, TMessageReceiverHook hook)
{
    m_receiver = receiver;
    m_receiverHook = std::move(hook);
}

void TUserConnection::ClearMessageReceiver(const void* receiver)
{
    if (receiver != m_receiver) return;
    m_receiver = nullptr;
    m_receiverHook = nullptr;
}

bool TUserConnection::Fire(const TNotifyEvent& event)
{
    if (!event) return true;
    QPointer<QObject> self(this);
    const TNotifyEvent handler = event;  // the handler may replace itself
    handler(this);
    return !self.isNull();
}

// ---------------------------------------------------------------- session

bool TUserConnection::Connect()
{
    if (Connected()) {
        Fire(OnConnectSuccess);
        return true;
    }
    // A clean-up still pending belongs to the previous channel: finish it before a new one.
    if (m_cleanupTimer.isActive()) CleanUp();

    std::string rootId, userNodeId, userAddress, rootAddress, standby;
    {
        std::lock_guard l(m_props);
        rootId = m_rootNodeId;
        userNodeId = m_userNodeId;
        if (SameText(m_userNodeId, m_rootNodeId)) m_userNodeAddress = m_rootNodeAddress;
        userAddress = TrimText(m_userNodeAddress);
        rootAddress = TrimText(m_rootNodeAddress);
        standby = TrimText(m_standbyRootNodeAddress);
    }
    if (rootId.empty() || userNodeId.empty() || (Unset(userAddress) && Unset(rootAddress))) {
        Fire(OnConnectFail);
        return false;
    }

    std::string address;
    if (IsIPv4Address(userAddress)) {
        address = userAddress;
    } else if (!Unset(userAddress)) {
        if (ResolveHostName(userAddress, address)) {
            std::lock_guard l(m_props);
            m_userNodeAddress = address;
        }
    } else {
        int msgPort = 0, taskPort = 0;
        if (AddressNode(userNodeId, address, msgPort, taskPort)) {
            std::lock_guard l(m_props);
            m_userNodeAddress = address;
            m_userNodeMsgPort = msgPort;
        } else {
            address.clear();
        }
    }
    const TConnectionTimings timings = Timings();
    if (!address.empty()) TryConnect(address, timings.connectWaitMs);

    if (!Connected() && SameText(userNodeId, rootId) && !standby.empty()) {
        std::string standbyAddress;
        if (!DottedAddress(standby, standbyAddress)) {
            Fire(OnConnectFail);
            return false;
        }
        TryConnect(standbyAddress, timings.standbyConnectWaitMs);
    }

    const std::string adapter = Connected() && m_socket ? AdapterHardwareAddress(m_socket->Socket()->LocalAddress())
                                                        : std::string();
    {
        std::lock_guard l(m_props);
        m_adapterAddress = adapter;
    }
    if (Connected()) {
        Fire(OnConnectSuccess);
        return true;
    }
    Fire(OnConnectFail);
    return false;
}

bool TUserConnection::TryConnect(const std::string& address, int waitMs)
{
    QPointer<QObject> self(this);
    if (m_socket) {
        m_socket->OnConnect = m_socket->OnDisconnect = nullptr;
        m_socket->OnError = nullptr;
        StopWorkers();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    {
        std::lock_guard l(m_props);
        m_resolvedUserNodeAddress = address;
    }
    m_socket = new TBClientSocket(this);
    m_socket->OnConnect = [this](QObject*, TBCustomWinSocket*) { SocketConnected(); };
    m_socket->OnDisconnect = [this](QObject*, TBCustomWinSocket*) { SocketDisconnected(); };
    m_socket->OnError = [this](QObject*, TBCustomWinSocket*, TErrorEvent, int& code) { SocketError(code); };
    m_socket->SetHost(address);
    m_socket->SetPort(m_userNodeMsgPort);
    m_connectPending = true;
    try {
        m_socket->SetActive(true);
    } catch (const ESocketError& e) {
        qWarning("Message channel: %s", e.what());
        m_connectPending = false;
    }
    WaitProcessingMessagesUntil([this] { return !m_connectPending; }, waitMs);
    if (!self) return false;
    m_connectPending = false;

    if (Connected()) {
        // The user node sends the address book with this channel's connection id on its own.
        WaitProcessingMessagesUntil([this] { return ConnectionId() != 0 || !Connected(); },
                                    Timings().addressBookWaitMs);
        return Connected();
    }
    if (m_socket) {
        m_socket->OnConnect = m_socket->OnDisconnect = nullptr;
        m_socket->OnError = nullptr;
        m_socket->SetActive(false);
    }
    return false;
}

bool TUserConnection::Disconnect()
{
    if (!Connected()) return true;
    CloseSocket();
    WaitProcessingMessages(kSettleMs);
    WaitProcessingMessagesUntil([this] { return !Connected(); }, Timings().connectWaitMs);
    WaitProcessingMessages(kSettleMs);
    return true;
}

void TUserConnection::CloseSocket()
{
    if (!m_socket) return;
    try {
        m_socket->SetActive(false);
    } catch (const ESocketError& e) {
        qWarning("Message channel close: %s", e.what());
    }
}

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

bool TUserConnection::Login()
{
    if (!Connected()) {
        Fire(OnLoginFail);
        return false;
    }
    if (LoggedIn()) {
        Fire(OnLoginSuccess);
        return true;
    }
    std::unique_ptr<TVxParcel> request;
    try {
        request = NewMessageRequest(RequestId::Login);
        request->PutSecureString("UserId", UserId());
        request->PutSecureString("UserPassword", UserPassword());
        request->PutSecureString("NodeId", UserNodeId());
    } catch (const std::exception&) {
        Fire(OnLoginFail);
        return false;
    }
    m_loginFailFired = false;
    const int timeout = Timings().loginTimeoutMs;
    m_loginTimer.start(timeout);
    if (!QueueRequest(std::move(request))) {
        m_loginTimer.stop();
        if (!Fire(OnLoginFail)) return false;
        CloseSocket();
        return false;
    }
    QPointer<QObject> self(this);
    WaitProcessingMessagesUntil([this] { return !m_loginTimer.isActive(); }, timeout + 1000);
    if (!self) return false;
    if (LoggedIn()) return true;
    m_loginTimer.stop();
    // A refusing reply has already reported the failure.
    if (!m_loginFailFired && !Fire(OnLoginFail)) return false;
    CloseSocket();
    return false;
}

void TUserConnection::LoginTimerExpired()
{
    m_sessionId = 0;
    m_loggedIn = false;
    m_loginTimer.stop();
}

bool TUserConnection::Logout()
{
    if (!LoggedIn()) {
        if (!Fire(OnLogoutSuccess)) return true;
        Disconnect();
        return true;
    }
    std::unique_ptr<TVxParcel> request;
    try {
        request = NewMessageRequest(RequestId::Logout);
        request->PutInt64("SessionId", SessionId());
        request->PutInt64("_ConnectionId", ConnectionId());
    } catch (const std::exception&) {
        Fire(OnLogoutFail);
        return false;
    }
    QPointer<QObject> self(this);
    if (QueueRequest(std::move(request))) {
        const int timeout = Timings().logoutTimeoutMs;
        m_logoutTimer.start(timeout);
        WaitProcessingMessagesUntil([this] { return !m_logoutTimer.isActive(); }, timeout + 1000);
        if (!self) return true;
        WaitProcessingMessages(kSettleMs);
        if (!self) return true;
    } else {
        m_loggedIn = false;
    }
    Fire(OnLogoutSuccess);
    return true;
}

void TUserConnection::LogoutTimerExpired()
{
    m_loggedIn = false;
    m_logoutTimer.stop();
    Disconnect();
}

bool TUserConnection::SetConnectionIntProp(std::int32_t value)
{
    const std::string nodeId = UserNodeId();
    if (nodeId.empty() || !Connected()) return false;
    try {
        TVxParcel request;
        BuildTaskEnvelope(request, nodeId, TaskId::SetConnectionIntProp);
        request.PutInt64("ConnectionId", ConnectionId());
        request.PutInteger("IntProp", value);
        std::string image;
        if (!SubmitTask(nodeId, request, Timings().intPropTimeoutSec, image)) return false;
        TVxParcel response;
        if (!response.LoadFromString(image) || response.ItemCount() == 0) return false;
        return response.GetBoolean("ProcessResult");
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------- socket events

void TUserConnection::SocketConnected()
{
    m_connected = true;
    m_connectPending = false;
    StopWorkers();
    TBCustomWinSocket& socket = *m_socket->Socket();
    auto up = [this] { return m_connected.load(); };
    m_sender = std::make_unique<TSendRequestThread>(*m_requests, socket, up);
    m_receiverThread = std::make_unique<TReceiveResponseThread>(
        socket, up, [this] { return TransferKey(); },
        [this](std::unique_ptr<TVxParcel> parcel) { ResponseArrived(std::move(parcel)); }, kMaxMessageFrame);
    m_sender->Start();
    m_receiverThread->Start();
    m_dispatchTimer.start(Timings().dispatchIntervalMs);
    if (!InIntraWeb()) {
        std::lock_guard l(m_heartbeatLock);
        m_lastHeartbeat = m_lastBalanceQuery = Clock::now();
        m_heartbeatAllowed = true;
        m_heartbeat->SetEnabled(true);
    }
}

void TUserConnection::SocketDisconnected()
{
    m_loginTimer.stop();
    m_logoutTimer.stop();
    StopHeartbeat();
    m_connectPending = false;
    if (Connected()) {
        m_connected = false;
        m_loggedIn = false;
        m_cleanupTimer.start(Timings().cleanupDelayMs);
    }
    m_connectionId = 0;
}

void TUserConnection::SocketError(int& errorCode)
{
    SocketDisconnected();
    CloseSocket();
    errorCode = 0;
}

void TUserConnection::StopHeartbeat()
{
    std::lock_guard l(m_heartbeatLock);
    m_heartbeatAllowed = false;
    if (m_heartbeat) m_heartbeat->SetEnabled(false);
}

void TUserConnection::StopWorkers()
{
    if (m_sender) m_sender->Terminate();
    if (m_receiverThread) m_receiverThread->Terminate();
    m_sender.reset();
    m_receiverThread.reset();
}

void TUserConnection::CleanUp()
{
    m_cleanupTimer.stop();
    m_dispatchTimer.stop();
    StopHeartbeat();
    m_connectionId = 0;
    m_sessionId = 0;
    m_publicSessionId = 0;
    m_requests->Clear();
    m_responses->Clear();
    m_nodeTable.Clear();
    StopWorkers();
    if (m_socket) {
        m_socket->OnConnect = m_socket->OnDisconnect = nullptr;
        m_socket->OnError = nullptr;
        CloseSocket();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    Fire(OnDisconnect);
}

// ---------------------------------------------------------------- heartbeat (timer thread)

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

// ---------------------------------------------------------------- responses and dispatcher

void TUserConnection::ResponseArrived(std::unique_ptr<TVxParcel> parcel)
{
    if (!m_responses->Push(std::move(parcel))) return;  // 512 waiting: dropped
    QMetaObject::invokeMethod(this, [this] { AnnounceResponses(); }, Qt::QueuedConnection);
}

void TUserConnection::InjectResponse(std::unique_ptr<TVxParcel> parcel)
{
    parcel->SetTransferKey(TransferKey());
    ResponseArrived(std::move(parcel));
}

void TUserConnection::AnnounceResponses()
{
    // Posted, so this never runs inside another handler's frame; a dispatch already under way
    // (a handler waiting in the event loop) takes the new parcel itself.
    if (!m_dispatching) Dispatch();
}

void TUserConnection::Dispatch()
{
    if (m_dispatching) return;
    m_dispatching = true;
    QPointer<QObject> self(this);
    while (std::unique_ptr<TVxParcel> parcel = m_responses->Pop()) {
        DispatchOne(*parcel);
        if (!self) return;
    }
    m_dispatching = false;
}

void TUserConnection::Forward(const TVxParcel& parcel, const std::string& senderId)
{
    if (!m_receiverHook) return;
    const TMessageReceiverHook hook = m_receiverHook;
    hook(parcel, senderId);
}

void TUserConnection::ForwardOrPeer(const TVxParcel& parcel, const std::string& senderId)
{
    if (parcel.ItemExists("P2SP_RPC_Request")) {
        if (m_peerRequestHook) {
            const TPeerRequestHook hook = m_peerRequestHook;
            hook(parcel);
        }
        return;
    }
    Forward(parcel, senderId);
}

TNodeAddressRecord TUserConnection::NodeFromParcel(const TVxParcel& parcel) const
{
    TNodeAddressRecord node;
    node.nodeId = parcel.GetSecureString("NodeId");
    node.nodeName = parcel.GetSecureString("NodeName");
    node.nodeAddress = parcel.GetSecureString("NodeAddress");
    node.nodeType = parcel.GetInteger("NodeType");
    node.msgPort = parcel.GetInteger("NodeMsgPort");
    node.taskPort = parcel.GetInteger("NodeTaskPort");
    return TNodeTable::Unresolved(std::move(node), Clock::now());
}

void TUserConnection::DispatchOne(const TVxParcel& parcel)
{
    const std::int32_t responseId = parcel.GetInteger("ResponseId");
    const std::string system = SystemSenderId();
    switch (responseId) {
    case 1:
        if (parcel.GetBoolean("ProcessResult")) {
            m_sessionId = parcel.GetInt64("SessionId");
            m_publicSessionId = parcel.GetInt64("PublicSessionId");
            {
                std::lock_guard l(m_props);
                m_userName = parcel.GetSecureString("UserName");
                m_userType = parcel.GetInteger("UserType");
                m_userAttr = parcel.GetSecureString("UserAttr");
                m_userDesc = parcel.GetSecureString("UserDesc");
            }
            m_nodeTable.MergeNodeList(parcel.GetBinary("NodeList"), Clock::now());
            m_loggedIn = true;
            m_loginTimer.stop();
            {
                std::lock_guard l(m_heartbeatLock);
                m_lastHeartbeat = Clock::now();
            }
            Fire(OnLoginSuccess);
        } else {
            m_loginTimer.stop();
            m_sessionId = 0;
            CloseSocket();
            QPointer<QObject> self(this);
            WaitProcessingMessages(kSettleMs);
            if (!self) return;
            m_loginFailFired = true;
            Fire(OnLoginFail);
        }
        break;
    case 2:
        if (parcel.GetBoolean("ProcessResult")) {
            m_publicSessionId = parcel.GetInt64("PublicSessionId");
            m_nodeTable.MergeNodeList(parcel.GetBinary("NodeList"), Clock::now());
        }
        Fire(OnHeartbeatOk);
        break;
    case 3: {
        m_loggedIn = false;
        QPointer<QObject> self(this);
        Disconnect();
        if (self) WaitProcessingMessages(kSettleMs);
        if (self) m_logoutTimer.stop();
        break;
    }
    case 4:
    case 5:
    case 22:
    case 23:
    case 24:
    case 25:
        ForwardOrPeer(parcel, parcel.GetSecureString("FromUserId"));
        break;
    case 6:
        m_nodeTable.AddNode(NodeFromParcel(parcel));
        Forward(parcel, system);
        break;
    case 7:
        m_nodeTable.UpdateNode(parcel.GetSecureString("OldNodeId"), NodeFromParcel(parcel));
        Forward(parcel, system);
        break;
    case 8:
        m_nodeTable.RemoveNode(parcel.GetSecureString("NodeId"));
        Forward(parcel, system);
        break;
    case 9:
        m_nodeTable.RemoveUnaddressed(Clock::now(), kRootDroppedAge);
        Forward(parcel, system);
        break;
    case 10:
        m_nodeTable.MarkOffline(parcel.GetSecureString("OfflineNodeId"), Clock::now());
        Forward(parcel, system);
        break;
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
        Forward(parcel, system);
        break;
    case 12:
        m_loggedIn = false;
        if (Fire(OnUserSupplant)) CloseSocket();
        break;
    case 19:
    case 20:
        ForwardOrPeer(parcel, system);
        break;
    case 21:
        ForwardOrPeer(parcel, parcel.GetSecureString("FromPluginId"));
        break;
    case RequestId::BalanceQuery:
        if (parcel.GetBoolean("ProcessResult")) {
            m_balanceTable.Rebuild(parcel.GetBinary("BalanceNodeList"));
            Fire(OnLoadQueryEnd);
        }
        break;
    case RequestId::AddressBook:
        if (parcel.GetBoolean("ProcessResult")) {
            if (parcel.ItemExists("ConnectionId")) m_connectionId = parcel.GetInt64("ConnectionId");
            if (parcel.ItemExists("PublicSessionId")) m_publicSessionId = parcel.GetInt64("PublicSessionId");
            m_nodeTable.MergeNodeList(parcel.GetBinary("NodeList"), Clock::now());
            Fire(OnNABArrived);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- task channel

TTaskIdentity TUserConnection::TaskIdentity() const
{
    TTaskIdentity who;
    who.loggedIn = LoggedIn();
    who.sessionId = SessionId();
    who.publicSessionId = PublicSessionId();
    std::lock_guard l(m_props);
    who.userId = m_userId;
    who.userPassword = m_userPassword;
    who.userNodeId = m_userNodeId;
    return who;
}

void TUserConnection::BuildTaskEnvelope(TVxParcel& request, const std::string& targetNodeId,
                                        std::int32_t taskId) const
{
    PutTaskEnvelope(request, TransferKey(), TaskIdentity(), targetNodeId, taskId);
}

bool TUserConnection::SubmitTask(const std::string& targetNodeId, const TVxParcel& request, int timeoutSec,
                                 std::string& response)
{
    try {
        std::string address;
        int msgPort = 0, taskPort = 0;
        if (!ResolveNodeAddress(targetNodeId, address, msgPort, taskPort)) return false;
        TTaskExchange exchange;
        if (!request.SaveToFrame(exchange.requestData)) return false;
        TSocketPool& pool = m_pool ? *m_pool : TSocketPool::Instance();
        exchange.socket = pool.Acquire(address, taskPort, Timings().taskSocketTimeoutSec);
        if (exchange.socket < 0) return false;
        exchange.timeoutSec = timeoutSec;
        exchange.channelUp = [this] { return m_connected.load(); };
        if (RunTaskExchange(exchange) != TTaskExchange::Ok) {
            pool.ReleaseBroken(exchange.socket);
            return false;
        }
        pool.Release(exchange.socket);
        response = std::move(exchange.responseData);
        return true;
    } catch (const std::exception& e) {
        qWarning("SubmitTask: %s", e.what());
        return false;
    }
}

bool TUserConnection::SubmitTaskToAddress(const std::string& address, int port, const std::string& frame,
                                          int timeoutSec, std::string& response)
{
    try {
        TSocketPool& pool = m_pool ? *m_pool : TSocketPool::Instance();
        TTaskExchange exchange;
        exchange.socket = pool.Acquire(address, port, Timings().taskSocketTimeoutSec);
        if (exchange.socket < 0) return false;
        exchange.requestData = frame;
        exchange.timeoutSec = timeoutSec;
        if (RunTaskExchange(exchange) != TTaskExchange::Ok) {
            pool.ReleaseBroken(exchange.socket);
            return false;
        }
        pool.Release(exchange.socket);
        response = std::move(exchange.responseData);
        return true;
    } catch (const std::exception& e) {
        qWarning("SubmitTaskToAddress: %s", e.what());
        return false;
    }
}

std::optional<TLoadNodeRecord> TUserConnection::PickLeastLoadedNode() const
{
    if (!BalanceQueryEnabled()) return std::nullopt;
    return m_balanceTable.PickLeastLoaded();
}

bool TUserConnection::SubmitTaskBalanced(const std::string& targetNodeId, TVxParcel& request, int timeoutSec,
                                         std::string& response)
{
    try {
        const std::optional<TLoadNodeRecord> node = PickLeastLoadedNode();
        if (!node) return SubmitTask(targetNodeId, request, timeoutSec, response);
        request.PutSecureString("CKLBString", node->balanceToken);
        std::string frame;
        if (!request.SaveToFrame(frame)) return false;
        return SubmitTaskToAddress(node->address, node->taskPort, frame, timeoutSec, response);
    } catch (const std::exception& e) {
        qWarning("SubmitTask: %s", e.what());
        return false;
    }
}

bool TUserConnection::ResolveNodeAddress(const std::string& nodeId, std::string& address, int& msgPort,
                                         int& taskPort)
{
    address = "0.0.0.0";
    msgPort = taskPort = 0;
    std::string userNodeId, rootNodeId, userAddress, resolved, rootAddress;
    {
        std::lock_guard l(m_props);
        userNodeId = m_userNodeId;
        rootNodeId = m_rootNodeId;
        userAddress = m_userNodeAddress;
        resolved = m_resolvedUserNodeAddress;
        rootAddress = m_rootNodeAddress;
    }
    std::string found;
    switch (ClassifyNodeId(nodeId, userNodeId, rootNodeId)) {
    case TNodeKind::UserNode:
        if (Unset(userAddress) && !Connected()) return false;
        if (resolved.empty() && !DottedAddress(userAddress, resolved)) return false;
        address = resolved;
        msgPort = UserNodeMsgPort();
        taskPort = UserNodeTaskPort();
        return true;
    case TNodeKind::RootNode:
        if (Unset(rootAddress) || !DottedAddress(rootAddress, found)) return false;
        address = found;
        msgPort = UserNodeMsgPort();
        taskPort = UserNodeTaskPort();
        return true;
    case TNodeKind::TableNode: {
        // Held while the root node is asked: the one nesting of locks (the pool's comes inside).
        std::lock_guard l(m_nodeTable.Lock());
        const std::optional<TNodeAddressRecord> node = m_nodeTable.FindLocked(nodeId);
        if (node && !Unset(node->nodeAddress) && DottedAddress(node->nodeAddress, found)) {
            address = found;
            msgPort = node->msgPort;
            taskPort = node->taskPort;
            return true;
        }
        int m = 0, t = 0;
        if (!AddressNode(nodeId, found, m, t)) return false;
        address = found;
        msgPort = m;
        taskPort = t;
        return true;
    }
    case TNodeKind::Unknown:
        break;
    }
    return false;
}

bool TUserConnection::AddressNode(const std::string& nodeId, std::string& address, int& msgPort, int& taskPort)
{
    try {
        TVxParcel request;
        request.SetTransferKey(TransferKey());
        request.PutSecureString("SystemFlag", "Addressing_Request");
        request.PutInteger("TaskId", TaskId::Addressing);
        request.PutSecureString("NodeId", nodeId);
        std::string frame;
        if (!request.SaveToFrame(frame)) return false;

        const std::string rootAddress = RootNodeAddress();
        const std::string standby = StandbyRootNodeAddress();
        const int timeout = Timings().addressingTimeoutSec;
        std::string target, image;
        if (!DottedAddress(rootAddress, target)) return false;
        bool ok = SubmitTaskToAddress(target, RootNodeAddressingPort(), frame, timeout, image);
        if (!ok && !TrimText(standby).empty() && DottedAddress(standby, target))
            ok = SubmitTaskToAddress(target, StandbyRootNodeAddressingPort(), frame, timeout, image);
        if (!ok) return false;

        TVxParcel response;
        if (!response.LoadFromString(image) || response.ItemCount() == 0) return false;
        response.SetTransferKey(TransferKey());
        if (!response.GetBoolean("ProcessResult")) return false;
        address = SameText(nodeId, RootNodeId()) ? rootAddress : response.GetSecureString("IPAddress");
        msgPort = response.GetInteger("MessagePort");
        taskPort = response.GetInteger("TaskPort");
        return true;
    } catch (const std::exception& e) {
        qWarning("AddressNode: %s", e.what());
        return false;
    }
}
