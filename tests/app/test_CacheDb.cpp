/*
 * Tests the program's single cache connection and a separate TCacheSession on the same file.
 * OpenCacheDb, ExecCacheSql, QueryCacheTable and CloseCacheDb report success as the strings "1"
 * and "0", or as a null table. Tests built on CacheFixture start with the cache already open at
 * m_path, since their first calls need no open. Scalar reads a single value back.
 */
#include "CacheFixture.h"

#include "SqlText.h"

#include <atomic>
#include <thread>

TEST(CacheDb, EmptyOrMissingPathOpensNothing)
{
    QTemporaryDir dir;
    const std::string missing = dir.filePath("none.db").toStdString();
    // Both an empty path and a path to a file that does not exist give "0". The next check shows
    // the missing file is not created.
    EXPECT_EQ(OpenCacheDb("", "1"), "0");
    EXPECT_EQ(OpenCacheDb(missing, "1"), "0");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(missing)));  // never created empty
    // With no connection open, a statement gives "0" and a query gives nullptr.
    EXPECT_EQ(ExecCacheSql("delete from T_User"), "0");
    EXPECT_EQ(QueryCacheTable("select 1"), nullptr);
    CloseCacheDb();
}

using CacheDbTest = CacheFixture;

TEST_F(CacheDbTest, StatementsCommitOrRollBack)
{
    // Multibyte text is stored and read back unchanged.
    EXPECT_EQ(ExecCacheSql("insert into T_User(UserId,UserName) values(7,'张三')"), "1");
    EXPECT_EQ(Scalar("select UserName from T_User where UserId=7"), "张三");
    // Failing statements report "0" and leave nothing behind.
    EXPECT_EQ(ExecCacheSql("insert into T_User(UserId,UserName) values(7,'again')"), "0");
    // An unknown table fails, and so does trailing text that does not parse (next line).
    EXPECT_EQ(ExecCacheSql("insert into T_Nowhere values(1)"), "0");
    EXPECT_EQ(ExecCacheSql("insert into T_User(UserId,UserName) values(8,'x') oops"), "0");
    // One statement per call: a second one is refused, and the first does not run either.
    EXPECT_EQ(ExecCacheSql("insert into T_User(UserId) values(9); delete from T_User"), "0");
    // A count of one proves that none of the refused calls left a row, not even the first half of
    // the two-statement call.
    EXPECT_EQ(Scalar("select count(*) from T_User"), "1");
    // The connection is still usable after a failure (no transaction left open).
    EXPECT_EQ(ExecCacheSql("update T_User set UserName='李四' where UserId=7;"), "1");
    EXPECT_EQ(Scalar("select UserName from T_User where UserId=7"), "李四");
}

TEST_F(CacheDbTest, QueryReadsRowsNullsAndColumnsByName)
{
    // The first row holds an empty string in UserName and NULL in QQ. The reads below must tell
    // these apart.
    ASSERT_EQ(ExecCacheSql("insert into T_User(UserId,UserName,QQ) values(1,'',NULL)"), "1");
    ASSERT_EQ(ExecCacheSql("insert into T_User(UserId,UserName,QQ) values(2,'王五','123')"), "1");
    auto table = QueryCacheTable("select UserId, UserName, QQ from T_User order by UserId");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->RowCount(), 2);
    // Column names match regardless of case, and reads come from the cursor's current row, which
    // starts at the first row.
    EXPECT_EQ(table->FieldByName("userid"), "1");
    EXPECT_EQ(table->FieldByName("UserName"), "");
    EXPECT_FALSE(table->IsNull("UserName"));
    EXPECT_TRUE(table->IsNull("QQ"));
    // An unknown column reads as "", the same as an empty value.
    EXPECT_EQ(table->FieldByName("NoSuchColumn"), "");
    table->Next();
    EXPECT_EQ(table->FieldByName("USERNAME"), "王五");
    table->Next();
    // Past the last row, Eof is true and FieldByName gives "". Value(row, name) reads by row index
    // whatever the cursor position.
    EXPECT_TRUE(table->Eof());
    EXPECT_EQ(table->FieldByName("UserName"), "");
    EXPECT_EQ(table->Value(0, "UserId"), "1");

    // No rows, an unknown table and two statements all give nullptr, so an empty result cannot be
    // told from a failure.
    EXPECT_EQ(QueryCacheTable("select * from T_User where UserId=99"), nullptr);
    EXPECT_EQ(QueryCacheTable("select * from T_Nowhere"), nullptr);
    EXPECT_EQ(QueryCacheTable("select 1; select 2"), nullptr);
}

