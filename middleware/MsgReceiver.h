#pragma once
// TMsgReceiver: turns the messages the server pushes on the message channel into typed events.
// Once active it is the connection's message receiver: the connection's dispatcher hands each
// pushed message over (the parcel itself, its "ResponseId" already read) and the receiver fires
// its event at once, so the events come in arrival order from the dispatcher's pass; the one
// queue in front of them is the connection's (512 waiting at most). Activating while logged in
// also fetches the ids of messages the server kept for the user (task 7) and reports them once
// through OnBackupMessages.
//
// Threads: main thread only. Parcels and record sets handed to events live only for the call: a
// handler that needs one later takes a copy. The connection is not owned; the component forgets
// it when it is destroyed.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "UserConnection.h"

class TRecordSet;
class TVxParcel;

// Raised by SetActive(true) without a connection.
class EMsgReceiverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Time lengths of the receiver; the defaults are the service's. Tests shorten them.
struct TMsgReceiverTimings {
    int backupMs = 500;
};

class TMsgReceiver : public QObject {
public:
    static constexpr int kDefaultTaskTimeout = 30;

    // Parcels are valid only for the call.
    using TMsgParcelEvent = std::function<void(const TVxParcel& MsgParcel, const std::string& FromId)>;
    using TMsgIdEvent = std::function<void(const std::string& MsgId, const std::string& FromId)>;
    using TIdEvent = std::function<void(const std::string& Id)>;
    using TIdPairEvent = std::function<void(const std::string& OldId, const std::string& NewId)>;
    using TIdParcelEvent = std::function<void(const std::string& Id, const TVxParcel& MsgParcel)>;
    using TMemberJoinEvent = std::function<void(const std::string& aGroupId, const std::string& aUserId,
                                                const std::string& aUserName)>;
    using TGroupLargeEvent = std::function<void(const std::string& GroupId, const std::string& MsgId)>;
    using TPluginMessageEvent =
        std::function<void(const TVxParcel& MsgParcel, const std::string& DllFilename, std::int32_t MsgType)>;
    // CustomerList: the body's record set "CustomerList", decoded once; null when the body has
    // none or it cannot be read. The handler may move its cursor.
    using TPluginDataEvent = std::function<void(const TVxParcel& MsgParcel, TRecordSet* CustomerList,
                                                const std::string& DllFilename, std::int32_t MsgType)>;
    using TBackupMessagesEvent = std::function<void(const std::vector<std::string>& MsgIdList)>;

    explicit TMsgReceiver(QObject* owner = nullptr, const TMsgReceiverTimings& timings = {});
    ~TMsgReceiver() override;

    // ---- Published properties (main thread).
    TUserConnection* UserConnection() const { return m_userConnection.data(); }
    // While active, the receiver moves to the new connection (and becomes inactive without one).
    void SetUserConnection(TUserConnection* connection);
    bool Active() const { return m_active; }
    // Throws EMsgReceiverError("Operation fails before connected.") when activated without a
    // connection; the receiver then stays inactive.
    void SetActive(bool value);
    int TaskTimeout() const { return m_taskTimeout; }
    // 1..300; anything else is refused through ShowInvalidValue and the old value kept.
    bool SetTaskTimeout(int seconds);

    // ---- Events (main thread); the message's "ResponseId" in brackets.
    TMsgParcelEvent OnOneUserMessage;             // [4] without "Sys_Msg_Id"
    TMsgIdEvent OnOneUserLargeMessage;            // [4] with "Sys_Msg_Id"
    TMsgParcelEvent OnMultiUserMessage;           // [5]
    TIdEvent OnNodeRegistered;                    // [6]
    TIdPairEvent OnNodeUpdated;                   // [7]
    TIdEvent OnNodeRemoved;                       // [8]
    TNotifyEvent OnRootNodeDropped;               // [9]
    TIdEvent OnNodeOffline;                       // [10]
    TNotifyEvent OnRootNodeConnected;             // [11]
    TIdPairEvent OnMsgSourceUpdated;              // [13]
    TIdEvent OnMsgSourceRemoved;                  // [14]
    TIdPairEvent OnUserGroupUpdated;              // [15]
    TIdEvent OnUserGroupRemoved;                  // [16]
    TMemberJoinEvent OnGroupMemberJoin;           // [17]
    TIdPairEvent OnGroupMemberQuit;               // [18] group id, user id
    TIdParcelEvent OnMsgSourceMessage;            // [19]
    TIdParcelEvent OnUserGroupMessage;            // [20] without "LargeMessageId": the body parcel
    TGroupLargeEvent OnUserGroupLargeMessage;     // [20] with "LargeMessageId"
    TPluginMessageEvent OnPluginMessage;          // [21] the body parcel, empty when it cannot be read
    TPluginDataEvent OnPluginData;                // [21] after OnPluginMessage, with the decoded rows
    TMsgParcelEvent OnAllConnectionsMessage;      // [22]
    TMsgParcelEvent OnOneConnectionMessage;       // [23]
    TMsgParcelEvent OnIntPropConnectionsMessage;  // [24]
    TMsgParcelEvent OnStrPropConnectionsMessage;  // [25]
    TBackupMessagesEvent OnBackupMessages;        // stored message ids, once after activation

    // The hook entry: fires the message's event. Main thread.
    void ReceiveMessage(TPushedMessage&& message);
    // The same for a parcel the caller keeps; its "ResponseId" is read here.
    void ReceiveMessage(const TVxParcel& parcel, const std::string& senderId);

private:
    void Attach(TUserConnection& connection);
    void Detach();
    void FetchStoredMessageIds(TUserConnection& connection);
    void DispatchOne(std::int32_t responseId, const TVxParcel& message, const std::string& senderId);
    void FirePluginMessage(const TVxParcel& message, const std::string& senderId);
    void BackupTick();

    QPointer<TUserConnection> m_userConnection;
    bool m_active = false;
    int m_taskTimeout = kDefaultTaskTimeout;
    const TMsgReceiverTimings m_timings;

    std::vector<std::string> m_storedIds;
    QTimer m_backupTimer;
};
