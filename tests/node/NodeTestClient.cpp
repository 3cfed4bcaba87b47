/*
 * A loopback test client for the node. Each message channel is opened by Connect, which waits for
 * the node's unasked address-book reply (id 9999) to learn its connection id; LogIn builds on
 * that. Task parcels are built by static helpers that clear the parcel first, so one parcel can be
 * reused. A task authenticates either by a session (RequestUserId as user@node plus SessionId) or,
 * without one, by admin credentials that default to the service account. Plugin wraps a call in
 * task 53 with a gzipped inner parcel, and Select and Execute are built on Plugin. Every task call
 * opens its own task connection.
 */
#include "NodeTestClient.h"

#include "VxZlibExGz.h"
#include "WireProtocol.h"

// Returns null if the message port cannot be reached or the first 9999 reply never comes. Either
// way, no partly set-up session escapes.
std::unique_ptr<TTestSession> TNodeTestClient::Connect()
{
    auto s = std::make_unique<TTestSession>();
    if (!s->channel.Connect(m_node.MessagePort())) return nullptr;
    TVxParcel book;
    if (!s->channel.ReceiveResponse(9999, book)) return nullptr;
    s->connectionId = book.GetInt64("ConnectionId");
    return s;
}

void TNodeTestClient::MessageRequest(TVxParcel& p, std::int32_t requestId)
{
    p.Clear();
    p.SetTransferKey(TNodeProcess::kTransferKey);
    p.PutSecureString("SystemFlag", "Message_Request");
    p.PutInteger("RequestId", requestId);
}

// Returns null on any failure, including a refused login. user and sessionId are set only after
// ProcessResult is true. connectionId was already set by Connect.
std::unique_ptr<TTestSession> TNodeTestClient::LogIn(const std::string& user, const std::string& password)
{
    auto s = Connect();
    if (!s) return nullptr;
    TVxParcel login;
    MessageRequest(login, 1);
    login.PutSecureString("UserId", user);
    login.PutSecureString("UserPassword", password);
    login.PutSecureString("NodeId", TNodeProcess::kNodeId);
    TVxParcel reply;
    if (!s->channel.Send(login) || !s->channel.ReceiveResponse(1, reply) ||
        !reply.GetBoolean("ProcessResult"))
        return nullptr;
    s->user = user;
    s->sessionId = reply.GetInt64("SessionId");
    return s;
}

// With a session: RequestUserId is user@kNodeId plus the session id. Without one: an empty adminId
// means the service user and service password, and adminPassword is ignored. Otherwise
// adminId/adminPassword are used. For example, adminId "newcomer" gives RequestUserId
// "newcomer@Abs_Root_Node" and _Admin_Id "newcomer".
void TNodeTestClient::TaskRequest(TVxParcel& p, const TTestSession* s, std::int32_t taskId,
                                  const std::string& adminId, const std::string& adminPassword)
{
    p.Clear();
    p.SetTransferKey(TNodeProcess::kTransferKey);
    p.PutSecureString("SystemFlag", "Task_Request");
    if (s) {
        p.PutSecureString("RequestUserId", s->user + "@" + TNodeProcess::kNodeId);
        p.PutInt64("SessionId", s->sessionId);
    } else {
        const std::string id = adminId.empty() ? TNodeProcess::kServiceUser : adminId;
        p.PutSecureString("RequestUserId", id + "@Abs_Root_Node");
        p.PutSecureString("_Admin_Id", id);
        p.PutSecureString("_Admin_Password",
                          adminId.empty() ? TNodeProcess::kServicePassword : adminPassword);
    }
    p.PutInteger("TaskId", taskId);
}

// One connection per call. An exchange that yields an empty parcel also counts as no answer.
bool TNodeTestClient::Task(const TVxParcel& request, TVxParcel& response) const
{
    TWireClient task(TNodeProcess::kTransferKey);
    return task.Connect(m_node.TaskPort()) && task.Exchange(request, response) && response.ItemCount() > 0;
}

// Errors come back as "no answer" when nothing usable returned, or as ErrorCode-ErrorText when the
// node refused. On success, out is cleared and loaded from the unzipped output stream. If that
// stream is empty, out stays empty and the call still returns true.
bool TNodeTestClient::Plugin(const TTestSession* s, const std::string& function, const TVxParcel& in,
                             TVxParcel& out, std::string* error, const std::string& adminId,
                             const std::string& adminPassword) const
{
    TVxParcel request;
    TaskRequest(request, s, 53, adminId, adminPassword);
    request.PutSecureString("PluginId", function);
    request.PutSecureString("PluginPassword", "");
    request.PutSecureString("DatabaseId", "LDB");
    request.PutBinary("InParcelStream", GZipBytes(in.SaveToString()));
    TVxParcel response;
    if (!Task(request, response)) {
        if (error) *error = "no answer";
        return false;
    }
    if (!response.GetBoolean("ProcessResult")) {
        if (error)
            *error = response.GetSecureString("ErrorCode") + "-" + response.GetSecureString("ErrorText");
        return false;
    }
    const std::string packed = response.GetBinary(PluginContract::kItemOutParcelStream);
    out.Clear();
    if (!packed.empty()) out.LoadFromString(GUnzipBytes(packed));
    return true;
}

// rows is cleared before the call, so a failed Select leaves it empty. Results come from the
// CustomerList dataset of the plugin's output.
bool TNodeTestClient::Select(const TTestSession* s, const std::string& sql, TRecordSet& rows,
                             std::string* error) const
{
    TVxParcel in, out;
    in.PutCodePageString("StrSql", sql);
    rows.Clear();
    if (!Plugin(s, "GetDetail", in, out, error)) return false;
    out.GetDataSet("CustomerList", rows);
    return true;
}

// Sends the statement under item "strSQL" to ExeSQLToConn. The plugin's output parcel is
// discarded, so only success or the error is reported.
bool TNodeTestClient::Execute(const TTestSession* s, const std::string& sql, std::string* error) const
{
    TVxParcel in, out;
    in.PutCodePageString("strSQL", sql);
    return Plugin(s, "ExeSQLToConn", in, out, error);
}

// Names the caller's own connection id. NodeSession.IntPropOnlyOnTheCallersOwnChannel checks that
// another channel's id is refused.
bool TNodeTestClient::SetIntProp(const TTestSession& s, std::int32_t value) const
{
    TVxParcel request, response;
    TaskRequest(request, &s, 115);
    request.PutInt64("ConnectionId", s.connectionId);
    request.PutInteger("IntProp", value);
    return Task(request, response) && response.GetBoolean("ProcessResult");
}
