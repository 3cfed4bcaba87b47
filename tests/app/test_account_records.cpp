// The three personal record windows over the local cache: search records, points, collections.
#include "AccountListFixture.h"
#include "MyAddCentRecord.h"
#include "MyCollectionInfo.h"
#include "MySearchRecord.h"
#include "Pager.h"
#include "RecordQueries.h"
#include "SqlText.h"
#include "WindowOpeners.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Area ids stored as text in the record columns; the expected cells below show kNanjing as 南京市,
// kXuanwu as 玄武区 and kHangzhou as 杭州市.
constexpr int kNanjing = 320100;
constexpr int kXuanwu = 320102;
constexpr int kHangzhou = 330100;

// Gives a fixed time whose minute is the argument padded to two digits, e.g. Time(5) is
// "2024-05-03 09:05:00". The text sorts the same way the time does, so a larger minute means a
// newer record in every list below.
std::string Time(int minute)
{
    return QStringLiteral("2024-05-03 09:%1:00").arg(minute, 2, 10, QLatin1Char('0')).toStdString();
}

class SearchRecords : public AccountListFixture {
protected:
    // Only the id goes through SqlQuote. Start, arrival, page and user are pasted between plain
    // quotes, so callers must pass texts without quotes. SaveState is always '0', which the list
    // shows as 临时 until the record is saved.
    void Add(const std::string& id, const std::string& start, const std::string& arrived, int minute,
             const std::string& page = "1", const std::string& user = kUser)
    {
        Exec(
            "insert into T_SoftSearchRecord(ID,StartArea,ArrivedArea,SearchType1,SearchType2,UserID,AddTime,"
            "SaveState,SearchPage) values(" +
            SqlQuote(id) + ",'" + start + "','" + arrived + "','','','" + user + "','" + Time(minute) +
            "','0','" + page + "')");
    }
};

// Fifteen records belong to the user, so only the nine newest show: {none}, {three}, {two}, then
// {r11} down to {r6}, while {r0} to {r5} drop out. Page kinds 7, 3, 2 and 1 give the four captions
// of column 0 in rows 0 to 3.
TEST_F(SearchRecords, NineNewestOfTheUserWithPageKindsAndRoutes)
{
    for (int i = 0; i < 12; ++i) Add("{r" + std::to_string(i) + "}", std::to_string(kNanjing), "", i);
    // Another user's record at minute 59 is the newest of all, yet it must not take a row.
    Add("{other}", std::to_string(kNanjing), "", 59, "1", kOtherUser);
    // The newest three: two start ids show the second, three the first; no start shows only the arrival.
    Add("{two}", std::to_string(kNanjing) + "," + std::to_string(kXuanwu), std::to_string(kHangzhou), 50,
        "2");
    // The three start ids begin with kXuanwu, so the row shows 玄武区; the middle 1 never reaches the
    // cell, and an empty arrival adds no arrow.
    Add("{three}", std::to_string(kXuanwu) + ",1," + std::to_string(kNanjing), "", 51, "3");
    Add("{none}", "", std::to_string(kHangzhou), 52, "7");

    TfrmMySearchRecord window;
    window.show();
    // ASSERT rather than EXPECT, because the cell reads below would go out of range with fewer
    // rows.
    ASSERT_EQ(window.ListGrid->rowCount(), 9);
    EXPECT_EQ(Cell(window.ListGrid, 0, 0), QStringLiteral("综合查询"));
    // With no start ids, the route text opens with the arrow and the arrival name alone.
    EXPECT_EQ(Cell(window.ListGrid, 0, 1), QStringLiteral("-->杭州市"));
    EXPECT_EQ(Cell(window.ListGrid, 1, 0), QStringLiteral("专线查询"));
    EXPECT_EQ(Cell(window.ListGrid, 1, 1), QStringLiteral("玄武区"));
    EXPECT_EQ(Cell(window.ListGrid, 2, 0), QStringLiteral("车源查询"));
    EXPECT_EQ(Cell(window.ListGrid, 2, 1), QStringLiteral("玄武区-->杭州市"));
    EXPECT_EQ(Cell(window.ListGrid, 3, 0), QStringLiteral("货源查询"));
    EXPECT_EQ(Cell(window.ListGrid, 3, 1), QStringLiteral("南京市"));
    EXPECT_EQ(Cell(window.ListGrid, 3, 2), QStringLiteral("临时"));
    // Row 3 is {r11}, the newest of the twelve plain records. Column 4 carries its key while
    // hidden, so Cell can still read it.
    EXPECT_EQ(Cell(window.ListGrid, 3, 3), QString::fromStdString(Time(11)));
    EXPECT_EQ(Cell(window.ListGrid, 3, 4), QStringLiteral("{r11}"));
    EXPECT_TRUE(window.ListGrid->isColumnHidden(4));
}

