/*
 * Sends task requests to nodes over pooled sockets and finds where a node id lives. SubmitTask
 * resolves the target through ResolveNodeAddress, frames the parcel and hands it to Exchange.
 * Exchange takes a socket from the pool, runs the exchange on the calling thread through
 * RunTaskExchange, then returns or discards the socket. A node id that is neither the user's node
 * nor the root node is looked up in the node table under its lock; when absent, the root node (or
 * its standby) is asked through AddressNode. SubmitTaskBalanced instead sends to the least-loaded
 * node of the balance table when balance queries are enabled.
 */
#include "TaskChannel.h"

#include <QtGlobal>

#include <exception>

#include "ConnectionSettings.h"
#include "SessionState.h"
#include "SocketPool.h"
#include "TaskThreadUnit.h"
#include "VxMisc.h"
#include "VxParcel.h"

// Only references are held, so the settings and session objects must outlive this channel, and
// each call sees their current values.
TTaskChannel::TTaskChannel(const TConnectionSettings& settings, const TSessionState& state)
    : m_settings(settings), m_state(state)
{
}

// One exchange on a socket of the pool; a socket whose exchange failed is closed, not reused. The
// exchange runs to its end on this thread (the whole answer read) before the socket goes back,
// so the next exchange may take it at once.
bool TTaskChannel::Exchange(const std::string& address, int port, TTaskExchange& exchange,
                            std::string& response)
{
    // A null m_pool, the default, sends through the process-wide pool instance.
    TSocketPool& pool = m_pool ? *m_pool : TSocketPool::Instance();
    // A negative socket means no connection could be had within the task socket time-out; nothing
    // is sent then.
    exchange.socket = pool.Acquire(address, port, m_settings.Timings().taskSocketTimeoutSec);
    if (exchange.socket < 0) return false;
    if (RunTaskExchange(exchange) != TTaskExchange::Ok) {
        pool.ReleaseBroken(exchange.socket);
        return false;
    }
    pool.Release(exchange.socket);
    // The caller's response string is written only on success; on any failure it is left as it
    // was.
    response = std::move(exchange.responseData);
    return true;
}

bool TTaskChannel::SetConnectionIntProp(std::int32_t value)
{
    // Without a user node id there is no target, and while the message channel is down no request
    // is made; both cases return false like a failed call.
    const std::string nodeId = m_settings.UserNodeId();
    if (nodeId.empty() || !m_state.connected) return false;
    try {
        TVxParcel request;
        // The target is the user's own node, so for a logged-in user the envelope carries the
        // private session id rather than the public one.
        BuildTaskEnvelope(request, nodeId, TaskId::SetConnectionIntProp);
        request.PutInt64(WireItem::kConnectionId, m_state.connectionId);
        request.PutInteger(WireItem::kIntProp, value);
        std::string image;
        if (!SubmitTask(nodeId, request, m_settings.Timings().intPropTimeoutSec, image)) return false;
        TVxParcel response;
        // An empty or unparsable reply counts as failure; otherwise the node's ProcessResult flag
        // is the return value.
        if (!response.LoadFromString(image) || response.ItemCount() == 0) return false;
        return response.GetBoolean(WireItem::kProcessResult);
    } catch (const std::exception&) {
        return false;
    }
}

TTaskIdentity TTaskChannel::TaskIdentity() const
{
    // Copied field by field on each call, so an envelope reflects the login state and session ids
    // at the moment it is built.
    TTaskIdentity who;
    who.loggedIn = m_state.loggedIn;
    who.sessionId = m_state.sessionId;
    who.publicSessionId = m_state.publicSessionId;
    who.userId = m_settings.UserId();
    who.userPassword = m_settings.UserPassword();
    who.userNodeId = m_settings.UserNodeId();
    return who;
}

void TTaskChannel::BuildTaskEnvelope(TVxParcel& request, const std::string& targetNodeId,
                                     std::int32_t taskId) const
{
    PutTaskEnvelope(request, m_settings.TransferKey(), TaskIdentity(), targetNodeId, taskId);
}

bool TTaskChannel::SubmitTask(const std::string& targetNodeId, const TVxParcel& request, int timeoutSec,
                              std::string& response)
{
    try {
        std::string address;
        int msgPort = 0, taskPort = 0;
        // A target that cannot be resolved fails before any socket is taken; only the task port is
        // used, and the message port is discarded.
        if (!ResolveNodeAddress(targetNodeId, address, msgPort, taskPort)) return false;
        TTaskExchange exchange;
        if (!request.SaveToFrame(exchange.requestData)) return false;
        exchange.timeoutSec = timeoutSec;
        // The exchange checks this while sending and receiving, so a task sent through SubmitTask
        // stops once the session's connected flag drops; the lambda reads m_state through this, so
        // the channel must outlive the exchange.
        exchange.channelUp = [this] { return m_state.connected.load(); };
        return Exchange(address, taskPort, exchange, response);
    } catch (const std::exception& e) {
        qWarning("SubmitTask: %s", e.what());
        return false;
    }
}

bool TTaskChannel::SubmitTaskToAddress(const std::string& address, int port, const std::string& frame,
                                       int timeoutSec, std::string& response)
{
    try {
        TTaskExchange exchange;
        exchange.requestData = frame;
        exchange.timeoutSec = timeoutSec;
        // No channelUp check is set on this path, so the exchange runs to its time-out even while
        // disconnected; AddressNode reaches the root node this way.
        return Exchange(address, port, exchange, response);
    } catch (const std::exception& e) {
        qWarning("SubmitTaskToAddress: %s", e.what());
        return false;
    }
}

