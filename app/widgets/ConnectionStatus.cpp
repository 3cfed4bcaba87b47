/*
 * Keeps a status-bar label in step with a user connection. The constructor chains Refresh onto the
 * connection's OnStateChange, and Refresh rebuilds the line through Text from the state and the
 * name source. While the connection is offline with its re-login refused, Refresh raises
 * RefusedNotice once, posted through a zero-delay timer. m_refusalShown carries across refreshes
 * and stops the notice repeating until the connection leaves that refused state.
 */
#include "ConnectionStatus.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "AppMessage.h"
#include "DataModuleCell.h"
#include "UserConnection.h"

TConnectionStatus::TConnectionStatus(QLabel* label, TUserConnection* connection, TUserName userName)
    : QObject(label), m_label(label), m_connection(connection), m_userName(std::move(userName))
{
    // An empty name source falls back to reading SessionLoginName each time the line is built, so
    // a changed login shows at the next refresh.
    if (!m_userName) m_userName = [] { return QString::fromStdString(SessionLoginName); };
    if (m_connection) {
        // The handler lives on in the connection after this object may be gone; the QPointer turns
        // it into a no-op once the label and its child status are destroyed.
        QPointer<TConnectionStatus> self(this);
        m_connection->OnStateChange = [self, previous = m_connection->OnStateChange](QObject* sender) {
            if (previous) previous(sender);
            if (self) self->Refresh();
        };
    }
    // Shows the current state at once instead of waiting for the first change.
    Refresh();
}

QString TConnectionStatus::Text(TConnectionState state, bool reloginRefused, const QString& userName)
{
    QString line = QStringLiteral("当前用户：") + userName + QStringLiteral("    ");
    switch (state) {
        case TConnectionState::Online:
            return line + QStringLiteral("已连接");
        case TConnectionState::Connecting:
            return line + QStringLiteral("正在连接…");
        case TConnectionState::Reconnecting:
            return line + QStringLiteral("正在重新连接…");
        case TConnectionState::Offline:
            break;
    }
    return line +
           (reloginRefused ? QStringLiteral("离线（登录已失效，请重新登录）") : QStringLiteral("离线"));
}

const QString& TConnectionStatus::RefusedNotice()
{
    static const QString notice = QStringLiteral(
        "与服务器的连接断开后，自动重新登录被服务器拒绝（密码可能已在别处修改）。\n"
        "请通过“更改用户”重新登录。");
    return notice;
}

void TConnectionStatus::Refresh()
{
    if (!m_connection || !m_label) return;
    const TConnectionState state = m_connection->State();
    // A refusal counts only while Offline: with ReloginRefused true but the state Reconnecting,
    // refused is false and m_refusalShown is cleared.
    const bool refused = state == TConnectionState::Offline && m_connection->ReloginRefused();
    m_label->setText(Text(state, refused, m_userName()));
    if (!refused) {
        m_refusalShown = false;
        return;
    }
    // Two Offline refreshes with a refusal give one box; a Connecting refresh between them would
    // allow a second.
    if (m_refusalShown) return;
    m_refusalShown = true;
    // Out of the connection's event first: a message box runs its own event loop.
    QTimer::singleShot(0, this, [this] { AppMessage::Warn(m_label->window(), RefusedNotice(), QString()); });
}
