// What the main window's list shows besides its rows: the order chosen by a header click, the
// summary of the active filter and search with its clear button, F5, alike entries collapsed into
// one row, and the entries the user has contacted, marked across restarts.
#include "MainWindowFixture.h"

#include "DataModuleCell.h"
#include "MainListGrid.h"
#include "MainLists.h"
#include "MySearchRecord.h"
#include "QtPrint.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The fixed now given to ShowForm; every entry is stamped relative to it, so the order by time is
// known.
const QDateTime kViewNow(QDate(2024, 5, 3), QTime(10, 15, 30));

// Rows of a collapsed group other than its first are hidden, not removed, so only unhidden rows
// are what the user sees.
QStringList VisibleIds(const TMainForm& form)
{
    QStringList ids;
    for (int row = 0; row < form.GridRowCount(); ++row)
        if (!form.ListGrid->isRowHidden(row)) ids << form.GridCell(row, ListColumn::Id);
    return ids;
}

// The click lands in the middle of the section in viewport coordinates, so the header's own click
// handling decides the sort, as for a user.
void ClickHeader(TMainForm& form, int column)
{
    QHeaderView* header = form.ListGrid->horizontalHeader();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

}  // namespace

class MainListView : public MainWindowFixture {};

TEST_F(MainListView, HeaderClickOrdersTheListAndPagingFollows)
{
    // Departures alternate between three areas; the newest is 1.
    const int areas[] = {Area::kShanghai, Area::kBeijing, Area::kNanjing};
    // Entry i departs from areas[i % 3] and is i minutes old, so 1 is the newest and each area
    // holds ten entries.
    for (int i = 1; i <= 30; ++i)
        AddSource(i, areas[i % 3], Area::kShanghai, kViewNow.addSecs(-60 * i), "货" + std::to_string(i));
    TMainForm& form = ShowForm(kViewNow);
    form.rbSourceInfo->click();
    EXPECT_EQ(form.ListGrid->horizontalHeader()->sortIndicatorSection(), ListColumn::AddTime);
    EXPECT_EQ(form.GridCell(0, ListColumn::Id), QStringLiteral("1"));

    ClickHeader(form, ListColumn::Start);  // Beijing (1) first, newest first within an area
    EXPECT_EQ(form.ListGrid->horizontalHeader()->sortIndicatorSection(), ListColumn::Start);
    EXPECT_EQ(form.ListGrid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(form.GridCell(0, ListColumn::Id), QStringLiteral("1"));
    EXPECT_EQ(form.GridCell(1, ListColumn::Id), QStringLiteral("4"));
    EXPECT_EQ(Pages(), QStringLiteral("2/1"));
    // Ascending by area gives ten Beijing, then ten Shanghai, then ten Nanjing entries. Rows 28 to
    // 30 are the last three of Nanjing's 2, 5, …, 29, newest first: 23, 26, 29.
    form.btn3->click();  // page 2 goes on in the same order: the last of Nanjing (320100)
    EXPECT_EQ(Column(ListColumn::Id),
              QStringList({QStringLiteral("23"), QStringLiteral("26"), QStringLiteral("29")}));

    // A second click on the same header turns the direction; descending puts Nanjing first, whose
    // newest entry is 2.
    ClickHeader(form, ListColumn::Start);  // the other way round, from page 1
    EXPECT_EQ(form.ListGrid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Pages(), QStringLiteral("2/1"));
    EXPECT_EQ(form.GridCell(0, ListColumn::Id), QStringLiteral("2"));

    ClickHeader(form, ListColumn::AddTime);  // back to newest first
    EXPECT_EQ(form.GridCell(0, ListColumn::Id), QStringLiteral("1"));
    // A second click on the time column gives oldest first, so entry 30 leads.
    ClickHeader(form, ListColumn::AddTime);
    EXPECT_EQ(form.GridCell(0, ListColumn::Id), QStringLiteral("30"));
}

TEST_F(MainListView, SummaryNamesTheFilterAndOneClickClearsIt)
{
    AddSource(1, Area::kNanjing, Area::kBeijing, kViewNow.addSecs(-60));
    AddSource(2, Area::kShanghai, Area::kBeijing, kViewNow.addSecs(-120));
    // The search button receives this fixed result text instead of showing the dialog.
    WindowOpeners::SetSearchRunner([](QWidget*, const QString&, const QString&, const QString&) {
        return QStringLiteral("1-9-1-1-0");  // Shanghai to Beijing, in the cache
    });
    TMainForm& form = ShowForm(kViewNow);
    TMainLists& lists = form.Lists();
    // With no filter and no search, the summary label and its clear button are hidden.
    EXPECT_FALSE(lists.lblFilter->isVisibleTo(&form));
    EXPECT_FALSE(lists.btnClearFilter->isVisibleTo(&form));

    const auto found =
        form.tvNavTree->findItems(QStringLiteral("江苏省"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(found.isEmpty());
    // Double-clicking a province node filters by departure; only entry 1 departs from Nanjing, in
    // Jiangsu.
    form.tvNavTree->setCurrentItem(found.first());
    form.tvNavTreeDblClick();
    EXPECT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("1")}));
    EXPECT_TRUE(lists.lblFilter->isVisibleTo(&form));
    EXPECT_EQ(lists.lblFilter->text(), QStringLiteral("当前筛选 出发地：江苏省"));

    // Clearing shows both entries again and resets the scope to the whole country, stored as "0".
    lists.btnClearFilter->click();
    EXPECT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_FALSE(lists.lblFilter->isVisibleTo(&form));
    EXPECT_EQ(form.bsknlblTitle->text(), QStringLiteral("查询范围：全国"));
    EXPECT_EQ(form.State().ScopeAreaIds, QStringLiteral("0"));

    // The search keeps only the Shanghai departure, so entry 2 alone is listed and the summary
    // names the route.
    form.btnSourceSearch->click();
    EXPECT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("2")}));
    EXPECT_EQ(lists.FilterSummary(), QStringLiteral("搜索：上海 → 北京"));
    // Clearing a search restores the full list but leaves the chosen list kind as it was.
    lists.btnClearFilter->click();
    EXPECT_TRUE(form.rbSourceInfo->isChecked());  // the kind stays
    EXPECT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_TRUE(lists.FilterSummary().isEmpty());
}

