/*
 * Implements the calls of TServerCall. Each public call resets the error state, aims the plug-in
 * caller or accessor at the settings' node and database, and refuses at once when the connection
 * is not online; only then does it run the remote function. On a remote failure the caller's error
 * code and text are kept. If the connection dropped meanwhile, that text is logged and replaced by
 * the offline notice. The SQL calls build their parcels and go through Call; the paging calls go
 * through AimAccessor instead.
 */
#include "ServerCall.h"

#include "DataHelpers.h"
#include "DbAccessor.h"
#include "DllPlugin.h"
#include "RecordSet.h"
#include "Settings.h"
#include "UserConnection.h"
#include "VxMisc.h"
#include "VxParcel.h"
#include "WireProtocol.h"

TServerCall::TServerCall(TDllPlugin* plugin, TUserConnection* connection)
    : m_plugin(plugin), m_connection(connection)
{
}

std::string TServerCall::TargetNodeId()
{
    return AppSettings().RootNodeId.toStdString();
}

std::string TServerCall::TargetDatabaseId()
{
    return AppSettings().TargetDatabaseId.toStdString();
}

std::string TServerCall::OfflineNotice(const TUserConnection* connection)
{
    if (!connection) return {};
    // No connection counts as online, so calls without one are never refused here. Connecting and
    // Reconnecting share the reconnecting notice, which is also the result for a state value
    // outside the switch.
    switch (connection->State()) {
        case TConnectionState::Online:
            return {};
        case TConnectionState::Offline:
            return kOfflineText;
        case TConnectionState::Connecting:
        case TConnectionState::Reconnecting:
            break;
    }
    return kReconnectingText;
}

void TServerCall::Reset()
{
    m_code.clear();
    m_text.clear();
    m_offline = false;
}

bool TServerCall::CheckOnline(const TUserConnection* connection)
{
    const std::string notice = OfflineNotice(connection);
    if (notice.empty()) return true;
    // The not-ready code is used, so a caller testing ErrorCode sees the same value as for a
    // missing plug-in caller.
    m_code = TDllPlugin::kErrNotReady;
    m_text = notice;
    m_offline = true;
    return false;
}

void TServerCall::NoteFailure(const TUserConnection* connection)
{
    // m_code stays as the middleware set it; only the text becomes the notice, after the original
    // pair is written to the log.
    const std::string notice = OfflineNotice(connection);
    if (notice.empty()) return;
    // Lost on the way: what the middleware said is for the log, the notice for the user.
    WriteTextLog(FailureLogLine("", "ServerCall", m_code, m_text));
    m_text = notice;
    m_offline = true;
}

void TServerCall::Aim(TDllPlugin& plugin, TUserConnection* connection)
{
    plugin.SetTargetDatabaseId(TargetDatabaseId());
    plugin.SetTargetNodeId(TargetNodeId());
    if (connection) plugin.SetUserConnection(connection);
}

bool TServerCall::Call(std::string_view function, const TVxParcel& request, TVxParcel& reply)
{
    Reset();
    if (!m_plugin) {
        m_code = TDllPlugin::kErrNotReady;
        m_text = "No plug-in caller.";
        return false;
    }
    Aim(*m_plugin, m_connection);
    // The connection is read back from the caller after aiming, so when none was given, the
    // connection the caller already holds is the one checked.
    const TUserConnection* over = m_plugin->UserConnection();
    if (!CheckOnline(over)) return false;
    if (m_plugin->BinaryRPC(std::string(function), "", request, reply)) return true;
    m_plugin->GetLastError(m_code, m_text);
    NoteFailure(over);
    return false;
}

void TServerCall::PutRouting(TVxParcel& request) const
{
    // The explicit connection wins, then the caller's current one; with neither, the user node
    // comes from the settings.
    TUserConnection* over = m_connection ? m_connection : (m_plugin ? m_plugin->UserConnection() : nullptr);
    request.PutString(PluginContract::kItemTargetNodeId,
                      over ? over->UserNodeId() : AppSettings().UserNodeId.toStdString());
    request.PutInteger(PluginContract::kItemTargetUserType, PluginContract::kTargetUserType);
    request.PutInteger(PluginContract::kItemBroadcastMode, PluginContract::kBroadcastMode);
}

void TServerCall::LogFailure(const std::string& function) const
{
    WriteTextLog(FailureLogLine("", function, m_code, m_text));
}

