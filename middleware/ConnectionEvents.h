#pragma once
// The user connection's published events, each taking only the sender (the connection). They
// fire on the main thread, except OnHeartbeatSent and OnLoadQueryStart, which fire on the
// heartbeat timer's thread.
#include <QObject>

#include <functional>

// Event handler taking only the sender.
using TNotifyEvent = std::function<void(QObject* Sender)>;

// What the user can be told about the connection.
//   Offline       no message channel, and none is being brought back
//   Connecting    Connect is opening the channel
//   Online        the channel is up (and, after an automatic re-login, the session is back)
//   Reconnecting  the channel of a logged-in session dropped; it is being opened and logged in
//                 again on its own, with growing pauses between attempts
enum class TConnectionState { Offline, Connecting, Online, Reconnecting };

struct TConnectionEvents {
    TNotifyEvent OnConnectSuccess;
    TNotifyEvent OnConnectFail;
    TNotifyEvent OnLoginSuccess;
    TNotifyEvent OnLoginFail;
    TNotifyEvent OnLogoutSuccess;
    TNotifyEvent OnLogoutFail;
    TNotifyEvent OnDisconnect;
    TNotifyEvent OnUserSupplant;
    TNotifyEvent OnHeartbeatSent;  // heartbeat timer thread
    TNotifyEvent OnHeartbeatOk;
    TNotifyEvent OnLoadQueryStart;  // heartbeat timer thread
    TNotifyEvent OnLoadQueryEnd;
    TNotifyEvent OnNABArrived;
    // State() changed; read it in the handler.
    TNotifyEvent OnStateChange;
    // A dropped session is back: connected, logged in again under the same user, the
    // connection's tag re-applied. What was pushed meanwhile was missed; catch up here.
    TNotifyEvent OnReconnect;

    void ClearEvents()
    {
        for (TNotifyEvent* e :
             {&OnConnectSuccess, &OnConnectFail, &OnLoginSuccess, &OnLoginFail, &OnLogoutSuccess,
              &OnLogoutFail, &OnDisconnect, &OnUserSupplant, &OnHeartbeatSent, &OnHeartbeatOk,
              &OnLoadQueryStart, &OnLoadQueryEnd, &OnNABArrived, &OnStateChange, &OnReconnect})
            *e = nullptr;
    }
};
