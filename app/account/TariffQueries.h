#pragma once
// The service and tariff searches on the local cache, without their widgets: one description per
// window (table, filter columns, sort key, texts), the filter a search builds and the count and
// page statements. The typed name and dates reach SQL only through SqlText; "%" and "_" in the
// name stay wildcards of the LIKE pattern.
#include <QString>
#include <QStringList>

#include <string>

class TCacheTable;

struct TSearchTable {
    const char* table;       // "T_ServiceItem" / "T_Account"
    const char* nameColumn;  // "ServiceName" / "Title"
    const char* timeColumn;  // "EndTime" / "AddTime"
    const char* sortColumn;  // "id" / "AID"
    QString caption;
    QString nameLabel;
    QString timeLabel;
    QString incompleteRange;  // message for a range with one end only
    QStringList headers;
    QList<int> widths;

    static const TSearchTable& Service();
    static const TSearchTable& Tariff();
};

namespace TariffQueries {

inline constexpr int kPageSize = 30;

struct TSearchFilter {
    std::string filter;         // with a range of one end only: the name part alone
    bool rangeComplete = true;  // false when only one of the two dates is given
};
TSearchFilter SearchFilter(const TSearchTable& table, const QString& name, const QString& startDate,
                           const QString& endDate);
std::string CountQuery(const TSearchTable& table, const std::string& filter);
std::string PageQuery(const TSearchTable& table, const std::string& filter, int offset);

// The four grid texts of the current row of a page.
QStringList RowTexts(const TSearchTable& table, const TCacheTable& rows);

}  // namespace TariffQueries
