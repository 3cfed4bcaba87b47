#pragma once
// Results of paged queries (tasks 70, 71, 104), kept under a query id and a query session id
// for the user who opened them. A query not touched for the expiry time is gone. Thread-safe.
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

    explicit TPagedQueries(std::chrono::milliseconds expiry) : m_expiry(expiry) {}

    struct Handle {
        std::int32_t queryId = 0;
        std::int32_t querySessionId = 0;
        std::int32_t allRecords = 0;
    };
    Handle Open(const std::string& user, TRecordSet rows, Clock::time_point now = Clock::now());
    // False when the query is unknown, expired, or another user's. An out-of-range page is empty.
    bool Page(const std::string& user, std::int32_t queryId, std::int32_t querySessionId, int pageSize,
              int pageNumber, TRecordSet& page, Clock::time_point now = Clock::now());
    bool Touch(const std::string& user, std::int32_t queryId, std::int32_t querySessionId,
               Clock::time_point now = Clock::now());
    void Expire(Clock::time_point now = Clock::now());
    std::size_t Count() const;

private:
    struct Query {
        std::int32_t sessionId;
        std::string userKey;
        TRecordSet rows;
        Clock::time_point lastUse;
        std::list<std::int32_t>::iterator lru;
    };
    Query* Find(const std::string& user, std::int32_t queryId, std::int32_t querySessionId,
                Clock::time_point now);
    void Use(std::int32_t queryId, Query& q, Clock::time_point now);
    void Drop(std::int32_t queryId);

    const std::chrono::milliseconds m_expiry;
    mutable std::mutex m_mutex;
    std::mt19937 m_rng{std::random_device{}()};
    std::unordered_map<std::int32_t, Query> m_queries;
    std::list<std::int32_t> m_lru;  // least recently used first
};
