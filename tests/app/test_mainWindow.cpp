// The main window over a local cache: lists, paging, kinds, the area tree, local searches, pushed
// rows, detail windows, the menu and the favourite. No server here (no data module).
#include "MainWindowFixture.h"

#include "MainLists.h"
#include "MainPushes.h"
#include "QtPrint.h"

#include "CacheFixture.h"
#include "DataModuleCell.h"
#include "RecordSet.h"
#include "VxParcel.h"
#include "WindowOpeners.h"
#include "WireProtocol.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Each test shows the form at this fixed time, so ages such as 1分钟前 and the exact times below are
// predictable. One test later moves m_now on.
const QDateTime kNow(QDate(2024, 5, 3), QTime(10, 15, 30));

// Ten text columns in the order of a pushed cargo source. A nullptr cell goes out without a value,
// as pushed row 13's empty UserId shows.
TRecordSet PushedSources(const std::vector<std::vector<const char*>>& rows)
{
    const std::vector<std::string> columns = {"InforId",    "StartArea", "ArrivedArea", "FoodName",
                                              "InforNote",  "UserId",    "AddTime",     "Inquires",
                                              "IsComplete", "Note2"};
    return TextRows(columns, rows);
}

// A single-row vehicle push that sets only the key, AddTime and, when given, StartArea. A null
// start leaves the row without a departure; a departure lets it pass an area filter.
TRecordSet PushedCar(const char* id, const char* start, const char* added)
{
    TRecordSet car;
    for (const char* name : {"InforId", "Title", "StartArea", "ArrivedArea", "CarNote", "UserId", "AddTime"})
        car.AddColumn(name, TFieldKind::Text);
    car.AppendRow();
    car.SetValue(0, TFieldValue::Text(id));
    if (start) car.SetValue(2, TFieldValue::Text(start));
    car.SetValue(6, TFieldValue::Text(added));
    return car;
}

// Builds the message body as the receiver gets it and hands it straight to the window's handler,
// synchronously and with no node. The deletion statement is added only when non-empty; the kind
// goes in the message body item and the rows go in as bytes.
void PushTo(TMainForm& form, const std::string& kind, const TRecordSet& rows,
            const std::string& deletion = {})
{
    TVxParcel body;
    if (!deletion.empty()) body.PutCodePageString(PluginContract::kItemGetDelStrSql, deletion);
    body.PutCodePageString(PluginContract::kItemMessageBody, kind);
    body.PutBinary(PluginContract::kItemCustomerList, rows.SaveToBytes());
    form.msgrcvr1PluginMessage(body);
}

}  // namespace

TEST_F(MainWindowFixture, CargoSourcesPageByTwentySeven)
{
    // Ids 100 to 127 are one minute apart, with 100 the newest at 10:14:30. The 28 rows make one
    // page of 27 and a second page of 1.
    for (int i = 0; i < 28; ++i)
        AddSource(100 + i, Area::kNanjing, Area::kShanghai, kNow.addSecs(-60 * (i + 1)));
    TMainForm& form = ShowForm(kNow);
    EXPECT_EQ(form.lbl4->text(), QStringLiteral("综合信息列表"));
    EXPECT_TRUE(form.rbAllInfo->isChecked());
    form.Lists().SetCollapseDuplicates(false);  // the rows are all alike

    form.rbSourceInfo->click();
    EXPECT_EQ(form.lbl4->text(), QStringLiteral("货源信息列表"));
    // Pages reads as all pages/current page.
    EXPECT_EQ(Pages(), QStringLiteral("2/1"));
    ASSERT_EQ(form.GridRowCount(), 27);
    EXPECT_EQ(form.GridCell(0, ListColumn::Id), QStringLiteral("100"));  // newest first
    const QStringList first = {form.GridCell(0, 0),  form.GridCell(0, 1), form.GridCell(0, 2),
                               form.GridCell(0, 3),  form.GridCell(0, 4), form.GridCell(0, 9),
                               form.GridCell(0, 10), form.GridCell(0, 11)};
    EXPECT_EQ(first,
              QStringList({QStringLiteral("货源信息"), QStringLiteral("南京市"), QStringLiteral("上海"),
                           QStringLiteral("急走价格面议"), QStringLiteral("1分钟前"), QStringLiteral("1"),
                           QStringLiteral("钢材"), QStringLiteral("501")}));
    // The exact time is a hover away, and kept for whoever needs it.
    EXPECT_EQ(form.ListGrid->item(0, ListColumn::AddTime)->toolTip(), QStringLiteral("2024-05-03 10:14:30"));
    // Row 0 was added 60 s before 10:15:30. Its age column reads 1分钟前, while the time column and
    // the tooltip keep 10:14:30.
    EXPECT_EQ(form.GridCell(0, ListColumn::Time), QStringLiteral("2024-05-03 10:14:30"));
    EXPECT_EQ(form.ListGrid->horizontalHeaderItem(ListColumn::AddTime)->text(), QStringLiteral("添加时间"));

    form.btn3->click();
    EXPECT_EQ(Pages(), QStringLiteral("2/2"));
    ASSERT_EQ(form.GridRowCount(), 1);
    EXPECT_EQ(form.GridCell(0, ListColumn::Id), QStringLiteral("127"));
    form.btn3->click();  // already on the last page
    EXPECT_EQ(Pages(), QStringLiteral("2/2"));
    EXPECT_EQ(form.GridRowCount(), 1);

    // From page 2, btn1 returns to page 1, and from page 1 btn4 reaches page 2. A click that would
    // leave pages 1 to 2 keeps the page as it is.
    form.btn1->click();
    EXPECT_EQ(Pages(), QStringLiteral("2/1"));
    form.btn2->click();  // already on the first page
    EXPECT_EQ(Pages(), QStringLiteral("2/1"));
    EXPECT_EQ(form.GridRowCount(), 27);
    form.btn4->click();
    EXPECT_EQ(Pages(), QStringLiteral("2/2"));
}

