/*
 * TUserSession runs the session on the message channel: Connect opens the channel and waits for
 * its address book, while Login and Logout queue a request and keep the event loop running until a
 * reply or a single-shot timer ends the wait. Socket events update the shared TSessionState, and
 * CleanUp, a delay after a drop, releases the channel and, when a logged-in session is wanted,
 * begins the automatic reconnect. A reconnect goes Waiting, Connecting, LoggingIn, Tagging:
 * Attempt opens a channel after a backoff delay, SocketConnected queues the re-login, ReloginReply
 * takes the reply and queues FinishReconnect to set the connection's tag again. The m_attempt
 * counter lets queued callbacks of an abandoned attempt do nothing, and every Fire reports whether
 * the owning object survived its handler.
 */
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
// The time the event loop keeps running after a close or refusal so the socket's own events are
// handled before the caller goes on.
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
    // The expiry handlers use m_sender as context, so they run on its thread and are disconnected
    // when it is destroyed.
    for (QTimer* t : {&m_loginTimer, &m_logoutTimer, &m_cleanupTimer, &m_reconnectTimer, &m_attemptTimer})
        t->setSingleShot(true);
    QObject::connect(&m_loginTimer, &QTimer::timeout, &m_sender, [this] { LoginTimerExpired(); });
    QObject::connect(&m_logoutTimer, &QTimer::timeout, &m_sender, [this] { LogoutTimerExpired(); });
    QObject::connect(&m_cleanupTimer, &QTimer::timeout, &m_sender, [this] { CleanUp(); });
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, &m_sender, [this] { Attempt(); });
    // This timer spans one whole reconnect attempt, connect plus login (started in Attempt).
    QObject::connect(&m_attemptTimer, &QTimer::timeout, &m_sender, [this] {
        qWarning("Reconnect: the attempt took too long");
        AttemptFailed();
    });
}

TUserSession::~TUserSession()
{
    StopTimers();
}

void TUserSession::StopTimers()
{
    for (QTimer* t : {&m_loginTimer, &m_logoutTimer, &m_cleanupTimer, &m_reconnectTimer, &m_attemptTimer})
        t->stop();
}

// False means a handler destroyed the owning object; callers must then return at once without
// touching any member. A missing handler counts as success.
bool TUserSession::Fire(const TNotifyEvent& event)
{
    if (!event) return true;
    QPointer<QObject> self(&m_sender);
    // The copy keeps the callable alive for the call even if the handler assigns a new one to the
    // event.
    const TNotifyEvent handler = event;  // the handler may replace itself
    handler(&m_sender);
    return !self.isNull();
}

// ---------------------------------------------------------------- connect and disconnect

