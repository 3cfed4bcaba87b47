#pragma once
// TUserSession: the user connection's session over its message channel: Connect (finding the
// user node's address, the standby root node as the fall-back), Login, Logout and Disconnect, the
// socket's connect, disconnect and error events, the login, logout and clean-up timers, and the
// replies the dispatcher hands over. It fires the connection's published events with the
// connection as sender.
//
// Threads: main thread only. Connect, Login, Logout and Disconnect keep the event loop running
// while they wait. Any event handler may destroy the connection (and with it this session):
// every step after an event checks for that first.
#include <QObject>
#include <QTimer>

#include <functional>
#include <string>

#include "ConnectionEvents.h"
#include "MessageDispatcher.h"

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
    bool TryConnect(const std::string& address, int waitMs);
    void SocketConnected();
    void SocketDisconnected();
    void SocketError();
    void CleanUp();
    void LoginTimerExpired();
    void LogoutTimerExpired();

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
    QTimer m_loginTimer;
    QTimer m_logoutTimer;
    QTimer m_cleanupTimer;
};
