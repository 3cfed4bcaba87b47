/*
 * Tests the all-or-nothing file writer: a whole-file write, a streamed write and a copy either
 * land complete on the target path or leave the old file and the directory as they were. The
 * fixture installs a failure reporter that records a "path | reason" line per report. A fault hook
 * makes one chosen step (create, write, fsync, close or rename) fail with a given errno. Inside a
 * TFullDisk scope, the writes in these tests fail at the write step. Both hooks are process-wide,
 * so TearDown clears them.
 */
#include "FullDisk.h"
#include "SafeFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reporter captures this fixture, so it must be removed in TearDown before the fixture
        // goes away.
        TSafeFile::SetFailureReporter([this](const QString& fileName, const QString& reason) {
            m_reports << fileName + QStringLiteral(" | ") + reason;
        });
    }
    void TearDown() override
    {
        TSafeFile::SetFailureReporter({});
        TSafeFile::SetFaultHook({});
    }

    QString PathOf(const QString& name) const { return m_dir.filePath(name); }
    void Put(const QString& name, const QByteArray& bytes, mode_t mode = 0644) const
    {
        QFile file(PathOf(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        // chmod sets the exact mode the test asks for, whatever mode the file was created with.
        ASSERT_EQ(::chmod(QFile::encodeName(PathOf(name)).constData(), mode), 0);
    }
    QByteArray Read(const QString& name) const
    {
        QFile file(PathOf(name));
        // A sentinel that differs from any expected content makes a vanished file fail the
        // comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    mode_t ModeOf(const QString& name) const
    {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(PathOf(name)).constData(), &st), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits, so a regular file at 0640 compares equal to 0640u.
        return st.st_mode & 07777;
    }
    QStringList Entries() const
    {
        // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
        // would still show up.
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_dir;
    QStringList m_reports;
};

TEST_F(SafeFileTest, FullDiskKeepsTheOldFileWholeAndSaysWhichFileAndWhy)
{
    const QByteArray old(100, 'o');
    Put("AppConfig.ini", old);
    QString error;
    {
        // In this scope the 4096-byte replacement must fail at the write step while the 100-byte
        // old file survives unchanged.
        TFullDisk full(16);
        EXPECT_FALSE(TSafeFile::WriteWhole(PathOf("AppConfig.ini"), QByteArray(4096, 'n'),
                                           TSafeFile::Create::Default, &error));
    }
    EXPECT_EQ(Read("AppConfig.ini"), old);
    EXPECT_EQ(Entries(), QStringList{"AppConfig.ini"});  // nothing left behind
    EXPECT_TRUE(error.startsWith("write: ")) << error.toStdString();
    ASSERT_EQ(m_reports.size(), 1);
    EXPECT_TRUE(m_reports[0].startsWith(PathOf("AppConfig.ini") + " | write: "))
        << m_reports[0].toStdString();

    // Room again: the same call goes through.
    EXPECT_TRUE(TSafeFile::WriteWhole(PathOf("AppConfig.ini"), "new\n"));
    EXPECT_EQ(Read("AppConfig.ini"), "new\n");
}

TEST_F(SafeFileTest, EveryFailingStepKeepsTheOldFile)
{
    const struct {
        TSafeFile::Step step;
        int error;
        const char* reason;
    } cases[] = {
        {TSafeFile::Step::Create, EACCES, "create: "}, {TSafeFile::Step::Write, ENOSPC, "write: "},
        {TSafeFile::Step::Sync, EIO, "fsync: "},       {TSafeFile::Step::Close, ENOSPC, "close: "},
        {TSafeFile::Step::Rename, EXDEV, "rename: "},
    };
    Put("myini.ini", "[a]\nloginName=a\n", 0600);
    // Reports are cleared on each pass, so every failing step is checked to report exactly once.
    // The hook returns the case's errno only at its own step and 0 everywhere else.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        m_reports.clear();
        TSafeFile::SetFaultHook(
            [&](TSafeFile::Step step, const QString&) { return step == c.step ? c.error : 0; });
        QString error;
        EXPECT_FALSE(
            TSafeFile::WriteWhole(PathOf("myini.ini"), "[b]\n", TSafeFile::Create::OwnerOnly, &error));
        EXPECT_TRUE(error.startsWith(c.reason)) << error.toStdString();
        // The error text must carry the system message for the injected errno.
        EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(c.error))));
        EXPECT_EQ(m_reports.size(), 1);
        EXPECT_EQ(Read("myini.ini"), "[a]\nloginName=a\n");
        EXPECT_EQ(Entries(), QStringList{"myini.ini"});
    }
}

