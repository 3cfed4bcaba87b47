/*
 * Tests the catch-up loader, which copies the last two days of three server tables into the cache.
 * CacheLoadSql builds one page's statement from the clock and an optional stored position (time
 * plus key). LoadCacheKind sends pages through env.Call, stores each batch and saves the position,
 * and RunCacheSync runs every kind in order and advances DateUpdate in AppConfig.ini only after a
 * complete run. FakeBoard answers GetDetail from an in-memory SQLite database and records every
 * statement it gets. CacheLoaderTest builds the environment from it with a clock the tests move.
 */
#include "CacheFixture.h"

#include "CacheLoader.h"
#include "DataHelpers.h"
#include "IniProfile.h"
#include "VxParcel.h"
#include "WireProtocol.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

namespace {

// This is the fixed clock. Env's Now returns the fixture's `now`, which starts here and which
// tests move between runs.
const QDateTime kNow(QDate(2024, 5, 10), QTime(12, 0, 0));

// The server's board: the three tables in an SQLite database of their own. "GetDetail" runs the
// loader's statement there with "top N" written as SQLite's LIMIT, so paging, bounds and order
// behave as on a server; a test may make a call fail or answer something else instead.
class FakeBoard {
public:
    // The three tables use integer primary keys and text times. Their time bounds therefore
    // compare as strings in "yyyy-MM-dd HH:mm:ss.zzz" form, as the loader's statements expect.
    FakeBoard()
    {
        sqlite3_open(":memory:", &m_db);
        Run("create table T_SourceInformation(InforId integer primary key, StartArea, ArrivedArea, FoodName,"
            " InforNote, UserId, Addtime text, Inquires, IsPass, Grade, Note1, Note2, IsComplete, "
            "InsertTime)");
        Run("create table T_CarInformation(InforId integer primary key, StartArea, ArrivedArea, CarItemId,"
            " CarNote, UserId, CarState, Grade, IsComplete, Inquires, IsChange, Title, AddTime text, Unit, "
            "IsPass,"
            " CarWeight, CarLength, CarNumber, InsertTime, Mileage)");
        Run("create table T_SpecialLine(Sid integer primary key, StartArea, ArrivedArea, UserId, OneWay,"
            " CargoType, PackWay, LineName, Requirement, Introductions, Unit, AddTime text)");
    }
    ~FakeBoard() { sqlite3_close(m_db); }

