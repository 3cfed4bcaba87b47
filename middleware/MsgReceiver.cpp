#include "MsgReceiver.h"

#include <exception>

#include "ServiceComponent.h"
#include "VxParcel.h"

namespace {

// One id per line; CR, LF and CR LF all end a line, and a final line ending adds no empty id.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

}  // namespace

TMsgReceiver::TMsgReceiver(QObject* owner, const TMsgReceiverTimings& timings)
    : QObject(owner), m_timings(timings)
{
    m_dispatchTimer.setSingleShot(true);
    m_dispatchTimer.setInterval(m_timings.dispatchMs);
    QObject::connect(&m_dispatchTimer, &QTimer::timeout, this, [this] { Dispatch(); });
    m_backupTimer.setSingleShot(true);
    m_backupTimer.setInterval(m_timings.backupMs);
    QObject::connect(&m_backupTimer, &QTimer::timeout, this, [this] { BackupTick(); });
}

TMsgReceiver::~TMsgReceiver()
{
    Detach();
}

bool TMsgReceiver::SetTaskTimeout(int seconds)
{
    if (!ValidTaskTimeout(seconds)) return false;
    m_taskTimeout = seconds;
    return true;
}

void TMsgReceiver::SetUserConnection(TUserConnection* connection)
{
    if (connection == m_userConnection.data()) return;
    if (!m_active) {
        m_userConnection = connection;
        return;
    }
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
    if (!connection) throw EMsgReceiverError("Operation fails before connected.");
    m_active = true;
    Attach(*connection);
    if (connection->LoggedIn()) {
        FetchStoredMessageIds(*connection);
        if (!m_storedIds.empty()) m_backupTimer.start();
    }
}

void TMsgReceiver::Attach(TUserConnection& connection)
{
    connection.SetMessageReceiver(this, [this](const TVxParcel& parcel, const std::string& senderId) {
        ReceiveMessage(parcel, senderId);
    });
}

void TMsgReceiver::Detach()
{
    if (TUserConnection* connection = m_userConnection.data()) connection->ClearMessageReceiver(this);
}

std::string TMsgReceiver::TransferKey() const
{
    TUserConnection* connection = m_userConnection.data();
    return connection ? connection->TransferKey() : std::string(TUserConnection::kDefaultTransferKey);
}

void TMsgReceiver::ReceiveMessage(const TVxParcel& parcel, const std::string& senderId)
{
    auto copy = std::make_unique<TVxParcel>();
    try {
        copy->SetTransferKey(TransferKey());
        TMemoryStream saved;
        if (parcel.SaveToStream(saved)) {
            saved.Seek(0);
            copy->LoadFromStream(saved);
        }
    } catch (const std::exception&) {
        return;  // out of memory: the message is lost, as when the queue is full
    }
    bool schedule = false;
    {
        std::lock_guard lock(m_queueLock);
        if (m_queue.size() >= kQueueSlots) return;
        m_queue.push_back({std::move(copy), senderId});
        if (!m_dispatchScheduled) {
            m_dispatchScheduled = true;
            schedule = true;
        }
    }
    if (schedule) m_dispatchTimer.start();
}

std::size_t TMsgReceiver::Pending() const
{
    std::lock_guard lock(m_queueLock);
    return m_queue.size();
}

void TMsgReceiver::Dispatch()
{
    m_dispatchTimer.stop();
    for (;;) {
        TMessageRecord record;
        {
            std::lock_guard lock(m_queueLock);
            if (m_queue.empty()) {
                m_dispatchScheduled = false;
                return;
            }
            record = std::move(m_queue.front());
            m_queue.pop_front();
        }
        try {
            DispatchOne(*record.parcel, record.senderId);
        } catch (const std::exception&) {
            // A parcel that cannot be read (out of memory) is skipped; the rest still go out.
        }
    }
}

