#pragma once
// TTaskChannel: the user connection's task channel. Each task is one exchange on a pooled socket
// to a node's task port; the node is found from its id (the user's node, the root node, or a node
// of the node table, asked from the root node when unknown). Keeps the node table and the
// balance table that the message channel's replies fill.
//
// Threads: every operation may be called from any thread; each exchange blocks its caller up to
// its time-out. Exchanges tied to the message channel stop when the channel drops. Lock order:
// the node table's lock may be held while the root node is asked for an address, and the socket
// pool's lock is then taken inside it.
#include <cstdint>
#include <optional>
#include <string>

#include "TaskCommon.h"

class TConnectionSettings;
class TSessionState;
class TSocketPool;
class TVxParcel;
struct TTaskExchange;

class TTaskChannel {
public:
    TTaskChannel(const TConnectionSettings& settings, const TSessionState& state);

    // The operations TUserConnection publishes under the same names; their contracts are stated
    // there.
    bool SubmitTask(const std::string& targetNodeId, const TVxParcel& request, int timeoutSec,
                    std::string& response);
    bool SubmitTaskToAddress(const std::string& address, int port, const std::string& frame, int timeoutSec,
                             std::string& response);
    bool SubmitTaskBalanced(const std::string& targetNodeId, TVxParcel& request, int timeoutSec,
                            std::string& response);
    bool ResolveNodeAddress(const std::string& nodeId, std::string& address, int& msgPort, int& taskPort);
    bool AddressNode(const std::string& nodeId, std::string& address, int& msgPort, int& taskPort);
    std::optional<TLoadNodeRecord> PickLeastLoadedNode() const;
    void BuildTaskEnvelope(TVxParcel& request, const std::string& targetNodeId, std::int32_t taskId) const;
    TTaskIdentity TaskIdentity() const;
    bool SetConnectionIntProp(std::int32_t value);

    TNodeTable& NodeTable() { return m_nodeTable; }
    TBalanceTable& BalanceTable() { return m_balanceTable; }
    // The pool task sockets come from; the process-wide pool unless set.
    void SetSocketPool(TSocketPool* pool) { m_pool = pool; }

private:
    bool Exchange(const std::string& address, int port, TTaskExchange& exchange, std::string& response);

    const TConnectionSettings& m_settings;
    const TSessionState& m_state;
    TNodeTable m_nodeTable;
    TBalanceTable m_balanceTable;
    TSocketPool* m_pool = nullptr;
};