std::optional<TLoadNodeRecord> TTaskChannel::PickLeastLoadedNode() const
{
    // With balance queries off, the balance table is not consulted even when it holds records.
    if (!m_settings.BalanceQueryEnabled()) return std::nullopt;
    return m_balanceTable.PickLeastLoaded();
}

bool TTaskChannel::SubmitTaskBalanced(const std::string& targetNodeId, TVxParcel& request, int timeoutSec,
                                      std::string& response)
{
    try {
        const std::optional<TLoadNodeRecord> node = PickLeastLoadedNode();
        // With no candidate node, the request goes unchanged to targetNodeId through the normal
        // resolution.
        if (!node) return SubmitTask(targetNodeId, request, timeoutSec, response);
        // The caller's parcel is modified and keeps the token after the call; the envelope already
        // built for targetNodeId is kept as it is, though the frame goes to the balance node.
        request.PutSecureString(WireItem::kBalanceToken, node->balanceToken);
        std::string frame;
        if (!request.SaveToFrame(frame)) return false;
        return SubmitTaskToAddress(node->address, node->taskPort, frame, timeoutSec, response);
    } catch (const std::exception& e) {
        qWarning("SubmitTask: %s", e.what());
        return false;
    }
}

bool TTaskChannel::ResolveNodeAddress(const std::string& nodeId, std::string& address, int& msgPort,
                                      int& taskPort)
{
    address = "0.0.0.0";
    msgPort = taskPort = 0;
    const std::string userNodeId = m_settings.UserNodeId();
    const std::string rootNodeId = m_settings.RootNodeId();
    const std::string userAddress = m_settings.UserNodeAddress();
    const std::string rootAddress = m_settings.RootNodeAddress();
    std::string resolved = m_state.ResolvedUserNodeAddress();
    std::string found;
    switch (ClassifyNodeId(nodeId, userNodeId, rootNodeId)) {
        case TNodeKind::UserNode:
            // An unset configured address is tolerated only while connected, when the session
            // state may already hold a resolved address; with neither, the lookup fails.
            if (AddressUnset(userAddress) && !m_state.connected) return false;
            // The session's resolved address wins; the configured text is looked up only when the
            // state holds none.
            if (resolved.empty() && !DottedAddress(userAddress, resolved)) return false;
            address = resolved;
            msgPort = m_settings.UserNodeMsgPort();
            taskPort = m_settings.UserNodeTaskPort();
            return true;
        case TNodeKind::RootNode:
            if (AddressUnset(rootAddress) || !DottedAddress(rootAddress, found)) return false;
            address = found;
            msgPort = m_settings.UserNodeMsgPort();
            taskPort = m_settings.UserNodeTaskPort();
            return true;
        case TNodeKind::TableNode: {
            // Held while the root node is asked: the one nesting of locks (the pool's comes inside).
            std::lock_guard l(m_nodeTable.Lock());
            const std::optional<TNodeAddressRecord> node = m_nodeTable.FindLocked(nodeId);
            // The record's configured nodeAddress is resolved again here; its resolvedAddress
            // field is not read.
            if (node && !AddressUnset(node->nodeAddress) && DottedAddress(node->nodeAddress, found)) {
                address = found;
                msgPort = node->msgPort;
                taskPort = node->taskPort;
                return true;
            }
            int m = 0, t = 0;
            // The answer from the root node is returned to the caller but not stored in the table.
            if (!AddressNode(nodeId, found, m, t)) return false;
            address = found;
            msgPort = m;
            taskPort = t;
            return true;
        }
        case TNodeKind::Unknown:
            break;
    }
    return false;
}

bool TTaskChannel::AddressNode(const std::string& nodeId, std::string& address, int& msgPort, int& taskPort)
{
    try {
        TVxParcel request;
        request.SetTransferKey(m_settings.TransferKey());
        // Addressing requests carry no task envelope: no user id or session, only the flag, the
        // task id and the node id being asked for.
        request.PutSecureString(WireItem::kSystemFlag, SystemFlag::kAddressingRequest);
        request.PutInteger(WireItem::kTaskId, TaskId::Addressing);
        request.PutSecureString(WireItem::kNodeId, nodeId);
        std::string frame;
        if (!request.SaveToFrame(frame)) return false;

        const std::string rootAddress = m_settings.RootNodeAddress();
        const std::string standby = m_settings.StandbyRootNodeAddress();
        const int timeout = m_settings.Timings().addressingTimeoutSec;
        std::string target, image;
        if (!DottedAddress(rootAddress, target)) return false;
        bool ok = SubmitTaskToAddress(target, m_settings.RootNodeAddressingPort(), frame, timeout, image);
        // The standby root is tried only after the primary fails, and only if its address text is
        // non-blank and resolves; it is reached on its own addressing port.
        if (!ok && !TrimText(standby).empty() && DottedAddress(standby, target))
            ok = SubmitTaskToAddress(target, m_settings.StandbyRootNodeAddressingPort(), frame, timeout,
                                     image);
        if (!ok) return false;

        TVxParcel response;
        if (!response.LoadFromString(image) || response.ItemCount() == 0) return false;
        // The key is set on the loaded response before its secure strings are read.
        response.SetTransferKey(m_settings.TransferKey());
        if (!response.GetBoolean(WireItem::kProcessResult)) return false;
        // For the root node's own id, the configured root address text is returned as it is
        // instead of the reply's address, so it may be a host name rather than a dotted one.
        address = SameText(nodeId, m_settings.RootNodeId()) ? rootAddress
                                                            : response.GetSecureString(WireItem::kIPAddress);
        msgPort = response.GetInteger(WireItem::kMessagePort);
        taskPort = response.GetInteger(WireItem::kTaskPort);
        return true;
    } catch (const std::exception& e) {
        qWarning("AddressNode: %s", e.what());
        return false;
    }
}