TEST_F(MainWindowFixture, CombinedListHoldsCargoAndVehicleSourcesOnly)
{
    // Both listed rows share one AddTime, so their order is not fixed; they are sorted before the
    // comparison.
    const QDateTime added = kNow.addSecs(-3600);
    AddSource(1, Area::kNanjing, Area::kShanghai, added, "水泥");
    AddCar(2, Area::kShanghai, Area::kNanjing, added, "13米平板车");
    AddLine(3, Area::kNanjing, Area::kBeijing, added);
    TMainForm& form = ShowForm(kNow);

    ASSERT_EQ(form.GridRowCount(), 2);
    QStringList rows;
    for (int row = 0; row < 2; ++row)
        rows << form.GridCell(row, ListColumn::Kind) + '|' + form.GridCell(row, ListColumn::KindCode) + '|' +
                    form.GridCell(row, ListColumn::Title);
    rows.sort();
    EXPECT_EQ(rows,
              QStringList({QStringLiteral("货源信息|1|水泥"), QStringLiteral("车源信息|2|13米平板车")}));

    form.rbSpecialInfo->click();
    ASSERT_EQ(form.GridRowCount(), 1);
    EXPECT_EQ(form.GridCell(0, ListColumn::Note), QStringLiteral(" 每日发车"));
    EXPECT_EQ(form.GridCell(0, ListColumn::Id), QStringLiteral("3"));
    EXPECT_EQ(form.GridCell(0, ListColumn::KindCode), QStringLiteral("3"));

    // "说明" takes what the other columns leave; the time column keeps its width however often
    // the grid is resized.
    form.ListGrid->resize(1200, 300);
    form.ListGrid->resize(900, 300);
    const int note = form.ListGrid->columnWidth(ListColumn::Note);
    form.ListGrid->resize(1000, 300);
    EXPECT_EQ(form.ListGrid->columnWidth(ListColumn::Note), note + 100);
    EXPECT_GE(form.ListGrid->columnWidth(ListColumn::AddTime), 130);
}

// Entries of the current minute were hidden until the next one; a list now holds everything the
// cache has, and the ages move on with the clock.
TEST_F(MainWindowFixture, NewestEntriesAreListedAtOnceAndAgeWithTheClock)
{
    AddSource(1, Area::kNanjing, Area::kShanghai, kNow.addSecs(-20));  // 10:15:10, this minute
    AddSource(2, Area::kNanjing, Area::kShanghai, kNow.addSecs(-40));  // 10:14:50
    AddSource(3, Area::kNanjing, Area::kShanghai, kNow.addSecs(90));   // a server clock ahead
    AddLine(4, Area::kNanjing, Area::kShanghai, kNow.addSecs(-5));     // a new special line
    TMainForm& form = ShowForm(kNow);
    // Newest first by AddTime: 3 at 10:17:00 (ahead of the clock), then 1 at 10:15:10, then 2 at
    // 10:14:50. A future time also reads 刚刚.
    EXPECT_EQ(Column(ListColumn::Id),
              QStringList({QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(Column(ListColumn::AddTime),
              QStringList({QStringLiteral("刚刚"), QStringLiteral("刚刚"), QStringLiteral("刚刚")}));
    form.rbSpecialInfo->click();
    EXPECT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("4")}));
    EXPECT_EQ(Pages(), QStringLiteral("1/1"));

    form.rbSourceInfo->click();
    // Three hours later it is 13:15:30. Id 3 is 2 h 58 min old and reads 2小时前, while ids 1 and 2
    // are just over 3 h and read 3小时前, so ages count whole hours.
    m_now = kNow.addSecs(3 * 3600);
    form.Lists().ListGrid->RefreshAges();  // what the window's timer does
    EXPECT_EQ(Column(ListColumn::AddTime),
              QStringList({QStringLiteral("2小时前"), QStringLiteral("3小时前"), QStringLiteral("3小时前")}));
}

