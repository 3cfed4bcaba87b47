#pragma once
// The cache's two-day mirror of the board (cargo sources, vehicle sources, special lines), kept
// current by one loader for the first fill and for every catch-up after it. Each kind is read
// from the server in batches in (AddTime, key) order, every batch stored in one transaction
// together with the loader's position, so an interrupted fill resumes where it stopped and no
// row sharing a second with the rows before it is lost. Rows that left the two days are deleted.
//
// The position is the loader's own: rows pushed while the client runs land in the cache too,
// but only what the loader has read moves the position, so a push newer than a gap never hides
// the gap from the next catch-up.
#include "CacheInsert.h"

#include <QDate>
#include <QDateTime>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

class TDllPlugin;
class TUserConnection;
class TVxParcel;

// A plug-in call: function id, input parcel, output parcel; on false the error code and text.
using TPluginCall = std::function<bool(const std::string& functionId, const TVxParcel& in, TVxParcel& out,
                                       std::string& errorCode, std::string& errorText)>;

inline constexpr TCacheKind kCacheKinds[] = {TCacheKind::Source, TCacheKind::Car, TCacheKind::SpecialLine};

// Rows per request: well inside the node's result limits (rows, bytes, statement time), the
// task frame's size and what the client takes in one reply (10,000 rows, a million values), yet
// few enough requests, and cache transactions, that a busy day takes a moment.
inline constexpr int kCacheBatchRows = 5000;
// Requests per kind at most, against a server that keeps answering full batches: far above any
// real day (2,000 × 5,000 rows). Reaching it is logged and reported as an incomplete load.
inline constexpr int kCacheMaxBatches = 2000;
// Rows stored per cache transaction at most: several batches, and the position after the last of
// them, commit together, so the indexes' pages are written once for them instead of once per
// batch; an interrupted load resumes from the last commit.
inline constexpr int kCacheCommitRows = 20000;

struct TCacheLoadEnv {
    TDllPlugin* Plugin = nullptr;           // used by one load at a time
    TUserConnection* Connection = nullptr;  // null keeps the plug-in caller's own
    TPluginCall Call;                       // when set, used instead of Plugin (tests)
    std::string CachePath;                  // empty: the program-wide CacheDbPath
    std::string LogDirectory;               // empty: the program-wide text log directory
    std::function<QDateTime()> Now;         // empty: the local clock
    int BatchRows = kCacheBatchRows;
    // How far before its stored position a run starts again: rows whose publisher's clock lags
    // arrive behind rows already read. Rows read twice are refused by the cache.
    std::chrono::seconds Overlap{600};
    int MaxBatches = kCacheMaxBatches;
    // After each stored batch: the kind and the rows read for it so far in this run. On the
    // loading thread.
    std::function<void(TCacheKind, int)> Progress;
    // Set by another thread to end the run after the batch in hand (the load is incomplete).
    const std::atomic<bool>* Stop = nullptr;
};

// Where a load continues: the AddTime (as the server wrote it) and key of the last row read.
struct TCachePosition {
    std::string AddTime;
    std::string Key;
};

// The server statement of one batch of a kind: rows older than now, after `after` in (AddTime,
// key) order (after its AddTime alone when its key is empty), or, without a position, newer than
// the start of the two-day window (now minus 48 hours), at most `rows` of them.
std::string CacheLoadSql(TCacheKind kind, const QDateTime& now, const std::optional<TCachePosition>& after,
                         int rows = kCacheBatchRows);

// The cache's table of a kind and the name the user reads ("货源", "车源", "专线").
const char* CacheKindTable(TCacheKind kind);
const char* CacheKindLabel(TCacheKind kind);

struct TCacheLoadResult {
    bool Complete = false;  // every row up to now was read
    int Read = 0;           // rows the server sent in this run
    int Stored = 0;         // of them, rows new to the cache
    std::string Error;      // why the load is incomplete
};

// Loads one kind from its stored position (or the window's start) up to now and deletes the rows
// older than the window. A failed call is logged in the text log.
TCacheLoadResult LoadCacheKind(TCacheKind kind, const TCacheLoadEnv& env);

// The stored position of a kind, when there is one in the cache file.
std::optional<TCachePosition> CachePositionOf(TCacheKind kind, const std::string& cachePath);

struct TCacheSyncReport {
    bool Enabled = false;  // AppConfig.ini holds a refresh date
    bool Complete = false;
    TCacheLoadResult Kinds[3];  // in the order of kCacheKinds
    const TCacheLoadResult& Of(TCacheKind kind) const { return Kinds[static_cast<int>(kind)]; }
};

// Whether the day's fill is still due: the stored "DateUpdate" value is present (not the
// default "DateUpdate") and, read as yyyy-MM-dd, earlier than today.
bool CacheRefreshDue(const std::string& storedDate, const QDate& today);
// The date text stored after a complete fill ("yyyy-MM-dd").
std::string CacheRefreshDateText(const QDate& today);

// The whole catch-up: reads "appconfig"/"DateUpdate" of AppConfig.ini (created empty when
// missing; no date there switches the mirror off), loads every kind in turn and stores today as
// "DateUpdate" only when every kind completed. Runs on the calling thread.
TCacheSyncReport RunCacheSync(const std::string& appConfigPath, const TCacheLoadEnv& env);
