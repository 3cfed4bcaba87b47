#pragma once
// TSessionHeartbeat: the user connection's heartbeat timer. Every tick (2000 ms by default, on the
// timer's own thread) it checks the adapter under the message channel, sends the heartbeat (the
// address-book request while not logged in) once UserHeartbeatInterval has passed, otherwise the
// balance query once BalanceQueryInterval has passed and balance queries are on.
//
// A heartbeat of a logged-in session left without any answer for the answer time-out counts as a
// dropped link: the channel is closed, and the session's disconnect handling (and reconnect)
// follows on the main thread.
//
// Threads: Start, Stop, NoteLogin, NoteAnswer and SetTickInterval are called on the main thread; the tick
// runs on the timer's thread and fires OnSent and OnQueryStarted there. A tick disables the timer
// while it runs and enables it again at its end unless stopped meanwhile.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class TConnectionSettings;
class TMessageChannel;
class TSessionState;
class TThreadTimer;

class TSessionHeartbeat {
public:
    TSessionHeartbeat(const TConnectionSettings& settings, const TSessionState& state,
                      TMessageChannel& channel);
    ~TSessionHeartbeat();  // stops the timer's thread and waits for it
    TSessionHeartbeat(const TSessionHeartbeat&) = delete;
    TSessionHeartbeat& operator=(const TSessionHeartbeat&) = delete;

    // Timer thread: a heartbeat was queued; a balance query was queued.
    std::function<void()> OnSent;
    std::function<void()> OnQueryStarted;

    // The channel connected: both intervals start now.
    void Start();
    void Stop();
    // A login succeeded: the heartbeat interval starts now.
    void NoteLogin();
    // A heartbeat was answered.
    void NoteAnswer();
    void SetTickInterval(int ms);
    // Stops the timer's thread for good (before the connection's parts go away).
    void Terminate();

private:
    using Clock = std::chrono::steady_clock;

    void Tick();

    const TConnectionSettings& m_settings;
    const TSessionState& m_state;
    TMessageChannel& m_channel;
    std::mutex m_lock;
    bool m_allowed = false;
    bool m_awaitingAnswer = false;
    Clock::time_point m_lastHeartbeat;
    Clock::time_point m_lastBalanceQuery;
    Clock::time_point m_unansweredSince;  // the oldest heartbeat not answered yet
    std::unique_ptr<TThreadTimer> m_timer;
};