TEST_F(MainWindowFixture, TreeDoubleClickFiltersByDeparture)
{
    const QDateTime added = kNow.addSecs(-3600);
    AddSource(1, Area::kNanjing, Area::kShanghai, added);
    AddSource(2, Area::kXuanwu, Area::kShanghai, added.addSecs(-1));  // a district: below the tree's reach
    AddSource(3, Area::kBeijingChaoyang, Area::kShanghai, added.addSecs(-2));
    AddSource(4, Area::kBeijingDongcheng, Area::kShanghai, added.addSecs(-3));
    AddCar(5, Area::kNanjing, Area::kBeijing, added.addSecs(-4));
    TMainForm& form = ShowForm(kNow);
    // The tree has a single root with 34 children.
    EXPECT_EQ(form.tvNavTree->topLevelItemCount(), 1);
    EXPECT_EQ(form.tvNavTree->topLevelItem(0)->childCount(), 34);

    DoubleClick(form.tvNavTree, FindNode(form.tvNavTree, QStringLiteral("江苏省")));
    EXPECT_EQ(form.bsknlblTitle->text(), QStringLiteral("查询范围：江苏省"));
    // The scope is 10 followed by its child area ids. Source 2 departs from a district, which is
    // not among them, so only 1 and the vehicle 5 are listed.
    EXPECT_TRUE(form.State().ScopeAreaIds.startsWith(QStringLiteral("10,320100,")));
    EXPECT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("1"), QStringLiteral("5")}));
    form.rbSourceInfo->click();  // the tree's filter survives a change of kind
    EXPECT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("1")}));

    // A district without sub-areas narrows the list to itself (by its own node, not its name,
    // which Changchun has too).
    DoubleClick(form.tvNavTree, FindNode(form.tvNavTree, QStringLiteral("朝阳区")));
    EXPECT_EQ(form.bsknlblTitle->text(), QStringLiteral("查询范围：朝阳区"));
    EXPECT_EQ(form.State().ScopeAreaIds, QStringLiteral("110105"));
    EXPECT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("3")}));

    DoubleClick(form.tvNavTree, form.tvNavTree->topLevelItem(0));
    // The root resets the scope to "0" (全国). The cargo kind chosen earlier still holds, so the
    // four cargo sources are listed and the vehicle is not.
    EXPECT_EQ(form.State().ScopeAreaIds, QStringLiteral("0"));
    EXPECT_EQ(form.State().ScopeName, QStringLiteral("全国"));
    EXPECT_EQ(Column(ListColumn::Id).size(), 4);
}

TEST_F(MainWindowFixture, LocalSearchFiltersAndSaysWhenNothingIsFound)
{
    // The session user ends up in the UserID column of the search record.
    SessionUserId = "501";
    AddCar(5, Area::kNanjing, Area::kBeijing, kNow.addSecs(-3600));
    QStringList presets;
    QString answer;
    // The runner records what the dialog opened with, as kind|scope name|scope ids. It returns
    // whatever answer holds at the time of the click.
    WindowOpeners::SetSearchRunner(
        [&](QWidget*, const QString& kind, const QString& name, const QString& ids) {
            presets << kind + QLatin1Char('|') + name + QLatin1Char('|') + ids;
            return answer;
        });
    TMainForm& form = ShowForm(kNow);
    ASSERT_TRUE(form.btnCarSourceSearch->isEnabled());

    answer = QStringLiteral("2-0-1-0-0");  // the dialog was closed without "搜索"
    form.btnCarSourceSearch->click();
    EXPECT_TRUE(form.rbAllInfo->isChecked());
    // A cancelled dialog changes neither the kind nor the search records.
    EXPECT_EQ(CacheCount("select count(*) from T_SoftSearchRecord"), "0");

    answer = QStringLiteral("2-10,320100-1-1-0");  // Jiangsu to Beijing, two days
    form.btnCarSourceSearch->click();
    // The dialog opens with kind 2 and the window's current scope, the whole country.
    EXPECT_EQ(presets.last(), QStringLiteral("2|全国|0"));
    EXPECT_TRUE(form.rbCarInfo->isChecked());
    EXPECT_EQ(form.lbl4->text(), QStringLiteral("车源信息列表"));
    EXPECT_EQ(form.State().ServerMode, QStringLiteral("0"));
    EXPECT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("5")}));
    // The record holds start 10,320100, arrival 1 and SearchPage 2, taken from the second, third
    // and first fields of the answer, plus session user 501.
    EXPECT_EQ(CacheCount(
                  "select StartArea||'/'||ArrivedArea||'/'||SearchPage||'/'||UserID from T_SoftSearchRecord"),
              "10,320100/1/2/501");

    answer = QStringLiteral("2-31-0-1-0");  // from Xinjiang: nothing there
    form.btnCarSourceSearch->click();
    // No match leaves one note row without an Id, and the pager reads 0/1.
    ASSERT_EQ(form.GridRowCount(), 1);
    EXPECT_EQ(form.GridCell(0, 0), QStringLiteral("没有找到符合条件的信息"));
    EXPECT_EQ(form.GridCell(0, ListColumn::Id), QString());
    EXPECT_EQ(Pages(), QStringLiteral("0/1"));

    form.btnGeneralMessage->click();  // the whole combined list again
    EXPECT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("5")}));
    EXPECT_TRUE(form.State().Filter.isEmpty());
}