TEST_F(CacheDbTest, QuotedValuesAreStoredAsTyped)
{
    // Each value passes through SqlQuote for both the insert and the lookup. The value read back
    // must equal the value typed, quote characters and embedded statement text included.
    for (const std::string value : {"it's", "''", "x'); delete from T_User; --", "老王's 钢材"}) {
        // Clearing the table first leaves one row, so Scalar returns that row.
        ASSERT_EQ(ExecCacheSql("delete from T_User"), "1");
        ASSERT_EQ(ExecCacheSql("insert into T_User(UserId,UserName) values(1," + SqlQuote(value) + ")"), "1")
            << value;
        EXPECT_EQ(Scalar("select UserName from T_User where UserName=" + SqlQuote(value)), value);
    }
}

TEST_F(CacheDbTest, ReopensWhenThePathChanges)
{
    const std::string other = m_dir.filePath("other.db").toStdString();
    // The copy is taken before the insert below, so other.db has the schema but not the row.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(m_path), QString::fromStdString(other)));
    ASSERT_EQ(ExecCacheSql("insert into T_User(UserId) values(1)"), "1");
    // Opening another path switches the connection. A count of 0 shows reads now go to the copy,
    // and reopening m_path finds the row again.
    ASSERT_EQ(OpenCacheDb(other, "1"), "1");
    EXPECT_EQ(CacheDbPath(), other);
    EXPECT_EQ(Scalar("select count(*) from T_User"), "0");
    ASSERT_EQ(OpenCacheDb(m_path, "1"), "1");
    EXPECT_EQ(Scalar("select count(*) from T_User"), "1");
}

// The window writes (pushed rows) and reads while the catch-up's own connection stores batches:
// nothing the window writes is lost and every read answers.
TEST_F(CacheDbTest, TheWindowWritesAndReadsWhileASessionStoresBatches)
{
    // The shared failure flag is atomic because the worker sets it while the main thread runs; the
    // worker also stops early on it.
    std::atomic<bool> failed{false};
    std::thread worker([&] {
        TCacheSession session(m_path);
        for (int batch = 0; batch < 40 && !failed; ++batch) {
            if (!session.Begin()) failed = true;
            for (int i = 0; i < 100; ++i) {
                // Ids run from 100000 to 103999 (40 batches of 100), so they never collide with
                // each other.
                const int id = 100000 + batch * 100 + i;
                if (!session.ExecBound(
                        "insert into T_CarInformation(InforId,AddTime) values(?,'2024-05-10 10:00:00')",
                        {TCacheValue{TCacheValue::Kind::Integer, id, {}}}))
                    failed = true;
            }
            if (!session.Commit()) failed = true;
        }
    });
    // Each of the 200 writes and 200 reads must succeed on the program's connection while the
    // worker's transactions are open.
    int stored = 0, read = 0;
    for (int i = 0; i < 200; ++i) {
        if (ExecCacheSql("insert into T_SourceInformation(InforId,Addtime) values(" + std::to_string(i + 1) +
                         ",'2024-05-10 10:00:00')") == "1")
            ++stored;
        if (QueryCacheTable("select count(*) from T_CarInformation")) ++read;
    }
    worker.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(stored, 200);
    EXPECT_EQ(read, 200);
    // 40 batches × 100 rows = 4000, proving every batch committed.
    EXPECT_EQ(Scalar("select count(*) from T_CarInformation"), "4000");
}
