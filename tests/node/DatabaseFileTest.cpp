/*
 * Checks how DatabaseFile classifies what lies at a path, against one real database made by TLdb
 * in a fresh temporary folder and hand-written files beside it: missing, empty, text, a bare
 * header, and the folder itself. The same real file must pass QuickCheck and MayOpen, while the
 * text file is refused with an error naming it not a database.
 */
#include "DatabaseFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Ldb.h"

namespace {

TEST(DatabaseFile, InspectsWhatIsAtThePath)
{
    char tmpl[] = "/tmp/kx-dbfile-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const std::string dir = tmpl;
    const std::string db = dir + "/real.db";
    {
        // Scoped so the TLdb is gone before the file is inspected.
        TLdb ldb;
        ASSERT_TRUE(ldb.Open(db)) << ldb.LastError();
    }
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    };
    using S = DatabaseFile::State;
    const struct {
        std::string path;
        S state;
    } cases[] = {
        {dir + "/none.db", S::Missing},
        {write("empty.db", ""), S::Empty},
        {write("text.db", std::string(200, 'x')), S::NotADatabase},
        {write("header-only.db", std::string("SQLite format 3\0", 16)), S::NotADatabase},
        {dir, S::Unreadable},
        {db, S::Database},
    };
    for (const auto& c : cases) {
        std::string detail;
        EXPECT_EQ(DatabaseFile::Inspect(c.path, detail), c.state) << c.path;
    }
    std::string error;
    EXPECT_TRUE(DatabaseFile::QuickCheck(db, error)) << error;
    EXPECT_TRUE(DatabaseFile::MayOpen(db, false, error));
    EXPECT_TRUE(DatabaseFile::MayOpen(dir + "/empty.db", true, error));
    EXPECT_FALSE(DatabaseFile::MayOpen(dir + "/text.db", true, error));
    EXPECT_NE(error.find("is not a database"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

}  // namespace
