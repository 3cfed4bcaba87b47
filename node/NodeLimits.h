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
    // Rows and bytes of one result (a paged query keeps all of them until it expires).
    int sqlMaxResultRows = 200000;
    std::size_t sqlMaxResultBytes = 64 * 1024 * 1024;
    // Rows one write may insert, change or remove. The client writes one row at a time (a
    // management window deletes a few chosen ones); every changed published row is pushed to
    // every listening client.
    int sqlMaxChangedRows = 1000;
    // Bytes of the rows one write pushes to every listening client.
    std::size_t pushMaxBytes = 4 * 1024 * 1024;
};

// What a client reads when one of the limits above refuses its call.
namespace NodeRefusal {
inline constexpr std::string_view kStatementTooLong = "The statement is too long.";
inline constexpr std::string_view kNestedTooDeeply = "The statement nests parentheses too deeply.";
inline constexpr std::string_view kStatementTooSlow = "The statement ran too long and was stopped.";
inline constexpr std::string_view kTooManyRows = "The result has too many rows.";
inline constexpr std::string_view kTooManyBytes = "The result is too large.";
inline constexpr std::string_view kTooManyChanges =
    "The statement changes too many rows; nothing was changed.";
inline constexpr std::string_view kPushTooLarge =
    "The change would announce too much to the other clients; nothing was changed.";
}  // namespace NodeRefusal
