/*
 * Turns one task-port request image into a response image. Handle unpacks the parcel with the
 * shared transfer key, checks its flag, and authenticates the caller. A caller proves himself
 * either by a session named as user@node or by an admin id and password checked through the user
 * registry and the optional login throttle. Handle then dispatches on TaskId. Plug-in calls and
 * paged queries set the database caller key around their statements and set it back to no user
 * afterwards. Every failure is written as ProcessResult false with a code and text, and the pushes
 * of a successful plug-in call go to the caller's vector. HandleAddressing answers the addressing
 * port without touching a database.
 */
#include "TaskHandler.h"

#include "NodeText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "BoundedGunzip.h"
#include "NodeLog.h"
#include "NodeProtocol.h"
#include "SiteLogin.h"
#include "SqlDialect.h"
#include "StatementItem.h"
#include "VxParcel.h"
#include "VxZlibExGz.h"
#include "WireProtocol.h"

namespace {

using namespace NodeProtocol;

void Fail(TVxParcel& response, const Error& e)
{
    PutFailure(response, e.code, e.text);
}

// A large reply (a batch of rows, a full page) is packed at zlib's fastest level: the default
// level's time on it exceeds what the bytes it saves take to send. Small replies keep their bytes.
constexpr std::size_t kFastPackFrom = 64 * 1024;

// Chooses the gzip level by image size: a 100 KiB page image (102400 ≥ 65536) is packed at
// Fastest, while a 2 KiB reply is packed at Default.
std::string PackReply(std::string_view image)
{
    return GZipBytes(image, image.size() >= kFastPackFrom ? TGzipLevel::Fastest : TGzipLevel::Default);
}

// An absent or empty DatabaseId passes, as does one equal to kDatabaseId ignoring case; any other
// name is refused by the callers.
bool DatabaseOk(const TVxParcel& request)
{
    const std::string db = request.GetSecureString("DatabaseId");
    return db.empty() || IEq(db, kDatabaseId);
}

}  // namespace

void PutFailure(TVxParcel& response, std::string_view code, std::string_view text)
{
    response.PutBoolean("ProcessResult", false);
    response.PutSecureString("ErrorCode", code);
    response.PutSecureString("ErrorText", text);
}

// The line is tab-separated and ends in a carriage return: the node id twice, the root node type,
// the given address, then the message port and the task port.
std::string TTaskHandler::NodeList(const std::string& address) const
{
    const TNodeConfig& c = m_shared.config;
    return c.nodeId + "\t" + c.nodeId + "\t" + std::to_string(kNodeTypeRoot) + "\t" + address + "\t" +
           std::to_string(m_shared.messagePort) + "\t" + std::to_string(m_shared.taskPort) + "\r";
}

bool TTaskHandler::Authenticate(const TVxParcel& request, Caller& caller, std::string_view peer,
                                bool& throttled) const
{
    throttled = false;
    const TNodeConfig& c = m_shared.config;
    // A session request names its user as user@node. The text after the last '@' must equal this
    // node's id, ignoring case, and the text before it must not be empty. For example "ann@Node1"
    // on node "node1" gives user "ann", while "@node1" or a bare "ann" are refused before the
    // session table is asked.
    if (request.ItemExists("SessionId")) {
        const std::string requestUser = request.GetSecureString("RequestUserId");
        const auto at = requestUser.rfind('@');
        if (at == std::string::npos || at == 0 ||
            !IEq(std::string_view(requestUser).substr(at + 1), c.nodeId))
            return false;
        caller.user = requestUser.substr(0, at);
        // The session table checks the user with the session id and fills the caller's connection
        // id, which SetIntProp later requires.
        if (!m_shared.sessions.Authenticate(caller.user, request.GetInt64("SessionId"), &caller.connectionId))
            return false;
    } else {
        const std::string id = request.GetSecureString("_Admin_Id");
        TLoginThrottle* throttle = m_shared.throttle;
        // A pending wait refuses the attempt before the password is checked, so a throttled
        // attempt costs no digest and is not reported as a failure.
        if (throttle && throttle->Wait(id, peer).count() > 0) {
            throttled = true;
            return false;
        }
        const auto user = m_shared.users.Verify(id, request.GetSecureString("_Admin_Password"));
        if (!user) {
            // Only a failed verification is reported as failed and only a passed one as succeeded;
            // both are keyed by the id together with the peer address.
            if (throttle) throttle->Failed(id, peer);
            return false;
        }
        if (throttle) throttle->Succeeded(id, peer);
        caller.user = user->id;
    }
    // The service flag is a case-insensitive match with the configured service user, whichever of
    // the two paths authenticated him.
    caller.service = IEq(caller.user, c.serviceUser);
    return true;
}

