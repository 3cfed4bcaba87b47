// The cache's mirror against kestrix-node on loopback, with a board of 20,000 new entries a day
// (10,000 cargo and 10,000 vehicle sources):
//   catch-up   a cache that mirrored the day before catches up the 20,000 entries of the last day,
//              beside the bare SQLite statements of the same work: the node's SELECTs of those
//              rows (the loader's own batch statements, as the node translates them, straight on
//              the node's file, every column read) and the inserts that store them in the cache
//              (one transaction of prepared inserts, then the same deletes of rows older than two
//              days); five rounds of the three in turn, every run on a fresh copy of the same
//              file, medians of the times and of the rounds' ratios
//   first login  the two login steps through the data module with 2 × 20,000 entries on the
//              server, until the login returns (the main window shows then) and until the
//              background fill has finished; and the task connections the pool opened meanwhile
// Starts its own node with the demo data set, works in a temporary folder, and stops the node
// and removes every file it made before it ends. Needs nothing else running.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "CacheDb.h"
#include "CacheLoader.h"
#include "CacheSync.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "DllPlugin.h"
#include "IniProfile.h"
#include "LdbSchema.h"
#include "Login.h"
#include "NodeDatabase.h"
#include "NodeProcess.h"
#include "ServerCall.h"
#include "Settings.h"
#include "SocketPool.h"
#include "SqlDialect.h"
#include "UserConnection.h"
#include "VxMisc.h"
#include "VxParcel.h"
#include "WireProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPerDay = 20000;  // half cargo, half vehicle sources
constexpr int kRuns = 5;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string ServerTime(qint64 msAgo)
{
    return QDateTime::currentDateTime().addMSecs(-msAgo).toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
}

// `count` entries spread evenly from `fromMsAgo` to `toMsAgo`, alternately cargo and vehicle.
bool Publish(const TNodeDatabase& ldb, const std::string& userId, int count, qint64 fromMsAgo, qint64 toMsAgo)
{
    std::string sql = "BEGIN;";
    for (int i = 0; i < count; ++i) {
        const std::string when = ServerTime(fromMsAgo - (fromMsAgo - toMsAgo) * i / count);
        const std::string from = std::to_string(110000 + i % 300), to = std::to_string(320000 + i % 500);
        if (i % 2 == 0)
            sql +=
                "insert into "
                "T_SourceInformation(StartArea,ArrivedArea,FoodName,Weight,InforNote,UserId,AddTime,"
                "InsertTime,Mileage,IsPass,Grade) values(" +
                from + "," + to + ",'钢材" + std::to_string(i % 97) + "','" + std::to_string(5 + i % 30) +
                "吨','急需13米平板车，价格面议，装车快，现金结算。'," + userId + ",'" + when + "','" + when +
                "','" + std::to_string(100 + i % 1900) + "',1,1);";
        else
            sql +=
                "insert into T_CarInformation(Title,StartArea,ArrivedArea,CarNote,UserId,AddTime,InsertTime,"
                "CarWeight,CarLength,CarNumber,IsPass,Grade) values('回程车" +
                std::to_string(i % 89) + "'," + from + "," + to + ",'车况良好，可长途，求货。'," + userId +
                ",'" + when + "','" + when + "','" + std::to_string(10 + i % 20) + "','" +
                std::to_string(6 + i % 11) + "','浙A" + std::to_string(10000 + i % 89999) + "',1,1);";
    }
    return ldb.Exec(sql + "COMMIT;");
}