bool TServerCall::Rows(const std::string& query, TRecordSet& rows)
{
    // Cleared first, so a false never hands back stale rows from an earlier use of the same record
    // set.
    rows.Clear();
    TVxParcel request;
    TVxParcel reply;
    request.PutCodePageString(PluginContract::kItemStrSql, query);
    if (!Call(PluginContract::kGetDetail, request, reply)) return false;
    // A reply without a record set found nothing.
    if (!reply.GetDataSet(PluginContract::kItemCustomerList, rows)) rows.Clear();
    return true;
}

std::string TServerCall::Value(const std::string& query, const std::string& column)
{
    TRecordSet rows;
    // Rows has already reset and filled the error, which is logged here under the GetDetail name.
    // To the caller, an empty result and a failure look the same.
    if (!Rows(query, rows)) {
        LogFailure("CallSDK_GetDetail");
        return {};
    }
    if (rows.IsEmpty()) return {};
    rows.First();
    return VariantText(rows.FieldByName(column));
}

bool TServerCall::Exec(const std::string& statement)
{
    TVxParcel request;
    TVxParcel reply;
    request.PutCodePageString(PluginContract::kItemSqlText, statement);
    if (Call(PluginContract::kExeSQLToConn, request, reply)) return true;
    LogFailure(std::string(PluginContract::kExeSQLToConn));
    return false;
}

bool TServerCall::Add(const std::string& statement, std::string* newId)
{
    // Cleared up front and written only after a successful call, so a failure always leaves newId
    // empty.
    if (newId) newId->clear();
    TVxParcel request;
    TVxParcel reply;
    PutRouting(request);
    request.PutCodePageString(PluginContract::kItemSqlText, statement);
    if (!Call(PluginContract::kCSPluginAdd, request, reply)) return false;
    if (newId) *newId = TrimText(reply.GetCodePageString(PluginContract::kItemResultValue));
    return true;
}

bool TServerCall::Edit(const std::string& deleteStatement, const std::string& insertStatement)
{
    TVxParcel request;
    TVxParcel reply;
    PutRouting(request);
    request.PutCodePageString(PluginContract::kItemDelSql, deleteStatement);
    request.PutCodePageString(PluginContract::kItemInsertSql, insertStatement);
    return Call(PluginContract::kCSPluginEdit, request, reply);
}

bool TServerCall::Delete(const std::string& statement)
{
    TVxParcel request;
    TVxParcel reply;
    PutRouting(request);
    // Only the delete statement is trimmed here; Exec, Add and Edit send theirs unchanged.
    request.PutCodePageString(PluginContract::kItemDelSql, TrimText(statement));
    return Call(PluginContract::kCSPluginDel, request, reply);
}

bool TServerCall::OpenPages(TDBAccessor* accessor, const std::string& query, std::int32_t& queryId,
                            std::int32_t& querySessionId, std::int32_t& records)
{
    if (!AimAccessor(accessor)) return false;
    if (accessor->OpenPageQuery(query, queryId, querySessionId, records)) return true;
    // Accessor failures are handled like those of Call: its own error is kept unless the
    // connection it used has dropped.
    accessor->GetLastError(m_code, m_text);
    NoteFailure(accessor->UserConnection());
    return false;
}

bool TServerCall::FetchPage(TDBAccessor* accessor, std::int32_t queryId, std::int32_t querySessionId,
                            std::int32_t pageSize, std::int32_t pageNumber, TRecordSet& rows)
{
    if (!AimAccessor(accessor)) return false;
    if (accessor->FetchPage(queryId, querySessionId, pageSize, pageNumber, rows)) return true;
    accessor->GetLastError(m_code, m_text);
    NoteFailure(accessor->UserConnection());
    return false;
}

bool TServerCall::AimAccessor(TDBAccessor* accessor)
{
    Reset();
    if (!accessor) {
        m_code = TDllPlugin::kErrNotReady;
        m_text = "No server accessor.";
        return false;
    }
    // The accessor keeps its current connection when this call has none; the online check uses
    // whatever connection it ends up with.
    if (m_connection) accessor->SetUserConnection(m_connection);
    accessor->SetTargetNodeId(TargetNodeId());
    accessor->SetTargetDatabaseId(TargetDatabaseId());
    return CheckOnline(accessor->UserConnection());
}
