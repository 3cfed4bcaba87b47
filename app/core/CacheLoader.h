#pragma once
// The daily refresh of the cache's two-day mirror: three loaders (cargo sources, vehicle sources,
// special lines) on three worker threads that one mutex runs one after the other, while the
// login waits. Each loader asks the server for rows newer than what the cache holds, at most 30
// per request and batch after batch in time order, stores them, and deletes what has become
// older than two days.
#include "CacheInsert.h"

#include <QDate>
#include <QDateTime>
#include <chrono>
#include <functional>
#include <string>

class TDllPlugin;
class TUserConnection;
class TVxParcel;

// A plug-in call: function id, input parcel, output parcel; on false the error code and text.
using TPluginCall = std::function<bool(const std::string& functionId, const TVxParcel& in, TVxParcel& out,
                                       std::string& errorCode, std::string& errorText)>;

struct TCacheLoadEnv {
    TDllPlugin* Plugin = nullptr;            // dlplgn1; used by one loader at a time
    TUserConnection* Connection = nullptr;   // conUserConn; null keeps the plug-in caller's own
    TPluginCall Call;                        // when set, used instead of Plugin (tests)
    std::string CachePath;                   // empty: the program-wide CacheDbPath
    std::string LogDirectory;                // empty: the program-wide text log directory
    std::function<QDateTime()> Now;          // empty: the local clock
    std::chrono::milliseconds RowPause{10};  // pause after each row of a reply
};

// The server statement of a load for the given time and cache reference (the newest cached
// AddTime for sources and vehicles, the oldest for special lines; empty when the table is
// empty). The lower bound is the reference when it lies later than now minus 48 hours, else
// now minus 48 hours. The loaders ask for the rows in time order (" order by Addtime").
std::string SourceLoadSql(const QDateTime& now, const std::string& reference);
std::string CarLoadSql(const QDateTime& now, const std::string& reference);
std::string SpecialLineLoadSql(const QDateTime& now, const std::string& reference);

// One load each: "1" when the load reached its end (also after a failed server call, which is
// logged), result unchanged ("") when the reply carried no record set.
std::string Load2daySource(const TCacheLoadEnv& env);
std::string Load2dayCar(const TCacheLoadEnv& env);
std::string Load2daySpecialLine(const TCacheLoadEnv& env);

struct TCacheLoadResults {
    std::string Source;
    std::string Car;
    std::string SpecialLine;
};
// Starts the three loader threads in order, serialised by one mutex, and waits for all three.
// An error inside a loader ends that load only.
TCacheLoadResults RunCacheLoaders(const TCacheLoadEnv& env);

// Whether the refresh is due: the stored "DateUpdate" value is present (not the default
// "DateUpdate") and, read as yyyy-MM-dd, earlier than today.
bool CacheRefreshDue(const std::string& storedDate, const QDate& today);
// The date text stored after a refresh ("yyyy-MM-dd").
std::string CacheRefreshDateText(const QDate& today);

// The whole daily refresh of the login check: reads "appconfig"/"DateUpdate" of AppConfig.ini
// (created empty when missing), runs the loaders when due and then stores today. True when the
// loaders ran.
bool DailyCacheRefresh(const std::string& appConfigPath, const TCacheLoadEnv& env);