TEST_F(MainWindowFixture, EmptyCacheShowsOneNoteRowAndCloseAsksFirst)
{
    TMainForm& form = ShowForm(kNow);
    // An empty cache still shows one grid row, the note, with no pages counted.
    ASSERT_EQ(form.GridRowCount(), 1);
    EXPECT_EQ(form.EmptyNote(), QStringLiteral("暂无信息"));
    EXPECT_EQ(Pages(), QStringLiteral("0/1"));

    m_answer = false;  // "是否确认退出软件？" answered with Cancel: the window stays
    form.close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(m_boxes.value(0), QStringLiteral("是否确认退出软件？"));
}

TEST_F(MainWindowFixture, PushedRowsGoOnTopOfTheMatchingList)
{
    SessionUserId = "501";
    AddSource(1, Area::kNanjing, Area::kShanghai, kNow.addSecs(-3600));
    AddSource(2, Area::kNanjing, Area::kShanghai, kNow.addSecs(-7200));
    // This T_Activity row is there to show that a pushed deletion aimed at it is not run.
    Exec("insert into T_Activity(Title,Uid,TypeID) values('x',501,192)");
    TMainForm& form = ShowForm(kNow);
    ASSERT_EQ(form.GridRowCount(), 2);

    // Row 11 carries Note2 1 and row 12 carries IsComplete 1; row 13 has neither a note nor a
    // publisher.
    const TRecordSet rows = PushedSources({
        {"11", "320100", "9", "钢材", "第一条", "600", "2024-05-03 10:15:01.250", nullptr, nullptr, "1"},
        {"12", "320100", "9", "水泥", "第二条", "600", "2024-05-03 10:15:02.000", "3", "1", nullptr},
        {"13", "320100", "9", "化肥", nullptr, nullptr, "2024-05-03 10:15:03.000", nullptr, nullptr, nullptr},
    });
    PushTo(form, "1", rows);
    // Pushed rows go on top, newest first by their times (13, 12, 11), followed by the cached 1
    // and 2.
    EXPECT_EQ(Column(ListColumn::Id),
              QStringList({QStringLiteral("13"), QStringLiteral("12"), QStringLiteral("11"),
                           QStringLiteral("1"), QStringLiteral("2")}));
    // Note2 1 puts 已订制 before the note, and IsComplete 1 puts 已成单 before it.
    EXPECT_EQ(form.GridCell(2, ListColumn::Note), QStringLiteral("[已订制]第一条"));
    EXPECT_EQ(form.GridCell(1, ListColumn::Note), QStringLiteral("[已成单]第二条"));
    // The time column drops the milliseconds, so 10:15:01.250 reads 10:15:01.
    EXPECT_EQ(form.GridCell(2, ListColumn::Time), QStringLiteral("2024-05-03 10:15:01"));
    EXPECT_EQ(form.GridCell(2, ListColumn::Title), QStringLiteral("钢材"));
    EXPECT_EQ(form.GridCell(0, ListColumn::UserId), QString());
    EXPECT_EQ(Pages(), QStringLiteral("1/1"));
    // The pushed rows are stored in the cache as well, five keys in all.
    EXPECT_EQ(
        CacheCount("select group_concat(InforId) from (select InforId from T_SourceInformation order by 1)"),
        "1,2,11,12,13");

    // A statement the cache must not run changes neither the cache nor the list.
    PushTo(form, "1", PushedSources({}), "delete from T_Activity where Uid=501");
    EXPECT_EQ(CacheCount("select count(*) from T_Activity"), "1");
    EXPECT_EQ(form.GridRowCount(), 5);

    // On the cargo list a pushed vehicle is stored, but the rows shown stay as they were.
    form.rbSourceInfo->click();
    const QStringList shown = Column(ListColumn::Id);
    PushTo(form, "2", PushedCar("21", nullptr, "2024-05-03 10:15:04.000"));
    EXPECT_EQ(Column(ListColumn::Id), shown);
    EXPECT_EQ(CacheCount("select count(*) from T_CarInformation where InforId=21"), "1");
}

