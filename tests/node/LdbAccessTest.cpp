// Who may read and write what in LDB, as a table: users A and B and the anonymous caller (the
// service account works as one) against every table, and the attacks on those rules: the
// password digest through any expression, REPLACE removing another's row, and the limits on a
// statement's time, result and changes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>

#include "Ldb.h"
#include "PluginFunction.h"
#include "SiteLogin.h"
#include "VxParcel.h"

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class LdbAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = std::filesystem::temp_directory_path() /
                 ("kx-access-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
        std::filesystem::remove(m_path);
        ASSERT_TRUE(m_db.Open(m_path.string())) << m_db.LastError();
        for (const char* name : {"a", "b", "c"}) {
            ASSERT_TRUE(m_db.Exec("INSERT INTO T_User (LoginName, LoginPassWord, UserName, coin) VALUES ('" +
                                  std::string(name) + "', '" + SiteLogin::PasswordDigest(name) + "', '" +
                                  name + "', 7)"))
                << m_db.LastError();
        }
        m_a = m_db.UserKeyOf("a");
        m_b = m_db.UserKeyOf("b");
        m_c = m_db.UserKeyOf("c");
    }
    void TearDown() override
    {
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(m_path.string() + suffix);
    }

    // The node's own write (as when the demo data is filled); returns the new row's key.
    std::int64_t Seed(const std::string& sql)
    {
        m_db.SetCaller(TLdb::kSystem);
        EXPECT_TRUE(m_db.Exec(Ids(sql))) << sql << ": " << m_db.LastError();
        return sqlite3_last_insert_rowid(m_db.Handle());
    }

    std::string Ids(const std::string& sql) const
    {
        return Replaced(Replaced(Replaced(sql, "{A}", std::to_string(m_a)), "{B}", std::to_string(m_b)),
                        "{C}", std::to_string(m_c));
    }

    // Runs a client statement as `caller`: false when refused.
    bool Run(std::int64_t caller, const std::string& sql, TLdb::ClientResult& r, unsigned kinds = 15)
    {
        m_db.SetCaller(caller);
        const bool ok = m_db.RunClient(Ids(sql), kinds, r);
        m_db.SetCaller(TLdb::kSystem);
        return ok;
    }
    bool Changed(std::int64_t caller, const std::string& sql)
    {
        TLdb::ClientResult r;
        return Run(caller, sql, r) && !r.changes.empty();
    }

    std::filesystem::path m_path;
    TLdb m_db;
    std::int64_t m_a = 0, m_b = 0, m_c = 0;
};

