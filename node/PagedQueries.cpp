#include "PagedQueries.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

std::string Key(const std::string& user)
{
    std::string k = user;
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
    return k;
}

}  // namespace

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

void TPagedQueries::Use(std::int32_t queryId, Query& q, Clock::time_point now)
{
    q.lastUse = now;
    m_lru.erase(q.lru);
    q.lru = m_lru.insert(m_lru.end(), queryId);
}

TPagedQueries::Handle TPagedQueries::Open(const std::string& user, TRecordSet rows, Clock::time_point now)
{
    const std::size_t bytes = BytesOf(rows);
    std::lock_guard lock(m_mutex);
    const std::string key = Key(user);
    Handle h;
    if (m_maxBytesPerUser > 0 && bytes > m_maxBytesPerUser) {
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
    if (static_cast<int>(mine.size()) >= kMaxQueriesPerUser) Drop(mine[next++]);
    while (m_maxBytesPerUser > 0 && mineBytes() + bytes > m_maxBytesPerUser && next < mine.size())
        Drop(mine[next++]);
    // Room in all is made only from the user's own queries: another user's are his.
    while (m_maxBytesTotal > 0 && m_bytes + bytes > m_maxBytesTotal && next < mine.size()) Drop(mine[next++]);
    if (m_maxBytesTotal > 0 && m_bytes + bytes > m_maxBytesTotal) {
        h.refusal = Refusal::Full;
        return h;
    }
    if (static_cast<int>(m_queries.size()) >= kMaxQueries) Drop(m_lru.front());

    std::int32_t id;
    do {
        id = static_cast<std::int32_t>(m_rng() & 0x7fffffff);
    } while (id == 0 || m_queries.count(id));
    h.queryId = id;
    h.querySessionId = static_cast<std::int32_t>(m_rng() & 0x7fffffff) | 1;
    h.allRecords = rows.RowCount();
    m_bytes += bytes;
    m_bytesByUser[key] += bytes;
    m_queries.emplace(
        id, Query{h.querySessionId, key, std::move(rows), bytes, now, m_lru.insert(m_lru.end(), id)});
    return h;
}

TPagedQueries::Query* TPagedQueries::Find(const std::string& user, std::int32_t queryId,
                                          std::int32_t querySessionId, Clock::time_point now)
{
    const auto it = m_queries.find(queryId);
    if (it == m_queries.end()) return nullptr;
    Query& q = it->second;
    if (now - q.lastUse > m_expiry) {
        Drop(queryId);
        return nullptr;
    }
    if (q.sessionId != querySessionId || q.userKey != Key(user)) return nullptr;
    Use(queryId, q, now);
    return &q;
}

bool TPagedQueries::Page(const std::string& user, std::int32_t queryId, std::int32_t querySessionId,
                         int pageSize, int pageNumber, TRecordSet& page, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    Query* q = Find(user, queryId, querySessionId, now);
    if (!q) return false;
    page.Clear();
    for (int c = 0; c < q->rows.ColumnCount(); ++c)
        page.AddColumn(q->rows.ColumnName(c), q->rows.ColumnKind(c));
    const std::int64_t first = std::int64_t{pageSize} * pageNumber;
    const std::int64_t last = std::min<std::int64_t>(first + pageSize, q->rows.RowCount());
    for (std::int64_t r = first; r < last; ++r) {
        page.AppendRow();
        for (int c = 0; c < q->rows.ColumnCount(); ++c)
            page.SetValue(c, q->rows.Value(static_cast<int>(r), c));
    }
    page.First();
    return true;
}

bool TPagedQueries::Touch(const std::string& user, std::int32_t queryId, std::int32_t querySessionId,
                          Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    return Find(user, queryId, querySessionId, now) != nullptr;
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

std::size_t TPagedQueries::BytesOf(const TRecordSet& rows)
{
    // Each value's own object, plus the bytes of texts and binaries; a row's vector.
    std::size_t bytes = 0;
    const int columns = rows.ColumnCount();
    for (int r = 0; r < rows.RowCount(); ++r) {
        bytes += 32 + static_cast<std::size_t>(columns) * sizeof(TFieldValue);
        for (int c = 0; c < columns; ++c) {
            const TFieldValue& v = rows.Value(r, c);
            if (v.Kind() == TFieldKind::Text || v.Kind() == TFieldKind::Binary ||
                v.Kind() == TFieldKind::DateTime)
                bytes += v.AsText().size();
        }
    }
    return bytes;
}

std::size_t TPagedQueries::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_queries.size();
}
