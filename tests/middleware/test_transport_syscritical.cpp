// TSystemCritical against a stand-in for logind on a private bus: the inhibitor it asks for, and
// that releasing it really lets go of the descriptor logind hands out. Its own program, because a
// program opens the system bus once (the case without a bus is in the helpers suite).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "SysCritical.h"

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kReleaseTimeoutMs = 5000;

// Answers org.freedesktop.login1.Manager.Inhibit with the write end of a pipe and keeps the read
// end: it reads end-of-file once every copy of the write end is closed, that is, once the
// inhibitor is released. Lives on its own thread, as the caller blocks while it waits.
class FakeLogind : public QDBusVirtualObject {
public:
    ~FakeLogind() override
    {
        if (m_readEnd >= 0) ::close(m_readEnd);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.login1.Manager") ||
            message.member() != QLatin1String("Inhibit"))
            return false;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        {
            std::lock_guard l(m_lock);
            ++m_calls;
            m_arguments.clear();
            for (const QVariant& argument : message.arguments()) m_arguments << argument.toString();
            if (m_readEnd >= 0) ::close(m_readEnd);
            m_readEnd = ends[0];
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        return true;
    }

    QStringList Arguments() const
    {
        std::lock_guard l(m_lock);
        return m_arguments;
    }

    int Calls() const
    {
        std::lock_guard l(m_lock);
        return m_calls;
    }

    // True once the write end handed out has no open copy left, within timeoutMs.
    bool Released(int timeoutMs) const
    {
        int readEnd;
        {
            std::lock_guard l(m_lock);
            readEnd = m_readEnd;
        }
        if (readEnd < 0) return false;
        pollfd entry{readEnd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) return false;
        char byte;
        return ::read(readEnd, &byte, 1) == 0;
    }

private:
    mutable std::mutex m_lock;
    QStringList m_arguments;
    int m_calls = 0;
    int m_readEnd = -1;
};

class SleepInhibitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
        ASSERT_TRUE(m_dir.isValid());
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address"),
                             QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus"))});
        ASSERT_TRUE(m_bus.waitForStarted(kStartTimeoutMs));
        const QDeadlineTimer deadline(kStartTimeoutMs);
        while (!m_bus.canReadLine() && !deadline.hasExpired()) m_bus.waitForReadyRead(100);
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        // The system bus of this program is the private one.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());

        m_thread.start();
        m_logind.moveToThread(&m_thread);
        m_service = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("fake-logind")));
        ASSERT_TRUE(m_service->isConnected());
        ASSERT_TRUE(m_service->registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &m_logind));
        ASSERT_TRUE(m_service->registerService(QStringLiteral("org.freedesktop.login1")));
    }

    void TearDown() override
    {
        if (m_service) {
            m_service->unregisterObject(QStringLiteral("/org/freedesktop/login1"));
            m_service.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        }
        m_thread.quit();
        m_thread.wait();
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            if (!m_bus.waitForFinished(kStartTimeoutMs)) m_bus.kill();
        }
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QThread m_thread;
    FakeLogind m_logind;
    std::unique_ptr<QDBusConnection> m_service;
};

}  // namespace

TEST_F(SleepInhibitor, HoldsASleepBlockWhileActiveAndLetsGoAfter)
{
    TSystemCritical guard;
    guard.SetActive(true);
    ASSERT_TRUE(guard.Holding());
    EXPECT_EQ(m_logind.Arguments().value(0), QStringLiteral("sleep"));
    EXPECT_EQ(m_logind.Arguments().value(1), QStringLiteral("KestrixCargodex"));
    EXPECT_EQ(m_logind.Arguments().value(3), QStringLiteral("block"));
    EXPECT_FALSE(m_logind.Released(100));

    guard.SetActive(true);  // already held: nothing more is asked
    EXPECT_EQ(m_logind.Calls(), 1);
    EXPECT_FALSE(m_logind.Released(100));

    guard.SetActive(false);
    EXPECT_FALSE(guard.Holding());
    EXPECT_TRUE(m_logind.Released(kReleaseTimeoutMs));
}