// What a push did to an open list, and what it does now: deletions and edits reach the grid, the
// filter holds for pushed rows, page one keeps its size and the pager counts what it shows.
TEST_F(MainWindowFixture, PushedDeletionsAndEditsChangeTheOpenList)
{
    // Ids 100 to 126 are ten to 36 minutes old. With the Jiangsu scope on the cargo list, that is
    // exactly 27 rows, one full page.
    for (int i = 0; i < 27; ++i)
        AddSource(100 + i, Area::kNanjing, Area::kShanghai, kNow.addSecs(-600 - 60 * i));
    TMainForm& form = ShowForm(kNow);
    form.rbSourceInfo->click();
    DoubleClick(form.tvNavTree, FindNode(form.tvNavTree, QStringLiteral("江苏省")));
    ASSERT_EQ(form.GridRowCount(), 27);
    ASSERT_EQ(Pages(), QStringLiteral("1/1"));
    std::vector<std::pair<QString, std::vector<qint64>>> reported;
    // Each report of deleted entries is kept with its kind and keys.
    form.Pushes().OnEntriesDeleted = [&](const QString& kind, const std::vector<qint64>& keys) {
        reported.emplace_back(kind, keys);
    };

    // Deleted on the server: gone from the grid and the cache, reported once.
    PushTo(form, "1", PushedSources({}), "delete from T_SourceInformation where InforId in (101)");
    EXPECT_FALSE(Column(ListColumn::Id).contains(QStringLiteral("101")));
    EXPECT_EQ(form.GridRowCount(), 26);
    EXPECT_EQ(CacheCount("select count(*) from T_SourceInformation where InforId=101"), "0");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, QStringLiteral("1"));
    EXPECT_EQ(reported[0].second, std::vector<qint64>{101});

    // Edited (the old key removed, the entry published again under a new one): one row, where the
    // old one stood, nothing reported as deleted.
    const int at = static_cast<int>(Column(ListColumn::Id).indexOf(QStringLiteral("105")));
    // A deletion and a row in one push count as an edit. 205 replaces 105 in its row, and nothing
    // is reported as deleted.
    PushTo(form, "1",
           PushedSources({{"205", "320100", "9", "钢材", "改过的说明", "501", "2024-05-03 10:15:20.000"}}),
           "delete from T_SourceInformation where InforId in (105)");
    EXPECT_EQ(form.GridCell(at, ListColumn::Id), QStringLiteral("205"));
    EXPECT_EQ(form.GridCell(at, ListColumn::Note), QStringLiteral("改过的说明"));
    EXPECT_FALSE(Column(ListColumn::Id).contains(QStringLiteral("105")));
    EXPECT_EQ(form.GridRowCount(), 26);
    EXPECT_EQ(reported.size(), 1u);

    // New rows from elsewhere stay out of a Jiangsu list; Jiangsu's go on top, the page stays at 27
    // rows and the pager counts the page that follows.
    PushTo(form, "1",
           PushedSources({{"301", "1", "9", "钢材", nullptr, "600", "2024-05-03 10:15:21.000"},
                          {"302", "320100", "9", "钢材", nullptr, "600", "2024-05-03 10:15:22.000"},
                          {"303", "320100", "9", "钢材", nullptr, "600", "2024-05-03 10:15:23.000"}}));
    EXPECT_FALSE(Column(ListColumn::Id).contains(QStringLiteral("301")));
    EXPECT_EQ(form.GridCell(0, ListColumn::Id), QStringLiteral("303"));
    EXPECT_EQ(form.GridCell(1, ListColumn::Id), QStringLiteral("302"));
    EXPECT_EQ(form.GridRowCount(), 27);
    EXPECT_EQ(Pages(), QStringLiteral("2/1"));
    EXPECT_EQ(form.State().RecordCount, 28);

    // The note of an empty list gives way to a pushed row, and the pager counts it.
    Exec("delete from T_SourceInformation");
    form.rbCarInfo->click();
    ASSERT_EQ(form.EmptyNote(), QStringLiteral("没有找到符合条件的信息"));
    PushTo(form, "2", PushedCar("21", "320100", "2024-05-03 10:15:04.000"));
    EXPECT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("21")}));
    EXPECT_EQ(Pages(), QStringLiteral("1/1"));
}

TEST_F(MainWindowFixture, OversizedPushIsDroppedWithALogLine)
{
    AddSource(1, Area::kNanjing, Area::kShanghai, kNow.addSecs(-3600));
    TMainForm& form = ShowForm(kNow);
    ASSERT_EQ(form.GridRowCount(), 1);

    // One row more than the push limit allows, all the rows alike.
    const std::vector<std::vector<const char*>> many(
        TRecordSetLimits::Push().maxRows + 1,
        {"31", "320100", "9", "钢材", nullptr, "600", "2024-05-03 10:15:01.000"});
    PushTo(form, "1", PushedSources(many));
    // The whole push is dropped: neither the grid nor the cache gains a row.
    EXPECT_EQ(form.GridRowCount(), 1);
    EXPECT_EQ(CacheCount("select count(*) from T_SourceInformation"), "1");
    QString logged;
    // The log line is searched for in every .txt file in the test directory.
    for (const QString& name : QDir(m_dir.path()).entryList({QStringLiteral("*.txt")})) {
        QFile log(m_dir.filePath(name));
        if (log.open(QIODevice::ReadOnly)) logged += QString::fromUtf8(log.readAll());
    }
    EXPECT_TRUE(logged.contains(QStringLiteral("推送的记录集过大或无效"))) << logged.toStdString();

    // The window goes on taking pushes that fit.
    PushTo(form, "1",
           PushedSources({{"32", "320100", "9", "水泥", nullptr, "600", "2024-05-03 10:15:02.000"}}));
    // The next push within the limit is taken as usual and adds one row.
    EXPECT_EQ(form.GridRowCount(), 2);
}