bool TUserSession::Connect()
{
    // With the channel up and no reconnect going on nothing is reopened; OnConnectSuccess fires
    // again unless a state-change handler destroyed the owner.
    if (m_state.connected && m_step == TReconnectStep::Idle) {
        // The channel is up: the session on it (and bringing it back after a drop) goes on.
        if (SetState(TConnectionState::Online)) Fire(m_events.OnConnectSuccess);
        return true;
    }
    // Ends any reconnect; one caught halfway loses its channel here, so the connected flag is
    // false again and a fresh channel is opened below.
    EndAutomaticSession();
    m_state.lastLoginRefused = false;
    // A clean-up still pending belongs to the previous channel: finish it before a new one.
    if (m_cleanupTimer.isActive()) CleanUp();
    // False only when an OnStateChange handler destroyed the owner.
    if (!SetState(TConnectionState::Connecting)) return false;

    const TNodeAddresses nodes = m_settings.AddressesForConnect();
    // Both node ids are required, and at least one of the user node and root node addresses.
    if (nodes.rootNodeId.empty() || nodes.userNodeId.empty() ||
        (AddressUnset(nodes.userNodeAddress) && AddressUnset(nodes.rootNodeAddress))) {
        if (SetState(TConnectionState::Offline)) Fire(m_events.OnConnectFail);
        return false;
    }

    // A dotted IPv4 address is used as given; a host name is resolved, and the found address is
    // kept only when that succeeds; with no user node address the node is looked up through
    // AddressNode.
    std::string address;
    if (IsIPv4Address(nodes.userNodeAddress)) {
        address = nodes.userNodeAddress;
    } else if (!AddressUnset(nodes.userNodeAddress)) {
        if (ResolveHostName(nodes.userNodeAddress, address)) m_settings.SetFoundUserNodeAddress(address);
    } else {
        int msgPort = 0, taskPort = 0;
        if (m_tasks.AddressNode(nodes.userNodeId, address, msgPort, taskPort)) {
            m_settings.SetFoundUserNodeAddress(address);
            // Only the message port is kept: the channel connects to that port.
            m_settings.SetFoundUserNodeMsgPort(msgPort);
        } else {
            address.clear();
        }
    }
    const TConnectionTimings timings = m_settings.Timings();
    // With no address found the user node is not tried and only the standby check below remains.
    if (!address.empty()) TryConnect(address, timings.connectWaitMs);

    // The standby root node is tried only when the user node is the root node (ids compared by
    // SameText) and a standby address is set; a standby address that cannot be made dotted fails
    // Connect at once.
    if (!m_state.connected && SameText(nodes.userNodeId, nodes.rootNodeId) &&
        !nodes.standbyRootNodeAddress.empty()) {
        std::string standbyAddress;
        if (!DottedAddress(nodes.standbyRootNodeAddress, standbyAddress)) {
            if (SetState(TConnectionState::Offline)) Fire(m_events.OnConnectFail);
            return false;
        }
        TryConnect(standbyAddress, timings.standbyConnectWaitMs);
    }

    // The adapter address is read from the channel's local address, and cleared when nothing
    // connected.
    m_state.SetAdapterAddress(m_state.connected && m_channel.HasSocket()
                                  ? AdapterHardwareAddress(m_channel.LocalAddress())
                                  : std::string());
    if (m_state.connected) {
        if (SetState(TConnectionState::Online)) Fire(m_events.OnConnectSuccess);
        return true;
    }
    if (SetState(TConnectionState::Offline)) Fire(m_events.OnConnectFail);
    return false;
}

// The address is recorded before opening because reconnect attempts reuse it. m_connectPending is
// cleared by the socket's connect, disconnect or error event, or here when Open fails, which ends
// the wait at once.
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
    // The owner was destroyed during the wait.
    if (!self) return false;
    m_connectPending = false;

    // The result is whether the channel is still up: the connection id may still be 0 when the
    // address-book wait ran out.
    if (m_state.connected) {
        // The user node sends the address book with this channel's connection id on its own.
        WaitProcessingMessagesUntil([this] { return m_state.connectionId != 0 || !m_state.connected; },
                                    m_settings.Timings().addressBookWaitMs);
        return self && m_state.connected;
    }
    // The connect did not complete within waitMs.
    m_channel.Abandon();
    return false;
}

bool TUserSession::Disconnect()
{
    EndAutomaticSession();
    // Without a channel the call only reports Offline and still succeeds.
    if (!m_state.connected) {
        // A clean-up still pending reports the state when it runs.
        if (!m_cleanupTimer.isActive()) SetState(TConnectionState::Offline);
        return true;
    }
    // The channel closes, then the loop runs: a settle pause, a wait until SocketDisconnected
    // clears the connected flag or connectWaitMs passes, and another pause. The result is true
    // even if the flag is still set.
    m_channel.Close();
    WaitProcessingMessages(kSettleMs);
    WaitProcessingMessagesUntil([this] { return !m_state.connected; }, m_settings.Timings().connectWaitMs);
    WaitProcessingMessages(kSettleMs);
    return true;
}

// ---------------------------------------------------------------- login and logout

