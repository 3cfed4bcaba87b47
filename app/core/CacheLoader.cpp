#include "CacheLoader.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "IniProfile.h"
#include "WireProtocol.h"
#include "RecordSet.h"
#include "ServerCall.h"
#include "SqlText.h"
#include "VxParcel.h"

#include <QFile>
#include <QtGlobal>

#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr qint64 kWindowSeconds = 2 * 24 * 3600;  // 48 hours, not two calendar days

std::string TimeBound(const QDateTime& time)
{
    return SqlEscape(NormalizeDateTimeText(DateTimeText(time)));
}

// The reference counts only while it lies inside the two-day window.
bool ReferenceInWindow(const QDateTime& now, const std::string& reference)
{
    if (reference.empty()) return false;
    const QDateTime time =
        QDateTime::fromString(QString::fromStdString(reference), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return time.isValid() && time > now.addSecs(-kWindowSeconds);
}

std::string LowerBound(const QDateTime& now, const std::string& reference, const char* referenceHead,
                       const char* windowTail)
{
    if (ReferenceInWindow(now, reference)) return referenceHead + SqlEscape(reference) + "'";
    return " and Addtime>'" + TimeBound(now.addSecs(-kWindowSeconds)) + windowTail;
}

struct TLoadPlan {
    const char* name;            // log context
    const char* referenceQuery;  // newest (or oldest) cached AddTime
    std::string (*serverSql)(const QDateTime&, const std::string&);
    std::optional<std::string> (*insertSql)(const TRecordSet&);
    const char* table;
    const char* addTimeColumn;  // as the reply names it
};

const TLoadPlan kSourceLoad = {
    "Load2daySource",      "Select AddTime from T_SourceInformation order by AddTime desc LIMIT 0,1",
    SourceLoadSql,         LoadedSourceInsertSql,
    "T_SourceInformation", "Addtime"};
const TLoadPlan kCarLoad = {
    "Load2dayCar",      "Select AddTime from T_CarInformation order by AddTime desc LIMIT 0,1",
    CarLoadSql,         LoadedCarInsertSql,
    "T_CarInformation", "AddTime"};
// Ascending: the reference of the special lines is the oldest cached line.
const TLoadPlan kSpecialLineLoad = {
    "Load2daySpecialLine", "Select AddTime from T_SpecialLine order by AddTime LIMIT 0,1",
    SpecialLineLoadSql,    LoadedSpecialLineInsertSql,
    "T_SpecialLine",       "AddTime"};

constexpr int kBatchRows = 30;
// Bounds a load against a server that keeps answering full batches.
constexpr int kMaxBatches = 500;
constexpr const char* kBatchOrder = " order by Addtime";

// The statement of the batch after a full one: the same upper bound, and the newest time of the
// batch before as the lower bound. ">=" keeps rows sharing that second (the cache refuses the
// copies it already holds); ">" moves on when a whole batch shared one time.
std::string NextBatchSql(const std::string& first, const std::string& after, bool strict)
{
    const std::size_t upperEnd = first.find("' and Addtime");
    return first.substr(0, upperEnd + 1) + (strict ? " and Addtime>'" : " and Addtime>='") +
           SqlEscape(after) + "'" + kBatchOrder;
}

bool CallPlugin(const TCacheLoadEnv& env, const TVxParcel& in, TVxParcel& out, std::string& code,
                std::string& text)
{
    const std::string function(PluginContract::kGetDetail);
    if (env.Call) return env.Call(function, in, out, code, text);
    TServerCall server(env.Plugin, env.Connection);
    if (server.Call(function, in, out)) return true;
    code = server.ErrorCode();
    text = server.ErrorText();
    return false;
}

// Each request asks for at most 30 rows; a full batch is followed by the next one, in time order,
// so the mirror ends up holding the whole window rather than 30 rows of it.
std::string RunLoad(const TLoadPlan& plan, const TCacheLoadEnv& env)
{
    if (!env.CachePath.empty()) OpenCacheDb(env.CachePath, "1");
    const QDateTime now = env.Now ? env.Now() : QDateTime::currentDateTime();
    const std::string reference = NormalizeDateTimeText(GetFirstAddTime(plan.referenceQuery));
    const std::string first = plan.serverSql(now, reference) + kBatchOrder;

    std::string sql = first, lastBound;
    for (int batch = 0; batch < kMaxBatches; ++batch) {
        TVxParcel in, out;
        in.PutCodePageString(PluginContract::kItemStrSql, sql);
        std::string code, text;
        if (!CallPlugin(env, in, out, code, text)) {
            const std::string dir = env.LogDirectory.empty() ? TextLogDirectory() : env.LogDirectory;
            WriteTextLogIn(
                dir, FailureLogLine(plan.name, std::string(PluginContract::kGetDetail), code, text, now),
                now.date());
            break;
        }
        TRecordSet records;
        if (!out.GetDataSet(PluginContract::kItemCustomerList, records)) {
            if (batch == 0) return {};
            break;
        }
        std::string newest;
        for (records.First(); !records.Eof(); records.Next()) {
            // A row the cache refuses (already there, or a value that must be a number is not) is
            // skipped.
            if (const auto statement = plan.insertSql(records)) ExecCacheSql(*statement);
            const std::string time = records.FieldByName(plan.addTimeColumn).AsText();
            if (NormalizeDateTimeText(time) > NormalizeDateTimeText(newest)) newest = time;
            // The pause paces the first batch as it always was; the batches that follow it are
            // stored at once, or a busy day would hold the login for minutes.
            if (batch == 0 && env.RowPause.count() > 0) std::this_thread::sleep_for(env.RowPause);
        }
        if (records.RowCount() < kBatchRows || newest.empty()) break;
        const bool strict = newest == lastBound;
        lastBound = newest;
        sql = NextBatchSql(first, newest, strict);
    }
    ExecCacheSql(std::string("delete from ") + plan.table + " where Addtime<'" +
                 TimeBound(now.addSecs(-kWindowSeconds)) + "'");
    return "1";
}

}  // namespace

