#include "SysCritical.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace {
constexpr int kCallTimeoutMs = 2000;
}

TSystemCritical::~TSystemCritical()
{
    SetActive(false);
}

void TSystemCritical::SetActive(bool active)
{
    m_active = active;
    if (!active) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        return;
    }
    if (m_fd >= 0) return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    // A plain call with a short time-out: no introspection, never a long hang without logind.
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QStringLiteral("sleep") << QStringLiteral("KestrixCargodex")
         << QStringLiteral("A middleware session is open") << QStringLiteral("block");
    QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid() || !reply.value().isValid()) return;
    // The reply's descriptor is closed with it; keep a duplicate as long as we hold the inhibitor.
    m_fd = ::dup(reply.value().fileDescriptor());
}
