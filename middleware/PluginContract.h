#pragma once
// The server plug-in functions reached through task 53: their ids and the names and kinds of
// their items, shared by the client's callers and by kestrix-node. Header-only, Qt-free.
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
// Pushed plug-in message (message channel, ResponseId 21):
//   outer parcel: FromPluginId (secure string), PluginMsgType (integer),
//                 MessageBody (binary: the image of the body parcel)
//   body parcel:  GetDelStrSQl (code-page string, optional) statement for the local cache that
//                 removes the old copy; MessageBody (code-page string) kind "1"/"2"/"3";
//                 CustomerList (binary record set) the new rows with their server columns.
// It goes to every message connection whose integer property is kPluginPushIntProp.
#include <cstdint>
#include <string_view>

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
inline constexpr std::string_view kItemDatabaseId = "DatabaseId";            // secure string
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
inline constexpr std::int32_t kPluginMessageResponseId = 21;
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

}  // namespace PluginContract
