#pragma once
// The wire protocol's numbers and names, shared by the client's middleware and kestrix-node.
// Header-only and Qt-free (part of kxwire), so that the node never reaches into the Qt-linked
// middleware library for them.
//
// Message channel (the long-lived connection to a node's message port):
//   request  "SystemFlag" = kMessageRequest (secure string), "RequestId" (integer)
//   message  "ResponseId" (integer): the reply to a request carries the request's number
//            (RequestId::Login is answered with ResponseId::Login, and so on); every other id is
//            a message the server pushes.
// Task channel (one exchange per connection to a node's task port):
//   request  "SystemFlag" = kTaskRequest (kAddressingRequest for TaskId::Addressing),
//            "TaskId" (integer), then the task's own items
//   reply    "ProcessResult" (boolean); on failure "ErrorCode" and "ErrorText" (secure strings)
//
// The plug-in functions reached through TaskId::PluginCall have their own contract below.
#include <cstdint>
#include <string_view>

namespace SystemFlag {
inline constexpr std::string_view kMessageRequest = "Message_Request";
inline constexpr std::string_view kTaskRequest = "Task_Request";
inline constexpr std::string_view kAddressingRequest = "Addressing_Request";
}  // namespace SystemFlag

// "RequestId" of the message-channel requests.
namespace RequestId {
inline constexpr std::int32_t Login = 1;
inline constexpr std::int32_t Heartbeat = 2;
inline constexpr std::int32_t Logout = 3;
inline constexpr std::int32_t BalanceQuery = 8888;
inline constexpr std::int32_t AddressBook = 9999;
}  // namespace RequestId

// "ResponseId" of what arrives on the message channel.
namespace ResponseId {
// Replies to the requests above.
inline constexpr std::int32_t Login = RequestId::Login;
inline constexpr std::int32_t Heartbeat = RequestId::Heartbeat;
inline constexpr std::int32_t Logout = RequestId::Logout;
inline constexpr std::int32_t BalanceQuery = RequestId::BalanceQuery;
inline constexpr std::int32_t AddressBook = RequestId::AddressBook;
// Pushed messages.
inline constexpr std::int32_t OneUserMessage = 4;
inline constexpr std::int32_t MultiUserMessage = 5;
inline constexpr std::int32_t NodeRegistered = 6;
inline constexpr std::int32_t NodeUpdated = 7;
inline constexpr std::int32_t NodeRemoved = 8;
inline constexpr std::int32_t RootNodeDropped = 9;
inline constexpr std::int32_t NodeOffline = 10;
inline constexpr std::int32_t RootNodeConnected = 11;
inline constexpr std::int32_t UserSupplanted = 12;
inline constexpr std::int32_t MsgSourceUpdated = 13;
inline constexpr std::int32_t MsgSourceRemoved = 14;
inline constexpr std::int32_t UserGroupUpdated = 15;
inline constexpr std::int32_t UserGroupRemoved = 16;
inline constexpr std::int32_t GroupMemberJoin = 17;
inline constexpr std::int32_t GroupMemberQuit = 18;
inline constexpr std::int32_t MsgSourceMessage = 19;
inline constexpr std::int32_t UserGroupMessage = 20;
inline constexpr std::int32_t PluginMessage = 21;
inline constexpr std::int32_t AllConnectionsMessage = 22;
inline constexpr std::int32_t OneConnectionMessage = 23;
inline constexpr std::int32_t IntPropConnectionsMessage = 24;
inline constexpr std::int32_t StrPropConnectionsMessage = 25;
}  // namespace ResponseId

// "TaskId" of the task-channel requests.
namespace TaskId {
inline constexpr std::int32_t Addressing = 1;
inline constexpr std::int32_t AddUser = 2;
inline constexpr std::int32_t UpdateUser = 3;
inline constexpr std::int32_t FetchBackupMessageIds = 7;
inline constexpr std::int32_t PluginCall = 53;
inline constexpr std::int32_t OpenPageQuery = 70;
inline constexpr std::int32_t FetchPage = 71;
inline constexpr std::int32_t GetUser = 83;
inline constexpr std::int32_t PageQueryHeartbeat = 104;
inline constexpr std::int32_t SetConnectionIntProp = 115;
}  // namespace TaskId