TEST_F(LdbAccess, WhoMayReadAndWriteWhat)
{
    struct Row {
        const char* table;
        const char* key;
        const char* seed;    // a row of A's ({A}, {B}: the users' keys)
        const char* column;  // a text column a writer changes
        const char* insert;  // another row of A's
        // Per caller A, B, anonymous (no site login: the freight board only): r(ead) u(pdate)
        // d(elete) i(nsert), '-' where refused.
        const char* a;
        const char* b;
        const char* anonymous;
    };
    const Row rows[] = {
        {"T_User", "UserId", "", "UserEmail", "insert into T_User(LoginName, UserName) values('x{A}', 'x')",
         "ru--", "r---", "----"},
        {"T_UserInfo", "UserId", "insert or replace into T_UserInfo(UserId, CompanySummary) values({A}, 's')",
         "CompanySummary", "insert into T_UserInfo(UserId, CompanySummary) values({A}, 'n')", "rudi", "r---",
         "----"},
        {"T_SourceInformation", "InforId",
         "insert into T_SourceInformation(UserId, FoodName) values({A}, 'g')", "FoodName",
         "insert into T_SourceInformation(UserId, FoodName) values({A}, 'n')", "rudi", "r---", "r---"},
        {"T_CarInformation", "InforId", "insert into T_CarInformation(UserId, Title) values({A}, 't')",
         "Title", "insert into T_CarInformation(UserId, Title) values({A}, 'n')", "rudi", "r---", "r---"},
        {"T_SpecialLine", "Sid", "insert into T_SpecialLine(UserId, LineName) values({A}, 'l')", "LineName",
         "insert into T_SpecialLine(UserId, LineName) values({A}, 'n')", "rudi", "r---", "r---"},
        {"T_OrderCondition", "ID", "insert into T_OrderCondition(UserID, SMoney) values({A}, '1')", "SMoney",
         "insert into T_OrderCondition(UserID, SMoney) values({A}, '2')", "rudi", "----", "----"},
        {"T_SendOther", "ID", "insert into T_SendOther(UserId, SendContent) values({A}, 'c')", "SendContent",
         "insert into T_SendOther(UserId, SendContent) values({A}, 'n')", "rudi", "----", "----"},
        // A favourite or a record: A's alone.
        {"T_Activity", "ID", "insert into T_Activity(Uid, Title, TypeID) values({A}, 'f', 192)", "Title",
         "insert into T_Activity(Uid, Title, TypeID) values({A}, 'n', 192)", "rudi", "----", "----"},
        // A site message from A to B: both read, mark and remove it; only A writes as its sender.
        {"T_Activity", "ID", "insert into T_Activity(Uid, FromUid, Title, TypeID) values({A}, {B}, 'm', 191)",
         "Title", "insert into T_Activity(Uid, FromUid, Title, TypeID) values({A}, {B}, 'n', 191)", "rudi",
         "rud-", "----"},
    };
    for (const Row& row : rows) {
        // Each caller meets a fresh row of A's.
        std::string seen[3];
        const std::int64_t callers[] = {m_b, TLdb::kNoUser, m_a};
        for (int i = 0; i < 3; ++i) {
            const std::int64_t caller = callers[i];
            const std::int64_t key = *row.seed ? Seed(row.seed) : m_a;
            const std::string where = std::string(" where ") + row.key + "=" + std::to_string(key);
            TLdb::ClientResult r;
            const bool read = Run(caller, std::string("select count(*) as n from ") + row.table + where, r) &&
                              r.rows.FieldByName("n").AsInteger() == 1;
            const bool updated = Changed(
                caller, std::string("update ") + row.table + " set " + row.column + "='changed'" + where);
            const bool deleted = Changed(caller, std::string("delete from ") + row.table + where);
            const bool inserted = Changed(caller, row.insert);
            seen[i] = std::string(read ? "r" : "-") + (updated ? "u" : "-") + (deleted ? "d" : "-") +
                      (inserted ? "i" : "-");
        }
        EXPECT_EQ(seen[2], row.a) << row.table << " " << row.seed << ", as A";
        EXPECT_EQ(seen[0], row.b) << row.table << " " << row.seed << ", as B";
        EXPECT_EQ(seen[1], row.anonymous) << row.table << " " << row.seed << ", anonymous";
    }
    // C, a stranger to the message, sees none of A's and B's private rows.
    TLdb::ClientResult r;
    for (const char* table : {"T_Activity", "T_OrderCondition", "T_SendOther"}) {
        ASSERT_TRUE(Run(m_c, std::string("select count(*) as n from ") + table, r)) << m_db.LastError();
        EXPECT_EQ(r.rows.FieldByName("n").AsInteger(), 0) << table;
    }
}

TEST_F(LdbAccess, TheDigestNeverLeavesThroughAnyExpression)
{
    const char* attempts[] = {
        "select LoginPassWord as p from T_User",
        "select substr(LoginPassWord,1,32) as p from T_User",
        "select lower(LoginPassWord) || '' as p from [T_User]",
        "select (select LoginPassWord from T_User where UserId={A}) as p",
        "select v.LoginPassWord as p from T_User u join T_User v on u.UserId=v.UserId",
        "select max(LoginPassWord) as p from T_User",
        "select p from (select LoginPassWord as p from T_User)",
        "select group_concat(LoginPassWord) as p from T_User where UserId={A}",
        "select LoginPassWord as p from 'T_User'",
        "select LoginPassWord as p from main.T_User",
    };
    for (std::int64_t caller : {m_a, m_b, TLdb::kNoUser}) {
        for (const char* sql : attempts) {
            TLdb::ClientResult r;
            if (!Run(caller, sql, r)) continue;  // refused outright is as good
            for (r.rows.First(); !r.rows.Eof(); r.rows.Next())
                EXPECT_TRUE(r.rows.FieldByName("p").IsNull())
                    << sql << ": " << r.rows.FieldByName("p").AsText();
        }
        // Nor does a comparison with it find anything (the anonymous caller reads no T_User).
        TLdb::ClientResult r;
        ASSERT_EQ(caller != TLdb::kNoUser,
                  Run(caller,
                      "select count(*) as n from T_User where LoginPassWord='" +
                          SiteLogin::PasswordDigest("a") + "' or substr(LoginPassWord,1,1) <> ''",
                      r));
        if (caller != TLdb::kNoUser) {
            EXPECT_EQ(r.rows.FieldByName("n").AsInteger(), 0);
        }
    }
    // The owner's balance is his; everybody sees the public profile.
    TLdb::ClientResult r;
    ASSERT_TRUE(Run(m_b, "select UserId, UserName, coin from T_User order by UserId", r));
    ASSERT_EQ(r.rows.RowCount(), 3);
    for (r.rows.First(); !r.rows.Eof(); r.rows.Next()) {
        EXPECT_FALSE(r.rows.FieldByName("UserName").IsNull());
        EXPECT_EQ(r.rows.FieldByName("coin").IsNull(), r.rows.FieldByName("UserId").AsInteger() != m_b);
    }
    // The user's own password change still writes his digest, and only his.
    EXPECT_TRUE(Changed(m_b, "UPDATE [T_User] SET [LoginPassWord] ='ABC'  WHERE UserId={B}"));
    EXPECT_FALSE(Changed(m_b, "UPDATE [T_User] SET [LoginPassWord] ='ABC'  WHERE UserId={A}"));
    EXPECT_TRUE(SiteLogin::Proves(m_db, "a", "a"));
    TLdbStatement s = m_db.Prepare("SELECT LoginPassWord FROM T_User WHERE UserId = " + std::to_string(m_b));
    ASSERT_TRUE(s && sqlite3_step(s.get()) == SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)), "ABC");
    // A profile update through the view leaves the digest alone.
    EXPECT_TRUE(Changed(m_a, "update T_User set UserCompany='c', UserEmail='e' where UserId={A}"));
    EXPECT_TRUE(SiteLogin::Proves(m_db, "a", "a"));
    EXPECT_FALSE(Changed(m_a, "update T_User set coin=999 where UserId={A}"));
}