    // ASSERT inside this void helper returns only from the helper, but it still marks the test as
    // failed.
    void Run(const std::string& sql)
    {
        ASSERT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    // A row published at `time` ("yyyy-MM-dd HH:mm:ss", stored with milliseconds as a server does).
    void Publish(const char* table, int id, const std::string& time)
    {
        // The source table names its time column Addtime, the others AddTime. Every row gets areas
        // 3 and 9, user 8, and the time with ".000" appended.
        const bool line = std::string(table) == "T_SpecialLine";
        Run(std::string("insert into ") + table +
            (line                                       ? "(Sid,StartArea,ArrivedArea,UserId,AddTime)"
             : std::string(table) == "T_CarInformation" ? "(InforId,StartArea,ArrivedArea,UserId,AddTime)"
                                                        : "(InforId,StartArea,ArrivedArea,UserId,Addtime)") +
            " values(" + std::to_string(id) + ",3,9,8,'" + time + ".000')");
    }
    // `count` rows from `firstId` on, `step` seconds apart from `start` (0: all at one second).
    void PublishMany(const char* table, int firstId, int count, const QDateTime& start, int step)
    {
        // With step 0 every row shares one second, e.g. 37 rows at the same time.
        for (int i = 0; i < count; ++i)
            Publish(table, firstId + i, DateTimeText(start.addSecs(static_cast<qint64>(i) * step)));
    }

    TPluginCall Call()
    {
        // Each call's statement is recorded before any failure check, so failing calls are counted
        // too.
        return [this](const std::string& function, const TVxParcel& in, TVxParcel& out, std::string& code,
                      std::string& text) {
            EXPECT_EQ(function, "GetDetail");
            const std::string sql = in.GetCodePageString(PluginContract::kItemStrSql);
            statements.push_back(sql);
            // The size is taken after the push. With failAfter 2, the first two calls succeed and
            // the third and later fail; with 0, even the first fails.
            if (failAfter >= 0 && static_cast<int>(statements.size()) > failAfter) {
                code = "0205307";
                text = "Communication error on commit task.";
                return false;
            }
            // When a test sets answer, its record set is returned for every statement and the
            // tables are not read.
            if (answer) {
                out.PutBinary(PluginContract::kItemCustomerList, answer(sql).SaveToBytes());
                return true;
            }
            out.PutBinary(PluginContract::kItemCustomerList, Select(sql).SaveToBytes());
            return true;
        };
    }

    std::vector<std::string> statements;
    int failAfter = -1;                                    // calls after this many fail
    std::function<TRecordSet(const std::string&)> answer;  // replaces the board's answer

private:
    // The statement must begin "select top N ". It is rewritten as "select <rest> limit N", e.g.
    // "select top 10 [InforId]… order by Addtime,InforId" becomes "select [InforId]… order by
    // Addtime,InforId limit 10".
    TRecordSet Select(const std::string& sql)
    {
        std::smatch top;
        EXPECT_TRUE(std::regex_search(sql, top, std::regex("^select top (\\d+) ")));
        const std::string local = "select " + sql.substr(top.length()) + " limit " + top[1].str();
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, local.c_str(), -1, &stmt, nullptr), SQLITE_OK) << local;
        TRecordSet set;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            set.AddColumn(sqlite3_column_name(stmt, i), TFieldKind::Text);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            set.AppendRow();
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                if (const auto* v = sqlite3_column_text(stmt, i))
                    set.SetValue(i, TFieldValue::Text(reinterpret_cast<const char*>(v)));
        }
        sqlite3_finalize(stmt);
        // The cursor is rewound so the loader reads from the first row.
        set.First();
        return set;
    }

    sqlite3* m_db = nullptr;
};

