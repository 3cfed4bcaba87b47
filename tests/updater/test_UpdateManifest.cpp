/*
 * Checks how the updater compares a downloaded manifest with the local download record, writes
 * that record, and reads the manifest address setting, using real INI files in a fresh temporary
 * directory. Most tests write the manifest as tmp.ini and the record as update.ini through the
 * fixture. They then call CompareManifest with a fixed current time and check which entries come
 * back, in what order, with which fields, and whether error text is set. The last test works on
 * KestrixCargodex.conf in the same directory.
 */
#include "IniProfile.h"
#include "UpdateManifest.h"
#include "UpdateSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Each test gets its own temporary directory, so a file written by one test is never seen by
// another.
class UpdateManifestTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // Overwrites the whole file; a failed open ends only this helper, since an ASSERT in a void
    // helper returns from the helper and not from the test.
    void WriteFile(const QString& name, const QString& text) const
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    QTemporaryDir m_dir;
    // Passed to CompareManifest as the current time; a manifest entry without a date is expected
    // to carry this instant, printed as "2020-01-02 03:04:05".
    const QDateTime m_now{QDate(2020, 1, 2), QTime(3, 4, 5)};
};

TEST_F(UpdateManifestTest, ListsWhatIsNewerThanTheRecord)
{
    // An entry is listed when its manifest date is later than its record date. With no record, the
    // cutoff behaves like 1999-1-1 00:00:00: fresh.txt, one second later, is listed, and
    // ancient.txt is not. With no manifest date, the current time is compared instead: 2020-01-02
    // is after the 2019-12-31 record, so nodate.txt is listed, but it is before 2030, so
    // nodate-future.txt is not.
    struct Case {
        const char* name;
        const char* manifestDate;  // nullptr: no fileDate key
        const char* recordDate;    // nullptr: never downloaded
        bool listed;
    };
    // The slash.dll and fraction.dll cases swap spellings between the two files and must still
    // compare equal.
    const Case cases[] = {
        {"same.exe", "2010-5-6 8:00:00", "2010-5-6 8:00:00", false},
        {"later.exe", "2010-5-6 8:00:01", "2010-5-6 8:00:00", true},
        {"older.exe", "2010-5-6 7:59:59", "2010-5-6 8:00:00", false},
        {"slash.dll", "2010/5/6 8:00:00", "2010-05-06 8:00:00.000", false},
        {"fraction.dll", "2010-05-06 8:00:00.000", "2010/5/6 8:00:00", false},
        {"a.b.exe", "2010-5-6 8:00:00", "2010-5-6 8:00:00", false},  // found under a_b_exe
        {"nodate.txt", nullptr, "2019-12-31 00:00:00", true},
        {"nodate-future.txt", nullptr, "2030-1-1 00:00:00", false},
        {"fresh.txt", "1999-1-1 00:00:01", nullptr, true},
        {"ancient.txt", "1999-1-1 00:00:00", nullptr, false},
        {"货源助手.exe", "2011-1-1 00:00:00", nullptr, true},
    };
    QString manifest, record;
    int section = 0;
    // Manifest sections are numbered file1, file2 and so on, while record sections use the file
    // name with dots turned into underscores, so lookup must go by Name rather than by section.
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        manifest +=
            QStringLiteral("[file%1]\nName=%2\nSize=1 KB\nURL=http://h/%2\n").arg(++section).arg(name);
        if (c.manifestDate) manifest += QStringLiteral("fileDate=%1\n").arg(c.manifestDate);
        if (c.recordDate) {
            record +=
                QStringLiteral("[%1]\nfileDate=%2\n").arg(QString(name).replace('.', '_'), c.recordDate);
        }
    }
    WriteFile("tmp.ini", manifest);
    WriteFile("update.ini", record);

    const ManifestComparison result = CompareManifest(Path("tmp.ini"), Path("update.ini"), m_now);
    EXPECT_EQ(result.error, "");
    // Listed items must keep manifest order, so the expected list is built in case-table order.
    QStringList expected;
    for (const Case& c : cases) {
        if (c.listed) expected << QString::fromUtf8(c.name);
    }
    QStringList listed;
    for (const UpdateItem& item : result.items) listed << item.name;
    EXPECT_EQ(listed, expected);

    // The four listed entries are later.exe, nodate.txt, fresh.txt and the Chinese-named file, so
    // index 1 is the undated one and index 3 keeps its non-ASCII URL.
    ASSERT_EQ(result.items.size(), 4);
    EXPECT_EQ(result.items[0].dateText, "2010-5-6 8:00:01");  // as read, not normalised
    EXPECT_EQ(result.items[0].size, "1 KB");
    EXPECT_EQ(result.items[0].url, "http://h/later.exe");
    EXPECT_EQ(result.items[1].dateText, "2020-01-02 03:04:05");  // the current time stands in
    EXPECT_EQ(result.items[3].url, QStringLiteral("http://h/货源助手.exe"));
}

