/*
 * Tests for loading the application settings from the configuration file in a given directory. A
 * missing file is created with built-in values and owner-only permissions, and missing keys are
 * filled in while edited ones are kept. Unusable values fall back to built-in ones and are
 * reported, each problem starting with the file path. Other tests narrow the cache file's mode,
 * check what happens when the write-back fails, copy the delivered files into a program directory
 * taken from the environment, and locate the delivered files relative to the executable. Tests
 * that change the program directory reset it with an empty value before they end.
 */
#include "FullDisk.h"
#include "IniProfile.h"
#include "SafeFile.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Returns the permission bits plus setuid, setgid and sticky, so 0600 compares exactly. A failed
// stat is recorded as a test failure, not an abort, and the zeroed struct then yields mode 0.
mode_t FileModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

// An empty directory has no configuration file, so LoadSettings must both return the built-in
// values and write them out as a new file.
TEST(Settings, MissingFileIsWrittenWithTheBuiltInValuesOwnerOnly)
{
    QTemporaryDir dir;
    const TAppSettings s = LoadSettings(dir.path());
    EXPECT_EQ(s.TransferKey, QStringLiteral("q4m!2x7k~3_8vb11h#-ptr"));
    EXPECT_EQ(s.RootNodeAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.UserNodeAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.RootNodeId, QStringLiteral("china"));
    EXPECT_EQ(s.UserNodeId, QStringLiteral("china"));
    EXPECT_EQ(s.RootNodeAddressingPort, 5880);
    EXPECT_EQ(s.UserNodeTaskPort, 5881);
    EXPECT_EQ(s.UserNodeMsgPort, 5882);
    EXPECT_EQ(s.UserHeartbeatInterval, 150);
    EXPECT_EQ(s.TaskTimeout, 10);
    EXPECT_EQ(s.ServiceUserId, QStringLiteral("admin"));
    EXPECT_EQ(s.ServicePassword, QStringLiteral("947"));

    const QString conf = dir.filePath(QLatin1String(Settings::kConfFileName));
    ASSERT_TRUE(QFile::exists(conf));
    // Only the owner may read or write, since the file holds the transfer key and the service
    // password.
    EXPECT_EQ(FileModeOf(conf), 0600u);
    // Reading the file back proves the values were written, not just returned.
    IniProfile ini(conf);
    EXPECT_EQ(ini.ReadString("Connection", "TransferKey", ""), s.TransferKey);
    EXPECT_EQ(ini.ReadString("Service", "Password", ""), QStringLiteral("947"));
    EXPECT_EQ(ini.ReadInteger("Connection", "UserNodeMsgPort", 0), 5882);
    // The updater reads the manifest address from the same file and key.
    EXPECT_EQ(ini.ReadString("Update", "ManifestUrl", ""), s.ManifestUrl);
}

// The mode must be narrowed only when the file exists; the first call runs on an empty directory
// to show that it creates nothing.
TEST(Settings, CacheFileLeftReadableToOthersBecomesOwnerOnly)
{
    QTemporaryDir dir;
    Settings::MakeCacheFileOwnerOnly(dir.path());  // none there: nothing to do, nothing created
    const QString cache = dir.filePath(QLatin1String(Settings::kCacheFileName));
    EXPECT_FALSE(QFile::exists(cache));
    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Mode 0644 makes the file readable by group and others, the case the call is meant to narrow.
    ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0644), 0);
    Settings::MakeCacheFileOwnerOnly(dir.path());
    EXPECT_EQ(ModeOf(cache), 0600u);
}

