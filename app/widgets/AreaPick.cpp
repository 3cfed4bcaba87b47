/*
 * Holds the pickers' logic apart from their widgets. Region trees come from T_Provinces in the
 * local cache, two levels below the root. A pick joins the names along a path and lists its ids,
 * adding the children of a region or city. The write-back finds a table row by caller code, checks
 * the owner's class (from RegisterCaller's property, else its meta-object) and sets the "text" of
 * two named descendants.
 */
#include "AreaPick.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "SqlText.h"

#include <QMetaObject>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace AreaPick {

namespace {

// Dynamic property in which RegisterCaller stores a window's class name.
constexpr const char* kCallerClassProperty = "kxWindowClass";

// The cache's rows under `parentId`, as nodes without children.
std::vector<TAreaNode> ChildRows(const QString& parentId, const char* whereFid)
{
    std::vector<TAreaNode> nodes;
    // The parent id must be a number; otherwise no statement is built and no rows come back. It is
    // appended unquoted after whereFid, which the caller supplies as the where clause up to the
    // value.
    const std::optional<std::string> id = SqlNumber(parentId.toStdString());
    if (!id) return nodes;
    const auto rows =
        QueryCacheTable(std::string("select ID,Province_city,Fid from T_Provinces ") + whereFid + *id);
    // A failed query also gives no nodes; the nodes made here have no children of their own.
    if (!rows) return nodes;
    for (rows->First(); !rows->Eof(); rows->Next())
        nodes.push_back({QString::fromStdString(rows->FieldByName("Province_city")),
                         QString::fromStdString(rows->FieldByName("ID")),
                         {}});
    return nodes;
}

// "," + the children of the area, or nothing; an unknown area (0) has none.
QString ChildSuffix(const QString& id)
{
    // Example: if GetChildAreaIds returns "101,102", the suffix is ",101,102"; an empty answer
    // gives no comma at all.
    if (id.isEmpty() || id == QLatin1String("0")) return {};
    const QString children = QString::fromStdString(GetChildAreaIds(id.toStdString()));
    return children.isEmpty() ? QString() : QLatin1Char(',') + children;
}

// Two codes per window, odd for departure and even for arrival. Only the search and car-management
// windows (codes 7 to 10) receive the whole id list; the others get the single id.
const TWriteBackTarget kTargets[] = {
    {"1", "TEditCarform", "cxtxtdtStartAddress", "cxlblStartAddress", false},
    {"2", "TEditCarform", "cxtxtdtEndAddress", "cxlblEndAddress", false},
    {"3", "TEditSourceform", "cxtxtdtStartAddress", "cxlblStartAddress", false},
    {"4", "TEditSourceform", "cxtxtdtEndAddress", "cxlblEndAddress", false},
    {"5", "TEditSpecialform", "cxtxtdtStartAddress", "cxlblStartAddress", false},
    {"6", "TEditSpecialform", "cxtxtdtEndAddress", "cxlblEndAddress", false},
    {"7", "TFrmSearch", "edtStartAddress", "lblStartAddress", true},
    {"8", "TFrmSearch", "edtEndAddress", "lblEndAddress", true},
    {"9", "TCarManageform", "cxtxtdtStartAddress", "cxlblStartAddress", true},
    {"10", "TCarManageform", "cxtxtdtEndAddress", "cxlblEndAddress", true},
    {"11", "TfrmEditOrder", "cxtxtdtStartAddress", "cxlblStartAddress", false},
    {"12", "TfrmEditOrder", "cxtxtdtEndAddress", "cxlblEndAddress", false},
    {"13", "TfrmOrderManage", "cxtxtdtStartAddress", "cxlblStartAddress", false},
    {"14", "TfrmOrderManage", "cxtxtdtEndAddress", "cxlblEndAddress", false},
};

}  // namespace

std::optional<TAreaPick> DirectPick(const QString& mapName)
{
    // Example: "台湾" gives PickedName "台湾", PickedId "34", and PickedIdList "34" followed by
    // ChildSuffix("34").
    QString id;
    if (mapName == QStringLiteral("澳门"))
        id = QStringLiteral("33");
    else if (mapName == QStringLiteral("台湾"))
        id = QStringLiteral("34");
    else
        return std::nullopt;
    // Picked like any region from its tree: entries are kept under the region's cities too.
    return TAreaPick{mapName, id + ChildSuffix(id), id};
}

