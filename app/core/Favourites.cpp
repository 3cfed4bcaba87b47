/*
 * Builds the SQL that keeps a user's favourite page addresses in the local cache's T_Activity
 * table, and turns the outcome into the text a window shows. PageAddress derives the address from
 * an entry's kind and id. Add runs Query first to look for the same user and address, and only
 * when no row is found does it build the insert with Statement and execute it. ResultText maps the
 * three outcomes of Add to their messages.
 */
#include "Favourites.h"

#include "CacheDb.h"
#include "SqlText.h"
#include "VxMisc.h"

namespace Favourites {

QString PageAddress(const QString& kindCode, const QString& mainSite, const QString& recordId)
{
    if (recordId.isEmpty()) return {};
    // Kind "1" and "2" have their own paths; any other code, the empty one included, gets the
    // special-line path. For example, kind "2", site "s//" and id "7" give "s/cy/cyxq-7.html",
    // because the loop below strips every trailing slash.
    const QLatin1String path = kindCode == QLatin1String("1")   ? QLatin1String("/hy/hyxq-")
                               : kindCode == QLatin1String("2") ? QLatin1String("/cy/cyxq-")
                                                                : QLatin1String("/zx/zxxq-");
    QString site = mainSite;
    while (site.endsWith(QLatin1Char('/'))) site.chop(1);  // exactly one '/' between site and path
    return site + path + recordId + QStringLiteral(".html");
}

std::string Query(const std::string& sessionUserId, const std::string& address)
{
    return "SELECT * FROM [T_Activity] WHERE TypeID=" + std::to_string(kTypeId) +
           " AND Uid=" + SqlQuote(sessionUserId) + " and url=" + SqlQuote(address);
}

std::optional<std::string> Statement(const std::string& title, const std::string& sessionUserId,
                                     const std::string& time, const std::string& address)
{
    // The user id is trimmed and must pass SqlNumber, so it goes into the statement unquoted; any
    // other value yields nullopt and no insert.
    const auto session = SqlNumber(TrimText(sessionUserId));
    if (!session) return std::nullopt;
    return "INSERT INTO [T_Activity]([Title],[Contents],[Uid],[AddTime],[TypeID],[Url],[isRed]) VALUES(" +
           SqlQuote(title) + ",''," + *session + "," + SqlQuote(time) + "," + std::to_string(kTypeId) + "," +
           SqlQuote(address) + ",0)";
}

TAddResult Add(const std::string& title, const std::string& sessionUserId, const std::string& address,
               const std::string& time)
{
    // An existing row ends the call before any insert is attempted, so one address is stored once
    // per user.
    if (QueryCacheTable(Query(sessionUserId, address))) return TAddResult::AlreadyThere;
    const auto statement = Statement(title, sessionUserId, time, address);
    // Failed covers both a user id that built no statement and an execution whose result is
    // anything other than "1".
    return statement && ExecCacheSql(*statement) == "1" ? TAddResult::Added : TAddResult::Failed;
}

QString ResultText(TAddResult result)
{
    switch (result) {
        case TAddResult::Added:
            return QStringLiteral("收藏成功！");
        case TAddResult::AlreadyThere:
            return QStringLiteral("该信息已经收藏！");
        case TAddResult::Failed:
            break;
    }
    // Failed falls out of the switch to reach this message, which also answers any value outside
    // the three enumerators.
    return QStringLiteral("收藏失败！");
}

}  // namespace Favourites
