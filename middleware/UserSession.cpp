#include "UserSession.h"

#include <QPointer>

#include <exception>

#include "ConnectionSettings.h"
#include "MessageChannel.h"
#include "SessionHeartbeat.h"
#include "SessionState.h"
#include "TaskChannel.h"
#include "UserRequest.h"
#include "VxMisc.h"
#include "VxNetUtils.h"
#include "VxParcel.h"

namespace {
constexpr int kSettleMs = 50;
}  // namespace

TUserSession::TUserSession(QObject& sender, TConnectionEvents& events, TConnectionSettings& settings,
                           TSessionState& state, TMessageChannel& channel, TMessageDispatcher& dispatcher,
                           TSessionHeartbeat& heartbeat, TTaskChannel& tasks)
    : m_sender(sender),
      m_events(events),
      m_settings(settings),
      m_state(state),
      m_channel(channel),
      m_dispatcher(dispatcher),
      m_heartbeat(heartbeat),
      m_tasks(tasks)
{
    m_loginTimer.setSingleShot(true);
    m_logoutTimer.setSingleShot(true);
    m_cleanupTimer.setSingleShot(true);
    QObject::connect(&m_loginTimer, &QTimer::timeout, &m_sender, [this] { LoginTimerExpired(); });
    QObject::connect(&m_logoutTimer, &QTimer::timeout, &m_sender, [this] { LogoutTimerExpired(); });
    QObject::connect(&m_cleanupTimer, &QTimer::timeout, &m_sender, [this] { CleanUp(); });
}

TUserSession::~TUserSession()
{
    StopTimers();
}

void TUserSession::StopTimers()
{
    for (QTimer* t : {&m_loginTimer, &m_logoutTimer, &m_cleanupTimer}) t->stop();
}

bool TUserSession::Fire(const TNotifyEvent& event)
{
    if (!event) return true;
    QPointer<QObject> self(&m_sender);
    const TNotifyEvent handler = event;  // the handler may replace itself
    handler(&m_sender);
    return !self.isNull();
}

// ---------------------------------------------------------------- connect and disconnect

bool TUserSession::Connect()
{
    if (m_state.connected) {
        Fire(m_events.OnConnectSuccess);
        return true;
    }
    // A clean-up still pending belongs to the previous channel: finish it before a new one.
    if (m_cleanupTimer.isActive()) CleanUp();

    const TNodeAddresses nodes = m_settings.AddressesForConnect();
    if (nodes.rootNodeId.empty() || nodes.userNodeId.empty() ||
        (AddressUnset(nodes.userNodeAddress) && AddressUnset(nodes.rootNodeAddress))) {
        Fire(m_events.OnConnectFail);
        return false;
    }

    std::string address;
    if (IsIPv4Address(nodes.userNodeAddress)) {
        address = nodes.userNodeAddress;
    } else if (!AddressUnset(nodes.userNodeAddress)) {
        if (ResolveHostName(nodes.userNodeAddress, address)) m_settings.SetFoundUserNodeAddress(address);
    } else {
        int msgPort = 0, taskPort = 0;
        if (m_tasks.AddressNode(nodes.userNodeId, address, msgPort, taskPort)) {
            m_settings.SetFoundUserNodeAddress(address);
            m_settings.SetFoundUserNodeMsgPort(msgPort);
        } else {
            address.clear();
        }
    }
    const TConnectionTimings timings = m_settings.Timings();
    if (!address.empty()) TryConnect(address, timings.connectWaitMs);

    if (!m_state.connected && SameText(nodes.userNodeId, nodes.rootNodeId) &&
        !nodes.standbyRootNodeAddress.empty()) {
        std::string standbyAddress;
        if (!DottedAddress(nodes.standbyRootNodeAddress, standbyAddress)) {
            Fire(m_events.OnConnectFail);
            return false;
        }
        TryConnect(standbyAddress, timings.standbyConnectWaitMs);
    }

    m_state.SetAdapterAddress(m_state.connected && m_channel.HasSocket()
                                  ? AdapterHardwareAddress(m_channel.LocalAddress())
                                  : std::string());
    if (m_state.connected) {
        Fire(m_events.OnConnectSuccess);
        return true;
    }
    Fire(m_events.OnConnectFail);
    return false;
}