std::unique_ptr<TVxParcel> TUserSession::NewLoginRequest(const std::string& userId,
                                                         const std::string& password) const
{
    // The request names the user, the password and the user node it logs in to.
    auto request = NewMessageRequest(RequestId::Login, m_settings.TransferKey());
    request->PutSecureString(WireItem::kUserId, userId);
    request->PutSecureString(WireItem::kUserPassword, password);
    request->PutSecureString(WireItem::kNodeId, m_settings.UserNodeId());
    return request;
}

bool TUserSession::Login()
{
    // Taking over from a reconnect leaves the channel closed and reports Offline, so such a call
    // ends in OnLoginFail below unless the owner is gone.
    if (m_step != TReconnectStep::Idle) {
        // The caller takes over from an automatic reconnect.
        EndAutomaticSession();
        if (!FireStateChange()) return false;
    }
    if (!m_state.connected) {
        m_state.lastLoginRefused = false;
        Fire(m_events.OnLoginFail);
        return false;
    }
    // Already logged in: no request is sent and the success event fires again.
    if (m_state.loggedIn) {
        Fire(m_events.OnLoginSuccess);
        return true;
    }
    // Until LoginReply accepts, a dropped channel gives no session to bring back.
    m_sessionWanted = false;
    m_state.lastLoginRefused = false;
    const std::string userId = m_settings.UserId();
    const std::string password = m_settings.UserPassword();
    std::unique_ptr<TVxParcel> request;
    try {
        request = NewLoginRequest(userId, password);
    } catch (const std::exception&) {
        Fire(m_events.OnLoginFail);
        return false;
    }
    // Kept for the automatic re-login, which also writes them back into the settings.
    m_sessionUserId = userId;
    m_sessionPassword = password;
    m_loginFailFired = false;
    const int timeout = m_settings.Timings().loginTimeoutMs;
    // Started before queueing; LoginReply or LoginTimerExpired stops it, which ends the wait
    // below. The wait's own limit, one second longer, only backs that up.
    m_loginTimer.start(timeout);
    // A refused request fails the login and closes the channel, unless the fail handler destroyed
    // the owner.
    if (!m_channel.Queue(std::move(request))) {
        m_loginTimer.stop();
        if (!Fire(m_events.OnLoginFail)) return false;
        m_channel.Close();
        return false;
    }
    QPointer<QObject> self(&m_sender);
    WaitProcessingMessagesUntil([this] { return !m_loginTimer.isActive(); }, timeout + 1000);
    if (!self) return false;
    // LoginReply has already fired OnLoginSuccess.
    if (m_state.loggedIn) return true;
    m_loginTimer.stop();
    // A refusing reply has already reported the failure.
    if (!m_loginFailFired && !Fire(m_events.OnLoginFail)) return false;
    // A reply that came too late (during the handlers) makes no session to bring back.
    m_sessionWanted = false;
    m_channel.Close();
    return false;
}

void TUserSession::LoginTimerExpired()
{
    // Ends Login's wait with no session.
    m_state.sessionId = 0;
    m_state.loggedIn = false;
    m_loginTimer.stop();
}

bool TUserSession::Logout()
{
    EndAutomaticSession();
    // Not logged in: success fires, then the channel is closed unless the handler destroyed the
    // owner; the result is true either way.
    if (!m_state.loggedIn) {
        if (!Fire(m_events.OnLogoutSuccess)) return true;
        Disconnect();
        return true;
    }
    std::unique_ptr<TVxParcel> request;
    try {
        request = NewMessageRequest(RequestId::Logout, m_settings.TransferKey());
        request->PutInt64(WireItem::kSessionId, m_state.sessionId);
        // The request carries both the session and this channel's connection id.
        request->PutInt64(WireItem::kLogoutConnectionId, m_state.connectionId);
    } catch (const std::exception&) {
        Fire(m_events.OnLogoutFail);
        return false;
    }
    QPointer<QObject> self(&m_sender);
    // LogoutReply or LogoutTimerExpired stops the logout timer and both disconnect, which ends the
    // wait. When the request could not be queued the session is only marked logged out.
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
    // No reply in time is treated like one: logged out and disconnected.
    m_state.loggedIn = false;
    m_logoutTimer.stop();
    Disconnect();
}