std::string SourceLoadSql(const QDateTime& now, const std::string& reference)
{
    return "select top 30 "
           "[InforId],[StartArea],[ArrivedArea],[FoodName],[InforNote],[UserId],[Addtime],[Inquires],"
           "[IsPass],[Grade],[Note1],[Note2],[IsComplete],[InsertTime] from T_SourceInformation where "
           "Addtime<'" +
           TimeBound(now) + "'" + LowerBound(now, reference, " and Addtime >'", "'");
}

std::string CarLoadSql(const QDateTime& now, const std::string& reference)
{
    return "select top 30 [InforId],[StartArea],[ArrivedArea],[CarItemId],[CarNote],"
           "[UserId],[CarState],[Grade],[IsComplete],[Inquires],[IsChange]"
           ",[Title],[AddTime],[Unit],[IsPass],[CarWeight],[CarLength],[CarNumber],[InsertTime],[Mileage] "
           "from "
           "T_CarInformation where Addtime<'" +
           TimeBound(now) + "'" + LowerBound(now, reference, " and Addtime>'", "' ");
}

std::string SpecialLineLoadSql(const QDateTime& now, const std::string& reference)
{
    return "select top 30 [Sid],[StartArea],[ArrivedArea],[UserId],[OneWay],[CargoType],[PackWay],[LineName],"
           "[Requirement],[Introductions],[Unit],[AddTime] from T_SpecialLine where Addtime<'" +
           TimeBound(now) + "'" + LowerBound(now, reference, " and Addtime>'", "' ");
}

std::string Load2daySource(const TCacheLoadEnv& env)
{
    return RunLoad(kSourceLoad, env);
}
std::string Load2dayCar(const TCacheLoadEnv& env)
{
    return RunLoad(kCarLoad, env);
}
std::string Load2daySpecialLine(const TCacheLoadEnv& env)
{
    return RunLoad(kSpecialLineLoad, env);
}

TCacheLoadResults RunCacheLoaders(const TCacheLoadEnv& env)
{
    TCacheLoadResults results;
    std::mutex serial;
    const auto worker = [&](std::string& result, std::string (*load)(const TCacheLoadEnv&)) {
        std::lock_guard guard(serial);
        try {
            result = load(env);
        } catch (const std::exception& e) {
            // Ends this load only; the next loader still gets the mutex.
            qWarning("cache load ended: %s", e.what());
        }
    };
    std::thread source(worker, std::ref(results.Source), Load2daySource);
    std::thread car(worker, std::ref(results.Car), Load2dayCar);
    std::thread line(worker, std::ref(results.SpecialLine), Load2daySpecialLine);
    source.join();
    car.join();
    line.join();
    return results;
}

bool CacheRefreshDue(const std::string& storedDate, const QDate& today)
{
    if (storedDate == "DateUpdate") return false;
    const QString text = QString::fromStdString(NormalizeDateText(storedDate));
    QDate stored = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!stored.isValid()) stored = QDate::fromString(text, QStringLiteral("yyyy-MM-d"));
    // A date that cannot be read is replaced by today's after the refresh.
    return !stored.isValid() || stored < today;
}

std::string CacheRefreshDateText(const QDate& today)
{
    return NormalizeDateText(today.toString(QStringLiteral("yyyy-MM-dd")).toStdString());
}

bool DailyCacheRefresh(const std::string& appConfigPath, const TCacheLoadEnv& env)
{
    const QString path = QString::fromStdString(appConfigPath);
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) qWarning("cannot create %s", qUtf8Printable(path));
    }
    IniProfile config(path);
    const std::string stored = config
                                   .ReadString(QStringLiteral("appconfig"), QStringLiteral("DateUpdate"),
                                               QStringLiteral("DateUpdate"))
                                   .toStdString();
    const QDate today = (env.Now ? env.Now() : QDateTime::currentDateTime()).date();
    if (!CacheRefreshDue(stored, today)) return false;
    RunCacheLoaders(env);
    config.WriteString(QStringLiteral("appconfig"), QStringLiteral("DateUpdate"),
                       QString::fromStdString(CacheRefreshDateText(today)));
    return true;
}
