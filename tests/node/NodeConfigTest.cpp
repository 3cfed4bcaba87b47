// Where kestrix-node takes its settings from: the data directory's own file, or a file of its own
// (a system installation keeps it in /etc/kestrix-node, apart from the data).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NodeConfig.h"

namespace {

// Prepends the program name as argv[0] and builds a char* array that points into the by-value copy
// of args, so the pointers stay valid for the whole LoadNodeConfig call; the help flag is ignored.
bool Load(std::vector<std::string> args, TNodeConfig& config, std::string& error)
{
    args.insert(args.begin(), "kestrix-node");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    bool help = false;
    return LoadNodeConfig(static_cast<int>(argv.size()), argv.data(), config, error, help);
}

class NodeConfigFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_tmp.isValid()); }
    std::string Path(const char* name) const { return m_tmp.filePath(QString::fromUtf8(name)).toStdString(); }

    QTemporaryDir m_tmp;
};

TEST_F(NodeConfigFile, ASeparateSettingsFileIsReadAndNeitherWrittenNorReModed)
{
    const std::string data = Path("data"), conf = Path("kestrix-node.conf");
    std::ofstream(conf)
        << "# commented defaults stay comments\n#listen=127.0.0.1\nlisten=0.0.0.0\ntask_port=7001\n";
    ::chmod(conf.c_str(), 0640);
    const auto before = std::filesystem::last_write_time(conf);

    TNodeConfig config;
    std::string error;
    // message-port is absent from the file, so 7002 can only come from the command line; the
    // database path still derives from --data.
    ASSERT_TRUE(Load({"--config", conf, "--data", data, "--message-port", "7002"}, config, error)) << error;
    EXPECT_EQ(config.listenAddress, "0.0.0.0");
    EXPECT_EQ(config.taskPort, 7001);
    EXPECT_EQ(config.messagePort, 7002);  // the command line still overrides the file
    EXPECT_EQ(config.DatabasePath(), data + "/LDB.db");

    struct stat st {};
    ASSERT_EQ(::stat(conf.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(std::filesystem::last_write_time(conf), before);
    // With --config, no settings file of its own is made in the data directory.
    EXPECT_FALSE(std::filesystem::exists(data + "/kestrix-node.conf"));
}

TEST_F(NodeConfigFile, TheDataDirectorysFileIsStillWrittenOwnerOnlyWithoutConfig)
{
    const std::string data = Path("data");
    TNodeConfig config;
    std::string error;
    ASSERT_TRUE(Load({"--data", data}, config, error)) << error;
    struct stat st {};
    // Without --config the loader creates the data directory's file itself, owner read/write only.
    ASSERT_EQ(::stat((data + "/kestrix-node.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(NodeConfigFile, AMissingOrBadSeparateFileStopsTheNode)
{
    const std::string bad = Path("bad.conf");
    std::ofstream(bad) << "listen=127.0.0.1\nno equals sign\n";
    struct Case {
        std::string file, expected;
    };
    const Case cases[] = {
        {Path("missing.conf"), "cannot read the settings file"},
        {bad, "bad.conf:2: expected key=value"},
    };
    for (const Case& c : cases) {
        TNodeConfig config;
        std::string error;
        EXPECT_FALSE(Load({"--config", c.file, "--data", Path("data")}, config, error)) << c.file;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    // A missing file is reported, not created with defaults.
    EXPECT_FALSE(std::filesystem::exists(Path("missing.conf")));  // never made up with defaults
}

}  // namespace
