#pragma once
// Every resource a peer can make kestrix-node hold has its limit here, named, with the refusal
// text a client sees when it is reached. One place, so that an operator reads the node's whole
// budget at a glance and tests can shrink a limit without touching the code that enforces it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct TNodeLimits {
    // Limits are added here by the units that enforce them; each with a comment on what it
    // bounds and why the default is what it is.

    // ---- Client SQL (SqlDialect, TLdb, the plug-in functions' pushes) ----
    // Bytes of one client statement. The longest the client sends is a publication with its
    // notes, a few KiB; the translator and SQLite's parser hold a few copies of the text.
    std::size_t sqlMaxStatementBytes = 256 * 1024;
    // Parentheses nested in one statement. The client nests three levels at most; the bound
    // keeps the translator's and SQLite's parsers far from the end of a worker's stack.
    int sqlMaxNestingDepth = 32;
    // Wall time of one statement together with the push collection of the call that ran it.
    // The client gives up after 10 s; a worker held longer only starves the others.
    std::chrono::milliseconds sqlStatementTime{5000};
    // Rows and bytes of one result read whole: a plug-in's SELECT, one page of a paged query
    // (a paged query's open only counts its rows, however many).
    int sqlMaxResultRows = 200000;
    std::size_t sqlMaxResultBytes = 64 * 1024 * 1024;
    // Rows one write may insert, change or remove. The client writes one row at a time (a
    // management window deletes a few chosen ones); every changed published row is pushed to
    // every listening client.
    int sqlMaxChangedRows = 1000;
    // Bytes of the rows one write pushes to every listening client.
    std::size_t pushMaxBytes = 4 * 1024 * 1024;
    // --- Connections (NodeServer) ---
    // Open connections per port in all. The message port holds one channel per logged-in
    // client; the task port a handful of pooled sockets per client.
    int maxAddressingConnections = 200;
    int maxTaskConnections = 1000;
    int maxMessageChannels = 5000;
    // Open connections per port from one peer address, well under the totals so that one
    // address can never take a whole port; generous enough for an office behind one NAT address.
    int maxAddressingPerPeer = 16;
    int maxTaskPerPeer = 256;
    int maxMessagePerPeer = 1000;
    // An addressing exchange is one request and one answer: a connection silent this long goes.
    std::chrono::milliseconds addressingIdle{10'000};
    // A pooled task socket idle this long goes (TNodeConfig::taskIdleExpiry, twice the client
    // pool's own 30 s idle limit, so a well-behaved client always closes first).

    // --- The HTTP folder (HttpRoot, --http-root) ---
    // Connections at once in all and per peer address; each holds a thread while it lasts. Update
    // checks are one manifest and a few files per client, now and then.
    int maxHttpConnections = 32;
    int maxHttpPerPeer = 4;
    // One exchange, from the first byte of the request to the last byte of the answer; also how
    // long a read or write may stall. A file the size of the client program fits easily.
    std::chrono::milliseconds httpTimeout{120'000};

    // --- Frames (NodeServer) ---
    // One frame's image at most; a longer announced length closes the connection.
    std::int64_t maxFrameBytes = 32 * 1024 * 1024;
    // Once its first byte arrived, a frame must be complete within this time, or the sender is
    // dropped: a trickling peer cannot hold a buffer and a connection for ever.
    std::chrono::milliseconds frameTimeout{30'000};
    // Bytes of incoming frames the node holds in all: buffered on connections and waiting for or
    // running on a worker. Memory follows the bytes that arrived, never an announced length. A
    // connection that would take the node past this is dropped, unless it holds less than
    // frameAllowance: every connection may always buffer that much, so small requests of normal
    // clients are served while a few large senders hold the budget.
    std::size_t maxBufferedTotal = 256u * 1024 * 1024;
    std::size_t frameAllowance = 256u * 1024;
    // Answers and pushes not yet taken by a peer; a peer past this does not read and is dropped.
    std::size_t maxPendingOutput = 96u * 1024 * 1024;
    // The same in all: past it, a peer holding more than frameAllowance unread is dropped.
    std::size_t maxPendingOutputTotal = 512u * 1024 * 1024;

    // --- Statements in flight (FairTaskQueue) ---
    // Tasks of one user (from one peer address) running on workers at once; further tasks of
    // his wait in his own queue while workers take the users' queues in turn, so one user's
    // slow statements never take every worker. The effective cap also leaves one worker free
    // for others (min(this, workers - 1), at least 1). The service account is everyone's before
    // login, so its tasks are counted per peer address alone.
    int tasksInFlightPerUser = 2;

    // --- Paged queries (PagedQueries) ---
    // A paged query keeps its statement and its row count, never its rows: each page is read
    // when asked for, one page at a time per worker (bounded by sqlMaxResultRows/Bytes and the
    // largest page size), so a query's memory does not grow with its result.
    // Open queries per user (opening one more drops his least recently used) and in all
    // (opening one more drops the least recently used of anyone's).
    int maxQueriesPerUser = 8;
    int maxQueriesTotal = 2000;
    // Approximate bytes of kept queries (their statements) per user and in all. A query that
    // does not fit is refused with kErrQueryTooLarge / kErrQueriesFull rather than evicting
    // others' queries. Eight statements of the longest accepted length fit one user's.
    std::size_t maxQueryBytesPerUser = 4u * 1024 * 1024;
    std::size_t maxQueryBytesTotal = 64u * 1024 * 1024;

    // --- Password guessing (LoginThrottle) ---
    // Failed logins are free up to these counts; each further failure doubles the wait before
    // the next attempt is even checked, from loginDelayBase up to the cap. A count falls by one
    // per loginDecay without failures. Per peer address (all logins), per login and peer address,
    // and per login (all addresses): the last one only holds back addresses that failed on that
    // login themselves, so a guesser elsewhere never locks the real user out.
    int loginFreePerPeer = 20;
    int loginFreePerPair = 3;
    int loginFreePerLogin = 10;
    std::chrono::milliseconds loginDelayBase{1'000};
    std::chrono::milliseconds loginDelayCap{60'000};
    std::chrono::milliseconds loginDecay{60'000};
    // Logins and addresses remembered at once; the least recently failed are forgotten first.
    std::size_t loginThrottleEntries = 100'000;
};

// What a client reads when one of the limits above refuses its call.
namespace NodeRefusal {
inline constexpr std::string_view kStatementTooLong = "The statement is too long.";
inline constexpr std::string_view kTextItemTooLong =
    "the statement is too long: a text item carries at most 65,535 bytes in the client's code page, "
    "so the node cannot read it; nothing was run.";
inline constexpr std::string_view kNulCharacter =
    "The statement contains a NUL character (code 0), which the database's texts cannot hold; nothing "
    "was run.";
inline constexpr std::string_view kNestedTooDeeply = "The statement nests parentheses too deeply.";
inline constexpr std::string_view kStatementTooSlow = "The statement ran too long and was stopped.";
inline constexpr std::string_view kTooManyRows = "The result has too many rows.";
inline constexpr std::string_view kTooManyBytes = "The result is too large.";
inline constexpr std::string_view kTooManyChanges =
    "The statement changes too many rows; nothing was changed.";
inline constexpr std::string_view kPushTooLarge =
    "The change would announce too much to the other clients; nothing was changed.";
}  // namespace NodeRefusal