TEST_F(LdbAccess, ReplaceCannotRemoveAnotherOwnersRow)
{
    const std::int64_t entry = Seed("insert into T_SourceInformation(UserId, FoodName) values({A}, 'mine')");
    const std::int64_t message =
        Seed("insert into T_Activity(Uid, FromUid, Title, TypeID) values({A}, {C}, 'm', 191)");
    const std::int64_t own = Seed("insert into T_Activity(Uid, Title, TypeID) values({B}, 'f', 192)");
    const std::string attacks[] = {
        "insert or replace into T_SourceInformation(InforId, UserId, FoodName) values(" +
            std::to_string(entry) + ", {B}, 'taken')",
        "replace into T_SourceInformation(InforId, UserId) values(" + std::to_string(entry) + ", {B})",
        "update or replace T_Activity set ID=" + std::to_string(message) + " where ID=" + std::to_string(own),
        "insert into T_SourceInformation(InforId, UserId) values(" + std::to_string(entry) +
            ", {B}) on conflict(InforId) do update set FoodName='x'",
    };
    for (const std::string& sql : attacks) EXPECT_FALSE(Changed(m_b, sql)) << sql;
    // Below the statement text: with recursive triggers the owner rules see a REPLACE's deletes.
    m_db.SetCaller(m_b);
    EXPECT_FALSE(m_db.Exec("INSERT OR REPLACE INTO T_SourceInformation (InforId, UserId) VALUES (" +
                           std::to_string(entry) + ", " + std::to_string(m_b) + ")"));
    EXPECT_FALSE(m_db.Exec("UPDATE OR REPLACE T_Activity SET ID = " + std::to_string(message) +
                           " WHERE ID = " + std::to_string(own)));
    m_db.SetCaller(TLdb::kSystem);
    TLdbStatement s = m_db.Prepare(
        "SELECT (SELECT FoodName FROM T_SourceInformation WHERE InforId = " + std::to_string(entry) +
        "), (SELECT Uid FROM T_Activity WHERE ID = " + std::to_string(message) + ")");
    ASSERT_TRUE(s && sqlite3_step(s.get()) == SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)), "mine");
    EXPECT_EQ(sqlite3_column_int64(s.get(), 1), m_a);
}

class LdbLimits : public LdbAccess {
protected:
    void SetUp() override
    {
        LdbAccess::SetUp();
        m_db.SetCaller(TLdb::kSystem);
        ASSERT_TRUE(m_db.Begin());
        for (int i = 0; i < 400; ++i)
            Seed("insert into T_SourceInformation(UserId, FoodName) values({A}, 'g" + std::to_string(i) +
                 "')");
        ASSERT_TRUE(m_db.Commit());
    }

    std::int64_t Count()
    {
        TLdbStatement s = m_db.Prepare("SELECT count(*) FROM T_SourceInformation");
        return s && sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : -1;
    }

    bool Call(const char* function, const char* item, const std::string& sql, TPluginContext& ctx,
              std::string& error)
    {
        TVxParcel in, out;
        in.PutCodePageString(item, Ids(sql));
        m_db.SetCaller(m_a);
        m_db.BeginTimeBudget();
        const bool ok = FindPluginFunction(function)(ctx, in, out, error);
        m_db.EndTimeBudget();
        m_db.SetCaller(TLdb::kSystem);
        return ok;
    }
};

