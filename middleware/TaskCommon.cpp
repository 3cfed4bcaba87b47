/*
 * Parses the node and balance list texts into two locked tables, and provides the helpers that
 * classify node ids, test and resolve addresses and write the task request envelope. Both list
 * formats are CR-ended lines of TAB-separated fields. They are split by Lines and Fields and
 * checked by ParseInt and ParseLoad; a line that fails is skipped rather than ending the parse.
 * TNodeTable merges into its records and keeps resolution state per node, while TBalanceTable
 * replaces its whole list on each rebuild. Unresolved nodes are dated one day back, so age checks
 * see them as a day old.
 */
#include "TaskCommon.h"

#include <charconv>
#include <cstdlib>

#include "VxMisc.h"
#include "VxNetUtils.h"
#include "VxParcel.h"

namespace {

constexpr auto kOneDay = std::chrono::hours(24);

// Splits text into CR-ended lines; a trailing piece without CR is ignored.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Example: "a\rb\rc" gives "a" and "b"; "c" has no CR and is dropped, and a text with no CR at
    // all gives no lines.
    for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', start)) {
        out.push_back(text.substr(start, cr - start));
        start = cr + 1;
    }
    return out;
}

// The first `count - 1` TAB-separated fields, then the rest of the line as the last one.
bool Fields(std::string_view line, std::size_t count, std::vector<std::string_view>& fields)
{
    fields.clear();
    // A line may carry the LF of a CR LF ending before it.
    while (!line.empty() && line.front() == '\n') line.remove_prefix(1);
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return false;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    // The last field keeps any further TABs: with count 6, "id\tn\t1\ta\t10\t20\tx" gives "20\tx"
    // as the sixth field, which then fails ParseInt as a task port.
    fields.push_back(line);
    return true;
}

bool ParseInt(std::string_view text, std::int32_t& value)
{
    const std::string t = TrimText(text);
    if (t.empty()) return false;
    // The whole trimmed text must be a decimal number: "12" passes, while "12a", "+12" and a value
    // outside int32 fail.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size();
}

bool ParseLoad(std::string_view text, double& value)
{
    std::string t = TrimText(text);
    // Commas become points, so "0,75" reads as 0.75.
    for (char& c : t)
        if (c == ',') c = '.';
    if (t.empty()) return false;
    char* end = nullptr;
    value = std::strtod(t.c_str(), &end);
    // Trailing characters fail the parse: strtod stops before the "x" of "1.5x".
    return end == t.c_str() + t.size();
}

}  // namespace

bool AddressUnset(std::string_view address)
{
    const std::string t = TrimText(address);
    return t.empty() || t == "0.0.0.0";
}

bool DottedAddress(std::string_view text, std::string& address)
{
    const std::string t = TrimText(text);
    if (IsIPv4Address(t)) {
        address = t;
        return true;
    }
    // Blank text fails here without a host lookup.
    return !AddressUnset(t) && ResolveHostName(t, address);
}

void PutTaskEnvelope(TVxParcel& request, const std::string& transferKey, const TTaskIdentity& who,
                     std::string_view targetNodeId, std::int32_t taskId)
{
    request.SetTransferKey(transferKey);
    request.PutSecureString(WireItem::kSystemFlag, SystemFlag::kTaskRequest);
    if (who.loggedIn) {
        request.PutSecureString(WireItem::kRequestUserId, who.userId + "@" + who.userNodeId);
        request.PutInt64(WireItem::kSessionId,
                         SameText(who.userNodeId, targetNodeId) ? who.sessionId : who.publicSessionId);
    } else {
        request.PutSecureString(WireItem::kRequestUserId, who.userId + "@Abs_Root_Node");
        request.PutSecureString(WireItem::kAdminId, who.userId);
        request.PutSecureString(WireItem::kAdminPassword, who.userPassword);
    }
    request.PutInteger(WireItem::kTaskId, taskId);
}

TNodeKind ClassifyNodeId(std::string_view nodeId, std::string_view userNodeId, std::string_view rootNodeId)
{
    if (!nodeId.empty() && SameText(nodeId, userNodeId)) return TNodeKind::UserNode;
    if (!nodeId.empty() && SameText(nodeId, rootNodeId)) return TNodeKind::RootNode;
    const std::size_t hash = nodeId.find('#');
    // Example with root "R": "n1#R" is a table node, while "#R" (hash first) and "n1#X" are
    // unknown; with an empty root id, every id other than the user's node is unknown.
    if (hash == std::string_view::npos || hash == 0 || rootNodeId.empty()) return TNodeKind::Unknown;
    return SameText(nodeId.substr(hash + 1), rootNodeId) ? TNodeKind::TableNode : TNodeKind::Unknown;
}

// ---------------------------------------------------------------- node table

TNodeAddressRecord TNodeTable::Unresolved(TNodeAddressRecord node, TTaskClock::time_point now)
{
    // The resolved time is set a day back, so the record reads as long unresolved;
    // RemoveUnaddressed measures age from this time.
    node.resolvedAddress = "0.0.0.0";
    node.resolvedTime = now - kOneDay;
    return node;
}

int TNodeTable::IndexOfLocked(std::string_view nodeId) const
{
    // Linear search by SameText; the first match wins, and -1 means absent.
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (SameText(m_nodes[i].nodeId, nodeId)) return static_cast<int>(i);
    return -1;
}

