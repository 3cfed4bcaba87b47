/*
 * Routes parcels from the message channel to their handlers on the owner's thread. Arrived pushes
 * into a bounded response queue and posts Announce to the owner; Dispatch drains the queue, and a
 * backstop timer also calls it whenever parcels wait. DispatchOne reads the response id. Session
 * replies go to the session, and node notices update the node table before they are forwarded.
 * User, source, group and plug-in messages go to the peer-request hook or to the registered
 * receiver hook. Hooks are called through copies so they may replace or clear themselves during
 * the call.
 */
#include "MessageDispatcher.h"

#include <QPointer>

#include "TaskCommon.h"
#include "UserResponse.h"
#include "VxParcel.h"
#include "WireProtocol.h"

namespace {

// Age handed to the node table, together with the current time, when the root node drops.
constexpr auto kRootDroppedAge = std::chrono::seconds(180);

TNodeAddressRecord NodeFromParcel(const TVxParcel& parcel)
{
    TNodeAddressRecord node;
    node.nodeId = parcel.GetSecureString(WireItem::kNodeId);
    node.nodeName = parcel.GetSecureString(WireItem::kNodeName);
    node.nodeAddress = parcel.GetSecureString(WireItem::kNodeAddress);
    node.nodeType = parcel.GetInteger(WireItem::kNodeType);
    node.msgPort = parcel.GetInteger(WireItem::kNodeMsgPort);
    node.taskPort = parcel.GetInteger(WireItem::kNodeTaskPort);
    return TNodeTable::Unresolved(std::move(node), TTaskClock::now());
}

}  // namespace

TMessageDispatcher::TMessageDispatcher(QObject& owner, TNodeTable& nodes,
                                       std::function<std::string()> systemSenderId,
                                       std::function<std::string()> transferKey)
    : m_owner(owner),
      m_nodes(nodes),
      m_systemSenderId(std::move(systemSenderId)),
      m_transferKey(std::move(transferKey)),
      m_responses(std::make_unique<TResponseQueue>(kResponseQueueSlots))
{
    // A safeguard that dispatches whenever parcels wait, apart from the posted announcements; with
    // m_owner as context, the connection ends when the owner is destroyed.
    QObject::connect(&m_backstop, &QTimer::timeout, &m_owner, [this] {
        if (m_responses->Count() > 0) Dispatch();
    });
}

TMessageDispatcher::~TMessageDispatcher() = default;

void TMessageDispatcher::Arrived(std::unique_ptr<TVxParcel> parcel)
{
    // No announcement is posted for a dropped parcel.
    if (!m_responses->Push(std::move(parcel))) return;  // 512 waiting: dropped
    // Queued, so Announce runs on the owner's thread and never inside the caller's stack, even
    // when Inject is called from a handler.
    QMetaObject::invokeMethod(
        &m_owner, [this] { Announce(); }, Qt::QueuedConnection);
}

void TMessageDispatcher::Inject(std::unique_ptr<TVxParcel> parcel)
{
    // Injected parcels get the current transfer key, like received ones, and then share the same
    // queue.
    parcel->SetTransferKey(m_transferKey());
    Arrived(std::move(parcel));
}

void TMessageDispatcher::StartBackstop(int intervalMs)
{
    m_backstop.start(intervalMs);
}

void TMessageDispatcher::SetBackstopInterval(int intervalMs)
{
    // A stopped backstop stays stopped; only a running one restarts with the new interval.
    if (m_backstop.isActive()) m_backstop.start(intervalMs);
}

void TMessageDispatcher::StopBackstop()
{
    m_backstop.stop();
}

void TMessageDispatcher::Clear()
{
    m_responses->Clear();
}

// Registering either hook kind clears the other, so at most one receiver hook is set at a time.
void TMessageDispatcher::SetMessageReceiver(const void* receiver, TMessageHandoverHook hook)
{
    m_receiver = receiver;
    m_handoverHook = std::move(hook);
    m_viewHook = nullptr;
}

void TMessageDispatcher::SetMessageReceiver(const void* receiver, TMessageReceiverHook hook)
{
    m_receiver = receiver;
    m_viewHook = std::move(hook);
    m_handoverHook = nullptr;
}

void TMessageDispatcher::ClearMessageReceiver(const void* receiver)
{
    // Only the receiver registered last can clear the hooks, so an older receiver going away
    // leaves a newer one's hook in place.
    if (receiver != m_receiver) return;
    m_receiver = nullptr;
    m_handoverHook = nullptr;
    m_viewHook = nullptr;
}

// Unlike ClearMessageReceiver, this clears without checking the receiver and also drops the
// peer-request hook; the session stays set.
void TMessageDispatcher::ClearHooks()
{
    m_receiver = nullptr;
    m_handoverHook = nullptr;
    m_viewHook = nullptr;
    m_peerRequestHook = nullptr;
}

void TMessageDispatcher::Announce()
{
    // Posted, so this never runs inside another handler's frame; a dispatch already under way
    // (a handler waiting in the event loop) takes the new parcel itself.
    if (!m_dispatching) Dispatch();
}

void TMessageDispatcher::Dispatch()
{
    if (m_dispatching) return;
    m_dispatching = true;
    // A handler may destroy the owner; the QPointer then turns null and the loop returns without
    // touching this object again.
    QPointer<QObject> self(&m_owner);
    // Parcels pushed while a handler waits in a nested event loop are popped by this same loop,
    // since Announce sees m_dispatching set.
    while (std::unique_ptr<TVxParcel> parcel = m_responses->Pop()) {
        DispatchOne(std::move(parcel));
        if (!self) return;
    }
    m_dispatching = false;
}

