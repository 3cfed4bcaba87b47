#pragma once
// TUserSession: the user connection's session over its message channel: Connect (finding the
// user node's address, the standby root node as the fall-back), Login, Logout and Disconnect, the
// socket's connect, disconnect and error events, the login, logout and clean-up timers, and the
// replies the dispatcher hands over. It fires the connection's published events with the
// connection as sender.
//
// It also keeps the session alive across a dropped link: when the message channel of a
// logged-in session drops (the node went away, the link broke, a heartbeat went unanswered), it
// opens the channel again after a pause that grows from attempt to attempt, logs in again with
// the credentials of that session, re-applies the connection's tag and fires OnReconnect. A
// deliberate Connect, Login, Logout or Disconnect, a supplant, or a refused re-login stops it.
// The user-visible state (TConnectionState) is kept here too.
//
// Threads: main thread only. Connect, Login, Logout and Disconnect keep the event loop running
// while they wait. Any event handler may destroy the connection (and with it this session):
// every step after an event checks for that first.
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConnectionEvents.h"
#include "MessageDispatcher.h"
#include "ReconnectBackoff.h"

class TConnectionSettings;
class TMessageChannel;
class TSessionHeartbeat;
class TSessionState;
class TTaskChannel;

class TUserSession : public TSessionReplies {
public:
    // sender: the connection, passed to every event; events: its published events.
    TUserSession(QObject& sender, TConnectionEvents& events, TConnectionSettings& settings,
                 TSessionState& state, TMessageChannel& channel, TMessageDispatcher& dispatcher,
                 TSessionHeartbeat& heartbeat, TTaskChannel& tasks);
    ~TUserSession();
    TUserSession(const TUserSession&) = delete;
    TUserSession& operator=(const TUserSession&) = delete;

    bool Connect();
    bool Disconnect();
    bool Login();
    bool Logout();
    // Stops every timer (the connection is going away).
    void StopTimers();
    // The connection's tag as last set; re-applied after an automatic re-login. A deliberate
    // logout or disconnect forgets it.
    void RememberIntProp(std::int32_t value) { m_intProp = value; }

    // Calls the event with the connection as sender; false when a handler destroyed the
    // connection.
    bool Fire(const TNotifyEvent& event);

    // TSessionReplies
    void LoginReply(const TVxParcel& reply) override;
    void HeartbeatReply(const TVxParcel& reply) override;
    void LogoutReply() override;
    void Supplanted() override;
    void BalanceQueryReply(const TVxParcel& reply) override;
    void AddressBookReply(const TVxParcel& reply) override;

private:
    // Where an automatic reconnect stands.
    enum class TReconnectStep {
        Idle,        // none under way
        Waiting,     // pausing before the next attempt
        Connecting,  // the attempt's channel is opening
        LoggingIn,   // the attempt's login request is out
        Tagging,     // logged in again; the connection's tag is being re-applied
    };

    bool TryConnect(const std::string& address, int waitMs);
    void SocketConnected();
    void SocketDisconnected();
    void SocketError();
    // Ends what a channel's life started: workers, timers, queued requests and replies, the node
    // table, the server's ids.
    void ReleaseChannel();
    void CleanUp();
    void LoginTimerExpired();
    void LogoutTimerExpired();
    std::unique_ptr<TVxParcel> NewLoginRequest(const std::string& userId, const std::string& password) const;
    void TakeLoginReply(const TVxParcel& reply);

    // State() as the user sees it; false when a handler destroyed the connection.
    bool SetState(TConnectionState state);
    bool FireStateChange();
    // A deliberate session operation takes over: no automatic reconnect from here on.
    void EndAutomaticSession();
    void StopReconnect();
    void BeginReconnect();
    void ScheduleAttempt();
    void Attempt();
    bool AttemptUnderWay() const;
    void AttemptFailed();
    void ReloginReply(const TVxParcel& reply);
    void FinishReconnect(std::uint64_t attempt);

    QObject& m_sender;
    TConnectionEvents& m_events;
    TConnectionSettings& m_settings;
    TSessionState& m_state;
    TMessageChannel& m_channel;
    TMessageDispatcher& m_dispatcher;
    TSessionHeartbeat& m_heartbeat;
    TTaskChannel& m_tasks;

    bool m_connectPending = false;
    bool m_loginFailFired = false;
    bool m_supplantHandled = false;
    QTimer m_loginTimer;
    QTimer m_logoutTimer;
    QTimer m_cleanupTimer;

    // The session to bring back after a drop: set by a successful login, ended by any deliberate
    // operation. The credentials are those the session logged in with.
    bool m_sessionWanted = false;
    std::string m_sessionUserId;
    std::string m_sessionPassword;
    std::optional<std::int32_t> m_intProp;
    TConnectionState m_firedState = TConnectionState::Offline;
    TReconnectStep m_step = TReconnectStep::Idle;
    std::uint64_t m_attempt = 0;  // numbers the attempts, so that a late callback knows its own
    TReconnectBackoff m_backoff;
    QTimer m_reconnectTimer;  // the pause before the next attempt
    QTimer m_attemptTimer;    // an attempt's deadline
};
