// The area pickers on the delivered cache file: the tree of a region, the pick rules, the map
// window with its links, and the write-back into the window that opened it.
#include "AreaMap.h"
#include "AreaPick.h"
#include "CacheCopy.h"
#include "DataHelpers.h"
#include "ModalAction.h"
#include "ProvinceTreeMenu.h"
#include "RecordSet.h"
#include "SqlText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <functional>
#include <utility>

namespace {

using AreaPick::TAreaNode;
using AreaPick::TAreaPick;

// A window that opens the map, with the two targets of its caller codes.
class TCaller : public QWidget {
public:
    // The edit and the label get the object names the test passes, so each case chooses which pair
    // of targets a given caller code should hit for the registered window class.
    TCaller(const QString& windowClass, const char* display, const char* ids)
    {
        AreaPick::RegisterCaller(this, windowClass);
        edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(display));
        label = new QLabel(this);
        label->setObjectName(QLatin1String(ids));
    }
    QLineEdit* edit;
    QLabel* label;
};

// Searches one level only; returns the direct child with exactly this name, or nullptr.
const TAreaNode* Child(const TAreaNode& parent, const QString& name)
{
    for (const TAreaNode& child : parent.children)
        if (child.name == name) return &child;
    return nullptr;
}

// Expands every ancestor and scrolls to the first match so the item has a visible rectangle, then
// clicks once and double-clicks at its centre. On no match the ASSERT returns from this helper
// only, and the calling test goes on with a recorded failure.
void DoubleClickNode(TFrmProvince* province, const QString& name)
{
    const auto items = province->tv1->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(items.isEmpty()) << name.toStdString();
    // Under a collapsed parent the item has an empty visual rectangle, and the clicks would land
    // elsewhere.
    for (QTreeWidgetItem* up = items.first()->parent(); up; up = up->parent()) up->setExpanded(true);
    province->tv1->scrollToItem(items.first());
    const QRect rect = province->tv1->visualItemRect(items.first());
    // The single click selects and focuses the item before the double click, as a user's would.
    QTest::mouseClick(province->tv1->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(province->tv1->viewport(), Qt::LeftButton, {}, rect.center());
}

TEST(AreaPickRules, MapNamesBecomeTheNamesOfTheTree)
{
    // Each map name on the left must give the tree root on the right: some names stay as they are,
    // some get 区 appended, the others 省.
    const std::pair<const char*, const char*> cases[] = {
        {"北京", "北京"},       {"台湾", "台湾"},   {"香港", "香港"},   {"广西", "广西区"},
        {"内蒙古", "内蒙古区"}, {"新疆", "新疆区"}, {"河北", "河北省"}, {"黑龙江", "黑龙江省"},
    };
    for (const auto& [map, root] : cases)
        EXPECT_EQ(AreaPick::ProvinceRootText(QString::fromUtf8(map)), QString::fromUtf8(root)) << map;
    // A province is not picked straight from the map; as the search test below shows, it goes
    // through its tree window.
    EXPECT_FALSE(AreaPick::DirectPick(QStringLiteral("河北")));
}

class AreaPickTree : public ::testing::Test {
protected:
    // Stops the test when the cache copy could not be made, since every pick below reads areas
    // from it.
    void SetUp() override { ASSERT_TRUE(m_cache.Ok()); }
    TCacheCopy m_cache;
};

TEST_F(AreaPickTree, RegionCityAndCountyPicks)
{
    const TAreaNode hebei = AreaPick::LoadProvinceTree(QStringLiteral("河北省"));
    ASSERT_EQ(hebei.id, QStringLiteral("3"));
    const TAreaNode* city = Child(hebei, QStringLiteral("石家庄市"));
    ASSERT_TRUE(city);
    const TAreaNode* county = Child(*city, QStringLiteral("长安区"));
    ASSERT_TRUE(county);

    // A path of one node picks the region: its own ID, then the IDs GetChildAreaIds gives for it.
    const TAreaPick region = AreaPick::PickFromPath({&hebei});
    EXPECT_EQ(region.PickedName, QStringLiteral("河北省"));
    EXPECT_EQ(region.PickedId, QStringLiteral("3"));
    EXPECT_EQ(region.PickedIdList, QStringLiteral("3,") + QString::fromStdString(GetChildAreaIds("3")));

    const TAreaPick town = AreaPick::PickFromPath({&hebei, city});
    EXPECT_EQ(town.PickedName, QStringLiteral("河北省石家庄市"));
    EXPECT_EQ(town.PickedId, QStringLiteral("130100"));
    // A city path lists the region ID, the city ID and then its counties; only the start of the
    // list is checked.
    EXPECT_TRUE(town.PickedIdList.startsWith(QStringLiteral("3,130100,130102,")));

    const TAreaPick district = AreaPick::PickFromPath({&hebei, city, county});
    EXPECT_EQ(district.PickedName, QStringLiteral("河北省石家庄市长安区"));
    // A county path lists region, city and county with nothing after them, and PickedId is always
    // the last node's ID.
    EXPECT_EQ(district.PickedIdList, QStringLiteral("3,130100,130102"));
    EXPECT_EQ(district.PickedId, QStringLiteral("130102"));
}

TEST_F(AreaPickTree, AreaOfACommonNameKeepsItsOwnId)
{
    // 长安区 lies under 石家庄市 and under 西安市; the name alone would find the first.
    const TAreaNode shaanxi = AreaPick::LoadProvinceTree(QStringLiteral("陕西省"));
    const TAreaNode* xian = Child(shaanxi, QStringLiteral("西安市"));
    ASSERT_TRUE(xian);
    const TAreaNode* changan = Child(*xian, QStringLiteral("长安区"));
    ASSERT_TRUE(changan);
    // The pick comes from the nodes of the path, not from a name lookup, so it keeps 610116 under
    // 27 and 610100.
    const TAreaPick pick = AreaPick::PickFromPath({&shaanxi, xian, changan});
    EXPECT_EQ(pick.PickedId, QStringLiteral("610116"));
    EXPECT_EQ(pick.PickedIdList, QStringLiteral("27,610100,610116"));
}

TEST_F(AreaPickTree, RegionWithoutChildrenAndUnknownRegionPickThemselvesAlone)
{
    // Removes every child row of region 30 from the cache copy; the test takes "1" as success.
    ASSERT_EQ(ExecCacheSql("delete from T_Provinces where Fid=30"), "1");
    const TAreaNode ningxia = AreaPick::LoadProvinceTree(QStringLiteral("宁夏区"));
    EXPECT_TRUE(ningxia.children.empty());
    const TAreaPick pick = AreaPick::PickFromPath({&ningxia});
    EXPECT_EQ(pick.PickedIdList, QStringLiteral("30"));
    EXPECT_EQ(pick.PickedId, QStringLiteral("30"));

    // Unknown: ID 0 without children, never the top-level rows (whose parent is 0).
    const TAreaNode unknown = AreaPick::LoadProvinceTree(QStringLiteral("某某省"));
    EXPECT_TRUE(unknown.children.empty());
    const TAreaPick none = AreaPick::PickFromPath({&unknown});
    // With no children the list is the region's own ID alone; for an unknown name that ID is 0 and
    // the name stays as it was given.
    EXPECT_EQ(none.PickedIdList, QStringLiteral("0"));
    EXPECT_EQ(none.PickedId, QStringLiteral("0"));
    EXPECT_EQ(none.PickedName, QStringLiteral("某某省"));
}

TEST(AreaPickWriteBack, WritesByCodeIntoTheRightClassOnly)
{
    const TAreaPick pick{QStringLiteral("河北省石家庄市"), QStringLiteral("3,130100,130102"),
                         QStringLiteral("130100")};

    TCaller search(QStringLiteral("TFrmSearch"), "edtEndAddress", "lblEndAddress");
    // Code 8 on a TFrmSearch caller writes the name into the edit and the whole ID list into the
    // label.
    EXPECT_TRUE(AreaPick::WriteBack(&search, QStringLiteral("8"), pick));
    EXPECT_EQ(search.edit->text(), pick.PickedName);
    EXPECT_EQ(search.label->text(), pick.PickedIdList);

    TCaller order(QStringLiteral("TfrmEditOrder"), "cxtxtdtStartAddress", "cxlblStartAddress");
    EXPECT_TRUE(AreaPick::WriteBack(&order, QStringLiteral("11"), pick));
    // Code 11 on a TfrmEditOrder caller puts only PickedId into its label, not the list.
    EXPECT_EQ(order.label->text(), pick.PickedId);

    // Another window's code, a code outside the table, no code: nothing is written.
    TCaller car(QStringLiteral("TEditCarform"), "cxtxtdtStartAddress", "cxlblStartAddress");
    // Code 3 is taken from a TEditSourceform caller in the map test below, so this case shows that
    // a code is tied to the window class; the edit must stay empty after each refusal.
    for (const char* code : {"3", "15", "0", ""}) {
        EXPECT_FALSE(AreaPick::WriteBack(&car, QLatin1String(code), pick)) << code;
        EXPECT_TRUE(car.edit->text().isEmpty());
    }
}

// Same cache setup as AreaPickTree, under its own name for the window tests.
class AreaMapWindow : public AreaPickTree {};

TEST_F(AreaMapWindow, ShowsTheMapWithThirtyFourRegionLinks)
{
    TFrmArea map;
    EXPECT_EQ(map.windowTitle(), QStringLiteral("中国地图"));
    // Window and picture share kMapWidth by kMapHeight, and each of the 34 links must lie inside
    // the window.
    EXPECT_EQ(map.size(), QSize(TFrmArea::kMapWidth, TFrmArea::kMapHeight));
    ASSERT_FALSE(TFrmArea::MapPicturePath().isEmpty());
    EXPECT_EQ(map.imgMap->pixmap().size(), QSize(TFrmArea::kMapWidth, TFrmArea::kMapHeight));
    const QList<QPushButton*> links = map.MapLinks();
    EXPECT_EQ(links.size(), 34);
    for (QPushButton* link : links)
        EXPECT_TRUE(map.rect().contains(link->geometry())) << link->text().toStdString();
    ASSERT_TRUE(map.MapLink(QStringLiteral("黑龙江")));
    EXPECT_EQ(map.MapLink(QStringLiteral("黑龙江"))->geometry().topLeft(), QPoint(528, 80));
}

TEST_F(AreaMapWindow, TaiwanAndMacauArePickedOnTheMap)
{
    // These two regions are picked on the map at once: one click closes it and writes name and ID
    // through caller code 3, with no tree window.
    for (const auto& [name, id] : {std::pair{"台湾", "34"}, std::pair{"澳门", "33"}}) {
        TCaller caller(QStringLiteral("TEditSourceform"), "cxtxtdtStartAddress", "cxlblStartAddress");
        TFrmArea map(&caller);
        map.CallerCode = QStringLiteral("3");
        const QString region = QString::fromUtf8(name);
        // The action is set before exec, because exec does not return until the map has closed.
        const auto onMap = OnModal<TFrmArea>([region](TFrmArea* shown) { shown->MapLink(region)->click(); });
        map.exec();
        EXPECT_EQ(caller.edit->text(), region);
        EXPECT_EQ(caller.label->text(), QLatin1String(id));
    }
}

TEST_F(AreaMapWindow, CountyDoubleClickedInTheTreeClosesBothWindows)
{
    TCaller caller(QStringLiteral("TFrmSearch"), "edtStartAddress", "lblStartAddress");
    TFrmArea map(&caller);
    map.CallerCode = QStringLiteral("7");
    bool treeShown = false;
    // The tree opens modally from the map's click, so its action is set inside the map's action
    // and before the click.
    const auto onMap = OnModal<TFrmArea>([&treeShown](TFrmArea* shown) {
        const auto onTree = OnModal<TFrmProvince>([&treeShown](TFrmProvince* province) {
            // Checked inside the tree's own loop: its title names the map region, and its single
            // root is 河北省, already expanded.
            treeShown = province->windowTitle() == QStringLiteral("选择地区：河北") &&
                        province->tv1->topLevelItem(0)->text(0) == QStringLiteral("河北省") &&
                        province->tv1->topLevelItem(0)->isExpanded();
            DoubleClickNode(province, QStringLiteral("长安区"));
        });
        shown->MapLink(QStringLiteral("河北"))->click();
    });
    map.exec();
    // A county double-click closes the tree and the map, and code 7 writes the full name and the
    // ID list; PickedId is the county's.
    EXPECT_TRUE(treeShown);
    EXPECT_FALSE(map.isVisible());
    EXPECT_EQ(caller.edit->text(), QStringLiteral("河北省石家庄市长安区"));
    EXPECT_EQ(caller.label->text(), QStringLiteral("3,130100,130102"));
    EXPECT_EQ(map.PickedId, QStringLiteral("130102"));
}

TEST_F(AreaMapWindow, TreeClosedWithoutPickKeepsTheMapAndMapClosedWithoutPickKeepsTheCallersArea)
{
    // However the map is closed without a pick, the area chosen before stays.
    const std::pair<const char*, std::function<void(TFrmArea*)>> closings[] = {
        {"Esc", [](TFrmArea* shown) { QTest::keyClick(shown, Qt::Key_Escape); }},
        {"close button", [](TFrmArea* shown) { shown->close(); }},
    };
    for (const auto& closing : closings) {
        const char* how = closing.first;
        const auto& closeMap = closing.second;
        TCaller caller(QStringLiteral("TEditCarform"), "cxtxtdtEndAddress", "cxlblEndAddress");
        caller.edit->setText(QStringLiteral("杭州市"));
        caller.label->setText(QStringLiteral("330100"));
        TFrmArea map(&caller);
        map.CallerCode = QStringLiteral("2");
        bool mapStayed = false;
        // The tree is closed without a pick, which must leave the map shown; then the map is
        // closed without a pick by the way under test.
        const auto onMap = OnModal<TFrmArea>([&mapStayed, &closeMap](TFrmArea* shown) {
            const auto onTree = OnModal<TFrmProvince>([](TFrmProvince* province) { province->close(); });
            shown->MapLink(QStringLiteral("浙江"))->click();
            // Read after the click has returned, that is after the tree's modal loop ended.
            mapStayed = shown->isVisible();
            closeMap(shown);
        });
        map.exec();
        EXPECT_TRUE(mapStayed) << how;
        EXPECT_FALSE(map.isVisible()) << how;
        // The caller's earlier 杭州市 and 330100 must survive both closings.
        EXPECT_EQ(caller.edit->text(), QStringLiteral("杭州市")) << how;
        EXPECT_EQ(caller.label->text(), QStringLiteral("330100")) << how;
    }
}

TEST_F(AreaMapWindow, ASpecialRegionPickedForASearchFindsEntriesOfItsCities)
{
    // 香港 through its tree (the region itself double-clicked), 澳门 and 台湾 on the map at once;
    // each must reach an entry published in one of its cities, as a province does.
    const struct {
        const char* name;
        const char* id;
        const char* city;
    } regions[] = {{"香港", "32", "810100"}, {"澳门", "33", "820100"}, {"台湾", "34", "710100"}};
    // Four rows each start in a different city: one each for 香港, 澳门 and 台湾, and 130100 under 河北,
    // so each region's filter must find its own row and not the others.
    ASSERT_EQ(ExecCacheSql("insert into T_SourceInformation(InforId,StartArea,ArrivedArea,UserId,AddTime) "
                           "values(1,810100,9,5,'2024-05-03 09:00:00'),(2,820100,9,5,'2024-05-03 09:00:00'),"
                           "(3,710100,9,5,'2024-05-03 09:00:00'),(4,130100,9,5,'2024-05-03 09:00:00')"),
              "1");
    for (const auto& region : regions) {
        const QString name = QString::fromUtf8(region.name);
        TCaller caller(QStringLiteral("TFrmSearch"), "edtStartAddress", "lblStartAddress");
        TFrmArea map(&caller);
        map.CallerCode = QStringLiteral("7");
        const auto onMap = OnModal<TFrmArea>([name](TFrmArea* shown) {
            // Regions picked on the map need only the click; for the others a tree action that
            // double-clicks the region's own node is set before the click.
            if (AreaPick::DirectPick(name)) return shown->MapLink(name)->click();
            const auto onTree =
                OnModal<TFrmProvince>([name](TFrmProvince* province) { DoubleClickNode(province, name); });
            shown->MapLink(name)->click();
        });
        map.exec();
        EXPECT_EQ(caller.edit->text(), name);
        EXPECT_EQ(map.PickedId, QLatin1String(region.id));
        const QString children = QString::fromStdString(GetChildAreaIds(region.id));
        ASSERT_FALSE(children.isEmpty()) << region.name;
        // The region ID, a comma, then its child IDs: the same form as a province pick.
        EXPECT_EQ(caller.label->text(), QLatin1String(region.id) + QLatin1Char(',') + children);

        // The label's ID list becomes the in(...) filter of the query; the test stops when
        // SqlNumberList gives no value.
        const auto filter = SqlNumberList(caller.label->text().toStdString());
        ASSERT_TRUE(filter) << region.name;
        const auto found =
            QueryCacheTable("select StartArea from T_SourceInformation where StartArea in(" + *filter + ")");
        ASSERT_TRUE(found);
        // Exactly one row, the one started in the region's own city.
        EXPECT_EQ(found->RowCount(), 1) << region.name;
        EXPECT_EQ(found->FieldByName("StartArea"), region.city) << region.name;
    }
}

}  // namespace
