#pragma once
// TUserConnection: one user's session with the middleware server. It keeps the message channel
// (a long-lived TCP connection to the user node's message port) on which the session is opened,
// kept alive and closed and on which the server pushes messages, and it runs the task channel
// (short exchanges on pooled sockets to a node's task port) for every service component.
//
// Threads: every public operation, property setter and event runs on the main thread (the thread
// that created the connection), except SubmitTask, SubmitTaskToAddress, ResolveNodeAddress,
// AddressNode, PickLeastLoadedNode, BuildTaskEnvelope and the read-only getters, which may be
// called from any thread, and OnHeartbeatSent/OnLoadQueryStart, which fire on the heartbeat
// timer's thread. Connect, Login, Logout and Disconnect keep the event loop running while they
// wait; task exchanges block their caller up to the time-out.
//
// Failures never escape as exceptions: operations return false and fire their Fail event.
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "TaskCommon.h"

class TVxParcel;
class TBClientSocket;
class TBCustomWinSocket;
class TThreadTimer;
class TSystemCritical;
class TRequestQueue;
class TResponseQueue;
class TSendRequestThread;
class TReceiveResponseThread;
class TSocketPool;

// Event handler taking only the sender (the connection).
using TNotifyEvent = std::function<void(QObject* Sender)>;
// Called on the main thread with each pushed message and its sender id. The parcel is the
// connection's and lives only for the call: a receiver that keeps it takes its own copy.
using TMessageReceiverHook = std::function<void(const TVxParcel& parcel, const std::string& senderId)>;
// Called on the main thread with a pushed message that carries "P2SP_RPC_Request".
using TPeerRequestHook = std::function<void(const TVxParcel& parcel)>;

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
};

class TUserConnection : public QObject {
public:
    static constexpr const char* kDefaultTransferKey = "q4m!2x7k~3_8vb11h#-ptr";
    static constexpr int kRequestQueueSlots = 64;
    static constexpr int kResponseQueueSlots = 512;
    // Largest frame accepted on the message channel.
    static constexpr std::int64_t kMaxMessageFrame = 33554432;

    explicit TUserConnection(QObject* owner = nullptr);
    ~TUserConnection() override;

    // ---- Published properties. A setter returns false when it refuses the value: the old value is
    // kept and the reason goes to ShowInvalidValue (caption "Invalid").
    std::string TransferKey() const;
    bool SetTransferKey(const std::string& value);
    std::string RootNodeId() const;
    bool SetRootNodeId(const std::string& value);
    std::string RootNodeAddress() const;
    bool SetRootNodeAddress(const std::string& value);
    int RootNodeAddressingPort() const;
    bool SetRootNodeAddressingPort(int value);
    std::string StandbyRootNodeAddress() const;
    bool SetStandbyRootNodeAddress(const std::string& value);
    int StandbyRootNodeAddressingPort() const;
    bool SetStandbyRootNodeAddressingPort(int value);
    std::string UserNodeId() const;
    bool SetUserNodeId(const std::string& value);
    std::string UserNodeAddress() const;
    bool SetUserNodeAddress(const std::string& value);
    int UserNodeMsgPort() const;
    bool SetUserNodeMsgPort(int value);
    int UserNodeTaskPort() const;
    bool SetUserNodeTaskPort(int value);
    bool InIntraWeb() const;
    void SetInIntraWeb(bool value);
    int UserHeartbeatInterval() const;
    bool SetUserHeartbeatInterval(int seconds);
    std::string UserId() const;
    // A value that differs from the current one only in ASCII letter case is not taken.
    void SetUserId(const std::string& value);
    std::string UserPassword() const;
    void SetUserPassword(const std::string& value);
    bool BalanceQueryEnabled() const;
    void SetBalanceQueryEnabled(bool value);
    int BalanceQueryInterval() const;
    void SetBalanceQueryInterval(int seconds);

    // ---- Published events (main thread unless noted).
    TNotifyEvent OnConnectSuccess;
    TNotifyEvent OnConnectFail;
    TNotifyEvent OnLoginSuccess;
    TNotifyEvent OnLoginFail;
    TNotifyEvent OnLogoutSuccess;
    TNotifyEvent OnLogoutFail;
    TNotifyEvent OnDisconnect;
    TNotifyEvent OnUserSupplant;
    TNotifyEvent OnHeartbeatSent;  // heartbeat timer thread
    TNotifyEvent OnHeartbeatOk;
    TNotifyEvent OnLoadQueryStart;  // heartbeat timer thread
    TNotifyEvent OnLoadQueryEnd;
    TNotifyEvent OnNABArrived;

    // ---- Run-time state (any thread).
    bool Connected() const { return m_connected.load(); }
    bool LoggedIn() const { return m_loggedIn.load(); }
    std::int64_t SessionId() const { return m_sessionId.load(); }
    std::int64_t PublicSessionId() const { return m_publicSessionId.load(); }
    std::int64_t ConnectionId() const { return m_connectionId.load(); }
    std::string UserName() const;
    std::string UserAttr() const;
    std::string UserDesc() const;
    std::int32_t UserType() const;
    // Dotted IPv4 address actually used for the user node.
    std::string ResolvedUserNodeAddress() const;
    // Hardware address of the adapter that carries the message channel; empty when unknown.
    std::string AdapterAddress() const;
    // "system@" + UserNodeId: the sender id of system notices.
    std::string SystemSenderId() const;

    // ---- Session operations (main thread).
    bool Connect();
    bool Disconnect();
    bool Login();
    bool Logout();
    // Task 115 to the user's node: tags this connection on the server with an integer property.
    bool SetConnectionIntProp(std::int32_t value);