class CacheLoaderTest : public CacheFixture {
protected:
    // Overlap is zero, so the window starts exactly at the stored position unless a test widens
    // it. Now reads `now` at call time, so moving the clock changes later runs.
    TCacheLoadEnv Env(int batchRows = 10)
    {
        TCacheLoadEnv env;
        env.Call = board.Call();
        env.CachePath = m_path;
        env.LogDirectory = m_dir.path().toStdString();
        env.Now = [this] { return now; };
        env.BatchRows = batchRows;
        env.Overlap = std::chrono::seconds(0);
        return env;
    }
    std::string Config() const { return m_dir.filePath("AppConfig.ini").toStdString(); }
    void SetRefreshDate(const char* date)
    {
        IniProfile(QString::fromStdString(Config())).WriteString("appconfig", "DateUpdate", date);
    }
    std::string RefreshDate() const
    {
        return IniProfile(QString::fromStdString(Config()))
            .ReadString("appconfig", "DateUpdate", "")
            .toStdString();
    }
    int Count(const char* table) { return std::stoi(Scalar(std::string("select count(*) from ") + table)); }
    QString Log() const
    {
        // The log file is named after the clock's date, e.g. "2024-05-10.txt". An absent file
        // reads as empty.
        QFile log(m_dir.filePath(now.date().toString("yyyy-MM-dd") + ".txt"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    FakeBoard board;
    QDateTime now = kNow;
};

}  // namespace

TEST(CacheLoadSql, KeepsTheColumnListsAndPagesOnTimeAndKey)
{
    const std::string sourceHead =
        "select top 5000 [InforId],[StartArea],[ArrivedArea],[FoodName],[InforNote],[UserId],[Addtime],"
        "[Inquires],[IsPass],[Grade],[Note1],[Note2],[IsComplete],[InsertTime] from T_SourceInformation ";
    // Without a position, the window runs strictly between now minus 48 hours (2024-05-08
    // 12:00:00) and now. Rows are ordered by time then key, and the page size defaults to 5000.
    EXPECT_EQ(CacheLoadSql(TCacheKind::Source, kNow, std::nullopt),
              sourceHead +
                  "where Addtime<'2024-05-10 12:00:00' and Addtime>'2024-05-08 12:00:00' "
                  "order by Addtime,InforId");
    // With a position, rows at its time are kept only if their key is larger, and later rows are
    // all kept. This resumes exactly after the last stored row.
    EXPECT_EQ(CacheLoadSql(TCacheKind::Source, kNow, TCachePosition{"2024-05-10 11:00:00.000", "42"}),
              sourceHead +
                  "where Addtime<'2024-05-10 12:00:00' and Addtime>='2024-05-10 11:00:00.000' and "
                  "(Addtime>'2024-05-10 11:00:00.000' or (Addtime='2024-05-10 11:00:00.000' and InforId>42)) "
                  "order by Addtime,InforId");
    // The fourth argument sets the page size, here 30.
    EXPECT_EQ(
        CacheLoadSql(TCacheKind::Car, kNow, std::nullopt, 30),
        "select top 30 [InforId],[StartArea],[ArrivedArea],[CarItemId],[CarNote],[UserId],[CarState],"
        "[Grade],[IsComplete],[Inquires],[IsChange],[Title],[AddTime],[Unit],[IsPass],[CarWeight],"
        "[CarLength],[CarNumber],[InsertTime],[Mileage] from T_CarInformation where Addtime<'2024-05-10 "
        "12:00:00' and Addtime>'2024-05-08 12:00:00' order by Addtime,InforId");
    EXPECT_EQ(CacheLoadSql(TCacheKind::SpecialLine, kNow, TCachePosition{"2024-05-09 10:00:00.000", "7"}),
              "select top 5000 [Sid],[StartArea],[ArrivedArea],[UserId],[OneWay],[CargoType],[PackWay],"
              "[LineName],[Requirement],[Introductions],[Unit],[AddTime] from T_SpecialLine where "
              "Addtime<'2024-05-10 12:00:00' and Addtime>='2024-05-09 10:00:00.000' and (Addtime>'2024-05-09 "
              "10:00:00.000' or (Addtime='2024-05-09 "
              "10:00:00.000' and Sid>7)) order by Addtime,Sid");
    // A quote in a stored time cannot leave the literal; a key that is no number is not used.
    EXPECT_EQ(CacheLoadSql(TCacheKind::Source, kNow, TCachePosition{"x", "1 or 1=1"}),
              sourceHead +
                  "where Addtime<'2024-05-10 12:00:00' and Addtime>'2024-05-08 12:00:00' "
                  "order by Addtime,InforId");
    // A quote inside the stored time is doubled inside the literal.
    EXPECT_NE(CacheLoadSql(TCacheKind::Source, kNow, TCachePosition{"a'b", "1"}).find("'a''b'"),
              std::string::npos);
}

// Rows sharing one second with more rows than a batch holds: a time-only bound either repeats the
// second for ever or (with ">") skips what was left of it.
TEST_F(CacheLoaderTest, RowsSharingOneSecondBeyondABatchAreAllMirrored)
{
    // Each case publishes rows before the shared second, rows in it, and rows after it.
    struct Case {
        const char* name;
        int before, sameSecond, after;
    };
    const Case cases[] = {
        {"a batch wholly on one second", 3, 10, 2},
        {"one second over several batches", 5, 37, 4},
        {"the last batch ends on the second", 0, 20, 0},
    };
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the board, the cache and the position table makes each case start without a
        // position. Adding 1000 to id, with +100 and +200 per group, keeps all ids apart.
        board.Run("delete from T_SourceInformation");
        ASSERT_EQ(ExecCacheSql("delete from T_SourceInformation"), "1");
        ASSERT_EQ(ExecCacheSql("drop table if exists T_CacheLoadPosition"), "1");
        const QDateTime second = kNow.addSecs(-3600);
        // The "before" rows fall 60 s apart starting 600 s before the second, e.g. at -600 to -360
        // s for 5 rows, so all of them precede it. The "after" rows begin 1 s after it.
        board.PublishMany("T_SourceInformation", id, c.before, second.addSecs(-600), 60);
        board.PublishMany("T_SourceInformation", id + 100, c.sameSecond, second, 0);
        board.PublishMany("T_SourceInformation", id + 200, c.after, second.addSecs(1), 1);
        id += 1000;
        const TCacheLoadResult result = LoadCacheKind(TCacheKind::Source, Env(10));
        EXPECT_TRUE(result.Complete) << result.Error;
        // With batches of 10, the middle case's 5 + 37 + 4 = 46 rows need several pages, and every
        // row must be read exactly once.
        EXPECT_EQ(result.Read, c.before + c.sameSecond + c.after);
        EXPECT_EQ(Count("T_SourceInformation"), c.before + c.sameSecond + c.after);
    }
}

TEST_F(CacheLoaderTest, EachBatchIsOneTransactionWithItsPosition)
{
    board.PublishMany("T_CarInformation", 1, 25, kNow.addSecs(-7200), 10);
    const TCacheLoadResult result = LoadCacheKind(TCacheKind::Car, Env(10));
    EXPECT_TRUE(result.Complete);
    EXPECT_EQ(result.Stored, 25);
    // 25 rows give pages of 10, 10 and 5. The short page ends the kind, so 3 calls.
    EXPECT_EQ(board.statements.size(), 3u);  // 10 + 10 + 5
    const auto position = CachePositionOf(TCacheKind::Car, m_path);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->Key, "25");
    // The last row is id 25 at 24 × 10 s = 240 s after the first. The position keeps the server's
    // ".000", while the cache row drops it (next check).
    EXPECT_EQ(position->AddTime, DateTimeText(kNow.addSecs(-7200 + 240)) + ".000");
    // Times are stored as the cache keeps them.
    EXPECT_EQ(Scalar("select AddTime from T_CarInformation where InforId=25"),
              DateTimeText(kNow.addSecs(-7200 + 240)));
}

