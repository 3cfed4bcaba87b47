#pragma once
// What the area pickers (TFrmArea, TFrmProvince) decide, apart from their widgets: the tree of a
// region read from T_Provinces, the pick made in it, and the write-back of a pick into the window
// that opened the map, chosen by its CallerCode. Reads the cache; user-interface thread only.
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace AreaPick {

// The result of a pick. All three are empty when nothing was picked.
struct TAreaPick {
    QString PickedName;    // display name: the region's name and those below it, no separator
    QString PickedIdList;  // the picked area, its ancestors and (region or city) its children
    QString PickedId;      // the picked area alone
};

// Macau and Taiwan are picked on the map itself, the region with its cities in the id list as a
// region picked in its tree; nothing for any other name.
std::optional<TAreaPick> DirectPick(const QString& mapName);

// The name under which a map region is kept in T_Provinces: municipalities and the special
// regions as they are, the five autonomous regions with "区", every other province with "省".
QString ProvinceRootText(const QString& mapName);

// One node of a region's tree. id is the row's ID as decimal text; "0" when the row is unknown.
struct TAreaNode {
    QString name;
    QString id = QStringLiteral("0");
    std::vector<TAreaNode> children;
};

// The region (by its root text) with its cities and their counties, in query order. A region
// with no row is the root alone, with id "0".
TAreaNode LoadProvinceTree(const QString& rootText);

// The pick for a node, given the path from the root to it (1 to 3 nodes). IDs come from the tree
// rows themselves, so two areas of the same name never stand in for each other.
TAreaPick PickFromPath(const std::vector<const TAreaNode*>& path);

// ---- Write-back

// One row of the write-back table: the owner window's class, the widget that shows the name and
// the (hidden) one that holds the id value, and whether that value is the id list or the id.
struct TWriteBackTarget {
    const char* callerCode;
    const char* ownerClass;
    const char* displayTarget;
    const char* idTarget;
    bool idList;
};

// The target for a code ("1".."14"), or nothing.
const TWriteBackTarget* FindWriteBackTarget(const QString& callerCode);

// A window that opens the map states its class once, after it has named its two target widgets
// (objectName) as in the table. A class with Q_OBJECT needs no statement.
void RegisterCaller(QWidget* window, const QString& windowClass);
QString CallerClass(const QWidget* window);

// Writes the pick into owner by code: PickedName into the display target (its "text" property)
// and PickedIdList or PickedId into the id target. Nothing is written, and false returned, for a
// code outside the table, an owner of another class or a target the owner lacks.
bool WriteBack(QWidget* owner, const QString& callerCode, const TAreaPick& pick);

}  // namespace AreaPick