bool CopyFresh(const QString& from, const QString& to)
{
    for (const char* tail : {"", "-wal", "-shm"}) QFile::remove(to + tail);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

void WriteRefreshDate(const QString& dir, const char* date)
{
    IniProfile(dir + "/AppConfig.ini").WriteString("appconfig", "DateUpdate", date);
}

// The rows of `table` in `file` that `before` does not hold, all columns as text or null.
struct TRows {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
};
TRows NewRows(const std::string& file, const std::string& before, const char* table, const char* key)
{
    TRows out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db, ("attach '" + before + "' as b").c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    const std::string sql = std::string("select * from main.") + table + " where " + key +
                            " not in (select " + key + " from b." + table + ")";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    for (int i = 0; i < sqlite3_column_count(s); ++i) out.columns.push_back(sqlite3_column_name(s, i));
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::vector<std::optional<std::string>> row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            row.push_back(text ? std::optional<std::string>(text) : std::nullopt);
        }
        out.rows.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// The bare statements: the rows in one transaction of prepared inserts, then the deletes of rows
// older than two days, with the cache's own journal settings.
double BareInserts(const std::string& file, const std::vector<std::pair<const char*, TRows>>& tables)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    const std::string bound = ServerTime(48LL * 3600 * 1000).substr(0, 19);
    const auto start = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& [table, rows] : tables) {
        std::string sql = std::string("insert into ") + table + "(";
        std::string marks;
        for (std::size_t i = 0; i < rows.columns.size(); ++i) {
            sql += (i ? "," : "") + rows.columns[i];
            marks += i ? ",?" : "?";
        }
        sql += ") values(" + marks + ")";
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        for (const auto& row : rows.rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (row[i])
                    sqlite3_bind_text(s, static_cast<int>(i + 1), row[i]->c_str(), -1, SQLITE_STATIC);
                else
                    sqlite3_bind_null(s, static_cast<int>(i + 1));
            }
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    for (const char* table : {"T_SourceInformation", "T_CarInformation", "T_SpecialLine"})
        sqlite3_exec(db, (std::string("delete from ") + table + " where Addtime<'" + bound + "'").c_str(),
                     nullptr, nullptr, nullptr);
    const double ms = Ms(Clock::now() - start);
    sqlite3_close(db);
    return ms;
}

// The bare reads: the loader's batch statements, translated as the node translates them (on the
// tables themselves, not the node's per-caller views), each prepared and stepped to its end on
// the node's own file with every column of every row read, as the node reads them.
double BareSelects(const std::string& file, const std::vector<std::string>& statements, int& rows)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<std::string> sqlite;
    for (const std::string& sql : statements)
        sqlite.push_back(SqlDialect::Translate(sql, &LdbSchema::ColumnTypeOf).sql);
    rows = 0;
    std::size_t bytes = 0;
    const auto start = Clock::now();
    for (const std::string& sql : sqlite) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bare select refused: %s\n", sqlite3_errmsg(db));
            rows = -1;
            break;
        }
        const int columns = sqlite3_column_count(s);
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(s, c)) {
                    case SQLITE_INTEGER:
                        bytes += static_cast<std::size_t>(sqlite3_column_int64(s, c)) & 1;
                        break;
                    case SQLITE_NULL:
                        break;
                    default:
                        bytes += sqlite3_column_bytes(s, c) + (sqlite3_column_text(s, c) != nullptr);
                }
            }
        }
        sqlite3_finalize(s);
    }
    const double ms = Ms(Clock::now() - start);
    sqlite3_close(db);
    if (bytes == 0) rows = -1;  // read nothing: not the same work
    return ms;
}

int Count(const std::string& file, const char* table)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, (std::string("select count(*) from ") + table).c_str(), -1, &s, nullptr);
    const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

void WriteConf(const QString& dir, const TNodeProcess& node)
{
    IniProfile conf(dir + "/" + Settings::kConfFileName, IniProfile::Create::OwnerOnly);
    conf.WriteInteger("Connection", "UserNodeMsgPort", node.MessagePort());
    conf.WriteInteger("Connection", "UserNodeTaskPort", node.TaskPort());
    conf.WriteInteger("Connection", "RootNodeAddressingPort", node.AddressingPort());
}

