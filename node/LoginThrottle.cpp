/*
 * Keeps the failure counts behind TLoginThrottle in one map, keyed by address, by address and
 * login, and by login, with a list ordering the keys by last failure so that the oldest can be
 * evicted or pruned. Wait, Failed and Prune read entries through Current, which applies decay
 * lazily and drops an entry once it has neither failures nor a pending wait. Bump adds a failure
 * and extends the entry's wait. Wait and Failed combine the wait ends of the three entries and
 * turn the latest one into milliseconds left, all under the mutex.
 */
#include "LoginThrottle.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string_view text)
{
    std::string k(text);
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
    return k;
}

// Distinct prefixes keep the three kinds of key apart; '\n' cannot be part of an address.
std::string PeerKey(std::string_view peer)
{
    return "a\n" + std::string(peer);
}
std::string LoginKey(std::string_view login)
{
    return "l\n" + Lower(login);
}
std::string PairKey(std::string_view login, std::string_view peer)
{
    return "p\n" + std::string(peer) + "\n" + Lower(login);
}

std::chrono::milliseconds Left(TLoginThrottle::Clock::time_point until, TLoginThrottle::Clock::time_point now)
{
    if (until <= now) return std::chrono::milliseconds(0);
    // Rounded up: a wait that is due in a fraction of a millisecond is still a wait.
    return std::chrono::ceil<std::chrono::milliseconds>(until - now);
}

}  // namespace

// Decay comes in whole steps: with loginDecay 60 s, three failures and a last failure 150 s ago,
// two steps pass, failures drop to 1, and lastFailure moves on 120 s so the remaining 30 s count
// toward the next step. The max with 1 ms keeps a zero decay from dividing by zero.
TLoginThrottle::Entry* TLoginThrottle::Current(const std::string& key, Clock::time_point now)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) return nullptr;
    Entry& e = it->second;
    const auto decay = std::max(m_limits.loginDecay, std::chrono::milliseconds(1));
    const auto steps = (now - e.lastFailure) / decay;
    if (steps > 0) {
        e.failures = static_cast<int>(std::max<std::int64_t>(0, e.failures - steps));
        e.lastFailure += steps * decay;
    }
    if (e.failures == 0 && e.until <= now) {
        m_lru.erase(e.lru);
        m_entries.erase(it);
        return nullptr;
    }
    return &e;
}

TLoginThrottle::Clock::time_point TLoginThrottle::Bump(const std::string& key, int free,
                                                       Clock::time_point now)
{
    Entry* e = Current(key, now);
    if (!e) {
        // A new key first evicts the least recently failed entries until there is room, so the map
        // holds at most loginThrottleEntries entries (at least one).
        while (!m_lru.empty() &&
               m_entries.size() >= std::max<std::size_t>(m_limits.loginThrottleEntries, 1)) {
            m_entries.erase(m_lru.front());
            m_lru.pop_front();
        }
        e = &m_entries[key];
        e->lastFailure = now;
        e->lru = m_lru.insert(m_lru.end(), key);
    } else {
        m_lru.splice(m_lru.end(), m_lru, e->lru);
    }
    ++e->failures;
    e->lastFailure = now;
    // Example: free 3, base 1 s: the fourth failure waits 1 s, the fifth 2 s, the sixth 4 s, up to
    // loginDelayCap; the max keeps an earlier, longer wait from being shortened.
    const int over = e->failures - free;
    if (over > 0) {
        // base * 2^(over-1), capped; the shift stops long before it could overflow.
        auto delay = m_limits.loginDelayBase * (std::int64_t{1} << std::min(over - 1, 30));
        delay = std::min(delay, m_limits.loginDelayCap);
        e->until = std::max(e->until, now + delay);
    }
    return e->until;
}

std::chrono::milliseconds TLoginThrottle::Wait(std::string_view login, std::string_view peer,
                                               Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    Clock::time_point until = now;
    if (const Entry* e = Current(PeerKey(peer), now)) until = std::max(until, e->until);
    if (const Entry* pair = Current(PairKey(login, peer), now)) {
        until = std::max(until, pair->until);
        if (const Entry* e = Current(LoginKey(login), now)) until = std::max(until, e->until);
    }
    return Left(until, now);
}

std::chrono::milliseconds TLoginThrottle::Failed(std::string_view login, std::string_view peer,
                                                 Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    const Clock::time_point until = std::max({Bump(PeerKey(peer), m_limits.loginFreePerPeer, now),
                                              Bump(PairKey(login, peer), m_limits.loginFreePerPair, now),
                                              Bump(LoginKey(login), m_limits.loginFreePerLogin, now)});
    return Left(until, now);
}

void TLoginThrottle::Succeeded(std::string_view login, std::string_view peer)
{
    // The pair's record goes; the per-login and per-address counts stay, as they may be
    // another guesser's.
    std::lock_guard lock(m_mutex);
    // Because Wait reads the login's count only through this pair entry, erasing it also stops the
    // login's count from holding this address back.
    const auto it = m_entries.find(PairKey(login, peer));
    if (it == m_entries.end()) return;
    m_lru.erase(it->second.lru);
    m_entries.erase(it);
}

void TLoginThrottle::Prune(Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    while (!m_lru.empty()) {
        // Current erases a decayed front entry, so the loop moves on; the first entry still alive
        // stops it, even when later entries have decayed.
        const std::string key = m_lru.front();
        if (Current(key, now)) break;
    }
}

std::size_t TLoginThrottle::Entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}
