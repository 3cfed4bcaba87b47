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

// A dotted IPv4 address as it is, otherwise a host-name lookup.
bool ConnectionDottedAddress(const std::string& text, std::string& address)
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
    for (TNotifyEvent* e : {&OnConnectSuccess, &OnConnectFail, &OnLoginSuccess, &OnLoginFail,
                            &OnLogoutSuccess, &OnLogoutFail, &OnDisconnect, &OnUserSupplant, &OnHeartbeatSent,
                            &OnHeartbeatOk, &OnLoadQueryStart, &OnLoadQueryEnd, &OnNABArrived})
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

std::string TUserConnection::TransferKey() const
{
    std::lock_guard l(m_props);
    return m_transferKey;
}
std::string TUserConnection::RootNodeId() const
{
    std::lock_guard l(m_props);
    return m_rootNodeId;
}
std::string TUserConnection::RootNodeAddress() const
{
    std::lock_guard l(m_props);
    return m_rootNodeAddress;
}
int TUserConnection::RootNodeAddressingPort() const
{
    return m_rootNodeAddressingPort;
}
std::string TUserConnection::StandbyRootNodeAddress() const
{
    std::lock_guard l(m_props);
    return m_standbyRootNodeAddress;
}
int TUserConnection::StandbyRootNodeAddressingPort() const
{
    return m_standbyRootNodeAddressingPort;
}
std::string TUserConnection::UserNodeId() const
{
    std::lock_guard l(m_props);
    return m_userNodeId;
}
std::string TUserConnection::UserNodeAddress() const
{
    std::lock_guard l(m_props);
    return m_userNodeAddress;
}
int TUserConnection::UserNodeMsgPort() const
{
    return m_userNodeMsgPort;
}
int TUserConnection::UserNodeTaskPort() const
{
    return m_userNodeTaskPort;
}
bool TUserConnection::InIntraWeb() const
{
    return m_inIntraWeb;
}
void TUserConnection::SetInIntraWeb(bool value)
{
    m_inIntraWeb = value;
}
int TUserConnection::UserHeartbeatInterval() const
{
    return m_userHeartbeatInterval;
}
std::string TUserConnection::UserId() const
{
    std::lock_guard l(m_props);
    return m_userId;
}
std::string TUserConnection::UserPassword() const
{
    std::lock_guard l(m_props);
    return m_userPassword;
}
void TUserConnection::SetUserPassword(const std::string& value)
{
    std::lock_guard l(m_props);
    m_userPassword = value;
}
bool TUserConnection::BalanceQueryEnabled() const
{
    return m_balanceQueryEnabled;
}
void TUserConnection::SetBalanceQueryEnabled(bool value)
{
    m_balanceQueryEnabled = value;
}
int TUserConnection::BalanceQueryInterval() const
{
    return m_balanceQueryInterval;
}
void TUserConnection::SetBalanceQueryInterval(int seconds)
{
    m_balanceQueryInterval = seconds;
}
std::string TUserConnection::UserName() const
{
    std::lock_guard l(m_props);
    return m_userName;
}
std::string TUserConnection::UserAttr() const
{
    std::lock_guard l(m_props);
    return m_userAttr;
}
std::string TUserConnection::UserDesc() const
{
    std::lock_guard l(m_props);
    return m_userDesc;
}
std::int32_t TUserConnection::UserType() const
{
    std::lock_guard l(m_props);
    return m_userType;
}
std::string TUserConnection::ResolvedUserNodeAddress() const
{
    std::lock_guard l(m_props);
    return m_resolvedUserNodeAddress;
}
std::string TUserConnection::AdapterAddress() const
{
    std::lock_guard l(m_props);
    return m_adapterAddress;
}
std::string TUserConnection::SystemSenderId() const
{
    return "system@" + UserNodeId();
}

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
        if (!ConnectionDottedAddress(standby, standbyAddress)) {
            Fire(OnConnectFail);
            return false;
        }
        TryConnect(standbyAddress, timings.standbyConnectWaitMs);
    }

    const std::string adapter =
        Connected() && m_socket ? AdapterHardwareAddress(m_socket->Socket()->LocalAddress()) : std::string();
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

// ---------------------------------------------------------------- task channel