TEST_F(CacheLoaderTest, AnInterruptedFillLeavesTheDayOpenAndTheNextRunResumesIt)
{
    SetRefreshDate("2024-05-09");
    // 35 rows 600 s apart from 40 h ago all lie inside the 48 h window. The third call fails after
    // 2 × 10 rows are stored.
    board.PublishMany("T_SourceInformation", 1, 35, kNow.addSecs(-40 * 3600), 600);
    board.PublishMany("T_CarInformation", 1, 5, kNow.addSecs(-3600), 60);
    board.failAfter = 2;  // the node goes away during the third request
    TCacheSyncReport report = RunCacheSync(Config(), Env(10));
    EXPECT_TRUE(report.Enabled);
    EXPECT_FALSE(report.Complete);
    EXPECT_FALSE(report.Of(TCacheKind::Source).Complete);
    EXPECT_EQ(report.Of(TCacheKind::Source).Read, 20);
    // The error joins the call's code and text with "-". DateUpdate stays on the earlier day.
    EXPECT_EQ(report.Of(TCacheKind::Source).Error, "0205307-Communication error on commit task.");
    EXPECT_EQ(RefreshDate(), "2024-05-09");
    EXPECT_EQ(Count("T_SourceInformation"), 20);
    EXPECT_TRUE(Log().contains("Load2daySource调用GetDetail失败！Error=0205307")) << Log().toStdString();

    // Meanwhile a row arrives pushed, newer than everything the fill had read.
    ASSERT_EQ(ExecCacheSql("insert into T_SourceInformation(InforId,AddTime) values(99,'" +
                           DateTimeText(kNow.addSecs(-60)) + "')"),
              "1");
    board.Publish("T_SourceInformation", 99, DateTimeText(kNow.addSecs(-60)));

    board.failAfter = -1;
    board.statements.clear();
    // On the second run the 15 remaining rows plus row 99 arrive. Row 99 is kept once, so 35 + 1 =
    // 36, and the day advances to the clock's date.
    now = kNow.addSecs(600);
    report = RunCacheSync(Config(), Env(10));
    EXPECT_TRUE(report.Complete);
    for (const TCacheKind kind : kCacheKinds) EXPECT_TRUE(report.Of(kind).Complete) << CacheKindTable(kind);
    // It went on after the last stored row, not after the pushed one, nor from the start.
    ASSERT_FALSE(board.statements.empty());
    EXPECT_NE(board.statements.front().find("and InforId>20)"), std::string::npos)
        << board.statements.front();
    EXPECT_EQ(Count("T_SourceInformation"), 36);
    EXPECT_EQ(Count("T_CarInformation"), 5);
    EXPECT_EQ(RefreshDate(), "2024-05-10");
}