TEST_F(MainListView, ASearchRecordRunsAgainInTheList)
{
    AddSource(1, Area::kNanjing, Area::kBeijing, kViewNow.addSecs(-60));
    AddSource(2, Area::kShanghai, Area::kBeijing, kViewNow.addSecs(-120));
    TMainForm& form = ShowForm(kViewNow);
    // Switching to the vehicle list first shows that running a record again picks the cargo list
    // itself.
    form.rbCarInfo->click();
    // The record must be stored for the session user before the records window opens, or it would
    // list nothing to run.
    ASSERT_EQ(AddSearchRecord("1", std::to_string(Area::kShanghai), std::to_string(Area::kBeijing), "", "",
                              SessionUserId),
              1);

    TfrmMySearchRecord records(&form);
    records.show();
    ASSERT_GE(records.ListGrid->rowCount(), 1);
    // Running the first record again switches the main window to cargo and shows the same result
    // and summary as a fresh search.
    EXPECT_TRUE(records.RunAgain(0));
    EXPECT_TRUE(form.rbSourceInfo->isChecked());
    EXPECT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("2")}));
    EXPECT_EQ(form.Lists().FilterSummary(), QStringLiteral("搜索：上海 → 北京"));
}

TEST_F(MainListView, F5ShowsWhatTheCacheHoldsNowWhereTheUserIs)
{
    AddSource(1, Area::kNanjing, Area::kBeijing, kViewNow.addSecs(-60), "钢材");
    AddSource(2, Area::kShanghai, Area::kBeijing, kViewNow.addSecs(-120), "水泥");
    TMainForm& form = ShowForm(kViewNow);
    // Row 1 holds entry 2, the older of the two.
    form.ListGrid->selectRow(1);
    // Entry 3 reaches the cache after the form was filled and is the newest, so F5 must fetch it
    // and put it on top.
    AddSource(3, Area::kNanjing, Area::kBeijing, kViewNow.addSecs(-30), "化肥");
    QTest::keyClick(&form, Qt::Key_F5);
    EXPECT_EQ(Column(ListColumn::Id),
              QStringList({QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2")}));
    // The selection follows the entry rather than the row index: entry 2 moved from row 1 to row
    // 2.
    EXPECT_EQ(form.Lists().ListGrid->SelectedRows(), std::set<int>({2}));  // entry 2 stays selected
}

TEST_F(MainListView, AlikeEntriesCollapseIntoOneRowThatOpens)
{
    // Entries 1, 2 and 4 share one route and entry 3 has another. Collapsing is on at first, so 1
    // leads its group of three with 2 and 4 hidden, and 3 keeps its own row.
    AddSource(1, Area::kNanjing, Area::kBeijing, kViewNow.addSecs(-60));
    AddSource(2, Area::kNanjing, Area::kBeijing, kViewNow.addSecs(-3600));
    AddSource(3, Area::kNanjing, Area::kShanghai, kViewNow.addSecs(-4000));  // another route
    AddSource(4, Area::kNanjing, Area::kBeijing, kViewNow.addSecs(-7200));
    TMainForm& form = ShowForm(kViewNow);
    TMainListGrid& grid = *form.Lists().ListGrid;
    EXPECT_TRUE(form.Lists().chkCollapse->isChecked());
    EXPECT_EQ(VisibleIds(form), QStringList({QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_EQ(form.GridCell(0, ListColumn::Kind), QStringLiteral("货源信息 ▸3条"));
    EXPECT_EQ(Pages(), QStringLiteral("1/1"));

    // Clicking the group mark in the kind cell opens the group, showing the hidden members in time
    // order and turning ▸ into ▾.
    const QRect mark = grid.visualItemRect(grid.item(0, ListColumn::Kind));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, mark.center());
    EXPECT_EQ(VisibleIds(form), QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                             QStringLiteral("4")}));
    EXPECT_EQ(form.GridCell(0, ListColumn::Kind), QStringLiteral("货源信息 ▾3条"));
    // Toggling row 0, a group head, closes the group again and reports true.
    EXPECT_TRUE(grid.ToggleGroup(0));
    EXPECT_EQ(VisibleIds(form).size(), 2);

    // Turned off, every entry has its row, and the choice outlives the window.
    form.Lists().chkCollapse->click();
    EXPECT_EQ(VisibleIds(form).size(), 4);
    EXPECT_EQ(form.GridCell(0, ListColumn::Kind), QStringLiteral("货源信息"));
    TMainForm& again = ShowForm(kViewNow);
    EXPECT_FALSE(again.Lists().chkCollapse->isChecked());
    EXPECT_EQ(VisibleIds(again).size(), 4);
}

TEST_F(MainListView, ContactedEntriesAreMarkedAcrossRestarts)
{
    // Contact marks are kept per user id, so the user is set before anything is marked.
    SessionUserId = "501";
    AddSource(1, Area::kNanjing, Area::kBeijing, kViewNow.addSecs(-60), "钢材");
    AddCar(2, Area::kShanghai, Area::kBeijing, kViewNow.addSecs(-120));
    AddSource(3, Area::kShanghai, Area::kBeijing, kViewNow.addSecs(-180), "水泥");
    // Registering openers that do nothing lets a detail or message action run without opening its
    // window.
    for (const char* window : {"TFrmSourceDetail", "TFrmCarSourceDetail", "TFrmSMSDataInfo"})
        WindowOpeners::Register(QLatin1String(window), [](QWidget*, const QVariantMap&) {});
    TMainForm& form = ShowForm(kViewNow);
    // Reads m_form, the fixture's current form, so after each ShowForm it checks the newly shown
    // window.
    const auto marked = [this] {
        QStringList ids;
        for (int row = 0; row < m_form->GridRowCount(); ++row)
            if (m_form->ListGrid->item(row, ListColumn::Kind)->data(TMainListGrid::kContactedRole).toBool())
                ids << m_form->GridCell(row, ListColumn::Id);
        return ids;
    };
    EXPECT_TRUE(marked().isEmpty());

    form.ListGrid->selectRow(1);
    // Opening row 1, the vehicle entry 2, marks it as contacted.
    form.ListGridDblClick();  // a detail opened
    EXPECT_EQ(marked(), QStringList({QStringLiteral("2")}));
    form.ListGrid->selectRow(2);
    form.btnSizeSMS1->click();  // a site message composed
    EXPECT_EQ(marked(), QStringList({QStringLiteral("2"), QStringLiteral("3")}));
    // A marked row also carries an icon in its kind cell.
    EXPECT_FALSE(form.ListGrid->item(1, ListColumn::Kind)->icon().isNull());

    // A new form reads the marks back from storage.
    ShowForm(kViewNow);
    EXPECT_EQ(marked(), QStringList({QStringLiteral("2"), QStringLiteral("3")}));
    SessionUserId = "777";  // another user's marks are his own
    ShowForm(kViewNow);
    EXPECT_TRUE(marked().isEmpty());
    // Clearing the registered openers keeps later tests from inheriting them.
    for (const char* window : {"TFrmSourceDetail", "TFrmCarSourceDetail", "TFrmSMSDataInfo"})
        WindowOpeners::Register(QLatin1String(window), {});
}
