/*
 * Turns each pushed message parcel into one of the receiver's events and, on activation, fetches
 * the ids of stored messages. Attach registers a handover hook with the connection, so each pushed
 * message goes through ReceiveMessage to DispatchOne, which picks the event from the message's
 * ResponseId and reads the ids it passes from the parcel. Detach removes the hook and runs on
 * deactivation, on a change of connection and in the destructor. The stored ids are fetched
 * synchronously in SetActive and handed out later by the single-shot backup timer through
 * BackupTick.
 */
#include "MsgReceiver.h"

#include <exception>

#include "RecordSet.h"
#include "ServiceComponent.h"
#include "VxParcel.h"
#include "WireProtocol.h"

namespace {

// One id per line; CR, LF and CR LF all end a line, and a final line ending adds no empty id.
std::vector<std::string> SplitLines(const std::string& text)
{
    // Example: "a\r\nb\n\nc\n" gives "a", "b", "", "c": a CR LF pair ends one line, an empty line
    // in the middle gives an empty id, and an empty text gives no ids.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // Step over the LF of a CR LF pair so that it does not end a second, empty line.
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

// The binary item "MessageBody" loaded as a parcel, keyed like the message itself.
bool LoadBody(const TVxParcel& message, TVxParcel& body)
{
    // The body is decoded with the message's transfer key, so the key is set before GetParcel
    // reads the item; the result is GetParcel's, false when the body is missing or cannot be
    // loaded.
    body.SetTransferKey(message.TransferKey());
    return message.GetParcel(PluginContract::kItemMessageBody, body);
}

}  // namespace

TMsgReceiver::TMsgReceiver(QObject* owner, const TMsgReceiverTimings& timings)
    : QObject(owner), m_timings(timings)
{
    // Single-shot, so each start in SetActive leads to one BackupTick after backupMs.
    m_backupTimer.setSingleShot(true);
    m_backupTimer.setInterval(m_timings.backupMs);
    // With this as the context object, the connection ends when the receiver is destroyed.
    QObject::connect(&m_backupTimer, &QTimer::timeout, this, [this] { BackupTick(); });
}

TMsgReceiver::~TMsgReceiver()
{
    // The connection holds a hook that calls into this object; removing it here keeps the
    // connection from calling a destroyed receiver.
    Detach();
}

bool TMsgReceiver::SetTaskTimeout(int seconds)
{
    // A refused value leaves the current timeout in place and reports false.
    if (!ValidTaskTimeout(seconds)) return false;
    m_taskTimeout = seconds;
    return true;
}

void TMsgReceiver::SetUserConnection(TUserConnection* connection)
{
    // Setting the same connection again does nothing, so an active receiver is not detached and
    // attached again.
    if (connection == m_userConnection.data()) return;
    // While inactive only the pointer is kept; SetActive(true) attaches later.
    if (!m_active) {
        m_userConnection = connection;
        return;
    }
    // The old connection is left before the new one is taken, so two connections never both
    // deliver here; stored ids are not fetched again for the new connection.
    Detach();
    m_userConnection = connection;
    if (connection)
        Attach(*connection);
    else
        m_active = false;
}

void TMsgReceiver::SetActive(bool value)
{
    if (value == m_active) return;
    if (!value) {
        Detach();
        m_active = false;
        return;
    }
    TUserConnection* connection = m_userConnection.data();
    // Thrown before m_active changes, so the receiver stays inactive.
    if (!connection) throw EMsgReceiverError("Operation fails before connected.");
    m_active = true;
    Attach(*connection);
    // Stored ids are fetched only when logged in, and the timer starts only when some came back,
    // so OnBackupMessages is not fired with an empty list from here.
    if (connection->LoggedIn()) {
        FetchStoredMessageIds(*connection);
        if (!m_storedIds.empty()) m_backupTimer.start();
    }
}

void TMsgReceiver::Attach(TUserConnection& connection)
{
    // The hook captures this as a plain pointer, which is why Detach runs before the receiver goes
    // away.
    connection.SetMessageReceiver(this,
                                  [this](TPushedMessage&& message) { ReceiveMessage(std::move(message)); });
}

void TMsgReceiver::Detach()
{
    // m_userConnection is a QPointer: once the connection is destroyed it reads null and there is
    // nothing to detach.
    if (TUserConnection* connection = m_userConnection.data()) connection->ClearMessageReceiver(this);
}

void TMsgReceiver::ReceiveMessage(TPushedMessage&& message)
{
    // Owned here for the events' duration: a handler may destroy the receiver, never the parcel.
    const TPushedMessage taken = std::move(message);
    // A handover without a parcel fires nothing.
    if (!taken.parcel) return;
    try {
        DispatchOne(taken.responseId, *taken.parcel, taken.senderId);
    } catch (const std::exception&) {
        // A parcel that cannot be read (out of memory) is skipped; the next messages still go out.
    }
}

void TMsgReceiver::ReceiveMessage(const TVxParcel& parcel, const std::string& senderId)
{
    try {
        // The ResponseId read is inside the try too, so a parcel whose id cannot be read is
        // skipped like any other failure.
        DispatchOne(parcel.GetInteger(WireItem::kResponseId), parcel, senderId);
    } catch (const std::exception&) {
        // As above.
    }
}

void TMsgReceiver::DispatchOne(std::int32_t responseId, const TVxParcel& message, const std::string& senderId)
{
    // Unset events are skipped. The arguments, such as the ids read by id(...), are evaluated
    // before fire checks the event, so they are read even when no handler is set.
    const auto fire = [](const auto& event, const auto&... args) {
        if (event) event(args...);
    };
    const auto id = [&message](std::string_view name) { return message.GetSecureString(name); };

    // ResponseIds not listed below are ignored.
    switch (responseId) {
        case ResponseId::OneUserMessage:
            // Example: a ResponseId 4 message with a Sys_Msg_Id item fires OnOneUserLargeMessage
            // with that id; without it OnOneUserMessage gets the whole parcel.
            if (message.ItemExists(WireItem::kSysMsgId))
                fire(OnOneUserLargeMessage, id(WireItem::kSysMsgId), senderId);
            else
                fire(OnOneUserMessage, message, senderId);
            break;
        case ResponseId::MultiUserMessage:
            fire(OnMultiUserMessage, message, senderId);
            break;
        case ResponseId::NodeRegistered:
            fire(OnNodeRegistered, id(WireItem::kNodeId));
            break;
        case ResponseId::NodeUpdated:
            fire(OnNodeUpdated, id(WireItem::kOldNodeId), id(WireItem::kNodeId));
            break;
        case ResponseId::NodeRemoved:
            fire(OnNodeRemoved, id(WireItem::kNodeId));
            break;
        case ResponseId::RootNodeDropped:
            // These notices carry no ids; the receiver itself is passed as the sender.
            fire(OnRootNodeDropped, static_cast<QObject*>(this));
            break;
        case ResponseId::NodeOffline:
            fire(OnNodeOffline, id(WireItem::kOfflineNodeId));
            break;
        case ResponseId::RootNodeConnected:
            fire(OnRootNodeConnected, static_cast<QObject*>(this));
            break;
        case ResponseId::MsgSourceUpdated:
            fire(OnMsgSourceUpdated, id(WireItem::kOldSourceId), id(WireItem::kNewSourceId));
            break;
        case ResponseId::MsgSourceRemoved:
            fire(OnMsgSourceRemoved, id(WireItem::kSourceId));
            break;
        case ResponseId::UserGroupUpdated:
            fire(OnUserGroupUpdated, id(WireItem::kOldGroupId), id(WireItem::kNewGroupId));
            break;
        case ResponseId::UserGroupRemoved:
            fire(OnUserGroupRemoved, id(WireItem::kGroupId));
            break;
        case ResponseId::GroupMemberJoin:
            fire(OnGroupMemberJoin, id(WireItem::kGroupId), id(WireItem::kJoinUserId),
                 id(WireItem::kJoinUserName));
            break;
        case ResponseId::GroupMemberQuit:
            fire(OnGroupMemberQuit, id(WireItem::kGroupId), id(WireItem::kQuitUserId));
            break;
        case ResponseId::MsgSourceMessage:
            fire(OnMsgSourceMessage, id(WireItem::kSourceId), message);
            break;
        case ResponseId::UserGroupMessage:
            if (message.ItemExists(WireItem::kLargeMessageId)) {
                fire(OnUserGroupLargeMessage, id(WireItem::kGroupId), id(WireItem::kLargeMessageId));
            } else {
                // The body is a local, valid only for the handler call; unlike plugin messages, a
                // group message whose body cannot be loaded fires nothing.
                TVxParcel parcel;
                if (LoadBody(message, parcel)) fire(OnUserGroupMessage, id(WireItem::kGroupId), parcel);
            }
            break;
        case ResponseId::PluginMessage:
            FirePluginMessage(message, senderId);
            break;
        case ResponseId::AllConnectionsMessage:
            fire(OnAllConnectionsMessage, message, senderId);
            break;
        case ResponseId::OneConnectionMessage:
            fire(OnOneConnectionMessage, message, senderId);
            break;
        case ResponseId::IntPropConnectionsMessage:
            fire(OnIntPropConnectionsMessage, message, senderId);
            break;
        case ResponseId::StrPropConnectionsMessage:
            fire(OnStrPropConnectionsMessage, message, senderId);
            break;
        default:
            break;
    }
}

void TMsgReceiver::FirePluginMessage(const TVxParcel& message, const std::string& senderId)
{
    TVxParcel body;
    LoadBody(message, body);  // a missing or broken body still announces the message, empty
    const std::int32_t type = message.GetInteger(PluginContract::kItemPluginMsgType);
    // A handler may destroy this receiver; self then reads null and no member is touched
    // afterwards.
    QPointer<TMsgReceiver> self(this);
    if (OnPluginMessage) {
        // Called through a copy: a handler that reassigns or clears OnPluginMessage would
        // otherwise destroy the function while it runs. The same holds for OnPluginData below.
        const TPluginMessageEvent handler = OnPluginMessage;
        handler(body, senderId, type);
    }
    if (!self || !OnPluginData) return;
    // The rows are decoded here, once; the handler stores and shows this same set. A push carries
    // a handful of rows, so it is held to the push limits: a node cannot make the client hold more.
    TRecordSet rows;
    // Decoded only when OnPluginData is set; a missing or unreadable set reaches the handler as
    // null.
    const bool hasRows = body.GetDataSet(PluginContract::kItemCustomerList, rows, TRecordSetLimits::Push());
    const TPluginDataEvent handler = OnPluginData;
    handler(body, hasRows ? &rows : nullptr, senderId, type);
}

void TMsgReceiver::FetchStoredMessageIds(TUserConnection& connection)
{
    // Cleared first, so every early return below leaves no ids.
    m_storedIds.clear();
    try {
        const std::string node = connection.UserNodeId();
        TVxParcel request;
        connection.BuildTaskEnvelope(request, node, TaskId::FetchBackupMessageIds);
        std::string image;
        if (!connection.SubmitTask(node, request, m_taskTimeout, image)) return;
        TVxParcel response;
        // The reply must carry the connection's transfer key before LoadFromString reads it.
        response.SetTransferKey(connection.TransferKey());
        // An unloadable or empty reply, or a false process result, leaves no ids.
        if (!response.LoadFromString(image) || response.ItemCount() == 0) return;
        if (!response.GetBoolean(WireItem::kProcessResult)) return;
        m_storedIds = SplitLines(response.GetSecureString(WireItem::kMessageIdList));
    } catch (const std::exception&) {
        // Any exception also ends with no ids.
        m_storedIds.clear();
    }
}

void TMsgReceiver::BackupTick()
{
    m_backupTimer.stop();
    // Moved out before the event, so the handler keeps its own list even if it reactivates the
    // receiver and a new fetch refills m_storedIds.
    const std::vector<std::string> ids = std::move(m_storedIds);
    // A moved-from vector has unspecified contents; clear makes it surely empty.
    m_storedIds.clear();
    if (OnBackupMessages) OnBackupMessages(ids);
}
