// The main window's area tree: what a double click opens and keeps open, and the special regions
// (香港, 澳门, 台湾) filtering by their cities as a province does.
#include "MainWindowFixture.h"

#include "DataHelpers.h"

#include <QRadioButton>
#include <QTreeWidget>

namespace {

const QDateTime kTreeNow(QDate(2024, 5, 3), QTime(10, 15, 30));

class MainAreaTree : public MainWindowFixture {};

TEST_F(MainAreaTree, DoubleClickOnTheCountryKeepsTheTreeOpen)
{
    TMainForm& form = ShowForm(kTreeNow);
    QTreeWidgetItem* country = form.tvNavTree->topLevelItem(0);
    ASSERT_NE(country, nullptr);
    ASSERT_TRUE(country->isExpanded());

    // QTreeWidget expands or folds an item on double click by default, so two rounds catch a
    // toggle that would show the node folded after either the first or the second click.
    for (int round = 0; round < 2; ++round) {
        DoubleClick(form.tvNavTree, country);
        EXPECT_TRUE(country->isExpanded()) << "double click " << round + 1;
        EXPECT_EQ(form.State().ScopeName, QStringLiteral("全国"));
        EXPECT_EQ(form.State().ScopeAreaIds, QStringLiteral("0"));
    }
    // The provinces stay reachable.
    QTreeWidgetItem* jiangsu = FindNode(form.tvNavTree, QStringLiteral("江苏省"));
    ASSERT_NE(jiangsu, nullptr);
    // visualItemRect gives an empty rectangle for a row hidden under a folded parent, so a
    // non-empty one shows the country stayed open.
    EXPECT_FALSE(form.tvNavTree->visualItemRect(jiangsu).isEmpty());
}

TEST_F(MainAreaTree, DoubleClickOnAProvinceOpensItAndASecondOneKeepsItOpen)
{
    const QDateTime added = kTreeNow.addSecs(-3600);
    // Only source 1 lies in Jiangsu. The second source is one second older, so the list order is
    // fixed.
    AddSource(1, Area::kNanjing, Area::kShanghai, added);
    AddSource(2, Area::kBeijingDongcheng, Area::kShanghai, added.addSecs(-1));
    TMainForm& form = ShowForm(kTreeNow);
    QTreeWidgetItem* country = form.tvNavTree->topLevelItem(0);
    QTreeWidgetItem* jiangsu = FindNode(form.tvNavTree, QStringLiteral("江苏省"));
    ASSERT_NE(jiangsu, nullptr);
    // The province starts folded, so the first double click has to open it and the second must not
    // fold it again.
    ASSERT_FALSE(jiangsu->isExpanded());

    for (int round = 0; round < 2; ++round) {
        DoubleClick(form.tvNavTree, jiangsu);
        EXPECT_TRUE(jiangsu->isExpanded()) << "double click " << round + 1;
        EXPECT_TRUE(country->isExpanded()) << "double click " << round + 1;
        EXPECT_EQ(form.bsknlblTitle->text(), QStringLiteral("查询范围：江苏省"));
        // The Jiangsu scope filters out the Beijing source, leaving id 1 alone.
        EXPECT_EQ(Column(ListColumn::Id), QStringList{QStringLiteral("1")});
    }
    // The arrow still folds it.
    jiangsu->setExpanded(false);
    // With the province folded, a double click on the country returns the scope to the whole
    // country.
    DoubleClick(form.tvNavTree, country);
    EXPECT_TRUE(country->isExpanded());
    // The country scope covers both sources again.
    EXPECT_EQ(Column(ListColumn::Id).size(), 2);
}

TEST_F(MainAreaTree, SpecialRegionsFilterByTheirCitiesLikeAProvince)
{
    // Their cities are numbered under the region's code (81, 82, 71): first city = code * 10000 + 100.
    const struct {
        const char* name;
        int id;
        int firstCity;
    } regions[] = {{"香港", 32, 810100}, {"澳门", 33, 820100}, {"台湾", 34, 710100}};
    const QDateTime added = kTreeNow.addSecs(-3600);
    // Each region takes two keys: its own source, then its first city's source. Keys run 1/2, 3/4
    // and 5/6, and the Nanjing source below gets 7.
    int key = 1;
    for (const auto& region : regions) {
        AddSource(key++, region.id, Area::kShanghai, added);
        AddSource(key++, region.firstCity, Area::kShanghai, added.addSecs(-1));
    }
    // The Nanjing source is older than all the others and must never appear under a region's
    // scope.
    AddSource(key, Area::kNanjing, Area::kShanghai, added.addSecs(-2));
    TMainForm& form = ShowForm(kTreeNow);
    form.rbSourceInfo->click();

    for (const auto& region : regions) {
        const QString name = QString::fromUtf8(region.name);
        const QString city = QString::number(region.firstCity);
        // Before the UI is touched, this checks that the region's child-id list begins with its
        // first city. rfind with position 0 matches only a prefix.
        ASSERT_EQ(GetChildAreaIds(std::to_string(region.id)).rfind(city.toStdString(), 0), 0u) << region.name;
        DoubleClick(form.tvNavTree, FindNode(form.tvNavTree, name));
        EXPECT_EQ(form.State().ScopeName, name);
        EXPECT_TRUE(form.State().ScopeAreaIds.split(QLatin1Char(',')).contains(city)) << region.name;
        const QStringList ids = Column(ListColumn::Id);
        // The two rows are the region's own source and its city's source. The Nanjing source is
        // excluded.
        EXPECT_EQ(ids.size(), 2) << region.name;
    }
}

}  // namespace