// Record {b'x} is newer, so it is row 0; saving and then deleting it checks that a key holding a
// quote still addresses exactly one record.
TEST_F(SearchRecords, SaveKeepsAndDeleteRemovesTheSelectedRecordOnly)
{
    Add("{a}", std::to_string(kNanjing), "", 1);
    Add("{b'x}", std::to_string(kNanjing), "", 2);  // a quote in a key is no statement breaker
    TfrmMySearchRecord window;
    window.show();

    // Nothing selected: nothing happens and nothing is reported.
    window.BtnDelete->click();
    // An empty m_boxes means the click produced no message at all, not even a warning about the
    // missing selection.
    EXPECT_TRUE(m_boxes.isEmpty());
    EXPECT_EQ(window.ListGrid->rowCount(), 2);

    // Save changes only the selected record: row 0 turns to 已保存 while row 1 stays 临时, and the
    // saved text is shown without reopening the window.
    SelectRow(window.ListGrid, 0);
    window.BtnSave->click();
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("保存成功！")});
    EXPECT_EQ(Cell(window.ListGrid, 0, 2), QStringLiteral("已保存"));
    EXPECT_EQ(Cell(window.ListGrid, 1, 2), QStringLiteral("临时"));

    // Deleting row 0, the quoted key, must leave {a} untouched.
    SelectRow(window.ListGrid, 0);
    window.BtnDelete->click();
    EXPECT_EQ(m_boxes.last(), QStringLiteral("删除成功！"));
    ASSERT_EQ(window.ListGrid->rowCount(), 1);
    EXPECT_EQ(Cell(window.ListGrid, 0, 4), QStringLiteral("{a}"));

    SelectRow(window.ListGrid, 0);
    window.BtnDelete->click();
    EXPECT_EQ(window.ListGrid->rowCount(), 1);  // one empty row
    // The row left after the last delete carries no key in column 4.
    EXPECT_TRUE(Cell(window.ListGrid, 0, 4).isEmpty());
}

