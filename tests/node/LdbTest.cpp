// The LDB connection, the plug-in functions and the paged-query table, on a temporary database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>

#include "Ldb.h"
#include "PagedQueries.h"
#include "PluginFunction.h"
#include "VxParcel.h"

namespace {

class LdbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = std::filesystem::temp_directory_path() /
                 ("kx-ldb-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
        std::filesystem::remove(m_path);
        ASSERT_TRUE(m_db.Open(m_path.string())) << m_db.LastError();
        ASSERT_TRUE(
            m_db.Exec("INSERT INTO T_User (LoginName, LoginPassWord) VALUES ('u1', 'X'), ('u2', 'Y')"));
        m_db.SetCaller(m_db.UserKeyOf("u1"));
    }
    void TearDown() override
    {
        std::filesystem::remove(m_path);
        std::filesystem::remove(m_path.string() + "-wal");
        std::filesystem::remove(m_path.string() + "-shm");
    }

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
        ASSERT_TRUE(m_db.RunClient("select * from " + std::string(t.name) + " where 1=0", TLdb::kSelect, r))
            << t.name << ": " << m_db.LastError();
        EXPECT_EQ(r.rows.ColumnCount(), static_cast<int>(t.columns.size())) << t.name;
    }
    TLdbStatement s =
        m_db.Prepare("SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'ix_%'");
    ASSERT_TRUE(s);
    ASSERT_EQ(sqlite3_step(s.get()), SQLITE_ROW);
    EXPECT_GE(sqlite3_column_int(s.get(), 0), 12);
    // Opening again keeps the data.
    TLdb again;
    ASSERT_TRUE(again.Open(m_path.string()));
    EXPECT_EQ(again.UserKeyOf("U1"), m_db.UserKeyOf("u1"));
}

TEST_F(LdbTest, PluginFunctionsRunTheirKindAndAnnounceInformation)
{
    TPluginContext ctx{m_db, {}};
    TVxParcel out;
    std::string error;
    const std::string me = std::to_string(m_db.UserKeyOf("u1"));

    ASSERT_TRUE(Call(
        "CSPlugin_Add", "strSQL",
        "insert into T_SpecialLine(UserId, AddTime, LineName) values(" + me + ", '2030/1/2 3:4:5', '线路')",
        out, ctx, error))
        << error;
    const std::string key = out.GetCodePageString("resultValue");
    ASSERT_EQ(ctx.pushes.size(), 1u);
    EXPECT_EQ(ctx.pushes[0].kind, "3");
    EXPECT_TRUE(ctx.pushes[0].delSql.empty());
    ASSERT_EQ(ctx.pushes[0].rows.RowCount(), 1);
    EXPECT_EQ(ctx.pushes[0].rows.FieldByName("Sid").AsText(), key);
    EXPECT_EQ(ctx.pushes[0].rows.FieldByName("AddTime").Kind(), TFieldKind::DateTime);
    EXPECT_EQ(ctx.pushes[0].rows.FieldByName("AddTime").AsText(), "2030-01-02 03:04:05.000");

    ASSERT_TRUE(
        Call("GetDetail", "StrSql", "select Sid, LineName, AddTime from T_SpecialLine", out, ctx, error));
    TRecordSet rows;
    ASSERT_TRUE(out.GetDataSet("CustomerList", rows));
    EXPECT_EQ(rows.ColumnKind(0), TFieldKind::Integer);
    EXPECT_EQ(rows.FieldByName("LineName").AsText(), "线路");

    ctx.pushes.clear();
    ASSERT_TRUE(Call("ExeSQLToConn", "strSQL", "update T_SpecialLine set LineName='改' where Sid=" + key, out,
                     ctx, error))
        << error;
    EXPECT_TRUE(ctx.pushes.empty());  // only the CSPlugin functions announce
    ASSERT_TRUE(Call("CSPlugin_Del", "DelStrSQl", "delete T_SpecialLine where Sid=" + key, out, ctx, error))
        << error;
    ASSERT_EQ(ctx.pushes.size(), 1u);
    EXPECT_EQ(ctx.pushes[0].delSql, "delete from T_SpecialLine where Sid in (" + key + ")");
    EXPECT_EQ(ctx.pushes[0].rows.RowCount(), 0);

    // Kinds that do not fit are refused before anything runs.
    ctx.pushes.clear();
    EXPECT_FALSE(
        Call("GetDetail", "StrSql", "insert into T_SpecialLine(UserId) values(" + me + ")", out, ctx, error));
    EXPECT_FALSE(Call("CSPlugin_Add", "strSQL", "delete from T_SpecialLine", out, ctx, error));
    EXPECT_FALSE(Call("CSPlugin_Del", "DelStrSQl", "update T_SpecialLine set LineName='x'", out, ctx, error));
    EXPECT_FALSE(Call("ExeSQLToConn", "strSQL", "select 1", out, ctx, error));
    EXPECT_FALSE(Call("ExeSQLToConn", "strSQL", "create table X(a)", out, ctx, error));
    EXPECT_TRUE(ctx.pushes.empty());
    EXPECT_EQ(FindPluginFunction("getdetail"), nullptr);
}

TEST(PagedQueries, ExpireWhenIdleAndStayWithUse)
{
    using namespace std::chrono;
    TPagedQueries queries(milliseconds(300'000));
    const auto t0 = TPagedQueries::Clock::time_point{} + hours(1);
    TRecordSet rows;
    rows.AddColumn("n", TFieldKind::Integer);
    for (int i = 0; i < 60; ++i) {
        rows.AppendRow();
        rows.SetValue(0, TFieldValue::Integer(i));
    }
    const auto h = queries.Open("Alice", std::move(rows), t0);
    EXPECT_EQ(h.allRecords, 60);
    TRecordSet page;
    ASSERT_TRUE(queries.Page("alice", h.queryId, h.querySessionId, 27, 2, page, t0 + seconds(200)));
    EXPECT_EQ(page.RowCount(), 6);
    EXPECT_EQ(page.Value(0, 0).AsInteger(), 54);
    EXPECT_FALSE(queries.Page("bob", h.queryId, h.querySessionId, 27, 0, page, t0 + seconds(200)));
    EXPECT_FALSE(queries.Touch("alice", h.queryId, h.querySessionId + 1, t0 + seconds(200)));
    EXPECT_TRUE(queries.Touch("alice", h.queryId, h.querySessionId, t0 + seconds(450)));
    EXPECT_FALSE(queries.Touch("alice", h.queryId, h.querySessionId, t0 + seconds(751)));

    for (int i = 0; i < TPagedQueries::kMaxQueriesPerUser + 2; ++i) queries.Open("carol", TRecordSet{}, t0);
    EXPECT_EQ(queries.Count(), static_cast<std::size_t>(TPagedQueries::kMaxQueriesPerUser));
}

}  // namespace
