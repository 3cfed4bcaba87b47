#pragma once
// The three personal record lists on the local cache, without their widgets: the statements, the
// paging arithmetic and the texts of the grid rows. Every value reaches SQL through SqlText.
#include <QString>

#include <string>

class TCacheTable;

namespace RecordQueries {

inline constexpr int kPageSize = 30;
inline constexpr int kSearchRecordRows = 9;

// The first column of a count query's first row; 0 when there is none.
int CountOf(const std::string& query);

// ---- Search records (T_SoftSearchRecord): the nine newest.
std::string SearchRecordQuery(const std::string& userId);
std::string SearchRecordDelete(const std::string& id);
std::string SearchRecordKeep(const std::string& id);
// "货源查询", "车源查询", "专线查询", else "综合查询".
QString SearchPageText(const std::string& searchPage);
// An id list as stored: with more than two ids the first, with exactly two the second, else the text.
std::string ShownAreaId(const std::string& ids);
// Start name, then "-->" and the arrival's name when there is an arrival.
QString RouteText(const std::string& startIds, const std::string& arrivedIds);
QString SaveStateText(const std::string& saveState);

// ---- Points (T_PlusCount, passed rows only).
std::string PointCountQuery(const std::string& userId);
std::string PointPageQuery(const std::string& userId, int offset);
// "系统加分" unless the admin id is "0" or "1", then the giver's name.
QString PointGiverText(const std::string& adminId, const std::string& giverName);

// ---- Collections (T_Activity, TypeID 192).
std::string CollectionCountQuery(const std::string& userId);
std::string CollectionPageQuery(const std::string& userId, int offset);
std::string CollectionDelete(const std::string& id);

struct TCollectionAddress {
    bool valid = false;  // false: the row stays empty
    QString kind;        // "货源信息", "车源信息", "专线信息"
    QString infoId;
    QString kindCode;  // as the main list codes it: "1" cargo, "2" vehicle, "3" special line
};
// Reads the kind and the information id from a collected page address
// (<site root>hy/hyxq-<id>.html, cy/cyxq-, zx/zxxq-).
TCollectionAddress ParseCollectionAddress(const QString& url, const QString& siteRoot);

}  // namespace RecordQueries
