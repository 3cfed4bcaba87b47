// The LDB connection, the plug-in functions and the paged-query table, on a temporary database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Ldb.h"
#include "NodeLimits.h"
#include "PagedQueries.h"
#include "PluginFunction.h"
#include "VxParcel.h"

namespace {

// Each test opens its own database file, named by process id and test name, so no rows carry over
// between tests or between concurrent runs of the suite.
class LdbTest : public ::testing::Test {
protected:
    // Two users are inserted with plain texts as their passwords, and the caller is then set to
    // u1. Every later RunClient, CountClient, PageClient and Call runs with u1's rights unless a
    // test sets another caller.
    void SetUp() override
    {
        m_path = std::filesystem::temp_directory_path() /
                 ("kx-ldb-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
        // A file left by an earlier run with the same pid and test name would keep its rows, so it
        // is removed before Open.
        std::filesystem::remove(m_path);
        ASSERT_TRUE(m_db.Open(m_path.string())) << m_db.LastError();
        ASSERT_TRUE(
            m_db.Exec("INSERT INTO T_User (LoginName, LoginPassWord) VALUES ('u1', 'X'), ('u2', 'Y')"));
        m_db.SetCaller(m_db.UserKeyOf("u1"));
    }
    void TearDown() override
    {
        // The -wal and -shm companions are removed with the main file, so the next test's Open
        // starts with no journal from this one.
        std::filesystem::remove(m_path);
        std::filesystem::remove(m_path.string() + "-wal");
        std::filesystem::remove(m_path.string() + "-shm");
    }

    // Wraps the statement in a parcel under the item name the function expects, then calls the
    // function found by name. The name must match exactly, because lookup is case-sensitive (see
    // the last check of the plug-in test).
    bool Call(const char* function, const char* item, const std::string& sql, TVxParcel& out,
              TPluginContext& ctx, std::string& error)
    {
        TVxParcel in;
        in.PutCodePageString(item, sql);
        return FindPluginFunction(function)(ctx, in, out, error);
    }

    std::filesystem::path m_path;
    TLdb m_db;
};

TEST_F(LdbTest, SchemaHasEveryServerTableKeyedAndIndexed)
{
    for (const LdbSchema::Table& t : LdbSchema::Tables()) {
        TLdb::ClientResult r;
        // The clause where 1=0 returns no rows but still yields the result's columns. Their count
        // must equal the schema's column list for that table.
        ASSERT_TRUE(m_db.RunClient("select * from " + std::string(t.name) + " where 1=0", TLdb::kSelect, r))
            << t.name << ": " << m_db.LastError();
        EXPECT_EQ(r.rows.ColumnCount(), static_cast<int>(t.columns.size())) << t.name;
    }
    TLdbStatement s =
        m_db.Prepare("SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'ix_%'");
    ASSERT_TRUE(s);
    ASSERT_EQ(sqlite3_step(s.get()), SQLITE_ROW);
    // At least 12 indexes whose names start with ix_ must exist after Open.
    EXPECT_GE(sqlite3_column_int(s.get(), 0), 12);
    // Opening again keeps the data.
    TLdb again;
    ASSERT_TRUE(again.Open(m_path.string()));
    // "U1" finds the same key as "u1", so the login-name lookup ignores case. It runs on a second
    // connection to the same file.
    EXPECT_EQ(again.UserKeyOf("U1"), m_db.UserKeyOf("u1"));
}

TEST_F(LdbTest, PluginFunctionsRunTheirKindAndAnnounceInformation)
{
    TPluginContext ctx{m_db, {}};
    TVxParcel out;
    std::string error;
    const std::string me = std::to_string(m_db.UserKeyOf("u1"));

    // The insert spells AddTime as '2030/1/2 3:4:5'. The pushed row at 440 shows it stored in
    // canonical form.
    ASSERT_TRUE(Call(
        "CSPlugin_Add", "strSQL",
        "insert into T_SpecialLine(UserId, AddTime, LineName) values(" + me + ", '2030/1/2 3:4:5', '线路')",
        out, ctx, error))
        << error;
    // resultValue carries the new row's key as text. The pushed row's Sid must equal it.
    const std::string key = out.GetCodePageString("resultValue");
    ASSERT_EQ(ctx.pushes.size(), 1u);
    EXPECT_EQ(ctx.pushes[0].kind, "3");
    EXPECT_TRUE(ctx.pushes[0].delSql.empty());
    ASSERT_EQ(ctx.pushes[0].rows.RowCount(), 1);
    EXPECT_EQ(ctx.pushes[0].rows.FieldByName("Sid").AsText(), key);
    EXPECT_EQ(ctx.pushes[0].rows.FieldByName("AddTime").Kind(), TFieldKind::DateTime);
    // Each field is padded to two digits and milliseconds are added, so 2030/1/2 3:4:5 reads as
    // 2030-01-02 03:04:05.000.
    EXPECT_EQ(ctx.pushes[0].rows.FieldByName("AddTime").AsText(), "2030-01-02 03:04:05.000");

    ASSERT_TRUE(
        Call("GetDetail", "StrSql", "select Sid, LineName, AddTime from T_SpecialLine", out, ctx, error));
    TRecordSet rows;
    ASSERT_TRUE(out.GetDataSet("CustomerList", rows));
    // Sid reads as an integer column, not as text.
    EXPECT_EQ(rows.ColumnKind(0), TFieldKind::Integer);
    EXPECT_EQ(rows.FieldByName("LineName").AsText(), "线路");

    ctx.pushes.clear();
    ASSERT_TRUE(Call("ExeSQLToConn", "strSQL", "update T_SpecialLine set LineName='改' where Sid=" + key, out,
                     ctx, error))
        << error;
    EXPECT_TRUE(ctx.pushes.empty());  // only the CSPlugin functions announce
    // The client writes "delete T_SpecialLine" without FROM. The push at 457 carries the
    // normalised statement with the deleted keys in an IN list.
    ASSERT_TRUE(Call("CSPlugin_Del", "DelStrSQl", "delete T_SpecialLine where Sid=" + key, out, ctx, error))
        << error;
    ASSERT_EQ(ctx.pushes.size(), 1u);
    EXPECT_EQ(ctx.pushes[0].delSql, "delete from T_SpecialLine where Sid in (" + key + ")");
    // A delete's push carries its statement but no rows.
    EXPECT_EQ(ctx.pushes[0].rows.RowCount(), 0);

    // Kinds that do not fit are refused before anything runs.
    ctx.pushes.clear();
    // Each of these statements is of a kind its function does not accept: an insert through
    // GetDetail, a delete through CSPlugin_Add, an update through CSPlugin_Del, and a select or a
    // CREATE through ExeSQLToConn. None of them leaves a push behind.
    EXPECT_FALSE(
        Call("GetDetail", "StrSql", "insert into T_SpecialLine(UserId) values(" + me + ")", out, ctx, error));
    EXPECT_FALSE(Call("CSPlugin_Add", "strSQL", "delete from T_SpecialLine", out, ctx, error));
    EXPECT_FALSE(Call("CSPlugin_Del", "DelStrSQl", "update T_SpecialLine set LineName='x'", out, ctx, error));
    EXPECT_FALSE(Call("ExeSQLToConn", "strSQL", "select 1", out, ctx, error));
    EXPECT_FALSE(Call("ExeSQLToConn", "strSQL", "create table X(a)", out, ctx, error));
    EXPECT_TRUE(ctx.pushes.empty());
    // The lowercase name finds nothing, so function lookup is case-sensitive.
    EXPECT_EQ(FindPluginFunction("getdetail"), nullptr);
}

TEST(PagedQueries, ExpireWhenIdleAndStayWithUse)
{
    using namespace std::chrono;
    // The idle timeout here is 300,000 ms, which is 300 s.
    TPagedQueries queries(milliseconds(300'000));
    // A fixed point one hour past the clock's epoch keeps the test independent of the real time.
    const auto t0 = TPagedQueries::Clock::time_point{} + hours(1);
    const auto h = queries.Open("Alice", {"select 1", 60}, t0);
    EXPECT_EQ(h.allRecords, 60);
    TPagedQueries::Query query;
    // The query was opened as "Alice" and is found as "alice", so owner names compare without
    // case. Another user ("bob") does not find it.
    ASSERT_TRUE(queries.Find("alice", h.queryId, h.querySessionId, query, t0 + seconds(200)));
    EXPECT_EQ(query.statement, "select 1");
    EXPECT_FALSE(queries.Find("bob", h.queryId, h.querySessionId, query, t0 + seconds(200)));
    EXPECT_FALSE(queries.Touch("alice", h.queryId, h.querySessionId + 1, t0 + seconds(200)));
    // This touch succeeds only because the use at 200 s restarted the 300 s idle clock: 450 s is
    // past 300 s from t0. The next touch comes at 751 s, which is 301 s after 450 s, so the query
    // has expired.
    EXPECT_TRUE(queries.Touch("alice", h.queryId, h.querySessionId, t0 + seconds(450)));
    EXPECT_FALSE(queries.Touch("alice", h.queryId, h.querySessionId, t0 + seconds(751)));

    TPagedQueries::Limits limits;
    limits.maxPerUser = 3;
    limits.maxTotal = 5;
    TPagedQueries few(milliseconds(300'000), limits);
    // Carol opens five queries but the count stays at 3, her per-user bound of maxPerUser = 3.
    for (int i = 0; i < 5; ++i) few.Open("carol", {"select 1", 0}, t0);
    EXPECT_EQ(few.Count(), 3u);
    // Dave's three opens would make 3 + 3 = 6, one over maxTotal = 5, so one of carol's queries
    // goes.
    for (int i = 0; i < 3; ++i) few.Open("dave", {"select 1", 0}, t0 + seconds(1));
    EXPECT_EQ(few.Count(), 5u);  // carol's least recently used made room
}

// A paged query reads its pages from the database: a result of any size opens with its count,
// pages come in the statement's order, and each page is read as the caller.
TEST_F(LdbTest, PagedReadsCountAndPageWithoutHoldingTheResult)
{
    TNodeLimits limits;
    limits.sqlMaxResultRows = 100;  // far below the result: only a page is ever read whole
    m_db.SetLimits(limits);
    // Inserts 500 rows. Row i gets the time 00:(i/60):(i%60), so i = 480 is the first row at
    // 00:08:00. The filter below, AddTime < '2030/1/1 0:8', matches i = 1..479, which is the 479
    // checked at 516, even though the bound is spelled with slashes.
    ASSERT_TRUE(
        m_db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                  "INSERT INTO T_SpecialLine (UserId, LineName, AddTime) SELECT 1, 'line ' || i, "
                  "printf('2030-01-01 00:%02d:%02d.000', i / 60, i % 60) FROM n"));
    ASSERT_EQ(m_db.LastError(), "");
    const std::string sql =
        "select Sid, LineName, AddTime from T_SpecialLine where AddTime < '2030/1/1 0:8' "
        "order by AddTime desc";
    TLdb::ClientResult whole;
    // Reading all 479 rows at once is refused, because the limit of 100 rows is set above.
    EXPECT_FALSE(m_db.RunClient(sql, TLdb::kSelect, whole));  // too many rows read whole
    std::int64_t count = 0;
    ASSERT_TRUE(m_db.CountClient(sql, count)) << m_db.LastError();
    EXPECT_EQ(count, 479);
    TRecordSet page;
    // The page starts at offset 54 (two pages of 27) and sorts by AddTime descending, so row 0 is
    // i = 479 - 54 = 425 and row 26 is 425 - 26 = 399.
    ASSERT_TRUE(m_db.PageClient(sql, 27 * 2, 27, page)) << m_db.LastError();
    ASSERT_EQ(page.RowCount(), 27);
    EXPECT_EQ(page.ColumnName(1), "LineName");
    EXPECT_EQ(page.ColumnKind(0), TFieldKind::Integer);
    EXPECT_EQ(page.ColumnKind(2), TFieldKind::DateTime);
    EXPECT_EQ(page.Value(0, 1).AsText(), "line 425");  // 479 - 54
    EXPECT_EQ(page.Value(26, 1).AsText(), "line 399");
    // Offset 470 leaves 479 - 470 = 9 rows.
    ASSERT_TRUE(m_db.PageClient(sql, 470, 27, page));
    EXPECT_EQ(page.RowCount(), 9);
    // A page past the end has no rows but keeps the statement's 3 columns.
    ASSERT_TRUE(m_db.PageClient(sql, 10'000, 27, page));
    EXPECT_EQ(page.RowCount(), 0);
    EXPECT_EQ(page.ColumnCount(), 3);

    // Only a SELECT, only one, and only the caller's private rows.
    EXPECT_FALSE(m_db.CountClient("delete from T_SpecialLine", count));
    // Text whose parentheses do not balance on their own is refused, so it cannot add a union to a
    // query around it.
    EXPECT_FALSE(m_db.PageClient("select 1) union select LoginPassWord from (select 1", 0, 10, page));
    // Two statements in one text are refused.
    EXPECT_FALSE(m_db.PageClient("select 1; select 2", 0, 10, page));
    const std::int64_t me = m_db.UserKeyOf("u1");
    // The system caller seeds one order row for u1 and two for u2. Back as u1, both the count and
    // the page show only u1's single row.
    m_db.SetCaller(TLdb::kSystem);
    ASSERT_TRUE(m_db.Exec("INSERT INTO T_OrderCondition (UserID, Type) VALUES (" +
                          std::to_string(m_db.UserKeyOf("u1")) + ", 0), (" +
                          std::to_string(m_db.UserKeyOf("u2")) + ", 0), (" +
                          std::to_string(m_db.UserKeyOf("u2")) + ", 1)"));
    m_db.SetCaller(me);
    ASSERT_TRUE(m_db.CountClient("select * from T_OrderCondition", count));
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(m_db.PageClient("select * from T_OrderCondition", 0, 10, page));
    EXPECT_EQ(page.RowCount(), 1);
    ASSERT_TRUE(m_db.PageClient("select LoginName, LoginPassWord from T_User", 0, 10, page));
    // The password column reads null in every row that u1 may read.
    for (int r = 0; r < page.RowCount(); ++r) EXPECT_TRUE(page.Value(r, 1).IsNull()) << r;
}

// What users type reaches the table as typed, through the node's statement path; a date-time
// column compared with a date in the client's spellings still finds its rows.
TEST_F(LdbTest, TextsThatLookLikeDatesOrNumbersAreStoredAsTyped)
{
    // Texts that look like dates, numbers, NULL, SQL words or an invalid date must all come back
    // unchanged. "it''s" is SQL's doubled quote, which is stored as "it's".
    const std::string texts[] = {"2024/05/03 09:05:07",
                                 "2024-05-03",
                                 "2024-5-3 9:05",
                                 "2024-05-03 09:05:07.000",
                                 "20240503",
                                 "1e5",
                                 "007",
                                 "NULL",
                                 "getdate()",
                                 "select",
                                 "it''s",
                                 "2024/02/30"};
    const std::string me = std::to_string(m_db.UserKeyOf("u1"));
    TLdb::ClientResult r;
    for (const std::string& text : texts) {
        // Contents uses an N'' literal. Every row gets the same AddTime, spelled in the client's
        // slashed short form.
        ASSERT_TRUE(m_db.RunClient("insert into [T_Activity]([Title],[Contents],[Uid],[AddTime]) values('" +
                                       text + "',N'" + text + "'," + me + ",'2024/5/3 9:05:07')",
                                   TLdb::kInsert, r))
            << text << ": " << m_db.LastError();
        ASSERT_TRUE(m_db.RunClient(
            "select Title, Contents, AddTime from T_Activity where ID=" + std::to_string(r.changes.at(0).key),
            TLdb::kSelect, r));
        std::string typed = text;
        // Drops one quote of the doubled pair to get the stored text.
        if (const auto at = typed.find("''"); at != std::string::npos) typed.erase(at, 1);
        EXPECT_EQ(r.rows.Value(0, 0).AsText(), typed);
        EXPECT_EQ(r.rows.Value(0, 1).AsText(), typed);
        EXPECT_EQ(r.rows.Value(0, 2).AsText(), "2024-05-03 09:05:07.000");
        ASSERT_TRUE(
            m_db.RunClient("select count(*) from T_Activity where Title='" + text + "'", TLdb::kSelect, r));
        EXPECT_EQ(r.rows.Value(0, 0).AsInteger(), 1) << text;
    }
    // All rows share the AddTime 2024-05-03 09:05:07, so each of these conditions, written in the
    // client's mixed spellings, must count every inserted row.
    const char* ranges[] = {"AddTime between '2024/5/3 9:05' and '2024-5-3 9:06'",
                            "AddTime >= '2024/05/03 09:05:07'", "AddTime < '2024-5-4'",
                            "AddTime in ('2024/5/3 9:05:07')"};
    for (const char* where : ranges) {
        ASSERT_TRUE(
            m_db.RunClient(std::string("select count(*) from T_Activity where ") + where, TLdb::kSelect, r));
        // One row was inserted per text, so the count must be 12.
        EXPECT_EQ(r.rows.Value(0, 0).AsInteger(), static_cast<std::int64_t>(std::size(texts))) << where;
    }
}

// A result column's kind comes from its declaration unless a value does not fit it: then it widens
// (an integer column holding a float reads as float, anything else as text) and every value reads
// as it is stored, whichever row the misfit is on. Date-times read in their canonical form.
TEST_F(LdbTest, ResultKindsWidenOverValuesThatDoNotFit)
{
    struct Case {
        const char* column;
        std::vector<const char*> stored;  // SQL literals, in row order
        TFieldKind kind;
        std::vector<const char*> read;  // nullptr: null
    };
    // Valid date-times with a null stay DateTime and read in canonical form. Once any value, in
    // any row, fails to parse ('later' or 7), the column becomes Text and the dates read as typed.
    // The Grade column holding a float becomes Float. Adding 'x' to it makes it Text.
    const Case cases[] = {
        {"InsertTime",
         {"'2024-5-3 9:05'", "'2024/05/04 10:00:00'", "NULL"},
         TFieldKind::DateTime,
         {"2024-05-03 09:05:00.000", "2024-05-04 10:00:00.000", nullptr}},
        {"InsertTime", {"'2024-5-3 9:05'", "'later'"}, TFieldKind::Text, {"2024-5-3 9:05", "later"}},
        {"InsertTime", {"'later'", "'2024-5-3 9:05'"}, TFieldKind::Text, {"later", "2024-5-3 9:05"}},
        {"InsertTime", {"'2024-5-3 9:05'", "7"}, TFieldKind::Text, {"2024-5-3 9:05", "7"}},
        {"Grade", {"7", "NULL", "1.5"}, TFieldKind::Float, {"7", nullptr, "1.5"}},
        {"Grade", {"7", "1.5", "'x'"}, TFieldKind::Text, {"7", "1.5", "x"}},
        {"Grade", {"'x'", "1.5", "7"}, TFieldKind::Text, {"x", "1.5", "7"}},
    };
    const std::string me = std::to_string(m_db.UserKeyOf("u1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.stored.front());
        // The table is cleared for each case, so the result holds only that case's rows, read in
        // insert order by InforId.
        ASSERT_TRUE(m_db.Exec("DELETE FROM T_SourceInformation"));
        for (const char* value : c.stored)
            ASSERT_TRUE(m_db.Exec(std::string("INSERT INTO T_SourceInformation(UserId, AddTime, ") +
                                  c.column + ") VALUES(" + me + ", '2024-05-03 09:05:00.000', " + value +
                                  ")"));
        TLdb::ClientResult r;
        ASSERT_TRUE(
            m_db.RunClient(std::string("select ") + c.column + " from T_SourceInformation order by InforId",
                           TLdb::kSelect, r))
            << m_db.LastError();
        ASSERT_EQ(r.rows.RowCount(), static_cast<int>(c.read.size()));
        EXPECT_EQ(r.rows.ColumnKind(0), c.kind);
        for (std::size_t row = 0; row < c.read.size(); ++row) {
            const TFieldValue& value = r.rows.Value(static_cast<int>(row), 0);
            if (!c.read[row]) {
                EXPECT_TRUE(value.IsNull()) << row;
            } else {
                EXPECT_EQ(value.AsText(), c.read[row]) << row;
            }
        }
    }
}

// A statement item the node cannot read says why: too long for the item, empty, or missing.
TEST_F(LdbTest, UnreadableStatementItemsSayWhy)
{
    TPluginContext ctx{m_db, {}};
    TVxParcel out;
    std::string error;
    // 70,000 characters exceed the item's limit. The error must give the limit written with a
    // thousands comma.
    const std::string longText = "select '" + std::string(70'000, 'x') + "'";
    EXPECT_FALSE(Call("GetDetail", "StrSql", longText, out, ctx, error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    EXPECT_NE(error.find("65,535"), std::string::npos) << error;
    // An empty item and an absent item give different messages.
    EXPECT_FALSE(Call("GetDetail", "StrSql", "", out, ctx, error));
    EXPECT_EQ(error, "StrSql is empty.");
    TVxParcel none;
    EXPECT_FALSE(FindPluginFunction("GetDetail")(ctx, none, out, error));
    EXPECT_EQ(error, "StrSql is missing.");
    // Just within the item: read and run.
    const std::string longest = "select '" + std::string(65'535 - 11, 'x') + "' x";
    ASSERT_EQ(longest.size(), 65'535u);
    EXPECT_TRUE(Call("GetDetail", "StrSql", longest, out, ctx, error)) << error;
    // A NUL in a quoted text is refused with its reason, not as a parser's token error.
    EXPECT_FALSE(Call("ExeSQLToConn", "strSQL",
                      std::string("update T_SpecialLine set LineName='a") + '\0' + "b' where Sid=0", out, ctx,
                      error));
    // The NUL sits inside a quoted text. The refusal must name it rather than fail as a token
    // error.
    EXPECT_EQ(error, NodeRefusal::kNulCharacter);
}

}  // namespace
