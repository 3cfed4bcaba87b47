/*
 * Holds the two search descriptions and turns a typed name and date range into SQL text for the
 * local cache. SearchFilter produces a chain of " and ..." clauses. CountQuery and PageQuery put
 * it after "where 1=1", so the filter is appended unchanged, and they leave the where out entirely
 * when the filter is empty. RowTexts picks the grid columns by which of the two descriptions it is
 * handed, comparing addresses.
 */
#include "TariffQueries.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "SqlText.h"
#include "VxMisc.h"

const TSearchTable& TSearchTable::Service()
{
    // A function-local static is built once on its first call, so every call returns the same
    // object. RowTexts relies on that address. Headers and widths pair up by position, four each.
    static const TSearchTable table{"T_ServiceItem",
                                    "ServiceName",
                                    "EndTime",
                                    "id",
                                    QStringLiteral("服务查询"),
                                    QStringLiteral("服务名称"),
                                    QStringLiteral("到期时间"),
                                    QStringLiteral("提示：请填写完整到期时间！"),
                                    {QStringLiteral("服务名称"), QStringLiteral("说明"),
                                     QStringLiteral("申请时间"), QStringLiteral("到期时间")},
                                    {110, 174, 167, 408}};
    return table;
}

const TSearchTable& TSearchTable::Tariff()
{
    static const TSearchTable table{"T_Account",
                                    "Title",
                                    "AddTime",
                                    "AID",
                                    QStringLiteral("资费查询"),
                                    QStringLiteral("项目名称"),
                                    QStringLiteral("消费时间"),
                                    QStringLiteral("提示：请填写完整消费时间！"),
                                    {QStringLiteral("项目名称"), QStringLiteral("金币"),
                                     QStringLiteral("说明"), QStringLiteral("操作时间")},
                                    {110, 174, 167, 364}};
    return table;
}

namespace TariffQueries {

namespace {

std::string DateText(const QString& typed)
{
    // The date is trimmed, brought to the common date-time form, and then escaped so it can stand
    // inside '...'.
    return SqlEscape(NormalizeDateTimeText(typed.trimmed().toStdString()));
}

}  // namespace

TSearchFilter SearchFilter(const TSearchTable& table, const QString& name, const QString& startDate,
                           const QString& endDate)
{
    TSearchFilter result;
    std::string& filter = result.filter;
    const QString typedName = name.trimmed();
    // For example, name " abc " on the tariff table gives " and Title like '%abc%'". An empty or
    // blank name adds nothing.
    if (!typedName.isEmpty())
        filter +=
            std::string(" and ") + table.nameColumn + " like '%" + SqlEscape(typedName.toStdString()) + "%'";
    const bool hasStart = !startDate.trimmed().isEmpty();
    const bool hasEnd = !endDate.trimmed().isEmpty();
    // With only one end given, the date clause is dropped, the filter keeps the name part alone,
    // and rangeComplete tells the caller to show incompleteRange.
    if (hasStart != hasEnd) {
        result.rangeComplete = false;
        return result;
    }
    // The column and both dates all pass through datetime(...,'localtime') before comparing.
    // BETWEEN includes both ends.
    if (hasStart)
        filter += std::string(" and datetime([") + table.timeColumn + "],'localtime') between datetime('" +
                  DateText(startDate) + "','localtime') and datetime('" + DateText(endDate) +
                  "','localtime')";
    return result;
}

std::string CountQuery(const TSearchTable& table, const std::string& filter)
{
    // The count comes back in a column named H.
    const std::string count = std::string("SELECT count(*) as H FROM ") + table.table;
    return filter.empty() ? count : count + " where 1=1 " + filter;
}

std::string PageQuery(const TSearchTable& table, const std::string& filter, int offset)
{
    // Newest first by the sort key. Offset 60, for example, gives "LIMIT 60,30", SQLite's
    // offset,count form, that is rows 61 to 90.
    const std::string page = std::string(" order by ") + table.sortColumn + " desc LIMIT " +
                             std::to_string(offset) + "," + std::to_string(kPageSize);
    const std::string select = std::string("select * from ") + table.table;
    return filter.empty() ? select + page : select + " WHERE 1=1 " + filter + page;
}

QStringList RowTexts(const TSearchTable& table, const TCacheTable& rows)
{
    auto text = [&rows](const char* column) { return QString::fromStdString(rows.FieldByName(column)); };
    auto remark = [&rows] {
        // Remark is trimmed and then given one leading space.
        return QStringLiteral(" ") + QString::fromStdString(TrimText(rows.FieldByName("Remark")));
    };
    // Times are shown to the second: a fraction, as the server writes it, is cut off.
    auto time = [&rows](const char* column) {
        return QString::fromStdString(WithoutFraction(rows.FieldByName(column)));
    };
    // This compares addresses, so any table other than the Service() object itself, even an equal
    // copy, gets the tariff columns.
    if (&table == &TSearchTable::Service())
        return {text("ServiceName"), remark(), time("StartTime"), time("EndTime")};
    return {text("Title"), text("Balance"), remark(), text("AddTime")};
}

}  // namespace TariffQueries