// The next kind's first batch is asked for while the kind before it still stores: the calls stay
// one at a time (the plug-in serves one caller) and in kind order, and every row arrives.
TEST_F(CacheLoaderTest, KindsFollowOneAnotherWithOneCallAtATime)
{
    SetRefreshDate("2024-05-09");
    board.PublishMany("T_SourceInformation", 1, 25, kNow.addSecs(-7200), 10);
    board.PublishMany("T_CarInformation", 1, 25, kNow.addSecs(-7200), 10);
    board.PublishMany("T_SpecialLine", 1, 5, kNow.addSecs(-7200), 10);
    TCacheLoadEnv env = Env(10);
    // The wrapper counts calls in progress; a peak of 1 proves no two calls overlapped.
    std::atomic<int> inFlight{0}, most{0};
    env.Call = [call = env.Call, &inFlight, &most](const std::string& function, const TVxParcel& in,
                                                   TVxParcel& out, std::string& code, std::string& text) {
        const int now = ++inFlight;
        if (now > most) most = now;
        // Long enough for an overlapping call to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const bool ok = call(function, in, out, code, text);
        --inFlight;
        return ok;
    };
    const TCacheSyncReport report = RunCacheSync(Config(), env);
    EXPECT_TRUE(report.Complete);
    EXPECT_EQ(most, 1);
    std::vector<std::string> tables;
    // The table each statement reads gives the call order. 25 rows take 3 calls per kind, and 5
    // lines take one short page.
    for (const std::string& sql : board.statements) {
        for (const char* table : {"T_SourceInformation", "T_CarInformation", "T_SpecialLine"})
            if (sql.find(std::string(" from ") + table + " ") != std::string::npos) tables.push_back(table);
    }
    const std::vector<std::string> expected = {
        "T_SourceInformation", "T_SourceInformation", "T_SourceInformation", "T_CarInformation",
        "T_CarInformation",    "T_CarInformation",    "T_SpecialLine"};
    EXPECT_EQ(tables, expected);
    EXPECT_EQ(Count("T_SourceInformation"), 25);
    EXPECT_EQ(Count("T_CarInformation"), 25);
    EXPECT_EQ(Count("T_SpecialLine"), 5);
}

