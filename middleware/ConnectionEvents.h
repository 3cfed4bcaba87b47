#pragma once
// The user connection's published events, each taking only the sender (the connection). They
// fire on the main thread, except OnHeartbeatSent and OnLoadQueryStart, which fire on the
// heartbeat timer's thread.
#include <QObject>

#include <functional>

// Event handler taking only the sender.
using TNotifyEvent = std::function<void(QObject* Sender)>;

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

    void ClearEvents()
    {
        for (TNotifyEvent* e :
             {&OnConnectSuccess, &OnConnectFail, &OnLoginSuccess, &OnLoginFail, &OnLogoutSuccess,
              &OnLogoutFail, &OnDisconnect, &OnUserSupplant, &OnHeartbeatSent, &OnHeartbeatOk,
              &OnLoadQueryStart, &OnLoadQueryEnd, &OnNABArrived})
            *e = nullptr;
    }
};