bool TUserSession::TryConnect(const std::string& address, int waitMs)
{
    QPointer<QObject> self(&m_sender);
    m_state.SetResolvedUserNodeAddress(address);
    m_connectPending = true;
    if (!m_channel.Open(
            address, m_settings.UserNodeMsgPort(),
            {[this] { SocketConnected(); }, [this] { SocketDisconnected(); }, [this] { SocketError(); }}))
        m_connectPending = false;
    WaitProcessingMessagesUntil([this] { return !m_connectPending; }, waitMs);
    if (!self) return false;
    m_connectPending = false;

    if (m_state.connected) {
        // The user node sends the address book with this channel's connection id on its own.
        WaitProcessingMessagesUntil([this] { return m_state.connectionId != 0 || !m_state.connected; },
                                    m_settings.Timings().addressBookWaitMs);
        return self && m_state.connected;
    }
    m_channel.Abandon();
    return false;
}

bool TUserSession::Disconnect()
{
    if (!m_state.connected) return true;
    m_channel.Close();
    WaitProcessingMessages(kSettleMs);
    WaitProcessingMessagesUntil([this] { return !m_state.connected; }, m_settings.Timings().connectWaitMs);
    WaitProcessingMessages(kSettleMs);
    return true;
}

// ---------------------------------------------------------------- login and logout

bool TUserSession::Login()
{
    if (!m_state.connected) {
        Fire(m_events.OnLoginFail);
        return false;
    }
    if (m_state.loggedIn) {
        Fire(m_events.OnLoginSuccess);
        return true;
    }
    std::unique_ptr<TVxParcel> request;
    try {
        request = NewMessageRequest(RequestId::Login, m_settings.TransferKey());
        request->PutSecureString(WireItem::kUserId, m_settings.UserId());
        request->PutSecureString(WireItem::kUserPassword, m_settings.UserPassword());
        request->PutSecureString(WireItem::kNodeId, m_settings.UserNodeId());
    } catch (const std::exception&) {
        Fire(m_events.OnLoginFail);
        return false;
    }
    m_loginFailFired = false;
    const int timeout = m_settings.Timings().loginTimeoutMs;
    m_loginTimer.start(timeout);
    if (!m_channel.Queue(std::move(request))) {
        m_loginTimer.stop();
        if (!Fire(m_events.OnLoginFail)) return false;
        m_channel.Close();
        return false;
    }
    QPointer<QObject> self(&m_sender);
    WaitProcessingMessagesUntil([this] { return !m_loginTimer.isActive(); }, timeout + 1000);
    if (!self) return false;
    if (m_state.loggedIn) return true;
    m_loginTimer.stop();
    // A refusing reply has already reported the failure.
    if (!m_loginFailFired && !Fire(m_events.OnLoginFail)) return false;
    m_channel.Close();
    return false;
}

void TUserSession::LoginTimerExpired()
{
    m_state.sessionId = 0;
    m_state.loggedIn = false;
    m_loginTimer.stop();
}

bool TUserSession::Logout()
{
    if (!m_state.loggedIn) {
        if (!Fire(m_events.OnLogoutSuccess)) return true;
        Disconnect();
        return true;
    }
    std::unique_ptr<TVxParcel> request;
    try {
        request = NewMessageRequest(RequestId::Logout, m_settings.TransferKey());
        request->PutInt64(WireItem::kSessionId, m_state.sessionId);
        request->PutInt64(WireItem::kLogoutConnectionId, m_state.connectionId);
    } catch (const std::exception&) {
        Fire(m_events.OnLogoutFail);
        return false;
    }
    QPointer<QObject> self(&m_sender);
    if (m_channel.Queue(std::move(request))) {
        const int timeout = m_settings.Timings().logoutTimeoutMs;
        m_logoutTimer.start(timeout);
        WaitProcessingMessagesUntil([this] { return !m_logoutTimer.isActive(); }, timeout + 1000);
        if (!self) return true;
        WaitProcessingMessages(kSettleMs);
        if (!self) return true;
    } else {
        m_state.loggedIn = false;
    }
    Fire(m_events.OnLogoutSuccess);
    return true;
}

void TUserSession::LogoutTimerExpired()
{
    m_state.loggedIn = false;
    m_logoutTimer.stop();
    Disconnect();
}