// ---------------------------------------------------------------- socket events

void TUserSession::SocketConnected()
{
    // A new channel starts without any supplant from the previous one, and with its workers, the
    // dispatcher backstop and, outside the intranet, the heartbeat.
    m_state.supplantArrived = false;
    m_supplantHandled = false;
    m_state.connected = true;
    m_connectPending = false;
    const bool reconnecting = m_step == TReconnectStep::Connecting;
    // A deliberate Connect records the adapter address itself; only a reconnect does it here.
    if (reconnecting) m_state.SetAdapterAddress(AdapterHardwareAddress(m_channel.LocalAddress()));
    m_channel.StartWorkers();
    m_dispatcher.StartBackstop(m_settings.Timings().dispatchIntervalMs);
    if (!m_settings.InIntraWeb()) m_heartbeat.Start();
    if (!reconnecting) return;

    // The task envelopes name the user of the connection's settings: the session's own again.
    m_settings.SetUserId(m_sessionUserId);
    m_settings.SetUserPassword(m_sessionPassword);
    m_step = TReconnectStep::LoggingIn;
    bool queued = false;
    try {
        queued = m_channel.Queue(NewLoginRequest(m_sessionUserId, m_sessionPassword));
    } catch (const std::exception& e) {
        qWarning("Reconnect: %s", e.what());
    }
    // Closing from inside the socket's own connect event is left to the event loop.
    if (!queued)
        QMetaObject::invokeMethod(
            &m_sender,
            [this, attempt = m_attempt] {
                if (attempt == m_attempt) AttemptFailed();
            },
            Qt::QueuedConnection);
}

void TUserSession::SocketDisconnected()
{
    // Stopping these timers ends any Login or Logout wait in progress.
    m_loginTimer.stop();
    m_logoutTimer.stop();
    m_heartbeat.Stop();
    m_connectPending = false;
    if (m_state.connected) {
        m_state.connected = false;
        m_state.loggedIn = false;
        // A supplant forbids bringing the session back.
        if (m_state.supplantArrived) m_sessionWanted = false;
        // Callers see at once whether the session is coming back; the event follows the clean-up.
        if ((AttemptUnderWay() || m_sessionWanted) && !m_state.supplantArrived)
            m_state.state = TConnectionState::Reconnecting;
        else
            m_state.state = TConnectionState::Offline;
        m_cleanupTimer.start(m_settings.Timings().cleanupDelayMs);
    } else if (AttemptUnderWay()) {
        // The attempt's channel never opened; the next attempt is planned outside this event.
        QMetaObject::invokeMethod(
            &m_sender,
            [this, attempt = m_attempt] {
                if (attempt == m_attempt) AttemptFailed();
            },
            Qt::QueuedConnection);
    }
    // Reset in every case: the id belongs to the channel that just went.
    m_state.connectionId = 0;
}

void TUserSession::SocketError()
{
    // A socket error is handled as a drop, and the socket is closed as well.
    SocketDisconnected();
    m_channel.Close();
}

// Stops everything tied to the channel and forgets its ids, queued requests, dispatched messages
// and node table.
void TUserSession::ReleaseChannel()
{
    m_dispatcher.StopBackstop();
    m_heartbeat.Stop();
    m_state.ForgetIds();
    m_channel.ClearRequests();
    // The receiver first: what it read before the close reaches the dispatcher (and is dropped
    // with the rest), but a supplant among it is known.
    m_channel.Drop();
    m_dispatcher.Clear();
    m_tasks.NodeTable().Clear();
}