TEST_F(SafeFileTest, StreamedWritesCommitOnceAndAFailedOneRefusesTheRest)
{
    TSafeFile file(PathOf("update.bin"));
    ASSERT_TRUE(file.Open());
    EXPECT_TRUE(file.Write("abc"));
    // The target path does not exist until Commit, and a second Commit on the same object is
    // refused.
    EXPECT_FALSE(QFile::exists(PathOf("update.bin")));  // not before the commit
    EXPECT_TRUE(file.Write("def"));
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ(Read("update.bin"), "abcdef");
    EXPECT_FALSE(file.Commit());

    TSafeFile::SetFaultHook(
        [](TSafeFile::Step step, const QString&) { return step == TSafeFile::Step::Write ? EIO : 0; });
    TSafeFile broken(PathOf("update.bin"));
    ASSERT_TRUE(broken.Open());
    EXPECT_FALSE(broken.Write("x"));
    TSafeFile::SetFaultHook({});
    // Once a write has failed, later writes and Commit fail even with the hook removed, and only
    // the first failure is reported.
    EXPECT_FALSE(broken.Write("y"));
    EXPECT_FALSE(broken.Commit());
    EXPECT_EQ(Read("update.bin"), "abcdef");
    EXPECT_EQ(m_reports.size(), 1);

    {
        // An object destroyed without Commit leaves the committed file as it was and no extra
        // entry.
        TSafeFile dropped(PathOf("update.bin"));
        ASSERT_TRUE(dropped.Open());
        dropped.Write("zzz");
    }  // never committed
    EXPECT_EQ(Read("update.bin"), "abcdef");
    EXPECT_EQ(Entries(), QStringList{"update.bin"});
}

TEST_F(SafeFileTest, ACopyIsWholeOrAbsent)
{
    QByteArray delivered(300 * 1024, 'c');
    // A marker byte every 4096 bytes (byte 8192 holds 2) makes a shifted or truncated copy compare
    // unequal.
    for (int i = 0; i < delivered.size(); i += 4096) delivered[i] = static_cast<char>(i / 4096);
    Put("delivered.db", delivered, 0444);
    {
        TFullDisk full(100 * 1024);
        QString error;
        EXPECT_FALSE(TSafeFile::CopyWhole(PathOf("delivered.db"), PathOf("CustDateFile.db"),
                                          TSafeFile::Create::OwnerOnly, &error));
        EXPECT_TRUE(error.startsWith("write: ")) << error.toStdString();
    }
    EXPECT_EQ(Entries(), QStringList{"delivered.db"});

    QString error;
    EXPECT_FALSE(TSafeFile::CopyWhole(PathOf("missing.db"), PathOf("CustDateFile.db"),
                                      TSafeFile::Create::Default, &error));
    EXPECT_TRUE(error.startsWith("read ")) << error.toStdString();
    // One report for the full-disk copy and one for the missing source.
    EXPECT_EQ(m_reports.size(), 2);

    ASSERT_TRUE(TSafeFile::CopyWhole(PathOf("delivered.db"), PathOf("CustDateFile.db"),
                                     TSafeFile::Create::OwnerOnly));
    EXPECT_EQ(Read("CustDateFile.db"), delivered);
    // OwnerOnly gives the new destination 0600 even though the source is 0444.
    EXPECT_EQ(ModeOf("CustDateFile.db"), 0600u);
}

TEST_F(SafeFileTest, PermissionsOfTheOldFileOrOwnerOnlyForANewOne)
{
    // An existing file keeps its own 0640 even when OwnerOnly is asked for; only a file that did
    // not exist gets 0600.
    Put("kept.conf", "x", 0640);
    ASSERT_TRUE(TSafeFile::WriteWhole(PathOf("kept.conf"), "y", TSafeFile::Create::OwnerOnly));
    EXPECT_EQ(ModeOf("kept.conf"), 0640u);
    ASSERT_TRUE(TSafeFile::WriteWhole(PathOf("new.conf"), "y", TSafeFile::Create::OwnerOnly));
    EXPECT_EQ(ModeOf("new.conf"), 0600u);

    // A link stays a link; the file it names gets the bytes.
    ASSERT_EQ(::symlink("kept.conf", QFile::encodeName(PathOf("link.conf")).constData()), 0);
    ASSERT_TRUE(TSafeFile::WriteWhole(PathOf("link.conf"), "via link"));
    EXPECT_TRUE(QFileInfo(PathOf("link.conf")).isSymLink());
    EXPECT_EQ(Read("kept.conf"), "via link");
    // Neither the permission cases nor the write through the link may produce a failure report.
    EXPECT_TRUE(m_reports.isEmpty());
}

}  // namespace
