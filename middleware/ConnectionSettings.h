#pragma once
// TConnectionSettings: the user connection's published properties (node ids, addresses and
// ports, the user's credentials, heartbeat and balance-query intervals) with their validation and
// the coupling of the root and user node addresses, and the connection's time lengths.
//
// Threads: setters run on the main thread; getters may be called from any thread (strings are
// kept under the settings' lock, numbers and flags are atomic). A setter returns false when it
// refuses the value: the old value is kept and the reason goes to ShowInvalidValue.
#include <atomic>
#include <mutex>
#include <string>

// Time lengths of the connection; the defaults are the service's. Tests shorten them.
struct TConnectionTimings {
    int loginTimeoutMs = 15000;
    int logoutTimeoutMs = 10000;
    int connectWaitMs = 10000;        // message channel connect, user node
    int standbyConnectWaitMs = 6000;  // message channel connect, standby root node
    int addressBookWaitMs = 15000;    // wait for the connection id after connecting
    int heartbeatTickMs = 2000;
    int heartbeatIntervalMs = 0;     // > 0: replaces UserHeartbeatInterval
    int balanceQueryIntervalMs = 0;  // > 0: replaces BalanceQueryInterval
    int dispatchIntervalMs = 50;     // the dispatcher's backstop timer
    int cleanupDelayMs = 50;
    int taskSocketTimeoutSec = 8;   // send/receive time-out of pooled task sockets
    int addressingTimeoutSec = 45;  // task 1 to the root node
    int intPropTimeoutSec = 60;     // task 115
    // A heartbeat left unanswered this long means the link is gone: the channel is closed as if
    // the node had dropped it.
    int heartbeatAnswerMs = 30000;
    // Automatic reconnect: the first pause, doubled per attempt up to the cap (both ±20 %).
    int reconnectFirstDelayMs = 500;
    int reconnectMaxDelayMs = 30000;
};

// The addresses Connect works with, read together under one lock.
struct TNodeAddresses {
    std::string rootNodeId;
    std::string userNodeId;
    std::string userNodeAddress;
    std::string rootNodeAddress;
    std::string standbyRootNodeAddress;
};

class TConnectionSettings {
public:
    static constexpr const char* kDefaultTransferKey = "q4m!2x7k~3_8vb11h#-ptr";

    std::string TransferKey() const;
    bool SetTransferKey(const std::string& value);
    std::string RootNodeId() const;
    bool SetRootNodeId(const std::string& value);
    std::string RootNodeAddress() const;
    bool SetRootNodeAddress(const std::string& value);
    int RootNodeAddressingPort() const { return m_rootNodeAddressingPort; }
    bool SetRootNodeAddressingPort(int value);
    std::string StandbyRootNodeAddress() const;
    bool SetStandbyRootNodeAddress(const std::string& value);
    int StandbyRootNodeAddressingPort() const { return m_standbyRootNodeAddressingPort; }
    bool SetStandbyRootNodeAddressingPort(int value);
    std::string UserNodeId() const;
    bool SetUserNodeId(const std::string& value);
    std::string UserNodeAddress() const;
    bool SetUserNodeAddress(const std::string& value);
    int UserNodeMsgPort() const { return m_userNodeMsgPort; }
    bool SetUserNodeMsgPort(int value);
    int UserNodeTaskPort() const { return m_userNodeTaskPort; }
    bool SetUserNodeTaskPort(int value);
    bool InIntraWeb() const { return m_inIntraWeb; }
    void SetInIntraWeb(bool value) { m_inIntraWeb = value; }
    int UserHeartbeatInterval() const { return m_userHeartbeatInterval; }
    bool SetUserHeartbeatInterval(int seconds);
    std::string UserId() const;
    // A value that differs from the current one only in ASCII letter case is not taken.
    void SetUserId(const std::string& value);
    std::string UserPassword() const;
    void SetUserPassword(const std::string& value);
    bool BalanceQueryEnabled() const { return m_balanceQueryEnabled; }
    void SetBalanceQueryEnabled(bool value) { m_balanceQueryEnabled = value; }
    int BalanceQueryInterval() const { return m_balanceQueryInterval; }
    void SetBalanceQueryInterval(int seconds) { m_balanceQueryInterval = seconds; }

    // What Connect starts from: when the user node is the root node, its address is made the
    // root node's first (the same rule the address setters keep).
    TNodeAddresses AddressesForConnect();
    // Store the user node's address and message port found while connecting, without the
    // setters' coupling and checks.
    void SetFoundUserNodeAddress(const std::string& address);
    void SetFoundUserNodeMsgPort(int port) { m_userNodeMsgPort = port; }

    TConnectionTimings Timings() const;
    void SetTimings(const TConnectionTimings& timings);

private:
    mutable std::mutex m_lock;
    std::string m_transferKey = kDefaultTransferKey;
    std::string m_rootNodeId;
    std::string m_rootNodeAddress;
    std::atomic<int> m_rootNodeAddressingPort{5880};
    std::string m_standbyRootNodeAddress;
    std::atomic<int> m_standbyRootNodeAddressingPort{5880};
    std::string m_userNodeId;
    std::string m_userNodeAddress;
    std::atomic<int> m_userNodeMsgPort{5882};
    std::atomic<int> m_userNodeTaskPort{5881};
    std::atomic<bool> m_inIntraWeb{false};
    std::atomic<int> m_userHeartbeatInterval{150};
    std::string m_userId;
    std::string m_userPassword;
    std::atomic<bool> m_balanceQueryEnabled{false};
    std::atomic<int> m_balanceQueryInterval{60};

    mutable std::mutex m_timingLock;
    TConnectionTimings m_timings;
};