void TMessageDispatcher::Forward(std::int32_t responseId, std::unique_ptr<TVxParcel> parcel,
                                 std::string senderId)
{
    // The hook is called through a copy: it may replace or clear itself.
    if (m_handoverHook) {
        const TMessageHandoverHook hook = m_handoverHook;
        // The handover hook receives ownership of the parcel.
        hook(TPushedMessage{responseId, std::move(senderId), std::move(parcel)});
    } else if (m_viewHook) {
        const TMessageReceiverHook hook = m_viewHook;
        // The view hook only borrows the parcel; it is freed when Forward returns.
        hook(*parcel, senderId);
    }
}

void TMessageDispatcher::ForwardOrPeer(std::int32_t responseId, std::unique_ptr<TVxParcel> parcel,
                                       std::string senderId)
{
    // Peer requests never reach the receiver hooks; when no peer hook is set they are dropped.
    if (parcel->ItemExists(WireItem::kPeerRequest)) {
        if (m_peerRequestHook) {
            const TPeerRequestHook hook = m_peerRequestHook;
            hook(*parcel);
        }
        return;
    }
    Forward(responseId, std::move(parcel), std::move(senderId));
}

void TMessageDispatcher::DispatchOne(std::unique_ptr<TVxParcel> parcel)
{
    const TVxParcel& p = *parcel;
    const std::int32_t responseId = p.GetInteger(WireItem::kResponseId);
    // Replies without a session to take them are dropped.
    if (!m_session) {
        // These are the ids whose handling below dereferences m_session.
        switch (responseId) {
            case ResponseId::Login:
            case ResponseId::Heartbeat:
            case ResponseId::Logout:
            case ResponseId::UserSupplanted:
            case ResponseId::BalanceQuery:
            case ResponseId::AddressBook:
                return;
            default:
                break;
        }
    }
    switch (responseId) {
        case ResponseId::Login:
            m_session->LoginReply(p);
            break;
        case ResponseId::Heartbeat:
            m_session->HeartbeatReply(p);
            break;
        case ResponseId::Logout:
            m_session->LogoutReply();
            break;
        case ResponseId::UserSupplanted:
            m_session->Supplanted();
            break;
        case ResponseId::BalanceQuery:
            m_session->BalanceQueryReply(p);
            break;
        case ResponseId::AddressBook:
            m_session->AddressBookReply(p);
            break;
        case ResponseId::OneUserMessage:
        case ResponseId::MultiUserMessage:
        case ResponseId::AllConnectionsMessage:
        case ResponseId::OneConnectionMessage:
        case ResponseId::IntPropConnectionsMessage:
        case ResponseId::StrPropConnectionsMessage: {
            std::string sender = p.GetSecureString(WireItem::kFromUserId);
            ForwardOrPeer(responseId, std::move(parcel), std::move(sender));
            break;
        }
        case ResponseId::NodeRegistered:
            // The table is changed before forwarding, so receivers already see the new node state.
            m_nodes.AddNode(NodeFromParcel(p));
            Forward(responseId, std::move(parcel), m_systemSenderId());
            break;
        case ResponseId::NodeUpdated:
            // The update is keyed by the old node id from the notice, while the new record is read
            // from the same parcel.
            m_nodes.UpdateNode(p.GetSecureString(WireItem::kOldNodeId), NodeFromParcel(p));
            Forward(responseId, std::move(parcel), m_systemSenderId());
            break;
        case ResponseId::NodeRemoved:
            m_nodes.RemoveNode(p.GetSecureString(WireItem::kNodeId));
            Forward(responseId, std::move(parcel), m_systemSenderId());
            break;
        case ResponseId::RootNodeDropped:
            // This notice names no node; the table drops unaddressed entries using the current
            // time and the 180-second age.
            m_nodes.RemoveUnaddressed(TTaskClock::now(), kRootDroppedAge);
            Forward(responseId, std::move(parcel), m_systemSenderId());
            break;
        case ResponseId::NodeOffline:
            m_nodes.MarkOffline(p.GetSecureString(WireItem::kOfflineNodeId), TTaskClock::now());
            Forward(responseId, std::move(parcel), m_systemSenderId());
            break;
        case ResponseId::RootNodeConnected:
        case ResponseId::MsgSourceUpdated:
        case ResponseId::MsgSourceRemoved:
        case ResponseId::UserGroupUpdated:
        case ResponseId::UserGroupRemoved:
        case ResponseId::GroupMemberJoin:
        case ResponseId::GroupMemberQuit:
            Forward(responseId, std::move(parcel), m_systemSenderId());
            break;
        // Source and group messages may also be peer requests, and they carry the system sender
        // id.
        case ResponseId::MsgSourceMessage:
        case ResponseId::UserGroupMessage:
            ForwardOrPeer(responseId, std::move(parcel), m_systemSenderId());
            break;
        case ResponseId::PluginMessage: {
            // The sending plug-in's id serves as the sender.
            std::string sender = p.GetSecureString(PluginContract::kItemFromPluginId);
            ForwardOrPeer(responseId, std::move(parcel), std::move(sender));
            break;
        }
        // Unknown ids are ignored; the parcel is freed when DispatchOne returns.
        default:
            break;
    }
}
