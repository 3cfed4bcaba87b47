#include "CacheLoader.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "IniProfile.h"
#include "RecordSet.h"
#include "ServerCall.h"
#include "SqlText.h"
#include "VxParcel.h"
#include "WireProtocol.h"

#include <QFile>
#include <QtGlobal>

#include <cstdlib>
#include <future>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kWindowSeconds = 2 * 24 * 3600;  // 48 hours, not two calendar days

std::string TimeBound(const QDateTime& time)
{
    return SqlEscape(NormalizeDateTimeText(DateTimeText(time)));
}

struct TKindPlan {
    const char* name;  // log context
    const char* table;
    const char* label;
    const char* columns;        // the server statement's head, up to the table
    const char* addTimeColumn;  // as the statement and the reply name it
    const char* keyColumn;
};

const TKindPlan kPlans[] = {
    {"Load2daySource", "T_SourceInformation", "货源",
     "[InforId],[StartArea],[ArrivedArea],[FoodName],[InforNote],[UserId],[Addtime],[Inquires],[IsPass],"
     "[Grade],[Note1],[Note2],[IsComplete],[InsertTime]",
     "Addtime", "InforId"},
    {"Load2dayCar", "T_CarInformation", "车源",
     "[InforId],[StartArea],[ArrivedArea],[CarItemId],[CarNote],[UserId],[CarState],[Grade],[IsComplete],"
     "[Inquires],[IsChange],[Title],[AddTime],[Unit],[IsPass],[CarWeight],[CarLength],[CarNumber],"
     "[InsertTime],[Mileage]",
     "AddTime", "InforId"},
    {"Load2daySpecialLine", "T_SpecialLine", "专线",
     "[Sid],[StartArea],[ArrivedArea],[UserId],[OneWay],[CargoType],[PackWay],[LineName],[Requirement],"
     "[Introductions],[Unit],[AddTime]",
     "AddTime", "Sid"},
};

const TKindPlan& Plan(TCacheKind kind)
{
    return kPlans[static_cast<int>(kind)];
}

// The loader's positions live in the cache file beside the rows they describe, so a batch and
// its position commit together, and a cache file replaced by the delivered copy starts afresh.
constexpr const char* kPositionTable =
    "create table if not exists T_CacheLoadPosition(Kind text primary key, AddTime text not null, "
    "KeyId text not null)";

std::optional<TCachePosition> ReadPosition(TCacheSession& cache, TCacheKind kind)
{
    const auto row = cache.Query(std::string("select AddTime, KeyId from T_CacheLoadPosition where Kind=") +
                                 SqlQuote(std::string(Plan(kind).table)));
    if (!row) return std::nullopt;
    return TCachePosition{row->Field(0), row->Field(1)};
}

bool WritePosition(TCacheSession& cache, TCacheKind kind, const TCachePosition& position)
{
    return cache.Exec(std::string("insert or replace into T_CacheLoadPosition(Kind,AddTime,KeyId) values(") +
                      SqlQuote(std::string(Plan(kind).table)) + "," + SqlQuote(position.AddTime) + "," +
                      SqlQuote(position.Key) + ")");
}