void TUserSession::CleanUp()
{
    m_cleanupTimer.stop();
    ReleaseChannel();
    // CleanUp then runs the supplant handling itself, so it is done once.
    if (m_state.supplantArrived && !m_supplantHandled) {
        // The close came before the supplant was dispatched: it still ends the session.
        QPointer<QObject> self(&m_sender);
        Supplanted();
        if (!self) return;
    }
    // Returns when the handler destroyed the owner.
    if (!Fire(m_events.OnDisconnect)) return;
    // A drop during an attempt fails that attempt, which plans the next one.
    if (AttemptUnderWay()) {
        AttemptFailed();
        return;
    }
    // A drop outside any reconnect brings the session back when one is wanted; FireStateChange
    // then reports the resulting state once.
    if (m_step == TReconnectStep::Idle) {
        if (m_sessionWanted)
            BeginReconnect();
        else
            m_state.state = TConnectionState::Offline;  // a supplant may have come after the close
    }
    FireStateChange();
}

// ---------------------------------------------------------------- replies

void TUserSession::TakeLoginReply(const TVxParcel& reply)
{
    // Session ids, user details and the node list (merged with the current time) come from the
    // accepted reply.
    m_state.sessionId = reply.GetInt64(WireItem::kSessionId);
    m_state.publicSessionId = reply.GetInt64(WireItem::kPublicSessionId);
    m_state.SetUserDetails(
        {reply.GetSecureString(WireItem::kUserName), reply.GetSecureString(WireItem::kUserAttr),
         reply.GetSecureString(WireItem::kUserDesc), reply.GetInteger(WireItem::kUserType)});
    m_tasks.NodeTable().MergeNodeList(reply.GetBinary(WireItem::kNodeList), TTaskClock::now());
    m_state.loggedIn = true;
    m_state.lastLoginRefused = false;
    m_heartbeat.NoteLogin();
}

void TUserSession::LoginReply(const TVxParcel& reply)
{
    // During a reconnect the reply belongs to the automatic re-login.
    if (m_step == TReconnectStep::LoggingIn) return ReloginReply(reply);
    if (reply.GetBoolean(WireItem::kProcessResult)) {
        TakeLoginReply(reply);
        m_sessionWanted = true;
        m_loginTimer.stop();
        Fire(m_events.OnLoginSuccess);
        return;
    }
    // Refused: the channel closes and the loop settles before the event; m_loginFailFired tells
    // Login the failure is already reported.
    m_loginTimer.stop();
    m_state.sessionId = 0;
    m_state.lastLoginRefused = true;
    m_channel.Close();
    QPointer<QObject> self(&m_sender);
    WaitProcessingMessages(kSettleMs);
    if (!self) return;
    m_loginFailFired = true;
    Fire(m_events.OnLoginFail);
}

void TUserSession::HeartbeatReply(const TVxParcel& reply)
{
    // Any answer shows the link is alive. One that no longer knows the session does not start a
    // new login: that could push out a login of the same user elsewhere, which would then do the
    // same in turn.
    m_heartbeat.NoteAnswer();
    // Only a processed reply updates the public session id and node table; OnHeartbeatOk fires for
    // every reply.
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
    // Stopping the logout timer last ends Logout's wait only after the disconnect has settled.
    Disconnect();
    if (self) WaitProcessingMessages(kSettleMs);
    if (self) m_logoutTimer.stop();
}

void TUserSession::Supplanted()
{
    // The user logged in elsewhere: this session must not come back.
    m_supplantHandled = true;
    m_sessionWanted = false;
    m_intProp.reset();
    m_reconnectTimer.stop();
    m_attemptTimer.stop();
    m_step = TReconnectStep::Idle;
    m_state.loggedIn = false;
    // The channel is closed only if the handler left the owner alive.
    if (Fire(m_events.OnUserSupplant)) m_channel.Close();
}