TEST_F(CacheLoaderTest, EveryLoginCatchesUpWhatWasPublishedWhileAway)
{
    // DateUpdate already equals today, yet the run still loads. A catch-up happens on every sync,
    // not only when the day is due.
    SetRefreshDate("2024-05-10");  // the day's fill is done already
    board.PublishMany("T_SpecialLine", 1, 4, kNow.addSecs(-7200), 60);
    ASSERT_TRUE(RunCacheSync(Config(), Env()).Complete);
    EXPECT_EQ(Count("T_SpecialLine"), 4);

    // Published while the client was closed, one of them in the very second of the last row read.
    board.Publish("T_SpecialLine", 10, DateTimeText(kNow.addSecs(-7200 + 180)));
    board.PublishMany("T_SpecialLine", 11, 3, kNow.addSecs(600), 60);
    board.statements.clear();
    now = kNow.addSecs(3600);
    const TCacheSyncReport report = RunCacheSync(Config(), Env());
    EXPECT_TRUE(report.Complete);
    // Read counts the 4 new rows: id 10 plus the 3 published after kNow, all before the new clock.
    EXPECT_EQ(report.Of(TCacheKind::SpecialLine).Read, 4);
    EXPECT_EQ(Count("T_SpecialLine"), 8);
    EXPECT_EQ(RefreshDate(), "2024-05-10");
}

// A publisher whose clock lags writes rows behind what a catch-up has already read; the next run
// starts the overlap earlier and still finds them.
TEST_F(CacheLoaderTest, ALateRowBehindThePositionIsCaughtWithinTheOverlap)
{
    struct Case {
        const char* name;
        int overlapSeconds;
        int lateBySeconds;
        int expected;
    };
    const Case cases[] = {
        {"no overlap", 0, 120, 3},
        {"within the overlap", 600, 120, 4},
        {"beyond the overlap", 600, 900, 3},
    };
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.Run("delete from T_CarInformation");
        ASSERT_EQ(ExecCacheSql("delete from T_CarInformation"), "1");
        ASSERT_EQ(ExecCacheSql("drop table if exists T_CacheLoadPosition"), "1");
        const QDateTime newest = kNow.addSecs(-3600);
        // The three rows lie 120 s, 60 s and 0 s before `newest`. The late row then appears
        // `lateBySeconds` before `newest`, behind the stored position.
        board.PublishMany("T_CarInformation", id, 3, newest.addSecs(-120), 60);
        TCacheLoadEnv env = Env();
        env.Overlap = std::chrono::seconds(c.overlapSeconds);
        ASSERT_TRUE(LoadCacheKind(TCacheKind::Car, env).Complete);
        board.Publish("T_CarInformation", id + 10, DateTimeText(newest.addSecs(-c.lateBySeconds)));
        const TCacheLoadResult result = LoadCacheKind(TCacheKind::Car, env);
        EXPECT_TRUE(result.Complete);
        // With no overlap, the late row is missed (3 rows). An overlap of 600 s covers a lag of
        // 120 s (4 rows) but not one of 900 s (3 rows).
        EXPECT_EQ(Count("T_CarInformation"), c.expected);
        id += 100;
    }
}

TEST_F(CacheLoaderTest, RowsOlderThanTwoDaysGoAndAnOldPositionCountsAsNone)
{
    SetRefreshDate("2024-05-09");
    // At 47 h old, this row is still inside the 48 h window.
    board.Publish("T_SourceInformation", 1, DateTimeText(kNow.addSecs(-47 * 3600)));
    ASSERT_TRUE(RunCacheSync(Config(), Env()).Complete);
    EXPECT_EQ(Count("T_SourceInformation"), 1);

    // Three days away: the stored position lies before the window, the old row leaves the cache.
    now = kNow.addSecs(3 * 24 * 3600);
    board.Publish("T_SourceInformation", 2, DateTimeText(now.addSecs(-60)));
    board.statements.clear();
    ASSERT_TRUE(RunCacheSync(Config(), Env()).Complete);
    // The lower bound is the strict now-minus-48-hours form, so the old position was ignored. Row
    // 1, now far older than the window, is removed from the cache.
    EXPECT_NE(board.statements.front().find(" and Addtime>'" + DateTimeText(now.addSecs(-48 * 3600)) + "'"),
              std::string::npos)
        << board.statements.front();
    EXPECT_EQ(Scalar("select group_concat(InforId) from T_SourceInformation"), "2");
}