void TNodeTable::MergeNodeList(std::string_view text, TTaskClock::time_point now)
{
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.empty()) return;
    std::lock_guard lock(m_lock);
    std::vector<std::string_view> f;
    // Nodes missing from the text are kept; a merge only adds and updates.
    for (std::string_view line : lines) {
        TNodeAddressRecord node;
        if (!Fields(line, 6, f) || !ParseInt(f[2], node.nodeType) || !ParseInt(f[4], node.msgPort) ||
            !ParseInt(f[5], node.taskPort))
            continue;
        node.nodeId = std::string(f[0]);
        node.nodeName = std::string(f[1]);
        node.nodeAddress = std::string(f[3]);
        const int at = IndexOfLocked(node.nodeId);
        if (at < 0) {
            m_nodes.push_back(Unresolved(std::move(node), now));
            continue;
        }
        TNodeAddressRecord& known = m_nodes[static_cast<std::size_t>(at)];
        known.nodeName = node.nodeName;
        known.nodeType = node.nodeType;
        known.msgPort = node.msgPort;
        known.taskPort = node.taskPort;
        // Only an address change clears the resolved address and dates it a day back; a node whose
        // address text is unchanged keeps its resolution.
        if (!SameText(known.nodeAddress, node.nodeAddress)) {
            known.nodeAddress = node.nodeAddress;
            known.resolvedAddress = "0.0.0.0";
            known.resolvedTime = now - kOneDay;
        }
    }
}

void TNodeTable::AddNode(const TNodeAddressRecord& node)
{
    std::lock_guard lock(m_lock);
    const int at = IndexOfLocked(node.nodeId);
    // The whole record is replaced, resolution fields included.
    if (at < 0)
        m_nodes.push_back(node);
    else
        m_nodes[static_cast<std::size_t>(at)] = node;
}

void TNodeTable::UpdateNode(std::string_view oldNodeId, const TNodeAddressRecord& node)
{
    std::lock_guard lock(m_lock);
    const int at = IndexOfLocked(oldNodeId);
    if (at < 0)
        m_nodes.push_back(node);
    else
        m_nodes[static_cast<std::size_t>(at)] = node;
}

void TNodeTable::RemoveNode(std::string_view nodeId)
{
    std::lock_guard lock(m_lock);
    const int at = IndexOfLocked(nodeId);
    if (at >= 0) m_nodes.erase(m_nodes.begin() + at);
}

void TNodeTable::RemoveUnaddressed(TTaskClock::time_point now, std::chrono::seconds maxAge)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_nodes, [&](const TNodeAddressRecord& n) {
        // Age is measured from resolvedTime, while the test uses the configured nodeAddress, not
        // the resolved one. Example: with maxAge 3600 s, a node merged with an empty address is
        // dated a day back and is removed on the next call.
        return AddressUnset(n.nodeAddress) && now - n.resolvedTime > maxAge;
    });
}

void TNodeTable::MarkOffline(std::string_view nodeId, TTaskClock::time_point now)
{
    std::lock_guard lock(m_lock);
    const int at = IndexOfLocked(nodeId);
    if (at < 0) return;
    // Only the resolved fields change; nodeAddress and the ports are kept.
    m_nodes[static_cast<std::size_t>(at)].resolvedAddress = "0.0.0.0";
    m_nodes[static_cast<std::size_t>(at)].resolvedTime = now - kOneDay;
}

void TNodeTable::Clear()
{
    std::lock_guard lock(m_lock);
    m_nodes.clear();
}

std::optional<TNodeAddressRecord> TNodeTable::Find(std::string_view nodeId) const
{
    std::lock_guard lock(m_lock);
    return FindLocked(nodeId);
}

std::optional<TNodeAddressRecord> TNodeTable::FindLocked(std::string_view nodeId) const
{
    const int at = IndexOfLocked(nodeId);
    if (at < 0) return std::nullopt;
    // A copy is returned, so later changes to the table do not reach the caller.
    return m_nodes[static_cast<std::size_t>(at)];
}

std::vector<TNodeAddressRecord> TNodeTable::Snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_nodes;
}

// ---------------------------------------------------------------- balance table

void TBalanceTable::Rebuild(std::string_view text)
{
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.empty()) return;
    std::vector<TLoadNodeRecord> nodes;
    std::vector<std::string_view> f;
    for (std::string_view line : lines) {
        TLoadNodeRecord node;
        if (!Fields(line, 6, f) || !ParseInt(f[2], node.msgPort) || !ParseInt(f[3], node.taskPort) ||
            !ParseLoad(f[4], node.load))
            continue;
        node.nodeId = std::string(f[0]);
        node.address = std::string(f[1]);
        node.balanceToken = std::string(f[5]);
        nodes.push_back(std::move(node));
    }
    // The new list is built outside the lock and swapped in whole; a text whose every line fails
    // parsing still empties the table.
    std::lock_guard lock(m_lock);
    m_nodes = std::move(nodes);
}

void TBalanceTable::Clear()
{
    std::lock_guard lock(m_lock);
    m_nodes.clear();
}

std::optional<TLoadNodeRecord> TBalanceTable::PickLeastLoaded() const
{
    std::lock_guard lock(m_lock);
    if (m_nodes.empty()) return std::nullopt;
    // Strict less-than keeps the first of equal loads.
    double best = 99999999.0;
    std::size_t pick = 0;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].load < best) {
            best = m_nodes[i].load;
            pick = i;
        }
    }
    return m_nodes[pick];
}

std::vector<TLoadNodeRecord> TBalanceTable::Snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_nodes;
}