void TUserSession::BalanceQueryReply(const TVxParcel& reply)
{
    // An unprocessed balance reply is ignored, with no event.
    if (!reply.GetBoolean(WireItem::kProcessResult)) return;
    m_tasks.BalanceTable().Rebuild(reply.GetBinary(WireItem::kBalanceNodeList));
    Fire(m_events.OnLoadQueryEnd);
}

void TUserSession::AddressBookReply(const TVxParcel& reply)
{
    if (!reply.GetBoolean(WireItem::kProcessResult)) return;
    // The id is taken only when present; TryConnect and FinishReconnect wait for it to become
    // non-zero.
    if (reply.ItemExists(WireItem::kConnectionId))
        m_state.connectionId = reply.GetInt64(WireItem::kConnectionId);
    if (reply.ItemExists(WireItem::kPublicSessionId))
        m_state.publicSessionId = reply.GetInt64(WireItem::kPublicSessionId);
    m_tasks.NodeTable().MergeNodeList(reply.GetBinary(WireItem::kNodeList), TTaskClock::now());
    Fire(m_events.OnNABArrived);
}

// ---------------------------------------------------------------- state and reconnect

bool TUserSession::SetState(TConnectionState state)
{
    m_state.state = state;
    return FireStateChange();
}

bool TUserSession::FireStateChange()
{
    const TConnectionState now = m_state.state;
    // Fires only on a change from the last reported state. For example SocketDisconnected sets
    // Reconnecting silently; CleanUp reports it once, and a repeat with the same state fires
    // nothing.
    if (now == m_firedState) return true;
    m_firedState = now;
    return Fire(m_events.OnStateChange);
}

void TUserSession::EndAutomaticSession()
{
    StopReconnect();
    m_sessionWanted = false;
    m_intProp.reset();
    m_state.reloginRefused = false;
    // Silent: the callers report the state themselves.
    if (m_state.state == TConnectionState::Reconnecting) m_state.state = TConnectionState::Offline;
}

bool TUserSession::AttemptUnderWay() const
{
    return m_step == TReconnectStep::Connecting || m_step == TReconnectStep::LoggingIn ||
           m_step == TReconnectStep::Tagging;
}

void TUserSession::StopReconnect()
{
    m_reconnectTimer.stop();
    m_attemptTimer.stop();
    const bool halfway = AttemptUnderWay();
    m_step = TReconnectStep::Idle;
    // Advancing the counter makes every queued callback of the stopped attempt do nothing.
    ++m_attempt;
    if (!halfway) return;
    // The attempt's channel is given up without events: whoever stopped it opens his own.
    m_loginTimer.stop();
    // Released without events or clean-up timer; the state goes straight to Offline.
    ReleaseChannel();
    m_connectPending = false;
    m_state.connected = false;
    m_state.loggedIn = false;
    m_state.state = TConnectionState::Offline;
}

void TUserSession::BeginReconnect()
{
    qWarning("Message channel dropped; reconnecting");
    // Each reconnect starts from the first delay; FinishReconnect resets it again on success.
    m_backoff.Reset();
    m_state.state = TConnectionState::Reconnecting;
    ScheduleAttempt();
}

void TUserSession::ScheduleAttempt()
{
    const TConnectionTimings timings = m_settings.Timings();
    // The limits are read again for every attempt, so changed timings take effect at the next one.
    m_backoff.SetLimits(timings.reconnectFirstDelayMs, timings.reconnectMaxDelayMs);
    m_step = TReconnectStep::Waiting;
    m_reconnectTimer.start(m_backoff.Next());
}

