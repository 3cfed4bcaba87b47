#pragma once
// Paged queries (tasks 70, 71, 104), kept under a query id and a query session id for the user
// who opened them. A query not touched for the expiry time is gone. Thread-safe.
//
// A query keeps what its pages are read again with, never its rows: the client's statement and
// the number of rows it had when opened. Each page is read from the database when it is asked
// for (TLdb::PageClient), so opening costs a count, a page costs about what a first page costs
// plus the rows before it, and no statement handle or read snapshot outlives a call (writers
// and checkpoints never wait for an open query, and nothing is left to release when a query is
// dropped). Kept bytes are bounded per user and in all (TNodeLimits): a query that does not fit
// is refused, never made room for by dropping another user's query.
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

class TPagedQueries {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxPageSize = 10000;

    struct Limits {
        int maxPerUser = 8;               // opening more drops his least recently used one
        int maxTotal = 2000;              // opening more drops the least recently used one
        std::size_t maxBytesPerUser = 0;  // 0: no limit
        std::size_t maxBytesTotal = 0;
    };
    TPagedQueries(std::chrono::milliseconds expiry, Limits limits);
    explicit TPagedQueries(std::chrono::milliseconds expiry) : TPagedQueries(expiry, Limits()) {}

    // What a page is read with.
    struct Query {
        std::string statement;     // as the client sent it
        std::int32_t records = 0;  // rows when opened
    };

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
    // Keeps the query. When the user's own least recently used queries stand in the way of his
    // limits, they are dropped first; other users' never are.
    Handle Open(const std::string& user, Query query, Clock::time_point now = Clock::now());
    // The query to read a page of (copied: the page is read without the lock). False when it is
    // unknown, expired, or another user's.
    bool Find(const std::string& user, std::int32_t queryId, std::int32_t querySessionId, Query& query,
              Clock::time_point now = Clock::now());
    bool Touch(const std::string& user, std::int32_t queryId, std::int32_t querySessionId,
               Clock::time_point now = Clock::now());
    void Expire(Clock::time_point now = Clock::now());
    std::size_t Count() const;
    // Approximate bytes of kept queries, in all.
    std::size_t Bytes() const;
    // Approximate memory one kept query takes.
    static std::size_t BytesOf(const Query& query);

private:
    struct Entry {
        std::int32_t sessionId;
        std::string userKey;
        Query query;
        std::size_t bytes;
        Clock::time_point lastUse;
        std::list<std::int32_t>::iterator lru;
    };
    Entry* Lookup(const std::string& user, std::int32_t queryId, std::int32_t querySessionId,
                  Clock::time_point now);
    void Use(std::int32_t queryId, Entry& e, Clock::time_point now);
    void Drop(std::int32_t queryId);

    const std::chrono::milliseconds m_expiry;
    const Limits m_limits;
    std::size_t m_bytes = 0;
    std::unordered_map<std::string, std::size_t> m_bytesByUser;
    mutable std::mutex m_mutex;
    std::mt19937 m_rng{std::random_device{}()};
    std::unordered_map<std::int32_t, Entry> m_queries;
    std::list<std::int32_t> m_lru;  // least recently used first
};
