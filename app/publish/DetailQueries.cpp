/*
 * Builds the SQL texts and display strings for the detail windows, apart from any widget. Each
 * window kind maps to one table and one kind code in the switch statements. Ids that stand
 * unquoted go through SqlNumber and build nothing when it yields nothing; record ids and times go
 * through SqlQuote. Only GivePoint touches data, in the local cache.
 */
#include "DetailQueries.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "Favourites.h"
#include "RecordSet.h"
#include "Settings.h"
#include "SqlText.h"
#include "VxMisc.h"

#include <algorithm>

namespace DetailQueries {

namespace {

// The kind item of a pushed deletion for each kind of detail window.
QString KindCode(TDetailKind kind)
{
    // SpecialLine leaves the switch, so it gets "3", and so does any value outside the enum.
    switch (kind) {
        case TDetailKind::Source:
            return QStringLiteral("1");
        case TDetailKind::CarSource:
            return QStringLiteral("2");
        case TDetailKind::SpecialLine:
            break;
    }
    return QStringLiteral("3");
}

bool Absent(const std::string& text)
{
    return text.empty() || text == "NULL";
}

// site + path with exactly one '/' between them.
QString JoinSite(QString site, const QString& path)
{
    while (site.endsWith(QLatin1Char('/'))) site.chop(1);
    // Every trailing slash is dropped, so a site ending in "//" and a site with none give the same
    // result; the path brings its own leading '/'.
    return site + path;
}

}  // namespace

bool NamesEntry(TDetailKind kind, const QString& recordId, const QString& deletedKind,
                const std::vector<qint64>& keys)
{
    // Both sides are trimmed. For example, a CarSource window with record id " 42 " is named by
    // kind "2" with keys {7, 42}.
    if (deletedKind.trimmed() != KindCode(kind)) return false;
    bool number = false;
    const qint64 id = recordId.trimmed().toLongLong(&number);
    return number && std::find(keys.begin(), keys.end(), id) != keys.end();
}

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
    // Only the exact text "NULL" is blanked; any other text passes through untrimmed.
    return text == "NULL" ? std::string() : text;
}

std::string RouteText(const TFieldValue& startArea, const TFieldValue& arrivedArea)
{
    // The departure goes through ShownText before it is trimmed, while the arrival is tested with
    // Absent, which also catches empty text. A departure with an arrival of "NULL" gives the
    // departure's full name alone.
    const std::string start = TrimText(ShownText(startArea));
    if (start.empty()) return {};
    std::string route = GetAreaFullName(start);
    const std::string arrived = TrimText(VariantText(arrivedArea));
    if (!Absent(arrived)) route += "---->" + GetAreaFullName(arrived);
    return route;
}

bool HidesPointButton(const TFieldValue& userClassId)
{
    const std::string text = TrimText(VariantText(userClassId));
    // Compared after trimming, so " 198 " counts. Any other text, empty included, keeps the
    // button.
    return text == "194" || text == "198" || text == "199";
}

QString BookmarkAddress(TDetailKind kind, const QString& mainSite, const QString& recordId)
{
    const QString code = kind == TDetailKind::Source      ? QStringLiteral("1")
                         : kind == TDetailKind::CarSource ? QStringLiteral("2")
                                                          : QStringLiteral("3");
    return Favourites::PageAddress(code, mainSite, recordId);
}

QUrl CompanyPageUrl(const QString& companySite, const QString& userId)
{
    // The id becomes one path segment whatever it holds.
    const QString segment = QString::fromLatin1(
        QUrl::toPercentEncoding(QStringLiteral("Default-") + userId + QStringLiteral(".html")));
    // Letters, digits and -._~ stay as they are and anything else is escaped. User id "12" gives
    // "/wl/Default-12.html", while "a/b" gives "Default-a%2Fb.html".
    return QUrl(JoinSite(companySite, QStringLiteral("/wl/") + segment), QUrl::StrictMode);
}

std::optional<std::string> PlusCountStatement(const std::string& publisherUserId,
                                              const std::string& sessionUserId, const std::string& time)
{
    const auto publisher = SqlNumber(TrimText(publisherUserId));
    const auto session = SqlNumber(TrimText(sessionUserId));
    if (!publisher || !session) return std::nullopt;
    // The row gets an empty course, counts '+1', the publisher as userid, the quoted time, an
    // empty remark, ispass 0, and the session user as FromUserid.
    return "INSERT INTO [T_PlusCount]([course],[counts],[userid],[addtime],[remark],[ispass],[FromUserid])"
           " VALUES('','+1'," +
           *publisher + "," + SqlQuote(time) + ",'',0," + *session + ")";
}

bool GivePoint(const std::string& publisherUserId, const std::string& sessionUserId, const std::string& time)
{
    const auto statement = PlusCountStatement(publisherUserId, sessionUserId, time);
    // ExecCacheSql must answer exactly "1". A missing statement never reaches the cache.
    return statement && ExecCacheSql(*statement) == "1";
}

}  // namespace DetailQueries