TEST_F(UpdateManifestTest, AnUnreadableDateEndsTheComparison)
{
    // The bad date sits in the middle of three sections: the error must be set, the first entry
    // must be kept, and the third must never be reached. No update.ini exists here, so "first" is
    // listed against the 1999 cutoff.
    for (const char* bad : {"yesterday", "2010-5", "", "2010-13-01 00:00:00", "2010/5/6 8:00:00.5"}) {
        WriteFile("tmp.ini", QStringLiteral("[1]\nName=first\nfileDate=2010-1-1 00:00:00\n"
                                            "[2]\nName=second\nfileDate=%1\n"
                                            "[3]\nName=third\nfileDate=2010-1-1 00:00:00\n")
                                 .arg(bad));
        const ManifestComparison result = CompareManifest(Path("tmp.ini"), Path("update.ini"), m_now);
        EXPECT_NE(result.error, "") << bad;
        ASSERT_EQ(result.items.size(), 1) << bad;
        EXPECT_EQ(result.items[0].name, "first");
    }

    // A record date that cannot be read is also an error.
    WriteFile("tmp.ini", "[1]\nName=first\nfileDate=2010-1-1 00:00:00\n");
    WriteFile("update.ini", "[first]\nfileDate=garbage\n");
    EXPECT_NE(CompareManifest(Path("tmp.ini"), Path("update.ini"), m_now).error, "");
}

// No record exists and every date is 2010, so all eight entries are listed, which the size check
// relies on. "1" and "true" read as true, "0" and "No" read as false, and a missing or unknown
// value reads as no value. Names with path parts still come back but are marked refused.
TEST_F(UpdateManifestTest, ExecutableKeyIsOptionalAndUnsafeNamesAreMarkedRefused)
{
    struct Case {
        const char* name;
        const char* executable;  // nullptr: no key
        std::optional<bool> read;
        bool refused;
    };
    const Case cases[] = {
        {"run.sh", "1", true, false},
        {"run2.sh", "true", true, false},
        {"lib.so", "0", false, false},
        {"lib2.so", "No", false, false},
        {"data.txt", nullptr, std::nullopt, false},
        {"odd.txt", "maybe", std::nullopt, false},
        {"../up.sh", "1", true, true},
        {"sub/x", nullptr, std::nullopt, true},
    };
    QString manifest;
    int section = 0;
    for (const Case& c : cases) {
        manifest += QStringLiteral("[f%1]\nName=%2\nfileDate=2010-1-1 00:00:00\n").arg(++section).arg(c.name);
        if (c.executable) manifest += QStringLiteral("Executable=%1\n").arg(c.executable);
    }
    WriteFile("tmp.ini", manifest);
    const ManifestComparison result = CompareManifest(Path("tmp.ini"), Path("update.ini"), m_now);
    ASSERT_EQ(result.items.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(result.items[qsizetype(i)].executable, cases[i].read) << cases[i].name;
        EXPECT_EQ(result.items[qsizetype(i)].refused, cases[i].refused) << cases[i].name;
    }
}

// The new section is added after the existing ones, keeps the date text exactly as given, and
// leaves the other sections alone.
TEST_F(UpdateManifestTest, RecordsUnderTheDottedNameVerbatim)
{
    WriteFile("update.ini", "[other]\nfileDate=2001-1-1 00:00:00\n");
    ASSERT_TRUE(RecordDownload(Path("update.ini"), "a.b.exe", "2010/5/6 8:00:00.000"));
    const IniProfile record(Path("update.ini"));
    EXPECT_EQ(record.ReadSections(), QStringList({"other", "a_b_exe"}));
    EXPECT_EQ(record.ReadString("a_b_exe", "fileDate", ""), "2010/5/6 8:00:00.000");
    EXPECT_EQ(record.ReadString("other", "fileDate", ""), "2001-1-1 00:00:00");
}

// The first ManifestUrl call finds no config, so it returns the default, writes it to the file,
// and the file must have mode 0600.
TEST_F(UpdateManifestTest, ManifestAddressIsASettingWithADefault)
{
    const QString dir = ProgramDirectory(m_dir.path());
    EXPECT_EQ(dir, m_dir.path() + "/");

    EXPECT_EQ(ManifestUrl(dir), QUrl("http://127.0.0.1:8080/update.ini"));
    const QString conf = Path("KestrixCargodex.conf");
    EXPECT_EQ(IniProfile(conf).ReadString("Update", "ManifestUrl", ""), "http://127.0.0.1:8080/update.ini");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(conf).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The section and key are spelled in lower case here, so lookup must ignore case.
    WriteFile("KestrixCargodex.conf",
              "[Node]\nAddress=10.0.0.1\n[update]\nmanifesturl=http://updates.example/x/update.ini\n");
    EXPECT_EQ(ManifestUrl(dir), QUrl("http://updates.example/x/update.ini"));

    // Once the key is gone, the default is returned and written back, and the other sections are
    // kept.
    WriteFile("KestrixCargodex.conf", "[Node]\nAddress=10.0.0.1\n");
    EXPECT_EQ(ManifestUrl(dir), QUrl("http://127.0.0.1:8080/update.ini"));
    EXPECT_EQ(IniProfile(conf).ReadString("Node", "Address", ""), "10.0.0.1");
    EXPECT_TRUE(IniProfile(conf).ValueExists("Update", "ManifestUrl"));
}

}  // namespace