// Rows are {cargo} (minute 5) then {car} (minute 4), so row 1 is the car search with page 2 and no
// start.
TEST_F(SearchRecords, ARecordRunsItsSearchAgainInTheMainWindow)
{
    Add("{cargo}", std::to_string(kNanjing) + "," + std::to_string(kXuanwu), std::to_string(kHangzhou), 5,
        "1");
    Add("{car}", "", std::to_string(kHangzhou), 4, "2");
    struct Asked {
        QString page;
        std::string start, arrived;
    };
    std::vector<Asked> asked;
    bool accepts = true;
    // The runner is static and shared by every window of the class. It receives the record's page
    // kind, start and arrival texts, and answers whether the search ran.
    TfrmMySearchRecord::SetRunner(
        [&](const QString& page, const std::string& start, const std::string& arrived) {
            asked.push_back({page, start, arrived});
            return accepts;
        });

    // A search that cannot run keeps the window; one that runs closes it over the main list.
    TfrmMySearchRecord window;
    window.show();
    accepts = false;
    // The runner is still called when it refuses, which is why asked ends with two entries
    // although only one search succeeded.
    EXPECT_FALSE(window.RunAgain(1));
    EXPECT_TRUE(window.isVisible());
    accepts = true;
    // Return on the current cell reruns row 0. The runner accepts, so the dialog hides with the
    // Accepted result.
    window.ListGrid->setCurrentCell(0, 0);
    QTest::keyClick(window.ListGrid, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].page, QStringLiteral("2"));
    EXPECT_EQ(asked[0].start, "");
    EXPECT_EQ(asked[0].arrived, std::to_string(kHangzhou));
    EXPECT_EQ(asked[1].page, QStringLiteral("1"));
    // The runner gets the whole stored start list, both ids, not just the one the row displays.
    EXPECT_EQ(asked[1].start, std::to_string(kNanjing) + "," + std::to_string(kXuanwu));
    EXPECT_EQ(asked[1].arrived, std::to_string(kHangzhou));

    // Without a main window nothing runs and the window stays.
    TfrmMySearchRecord::SetRunner({});
    TfrmMySearchRecord alone;
    alone.show();
    EXPECT_FALSE(alone.RunAgain(0));
    EXPECT_TRUE(alone.isVisible());
}

class Points : public AccountListFixture {};

// Of four point rows only two show: the unpassed one (ispass 0) and the one for user 502 are left
// out, and the remaining rows come newest first.
TEST_F(Points, PassedRowsWithGiverOrSystemAndPaging)
{
    // Names giver 777, so the row with adminid 0 can show the giver's name taken from T_User.
    Exec("insert into T_User(UserId,UserName) values(777,'李先生')");
    Exec(
        "insert into T_PlusCount(Userid,FromUserid,course,counts,adminid,ispass,AddTime) "
        "values(501,777,'诚信交易',"
        "'+1',0,1,'2024-05-03 10:00:00')");
    // A nonzero adminid (5 here) makes the third column read 系统加分 in place of the giver's name.
    Exec(
        "insert into T_PlusCount(Userid,FromUserid,course,counts,adminid,ispass,AddTime) "
        "values(501,777,'按时发货',"
        "'+2',5,1,'2024-05-03 11:00:00')");
    Exec(
        "insert into T_PlusCount(Userid,FromUserid,course,counts,adminid,ispass,AddTime) "
        "values(501,777,'待审',"
        "'+1',1,0,'2024-05-03 12:00:00')");
    Exec(
        "insert into T_PlusCount(Userid,FromUserid,course,counts,adminid,ispass,AddTime) "
        "values(502,777,'别人',"
        "'+1',1,1,'2024-05-03 12:00:00')");

    TfrmMyAddCentRecord window;
    window.show();
    ASSERT_EQ(window.ListGrid->rowCount(), 2);
    EXPECT_EQ(Cell(window.ListGrid, 0, 0), QStringLiteral("按时发货"));
    EXPECT_EQ(Cell(window.ListGrid, 0, 1), QStringLiteral("+2"));
    EXPECT_EQ(Cell(window.ListGrid, 0, 2), QStringLiteral("系统加分"));
    EXPECT_EQ(Cell(window.ListGrid, 1, 2), QStringLiteral("李先生"));
    EXPECT_EQ(Cell(window.ListGrid, 1, 3), QStringLiteral("2024-05-03 10:00:00"));
    // Two rows fit on one page, so the pager reads page 1 of 1.
    EXPECT_EQ(window.Pager->PageCountField->text(), QStringLiteral("1"));
    EXPECT_EQ(window.Pager->CurrentPageField->text(), QStringLiteral("1"));
}

