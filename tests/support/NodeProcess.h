#pragma once
// Starts a real kestrix-node for an end-to-end test and stops it again.
//
// The node runs from ${KX_BIN_DIR}/kestrix-node (the build's bin directory when KX_BIN_DIR is not
// set) on free 127.0.0.1 ports, with its own temporary data directory (removed afterwards). The
// constructor waits until the node listens; Started() says whether it did. The destructor sends
// SIGTERM, waits, and kills it if it does not end within a few seconds.
//
//   TNodeOptions options;
//   options.demo = true;
//   TNodeProcess node(options);
//   ASSERT_TRUE(node.Started()) << node.Error();
//   conn.SetRootNodeAddress(node.Address()); conn.SetUserNodeMsgPort(node.MessagePort()); ...
#include <string>
#include <vector>

struct TNodeOptions {
    bool demo = false;  // fill LDB with the demo data set (accounts in DemoAccounts())
    // Heartbeat interval the node assumes ("150" seconds by default; "300ms" for short tests):
    // message channels silent for three intervals are dropped.
    std::string heartbeat;
    // Idle time after which a paged query is gone ("300" seconds by default).
    std::string queryExpiry;
    int simulatePerMinute = 0;
    // A fresh data directory has no database: the node is asked to create one.
    bool create = true;
    // Suites read and write the node's database beside it (TNodeDatabase), which the node allows
    // only when asked; false starts it holding the file alone, as it runs by default.
    bool shareDatabase = true;
    std::vector<std::string> extraArgs;
};

class TNodeProcess {
public:
    // The node's settings defaults, which the client's defaults match.
    static constexpr const char* kNodeId = "china";
    static constexpr const char* kTransferKey = "q4m!2x7k~3_8vb11h#-ptr";
    static constexpr const char* kServiceUser = "admin";
    static constexpr const char* kServicePassword = "947";

    struct Account {
        std::string loginName;
        std::string password;
    };

    explicit TNodeProcess(const TNodeOptions& options = {});
    ~TNodeProcess();
    TNodeProcess(const TNodeProcess&) = delete;
    TNodeProcess& operator=(const TNodeProcess&) = delete;

    bool Started() const { return m_pid > 0 && m_messagePort > 0; }
    const std::string& Error() const { return m_error; }
    bool Running() const;
    // The node's process id (for its memory use in benchmarks); -1 when it did not start.
    int Pid() const { return m_pid; }

    // Ends the node at once (SIGKILL), as a crash or a power cut would; its data directory and
    // ports stay for Restart.
    void Kill();
    // Starts the node again on the same ports and data directory (the demo data already there);
    // false when it did not come up (Error() says why).
    bool Restart();

    std::string Address() const { return "127.0.0.1"; }
    int AddressingPort() const { return m_addressingPort; }
    int TaskPort() const { return m_taskPort; }
    int MessagePort() const { return m_messagePort; }

    const std::string& DataDir() const { return m_dataDir; }
    std::string DatabasePath() const { return m_dataDir + "/LDB.db"; }
    // The demo accounts (empty without demo): login names and passwords of T_User rows that are
    // also registered middleware users.
    const std::vector<Account>& DemoAccounts() const { return m_accounts; }
    // What the node logged to stderr so far.
    std::string Log() const;

private:
    // Starts the node with the ports given (0: any free one) and reads them back.
    void Launch(int addressingPort, int taskPort, int messagePort, bool demo);

    TNodeOptions m_options;
    int m_pid = -1;
    int m_addressingPort = 0;
    int m_taskPort = 0;
    int m_messagePort = 0;
    std::string m_dataDir;
    std::string m_error;
    std::vector<Account> m_accounts;
};