TEST_F(MainWindowFixture, DoubleClickOpensTheDetailOfEverySelectedRow)
{
    AddSource(1, Area::kNanjing, Area::kShanghai, kNow.addSecs(-60));
    AddCar(2, Area::kShanghai, Area::kNanjing, kNow.addSecs(-120));
    QStringList opened;
    for (const char* window : {"TFrmSourceDetail", "TFrmCarSourceDetail"}) {
        const QString name = QLatin1String(window);
        // Each opener records its window name together with the record id and publisher it was
        // given.
        WindowOpeners::Register(name, [&opened, name](QWidget* owner, const QVariantMap& values) {
            EXPECT_NE(owner, nullptr);
            opened << name + QLatin1Char(':') + values.value("RecordId").toString() + QLatin1Char(':') +
                          values.value("PublisherUserId").toString();
        });
    }
    TMainForm& form = ShowForm(kNow);
    // With all rows selected, the double click opens one detail window per row, each matching its
    // row's kind: the cargo source with publisher 501 and the vehicle with 502.
    form.ListGrid->selectAll();
    form.ListGridDblClick();
    EXPECT_EQ(opened, QStringList({QStringLiteral("TFrmSourceDetail:1:501"),
                                   QStringLiteral("TFrmCarSourceDetail:2:502")}));

    opened.clear();
    form.rbSpecialInfo->click();  // the empty list's row is no information
    form.ListGrid->selectAll();
    form.ListGridDblClick();
    EXPECT_TRUE(opened.isEmpty());
    // The openers capture opened by reference. Registering empty ones drops them before that local
    // goes away.
    for (const char* window : {"TFrmSourceDetail", "TFrmCarSourceDetail"})
        WindowOpeners::Register(QLatin1String(window), {});
}

TEST_F(MainWindowFixture, MenuBarCarriesEveryMenuAndOpensWebPages)
{
    // The & in the login name shows that the query is encoded: it goes out as wang%26li, and the
    // password goes out as its MD5 hex.
    SessionLoginName = "wang&li";
    SessionPassword = "secret";
    TMainForm& form = ShowForm(kNow);
    QStringList menus;
    for (QAction* action : form.menuBar()->actions()) menus << action->text();
    EXPECT_EQ(menus,
              QStringList({"系统设置(&C)", "信息查询(&W)", "发布管理(&A)", "我的订制(&B)", "资讯中心(&F)",
                           "会员中心(&T)", "常用工具(&S)", "服务查询(&X)", "软件帮助(&K)"}));
    const auto action = [&form](const char* name) { return form.findChild<QAction*>(QLatin1String(name)); };
    // These three actions exist but are hidden.
    for (const char* hidden : {"N1", "N61", "N46"}) {
        ASSERT_NE(action(hidden), nullptr) << hidden;
        EXPECT_FALSE(action(hidden)->isVisible()) << hidden;
    }
    const struct {
        const char* action;
        const char* window;
    } windows[] = {{"N10", "TFrmSystemSet"},     {"N63", "TCarManageform"},
                   {"N60", "TfrmOrderManage"},   {"N62", "TfrmMyOrderInfo"},
                   {"N41", "TfrmMySiteSMSInfo"}, {"N43", "TfrmMyCollectionInfo"},
                   {"N44", "TFrmUserInfo"},      {"N23", "TFrmServiceSearch"},
                   {"N24", "TFrmTariffSearch"},  {"N70", "TfrmMySearchRecord"}};
    // An item is available exactly when its window is part of the build.
    for (const auto& item : windows)
        EXPECT_EQ(action(item.action)->isEnabled(), WindowOpeners::Has(QLatin1String(item.window)))
            << item.action;
    EXPECT_EQ(form.btnReleaseSource->isEnabled(), WindowOpeners::Has(QStringLiteral("TEditSourceform")));
    EXPECT_FALSE(action("N27")->isEnabled());

    // N72 and N47 open pages on the company and news sites, while N37 and N39 both open the same
    // member page.
    action("N72")->trigger();
    action("N47")->trigger();
    action("N37")->trigger();
    action("N39")->trigger();
    const TAppSettings& sites = AppSettings();
    ASSERT_EQ(m_urls.size(), 4);
    EXPECT_EQ(m_urls[0], QUrl(sites.CompanySite + "hylist-199-0-0-0-0.html"));
    EXPECT_EQ(m_urls[1], QUrl(sites.NewsSite + "NewsList_6.html"));
    EXPECT_EQ(m_urls[2], m_urls[3]);
    EXPECT_EQ(m_urls[2].query(QUrl::FullyEncoded),
              "u_name=wang%26li&u_pwd=" + QString::fromStdString(Md5Hex("secret")) + "&page=2");

    // N68 switches to the vehicle list with InfoType "3".
    action("N68")->trigger();
    EXPECT_TRUE(form.rbCarInfo->isChecked());
    EXPECT_EQ(form.State().InfoType, QStringLiteral("3"));
    EXPECT_EQ(form.lbl4->text(), QStringLiteral("车源信息列表"));
}

