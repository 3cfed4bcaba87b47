/*
 * Runs the session's heartbeat on a timer thread. Start and Stop open and close the m_allowed gate
 * under m_lock. Each Tick takes the first match among a dead adapter, an unanswered heartbeat past
 * its time-out, a due heartbeat and a due balance query, queues at most one request on the
 * channel, then fires its callbacks outside the lock. The timestamps decide when each request is
 * due.
 */
#include "SessionHeartbeat.h"

#include <QtGlobal>

#include <cmath>
#include <exception>

#include "ConnectionSettings.h"
#include "MessageChannel.h"
#include "SessionState.h"
#include "ThreadTimer.h"
#include "UserRequest.h"
#include "VxNetUtils.h"
#include "VxParcel.h"

namespace {

// Whole seconds since t (rounded) have reached the interval; an interval in ms replaces it when set.
bool IntervalReached(std::chrono::steady_clock::time_point t, int seconds, int overrideMs)
{
    const auto elapsed = std::chrono::steady_clock::now() - t;
    if (overrideMs > 0) return elapsed >= std::chrono::milliseconds(overrideMs);
    // The elapsed time is rounded to whole seconds: with a 30 s interval, 29.5 s rounds to 30 and
    // counts as reached, while 29.4 s does not. An override in milliseconds is compared exactly.
    return std::llround(std::chrono::duration<double>(elapsed).count()) >= seconds;
}

}  // namespace

TSessionHeartbeat::TSessionHeartbeat(const TConnectionSettings& settings, const TSessionState& state,
                                     TMessageChannel& channel)
    : m_settings(settings), m_state(state), m_channel(channel)
{
    m_timer = std::make_unique<TThreadTimer>(settings.Timings().heartbeatTickMs, false, 0,
                                             [this](void*, int) { Tick(); });
}

TSessionHeartbeat::~TSessionHeartbeat()
{
    // The timer's callback captures this, so the timer must be gone before the members it touches
    // are destroyed.
    Terminate();
}

void TSessionHeartbeat::Terminate()
{
    // Stop comes first so that a tick still finishing sees m_allowed false and does not enable the
    // timer again.
    Stop();
    m_timer.reset();
}

void TSessionHeartbeat::Start()
{
    std::lock_guard l(m_lock);
    // Both intervals restart, and a heartbeat left unanswered on an earlier channel can no longer
    // close this one.
    m_lastHeartbeat = m_lastBalanceQuery = Clock::now();
    m_awaitingAnswer = false;
    m_allowed = true;
    if (m_timer) m_timer->SetEnabled(true);
}

void TSessionHeartbeat::Stop()
{
    std::lock_guard l(m_lock);
    m_allowed = false;
    if (m_timer) m_timer->SetEnabled(false);
}

void TSessionHeartbeat::NoteLogin()
{
    std::lock_guard l(m_lock);
    m_lastHeartbeat = Clock::now();
    m_awaitingAnswer = false;
}

void TSessionHeartbeat::NoteAnswer()
{
    std::lock_guard l(m_lock);
    m_awaitingAnswer = false;
}

void TSessionHeartbeat::SetTickInterval(int ms)
{
    if (m_timer) m_timer->SetInterval(ms);
}

void TSessionHeartbeat::Tick()
{
    // Disabled first so that ticks never overlap. The early returns below leave the timer
    // disabled.
    m_timer->SetEnabled(false);
    bool sent = false, queryStarted = false;
    {
        std::lock_guard l(m_lock);
        if (!m_allowed) return;
        const std::string adapter = m_state.AdapterAddress();
        if (!adapter.empty() && !IsAdapterOperational(adapter)) {
            // The adapter under the channel went down: close it; the rest follows on the main thread.
            m_channel.CloseFromAnyThread();
            m_allowed = false;
            return;
        }
        const TConnectionTimings timings = m_settings.Timings();
        const std::string key = m_settings.TransferKey();
        const bool due =
            IntervalReached(m_lastHeartbeat, m_settings.UserHeartbeatInterval(), timings.heartbeatIntervalMs);
        // m_unansweredSince is set only when no answer is awaited, so later heartbeats do not push
        // the deadline back. With a 10000 ms answer time-out and heartbeats at 0 s and 5 s, none
        // answered, the channel closes at 10 s.
        if (m_awaitingAnswer && m_state.loggedIn &&
            Clock::now() - m_unansweredSince >= std::chrono::milliseconds(timings.heartbeatAnswerMs)) {
            qWarning("Heartbeat: no answer from the node; the message channel is closed");
            m_channel.CloseFromAnyThread();
            m_allowed = false;
            return;
        }
        try {
            if (due) {
                if (m_state.loggedIn) {
                    auto request = NewMessageRequest(RequestId::Heartbeat, key);
                    request->PutInt64(WireItem::kSessionId, m_state.sessionId);
                    sent = m_channel.Queue(std::move(request));
                    if (sent && !m_awaitingAnswer) {
                        m_awaitingAnswer = true;
                        m_unansweredSince = Clock::now();
                    }
                } else {
                    // The queue result is ignored here, and OnSent is not fired.
                    m_channel.Queue(NewMessageRequest(RequestId::AddressBook, key));
                }
                // The timestamp advances even when queuing failed, so the next attempt waits a
                // full interval.
                m_lastHeartbeat = Clock::now();
            } else if (m_settings.BalanceQueryEnabled() &&
                       IntervalReached(m_lastBalanceQuery, m_settings.BalanceQueryInterval(),
                                       timings.balanceQueryIntervalMs)) {
                // Reached only when no heartbeat is due, so a tick queues at most one request.
                queryStarted = m_channel.Queue(NewMessageRequest(RequestId::BalanceQuery, key));
                m_lastBalanceQuery = Clock::now();
            }
        } catch (const std::exception& e) {
            qWarning("Heartbeat: %s", e.what());
        }
    }
    // Callbacks run outside the lock; a callback that calls Stop or NoteAnswer would otherwise
    // deadlock on this non-recursive mutex.
    if (sent && OnSent) OnSent();
    if (queryStarted && OnQueryStarted) OnQueryStarted();
    std::lock_guard l(m_lock);
    // m_allowed is checked again under the lock, so a Stop that came during the callbacks is not
    // undone.
    if (m_allowed) m_timer->SetEnabled(true);
}
