#pragma once
// The rows of the information lists (the main window's grid), made from the rows of a cache
// query, a server page or a pushed record set: the one place that knows which column of which
// kind of information is shown where. A row has five shown cells and the hidden values of columns 5 to 11.
// Area names come from the cache dictionary (one look-up per cell).
#include <QString>

#include <QDateTime>

#include <array>
#include <vector>

class TCacheTable;
class TRecordSet;

namespace ListColumn {
enum : int {
    Kind = 0,      // "货源信息", "车源信息" or "专线信息"
    Start = 1,     // departure area name
    Arrived = 2,   // arrival area name
    Note = 3,      // description
    AddTime = 4,   // publication time, shown as its age ("5分钟前")
    Time = 5,      // the exact publication time "yyyy-MM-dd HH:mm:ss" (the grid fills it)
    Id = 8,        // InforId, or Sid of a special line
    KindCode = 9,  // "1" cargo source, "2" vehicle source, "3" special line
    Title = 10,    // goods name, vehicle title or line name
    UserId = 11,   // publisher
    Count = 12,
};
inline constexpr int kVisible = 5;
}  // namespace ListColumn

using TListRow = std::array<QString, ListColumn::Count>;

// The current row of a local list query of the list kind ("1" combined .. "4" special lines).
TListRow LocalListRow(const QString& infoType, const TCacheTable& table);
// The current row of a server page of the list kind ("2" .. "4").
TListRow ServerListRow(const QString& infoType, const TRecordSet& records);
// The current row of pushed information of the information kind ("1" cargo, "2" vehicle,
// "3" special line).
TListRow PushedListRow(const QString& kind, const TRecordSet& records);

// The age of a publication as the lists show it, at `now`: "刚刚" within a minute (or ahead of
// now), "N分钟前" within an hour, "N小时前" the same day, "昨天 HH:mm" the day before, else
// the date "yyyy-MM-dd". Empty for a time that does not read.
QString AgeText(const QString& addTime, const QDateTime& now);

// Entries that are the same offer published again: the same kind, route, publisher and goods or
// vehicle (title) within a day of the group's first row. Rows keep their order; a group is led by
// its first row, and rows without an id stand alone.
struct TDuplicateGroup {
    int lead = 0;
    std::vector<int> others;
};
inline constexpr qint64 kDuplicateWindowSeconds = 24 * 60 * 60;
std::vector<TDuplicateGroup> GroupDuplicates(const std::vector<TListRow>& rows);
