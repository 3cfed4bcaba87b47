/*
 * Builds the SQL text and the grid-row texts for the search-record, points and collection lists
 * kept in the local cache. Only CountOf runs a statement itself, through QueryCacheTable. Every id
 * reaches SQL through SqlQuote. The two paged lists share Paged, so both sort newest first and
 * step by kPageSize rows. Collected page addresses are split into a kind, its list code and an
 * info id.
 */
#include "RecordQueries.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "SqlText.h"
#include "VxMisc.h"

#include <QUrl>

#include <charconv>

namespace RecordQueries {

namespace {

// Accepts only a whole decimal int after TrimText. For example " 42 " gives 42, while "42abc", an
// empty text or a value past int range gives 0 and sets ok to false.
int ToInt(const std::string& text, bool* ok = nullptr)
{
    const std::string trimmed = TrimText(text);
    int value = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    const bool whole = !trimmed.empty() && error == std::errc() && end == trimmed.data() + trimmed.size();
    if (ok) *ok = whole;
    return whole ? value : 0;
}

QString AreaName(const std::string& ids)
{
    bool ok = false;
    // An id that is not a whole number yields an empty name, and no area is looked up.
    const int id = ToInt(ShownAreaId(ids), &ok);
    return ok ? QString::fromStdString(GetAreaNameById(id)) : QString();
}

std::string Paged(int offset)
{
    // offset counts rows, not pages: offset 60 gives "LIMIT 60,30", which is the third page of 30.
    return " order by AddTime desc LIMIT " + std::to_string(offset) + "," + std::to_string(kPageSize);
}

}  // namespace

int CountOf(const std::string& query)
{
    const auto table = QueryCacheTable(query);
    // No table, or a first field that is not a whole number, counts as 0.
    return table ? ToInt(table->Field(0)) : 0;
}

std::string SearchRecordQuery(const std::string& userId)
{
    return "select * from T_SoftSearchRecord where UserID=" + SqlQuote(userId) +
           " order by AddTime desc LIMIT 0," + std::to_string(kSearchRecordRows);
}

std::string SearchRecordDelete(const std::string& id)
{
    return "delete from T_SoftSearchRecord where ID=" + SqlQuote(id);
}

std::string SearchRecordKeep(const std::string& id)
{
    return "update T_SoftSearchRecord set SaveState=1 where ID=" + SqlQuote(id);
}

QString SearchPageText(const std::string& searchPage)
{
    if (searchPage == "1") return QStringLiteral("货源查询");
    if (searchPage == "2") return QStringLiteral("车源查询");
    if (searchPage == "3") return QStringLiteral("专线查询");
    return QStringLiteral("综合查询");
}

std::string ShownAreaId(const std::string& ids)
{
    const std::vector<std::string> pieces = SplitString(ids, ",");
    // For example "a,b,c" shows "a" and "a,b" shows "b". Text that splits into one piece or none
    // comes back unchanged.
    if (pieces.size() > 2) return pieces[0];
    if (pieces.size() == 2) return pieces[1];
    return ids;
}

QString RouteText(const std::string& startIds, const std::string& arrivedIds)
{
    // With no start but an arrival, the text begins with "-->". With neither, it stays empty.
    QString route = TrimText(startIds).empty() ? QString() : AreaName(startIds);
    if (!TrimText(arrivedIds).empty()) route += QStringLiteral("-->") + AreaName(arrivedIds);
    return route;
}

QString SaveStateText(const std::string& saveState)
{
    return TrimText(saveState) == "1" ? QStringLiteral("已保存") : QStringLiteral("临时");
}

std::string PointCountQuery(const std::string& userId)
{
    return "SELECT count(ID) as H FROM T_PlusCount Where ispass=1 and UserID=" + SqlQuote(userId);
}

std::string PointPageQuery(const std::string& userId, int offset)
{
    return "select p.*,u.username as addusername from T_PlusCount as p left join T_user as u on "
           "p.FromUserid=u.userid where p.ispass=1 and  p.Userid=" +
           SqlQuote(userId) + Paged(offset);
}

QString PointGiverText(const std::string& adminId, const std::string& giverName)
{
    const std::string admin = TrimText(adminId);
    // Any admin id other than "0" or "1", an empty one included, gets the system text, and the
    // giver's name is ignored.
    if (admin != "0" && admin != "1") return QStringLiteral("系统加分");
    return QString::fromStdString(TrimText(giverName));
}

std::string CollectionCountQuery(const std::string& userId)
{
    return "SELECT count(ID) as H FROM T_Activity Where TypeID=192 and Uid=" + SqlQuote(userId);
}

std::string CollectionPageQuery(const std::string& userId, int offset)
{
    return "select * from T_Activity where TypeID=192 and  Uid=" + SqlQuote(userId) + Paged(offset);
}

std::string CollectionDelete(const std::string& id)
{
    return "delete from T_Activity where ID=" + SqlQuote(id);
}

TCollectionAddress ParseCollectionAddress(const QString& url, const QString& siteRoot)
{
    // The part after the site root; an address of another root is read from its path, so that a
    // changed site setting does not garble older collections.
    QString rest;
    if (!siteRoot.isEmpty() && url.startsWith(siteRoot, Qt::CaseInsensitive))
        rest = url.mid(siteRoot.size());
    else
        rest = QUrl(url).path().mid(1);
    TCollectionAddress address;
    // Two characters or fewer hold no kind prefix, so the address stays invalid. Any prefix other
    // than "hy" or "cy" is read as a special line, code "3".
    if (rest.size() <= 2) return address;
    address.valid = true;
    const QString kind = rest.left(2);
    address.kind = kind == QLatin1String("hy")   ? QStringLiteral("货源信息")
                   : kind == QLatin1String("cy") ? QStringLiteral("车源信息")
                                                 : QStringLiteral("专线信息");
    address.kindCode = kind == QLatin1String("hy")   ? QStringLiteral("1")
                       : kind == QLatin1String("cy") ? QStringLiteral("2")
                                                     : QStringLiteral("3");
    const qsizetype dash = rest.indexOf(u'-');
    if (dash >= 0) {
        const qsizetype dot = rest.indexOf(u'.', dash + 1);
        // In "hy/hyxq-123.html" the dash is at 7 and the next dot at 11, so mid(8, 3) gives "123".
        // Without a dot, the id runs to the end of the text.
        address.infoId = rest.mid(dash + 1, dot < 0 ? -1 : dot - dash - 1);
    }
    return address;
}

}  // namespace RecordQueries