// A position before the window's start is as good as none.
bool InWindow(const QDateTime& now, const TCachePosition& position)
{
    const QDateTime time =
        QDateTime::fromString(QString::fromStdString(NormalizeDateTimeText(position.AddTime)),
                              QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return time.isValid() && time > now.addSecs(-kWindowSeconds);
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

// Orders positions as the server's "order by AddTime, key" does, with times compared as instants.
bool After(const TCachePosition& a, const TCachePosition& b)
{
    const std::string ta = NormalizeDateTimeText(a.AddTime), tb = NormalizeDateTimeText(b.AddTime);
    if (ta != tb) return ta > tb;
    const auto ka = SqlNumber(a.Key), kb = SqlNumber(b.Key);
    if (!ka || !kb) return false;
    return std::strtoll(ka->c_str(), nullptr, 10) > std::strtoll(kb->c_str(), nullptr, 10);
}

// The position of the batch's last row in (AddTime, key) order; nothing when no row has both.
std::optional<TCachePosition> LastPosition(const TRecordSet& records, const TKindPlan& plan)
{
    const int timeCol = records.ColumnIndex(plan.addTimeColumn), keyCol = records.ColumnIndex(plan.keyColumn);
    if (timeCol < 0 || keyCol < 0) return std::nullopt;
    std::optional<TCachePosition> last;
    for (int row = 0; row < records.RowCount(); ++row) {
        TCachePosition at{VariantText(records.Value(row, timeCol)), VariantText(records.Value(row, keyCol))};
        if (!at.AddTime.empty() && SqlNumber(at.Key) && (!last || After(at, *last))) last = std::move(at);
    }
    return last;
}

struct TFetched {
    bool ok = false;
    TRecordSet records;
    std::string error;
};

class TKindLoad {
public:
    TKindLoad(TCacheKind kind, const TCacheLoadEnv& env, TCacheSession& cache)
        : m_kind(kind),
          m_plan(Plan(kind)),
          m_env(env),
          m_cache(cache),
          m_now(env.Now ? env.Now() : QDateTime::currentDateTime())
    {
    }

    ~TKindLoad()
    {
        if (m_first.valid()) m_first.wait();
    }

    // Asks for the first batch ahead of Run, so that it comes while another kind is stored.
    void AskFirst()
    {
        if (m_first.valid()) return;
        m_firstAfter = StartPosition();
        m_first = Ask(m_firstAfter);
    }

    // The next batch is asked for while the one in hand is stored, so the server's work and the
    // cache's overlap instead of adding up. `lastAsked` runs once this kind asks for nothing
    // more (before its last batch is stored), so that the caller can ask for what follows.
    TCacheLoadResult Run(const std::function<void()>& lastAsked)
    {
        AskFirst();
        std::optional<TCachePosition> before = std::move(m_firstAfter);
        std::future<TFetched> pending = std::move(m_first);
        bool announced = false;
        const auto announce = [&] {
            if (announced) return;
            announced = true;
            if (lastAsked) lastAsked();
        };
        for (int batch = 0;; ++batch) {
            TFetched got = pending.get();
            if (!got.ok) {
                m_result.Error = got.error;
                break;
            }
            const int rows = got.records.RowCount();
            std::optional<TCachePosition> last;
            if (rows > 0) {
                last = LastPosition(got.records, m_plan);
                // A server that ignores the statement's bound would otherwise be asked the same for ever.
                if (!last || (before && !before->Key.empty() && !After(*last, *before))) {
                    Fail("the server's rows do not move past the last position");
                    break;
                }
            }
            const bool more = rows >= m_env.BatchRows;
            const bool bounded = batch + 1 >= m_env.MaxBatches;
            if (more && !Stopping() && !bounded)
                pending = Ask(last);
            else
                announce();
            if (rows > 0) {
                if (!Store(got.records, *last)) break;
                m_result.Read += rows;
                if (m_env.Progress) m_env.Progress(m_kind, m_result.Read);
            }
            if (!more) {
                m_result.Complete = true;
                break;
            }
            if (Stopping()) {
                m_result.Error = "stopped";
                break;
            }
            if (bounded) {
                Fail("stopped after " + std::to_string(batch + 1) +
                     " batches; the server keeps sending rows");
                break;
            }
            before = std::move(last);
        }
        if (pending.valid()) pending.wait();
        announce();
        CommitStored();
        Prune();
        return m_result;
    }

private:
    // The stored position, moved back by the overlap (as a bound on time alone): a row whose
    // publisher's clock lags lands behind rows already read, and is caught the next time.
    std::optional<TCachePosition> StartPosition()
    {
        std::optional<TCachePosition> position = ReadPosition(m_cache, m_kind);
        if (!position || !InWindow(m_now, *position)) return std::nullopt;
        if (m_env.Overlap.count() <= 0) return position;
        const QDateTime time =
            QDateTime::fromString(QString::fromStdString(NormalizeDateTimeText(position->AddTime)),
                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                .addSecs(-m_env.Overlap.count());
        TCachePosition early{DateTimeText(time), {}};
        if (!InWindow(m_now, early)) return std::nullopt;
        return early;
    }

    bool Stopping() const { return m_env.Stop && m_env.Stop->load(); }

    std::future<TFetched> Ask(const std::optional<TCachePosition>& after)
    {
        return std::async(
            std::launch::async,
            [this, sql = CacheLoadSql(m_kind, m_now, after, m_env.BatchRows)] { return Fetch(sql); });
    }

    void Fail(std::string why)
    {
        m_result.Error = std::move(why);
        Log(m_result.Error);
    }

    void Log(const std::string& text)
    {
        const std::string dir = m_env.LogDirectory.empty() ? TextLogDirectory() : m_env.LogDirectory;
        WriteTextLogIn(dir, DateTimeText(m_now) + ":" + m_plan.name + " " + text, m_now.date());
    }

    // On the asking thread: touches nothing of the load but the log.
    TFetched Fetch(const std::string& sql) const
    {
        TFetched got;
        TVxParcel in, out;
        in.PutCodePageString(PluginContract::kItemStrSql, sql);
        std::string code, text;
        if (!CallPlugin(m_env, in, out, code, text)) {
            const std::string dir = m_env.LogDirectory.empty() ? TextLogDirectory() : m_env.LogDirectory;
            WriteTextLogIn(
                dir, FailureLogLine(m_plan.name, std::string(PluginContract::kGetDetail), code, text, m_now),
                m_now.date());
            got.error = code + "-" + text;
            return got;
        }
        if (!out.GetDataSet(PluginContract::kItemCustomerList, got.records)) {
            got.error = "the reply holds no rows";
            return got;
        }
        got.ok = true;
        return got;
    }

    // The batch and the position after it in the open transaction, which commits once it holds
    // enough rows (or at the kind's end): the rows and their position always commit together.
    bool Store(const TRecordSet& records, const TCachePosition& last)
    {
        if (!m_open) {
            if (!m_cache.Begin()) {
                Fail("cache: " + m_cache.LastError());
                return false;
            }
            m_open = true;
        }
        const TLoadedRowInsert insert(m_kind, records);
        std::vector<TCacheValue> values;
        int stored = 0;
        for (int row = 0; row < records.RowCount(); ++row) {
            // A row the cache refuses (already there, pushed meanwhile, or a value that must be a
            // number is not) is skipped; the rest of the batch still counts.
            if (insert.Values(row, values) && m_cache.ExecBound(insert.Sql(), values)) ++stored;
        }
        if (!WritePosition(m_cache, m_kind, last)) {
            m_cache.Rollback();
            m_open = false;
            m_result.Stored -= m_uncommitted;
            m_uncommitted = 0;
            Fail("cache: " + m_cache.LastError());
            return false;
        }
        m_result.Stored += stored;
        m_uncommitted += stored;
        m_unitRows += records.RowCount();
        return m_unitRows < kCacheCommitRows || CommitStored();
    }

    bool CommitStored()
    {
        if (!m_open) return true;
        m_open = false;
        m_unitRows = 0;
        const int uncommitted = std::exchange(m_uncommitted, 0);
        if (m_cache.Commit()) return true;
        m_result.Stored -= uncommitted;
        Fail("cache: " + m_cache.LastError());
        return false;
    }

    void Prune()
    {
        m_cache.Exec(std::string("delete from ") + m_plan.table + " where Addtime<'" +
                     TimeBound(m_now.addSecs(-kWindowSeconds)) + "'");
    }

    TCacheKind m_kind;
    const TKindPlan& m_plan;
    const TCacheLoadEnv& m_env;
    TCacheSession& m_cache;
    QDateTime m_now;
    TCacheLoadResult m_result;
    std::optional<TCachePosition> m_firstAfter;
    std::future<TFetched> m_first;
    bool m_open = false;    // a transaction holds stored rows not yet committed
    int m_unitRows = 0;     // rows read into it
    int m_uncommitted = 0;  // rows stored in it
};

std::string CachePathOf(const TCacheLoadEnv& env)
{
    return env.CachePath.empty() ? CacheDbPath() : env.CachePath;
}

// The loader's session copies its write-ahead log back into the file once, after the load, rather
// than every thousand pages while it writes: pages that several batches change (the indexes')
// are then copied once. The window's own connection still copies back after its writes.
class TLoadSession : public TCacheSession {
public:
    explicit TLoadSession(const std::string& path) : TCacheSession(path)
    {
        if (Ok()) Exec("PRAGMA wal_autocheckpoint=0");
        // Room for a whole commit unit's changed pages (rows and index pages), so that none is
        // written to the log before its commit and then again.
        if (Ok()) Exec("PRAGMA cache_size=-32768");
    }
    ~TLoadSession()
    {
        if (Ok()) Exec("PRAGMA wal_checkpoint(PASSIVE)");
    }
};

// The load of a kind, or nothing when the cache cannot take it or the run is stopping (`failed`
// says why).
std::unique_ptr<TKindLoad> NewLoad(TCacheKind kind, const TCacheLoadEnv& env, TCacheSession& cache,
                                   TCacheLoadResult& failed)
{
    if (!cache.Ok() || !cache.Exec(kPositionTable)) {
        failed.Error = "cache: " + cache.LastError();
        return nullptr;
    }
    if (env.Stop && env.Stop->load()) {
        failed.Error = "stopped";
        return nullptr;
    }
    return std::make_unique<TKindLoad>(kind, env, cache);
}

}  // namespace

const char* CacheKindTable(TCacheKind kind)
{
    return Plan(kind).table;
}

const char* CacheKindLabel(TCacheKind kind)
{
    return Plan(kind).label;
}

std::string CacheLoadSql(TCacheKind kind, const QDateTime& now, const std::optional<TCachePosition>& after,
                         int rows)
{
    const TKindPlan& plan = Plan(kind);
    std::string sql = "select top " + std::to_string(rows) + " " + plan.columns + " from " + plan.table +
                      " where Addtime<'" + TimeBound(now) + "' and ";
    const std::optional<std::string> key = after ? SqlNumber(after->Key) : std::nullopt;
    if (after && key) {
        const std::string time = SqlEscape(after->AddTime);
        // The first bound repeats what the second implies, so that the server seeks its AddTime
        // index to the position instead of reading every row before it again for each batch.
        sql += "Addtime>='" + time + "' and (Addtime>'" + time + "' or (Addtime='" + time + "' and " +
               plan.keyColumn + ">" + *key + "))";
    } else if (after && after->Key.empty()) {
        sql += "Addtime>'" + SqlEscape(after->AddTime) + "'";
    } else {
        sql += "Addtime>'" + TimeBound(now.addSecs(-kWindowSeconds)) + "'";
    }
    return sql + " order by Addtime," + plan.keyColumn;
}

TCacheLoadResult LoadCacheKind(TCacheKind kind, const TCacheLoadEnv& env)
{
    TLoadSession cache(CachePathOf(env));
    TCacheLoadResult failed;
    const std::unique_ptr<TKindLoad> load = NewLoad(kind, env, cache, failed);
    return load ? load->Run({}) : failed;
}

std::optional<TCachePosition> CachePositionOf(TCacheKind kind, const std::string& cachePath)
{
    TCacheSession cache(cachePath);
    if (!cache.Ok() || !cache.Exec(kPositionTable)) return std::nullopt;
    return ReadPosition(cache, kind);
}

bool CacheRefreshDue(const std::string& storedDate, const QDate& today)
{
    if (storedDate == "DateUpdate") return false;
    const QString text = QString::fromStdString(NormalizeDateText(storedDate));
    QDate stored = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!stored.isValid()) stored = QDate::fromString(text, QStringLiteral("yyyy-MM-d"));
    // A date that cannot be read is replaced by today's after the fill.
    return !stored.isValid() || stored < today;
}

std::string CacheRefreshDateText(const QDate& today)
{
    return NormalizeDateText(today.toString(QStringLiteral("yyyy-MM-dd")).toStdString());
}

TCacheSyncReport RunCacheSync(const std::string& appConfigPath, const TCacheLoadEnv& env)
{
    TCacheSyncReport report;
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
    if (stored == "DateUpdate") return report;
    report.Enabled = true;

    TLoadSession cache(CachePathOf(env));
    report.Complete = true;
    // One call at a time still: a kind's first batch is asked for once the kind before it asks
    // for nothing more, and comes while that kind's last batch is stored.
    constexpr std::size_t kKinds = std::size(kCacheKinds);
    std::unique_ptr<TKindLoad> loads[kKinds];
    TCacheLoadResult refused[kKinds];
    loads[0] = NewLoad(kCacheKinds[0], env, cache, refused[0]);
    for (std::size_t i = 0; i < kKinds; ++i) {
        const auto askNext = [&, i] {
            if (i + 1 == kKinds) return;
            loads[i + 1] = NewLoad(kCacheKinds[i + 1], env, cache, refused[i + 1]);
            if (loads[i + 1]) loads[i + 1]->AskFirst();
        };
        TCacheLoadResult& result = report.Kinds[static_cast<int>(kCacheKinds[i])];
        if (loads[i]) {
            result = loads[i]->Run(askNext);
        } else {
            result = refused[i];
            askNext();
        }
        report.Complete = report.Complete && result.Complete;
    }
    const QDate today = (env.Now ? env.Now() : QDateTime::currentDateTime()).date();
    // An interrupted fill leaves the day open, so that the next login or catch-up finishes it.
    if (report.Complete && CacheRefreshDue(stored, today))
        config.WriteString(QStringLiteral("appconfig"), QStringLiteral("DateUpdate"),
                           QString::fromStdString(CacheRefreshDateText(today)));
    return report;
}