std::string TTaskHandler::Handle(std::string_view image, TLdb& db, std::vector<TPluginPush>& pushes,
                                 std::string_view peer)
{
    TVxParcel response;
    response.SetTransferKey(m_shared.config.transferKey);
    TVxParcel request;
    request.SetTransferKey(m_shared.config.transferKey);
    // An unreadable image, an empty parcel or a flag other than the task request is refused before
    // any credentials are read.
    if (!request.LoadFromString(image) || request.ItemCount() == 0 ||
        request.GetSecureString("SystemFlag") != SystemFlag::kTaskRequest) {
        Fail(response, kErrBadRequest);
        return response.SaveToString();
    }
    Caller caller;
    bool throttled = false;
    if (!Authenticate(request, caller, peer, throttled)) {
        // A throttled attempt gets its own error code, distinct from the one for wrong
        // credentials.
        Fail(response, throttled ? kErrLoginThrottled : kErrNotAuthenticated);
        return response.SaveToString();
    }
    try {
        // An unknown TaskId falls to default and answers kErrUnknownTask; each handler writes its
        // own ProcessResult into the response.
        switch (request.GetInteger("TaskId")) {
            case TaskId::PluginCall:
                Plugin(request, caller, db, response, pushes);
                break;
            case TaskId::OpenPageQuery:
                OpenQuery(request, caller, db, response);
                break;
            case TaskId::FetchPage:
                FetchPage(request, caller, db, response);
                break;
            case TaskId::PageQueryHeartbeat:
                QueryHeartbeat(request, caller, response);
                break;
            case TaskId::AddUser:
                AddUser(request, caller, db, response);
                break;
            case TaskId::UpdateUser:
                UpdateUser(request, caller, db, response);
                break;
            case TaskId::GetUser:
                GetUser(request, response);
                break;
            case TaskId::SetConnectionIntProp:
                SetIntProp(request, caller, response);
                break;
            case TaskId::FetchBackupMessageIds:
                // The node keeps no messages for absent users.
                response.PutBoolean("ProcessResult", true);
                response.PutSecureString("MessageIdList", "");
                break;
            default:
                Fail(response, kErrUnknownTask);
        }
    } catch (const std::exception& e) {
        // Out of memory while building the answer, or a packing failure: reported, not hidden.
        response.Clear();
        // The partly built response is cleared first, so the answer carries only the failure items
        // with the exception's text.
        PutFailure(response, kErrBadRequest.code, e.what());
    }
    return response.SaveToString();
}

std::int64_t TTaskHandler::CallerKey(const Caller& caller, TLdb& db) const
{
    // The user key is looked up in this worker's own database connection on each call.
    return caller.service ? TLdb::kNoUser : db.UserKeyOf(caller.user);
}

bool TTaskHandler::Reserved(const std::string& id) const
{
    return IEq(id, m_shared.config.serviceUser);
}

