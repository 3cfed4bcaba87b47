#pragma once
// TConnectionStatus: the status-bar line of the connection: who is signed in and whether the
// client is connected, reconnecting after a drop, or offline. It follows the connection's state
// changes on its own; when the server refuses the automatic re-login it also says so once in a
// message box, since nothing more will happen until the user logs in again.
//
// It takes OnStateChange of the connection and calls the handler that was there before, so any
// other handler must be installed first. Neither the label nor the connection is owned; the
// status is a child of the label and goes with it. Main thread only.
#include <QObject>
#include <QString>

#include <functional>

#include "ConnectionEvents.h"

class QLabel;
class TUserConnection;

class TConnectionStatus : public QObject {
public:
    // The name shown; SessionLoginName (read at every change) unless set.
    using TUserName = std::function<QString()>;

    TConnectionStatus(QLabel* label, TUserConnection* connection, TUserName userName = {});

    // The line for a state, without a widget.
    static QString Text(TConnectionState state, bool reloginRefused, const QString& userName);
    static const QString& RefusedNotice();

    // Shows the connection's state now.
    void Refresh();

private:
    QLabel* m_label;
    TUserConnection* m_connection;
    TUserName m_userName;
    bool m_refusalShown = false;
};