// Item names of the session, the task envelope and the pushed messages; the kind of each item in
// brackets.
namespace WireItem {
// Every parcel.
inline constexpr std::string_view kSystemFlag = "SystemFlag";        // secure string
inline constexpr std::string_view kRequestId = "RequestId";          // integer
inline constexpr std::string_view kResponseId = "ResponseId";        // integer
inline constexpr std::string_view kTaskId = "TaskId";                // integer
inline constexpr std::string_view kProcessResult = "ProcessResult";  // boolean
inline constexpr std::string_view kErrorCode = "ErrorCode";          // secure string
inline constexpr std::string_view kErrorText = "ErrorText";          // secure string

// Session: login, heartbeat, logout, address book, balance query.
inline constexpr std::string_view kUserId = "UserId";                     // secure string
inline constexpr std::string_view kUserPassword = "UserPassword";         // secure string
inline constexpr std::string_view kNodeId = "NodeId";                     // secure string
inline constexpr std::string_view kSessionId = "SessionId";               // int64
inline constexpr std::string_view kPublicSessionId = "PublicSessionId";   // int64
inline constexpr std::string_view kConnectionId = "ConnectionId";         // int64
inline constexpr std::string_view kLogoutConnectionId = "_ConnectionId";  // int64
inline constexpr std::string_view kUserName = "UserName";                 // secure string
inline constexpr std::string_view kUserType = "UserType";                 // integer
inline constexpr std::string_view kUserAttr = "UserAttr";                 // secure string
inline constexpr std::string_view kUserDesc = "UserDesc";                 // secure string
inline constexpr std::string_view kNodeList = "NodeList";                 // binary, node list text
inline constexpr std::string_view kBalanceNodeList = "BalanceNodeList";   // binary, balance list text

// Task envelope and the connection's own tasks.
inline constexpr std::string_view kRequestUserId = "RequestUserId";    // secure string
inline constexpr std::string_view kAdminId = "_Admin_Id";              // secure string
inline constexpr std::string_view kAdminPassword = "_Admin_Password";  // secure string
inline constexpr std::string_view kBalanceToken = "CKLBString";        // secure string
inline constexpr std::string_view kIntProp = "IntProp";                // integer
inline constexpr std::string_view kMessageIdList = "MessageIdList";    // secure string, one id a line
inline constexpr std::string_view kIPAddress = "IPAddress";            // secure string
inline constexpr std::string_view kMessagePort = "MessagePort";        // integer
inline constexpr std::string_view kTaskPort = "TaskPort";              // integer

// Paged queries (TaskId::OpenPageQuery, FetchPage, PageQueryHeartbeat).
inline constexpr std::string_view kDatabaseId = "DatabaseId";          // secure string
inline constexpr std::string_view kSqlCommand = "SQLCommand";          // code-page string
inline constexpr std::string_view kEnableBCD = "EnableBCD";            // boolean
inline constexpr std::string_view kParameters = "Parameters";          // binary, gzip of a parcel
inline constexpr std::string_view kQueryId = "QueryId";                // integer
inline constexpr std::string_view kQuerySessionId = "QuerySessionId";  // integer
inline constexpr std::string_view kAllRecords = "AllRecords";          // integer
inline constexpr std::string_view kPageSize = "PageSize";              // integer
inline constexpr std::string_view kPageNumber = "PageNumber";          // integer
inline constexpr std::string_view kPageData = "PageData";              // binary, gzip of a record set

// Middleware users (TaskId::AddUser, UpdateUser, GetUser); also kUserId, kUserName,
// kUserPassword, kUserType, kUserAttr, kUserDesc above.
inline constexpr std::string_view kOldUserId = "OldUserId";  // secure string

// Pushed messages.
inline constexpr std::string_view kFromUserId = "FromUserId";          // secure string
inline constexpr std::string_view kPeerRequest = "P2SP_RPC_Request";   // any kind: present or not
inline constexpr std::string_view kNodeName = "NodeName";              // secure string
inline constexpr std::string_view kNodeAddress = "NodeAddress";        // secure string
inline constexpr std::string_view kNodeType = "NodeType";              // integer
inline constexpr std::string_view kNodeMsgPort = "NodeMsgPort";        // integer
inline constexpr std::string_view kNodeTaskPort = "NodeTaskPort";      // integer
inline constexpr std::string_view kOldNodeId = "OldNodeId";            // secure string
inline constexpr std::string_view kOfflineNodeId = "OfflineNodeId";    // secure string
inline constexpr std::string_view kSysMsgId = "Sys_Msg_Id";            // secure string
inline constexpr std::string_view kSourceId = "SourceId";              // secure string
inline constexpr std::string_view kOldSourceId = "OldSourceId";        // secure string
inline constexpr std::string_view kNewSourceId = "NewSourceId";        // secure string
inline constexpr std::string_view kGroupId = "GroupId";                // secure string
inline constexpr std::string_view kOldGroupId = "OldGroupId";          // secure string
inline constexpr std::string_view kNewGroupId = "NewGroupId";          // secure string
inline constexpr std::string_view kJoinUserId = "JoinUserId";          // secure string
inline constexpr std::string_view kJoinUserName = "JoinUserName";      // secure string
inline constexpr std::string_view kQuitUserId = "QuitUserId";          // secure string
inline constexpr std::string_view kLargeMessageId = "LargeMessageId";  // secure string
}  // namespace WireItem