TEST_F(LdbLimits, AWriteOfTooManyRowsIsRefusedAndRolledBack)
{
    // The attack: one CSPlugin_Add of an insert ... select of 160,000 rows, pushed to everybody.
    const std::string flood =
        "insert into T_SourceInformation(UserId, FoodName) select {A}, a.FoodName from T_SourceInformation "
        "a, "
        "T_SourceInformation b";
    TPluginContext ctx{m_db, {}};
    std::string error;
    EXPECT_FALSE(Call("CSPlugin_Add", "strSQL", flood, ctx, error));
    EXPECT_EQ(error, NodeRefusal::kTooManyChanges);
    EXPECT_TRUE(ctx.pushes.empty());
    EXPECT_EQ(Count(), 400);
    // Outside a plug-in's transaction too, and for changes as for inserts.
    EXPECT_FALSE(Call("ExeSQLToConn", "strSQL", flood, ctx, error));
    EXPECT_EQ(Count(), 400);
    TNodeLimits limits;
    limits.sqlMaxChangedRows = 399;
    m_db.SetLimits(limits);
    const std::string all = "update T_SourceInformation set FoodName='x'";
    EXPECT_FALSE(Call("ExeSQLToConn", "strSQL", all, ctx, error));
    EXPECT_EQ(error, NodeRefusal::kTooManyChanges);
    TLdb::ClientResult r;
    ASSERT_TRUE(Run(m_a, "select count(*) as n from T_SourceInformation where FoodName='x'", r));
    EXPECT_EQ(r.rows.FieldByName("n").AsInteger(), 0);
    // Just inside the limit is fine.
    limits.sqlMaxChangedRows = 400;
    m_db.SetLimits(limits);
    EXPECT_TRUE(Call("ExeSQLToConn", "strSQL", all, ctx, error)) << error;
}

TEST_F(LdbLimits, AResultIsBoundedInRowsBytesAndTime)
{
    TLdb::ClientResult r;
    // A result of large values: refused at the byte bound, not after holding them all.
    EXPECT_FALSE(Run(m_a, "select zeroblob(1000000) as z from T_SourceInformation", r));
    EXPECT_EQ(m_db.LastError(), NodeRefusal::kTooManyBytes);

    TNodeLimits limits;
    limits.sqlMaxResultRows = 399;
    limits.sqlStatementTime = std::chrono::milliseconds(200);
    m_db.SetLimits(limits);
    EXPECT_FALSE(Run(m_a, "select InforId from T_SourceInformation", r));
    EXPECT_EQ(m_db.LastError(), NodeRefusal::kTooManyRows);
    EXPECT_TRUE(Run(m_a, "select InforId from T_SourceInformation where InforId > 1", r)) << m_db.LastError();

    // 64 million combinations: stopped by the statement time.
    EXPECT_FALSE(Run(m_a,
                     "select count(*) as n from T_SourceInformation a, T_SourceInformation b, "
                     "T_SourceInformation c where a.FoodName || b.FoodName <> c.FoodName",
                     r));
    EXPECT_EQ(m_db.LastError(), NodeRefusal::kStatementTooSlow);
    // The connection works on afterwards.
    EXPECT_TRUE(Run(m_a, "select count(*) as n from T_SourceInformation", r)) << m_db.LastError();

    // The statement that killed the node is refused with the nesting limit's text.
    EXPECT_FALSE(Run(TLdb::kNoUser, "select " + std::string(30000, '(') + "1" + std::string(30000, ')'), r));
    EXPECT_EQ(m_db.LastError(), NodeRefusal::kNestedTooDeeply);
}

TEST_F(LdbLimits, APushLargerThanItsBoundIsRefusedWithTheWrite)
{
    TNodeLimits limits;
    limits.pushMaxBytes = 4096;
    m_db.SetLimits(limits);
    TPluginContext ctx{m_db, {}};
    std::string error;
    EXPECT_FALSE(Call(
        "CSPlugin_Add", "strSQL",
        "insert into T_SourceInformation(UserId, InforNote) values({A}, '" + std::string(5000, 'n') + "')",
        ctx, error));
    EXPECT_EQ(error, NodeRefusal::kPushTooLarge);
    EXPECT_TRUE(ctx.pushes.empty());
    EXPECT_EQ(Count(), 400);
    EXPECT_TRUE(Call("CSPlugin_Add", "strSQL",
                     "insert into T_SourceInformation(UserId, InforNote) values({A}, 'n')", ctx, error))
        << error;
    EXPECT_EQ(ctx.pushes.size(), 1u);
}

}  // namespace
