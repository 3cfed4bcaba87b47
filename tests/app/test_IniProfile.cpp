/*
 * Checks IniProfile, which reads and writes INI files on disk. Reads reflect the file's current
 * contents, so separate instances see each other's writes. A missing file reads as defaults and is
 * only created by a successful write. Writes change only the lines they touch, keep comments and
 * blank lines, and replace the file whole while keeping its permissions; entries that cannot stay
 * on one line are refused. A failed write, whether from an unreadable file, a full disk or one bad
 * entry in a batch, leaves the file's bytes unchanged, and TSafeFile's reporter hears of disk
 * failures.
 */
#include "FullDisk.h"
#include "IniProfile.h"
#include "SafeFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets its own temporary directory. Write creates a file there and returns its path,
// Read returns empty bytes when the file cannot be opened, and ModeOf returns only the permission
// bits.
class IniProfileTest : public ::testing::Test {
protected:
    QString PathOf(const QString& name) const { return m_dir.filePath(name); }

    QString Write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static mode_t ModeOf(const QString& path)
    {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Masking out the file-type bits lets modes compare as plain octal permissions.
        return st.st_mode & 07777;
    }

    QTemporaryDir m_dir;
};

// On a missing file, DeleteKey and EraseSection report success with nothing to remove and do not
// create the file.
TEST_F(IniProfileTest, MissingFileGivesDefaultsAndIsCreatedOnWrite)
{
    const QString path = PathOf("new.ini");
    IniProfile ini(path);
    EXPECT_EQ(ini.ReadString("A", "k", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("A", "k", 7), 7);
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(ini.DeleteKey("A", "k"));
    EXPECT_TRUE(ini.EraseSection("A"));
    EXPECT_FALSE(QFile::exists(path));

    EXPECT_TRUE(ini.WriteString("A", "k", "v"));
    EXPECT_EQ(Read(path), "[A]\nk=v\n");
}

TEST_F(IniProfileTest, ParsesWindowsStyleText)
{
    // The input mixes a BOM, CRLF endings, a key before any section and a comment containing '='.
    // It also has a line without '=', a repeated key differing only in case, and a last line with
    // no newline.
    const QString path = Write("in.ini",
                               "\xEF\xBB\xBF"
                               "orphan=ignored\r\n"
                               "; a comment = not a key\r\n"
                               "[ First ]\r\n"
                               "  Name = 货运 助手.exe  \r\n"
                               "Empty=\r\n"
                               "URL=http://h/p?a=1&b=2\r\n"
                               "no equals sign\r\n"
                               "name=second wins nothing\r\n"
                               "\r\n"
                               "[second]\n"
                               "x=1");
    IniProfile ini(path);
    // Section names are trimmed and matched without regard to case. ReadSection lists each key
    // once in file order and skips lines without '='.
    EXPECT_EQ(ini.ReadSections(), QStringList({"First", "second"}));
    EXPECT_EQ(ini.ReadSection("FIRST"), QStringList({"Name", "Empty", "URL"}));

    struct Case {
        const char* section;
        const char* key;
        QString expected;
    };
    const Case cases[] = {
        {"first", "NAME", QStringLiteral("货运 助手.exe")},  // trimmed, first of a repeated key
        {"First", "Empty", ""},                              // present but empty is not the default
        {"First", "url", "http://h/p?a=1&b=2"},              // only the first "=" separates
        {"First", "orphan", "dflt"},                         // lines before any section belong to none
        {"First", "; a comment", "dflt"},
        {"SECOND", "x", "1"},  // last line without a line break
        {"third", "x", "dflt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
    }
    EXPECT_TRUE(ini.ValueExists("first", "empty"));
    EXPECT_FALSE(ini.ValueExists("first", "missing"));
    EXPECT_FALSE(ini.ValueExists("missing", "Name"));
}

TEST_F(IniProfileTest, NumbersAndBooleans)
{
    // ReadInteger accepts spaces and a sign, but a value too large for int, hex or a word falls
    // back to the default. ReadBool takes any nonzero integer or true/false in any case, and other
    // text gives the default.
    const QString path = Write("n.ini",
                               "[s]\nint= -42 \nbig=99999999999\nhex=0x10\none=1\nzero=0\nyes=TRUE\n"
                               "no=false\nword=maybe\n");
    IniProfile ini(path);
    EXPECT_EQ(ini.ReadInteger("s", "int", 5), -42);
    EXPECT_EQ(ini.ReadInteger("s", "big", 5), 5);
    EXPECT_EQ(ini.ReadInteger("s", "hex", 5), 5);
    EXPECT_EQ(ini.ReadInteger("s", "word", 5), 5);
    EXPECT_EQ(ini.ReadInteger("s", "missing", 5), 5);

    struct Case {
        const char* key;
        bool dflt;
        bool expected;
    };
    const Case cases[] = {{"one", false, true},   {"zero", true, false},  {"int", false, true},
                          {"yes", false, true},   {"no", true, false},    {"word", true, true},
                          {"word", false, false}, {"missing", true, true}};
    for (const Case& c : cases) EXPECT_EQ(ini.ReadBool("s", c.key, c.dflt), c.expected) << c.key;

    EXPECT_TRUE(ini.WriteInteger("s", "int", 17));
    EXPECT_TRUE(ini.WriteBool("s", "one", false));
    EXPECT_EQ(ini.ReadInteger("s", "int", 0), 17);
    EXPECT_FALSE(ini.ReadBool("s", "one", true));
}

TEST_F(IniProfileTest, WritesKeepTheRestOfTheFile)
{
    // A replaced key keeps the file's spelling. A new key goes right after the section's last
    // entry, ahead of its comment and blank line, and its value is trimmed. A new section is
    // appended after a blank line.
    const QString path = Write("w.ini", "; header comment\n[A]\nk1=1\n; about A\n\n[B]\nb=2\n");
    IniProfile ini(path);

    EXPECT_TRUE(ini.WriteString("a", "K1", "one"));    // replaces, keeping the file's spelling
    EXPECT_TRUE(ini.WriteString("a", "k2", " two "));  // appended after A's last entry
    EXPECT_TRUE(ini.WriteString("C", "c", "3"));       // a new section goes to the end
    EXPECT_EQ(Read(path), "; header comment\n[A]\nk1=one\nk2=two\n; about A\n\n[B]\nb=2\n\n[C]\nc=3\n");
    EXPECT_EQ(ini.ReadSections(), QStringList({"A", "B", "C"}));

    // EraseSection removes the header, its entries and the blank line that followed them.
    EXPECT_TRUE(ini.DeleteKey("A", "k1"));
    EXPECT_TRUE(ini.EraseSection("b"));
    EXPECT_EQ(Read(path), "; header comment\n[A]\nk2=two\n; about A\n\n[C]\nc=3\n");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_EQ(ini.ReadString("B", "b", "gone"), "gone");
}

TEST_F(IniProfileTest, RefusesWhatALineCannotHold)
{
    // Values with CR or LF are rejected, as are section names that are empty or contain ']' and
    // keys that contain '=', are blank or start with ';'. The file must stay byte for byte the
    // same.
    const QString path = Write("r.ini", "[A]\nk=v\n");
    IniProfile ini(path);
    EXPECT_FALSE(ini.WriteString("A", "k", "two\nlines"));
    EXPECT_FALSE(ini.WriteString("A", "k", "cr\rhere"));
    EXPECT_FALSE(ini.WriteString("A]x", "k", "v"));
    EXPECT_FALSE(ini.WriteString("", "k", "v"));
    EXPECT_FALSE(ini.WriteString("A", "a=b", "v"));
    EXPECT_FALSE(ini.WriteString("A", " ", "v"));
    EXPECT_FALSE(ini.WriteString("A", ";k", "v"));
    EXPECT_EQ(Read(path), "[A]\nk=v\n");
}

// Both instances share one path. Each read sees the other's latest write, and a write from the
// reader merges into the file's current contents.
TEST_F(IniProfileTest, SeesChangesMadeThroughAnotherInstance)
{
    const QString path = PathOf("shared.ini");
    IniProfile reader(path);
    IniProfile writer(path);
    EXPECT_EQ(reader.ReadString("A", "k", "none"), "none");
    ASSERT_TRUE(writer.WriteString("A", "k", "1"));
    EXPECT_EQ(reader.ReadString("A", "k", "none"), "1");
    ASSERT_TRUE(writer.WriteString("A", "k", "2"));  // same size as before
    EXPECT_EQ(reader.ReadString("A", "k", "none"), "2");
    ASSERT_TRUE(reader.WriteString("A", "j", "3"));  // the reader must not write back a stale copy
    EXPECT_EQ(writer.ReadString("A", "k", ""), "2");
    EXPECT_EQ(writer.ReadString("A", "j", ""), "3");
}

// Section, key and value are written as UTF-8 bytes with no BOM.
TEST_F(IniProfileTest, TextIsUtf8)
{
    const QString path = PathOf("u.ini");
    IniProfile ini(path);
    ASSERT_TRUE(ini.WriteString("自动更新", "文件", "货源 信息"));
    EXPECT_EQ(Read(path), QStringLiteral("[自动更新]\n文件=货源 信息\n").toUtf8());
    EXPECT_EQ(IniProfile(path).ReadString("自动更新", "文件", ""), "货源 信息");
}

// With OwnerOnly on an existing 0640 file, the mode stays 0640 and no other file remains in the
// directory. A write into a missing directory fails.
TEST_F(IniProfileTest, ReplacesTheFileWholeAndKeepsItsPermissions)
{
    const QString path = Write("p.ini", "[A]\nk=v\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    IniProfile ini(path, IniProfile::Create::OwnerOnly);
    ASSERT_TRUE(ini.WriteString("A", "k", "w"));
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"p.ini"}));

    EXPECT_FALSE(IniProfile(PathOf("no/such/dir.ini")).WriteString("A", "k", "v"));
}