// The server plug-in functions reached through TaskId::PluginCall: their ids and the names and
// kinds of their items.
//
// Every function gets its input parcel gzipped in the task's binary "InParcelStream" and answers
// with its output parcel gzipped in binary "OutParcelStream". The plug-in password is empty
// throughout.
//
//   GetDetail     in:  StrSql (code-page string)        one SELECT
//                 out: CustomerList (binary record set) the rows; absent or empty = nothing found
//   ExeSQLToConn  in:  strSQL (code-page string)        one INSERT, UPDATE or DELETE
//                 out: success flag only
//   CSPlugin_Add  in:  routing items, strSQL            one INSERT
//                 out: resultValue (code-page string)   key of the new row
//   CSPlugin_Edit in:  routing items, DelStrSQl, InsertStrSQL   run together or not at all
//   CSPlugin_Del  in:  routing items, DelStrSQl         one DELETE
//
// Routing items (sent by the add, edit and delete callers): TargetNodeId (byte string, the
// connection's user node id), TargetUserType (integer 0), BroadcastMode (integer 1).
//
// Pushed plug-in message (message channel, ResponseId::PluginMessage):
//   outer parcel: FromPluginId (secure string), PluginMsgType (integer),
//                 MessageBody (binary: the image of the body parcel)
//   body parcel:  GetDelStrSQl (code-page string, optional) statement for the local cache that
//                 removes the old copy; MessageBody (code-page string) kind "1"/"2"/"3";
//                 CustomerList (binary record set) the new rows with their server columns.
// It goes to every message connection whose integer property is kPluginPushIntProp.
namespace PluginContract {

// Function ids (task 53 "PluginId").
inline constexpr std::string_view kGetDetail = "GetDetail";
inline constexpr std::string_view kExeSQLToConn = "ExeSQLToConn";
inline constexpr std::string_view kCSPluginAdd = "CSPlugin_Add";
inline constexpr std::string_view kCSPluginEdit = "CSPlugin_Edit";
inline constexpr std::string_view kCSPluginDel = "CSPlugin_Del";

// Task 53 envelope items.
inline constexpr std::string_view kItemPluginId = "PluginId";                // secure string
inline constexpr std::string_view kItemPluginPassword = "PluginPassword";    // secure string
inline constexpr std::string_view kItemDatabaseId = WireItem::kDatabaseId;   // secure string
inline constexpr std::string_view kItemInParcelStream = "InParcelStream";    // binary, gzip
inline constexpr std::string_view kItemOutParcelStream = "OutParcelStream";  // binary, gzip

// Input items.
inline constexpr std::string_view kItemStrSql = "StrSql";                  // code-page string
inline constexpr std::string_view kItemSqlText = "strSQL";                 // code-page string
inline constexpr std::string_view kItemDelSql = "DelStrSQl";               // code-page string
inline constexpr std::string_view kItemInsertSql = "InsertStrSQL";         // code-page string
inline constexpr std::string_view kItemTargetNodeId = "TargetNodeId";      // byte string
inline constexpr std::string_view kItemTargetUserType = "TargetUserType";  // integer, 0
inline constexpr std::string_view kItemBroadcastMode = "BroadcastMode";    // integer, 1
inline constexpr std::int32_t kTargetUserType = 0;
inline constexpr std::int32_t kBroadcastMode = 1;

// Output items.
inline constexpr std::string_view kItemResultValue = "resultValue";    // code-page string
inline constexpr std::string_view kItemCustomerList = "CustomerList";  // binary record set

// Pushed plug-in message.
inline constexpr std::int32_t kPluginMessageResponseId = ResponseId::PluginMessage;
inline constexpr std::string_view kItemFromPluginId = "FromPluginId";    // secure string
inline constexpr std::string_view kItemPluginMsgType = "PluginMsgType";  // integer
inline constexpr std::string_view kItemMessageBody = "MessageBody";  // outer: binary; body: code-page string
inline constexpr std::string_view kItemGetDelStrSql = "GetDelStrSQl";  // code-page string
// The integer connection property (task 115 "IntProp") that the main window sets and to which
// the node pushes new information.
inline constexpr std::int32_t kPluginPushIntProp = 1;

// Kinds of information, as in "MessageBody" of a push and in record ids.
inline constexpr std::string_view kKindCargoSource = "1";
inline constexpr std::string_view kKindVehicleSource = "2";
inline constexpr std::string_view kKindSpecialLine = "3";
// A push to one user alone: a newly published entry met one of his subscriptions. Its body
// carries no rows: "InfoKind" (code-page string) the entry's kind "1"/"2"/"3", "InforId"
// (code-page string) its key, "ActivityId" (code-page string) the key of the site message row
// written for him, "0" when he chose no site message. Clients that do not know the kind ignore it.
inline constexpr std::string_view kKindSubscriptionMatch = "4";
inline constexpr std::string_view kItemMatchEntryKind = "InfoKind";
inline constexpr std::string_view kItemMatchEntryKey = "InforId";
inline constexpr std::string_view kItemMatchActivityId = "ActivityId";

}  // namespace PluginContract