void TTaskHandler::Plugin(const TVxParcel& request, const Caller& caller, TLdb& db, TVxParcel& response,
                          std::vector<TPluginPush>& pushes)
{
    const std::string id = request.GetSecureString(PluginContract::kItemPluginId);
    const TPluginFunction function = FindPluginFunction(id);
    // The plug-in id is checked before the database name, so an unknown plug-in reports
    // kErrUnknownPlugin even when the DatabaseId is also wrong.
    if (!function) return Fail(response, kErrUnknownPlugin);
    if (!DatabaseOk(request)) return Fail(response, kErrUnknownDatabase);
    // Every client knows the service account's password: it is anonymous. It runs the login
    // look-up alone, which the node runs itself with bound values; everything else, reads of the
    // board included, waits for the user's own session.
    if (caller.service && id != PluginContract::kGetDetail) return Fail(response, kErrNotAllowed);

    std::string inImage, error;
    TVxParcel in;
    // The in-parcel arrives gzipped, and unpacking stops past kMaxInParcelBytes (64 MiB). A failed
    // unpack and an unreadable parcel both answer kErrBadInParcel.
    if (!BoundedGunzip(request.GetBinary(PluginContract::kItemInParcelStream), kMaxInParcelBytes, inImage,
                       error) ||
        !in.LoadFromString(inImage)) {
        return Fail(response, kErrBadInParcel);
    }
    in.SetTransferKey(m_shared.config.transferKey);
    TVxParcel out;
    out.SetTransferKey(m_shared.config.transferKey);
    // The context collects the pushes the function announces and carries the shared area tree,
    // which may be null.
    TPluginContext ctx{db, {}, m_shared.areas};
    // Cleared so that a failure reported below can only log a statement of this call.
    db.ForgetLastClientStatement();
    bool ok = false;
    // For the service account the SQL text must parse as a site login look-up, or the call is
    // refused; a user's call never parses it and takes the plug-in path.
    const auto lookup = caller.service
                            ? SiteLogin::ParseLookup(in.GetCodePageString(PluginContract::kItemStrSql))
                            : std::nullopt;
    if (caller.service && !lookup) return Fail(response, kErrNotAllowed);
    if (lookup) {
        TRecordSet rows;
        ok = SiteLogin::RunLookup(db, *lookup, rows);
        if (ok)
            out.PutBinary(PluginContract::kItemCustomerList, rows.SaveToBytes());
        else
            error = db.LastError();
    } else {
        // The caller key is set only around the plug-in function and reset to no user right after,
        // so the next request on this connection starts without it.
        db.SetCaller(CallerKey(caller, db));
        // One time limit over the statements and the collection of what they push.
        db.BeginTimeBudget();
        ok = function(ctx, in, out, error);
        db.EndTimeBudget();
        db.SetCaller(TLdb::kNoUser);
    }
    // The login look-up's text carries a password: it is never logged.
    if (!ok)
        return SqlFailure(response, caller, id, lookup ? std::string_view() : db.LastClientStatement(),
                          error);

    response.PutBoolean("ProcessResult", true);
    const std::string outImage = out.SaveToString();
    // An empty out-parcel image adds no stream item; a non-empty one is gzipped at the level its
    // size chooses.
    if (!outImage.empty()) response.PutBinary(PluginContract::kItemOutParcelStream, PackReply(outImage));
    // Pushes reach the caller only after success; a failed call returns above and drops whatever
    // it queued.
    for (TPluginPush& p : ctx.pushes) pushes.push_back(std::move(p));
}

void TTaskHandler::SqlFailure(TVxParcel& response, const Caller& caller, std::string_view task,
                              std::string_view statement, std::string_view error) const
{
    std::string line =
        "statement of " + caller.user + " (" + std::string(task) + ") failed: " + std::string(error);
    // The statement is abridged before logging and left out when empty, as for the login look-up.
    // The client receives only the error text, not the statement.
    if (!statement.empty()) line += " [" + SqlDialect::Abridged(statement) + "]";
    NodeLog(line);
    PutFailure(response, kErrSqlCode, error);
}