// Under umask 022, OwnerOnly creates the file as 0600 while the default creates it as 0644. The
// umask is restored before the modes are checked.
TEST_F(IniProfileTest, OwnerOnlyAppliesToANewFile)
{
    const mode_t old = ::umask(022);
    const QString privatePath = PathOf("myini.ini");
    const QString publicPath = PathOf("AppConfig.ini");
    EXPECT_TRUE(IniProfile(privatePath, IniProfile::Create::OwnerOnly).WriteString("A", "k", "v"));
    EXPECT_TRUE(IniProfile(publicPath).WriteString("A", "k", "v"));
    ::umask(old);
    EXPECT_EQ(ModeOf(privatePath), 0600u);
    EXPECT_EQ(ModeOf(publicPath), 0644u);
}

TEST_F(IniProfileTest, WritesNothingOverAFileItCannotRead)
{
    // Root can read a 0200 file, so the test would prove nothing there.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const QString path = Write("locked.ini", "[A]\nk=v\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0200), 0);
    IniProfile ini(path);
    EXPECT_EQ(ini.ReadString("A", "k", "dflt"), "dflt");
    // The unreadable file reads as defaults, and the write fails instead of replacing the file
    // with only the new key, so k survives.
    EXPECT_FALSE(ini.WriteString("A", "j", "x"));
    ::chmod(QFile::encodeName(path).constData(), 0600);
    EXPECT_EQ(Read(path), "[A]\nk=v\n");
}

