// The database file a kestrix-node starts on: what it refuses, what it creates only when asked,
// a damaged page found before anything is served, and the file held by the node alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Ldb.h"
#include "NodeProcess.h"
#include "NodeTestClient.h"

namespace {

class NodeDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kx-nodedb-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        m_dir = tmpl;
        m_path = m_dir + "/LDB.db";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::unique_ptr<TNodeProcess> Start(bool create, bool share = true, bool demo = false)
    {
        TNodeOptions options;
        options.demo = demo;
        options.create = create;
        options.shareDatabase = share;
        options.extraArgs = {"--database", m_path};
        return std::make_unique<TNodeProcess>(options);
    }
    std::string Contents() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_dir;
    std::string m_path;
};

TEST_F(NodeDatabase, MissingEmptyOrForeignFilesAreRefusedUnlessACreationIsAsked)
{
    struct Case {
        const char* name;
        const char* contents;  // null: no file
        bool create;
        bool starts;
        const char* logged;
    };
    const Case cases[] = {
        {"missing", nullptr, false, false, "no database at"},
        {"missing, create", nullptr, true, true, "creating a new database"},
        {"empty", "", false, false, "is empty (0 bytes)"},
        {"empty, create", "", true, true, "creating a new database"},
        {"not a database", "hello, this is not a database file at all..........", true, false,
         "is not a database"},
        {"short header", "SQLite format 3", true, false, "is not a database"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(m_path);
        if (c.contents) std::ofstream(m_path, std::ios::binary) << c.contents;
        const auto node = Start(c.create);
        EXPECT_EQ(node->Started(), c.starts) << c.name << ": " << node->Log();
        EXPECT_NE(node->Log().find(c.logged), std::string::npos) << c.name << ": " << node->Log();
        if (c.starts) {
            TNodeTestClient client(*node);
            EXPECT_TRUE(client.LogIn(TNodeProcess::kServiceUser, TNodeProcess::kServicePassword)) << c.name;
        } else if (c.contents) {
            EXPECT_EQ(Contents(), c.contents) << c.name << ": a refused file is left as it was";
        } else {
            EXPECT_FALSE(std::filesystem::exists(m_path)) << c.name;
        }
    }
}

TEST_F(NodeDatabase, ADamagedPageStopsTheStartWithAReport)
{
    {
        TLdb db;
        ASSERT_TRUE(db.Open(m_path)) << db.LastError();
        ASSERT_TRUE(
            db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                    "INSERT INTO T_SpecialLine (UserId, LineName, AddTime) SELECT 1, printf('%0200d', i), "
                    "'2030-01-01 00:00:00.000' FROM n"));
        ASSERT_TRUE(db.Exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    auto good = Start(false);
    ASSERT_TRUE(good->Started()) << good->Log();
    good.reset();

    // A page in the middle of the file overwritten, as a failing disk leaves it.
    const auto size = std::filesystem::file_size(m_path);
    ASSERT_GT(size, 40u * 4096);
    {
        std::fstream f(m_path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
        const std::string garbage(4096, '\x5a');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const auto node = Start(true);
    EXPECT_FALSE(node->Started());
    EXPECT_NE(node->Log().find("is damaged"), std::string::npos) << node->Log();
}

TEST_F(NodeDatabase, ByDefaultTheNodeHoldsTheFileAloneAndMapsNoSharedMemory)
{
    const auto node = Start(true, false);
    ASSERT_TRUE(node->Started()) << node->Log();
    TNodeTestClient client(*node);
    const auto session = client.LogIn(TNodeProcess::kServiceUser, TNodeProcess::kServicePassword);
    ASSERT_TRUE(session);
    // A truncated or unbackable shared-memory file cannot end the node: there is none.
    EXPECT_FALSE(std::filesystem::exists(m_path + "-shm"));
    EXPECT_TRUE(std::filesystem::exists(m_path + "-wal"));
    // Another program finds it locked instead of building its own index of the log.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "SELECT count(*) FROM T_User", nullptr, nullptr, nullptr), SQLITE_BUSY);
    sqlite3_close(other);
    // A second node on the same file says why it cannot start.
    const auto second = Start(false, false);
    EXPECT_FALSE(second->Started());
    EXPECT_NE(second->Log().find("another program or node has it open"), std::string::npos) << second->Log();
    EXPECT_TRUE(node->Running());
}

// Held alone, the log's index lives in the node's memory: a node killed outright loses no
// acknowledged write, the next one rebuilds the index from the log file.
TEST_F(NodeDatabase, AcknowledgedWritesSurviveAKilledNodeHoldingTheFileAlone)
{
    std::string userId, loginName, password;
    {
        auto node = Start(true, false, true);
        ASSERT_TRUE(node->Started()) << node->Log();
        const auto& account = node->DemoAccounts().at(0);
        loginName = account.loginName;
        password = account.password;
        TNodeTestClient client(*node);
        auto session = client.LogIn(loginName, password);
        ASSERT_TRUE(session);
        TRecordSet rows;
        ASSERT_TRUE(client.Select(session.get(),
                                  "select UserId from T_User where LoginName='" + loginName + "'", rows));
        userId = rows.FieldByName("UserId").AsText();
        for (int i = 0; i < 20; ++i) {
            std::string error;
            ASSERT_TRUE(client.Execute(session.get(),
                                       "insert into T_SpecialLine(UserId, AddTime, LineName) values(" +
                                           userId + ", getdate(), 'kept-" + std::to_string(i) + "')",
                                       &error))
                << error;
        }
        ASSERT_EQ(::kill(node->Pid(), SIGKILL), 0);
        // The destructor reaps it and removes its own folder; the database is ours.
    }
    EXPECT_TRUE(std::filesystem::exists(m_path + "-wal"));
    auto node = Start(false, false);
    ASSERT_TRUE(node->Started()) << node->Log();
    EXPECT_FALSE(std::filesystem::exists(m_path + "-shm"));
    TNodeTestClient client(*node);
    auto session = client.LogIn(loginName, password);
    ASSERT_TRUE(session);
    TRecordSet rows;
    ASSERT_TRUE(client.Select(session.get(),
                              "select count(*) as n from T_SpecialLine where LineName like 'kept-%'", rows));
    EXPECT_EQ(rows.FieldByName("n").AsInteger(), 20);
}

}  // namespace
