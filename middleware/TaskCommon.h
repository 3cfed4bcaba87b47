#pragma once
// The task channel's shared pieces: the envelope every task request starts with, the node table
// and the balance table with their list texts, and the rules that say how a node id is reached
// (the task numbers are in WireProtocol.h). Used by the user connection's task channel and by the service
// components that build task requests.
//
// Envelope (all strings secure):
//   "SystemFlag"      "Task_Request" ("Addressing_Request" for task 1)
//   "RequestUserId"   logged in: UserId + "@" + UserNodeId; not logged in: UserId + "@Abs_Root_Node"
//   "SessionId"       int64, logged in only: the session id when the target is the user's node,
//                     otherwise the public session id
//   "_Admin_Id", "_Admin_Password"   not logged in only: UserId, UserPassword
//   "TaskId"          int32
// Response: boolean "ProcessResult"; on failure secure "ErrorCode" and "ErrorText".
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WireProtocol.h"

class TVxParcel;

// The error texts the service components report for the common calling pattern.
namespace TaskError {
constexpr const char* NotReady = "System not ready to commit task.";
constexpr const char* Communication = "Communication error on commit task.";
constexpr const char* InvalidResponse = "The response message is invalid.";
}  // namespace TaskError

// Who sends a task request; a snapshot of the connection's session.
struct TTaskIdentity {
    bool loggedIn = false;
    std::string userId;
    std::string userPassword;
    std::string userNodeId;
    std::int64_t sessionId = 0;
    std::int64_t publicSessionId = 0;
};

// Sets the parcel's key, then puts the envelope for a request to targetNodeId. The task's own
// items follow. Throws only what TVxParcel's Put... throws.
void PutTaskEnvelope(TVxParcel& request, const std::string& transferKey, const TTaskIdentity& who,
                     std::string_view targetNodeId, std::int32_t taskId);

// How a node id is reached.
enum class TNodeKind {
    UserNode,   // equals UserNodeId (case-insensitive)
    RootNode,   // equals RootNodeId
    TableNode,  // "name#root": '#' after the first character, text after the first '#' = RootNodeId
    Unknown,    // cannot be resolved
};
TNodeKind ClassifyNodeId(std::string_view nodeId, std::string_view userNodeId, std::string_view rootNodeId);

// An address that names no node: empty or "0.0.0.0" (trimmed).
bool AddressUnset(std::string_view address);
// A dotted IPv4 address as it is, otherwise the first address a host-name lookup gives.
bool DottedAddress(std::string_view text, std::string& address);

using TTaskClock = std::chrono::steady_clock;

struct TNodeAddressRecord {
    std::string nodeId;
    std::string nodeName;
    std::int32_t nodeType = 0;
    std::string nodeAddress;  // dotted IPv4, host name, or "0.0.0.0"/empty when unknown
    std::int32_t msgPort = 0;
    std::int32_t taskPort = 0;
    std::string resolvedAddress = "0.0.0.0";
    TTaskClock::time_point resolvedTime;  // one day in the past when not resolved
};

// The known nodes. Every operation takes the table's lock, except the *Locked ones, which expect
// the caller to hold Lock() (used while the root node is asked for an address).
class TNodeTable {
public:
    std::mutex& Lock() { return m_lock; }

    // Node list text: CR-ended lines of TAB-separated node id, name, type, address, message port,
    // task port. A text without CR changes nothing; a line whose numbers do not parse is skipped.
    void MergeNodeList(std::string_view text, TTaskClock::time_point now);
    // Adds the node, or overwrites the one with the same id.
    void AddNode(const TNodeAddressRecord& node);
    // Overwrites the node named oldNodeId (added when absent).
    void UpdateNode(std::string_view oldNodeId, const TNodeAddressRecord& node);
    void RemoveNode(std::string_view nodeId);
    // Removes every node without a usable address whose resolved time is more than maxAge ago.
    void RemoveUnaddressed(TTaskClock::time_point now, std::chrono::seconds maxAge);
    // Resolved address "0.0.0.0", resolved one day before now.
    void MarkOffline(std::string_view nodeId, TTaskClock::time_point now);
    void Clear();
    std::optional<TNodeAddressRecord> Find(std::string_view nodeId) const;
    std::optional<TNodeAddressRecord> FindLocked(std::string_view nodeId) const;
    std::vector<TNodeAddressRecord> Snapshot() const;

    // A record as a new, unresolved node.
    static TNodeAddressRecord Unresolved(TNodeAddressRecord node, TTaskClock::time_point now);

private:
    int IndexOfLocked(std::string_view nodeId) const;

    mutable std::mutex m_lock;
    std::vector<TNodeAddressRecord> m_nodes;
};

struct TLoadNodeRecord {
    std::string nodeId;
    std::string address;
    std::int32_t msgPort = 0;
    std::int32_t taskPort = 0;
    double load = 0.0;
    std::string balanceToken;
};

class TBalanceTable {
public:
    // Balance node list text: CR-ended lines of six TAB-separated fields (node id, address, message
    // port, task port, load, token = rest of the line). Without CR nothing changes; otherwise the
    // table is rebuilt. Lines whose numbers do not parse are skipped. The load accepts '.' or ','.
    void Rebuild(std::string_view text);
    void Clear();
    // The record with the smallest load (the first of equal loads); nothing when empty.
    std::optional<TLoadNodeRecord> PickLeastLoaded() const;
    std::vector<TLoadNodeRecord> Snapshot() const;

private:
    mutable std::mutex m_lock;
    std::vector<TLoadNodeRecord> m_nodes;
};