void TUserSession::Attempt()
{
    // A timer that fires after the reconnect was stopped or moved on does nothing.
    if (m_step != TReconnectStep::Waiting) return;
    // The previous channel's clean-up first; it never starts another reconnect while one waits.
    if (m_cleanupTimer.isActive()) {
        QPointer<QObject> self(&m_sender);
        CleanUp();
        // The clean-up may have ended the reconnect, by a supplant or a destroyed owner.
        if (!self || m_step != TReconnectStep::Waiting) return;
    }
    const TConnectionTimings timings = m_settings.Timings();
    const std::string address = m_state.ResolvedUserNodeAddress();
    ++m_attempt;
    m_step = TReconnectStep::Connecting;
    m_attemptTimer.start(timings.connectWaitMs + timings.loginTimeoutMs);
    m_connectPending = true;
    // With no address recorded the attempt fails at once and the next one is scheduled.
    if (address.empty() || !m_channel.Open(address, m_settings.UserNodeMsgPort(),
                                           {[this] { SocketConnected(); }, [this] { SocketDisconnected(); },
                                            [this] { SocketError(); }})) {
        m_connectPending = false;
        AttemptFailed();
    }
}

void TUserSession::AttemptFailed()
{
    // Outside an attempt, such as a late queued call, nothing is done.
    if (!AttemptUnderWay()) return;
    m_attemptTimer.stop();
    // The close brings SocketDisconnected and CleanUp, which calls this again with the flag
    // cleared and then schedules the next attempt.
    if (m_state.connected) {
        // Closing the channel brings the clean-up, which comes back here.
        m_channel.Close();
        return;
    }
    m_connectPending = false;
    m_channel.Drop();
    ScheduleAttempt();
}

void TUserSession::ReloginReply(const TVxParcel& reply)
{
    // Refused: the reconnect ends for good with reloginRefused set; the close brings CleanUp,
    // which with no session wanted reports Offline.
    if (!reply.GetBoolean(WireItem::kProcessResult)) {
        // The credentials no longer work (changed elsewhere): trying again cannot help.
        qWarning("Reconnect: the node refused the login (%s); the reconnect stops",
                 reply.GetSecureString(WireItem::kErrorText).c_str());
        m_attemptTimer.stop();
        m_step = TReconnectStep::Idle;
        ++m_attempt;
        m_sessionWanted = false;
        m_intProp.reset();
        m_state.sessionId = 0;
        m_state.lastLoginRefused = true;
        m_state.reloginRefused = true;
        m_channel.Close();
        return;
    }
    TakeLoginReply(reply);
    // Tagging keeps the attempt under way, so a drop before FinishReconnect fails and retries it.
    m_step = TReconnectStep::Tagging;
    // The tag is a blocking task exchange: out of the dispatcher's call first.
    QMetaObject::invokeMethod(
        &m_sender, [this, attempt = m_attempt] { FinishReconnect(attempt); }, Qt::QueuedConnection);
}

void TUserSession::FinishReconnect(std::uint64_t attempt)
{
    // True only while this attempt is still the current one and waiting to be tagged.
    const auto current = [this, attempt] {
        return attempt == m_attempt && m_step == TReconnectStep::Tagging;
    };
    if (!current()) return;
    QPointer<QObject> self(&m_sender);
    // Without the channel's connection id the tag cannot be set for this channel; the wait also
    // ends on a drop.
    if (m_state.connectionId == 0) {
        // The address book with this channel's id normally came before the login reply.
        WaitProcessingMessagesUntil([this] { return m_state.connectionId != 0 || !m_state.connected; },
                                    m_settings.Timings().addressBookWaitMs);
        if (!self || !current()) return;
    }
    if (!m_state.loggedIn) return;  // dropped meanwhile: the clean-up goes on from there
    // A failed tag fails the attempt: the channel closes and another attempt follows.
    if (m_intProp && !m_tasks.SetConnectionIntProp(*m_intProp)) {
        // Without the tag nothing is pushed to this session: try again rather than go on half-way.
        qWarning("Reconnect: the connection's tag could not be set again");
        AttemptFailed();
        return;
    }
    m_attemptTimer.stop();
    m_step = TReconnectStep::Idle;
    m_backoff.Reset();
    // Online is reported before OnReconnect, which is skipped when the state handler destroyed the
    // owner.
    if (!SetState(TConnectionState::Online)) return;
    Fire(m_events.OnReconnect);
}