// Known keys are edited before the first load, so the file exists but lacks most keys.
TEST(Settings, EditedValuesAreTakenAndUnusableOnesFallBack)
{
    QTemporaryDir dir;
    const QString conf = dir.filePath(QLatin1String(Settings::kConfFileName));
    {
        IniProfile ini(conf);
        ini.WriteString("Connection", "RootNodeAddress", "10.1.2.3");
        ini.WriteInteger("Connection", "UserNodeMsgPort", 7001);
        // 70000 is above 65535, so the built-in 5881 must be used.
        ini.WriteInteger("Connection", "UserNodeTaskPort", 70000);  // not a port
        ini.WriteString("Connection", "TransferKey", "");           // emptied
        ini.WriteString("Web", "MainSite", "https://example.org");
    }
    const TAppSettings s = LoadSettings(dir.path());
    EXPECT_EQ(s.RootNodeAddress, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(s.UserNodeMsgPort, 7001);
    EXPECT_EQ(s.UserNodeTaskPort, 5881);
    EXPECT_EQ(s.TransferKey, QStringLiteral("q4m!2x7k~3_8vb11h#-ptr"));
    // The loaded site address gains a trailing slash.
    EXPECT_EQ(s.MainSite, QStringLiteral("https://example.org/"));
    // Keys that were missing were added with their defaults; edited ones were left alone.
    IniProfile ini(conf);
    EXPECT_EQ(ini.ReadString("Service", "UserId", ""), QStringLiteral("admin"));
    EXPECT_EQ(ini.ReadString("Connection", "RootNodeAddress", ""), QStringLiteral("10.1.2.3"));
}

// Returns a fixed marker on a failed open, so a missing file still compares unequal to real
// content.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The first load makes the file complete, so no key is missing and nothing needs writing back;
// only the edited values are judged.
TEST(Settings, BadValuesAreReportedAndTheFileIsLeftAsItWas)
{
    QTemporaryDir dir;
    const QString conf = dir.filePath(QLatin1String(Settings::kConfFileName));
    LoadSettings(dir.path());  // every key present
    {
        IniProfile ini(conf);
        const struct {
            const char *section, *key, *value;
        } edits[] = {
            {"Connection", "UserNodeMsgPort", "70000"},         // out of range
            {"Connection", "UserNodeTaskPort", "5881x"},        // not a number
            {"Connection", "UserNodeAddress", "10.0.0.7 lan"},  // not an address
            {"Connection", "RootNodeId", ""},
            {"Service", "Password", ""},  // a secret: never shown
            {"Web", "HelpSite", "ftp://help.example.org/"},
            {"Connection", "TaskTimeout", "30"},  // sound
        };
        // Seven edits are written; all but the timeout are unusable.
        for (const auto& e : edits) ASSERT_TRUE(ini.WriteString(e.section, e.key, e.value));
    }
    // The raw bytes are kept to prove below that reporting problems does not rewrite the file.
    const QByteArray before = ReadAll(conf);

    QStringList problems;
    const TAppSettings s = LoadSettings(dir.path(), &problems);
    EXPECT_EQ(ReadAll(conf), before);  // nothing replaced, nothing written back
    EXPECT_EQ(s.UserNodeMsgPort, 5882);
    EXPECT_EQ(s.UserNodeTaskPort, 5881);
    EXPECT_EQ(s.UserNodeAddress, QStringLiteral("127.0.0.1"));
    // 30 is accepted in place of the built-in 10.
    EXPECT_EQ(s.TaskTimeout, 30);

    // Six problems: one per unusable edit, none for the sound timeout.
    ASSERT_EQ(problems.size(), 6) << problems.join('\n').toStdString();
    for (const char* needle :
         {"UserNodeMsgPort 的值“70000”无效（应为 1–65535 的整数），本次使用 5882",
          "UserNodeTaskPort 的值“5881x”", "UserNodeAddress 的值“10.0.0.7 lan”不是有效的地址",
          "RootNodeId 的值“”为空", "[Service] Password 的值为空，本次使用内置值",
          "HelpSite 的值“ftp://help.example.org/”不是有效的 http/https 地址"}) {
        // Each needle is a substring and must match exactly one problem, so no value is reported
        // twice.
        EXPECT_EQ(problems.filter(QString::fromUtf8(needle)).size(), 1) << needle;
    }
    for (const QString& problem : problems) {
        // The prefix is the file path followed by a full-width colon.
        EXPECT_TRUE(problem.startsWith(conf + QStringLiteral("："))) << problem.toStdString();
        EXPECT_FALSE(problem.contains("947")) << "the service password is never shown";
    }
    // Each problem is in the day's text log too.
    const QByteArray log = ReadAll(dir.filePath(QDate::currentDate().toString("yyyy-MM-dd") + ".txt"));
    EXPECT_TRUE(log.contains("UserNodeMsgPort")) << log.toStdString();
    EXPECT_FALSE(log.contains("947"));
}

// Only one key exists, so LoadSettings tries to add the rest and the write must fail.
TEST(Settings, MissingKeysThatCannotBeWrittenAreReportedOnce)
{
    QTemporaryDir dir;
    const QString conf = dir.filePath(QLatin1String(Settings::kConfFileName));
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray old = "[Connection]\nUserNodeAddress=10.1.2.3\n";
    file.write(old);
    file.close();

    // The no-op reporter keeps the write failure from reaching any other output during the test;
    // the empty reporter set afterwards restores the default.
    TSafeFile::SetFailureReporter([](const QString&, const QString&) {});
    QStringList problems;
    TAppSettings s;
    {
        // While this object is in scope the write-back fails, as the expectations below show; the
        // number passed is used as it stands.
        TFullDisk full(8);
        s = LoadSettings(dir.path(), &problems);
    }
    TSafeFile::SetFailureReporter({});
    // The failed write left the original bytes, and the value that was present is still used.
    EXPECT_EQ(ReadAll(conf), old);
    EXPECT_EQ(s.UserNodeAddress, QStringLiteral("10.1.2.3"));
    // The failure is reported once for all the missing keys, not once per key.
    ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("未能补写"))) << problems[0].toStdString();
}

