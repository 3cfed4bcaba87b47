#pragma once
// TUserConnection: one user's session with the middleware server. It keeps the message channel
// (a long-lived TCP connection to the user node's message port) on which the session is opened,
// kept alive and closed and on which the server pushes messages, and it runs the task channel
// (short exchanges on pooled sockets to a node's task port) for every service component.
//
// This class is the public face; the work is done by its parts, each in its own unit:
// TConnectionSettings (published properties), TSessionState (run-time state), TMessageChannel
// (socket, request queue, sender and receiver threads), TMessageDispatcher (the one dispatch of
// everything received), TSessionHeartbeat, TUserSession (connect, login, logout, replies) and
// TTaskChannel (tasks, node and balance tables).
//
// A logged-in session survives a dropped message channel: the connection reconnects on its own
// (State() goes Reconnecting, then Online again, and OnReconnect fires) until a deliberate
// Connect, Login, Logout or Disconnect, a supplant, or the server refusing the re-login.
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

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ConnectionEvents.h"
#include "ConnectionSettings.h"
#include "MessageDispatcher.h"
#include "TaskCommon.h"

class TVxParcel;
class TSystemCritical;
class TSocketPool;
class TSessionState;
class TMessageChannel;
class TSessionHeartbeat;
class TTaskChannel;
class TUserSession;

class TUserConnection : public QObject, public TConnectionEvents {
public:
    static constexpr const char* kDefaultTransferKey = TConnectionSettings::kDefaultTransferKey;
    static constexpr int kResponseQueueSlots = TMessageDispatcher::kResponseQueueSlots;

    explicit TUserConnection(QObject* owner = nullptr);
    ~TUserConnection() override;

    // ---- Published properties. A setter returns false when it refuses the value: the old value is
    // kept and the reason goes to ShowInvalidValue (caption "Invalid").
    std::string TransferKey() const { return m_settings.TransferKey(); }
    bool SetTransferKey(const std::string& value) { return m_settings.SetTransferKey(value); }
    std::string RootNodeId() const { return m_settings.RootNodeId(); }
    bool SetRootNodeId(const std::string& value) { return m_settings.SetRootNodeId(value); }
    std::string RootNodeAddress() const { return m_settings.RootNodeAddress(); }
    bool SetRootNodeAddress(const std::string& value) { return m_settings.SetRootNodeAddress(value); }
    int RootNodeAddressingPort() const { return m_settings.RootNodeAddressingPort(); }
    bool SetRootNodeAddressingPort(int value) { return m_settings.SetRootNodeAddressingPort(value); }
    std::string StandbyRootNodeAddress() const { return m_settings.StandbyRootNodeAddress(); }
    bool SetStandbyRootNodeAddress(const std::string& value)
    {
        return m_settings.SetStandbyRootNodeAddress(value);
    }
    int StandbyRootNodeAddressingPort() const { return m_settings.StandbyRootNodeAddressingPort(); }
    bool SetStandbyRootNodeAddressingPort(int value)
    {
        return m_settings.SetStandbyRootNodeAddressingPort(value);
    }
    std::string UserNodeId() const { return m_settings.UserNodeId(); }
    bool SetUserNodeId(const std::string& value) { return m_settings.SetUserNodeId(value); }
    std::string UserNodeAddress() const { return m_settings.UserNodeAddress(); }
    bool SetUserNodeAddress(const std::string& value) { return m_settings.SetUserNodeAddress(value); }
    int UserNodeMsgPort() const { return m_settings.UserNodeMsgPort(); }
    bool SetUserNodeMsgPort(int value) { return m_settings.SetUserNodeMsgPort(value); }
    int UserNodeTaskPort() const { return m_settings.UserNodeTaskPort(); }
    bool SetUserNodeTaskPort(int value) { return m_settings.SetUserNodeTaskPort(value); }
    bool InIntraWeb() const { return m_settings.InIntraWeb(); }
    void SetInIntraWeb(bool value) { m_settings.SetInIntraWeb(value); }
    int UserHeartbeatInterval() const { return m_settings.UserHeartbeatInterval(); }
    bool SetUserHeartbeatInterval(int seconds) { return m_settings.SetUserHeartbeatInterval(seconds); }
    std::string UserId() const { return m_settings.UserId(); }
    // A value that differs from the current one only in ASCII letter case is not taken.
    void SetUserId(const std::string& value) { m_settings.SetUserId(value); }
    std::string UserPassword() const { return m_settings.UserPassword(); }
    void SetUserPassword(const std::string& value) { m_settings.SetUserPassword(value); }
    bool BalanceQueryEnabled() const { return m_settings.BalanceQueryEnabled(); }
    void SetBalanceQueryEnabled(bool value) { m_settings.SetBalanceQueryEnabled(value); }
    int BalanceQueryInterval() const { return m_settings.BalanceQueryInterval(); }
    void SetBalanceQueryInterval(int seconds) { m_settings.SetBalanceQueryInterval(seconds); }

    // ---- Published events: the TConnectionEvents members (OnConnectSuccess ... OnNABArrived).

    // ---- Run-time state (any thread).
    bool Connected() const;
    bool LoggedIn() const;
    std::int64_t SessionId() const;
    std::int64_t PublicSessionId() const;
    std::int64_t ConnectionId() const;
    // What the user can be told: offline, connecting, online or reconnecting.
    TConnectionState State() const;
    // The last Login since the channel was opened was refused by the server (wrong name or
    // password), not lost on the way or left unanswered.
    bool LastLoginRefused() const;
    // An automatic re-login was refused (the password was changed elsewhere): the connection is
    // offline and stays so until the user logs in again.
    bool ReloginRefused() const;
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
    // The value is kept and set again after an automatic re-login; Logout and Disconnect forget it.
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
    // The message receiver: one at a time; a later call replaces an earlier one. With the
    // handover form the receiver takes each pushed message's parcel; with the view form it sees
    // the parcel for the call only and takes its own copy if it keeps it.
    void SetMessageReceiver(const void* receiver, TMessageHandoverHook hook);
    void SetMessageReceiver(const void* receiver, TMessageReceiverHook hook);
    // Clears the hook if receiver is the one set.
    void ClearMessageReceiver(const void* receiver);
    const void* MessageReceiver() const;
    void SetPeerRequestHook(TPeerRequestHook hook);

    // ---- Tables (any thread).
    TNodeTable& NodeTable();
    TBalanceTable& BalanceTable();

    // ---- For tests and special set-ups.
    void SetTimings(const TConnectionTimings& timings);
    TConnectionTimings Timings() const { return m_settings.Timings(); }
    // The pool task sockets come from; the process-wide pool unless set.
    void SetSocketPool(TSocketPool* pool);
    // Hands a received message to the dispatcher as if it had arrived on the message channel.
    void InjectResponse(std::unique_ptr<TVxParcel> parcel);

private:
    TConnectionSettings m_settings;
    // The parts, in the order they depend on each other; the destructor takes them down in
    // reverse, threads first.
    std::unique_ptr<TSessionState> m_state;
    std::unique_ptr<TTaskChannel> m_tasks;
    std::unique_ptr<TMessageDispatcher> m_dispatcher;
    std::unique_ptr<TMessageChannel> m_channel;
    std::unique_ptr<TSessionHeartbeat> m_heartbeat;
    std::unique_ptr<TUserSession> m_session;
    std::unique_ptr<TSystemCritical> m_systemCritical;
};
