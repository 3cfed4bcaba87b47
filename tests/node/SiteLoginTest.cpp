// The service account's login look-up and the proof a registration needs, on a temporary LDB.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "SiteLogin.h"

namespace {

// ParseLookup yields a lookup only for the exact login query shape. It accepts any letter case or
// spacing, bracketed or bare table names and a trailing semicolon. Extra conditions, another
// column list, another table, a count other than 1, unbalanced quotes or brackets, a misspelled
// column and trailing text all yield nothing.
TEST(SiteLogin, LookupIsTheClientsShapeAndNothingElse)
{
    struct Case {
        const char* sql;
        const char* login;  // null: refused
        const char* digest;
    };
    const Case cases[] = {
        {"SELECT top 1 * FROM [T_User] WHERE LoginName='zhang' AND LoginPassWord='0A1B'", "zhang", "0A1B"},
        {"select TOP 1 *\n from T_User where loginname = 'o''brien' and LOGINPASSWORD='' ;", "o'brien", ""},
        {"SELECT top 1 * FROM [T_User] WHERE LoginName='张三' AND LoginPassWord='X'", "张三", "X"},
        {"SELECT top 1 * FROM [T_User] WHERE LoginName='a' AND LoginPassWord='b' or 1=1", nullptr, nullptr},
        {"SELECT top 1 * FROM [T_User] WHERE LoginName='a' or 1=1", nullptr, nullptr},
        {"SELECT top 1 * FROM [T_User] WHERE LoginName='a'", nullptr, nullptr},
        {"SELECT top 2 * FROM [T_User] WHERE LoginName='a' AND LoginPassWord='b'", nullptr, nullptr},
        {"SELECT top 1 LoginPassWord FROM [T_User] WHERE LoginName='a' AND LoginPassWord='b'", nullptr,
         nullptr},
        {"SELECT top 1 * FROM [T_Activity] WHERE LoginName='a' AND LoginPassWord='b'", nullptr, nullptr},
        {"SELECT top 1 * FROM [T_User WHERE LoginName='a' AND LoginPassWord='b'", nullptr, nullptr},
        {"SELECT top 1 * FROM [T_User] WHERE LoginName='a AND LoginPassWord='b'", nullptr, nullptr},
        {"SELECT top 1 * FROM [T_User] WHERE LoginName='a' AND LoginPassWord='b'; delete T_User", nullptr,
         nullptr},
        {"SELECT top 1 * FROM [T_User] WHERE LoginName='a' AND LoginPassWord='b' --", nullptr, nullptr},
        {"SELECT top 1 * FROM [T_User] WHERE LoginNameX='a' AND LoginPassWord='b'", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto lookup = SiteLogin::ParseLookup(c.sql);
        ASSERT_EQ(lookup.has_value(), c.login != nullptr) << c.sql;
        if (!lookup) continue;
        // The quoted values come back unescaped: 'o''brien' yields o'brien, and an empty digest is
        // kept as empty.
        EXPECT_EQ(lookup->loginName, c.login);
        EXPECT_EQ(lookup->digest, c.digest);
    }
}

TEST(SiteLogin, ProofAndLookupCompareWithTheSiteDigest)
{
    // The client's digest: upper-case hexadecimal MD5 of the GBK bytes.
    EXPECT_EQ(SiteLogin::PasswordDigest("abc"), "90DAD17FCFF9DC007EECF3757E79146E");
    // A two-character and a one-character text give different digests of the same 32-character
    // length.
    EXPECT_EQ(SiteLogin::PasswordDigest("密码").size(), 32u);
    EXPECT_NE(SiteLogin::PasswordDigest("密码"), SiteLogin::PasswordDigest("密"));

    // The process id in the file name keeps parallel test processes apart; any leftover file from
    // an earlier run is removed first.
    const auto path =
        std::filesystem::temp_directory_path() / ("kx-sitelogin-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    {
        // The inner block ends db's lifetime before its files are removed at the end.
        TLdb db;
        ASSERT_TRUE(db.Open(path.string())) << db.LastError();
        ASSERT_TRUE(db.Exec("INSERT INTO T_User (LoginName, LoginPassWord, UserGradeId) VALUES ('Zhang', '" +
                            SiteLogin::PasswordDigest("密码") + "', 3), ('service', NULL, 0)"));
        // The row was stored as 'Zhang' and is proved as 'zhang', so the name comparison is
        // expected to ignore case.
        EXPECT_TRUE(SiteLogin::Proves(db, "zhang", "密码"));
        EXPECT_FALSE(SiteLogin::Proves(db, "zhang", "密"));
        EXPECT_FALSE(SiteLogin::Proves(db, "nobody", "密码"));
        EXPECT_FALSE(SiteLogin::Proves(db, "service", ""));  // no digest: nothing proves it

        TRecordSet rows;
        // RunLookup takes a name and an already computed digest, not a password.
        ASSERT_TRUE(SiteLogin::RunLookup(db, {"zhang", SiteLogin::PasswordDigest("密码")}, rows));
        ASSERT_EQ(rows.RowCount(), 1);
        EXPECT_EQ(rows.FieldByName("UserGradeId").AsInteger(), 3);
        // The row was matched on LoginPassWord, yet that column comes back NULL while the column
        // count still equals T_User's full schema. The digest is blanked, not dropped.
        EXPECT_TRUE(rows.FieldByName("LoginPassWord").IsNull());
        EXPECT_EQ(rows.ColumnCount(), static_cast<int>(LdbSchema::FindTable("T_User")->columns.size()));
        // A digest full of quote marks is treated as a plain value: it matches no row instead of
        // widening the condition.
        ASSERT_TRUE(SiteLogin::RunLookup(db, {"zhang", "' or '1'='1"}, rows));
        EXPECT_EQ(rows.RowCount(), 0);
        // An empty digest does not match the service row, whose digest is NULL.
        ASSERT_TRUE(SiteLogin::RunLookup(db, {"service", ""}, rows));
        EXPECT_EQ(rows.RowCount(), 0);
    }
    // SQLite in WAL mode may leave -wal and -shm files beside the database, so all three names are
    // removed.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
}

}  // namespace