TEST_F(CacheLoaderTest, AServerThatDoesNotMoveOnEndsTheLoadAsIncompleteAndSaysSo)
{
    struct Case {
        const char* name;
        int maxBatches;
        std::function<TRecordSet(const std::string&)> answer;
        const char* logged;
    };
    // `next` is shared by reference across calls. fullBatch(false) returns ids 1 to 10 at one time
    // on every call, while fullBatch(true) returns ten new ids each time, so no page is ever
    // short.
    int next = 0;
    const auto fullBatch = [&](bool fresh) {
        return [&, fresh](const std::string&) {
            std::vector<std::string> ids;
            for (int i = 0; i < 10; ++i) ids.push_back(std::to_string(fresh ? ++next : i + 1));
            std::vector<std::vector<const char*>> rows;
            for (const auto& id : ids) rows.push_back({id.c_str(), "2024-05-10 11:00:00.000"});
            return TextRows({"InforId", "Addtime"}, rows);
        };
    };
    const Case cases[] = {
        {"the same batch again and again", 100, fullBatch(false), "do not move past the last position"},
        {"new full batches without end", 5, fullBatch(true), "stopped after 5 batches"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ExecCacheSql("drop table if exists T_CacheLoadPosition"), "1");
        board.statements.clear();
        board.answer = c.answer;
        TCacheLoadEnv env = Env(10);
        env.MaxBatches = c.maxBatches;
        const TCacheLoadResult result = LoadCacheKind(TCacheKind::Source, env);
        EXPECT_FALSE(result.Complete);
        // MaxBatches caps the calls, and the log must give the reason the load stopped.
        EXPECT_LE(board.statements.size(), static_cast<std::size_t>(c.maxBatches));
        EXPECT_TRUE(Log().contains(c.logged)) << Log().toStdString();
    }
}

TEST_F(CacheLoaderTest, AStopRequestEndsTheRunIncomplete)
{
    SetRefreshDate("2024-05-09");
    // 30 rows 10 s apart would take 3 pages of 10. Progress runs after a batch is stored and sets
    // stop, so the run ends after the first 10 rows.
    board.PublishMany("T_SourceInformation", 1, 30, kNow.addSecs(-3600), 10);
    std::atomic<bool> stop{false};
    TCacheLoadEnv env = Env(10);
    env.Stop = &stop;
    std::vector<int> progress;
    env.Progress = [&](TCacheKind kind, int rows) {
        EXPECT_EQ(kind, TCacheKind::Source);
        progress.push_back(rows);
        stop = true;
    };
    const TCacheSyncReport report = RunCacheSync(Config(), env);
    EXPECT_FALSE(report.Complete);
    EXPECT_EQ(progress, std::vector<int>{10});
    EXPECT_EQ(Count("T_SourceInformation"), 10);
    // A stopped run leaves DateUpdate unchanged.
    EXPECT_EQ(RefreshDate(), "2024-05-09");
}

TEST_F(CacheLoaderTest, WithoutARefreshDateNothingIsAskedOrWritten)
{
    const TCacheSyncReport report = RunCacheSync(Config(), Env());
    // Without a DateUpdate value, the sync is disabled, no call is made and no date is written,
    // though the config file exists afterwards.
    EXPECT_FALSE(report.Enabled);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Config())));
    EXPECT_TRUE(board.statements.empty());
    EXPECT_EQ(RefreshDate(), "");
}