// With no rows, the grid keeps one empty row, and the pager pairs a page count of 0 with current
// page 1.
TEST_F(Points, NoPointsShowOneEmptyRowAndPagerZeroOne)
{
    TfrmMyAddCentRecord window;
    window.show();
    EXPECT_EQ(window.ListGrid->rowCount(), 1);
    EXPECT_EQ(window.Pager->PageCountField->text(), QStringLiteral("0"));
    EXPECT_EQ(window.Pager->CurrentPageField->text(), QStringLiteral("1"));
}

// Title and url are pasted between plain quotes and the user id bare, so titles must avoid quotes
// and user must be digits. TypeID is always 192.
class Collections : public AccountListFixture {
protected:
    void Add(const std::string& title, const std::string& url, int minute, const std::string& user = kUser)
    {
        Exec("insert into T_Activity(Title,Uid,AddTime,TypeID,Url) values('" + title + "'," + user + ",'" +
             Time(minute) + "',192,'" + url + "')");
    }
    // Addresses are built on the configured main site, so the rows look like ones collected from
    // this site.
    static std::string Site() { return AppSettings().MainSite.toStdString(); }
};

// Each address yields the kind named by its path segment and the number in its file name; a bare
// segment with no file part is not valid.
TEST_F(Collections, AddressGivesKindAndInformationId)
{
    const QString site = QStringLiteral("https://www.k-c.com/");
    struct Case {
        const char* url;
        bool valid;
        const char* kind;
        const char* id;
    } cases[] = {
        {"https://www.k-c.com/cy/cyxq-4711.html", true, "车源信息", "4711"},
        {"https://www.k-c.com/hy/hyxq-12.html", true, "货源信息", "12"},
        {"https://www.k-c.com/zx/zxxq-9.html", true, "专线信息", "9"},
        {"https://www.k-c.com/hy", false, "", ""},
        // Collected under another site address: read from the path.
        {"https://old.example/hy/hyxq-5.html", true, "货源信息", "5"},
    };
    for (const Case& c : cases) {
        const auto address = RecordQueries::ParseCollectionAddress(QString::fromUtf8(c.url), site);
        EXPECT_EQ(address.valid, c.valid) << c.url;
        // Kind and id are compared only for valid addresses, since an invalid one has nothing to
        // read.
        if (!c.valid) continue;
        EXPECT_EQ(address.kind, QString::fromUtf8(c.kind)) << c.url;
        EXPECT_EQ(address.infoId, QString::fromUtf8(c.id)) << c.url;
    }
}

// Of the three activities, the good one (minute 2) is row 0 and the short address (minute 1) is
// row 1; the other user's row is left out.
TEST_F(Collections, ListsKindAndTitleAndKeepsTheInformationId)
{
    Add("9.6米高栏车", Site() + "cy/cyxq-4711.html", 2);
    Add("坏地址", Site() + "h", 1);
    Add("别人的", Site() + "hy/hyxq-1.html", 3, kOtherUser);
    TfrmMyCollectionInfo window;
    window.show();
    ASSERT_EQ(window.ListGrid->rowCount(), 2);
    // The first column joins kind and title with an arrow, while the information id 4711 rides in
    // hidden column 4.
    EXPECT_EQ(Cell(window.ListGrid, 0, 0), QStringLiteral("车源信息-->9.6米高栏车"));
    EXPECT_EQ(Cell(window.ListGrid, 0, 1), QString::fromStdString(Time(2)));
    EXPECT_EQ(Cell(window.ListGrid, 0, 4), QStringLiteral("4711"));
    EXPECT_TRUE(Cell(window.ListGrid, 1, 0).isEmpty());  // the short address leaves its row empty
    for (int col = 2; col <= 4; ++col) EXPECT_TRUE(window.ListGrid->isColumnHidden(col));
}

