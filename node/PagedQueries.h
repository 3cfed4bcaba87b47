#pragma once
// Results of paged queries (tasks 70, 71, 104), kept under a query id and a query session id
// for the user who opened them. A query not touched for the expiry time is gone. Thread-safe.
//
// Kept results are bounded in bytes per user and in all (TNodeLimits): a result that does not
// fit is refused, never made room for by dropping another user's query.
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

#include "RecordSet.h"

class TPagedQueries {
public:
    using Clock = std::chrono::steady_clock;
    // Open queries one user may hold; opening more drops his least recently used one.
    static constexpr int kMaxQueriesPerUser = 8;
    // Open queries in all; opening more drops the least recently used one.
    static constexpr int kMaxQueries = 2000;
    static constexpr int kMaxPageSize = 10000;

    // Bytes limits of 0 mean no limit.
    explicit TPagedQueries(std::chrono::milliseconds expiry, std::size_t maxBytesPerUser = 0,
                           std::size_t maxBytesTotal = 0)
        : m_expiry(expiry), m_maxBytesPerUser(maxBytesPerUser), m_maxBytesTotal(maxBytesTotal)
    {
    }

    enum class Refusal {
        None,
        TooLarge,  // more than the user may keep, even with none of his other queries
        Full,      // the user's other queries, or everyone's, take the room
    };
    struct Handle {
        std::int32_t queryId = 0;
        std::int32_t querySessionId = 0;
        std::int32_t allRecords = 0;
        Refusal refusal = Refusal::None;  // queryId is 0 when refused
    };
    // Keeps the rows. When the user's own least recently used queries stand in the way of his
    // byte limit, they are dropped first (as with the count limit); other users' never are.
    Handle Open(const std::string& user, TRecordSet rows, Clock::time_point now = Clock::now());
    // False when the query is unknown, expired, or another user's. An out-of-range page is empty.
    bool Page(const std::string& user, std::int32_t queryId, std::int32_t querySessionId, int pageSize,
              int pageNumber, TRecordSet& page, Clock::time_point now = Clock::now());
    bool Touch(const std::string& user, std::int32_t queryId, std::int32_t querySessionId,
               Clock::time_point now = Clock::now());
    void Expire(Clock::time_point now = Clock::now());
    std::size_t Count() const;
    // Approximate bytes of kept results, in all.
    std::size_t Bytes() const;
    // Approximate memory a record set takes.
    static std::size_t BytesOf(const TRecordSet& rows);

private:
    struct Query {
        std::int32_t sessionId;
        std::string userKey;
        TRecordSet rows;
        std::size_t bytes;
        Clock::time_point lastUse;
        std::list<std::int32_t>::iterator lru;
    };
    Query* Find(const std::string& user, std::int32_t queryId, std::int32_t querySessionId,
                Clock::time_point now);
    void Use(std::int32_t queryId, Query& q, Clock::time_point now);
    void Drop(std::int32_t queryId);

    const std::chrono::milliseconds m_expiry;
    const std::size_t m_maxBytesPerUser;
    const std::size_t m_maxBytesTotal;
    std::size_t m_bytes = 0;
    std::unordered_map<std::string, std::size_t> m_bytesByUser;
    mutable std::mutex m_mutex;
    std::mt19937 m_rng{std::random_device{}()};
    std::unordered_map<std::int32_t, Query> m_queries;
    std::list<std::int32_t> m_lru;  // least recently used first
};
