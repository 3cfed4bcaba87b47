/*
 * Text helpers (trimming, ASCII case-insensitive comparison, the dotted-quad check), a wait that
 * keeps the thread's events running, and the process-wide hook for invalid-value reports. The wait
 * pairs an elapsed clock with a single-shot deadline timer, so a blocking event wait cannot
 * outlast the timeout. The hook sits behind a mutex and is copied before it is called.
 */
#include "VxMisc.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtGlobal>

#include <mutex>

namespace {

bool IsBlank(char c)
{
    // The unsigned compare keeps bytes 0x80 and above as text, so only NUL through space are
    // trimmed.
    return static_cast<unsigned char>(c) <= ' ';
}

char Lower(char c)
{
    // ASCII only: any byte outside A-Z, non-ASCII included, is compared as it is.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::mutex g_hookLock;
TInvalidValueHook g_invalidValueHook;

}  // namespace

std::string TrimText(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool SameTrimmedText(std::string_view a, std::string_view b)
{
    return SameText(TrimText(a), TrimText(b));
}

bool IsIPv4Address(std::string_view text)
{
    if (text.size() < 7 || text.size() > 15 || text == "0.0.0.0") return false;
    int groups = 0, digits = 0, value = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (digits == 0 || value > 255) return false;
            ++groups;
            digits = value = 0;
            continue;
        }
        if (text[i] < '0' || text[i] > '9' || ++digits > 3) return false;
        value = value * 10 + (text[i] - '0');
    }
    return groups == 4;
}

bool WaitProcessingMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // A timer that fires at the deadline, so the blocking event wait below always wakes in time.
    QTimer wake;
    // A coarse timer may fire a little early; the loop would then block until some later event.
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    // A negative timeout counts as zero.
    wake.start(timeoutMs < 0 ? 0 : timeoutMs);
    while (!(done && done())) {
        // The elapsed clock, not the timer, decides the deadline, because other events can wake
        // the wait first.
        const qint64 left = timeoutMs - elapsed.elapsed();
        if (left <= 0) break;
        // The timer is restarted if it has already fired while time remains.
        if (!wake.isActive()) wake.start(static_cast<int>(left));
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        else
            QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, 1)));
    }
    // done is evaluated once more, so a condition met right at the deadline still reports true.
    return done && done();
}

void WaitProcessingMessages(int ms)
{
    WaitProcessingMessagesUntil([] { return false; }, ms);
}

void SetInvalidValueHook(TInvalidValueHook hook)
{
    std::lock_guard lock(g_hookLock);
    g_invalidValueHook = std::move(hook);
}

void ShowInvalidValue(const std::string& text)
{
    TInvalidValueHook hook;
    {
        std::lock_guard lock(g_hookLock);
        // The hook is copied under the lock and called outside it, so a hook may itself call
        // SetInvalidValueHook without deadlocking on the non-recursive mutex.
        hook = g_invalidValueHook;
    }
    if (hook)
        hook("Invalid", text);
    else
        qWarning("Invalid: %s", text.c_str());
}
