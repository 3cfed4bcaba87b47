#pragma once
// The rows of the information lists (the main window's grid), made from the rows of a cache
// query, a server page or a pushed record set: the one place that knows which column of which
// kind of information is shown where. A row has five shown cells and the hidden values of columns 5 to 11.
// Area names come from the cache dictionary (one look-up per cell).
#include <QString>

#include <array>

class TCacheTable;
class TRecordSet;

namespace ListColumn {
enum : int {
    Kind = 0,      // "货源信息", "车源信息" or "专线信息"
    Start = 1,     // departure area name
    Arrived = 2,   // arrival area name
    Note = 3,      // description
    AddTime = 4,   // publication time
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