    // ---- Task channel (any thread).
    // The request's frame goes to targetNodeId's task port; response = the response image.
    // Stops when the message channel drops.
    bool SubmitTask(const std::string& targetNodeId, const TVxParcel& request, int timeoutSec,
                    std::string& response);
    // The same to a dotted IPv4 address and port, with a frame built by the caller; independent of
    // the message channel.
    bool SubmitTaskToAddress(const std::string& address, int port, const std::string& frame, int timeoutSec,
                             std::string& response);
    // Load-balanced sending: to the least-loaded node with "CKLBString" added to the request, or
    // SubmitTask to targetNodeId when there is none. The request may gain that item.
    bool SubmitTaskBalanced(const std::string& targetNodeId, TVxParcel& request, int timeoutSec,
                            std::string& response);
    // Address "0.0.0.0" and ports 0 unless found.
    bool ResolveNodeAddress(const std::string& nodeId, std::string& address, int& msgPort, int& taskPort);
    // Asks the root node (task 1), then the standby root node.
    bool AddressNode(const std::string& nodeId, std::string& address, int& msgPort, int& taskPort);
    // Empty when the balance table is empty or BalanceQueryEnabled is false.
    std::optional<TLoadNodeRecord> PickLeastLoadedNode() const;
    // Sets the parcel's key to TransferKey and puts the task envelope for targetNodeId.
    void BuildTaskEnvelope(TVxParcel& request, const std::string& targetNodeId, std::int32_t taskId) const;
    TTaskIdentity TaskIdentity() const;

    // ---- Hooks (main thread).
    // The message receiver: one at a time; a later call replaces an earlier one.
    void SetMessageReceiver(const void* receiver, TMessageReceiverHook hook);
    // Clears the hook if receiver is the one set.
    void ClearMessageReceiver(const void* receiver);
    const void* MessageReceiver() const { return m_receiver; }
    void SetPeerRequestHook(TPeerRequestHook hook) { m_peerRequestHook = std::move(hook); }

    // ---- Tables (any thread).
    TNodeTable& NodeTable() { return m_nodeTable; }
    TBalanceTable& BalanceTable() { return m_balanceTable; }

    // ---- For tests and special set-ups.
    void SetTimings(const TConnectionTimings& timings);
    TConnectionTimings Timings() const;
    // The pool task sockets come from; the process-wide pool unless set.
    void SetSocketPool(TSocketPool* pool) { m_pool = pool; }
    // Hands a received message to the dispatcher as if it had arrived on the message channel.
    void InjectResponse(std::unique_ptr<TVxParcel> parcel);

private:
    // Message channel
    bool TryConnect(const std::string& address, int waitMs);
    void CloseSocket();
    void SocketConnected();
    void SocketDisconnected();
    void SocketError(int& errorCode);
    void CleanUp();
    bool QueueRequest(std::unique_ptr<TVxParcel> request);
    std::unique_ptr<TVxParcel> NewMessageRequest(std::int32_t requestId) const;
    void ResponseArrived(std::unique_ptr<TVxParcel> parcel);
    void AnnounceResponses();
    void Dispatch();
    void DispatchOne(const TVxParcel& parcel);
    void Forward(const TVxParcel& parcel, const std::string& senderId);
    void ForwardOrPeer(const TVxParcel& parcel, const std::string& senderId);
    void LoginTimerExpired();
    void LogoutTimerExpired();
    void HeartbeatTick();
    void StopHeartbeat();
    void StopWorkers();
    // False when a handler destroyed the connection.
    bool Fire(const TNotifyEvent& event);
    TNodeAddressRecord NodeFromParcel(const TVxParcel& parcel) const;
    bool RootAddress(std::string& address) const;

    // Properties (m_props guards the strings; ints and bools are set on the main thread)
    mutable std::mutex m_props;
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

    // Session state
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_loggedIn{false};
    bool m_connectPending = false;
    std::atomic<std::int64_t> m_sessionId{0};
    std::atomic<std::int64_t> m_publicSessionId{0};
    std::atomic<std::int64_t> m_connectionId{0};
    std::string m_userName;
    std::string m_userAttr;
    std::string m_userDesc;
    std::int32_t m_userType = 0;
    std::string m_resolvedUserNodeAddress;
    std::string m_adapterAddress;
    std::chrono::steady_clock::time_point m_lastHeartbeat;
    std::chrono::steady_clock::time_point m_lastBalanceQuery;

    std::unique_ptr<TRequestQueue> m_requests;
    std::unique_ptr<TResponseQueue> m_responses;
    TNodeTable m_nodeTable;
    TBalanceTable m_balanceTable;
    const void* m_receiver = nullptr;
    TMessageReceiverHook m_receiverHook;
    TPeerRequestHook m_peerRequestHook;

    TBClientSocket* m_socket = nullptr;
    std::unique_ptr<TSendRequestThread> m_sender;
    std::unique_ptr<TReceiveResponseThread> m_receiverThread;
    std::unique_ptr<TThreadTimer> m_heartbeat;
    std::mutex m_heartbeatLock;
    bool m_heartbeatAllowed = false;
    QTimer m_loginTimer;
    QTimer m_logoutTimer;
    QTimer m_dispatchTimer;
    QTimer m_cleanupTimer;
    bool m_dispatching = false;
    bool m_loginFailFired = false;
    std::unique_ptr<TSystemCritical> m_systemCritical;
    TSocketPool* m_pool = nullptr;
    mutable std::mutex m_timingLock;
    TConnectionTimings m_timings;
    bool m_destroying = false;
};