int Run(const QTemporaryDir& work)
{
    TNodeOptions options;
    options.demo = true;
    TNodeProcess node(options);
    if (!node.Started() || node.DemoAccounts().empty()) {
        std::fprintf(stderr, "kestrix-node did not start: %s\n", node.Error().c_str());
        return 1;
    }
    const TNodeProcess::Account& account = node.DemoAccounts().front();
    const TNodeDatabase ldb(node.DatabasePath());
    const std::string userId =
        ldb.Value("select UserId from T_User where LoginName='" + account.loginName + "'");
    constexpr qint64 kHour = 3600LL * 1000;
    // The day before: from 47 to 25 hours ago; the demo rows of the last day make way for the
    // bench's own, so that the day before ends 25 hours ago.
    const std::string dayEnd = ServerTime(25 * kHour);
    if (!ldb.Exec("delete from T_SourceInformation where AddTime>'" + dayEnd +
                  "'; delete from T_CarInformation where AddTime>'" + dayEnd +
                  "'; delete from T_SpecialLine where AddTime>'" + dayEnd + "';") ||
        !Publish(ldb, userId, kPerDay, 47 * kHour, 25 * kHour))
        return 1;

    const QString client = work.filePath("client");
    QDir().mkpath(client);
    WriteConf(client, node);
    Settings::SetProgramDirectory(client);

    // A pool of its own, so that the first login below starts with the program's pool empty.
    TSocketPool pool;
    TUserConnection conn;
    conn.SetSocketPool(&pool);
    conn.SetTransferKey(TNodeProcess::kTransferKey);
    conn.SetRootNodeId(TNodeProcess::kNodeId);
    conn.SetRootNodeAddress(node.Address());
    conn.SetRootNodeAddressingPort(node.AddressingPort());
    conn.SetUserNodeId(TNodeProcess::kNodeId);
    conn.SetUserNodeAddress(node.Address());
    conn.SetUserNodeMsgPort(node.MessagePort());
    conn.SetUserNodeTaskPort(node.TaskPort());
    conn.SetUserId(account.loginName);
    conn.SetUserPassword(account.password);
    if (!conn.Connect() || !conn.Login()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    TDllPlugin plugin;
    plugin.SetTaskTimeout(10);
    plugin.SetUserConnection(&conn);
    TCacheLoadEnv env;
    env.Plugin = &plugin;
    env.Connection = &conn;
    env.LogDirectory = client.toStdString();

    // The cache as the day before left it.
    const QString yesterday = work.filePath("yesterday.db");
    const QString cache = client + "/CustDateFile.db";
    env.CachePath = cache.toStdString();
    CopyFresh(DeliveredCacheSource(), cache);
    WriteRefreshDate(client, "2000-01-01");
    if (!RunCacheSync((client + "/AppConfig.ini").toStdString(), env).Complete) return 1;
    CopyFresh(cache, yesterday);

    // The last day: from 24 hours to a minute ago.
    if (!Publish(ldb, userId, kPerDay, 24 * kHour, 60 * 1000)) return 1;

    // The time spent in the server calls, apart from storing, and the statements they ran.
    double callMs = 0;
    std::vector<std::string> statements;
    TCacheLoadEnv timed = env;
    timed.Call = [&](const std::string& function, const TVxParcel& in, TVxParcel& out, std::string& code,
                     std::string& text) {
        statements.push_back(in.GetCodePageString(PluginContract::kItemStrSql));
        const auto start = Clock::now();
        TServerCall server(&plugin, &conn);
        const bool ok = server.Call(function, in, out);
        code = server.ErrorCode();
        text = server.ErrorText();
        callMs += Ms(Clock::now() - start);
        return ok;
    };
    // One catch-up gives the rows and the statements the bare work repeats.
    const auto catchUpOnce = [&](double& ms, int& read) {
        CopyFresh(yesterday, cache);
        WriteRefreshDate(client, "2000-01-01");
        callMs = 0;
        statements.clear();
        const auto start = Clock::now();
        const TCacheSyncReport report = RunCacheSync((client + "/AppConfig.ini").toStdString(), timed);
        ms = Ms(Clock::now() - start);
        read = report.Of(TCacheKind::Source).Read + report.Of(TCacheKind::Car).Read +
               report.Of(TCacheKind::SpecialLine).Read;
        return report.Complete;
    };
    double ms = 0;
    int read = 0;
    if (!catchUpOnce(ms, read)) return 1;
    const std::vector<std::pair<const char*, TRows>> rows = {
        {"T_SourceInformation",
         NewRows(cache.toStdString(), yesterday.toStdString(), "T_SourceInformation", "InforId")},
        {"T_CarInformation",
         NewRows(cache.toStdString(), yesterday.toStdString(), "T_CarInformation", "InforId")},
    };
    // Then the three in turn, so that a change in the machine's other load falls on each alike;
    // a ratio is the median of the rounds' own ratios.
    std::vector<double> catchUp, bare, selects, calls, ratioAll, ratioInserts;
    const QString bareFile = work.filePath("bare.db");
    for (int run = 0; run < kRuns; ++run) {
        int again = 0, selected = 0;
        if (!catchUpOnce(ms, again)) return 1;
        catchUp.push_back(ms);
        calls.push_back(callMs);
        selects.push_back(BareSelects(node.DatabasePath(), statements, selected));
        CopyFresh(yesterday, bareFile);
        bare.push_back(BareInserts(bareFile.toStdString(), rows));
        if (again != read || selected != read) {
            std::fprintf(stderr, "rows read: catch-up %d, then %d, bare selects %d\n", read, again, selected);
            return 1;
        }
        ratioAll.push_back(catchUp.back() / (selects.back() + bare.back()));
        ratioInserts.push_back(catchUp.back() / bare.back());
    }
    conn.Logout();
    conn.Disconnect();

    std::printf("catch-up after a day away: %d entries read (%zu cargo + %zu vehicle new to the cache)\n",
                read, rows[0].second.rows.size(), rows[1].second.rows.size());
    std::printf("  catch-up from kestrix-node, median of %d    %8.1f ms\n", kRuns, Median(catchUp));
    std::printf("    of it in the server calls                %8.1f ms\n", Median(calls));
    std::printf("    the rest: storing, and waiting for a call %8.1f ms\n", Median(catchUp) - Median(calls));
    std::printf("  bare SQLite, median of %d: node's selects (%zu) %8.1f ms\n", kRuns, statements.size(),
                Median(selects));
    std::printf("                     cache inserts + deletes  %8.1f ms\n", Median(bare));
    std::printf("  ratio to selects + inserts                 %8.2f   (goal <= 1.5)\n", Median(ratioAll));
    std::printf("  ratio to inserts alone                     %8.2f\n", Median(ratioInserts));

    // First login of the day with both days on the server, through the data module.
    const QString fresh = work.filePath("login");
    QDir().mkpath(fresh);
    WriteConf(fresh, node);
    CopyFresh(DeliveredCacheSource(), fresh + "/CustDateFile.db");
    WriteRefreshDate(fresh, "2000-01-01");
    Settings::SetProgramDirectory(fresh);
    double loginMs = 0, fillMs = 0;
    std::uint64_t connections = 0;
    int updates = 0;
    bool complete = false;
    {
        TDataModule1 module;
        DataModule1 = &module;
        module.DataModuleCreate();
        QObject::connect(module.CacheSync(), &TCacheSync::progress, [&](const QString&) { ++updates; });
        QObject::connect(module.CacheSync(), &TCacheSync::finished, [&](bool done) { complete = done; });
        const std::uint64_t opened = TSocketPool::Instance().OpenedCount();
        const auto start = Clock::now();
        const bool in = LoginResult::IsSuccess(module.CheckUserInfo(account.loginName, account.password)) &&
                        LoginResult::IsSuccess(module.UserConnLogin(account.loginName, account.password));
        loginMs = Ms(Clock::now() - start);
        WaitProcessingMessagesUntil([&] { return !module.CacheSync()->Running(); }, 120000);
        fillMs = Ms(Clock::now() - start);
        connections = TSocketPool::Instance().OpenedCount() - opened;
        module.UserConnLogout();
        CloseCacheDb();
        DataModule1 = nullptr;
        if (!in) {
            std::fprintf(stderr, "the data module's login failed\n");
            return 1;
        }
    }
    const std::string filled = (fresh + "/CustDateFile.db").toStdString();
    std::printf("first login with 2 x %d entries on the server\n", kPerDay);
    std::printf("  login steps, until the main window shows   %8.1f ms   (goal < 1500 ms)\n", loginMs);
    std::printf(
        "  background fill finished (%s)        %8.1f ms   %d cargo + %d vehicle rows, %d progress "
        "texts\n",
        complete ? "complete" : "INCOMPLETE", fillMs, Count(filled, "T_SourceInformation"),
        Count(filled, "T_CarInformation"), updates);
    std::printf("  task connections opened by the pool        %8llu\n",
                static_cast<unsigned long long>(connections));
    Settings::SetProgramDirectory({});
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    if (!work.isValid()) return 1;
    return Run(work);
}
