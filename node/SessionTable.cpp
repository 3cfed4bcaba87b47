/*
 * Tracks message channels, the session each channel is logged in with, and an integer tag a
 * channel may carry, all behind one mutex. A channel gets its connection id and a public session
 * id when it opens; each login adds a fresh private session id. Both session ids are indexed in
 * m_bySession, and the lower-cased user is indexed in m_byUser, only while the channel is logged
 * in. EndSession is the one place that clears a login from all three structures, so logout,
 * supplant, re-login and close stay consistent.
 */
#include "SessionTable.h"

#include <algorithm>
#include <cctype>

// Lower-cases byte by byte, so user names that differ only in ASCII case share a key; bytes at or
// above 0x80 are left as they are.
std::string TSessionTable::Key(const std::string& user)
{
    std::string k = user;
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
    return k;
}

// Caller holds m_mutex. The shift keeps the id non-negative. Zero is rejected because 0 means "no
// session" and is what lookups return for "not found". Checking both maps keeps a new id distinct
// from every live connection id and every live session id, which share one space.
std::int64_t TSessionTable::NewId()
{
    for (;;) {
        const std::int64_t id = static_cast<std::int64_t>(m_rng() >> 1);
        if (id != 0 && !m_channels.count(id) && !m_bySession.count(id)) return id;
    }
}

std::int64_t TSessionTable::OpenChannel()
{
    std::lock_guard lock(m_mutex);
    const std::int64_t id = NewId();
    Channel& ch = m_channels[id];
    // The public session id lives as long as the channel and is reused by each of its logins; only
    // sessionId changes per login.
    ch.publicSessionId = NewId();
    return id;
}

// Caller holds m_mutex. Does nothing for a channel that is not logged in. Removing the public id
// too means a public id authenticates only while its channel is logged in. Only the one m_byUser
// entry for this connection is erased, leaving the user's other channels indexed. The tag is
// cleared so a later login on the same channel starts without it.
void TSessionTable::EndSession(std::int64_t connectionId, Channel& ch)
{
    if (ch.sessionId == 0) return;
    m_bySession.erase(ch.sessionId);
    m_bySession.erase(ch.publicSessionId);
    const auto [b, e] = m_byUser.equal_range(ch.userKey);
    for (auto it = b; it != e; ++it) {
        if (it->second == connectionId) {
            m_byUser.erase(it);
            break;
        }
    }
    ch.sessionId = 0;
    ch.userKey.clear();
    ch.hasIntProp = false;
}

void TSessionTable::CloseChannel(std::int64_t connectionId)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_channels.find(connectionId);
    if (it == m_channels.end()) return;
    EndSession(it->first, it->second);
    m_channels.erase(it);
}

std::int64_t TSessionTable::PublicSessionId(std::int64_t connectionId) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_channels.find(connectionId);
    return it == m_channels.end() ? 0 : it->second.publicSessionId;
}

TSessionTable::Login TSessionTable::LogIn(std::int64_t connectionId, const std::string& user, bool exclusive)
{
    std::lock_guard lock(m_mutex);
    Login result;
    const auto it = m_channels.find(connectionId);
    if (it == m_channels.end()) return result;
    Channel& ch = it->second;
    // The channel's own old session ends first, so the exclusive search below cannot pick this
    // channel as the one to supplant.
    EndSession(connectionId, ch);
    const std::string key = Key(user);
    if (exclusive) {
        const auto [b, e] = m_byUser.equal_range(key);
        // Takes the first other channel found for this user and ends only that one. m_channels.at
        // holds because every m_byUser entry belongs to a channel that is still open: CloseChannel
        // always ends the session before erasing the channel.
        for (auto u = b; u != e; ++u) {
            if (u->second != connectionId) {
                result.supplantedConnection = u->second;
                break;
            }
        }
        if (result.supplantedConnection)
            EndSession(result.supplantedConnection, m_channels.at(result.supplantedConnection));
    }
    ch.sessionId = NewId();
    ch.userKey = key;
    m_bySession[ch.sessionId] = connectionId;
    // The public id is mapped again on every login because EndSession removed it.
    m_bySession[ch.publicSessionId] = connectionId;
    m_byUser.emplace(key, connectionId);
    result.sessionId = ch.sessionId;
    result.publicSessionId = ch.publicSessionId;
    return result;
}

bool TSessionTable::LogOut(std::int64_t connectionId, std::int64_t sessionId)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_channels.find(connectionId);
    if (it == m_channels.end() || it->second.sessionId == 0 || it->second.sessionId != sessionId)
        return false;
    EndSession(it->first, it->second);
    return true;
}

bool TSessionTable::IsSessionOf(std::int64_t connectionId, std::int64_t sessionId) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_channels.find(connectionId);
    return it != m_channels.end() && it->second.sessionId != 0 && it->second.sessionId == sessionId;
}

bool TSessionTable::Authenticate(const std::string& user, std::int64_t sessionId,
                                 std::int64_t* connectionId) const
{
    // Zero is never a session id, so it is refused without taking the lock.
    if (sessionId == 0) return false;
    std::lock_guard lock(m_mutex);
    const auto s = m_bySession.find(sessionId);
    if (s == m_bySession.end()) return false;
    const auto ch = m_channels.find(s->second);
    // A session id maps to a channel whose session may be checked here against the user; the
    // public id passes the same check, so either id works for the same user.
    if (ch == m_channels.end() || ch->second.sessionId == 0 || ch->second.userKey != Key(user)) return false;
    if (connectionId) *connectionId = s->second;
    return true;
}

bool TSessionTable::SetIntProp(std::int64_t connectionId, std::int64_t callerConnection, std::int32_t value)
{
    std::lock_guard lock(m_mutex);
    // A channel may tag only itself: a request arriving on another connection is refused before
    // any lookup.
    if (connectionId != callerConnection) return false;
    const auto it = m_channels.find(connectionId);
    if (it == m_channels.end() || it->second.sessionId == 0) return false;
    it->second.hasIntProp = true;
    it->second.intProp = value;
    return true;
}

std::vector<std::int64_t> TSessionTable::ChannelsWithIntProp(std::int32_t value) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::int64_t> out;
    // A linear scan over every open channel, tagged or not.
    for (const auto& [id, ch] : m_channels) {
        if (ch.hasIntProp && ch.intProp == value) out.push_back(id);
    }
    return out;
}

std::vector<std::int64_t> TSessionTable::ChannelsOfUser(const std::string& user) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::int64_t> out;
    const auto [first, last] = m_byUser.equal_range(Key(user));
    for (auto it = first; it != last; ++it) out.push_back(it->second);
    return out;
}

std::size_t TSessionTable::ChannelCount() const
{
    std::lock_guard lock(m_mutex);
    return m_channels.size();
}

std::size_t TSessionTable::SessionCount() const
{
    std::lock_guard lock(m_mutex);
    // Each logged-in channel has exactly one m_byUser entry, so this counts logged-in channels,
    // not distinct users.
    return m_byUser.size();
}
