/*
 * Keeps each user's paged queries under a random id, with one LRU list, byte counts per user and
 * in all, and one mutex guarding them. Open makes room mostly from the user's own least recently
 * used queries before storing a new one. Find and Touch go through Lookup, which drops stale
 * entries and checks session and user. Drop and Use expect the caller to hold the mutex.
 */
#include "PagedQueries.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// Folds ASCII case byte by byte, so one user's queries share a key whatever case the name arrives
// in.
std::string Key(const std::string& user)
{
    std::string k = user;
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
    return k;
}

}  // namespace

TPagedQueries::TPagedQueries(std::chrono::milliseconds expiry, Limits limits)
    : m_expiry(expiry), m_limits(limits)
{
}

// Erases the user's byte count when it reaches zero, so the map never keeps users holding nothing.
void TPagedQueries::Drop(std::int32_t queryId)
{
    const auto it = m_queries.find(queryId);
    if (it == m_queries.end()) return;
    m_bytes -= it->second.bytes;
    const auto mine = m_bytesByUser.find(it->second.userKey);
    if (mine != m_bytesByUser.end() && (mine->second -= it->second.bytes) == 0) m_bytesByUser.erase(mine);
    m_lru.erase(it->second.lru);
    m_queries.erase(it);
}

// Moves the id to the back of m_lru, which keeps the list in order of last use, oldest at the
// front.
void TPagedQueries::Use(std::int32_t queryId, Entry& q, Clock::time_point now)
{
    q.lastUse = now;
    m_lru.erase(q.lru);
    q.lru = m_lru.insert(m_lru.end(), queryId);
}

TPagedQueries::Handle TPagedQueries::Open(const std::string& user, Query query, Clock::time_point now)
{
    const std::size_t bytes = BytesOf(query);
    std::lock_guard lock(m_mutex);
    const std::string key = Key(user);
    Handle h;
    // A query larger than the user's whole allowance could never fit, so it is refused before
    // anything is dropped.
    if (m_limits.maxBytesPerUser > 0 && bytes > m_limits.maxBytesPerUser) {
        h.refusal = Refusal::TooLarge;
        return h;
    }
    std::vector<std::int32_t> mine;  // least recently used first
    for (std::int32_t id : m_lru) {
        if (m_queries.at(id).userKey == key) mine.push_back(id);
    }
    const auto mineBytes = [&] {
        const auto it = m_bytesByUser.find(key);
        return it == m_bytesByUser.end() ? std::size_t{0} : it->second;
    };
    std::size_t next = 0;
    // Leaves room for the new one: with maxPerUser 4 and 4 held, the oldest is dropped, leaving 3.
    while (static_cast<int>(mine.size() - next) >= m_limits.maxPerUser && next < mine.size())
        Drop(mine[next++]);
    while (m_limits.maxBytesPerUser > 0 && mineBytes() + bytes > m_limits.maxBytesPerUser &&
           next < mine.size())
        Drop(mine[next++]);
    // Room in all is made only from the user's own queries: another user's are his.
    while (m_limits.maxBytesTotal > 0 && m_bytes + bytes > m_limits.maxBytesTotal && next < mine.size())
        Drop(mine[next++]);
    // Even dropping every query of this user left too little room in all.
    if (m_limits.maxBytesTotal > 0 && m_bytes + bytes > m_limits.maxBytesTotal) {
        h.refusal = Refusal::Full;
        return h;
    }
    while (!m_lru.empty() && static_cast<int>(m_queries.size()) >= m_limits.maxTotal) Drop(m_lru.front());

    std::int32_t id;
    // Ids are nonzero and unique among live queries; the session id is forced odd, so it is never
    // zero.
    do {
        id = static_cast<std::int32_t>(m_rng() & 0x7fffffff);
    } while (id == 0 || m_queries.count(id));
    h.queryId = id;
    h.querySessionId = static_cast<std::int32_t>(m_rng() & 0x7fffffff) | 1;
    h.allRecords = query.records;
    m_bytes += bytes;
    m_bytesByUser[key] += bytes;
    m_queries.emplace(
        id, Entry{h.querySessionId, key, std::move(query), bytes, now, m_lru.insert(m_lru.end(), id)});
    return h;
}

TPagedQueries::Entry* TPagedQueries::Lookup(const std::string& user, std::int32_t queryId,
                                            std::int32_t querySessionId, Clock::time_point now)
{
    const auto it = m_queries.find(queryId);
    if (it == m_queries.end()) return nullptr;
    Entry& q = it->second;
    // A stale entry is dropped here even when the session or user then fails to match.
    if (now - q.lastUse > m_expiry) {
        Drop(queryId);
        return nullptr;
    }
    if (q.sessionId != querySessionId || q.userKey != Key(user)) return nullptr;
    Use(queryId, q, now);
    return &q;
}

bool TPagedQueries::Find(const std::string& user, std::int32_t queryId, std::int32_t querySessionId,
                         Query& query, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    const Entry* e = Lookup(user, queryId, querySessionId, now);
    if (!e) return false;
    // Copies the query out so the caller can use it after the lock is released.
    query = e->query;
    return true;
}

bool TPagedQueries::Touch(const std::string& user, std::int32_t queryId, std::int32_t querySessionId,
                          Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    return Lookup(user, queryId, querySessionId, now) != nullptr;
}

void TPagedQueries::Expire(Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    while (!m_lru.empty() && now - m_queries.at(m_lru.front()).lastUse > m_expiry) Drop(m_lru.front());
}

std::size_t TPagedQueries::Bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t TPagedQueries::BytesOf(const Query& query)
{
    // The entry with its map node and list node, and the statement's text.
    return sizeof(Entry) + 64 + query.statement.size();
}

std::size_t TPagedQueries::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_queries.size();
}