TEST_F(MainWindowFixture, FavouriteIsStoredOnce)
{
    SessionUserId = "501";
    AddSource(1, Area::kNanjing, Area::kShanghai, kNow.addSecs(-60), "钢材-螺纹钢");
    TMainForm& form = ShowForm(kNow);
    // With no row selected, the favourite button only shows a prompt.
    form.btnBox1->click();
    EXPECT_EQ(m_boxes.last(), QStringLiteral("提示:当前选中行没有数据可收藏"));

    form.ListGrid->selectRow(0);
    form.btnBox1->click();
    EXPECT_EQ(m_boxes.last(), QStringLiteral("收藏成功！"));
    // A second click on the same row finds the stored favourite and adds nothing.
    form.btnBox1->click();
    EXPECT_EQ(m_boxes.last(), QStringLiteral("该信息已经收藏！"));
    // The favourite is a T_Activity row with TypeID 192 for user 501. It is titled by the goods
    // and links to the main site's page for entry 1.
    EXPECT_EQ(CacheCount("select Title||'|'||Url from T_Activity where TypeID=192 and Uid=501"),
              "钢材-螺纹钢|" + (AppSettings().MainSite + "hy/hyxq-1.html").toStdString());
}

// The composer is keyed by the row's own kind code and publisher, whatever its title holds; the
// row is the lowest of the selection. A row without them opens nothing and leaves a log line.
TEST_F(MainWindowFixture, ComposerKeyIsTheRowsKindAndPublisher)
{
    AddSource(1, Area::kNanjing, Area::kShanghai, kNow.addSecs(-60), "钢材-螺纹钢", "501");
    // Vehicle 2 has an empty title.
    AddCar(2, Area::kShanghai, Area::kNanjing, kNow.addSecs(-120), "");
    QStringList opened;
    WindowOpeners::Register(QStringLiteral("TFrmSMSDataInfo"), [&opened](QWidget* owner,
                                                                         const QVariantMap& values) {
        EXPECT_NE(owner, nullptr);
        // Each opener call records InfoKey, InforId and SendMode as key|id|mode.
        opened << values.value("InfoKey").toString() + QLatin1Char('|') + values.value("InforId").toString() +
                      QLatin1Char('|') + values.value("SendMode").toString();
    });
    TMainForm& form = ShowForm(kNow);
    ASSERT_TRUE(form.btnMobileSMS1->isEnabled());
    ASSERT_EQ(Column(ListColumn::Id), QStringList({QStringLiteral("1"), QStringLiteral("2")}));

    form.btnMobileSMS1->click();  // nothing selected
    EXPECT_EQ(m_boxes.value(m_boxes.size() - 1), QStringLiteral("提示:当前选中行没有数据可操作"));
    EXPECT_TRUE(opened.isEmpty());

    // btnMobileSMS1 opens with SendMode 1 and btnSizeSMS1 with 2. The key joins kind code and
    // publisher with "-", e.g. 1-501 for cargo source 1.
    const struct {
        int row;  // -1: every row
        QToolButton* button;
        const char* opens;
    } cases[] = {
        {0, form.btnMobileSMS1, "1-501|1|1"},  // a "-" in the title shifts nothing
        {0, form.btnSizeSMS1, "1-501|1|2"},
        {1, form.btnSizeSMS1, "2-502|2|2"},  // an empty title
        {-1, form.btnMobileSMS1, "2-502|2|1"},
    };
    for (const auto& item : cases) {
        // With every row selected, the lowest row, vehicle 2, gives the key.
        if (item.row < 0)
            form.ListGrid->selectAll();
        else
            form.ListGrid->selectRow(item.row);
        item.button->click();
        EXPECT_EQ(opened.value(opened.size() - 1), QString::fromUtf8(item.opens)) << item.row;
    }

    // A pushed row may come without its publisher.
    TRecordSet pushed = PushedSources({{"13", "320100", "9", "化肥", nullptr, nullptr,
                                        "2024-05-03 10:15:03.000", nullptr, nullptr, nullptr}});
    // Row 13 comes without a publisher, so no key can be built. Nothing opens, and the log names
    // the entry.
    PushTo(form, "1", pushed);
    ASSERT_EQ(form.GridCell(0, ListColumn::Id), QStringLiteral("13"));
    opened.clear();
    form.ListGrid->selectRow(0);
    form.btnSizeSMS1->click();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(Logs().contains(QStringLiteral(":获取当前行数据有错13")));

    form.rbSpecialInfo->click();  // the empty list's note row is no information
    form.ListGrid->selectRow(0);
    form.btnMobileSMS1->click();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(m_boxes.value(m_boxes.size() - 1), QStringLiteral("提示:当前选中行没有数据可操作"));
    // Drops the opener, which captures the local list by reference.
    WindowOpeners::Register(QStringLiteral("TFrmSMSDataInfo"), {});
}