// Skipped when the build has not placed the delivered files next to the test binary, since they
// are the source of the copies.
TEST(Settings, AProgramDirectoryGetsWholeOwnerOnlyCopiesOfTheDeliveredFiles)
{
    const QString bin = Settings::ExecutableDirectory();
    for (const char* name : {Settings::kCacheFileName, Settings::kAppConfigFileName})
        if (!QFile::exists(bin + QLatin1String(name))) GTEST_SKIP() << name << " is not beside the test";
    QTemporaryDir dir;
    const QString programDir = dir.filePath("user");
    // Setting an empty program directory makes the environment variable take effect; the same call
    // after unsetting it restores the default.
    qputenv("KX_PROGRAM_DIR", QFile::encodeName(programDir));
    Settings::SetProgramDirectory({});
    EXPECT_EQ(Settings::ProgramDirectory(), programDir + u'/');
    qunsetenv("KX_PROGRAM_DIR");
    Settings::SetProgramDirectory({});
    for (const char* name : {Settings::kCacheFileName, Settings::kAppConfigFileName}) {
        const QString copy = programDir + u'/' + QLatin1String(name);
        // The copies must be byte for byte the delivered files.
        EXPECT_EQ(ReadAll(copy), ReadAll(bin + QLatin1String(name))) << name;
        EXPECT_EQ(FileModeOf(copy), 0600u) << name;
    }
}

// DeliveredDirectoryOf is given each executable directory and must answer with the folder that
// holds the delivered files, always ending with a slash.
TEST(Settings, DeliveredFilesAreBesideTheExecutableOrInTheInstalledDataFolder)
{
    // An installation tree: executables in usr/lib/kestrix-cargodex and usr/bin, the delivered
    // files in usr/share/kestrix-cargodex; a portable folder holding its own cache file; a folder
    // without any, which falls back to itself.
    QTemporaryDir root;
    const QString tree = root.path() + u'/';
    for (const char* dir :
         {"usr/lib/kestrix-cargodex", "usr/bin", "usr/share/kestrix-cargodex", "portable", "bare"})
        ASSERT_TRUE(QDir().mkpath(tree + QLatin1String(dir)));
    // Only these two folders get a cache file; its presence is what marks a folder as holding
    // delivered files.
    for (const char* dir : {"usr/share/kestrix-cargodex", "portable"}) {
        QFile cache(tree + QLatin1String(dir) + u'/' + QLatin1String(Settings::kCacheFileName));
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* executableDir;
        const char* delivered;
    };
    // A trailing slash on the input gives the same answer, and both the lib and the bin executable
    // folders lead to the share folder.
    const Case cases[] = {
        {"usr/lib/kestrix-cargodex", "usr/share/kestrix-cargodex/"},
        {"usr/lib/kestrix-cargodex/", "usr/share/kestrix-cargodex/"},
        {"usr/bin", "usr/share/kestrix-cargodex/"},
        {"portable", "portable/"},
        {"bare", "bare/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Settings::DeliveredDirectoryOf(tree + QLatin1String(c.executableDir)),
                  tree + QLatin1String(c.delivered))
            << c.executableDir;
}

// SetProgramDirectory appends the slash, and AppSettings then loads from that directory, creating
// the configuration file there.
TEST(Settings, ProgramDirectoryCanBeSetAndEndsWithASlash)
{
    QTemporaryDir dir;
    Settings::SetProgramDirectory(dir.path());
    EXPECT_EQ(Settings::ProgramDirectory(), dir.path() + u'/');
    EXPECT_EQ(AppSettings().UserNodeAddress, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QLatin1String(Settings::kConfFileName))));
    // Reset so that later tests use the default directory again.
    Settings::SetProgramDirectory({});
}

}  // namespace