void TTaskHandler::OpenQuery(const TVxParcel& request, const Caller& caller, TLdb& db, TVxParcel& response)
{
    if (!DatabaseOk(request)) return Fail(response, kErrUnknownDatabase);
    if (caller.service) return Fail(response, kErrNotAllowed);
    // Any non-empty Parameters item is refused, so the statement must carry its values in its own
    // text.
    if (!request.GetBinary("Parameters").empty())
        return PutFailure(response, kErrSqlCode, "Query parameters are not supported.");
    std::string sql, error;
    if (!StatementItem::Read(request, "SQLCommand", sql, error))
        return SqlFailure(response, caller, "OpenPageQuery", {}, error);
    // Only the rows are counted: each page is read when it is asked for.
    std::int64_t rows = 0;
    db.SetCaller(CallerKey(caller, db));
    const bool ok = db.CountClient(sql, rows);
    db.SetCaller(TLdb::kNoUser);
    if (!ok) return SqlFailure(response, caller, "OpenPageQuery", sql, db.LastError());
    // The row count is clamped to INT32_MAX; for example 3000000000 rows are recorded as
    // 2147483647.
    TPagedQueries::Query query{std::move(sql),
                               static_cast<std::int32_t>(std::min<std::int64_t>(rows, INT32_MAX))};
    // The paged query table may refuse the query as too large or because it is full. Otherwise it
    // returns the ids that the caller's fetches and heartbeats must present, under his user name.
    const TPagedQueries::Handle h = m_shared.queries.Open(caller.user, std::move(query));
    if (h.refusal == TPagedQueries::Refusal::TooLarge) return Fail(response, kErrQueryTooLarge);
    if (h.refusal == TPagedQueries::Refusal::Full) return Fail(response, kErrQueriesFull);
    response.PutBoolean("ProcessResult", true);
    response.PutInteger("QueryId", h.queryId);
    response.PutInteger("QuerySessionId", h.querySessionId);
    response.PutInteger("AllRecords", h.allRecords);
}

void TTaskHandler::FetchPage(const TVxParcel& request, const Caller& caller, TLdb& db, TVxParcel& response)
{
    const int size = request.GetInteger("PageSize");
    const int number = request.GetInteger("PageNumber");
    // Page size must lie in 1..kMaxPageSize and the page number must not be negative; pages count
    // from zero.
    if (size < 1 || size > TPagedQueries::kMaxPageSize || number < 0) return Fail(response, kErrBadPage);
    TPagedQueries::Query query;
    // The query is looked up by the caller's user together with its id and session id; a miss
    // answers kErrQueryGone.
    if (!m_shared.queries.Find(caller.user, request.GetInteger("QueryId"),
                               request.GetInteger("QuerySessionId"), query))
        return Fail(response, kErrQueryGone);
    TRecordSet page;
    db.SetCaller(CallerKey(caller, db));
    // The offset is computed in 64 bits: size 1000 at page 3000000 gives 3000000000, beyond the
    // int range.
    const bool ok = db.PageClient(query.statement, std::int64_t{size} * number, size, page);
    db.SetCaller(TLdb::kNoUser);
    if (!ok) return SqlFailure(response, caller, "FetchPage", query.statement, db.LastError());
    response.PutBoolean("ProcessResult", true);
    response.PutBinary("PageData", PackReply(page.SaveToBytes()));
}

void TTaskHandler::QueryHeartbeat(const TVxParcel& request, const Caller& caller, TVxParcel& response)
{
    // Touch is keyed like the look-up in FetchPage, and a miss gives the same kErrQueryGone.
    if (!m_shared.queries.Touch(caller.user, request.GetInteger("QueryId"),
                                request.GetInteger("QuerySessionId")))
        return Fail(response, kErrQueryGone);
    response.PutBoolean("ProcessResult", true);
}

void TTaskHandler::AddUser(const TVxParcel& request, const Caller& caller, TLdb& db, TVxParcel& response)
{
    // The service account registers the user of a site login at his first login, and only with
    // that login's password: the site has vouched for nobody else.
    if (!caller.service) return Fail(response, kErrNotAllowed);
    TMiddlewareUser user{request.GetSecureString("UserId"), request.GetSecureString("UserName"),
                         request.GetInteger("UserType"), request.GetSecureString("UserAttr"),
                         request.GetSecureString("UserDesc")};
    const std::string password = request.GetSecureString("UserPassword");
    // The checks run cheapest first: the id's shape, then the reserved id, then the site proof
    // against the database, and only then the registry write.
    if (user.id.empty() || user.id.find('@') != std::string::npos) return Fail(response, kErrBadRequest);
    if (Reserved(user.id)) return Fail(response, kErrReservedUser);
    if (!SiteLogin::Proves(db, user.id, password)) return Fail(response, kErrNoSiteProof);
    // The registry decides Exists by the case-insensitive key. Any other failure, such as a failed
    // store, answers kErrBadRequest.
    switch (m_shared.users.Add(user, password)) {
        case TUserRegistry::AddResult::Added:
            response.PutBoolean("ProcessResult", true);
            return;
        case TUserRegistry::AddResult::Exists:
            return Fail(response, kErrUserExists);
        default:
            return Fail(response, kErrBadRequest);
    }
}