QString ProvinceRootText(const QString& mapName)
{
    static const QStringList kAsIs = {QStringLiteral("北京"), QStringLiteral("重庆"), QStringLiteral("天津"),
                                      QStringLiteral("上海"), QStringLiteral("香港"), QStringLiteral("澳门"),
                                      QStringLiteral("台湾")};
    static const QStringList kRegions = {QStringLiteral("广西"), QStringLiteral("内蒙古"),
                                         QStringLiteral("西藏"), QStringLiteral("宁夏"),
                                         QStringLiteral("新疆")};
    // Checked in this order: "上海" stays as it is, "广西" becomes "广西区", and "河南" becomes "河南省".
    if (kAsIs.contains(mapName)) return mapName;
    if (kRegions.contains(mapName)) return mapName + QStringLiteral("区");
    return mapName + QStringLiteral("省");
}

TAreaNode LoadProvinceTree(const QString& rootText)
{
    TAreaNode root{rootText, QStringLiteral("0"), {}};
    const auto rows = QueryCacheTable("select ID,Province_city,Fid from T_Provinces where Province_city=" +
                                      SqlQuote(rootText.toStdString()));
    if (!rows) return root;
    root.id = QString::fromStdString(rows->FieldByName("ID"));
    root.children = ChildRows(root.id, "where Fid=");
    // One query per city fills in its counties, so the tree is at most three levels deep.
    for (TAreaNode& city : root.children) city.children = ChildRows(city.id, "where\tFid=");
    return root;
}

TAreaPick PickFromPath(const std::vector<const TAreaNode*>& path)
{
    TAreaPick pick;
    // An empty path, or one longer than three, gives the empty pick.
    if (path.empty() || path.size() > 3) return pick;
    QStringList ids;
    for (const TAreaNode* node : path) {
        // Example: province "A" with id 10 and city "B" with id 101 give name "AB" and ids
        // "10,101", then the city's children. A county with id 1011 below would give "10,101,1011"
        // with no suffix.
        pick.PickedName += node->name;
        ids << node->id;
    }
    pick.PickedId = path.back()->id;
    pick.PickedIdList = ids.join(QLatin1Char(','));
    // A county's own children are not part of the list.
    if (path.size() < 3) pick.PickedIdList += ChildSuffix(pick.PickedId);
    return pick;
}

const TWriteBackTarget* FindWriteBackTarget(const QString& callerCode)
{
    for (const TWriteBackTarget& target : kTargets)
        if (callerCode == QLatin1String(target.callerCode)) return &target;
    return nullptr;
}

void RegisterCaller(QWidget* window, const QString& windowClass)
{
    if (window) window->setProperty(kCallerClassProperty, windowClass);
}

QString CallerClass(const QWidget* window)
{
    if (!window) return {};
    const QVariant registered = window->property(kCallerClassProperty);
    // A registered class wins over the meta-object's name, which for a class without Q_OBJECT is
    // that of its nearest Q_OBJECT base.
    if (registered.isValid()) return registered.toString();
    return QString::fromLatin1(window->metaObject()->className());
}

bool WriteBack(QWidget* owner, const QString& callerCode, const TAreaPick& pick)
{
    const TWriteBackTarget* target = FindWriteBackTarget(callerCode);
    if (!target || !owner || CallerClass(owner) != QLatin1String(target->ownerClass)) return false;
    // findChild searches every descendant by object name, not only direct children.
    QObject* display = owner->findChild<QObject*>(QLatin1String(target->displayTarget));
    QObject* id = owner->findChild<QObject*>(QLatin1String(target->idTarget));
    if (!display || !id) return false;
    // Set through the "text" property, so a line edit and a label take the value alike without
    // casts.
    display->setProperty("text", pick.PickedName);
    id->setProperty("text", target->idList ? pick.PickedIdList : pick.PickedId);
    return true;
}

}  // namespace AreaPick
