#include "DetailQueries.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "DllPlugin.h"
#include "PluginContract.h"
#include "RecordSet.h"
#include "Settings.h"
#include "SqlText.h"
#include "VxMisc.h"
#include "VxParcel.h"

namespace DetailQueries {

namespace {

constexpr int kBookmarkTypeId = 192;

bool Absent(const std::string& text)
{
    return text.empty() || text == "NULL";
}

// site + path with exactly one '/' between them.
QString JoinSite(QString site, const QString& path)
{
    while (site.endsWith(QLatin1Char('/'))) site.chop(1);
    return site + path;
}

}  // namespace

std::string EntryQuery(TDetailKind kind, const std::string& recordId)
{
    switch (kind) {
        case TDetailKind::Source:
            return "select * from T_SourceInformation where InforId=" + SqlQuote(recordId);
        case TDetailKind::CarSource:
            return "select * from T_CarInformation where InforId=" + SqlQuote(recordId);
        case TDetailKind::SpecialLine:
            break;
    }
    return "select * from T_SpecialLine where Sid=" + SqlQuote(recordId);
}

std::optional<std::string> PublisherQuery(const std::string& userId)
{
    const std::optional<std::string> id = SqlNumber(TrimText(userId));
    if (!id) return std::nullopt;
    return "select TOP 1 * from T_User where UserId=" + *id;
}

std::string ShownText(const TFieldValue& value)
{
    const std::string text = VariantText(value);
    return text == "NULL" ? std::string() : text;
}

std::string RouteText(const TFieldValue& startArea, const TFieldValue& arrivedArea)
{
    const std::string start = TrimText(ShownText(startArea));
    if (start.empty()) return {};
    std::string route = GetAreaFullName(start);
    const std::string arrived = TrimText(VariantText(arrivedArea));
    if (!Absent(arrived)) route += "---->" + GetAreaFullName(arrived);
    return route;
}

std::string WithoutFraction(const std::string& value)
{
    const std::size_t dot = value.rfind('.');
    if (dot == std::string::npos || dot + 1 == value.size()) return value;
    for (std::size_t i = dot + 1; i < value.size(); ++i)
        if (value[i] < '0' || value[i] > '9') return value;
    // Only a fraction that follows the seconds of a time ("…:07.250").
    if (dot < 3 || value[dot - 3] != ':') return value;
    return value.substr(0, dot);
}

bool HidesPointButton(const TFieldValue& userClassId)
{
    const std::string text = TrimText(VariantText(userClassId));
    return text == "194" || text == "198" || text == "199";
}

QString BookmarkAddress(TDetailKind kind, const QString& mainSite, const QString& recordId)
{
    if (recordId.isEmpty()) return {};
    const char* path = kind == TDetailKind::Source      ? "/hy/hyxq-"
                       : kind == TDetailKind::CarSource ? "/cy/cyxq-"
                                                        : "/zx/zxxq-";
    return JoinSite(mainSite, QLatin1String(path) + recordId + QStringLiteral(".html"));
}

QUrl CompanyPageUrl(const QString& companySite, const QString& userId)
{
    // The id becomes one path segment whatever it holds.
    const QString segment = QString::fromLatin1(
        QUrl::toPercentEncoding(QStringLiteral("Default-") + userId + QStringLiteral(".html")));
    return QUrl(JoinSite(companySite, QStringLiteral("/wl/") + segment), QUrl::StrictMode);
}

std::optional<std::string> PlusCountStatement(const std::string& publisherUserId,
                                              const std::string& sessionUserId, const std::string& time)
{
    const auto publisher = SqlNumber(TrimText(publisherUserId));
    const auto session = SqlNumber(TrimText(sessionUserId));
    if (!publisher || !session) return std::nullopt;
    return "INSERT INTO [T_PlusCount]([course],[counts],[userid],[addtime],[remark],[ispass],[FromUserid])"
           " VALUES('','+1'," +
           *publisher + "," + SqlQuote(time) + ",'',0," + *session + ")";
}

std::string BookmarkQuery(const std::string& sessionUserId, const std::string& address)
{
    return "SELECT * FROM [T_Activity] WHERE TypeID=" + std::to_string(kBookmarkTypeId) +
           " AND Uid=" + SqlQuote(sessionUserId) + " and url=" + SqlQuote(address);
}

std::optional<std::string> BookmarkStatement(const std::string& title, const std::string& sessionUserId,
                                             const std::string& time, const std::string& address)
{
    const auto session = SqlNumber(TrimText(sessionUserId));
    if (!session) return std::nullopt;
    return "INSERT INTO [T_Activity]([Title],[Contents],[Uid],[AddTime],[TypeID],[Url],[isRed]) VALUES(" +
           SqlQuote(title) + ",''," + *session + "," + SqlQuote(time) + "," +
           std::to_string(kBookmarkTypeId) + "," + SqlQuote(address) + ",0)";
}

bool GivePoint(const std::string& publisherUserId, const std::string& sessionUserId, const std::string& time)
{
    const auto statement = PlusCountStatement(publisherUserId, sessionUserId, time);
    return statement && ExecCacheSql(*statement) == "1";
}

TBookmarkResult AddBookmark(const std::string& title, const std::string& sessionUserId,
                            const std::string& address, const std::string& time)
{
    if (QueryCacheTable(BookmarkQuery(sessionUserId, address))) return TBookmarkResult::AlreadyThere;
    const auto statement = BookmarkStatement(title, sessionUserId, time, address);
    return statement && ExecCacheSql(*statement) == "1" ? TBookmarkResult::Added : TBookmarkResult::Failed;
}

bool FetchRows(TDllPlugin& plugin, TUserConnection* connection, const std::string& query, TRecordSet& rows,
               std::string& errorCode, std::string& errorText)
{
    rows.Clear();
    const TAppSettings& settings = AppSettings();
    plugin.SetTargetDatabaseId(settings.TargetDatabaseId.toStdString());
    plugin.SetTargetNodeId(settings.RootNodeId.toStdString());
    if (connection) plugin.SetUserConnection(connection);

    TVxParcel request;
    TVxParcel reply;
    request.PutCodePageString(PluginContract::kItemStrSql, query);
    if (!plugin.BinaryRPC(std::string(PluginContract::kGetDetail), "", request, reply)) {
        plugin.GetLastError(errorCode, errorText);
        return false;
    }
    if (!reply.GetDataSet(PluginContract::kItemCustomerList, rows)) rows.Clear();
    return true;
}

}  // namespace DetailQueries