TEST_F(IniProfileTest, FullDiskLeavesTheProfileAsItWasAndSaysWhy)
{
    // The daily refresh date: an emptied file would switch the refresh off for good.
    const QByteArray old = "[appconfig]\nDateUpdate=2026-12-01\n; kept\n";
    const QString path = Write("AppConfig.ini", old);
    IniProfile ini(path);
    QStringList reports;
    TSafeFile::SetFailureReporter([&](const QString& fileName, const QString&) { reports << fileName; });
    {
        // While full exists, the write fails and the reporter receives the profile's path once.
        TFullDisk full(8);
        EXPECT_FALSE(ini.WriteString("appconfig", "DateUpdate", "2026-12-13"));
    }
    TSafeFile::SetFailureReporter({});
    EXPECT_EQ(Read(path), old);
    // The error text starts with "write: ".
    EXPECT_TRUE(ini.LastError().startsWith("write: ")) << ini.LastError().toStdString();
    EXPECT_EQ(reports, QStringList{path});
    // What the instance reads is still the file, not the write that failed.
    EXPECT_EQ(ini.ReadString("appconfig", "DateUpdate", ""), "2026-12-01");
    // No temporary file is left behind after the failure.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"AppConfig.ini"});

    // Once full is gone, the same write succeeds and clears LastError.
    EXPECT_TRUE(ini.WriteString("appconfig", "DateUpdate", "2026-12-13"));
    EXPECT_TRUE(ini.LastError().isEmpty());
    EXPECT_EQ(IniProfile(path).ReadString("appconfig", "DateUpdate", ""), "2026-12-13");
}

TEST_F(IniProfileTest, SeveralEntriesAreWrittenAllOrNone)
{
    const QString path = Write("myini.ini", "[zhang]\nloginName=zhang\n");
    IniProfile ini(path);
    // The invalid key in the second entry fails the whole batch, so the valid first entry is not
    // written either.
    EXPECT_FALSE(ini.WriteEntries({{"li", "loginName", "li"}, {"li", "bad=key", "x"}}));
    EXPECT_EQ(Read(path), "[zhang]\nloginName=zhang\n");
    EXPECT_FALSE(ini.LastError().isEmpty());

    ASSERT_TRUE(
        ini.WriteEntries({{"li", "loginName", "li"}, {"zhang", "pwdState", "1"}, {"li", "pwdState", "0"}}));
    // One batch spans two sections. The existing section gains its key, and the new section is
    // appended with both of its keys in the given order.
    EXPECT_EQ(Read(path), "[zhang]\nloginName=zhang\npwdState=1\n\n[li]\nloginName=li\npwdState=0\n");
}

}  // namespace