// "在线升级" ends the program first, then starts Updrake from the directory of this program.
TEST_F(MainWindowFixture, OnlineUpdateEndsAndStartsTheUpdaterBesideTheProgram)
{
    // Each start is recorded together with whether the program had already ended when it was
    // requested.
    struct Start {
        QString program;
        QStringList arguments;
        QString directory;
        bool ended;
    };
    std::vector<Start> started;
    // The starter is replaced, so nothing is launched; the replacement only records the call and
    // reports success.
    WindowManager::SetProgramStarter(
        [&started](const QString& program, const QStringList& arguments, const QString& directory) {
            started.push_back({program, arguments, directory, WindowManager::Terminated()});
            return true;
        });
    TMainForm& form = ShowForm(kNow);
    QAction* update = form.findChild<QAction*>(QStringLiteral("N19"));
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->text(), QStringLiteral("在线升级"));
    update->trigger();

    // A single start: Updrake in the program's directory, run from there with no arguments, after
    // the program had ended.
    ASSERT_EQ(started.size(), 1u);
    const QString programDir = QCoreApplication::applicationDirPath();
    EXPECT_EQ(QFileInfo(started[0].program).absoluteFilePath(),
              QDir(programDir).filePath(QStringLiteral("Updrake")));
    EXPECT_EQ(QDir(started[0].directory).absolutePath(), QDir(programDir).absolutePath());
    EXPECT_TRUE(started[0].arguments.isEmpty());
    EXPECT_TRUE(started[0].ended);
    EXPECT_TRUE(WindowManager::Terminated());
    EXPECT_TRUE(m_boxes.isEmpty());  // nothing asked
}

// "退出" asks first; confirmed, it ends the program and closes the window without asking again.
// (Its logout is seen against a node in the server suite.)
TEST_F(MainWindowFixture, ExitAsksThenEndsTheProgram)
{
    TMainForm& form = ShowForm(kNow);
    QAction* exit = form.findChild<QAction*>(QStringLiteral("N16"));
    ASSERT_NE(exit, nullptr);

    // When the box is cancelled, the window stays and the program goes on.
    m_answer = false;
    exit->trigger();
    EXPECT_EQ(m_boxes, QStringList({QStringLiteral("是否确认退出软件？")}));
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(WindowManager::Terminated());

    m_answer = true;
    exit->trigger();
    // There are two boxes in all, one per trigger. The close that follows the confirmed exit asks
    // nothing more.
    EXPECT_EQ(m_boxes.size(), 2);
    EXPECT_TRUE(WindowManager::Terminated());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MainWindowFixture, APushedDeletionReachesTheOpenDetailViews)
{
    AddSource(101, Area::kNanjing, Area::kShanghai, kNow.addSecs(-600));
    TMainForm& form = ShowForm(kNow);
    std::vector<std::pair<QString, std::vector<qint64>>> heard;
    // The listener registered on the openers hears the pushed deletion.
    const int listener = WindowOpeners::AddDeletionListener(
        [&](const QString& kind, const std::vector<qint64>& keys) { heard.emplace_back(kind, keys); });

    PushTo(form, "1", PushedSources({}), "delete from T_SourceInformation where InforId in (101)");
    // The listener is removed before the assertions, so an ASSERT that returns early cannot leave
    // it holding a reference to the local vector.
    WindowOpeners::RemoveDeletionListener(listener);

    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, QStringLiteral("1"));
    EXPECT_EQ(heard[0].second, std::vector<qint64>{101});
}

TEST_F(MainWindowFixture, ASubscriptionMatchPushAsksForTheUnreadCountAndTouchesNoList)
{
    AddSource(101, Area::kNanjing, Area::kShanghai, kNow.addSecs(-600));
    TMainForm& form = ShowForm(kNow);
    const int rows = form.GridRowCount();
    int matches = 0;
    form.Pushes().OnSubscriptionMatch = [&] { ++matches; };

    // A subscription-match body carries its kind and the entry's InfoKind and InforId, but no
    // customer list.
    TVxParcel body;
    body.PutCodePageString(PluginContract::kItemMessageBody,
                           std::string(PluginContract::kKindSubscriptionMatch));
    body.PutCodePageString("InfoKind", "1");
    body.PutCodePageString("InforId", "101");
    form.msgrcvr1PluginMessage(body);

    // The match is reported exactly once, and the list is left as it was.
    EXPECT_EQ(matches, 1);
    EXPECT_EQ(form.GridRowCount(), rows);
}
