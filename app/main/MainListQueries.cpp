#include "MainListQueries.h"

#include "DataHelpers.h"
#include "SqlText.h"

#include <QRegularExpression>

namespace MainListQueries {

namespace {

std::string Limit(int offset, int count)
{
    return " LIMIT " + std::to_string(offset) + "," + std::to_string(count);
}

std::string Before(const std::string& bound)
{
    return SqlEscape(bound);
}

std::string CombinedUnion(const std::string& filter)
{
    const std::string inner = filter.empty() ? std::string() : " where 1=1 " + filter;
    return "SELECT 1 as inType,si.InforId as InforId,si.StartArea as StartArea,si.ArrivedArea as "
           "ArrivedArea,si.InforNote as CarNote,"
           "si.Addtime as Addtime,si.Weight as CarWeight,si.FoodName as CarLength,si.Mileage as "
           "CarNumber,si.Number as CarTitle,si.UserId as UserId  FROM [T_SourceInformation] si" +
           inner + " UNION " +
           " SELECT 2 as inType,ci.InforId as InforId,ci.StartArea as StartArea,"
           "ci.ArrivedArea as ArrivedArea,ci.CarNote as CarNote,ci.AddTime as AddTime,ci.CarWeight as "
           "CarWeight,ci.CarLength as CarLength,ci.CarNumber as CarNumber,ci.Title as CarTitle,ci.UserId "
           "as UserId from T_CarInformation ci" +
           inner;
}

// The tail shared by the vehicle and special-line lists: with a filter "where 1=1 <filter> and
// AddTime<'b'", without one "where AddTime<'b'".
std::string SimpleWhere(const std::string& filter, const std::string& bound, bool upperWhere)
{
    if (filter.empty()) return " where AddTime<'" + Before(bound) + "'";
    return std::string(upperWhere ? " WHERE 1=1 " : " where 1=1 ") + filter + " and AddTime<'" +
           Before(bound) + "'";
}

}  // namespace

std::string MinuteBound(const QDateTime& now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

std::string LocalCountSql(const std::string& infoType, const std::string& filter, const std::string& bound)
{
    const bool given = !filter.empty();
    if (infoType == "1") {
        return "SELECT count(*) as H FROM (" + CombinedUnion(filter) +
               (given ? ") as UnionT where 1=1 " + filter + " and AddTime<'" + Before(bound) + "'"
                      : ") as UnionT where AddTime < '" + Before(bound) + "'");
    }
    if (infoType == "2") {
        return "SELECT count(InforId) as H FROM T_SourceInformation Where 1=1 " +
               (given ? " And 1=1 " + filter + " and AddTime<'" + Before(bound) + "'"
                      : " And AddTime<'" + Before(bound) + "'");
    }
    if (infoType == "3") {
        return "SELECT count(InforId) as H FROM T_CarInformation" + SimpleWhere(filter, bound, false);
    }
    if (infoType == "4") {
        return "SELECT count(*) as H FROM T_SpecialLine" + SimpleWhere(filter, bound, false);
    }
    return {};
}

std::string LocalPageSql(const std::string& infoType, const std::string& filter, const std::string& bound,
                         int offset, int count)
{
    const bool given = !filter.empty();
    const std::string order = given ? "' ORDER BY AddTime desc" : "' order by AddTime desc";
    if (infoType == "1") {
        return "select * from (" + CombinedUnion(filter) +
               (given ? ") as UnionT WHERE 1=1 " + filter + " and AddTime<'"
                      : ") as UnionT where AddTime<'") +
               Before(bound) + order + Limit(offset, count);
    }
    if (infoType == "2") {
        return "select * from T_SourceInformation where 1=1 " +
               (given ? " And 1=1 " + filter + " and AddTime < '" : " And AddTime < '") + Before(bound) +
               order + Limit(offset, count);
    }
    if (infoType == "3" || infoType == "4") {
        const std::string table = infoType == "3" ? "T_CarInformation" : "T_SpecialLine";
        return "select * from " + table + SimpleWhere(filter, bound, true) + order.substr(1) +
               Limit(offset, count);
    }
    return {};
}

std::string ServerListSql(const std::string& infoType, const std::string& filter, const std::string& bound)
{
    const bool given = !filter.empty();
    if (infoType == "2") {
        return "select * from T_SourceInformation where 1=1 " +
               (given ? " And 1=1 " + filter + " and AddTime < '" + Before(bound) + "' ORDER BY AddTime desc"
                      : " And AddTime < '" + Before(bound) + "' order by AddTime desc");
    }
    if (infoType == "3") {
        return given ? "select * from T_CarInformation WHERE 1=1 " + filter + " and AddTime<'" +
                           Before(bound) + "' ORDER BY AddTime desc"
                     : "select * from T_CarInformation where AddTime<'" + Before(bound) +
                           "' order by AddTime desc ";
    }
    if (infoType == "4") {
        // A short introduction is shown whole; a long one is cut to 70 characters.
        return "select Sid,StartArea,ArrivedArea,case when len(isnull(Introductions,''))>70 then "
               "left(isnull(Introductions,''),70)+'...' else isnull(Introductions,'') end as "
               "Notes,AddTime,LineName,UserId from T_SpecialLine" +
               (given ? " WHERE 1=1 " + filter + " and AddTime<'" + Before(bound) + "' ORDER BY AddTime desc "
                      : " where AddTime<'" + Before(bound) + "' order by AddTime desc ");
    }
    return {};
}

std::string WeekScopeCondition(const std::string& weekAgoText)
{
    return " and AddTime>'" + SqlEscape(weekAgoText) + "'";
}

std::optional<std::string> SearchAreaFilter(const std::string& startIds, const std::string& arrivedIds)
{
    std::string filter;
    if (startIds != "0") {
        const auto ids = SqlNumberList(startIds);
        if (!ids) return std::nullopt;
        filter += " AND StartArea in( " + *ids + ")";
    }
    if (arrivedIds != "0") {
        const auto ids = SqlNumberList(arrivedIds);
        if (!ids) return std::nullopt;
        filter += " AND ArrivedArea in( " + *ids + ")";
    }
    return filter;
}

std::optional<std::string> DepartureFilter(const std::string& idList)
{
    const auto ids = SqlNumberList(idList);
    if (!ids) return std::nullopt;
    return " AND StartArea in(" + *ids + ")";
}

std::string ProvincesSql()
{
    return "select ID,Province_city,Fid from T_Provinces where Fid=0";
}

std::optional<std::string> CitiesSql(const std::string& provinceId)
{
    const auto id = SqlNumber(provinceId);
    if (!id) return std::nullopt;
    return "select ID,Province_city,Fid from T_Provinces where\tFid=" + *id;
}

std::optional<std::string> PushedCacheDeleteSql(const std::string& statement)
{
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^\s*delete\s+(?:from\s+)?\[?(T_SourceInformation|T_CarInformation|T_SpecialLine)\]?)"
            R"(\s+where\s+\[?(InforId|Sid)\]?\s*(?:=\s*('?)\s*(\d{1,18})\s*\3|in\s*\(([\d\s,]*)\))\s*;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromStdString(statement));
    if (!match.hasMatch()) return std::nullopt;

    const QString table = match.captured(1);
    const bool special = table.compare(QLatin1String("T_SpecialLine"), Qt::CaseInsensitive) == 0;
    if (special != (match.captured(2).compare(QLatin1String("Sid"), Qt::CaseInsensitive) == 0))
        return std::nullopt;

    std::string condition;
    if (match.hasCaptured(4)) {
        const auto id = SqlNumber(match.captured(4).toStdString());
        if (!id) return std::nullopt;
        condition = "=" + *id;
    } else {
        QString list = match.captured(5);
        list.remove(QRegularExpression(QStringLiteral("\\s")));
        const auto ids = SqlNumberList(list.toStdString());
        if (!ids) return std::nullopt;
        condition = " in (" + *ids + ")";
    }
    if (special) return "delete from T_SpecialLine where Sid" + condition;
    const bool cargo = table.compare(QLatin1String("T_SourceInformation"), Qt::CaseInsensitive) == 0;
    return std::string("delete from ") + (cargo ? "T_SourceInformation" : "T_CarInformation") +
           " where InforId" + condition;
}

}  // namespace MainListQueries