// ---------------------------------------------------------------- socket events

void TUserSession::SocketConnected()
{
    m_state.connected = true;
    m_connectPending = false;
    m_channel.StartWorkers();
    m_dispatcher.StartBackstop(m_settings.Timings().dispatchIntervalMs);
    if (!m_settings.InIntraWeb()) m_heartbeat.Start();
}

void TUserSession::SocketDisconnected()
{
    m_loginTimer.stop();
    m_logoutTimer.stop();
    m_heartbeat.Stop();
    m_connectPending = false;
    if (m_state.connected) {
        m_state.connected = false;
        m_state.loggedIn = false;
        m_cleanupTimer.start(m_settings.Timings().cleanupDelayMs);
    }
    m_state.connectionId = 0;
}

void TUserSession::SocketError()
{
    SocketDisconnected();
    m_channel.Close();
}

void TUserSession::CleanUp()
{
    m_cleanupTimer.stop();
    m_dispatcher.StopBackstop();
    m_heartbeat.Stop();
    m_state.ForgetIds();
    m_channel.ClearRequests();
    m_dispatcher.Clear();
    m_tasks.NodeTable().Clear();
    m_channel.Drop();
    Fire(m_events.OnDisconnect);
}

// ---------------------------------------------------------------- replies

void TUserSession::LoginReply(const TVxParcel& reply)
{
    if (reply.GetBoolean(WireItem::kProcessResult)) {
        m_state.sessionId = reply.GetInt64(WireItem::kSessionId);
        m_state.publicSessionId = reply.GetInt64(WireItem::kPublicSessionId);
        m_state.SetUserDetails(
            {reply.GetSecureString(WireItem::kUserName), reply.GetSecureString(WireItem::kUserAttr),
             reply.GetSecureString(WireItem::kUserDesc), reply.GetInteger(WireItem::kUserType)});
        m_tasks.NodeTable().MergeNodeList(reply.GetBinary(WireItem::kNodeList), TTaskClock::now());
        m_state.loggedIn = true;
        m_loginTimer.stop();
        m_heartbeat.NoteLogin();
        Fire(m_events.OnLoginSuccess);
        return;
    }
    m_loginTimer.stop();
    m_state.sessionId = 0;
    m_channel.Close();
    QPointer<QObject> self(&m_sender);
    WaitProcessingMessages(kSettleMs);
    if (!self) return;
    m_loginFailFired = true;
    Fire(m_events.OnLoginFail);
}

void TUserSession::HeartbeatReply(const TVxParcel& reply)
{
    if (reply.GetBoolean(WireItem::kProcessResult)) {
        m_state.publicSessionId = reply.GetInt64(WireItem::kPublicSessionId);
        m_tasks.NodeTable().MergeNodeList(reply.GetBinary(WireItem::kNodeList), TTaskClock::now());
    }
    Fire(m_events.OnHeartbeatOk);
}

void TUserSession::LogoutReply()
{
    m_state.loggedIn = false;
    QPointer<QObject> self(&m_sender);
    Disconnect();
    if (self) WaitProcessingMessages(kSettleMs);
    if (self) m_logoutTimer.stop();
}

void TUserSession::Supplanted()
{
    m_state.loggedIn = false;
    if (Fire(m_events.OnUserSupplant)) m_channel.Close();
}

void TUserSession::BalanceQueryReply(const TVxParcel& reply)
{
    if (!reply.GetBoolean(WireItem::kProcessResult)) return;
    m_tasks.BalanceTable().Rebuild(reply.GetBinary(WireItem::kBalanceNodeList));
    Fire(m_events.OnLoadQueryEnd);
}

void TUserSession::AddressBookReply(const TVxParcel& reply)
{
    if (!reply.GetBoolean(WireItem::kProcessResult)) return;
    if (reply.ItemExists(WireItem::kConnectionId))
        m_state.connectionId = reply.GetInt64(WireItem::kConnectionId);
    if (reply.ItemExists(WireItem::kPublicSessionId))
        m_state.publicSessionId = reply.GetInt64(WireItem::kPublicSessionId);
    m_tasks.NodeTable().MergeNodeList(reply.GetBinary(WireItem::kNodeList), TTaskClock::now());
    Fire(m_events.OnNABArrived);
}
