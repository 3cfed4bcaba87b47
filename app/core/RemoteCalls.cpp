/*
 * Wraps two plug-in calls as blocking helpers. Each packs one statement or query into an input
 * parcel under the contract's item name and calls BinaryRPC. On failure it fetches the plug-in
 * caller's last error and writes it to the text log instead of returning it. CallSDK_GetDetail
 * also reads the customer-list record set of the reply and returns one column of its first row.
 */
#include "RemoteCalls.h"

#include "DataHelpers.h"
#include "DllPlugin.h"
#include "PluginContract.h"
#include "RecordSet.h"
#include "VxParcel.h"

namespace {

void LogFailure(TDllPlugin& plugin, const std::string& function)
{
    std::string code, text;
    plugin.GetLastError(code, text);
    WriteTextLog(FailureLogLine("", function, code, text));
}

}  // namespace

bool RemoteExecSql(TDllPlugin& plugin, const std::string& statement)
{
    TVxParcel in, out;
    in.PutCodePageString(PluginContract::kItemSqlText, statement);
    if (plugin.BinaryRPC(std::string(PluginContract::kExeSQLToConn), "", in, out)) return true;
    LogFailure(plugin, std::string(PluginContract::kExeSQLToConn));
    return false;
}

std::string CallSDK_GetDetail(TDllPlugin& plugin, TUserConnection* connection, const std::string& query,
                              const std::string& column)
{
    TVxParcel in, out;
    in.PutCodePageString(PluginContract::kItemStrSql, query);
    plugin.SetTargetDatabaseId("LDB");
    plugin.SetTargetNodeId("china");
    if (connection) plugin.SetUserConnection(connection);
    if (!plugin.BinaryRPC(std::string(PluginContract::kGetDetail), "", in, out)) {
        LogFailure(plugin, "CallSDK_GetDetail");
        return {};
    }
    TRecordSet records;
    // A missing record set and an empty one both count as nothing found, giving the same empty
    // result as a failed call.
    if (!out.GetDataSet(PluginContract::kItemCustomerList, records) || records.IsEmpty()) return {};
    records.First();
    return VariantText(records.FieldByName(column));
}