// Only the hy record has a cached T_SourceInformation row, so its opener gets publisher 77. The zx
// one opens with an empty publisher, and cyxq-x1 has no number and opens nothing.
TEST_F(Collections, ARowOpensTheDetailViewOfItsKindWithTheCachedPublisher)
{
    Exec("insert into T_SourceInformation(InforId,StartArea,ArrivedArea,UserId,Addtime) values(880012," +
         std::to_string(kNanjing) + "," + std::to_string(kHangzhou) + ",77,'" + Time(1) + "')");
    Add("南京到杭州", Site() + "hy/hyxq-880012.html", 3);
    Add("专线", Site() + "zx/zxxq-9.html", 2);
    Add("坏编号", Site() + "cy/cyxq-x1.html", 1);
    QStringList opened;
    // Openers are looked up by detail window name. Each fake records name, record id and
    // publisher, so the expected list shows which kind opened what.
    const char* details[] = {"TFrmSourceDetail", "TFrmCarSourceDetail", "TFrmSpeciaDetail"};
    for (const char* detail : details)
        WindowOpeners::Register(
            QLatin1String(detail), [&opened, detail](QWidget*, const QVariantMap& values) {
                opened << QLatin1String(detail) + QLatin1Char('|') +
                              values.value(QStringLiteral("RecordId")).toString() + QLatin1Char('|') +
                              values.value(QStringLiteral("PublisherUserId")).toString();
            });
    TfrmMyCollectionInfo window;
    window.show();
    ASSERT_EQ(window.ListGrid->rowCount(), 3);
    // Row 0 is the newest, the hy record at minute 3, so Return on it opens the source detail.
    window.ListGrid->setCurrentCell(0, 0);
    QTest::keyClick(window.ListGrid, Qt::Key_Return);
    EXPECT_TRUE(window.OpenRow(1));
    EXPECT_FALSE(window.OpenRow(2));  // no number: nothing opens
    // The registry outlives this test, so each fake is replaced by an empty opener before the
    // locals it captures go away.
    for (const char* detail : details) WindowOpeners::Register(QLatin1String(detail), {});
    EXPECT_EQ(opened, (QStringList{QStringLiteral("TFrmSourceDetail|880012|77"),
                                   QStringLiteral("TFrmSpeciaDetail|9|")}));
}

// Thirty-one rows at thirty per page make two pages, and t0, the oldest, is alone on page 2.
TEST_F(Collections, ThirtyOneGiveTwoPagesAndDeletingTheLastRowReturnsToPageOne)
{
    for (int i = 0; i < 31; ++i)
        Add("t" + std::to_string(i), Site() + "hy/hyxq-" + std::to_string(i) + ".html", i);
    TfrmMyCollectionInfo window;
    window.show();
    EXPECT_EQ(window.ListGrid->rowCount(), 30);
    EXPECT_EQ(window.Pager->PageCountField->text(), QStringLiteral("2"));

    // btn4 jumps to the last page and btn3 moves forward; at the last page, btn3 leaves
    // CurrentPage at 2.
    window.Pager->btn4->click();
    ASSERT_EQ(window.ListGrid->rowCount(), 1);
    EXPECT_EQ(Cell(window.ListGrid, 0, 0), QStringLiteral("货源信息-->t0"));
    EXPECT_EQ(window.Pager->CurrentPageField->text(), QStringLiteral("2"));
    window.Pager->btn3->click();  // past the last page: stays
    EXPECT_EQ(window.Pager->CurrentPage, 2);

    // Deleting the only row of page 2 leaves 30 rows, one page, so the window returns to page 1
    // and refills thirty rows.
    SelectRow(window.ListGrid, 0);
    window.BtnDelete->click();
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("删除成功！")});
    EXPECT_EQ(window.Pager->PageCountField->text(), QStringLiteral("1"));
    EXPECT_EQ(window.Pager->CurrentPageField->text(), QStringLiteral("1"));
    EXPECT_EQ(window.ListGrid->rowCount(), 30);
    // QueryCacheTable finding nothing confirms the row left the cache, not just the grid.
    EXPECT_FALSE(QueryCacheTable("select ID from T_Activity where Title='t0'"));
}

}  // namespace
