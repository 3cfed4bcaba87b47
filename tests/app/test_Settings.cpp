#include "IniProfile.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

mode_t FileModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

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
    EXPECT_EQ(FileModeOf(conf), 0600u);
    IniProfile ini(conf);
    EXPECT_EQ(ini.ReadString("Connection", "TransferKey", ""), s.TransferKey);
    EXPECT_EQ(ini.ReadString("Service", "Password", ""), QStringLiteral("947"));
    EXPECT_EQ(ini.ReadInteger("Connection", "UserNodeMsgPort", 0), 5882);
    // The updater reads the manifest address from the same file and key.
    EXPECT_EQ(ini.ReadString("Update", "ManifestUrl", ""), s.ManifestUrl);
}

TEST(Settings, CacheFileLeftReadableToOthersBecomesOwnerOnly)
{
    QTemporaryDir dir;
    Settings::MakeCacheFileOwnerOnly(dir.path());  // none there: nothing to do, nothing created
    const QString cache = dir.filePath(QLatin1String(Settings::kCacheFileName));
    EXPECT_FALSE(QFile::exists(cache));
    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0644), 0);
    Settings::MakeCacheFileOwnerOnly(dir.path());
    EXPECT_EQ(ModeOf(cache), 0600u);
}

TEST(Settings, EditedValuesAreTakenAndUnusableOnesFallBack)
{
    QTemporaryDir dir;
    const QString conf = dir.filePath(QLatin1String(Settings::kConfFileName));
    {
        IniProfile ini(conf);
        ini.WriteString("Connection", "RootNodeAddress", "10.1.2.3");
        ini.WriteInteger("Connection", "UserNodeMsgPort", 7001);
        ini.WriteInteger("Connection", "UserNodeTaskPort", 70000);  // not a port
        ini.WriteString("Connection", "TransferKey", "");           // emptied
        ini.WriteString("Web", "MainSite", "https://example.org");
    }
    const TAppSettings s = LoadSettings(dir.path());
    EXPECT_EQ(s.RootNodeAddress, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(s.UserNodeMsgPort, 7001);
    EXPECT_EQ(s.UserNodeTaskPort, 5881);
    EXPECT_EQ(s.TransferKey, QStringLiteral("q4m!2x7k~3_8vb11h#-ptr"));
    EXPECT_EQ(s.MainSite, QStringLiteral("https://example.org/"));
    // Keys that were missing were added with their defaults; edited ones were left alone.
    IniProfile ini(conf);
    EXPECT_EQ(ini.ReadString("Service", "UserId", ""), QStringLiteral("admin"));
    EXPECT_EQ(ini.ReadString("Connection", "RootNodeAddress", ""), QStringLiteral("10.1.2.3"));
}

TEST(Settings, ProgramDirectoryCanBeSetAndEndsWithASlash)
{
    QTemporaryDir dir;
    Settings::SetProgramDirectory(dir.path());
    EXPECT_EQ(Settings::ProgramDirectory(), dir.path() + u'/');
    EXPECT_EQ(AppSettings().UserNodeAddress, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QLatin1String(Settings::kConfFileName))));
    Settings::SetProgramDirectory({});
}

}  // namespace
