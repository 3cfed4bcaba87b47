#pragma once
// Slows password guessing down without blocking anyone: a caller asks Wait() before checking a
// password and refuses the attempt at once while it is non-zero; it reports every checked
// attempt with Failed() or Succeeded(). Nothing here sleeps.
//
// Failures are counted per peer address, per login and address, and per login; past its free
// count each failure doubles the wait (TNodeLimits: loginDelayBase .. loginDelayCap), and a
// count falls by one per loginDecay. The per-login count holds back only addresses that failed
// on that login themselves, so the real user, typing his password right from his own machine,
// is never refused because someone elsewhere guesses at his login. Thread-safe.
#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "NodeLimits.h"

class TLoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit TLoginThrottle(const TNodeLimits& limits) : m_limits(limits) {}

    // How long this attempt must wait before a password is checked; zero when it may be now.
    std::chrono::milliseconds Wait(std::string_view login, std::string_view peer,
                                   Clock::time_point now = Clock::now());
    // Returns the wait this failure earned for the next attempt.
    std::chrono::milliseconds Failed(std::string_view login, std::string_view peer,
                                     Clock::time_point now = Clock::now());
    void Succeeded(std::string_view login, std::string_view peer);
    // Forgets what has decayed, oldest first (called now and then by the event loop).
    void Prune(Clock::time_point now = Clock::now());
    std::size_t Entries() const;

private:
    struct Entry {
        int failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point until;
        std::list<std::string>::iterator lru;
    };
    // The entry's count after decay; erases and returns null when nothing is left of it.
    Entry* Current(const std::string& key, Clock::time_point now);
    Clock::time_point Bump(const std::string& key, int free, Clock::time_point now);

    const TNodeLimits& m_limits;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_lru;  // least recently failed first
};