TEST_F(CacheLoaderTest, ADamagedCacheFileNeverAdvancesTheDay)
{
    SetRefreshDate("2024-05-09");
    // Closing the program's connection and overwriting the file with 8192 'x' bytes leaves no
    // valid SQLite database to store into.
    CloseCacheDb();
    QFile file(QString::fromStdString(m_path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(8192, 'x'));
    file.close();
    const TCacheSyncReport report = RunCacheSync(Config(), Env());
    EXPECT_FALSE(report.Complete);
    EXPECT_EQ(RefreshDate(), "2024-05-09");
}

TEST_F(CacheLoaderTest, FailedCallIsLoggedAndOldRowsStillGo)
{
    // This row lies before the 48 h window. It is gone even though the first call fails, so old
    // rows are removed whatever the fetch does.
    ASSERT_EQ(ExecCacheSql("insert into T_CarInformation(InforId,AddTime) values(1,'2024-05-01 00:00:00')"),
              "1");
    board.failAfter = 0;
    const TCacheLoadResult result = LoadCacheKind(TCacheKind::Car, Env());
    EXPECT_FALSE(result.Complete);
    EXPECT_EQ(Count("T_CarInformation"), 0);
    // The log holds exactly one line, the clock's time followed by ":" and the message.
    EXPECT_EQ(Log().toStdString(),
              "2024-05-10 12:00:00:Load2dayCar调用GetDetail失败！Error=0205307-Communication error on commit "
              "task.\n");
}

TEST_F(CacheLoaderTest, StoresServerValuesAndSkipsRowsTheCacheRefuses)
{
    // The answer ignores the statement except to choose the table. Each answer has fewer rows than
    // a batch, so one call ends the load.
    board.answer = [](const std::string& sql) {
        if (sql.find("T_SpecialLine") != std::string::npos)
            return TextRows({"Sid", "StartArea", "ArrivedArea", "UserId", "AddTime"},
                            {{"bad id", "3", "9", "8", "2024-05-10 11:00:00"},
                             {"31", "3", "9", "8", "2024-05-10 11:00:00"}});
        return TextRows(
            {"InforId", "StartArea", "ArrivedArea", "FoodName", "UserId", "Addtime", "InsertTime"},
            {{"10", "3", "9", "老王's 钢材", "8", "2024-05-10 11:30:00.000", "2024-05-10 11:30:00.000"},
             {"11", "3", "9", "水泥", "8", "2024-5-10 9:05:07", "2024-5-10 9:05:07"}});
    };
    EXPECT_TRUE(LoadCacheKind(TCacheKind::Source, Env()).Complete);
    EXPECT_EQ(Scalar("select FoodName from T_SourceInformation where InforId=10"), "老王's 钢材");
    EXPECT_EQ(Scalar("select Addtime from T_SourceInformation where InforId=11"), "2024-05-10 09:05:07");
    EXPECT_TRUE(LoadCacheKind(TCacheKind::SpecialLine, Env()).Complete);
    // The line with Sid "bad id" is refused, yet the load is still complete and only Sid 31 is
    // stored.
    EXPECT_EQ(Scalar("select group_concat(Sid) from T_SpecialLine"), "31");
}

TEST(CacheRefresh, DueOnlyForAStoredDateBeforeToday)
{
    const QDate today(2024, 5, 10);
    // The literal text "DateUpdate" is not due, while other text that is no date, such as
    // "garbage", is. Padded and unpadded dates, and a "/" date, count as dates; today and later
    // dates are not due.
    const std::pair<std::string, bool> cases[] = {
        {"DateUpdate", false}, {"2024-05-10", false}, {"2024-5-10", false}, {"2024-05-11", false},
        {"2024-05-09", true},  {"2024-5-9", true},    {"2023/12/31", true}, {"garbage", true},
    };
    for (const auto& [stored, due] : cases) EXPECT_EQ(CacheRefreshDue(stored, today), due) << stored;
    // The date text is always zero-padded yyyy-MM-dd.
    EXPECT_EQ(CacheRefreshDateText(QDate(2024, 5, 3)), "2024-05-03");
}