void TMsgReceiver::DispatchOne(const TVxParcel& message, const std::string& senderId)
{
    const auto fire = [](const auto& event, const auto&... args) {
        if (event) event(args...);
    };
    // A parcel loaded from a binary item, keyed like the message itself.
    const auto body = [&message](TVxParcel& target) {
        target.SetTransferKey(message.TransferKey());
        return message.GetParcel("MessageBody", target);
    };

    switch (message.GetInteger("ResponseId")) {
        case 4:
            if (message.ItemExists("Sys_Msg_Id"))
                fire(OnOneUserLargeMessage, message.GetSecureString("Sys_Msg_Id"), senderId);
            else
                fire(OnOneUserMessage, message, senderId);
            break;
        case 5:
            fire(OnMultiUserMessage, message, senderId);
            break;
        case 6:
            fire(OnNodeRegistered, message.GetSecureString("NodeId"));
            break;
        case 7:
            fire(OnNodeUpdated, message.GetSecureString("OldNodeId"), message.GetSecureString("NodeId"));
            break;
        case 8:
            fire(OnNodeRemoved, message.GetSecureString("NodeId"));
            break;
        case 9:
            fire(OnRootNodeDropped, static_cast<QObject*>(this));
            break;
        case 10:
            fire(OnNodeOffline, message.GetSecureString("OfflineNodeId"));
            break;
        case 11:
            fire(OnRootNodeConnected, static_cast<QObject*>(this));
            break;
        case 13:
            fire(OnMsgSourceUpdated, message.GetSecureString("OldSourceId"),
                 message.GetSecureString("NewSourceId"));
            break;
        case 14:
            fire(OnMsgSourceRemoved, message.GetSecureString("SourceId"));
            break;
        case 15:
            fire(OnUserGroupUpdated, message.GetSecureString("OldGroupId"),
                 message.GetSecureString("NewGroupId"));
            break;
        case 16:
            fire(OnUserGroupRemoved, message.GetSecureString("GroupId"));
            break;
        case 17:
            fire(OnGroupMemberJoin, message.GetSecureString("GroupId"), message.GetSecureString("JoinUserId"),
                 message.GetSecureString("JoinUserName"));
            break;
        case 18:
            fire(OnGroupMemberQuit, message.GetSecureString("GroupId"),
                 message.GetSecureString("QuitUserId"));
            break;
        case 19:
            fire(OnMsgSourceMessage, message.GetSecureString("SourceId"), message);
            break;
        case 20:
            if (message.ItemExists("LargeMessageId")) {
                fire(OnUserGroupLargeMessage, message.GetSecureString("GroupId"),
                     message.GetSecureString("LargeMessageId"));
            } else {
                TVxParcel parcel;
                if (body(parcel)) fire(OnUserGroupMessage, message.GetSecureString("GroupId"), parcel);
            }
            break;
        case 21: {
            TVxParcel parcel;
            body(parcel);  // a missing or broken body still announces the message, empty
            fire(OnPluginMessage, parcel, senderId, message.GetInteger("PluginMsgType"));
            break;
        }
        case 22:
            fire(OnAllConnectionsMessage, message, senderId);
            break;
        case 23:
            fire(OnOneConnectionMessage, message, senderId);
            break;
        case 24:
            fire(OnIntPropConnectionsMessage, message, senderId);
            break;
        case 25:
            fire(OnStrPropConnectionsMessage, message, senderId);
            break;
        default:
            break;
    }
}

void TMsgReceiver::FetchStoredMessageIds(TUserConnection& connection)
{
    m_storedIds.clear();
    try {
        const std::string node = connection.UserNodeId();
        TVxParcel request;
        connection.BuildTaskEnvelope(request, node, TaskId::FetchBackupMessageIds);
        std::string image;
        if (!connection.SubmitTask(node, request, m_taskTimeout, image)) return;
        TVxParcel response;
        response.SetTransferKey(connection.TransferKey());
        if (!response.LoadFromString(image) || response.ItemCount() == 0) return;
        if (!response.GetBoolean("ProcessResult")) return;
        m_storedIds = SplitLines(response.GetSecureString("MessageIdList"));
    } catch (const std::exception&) {
        m_storedIds.clear();
    }
}

void TMsgReceiver::BackupTick()
{
    m_backupTimer.stop();
    const std::vector<std::string> ids = std::move(m_storedIds);
    m_storedIds.clear();
    if (OnBackupMessages) OnBackupMessages(ids);
}