void TTaskHandler::UpdateUser(const TVxParcel& request, const Caller& caller, TLdb& db, TVxParcel& response)
{
    const std::string oldId = request.GetSecureString("OldUserId");
    // A user changes his own entry. The service account changes one only with the password of
    // the site login of that name (the client's login after a password change on the site).
    if (!caller.service && !IEq(oldId, caller.user)) return Fail(response, kErrNotAllowed);
    TMiddlewareUser user{request.GetSecureString("UserId"), request.GetSecureString("UserName"),
                         request.GetInteger("UserType"), request.GetSecureString("UserAttr"),
                         request.GetSecureString("UserDesc")};
    const std::string password = request.GetSecureString("UserPassword");
    if (user.id.empty() || user.id.find('@') != std::string::npos) return Fail(response, kErrBadRequest);
    // An id is the site login's name; renaming would detach the two.
    if (!IEq(user.id, oldId)) return Fail(response, kErrNoRename);
    if (Reserved(oldId)) return Fail(response, kErrReservedUser);
    // The user must already exist. Update below can still fail, and that failure answers
    // kErrUserExists.
    if (!m_shared.users.Find(oldId)) return Fail(response, kErrNoSuchUser);
    // Only the service account must show the site login's password; an ordinary caller has already
    // passed authentication.
    if (caller.service && !SiteLogin::Proves(db, oldId, password)) return Fail(response, kErrNoSiteProof);
    // Update stores a fresh salt and a digest of the given password, even when only the name or
    // description changes.
    if (!m_shared.users.Update(oldId, user, password)) return Fail(response, kErrUserExists);
    response.PutBoolean("ProcessResult", true);
}

void TTaskHandler::GetUser(const TVxParcel& request, TVxParcel& response)
{
    // No caller check is made here; the reply carries the entry's descriptive fields, not its salt
    // or digest.
    const auto user = m_shared.users.Find(request.GetSecureString("UserId"));
    if (!user) return Fail(response, kErrNoSuchUser);
    response.PutBoolean("ProcessResult", true);
    response.PutSecureString("UserId", user->id);
    response.PutSecureString("UserName", user->name);
    response.PutInteger("UserType", user->type);
    response.PutSecureString("UserAttr", user->attr);
    response.PutSecureString("UserDesc", user->desc);
}

void TTaskHandler::SetIntProp(const TVxParcel& request, const Caller& caller, TVxParcel& response)
{
    // Only session callers have a connection id; a caller authenticated by admin password keeps 0
    // and is refused.
    if (caller.connectionId == 0) return Fail(response, kErrNotAuthenticated);
    // The target connection is passed with the caller's own connection id; a false result answers
    // kErrNoConnection.
    if (!m_shared.sessions.SetIntProp(request.GetInt64("ConnectionId"), caller.connectionId,
                                      request.GetInteger("IntProp")))
        return Fail(response, kErrNoConnection);
    response.PutBoolean("ProcessResult", true);
}

std::string TTaskHandler::HandleAddressing(std::string_view image, const std::string& localAddress)
{
    TVxParcel response;
    response.SetTransferKey(m_shared.config.transferKey);
    TVxParcel request;
    request.SetTransferKey(m_shared.config.transferKey);
    // The checks run in order: parcel and flag, then TaskId, then node id ignoring case. The first
    // check that fails sets the only error.
    if (!request.LoadFromString(image) || request.ItemCount() == 0 ||
        request.GetSecureString("SystemFlag") != SystemFlag::kAddressingRequest) {
        Fail(response, kErrBadRequest);
    } else if (request.GetInteger("TaskId") != TaskId::Addressing) {
        Fail(response, kErrUnknownTask);
    } else if (!IEq(request.GetSecureString("NodeId"), m_shared.config.nodeId)) {
        Fail(response, kErrUnknownNode);
    } else {
        response.PutBoolean("ProcessResult", true);
        response.PutSecureString("IPAddress", localAddress);
        response.PutInteger("MessagePort", m_shared.messagePort);
        response.PutInteger("TaskPort", m_shared.taskPort);
    }
    return response.SaveToString();
}
