// The management window against a demo kestrix-node, logged in as "demo": the user's own entries
// listed from the cache page by page from the moment it opens, a region search that later pages forget, the
// edit window opened by name with the entry's id, deletion on the server and in the cache after a question.
#include "AreaPick.h"
#include "CarManage.h"
#include "DataHelpers.h"
#include "ManageNodeTest.h"
#include "Pager.h"
#include "WindowOpeners.h"

#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

constexpr int kHangzhou = 330100;
constexpr int kShijiazhuang = 130100;
constexpr int kShanghai = 9;

// Keys are kept as text because they are spliced into SQL and compared with grid cells.
struct TSeed {
    std::string me;
    std::string newest;   // the newest cargo source: Hangzhou -> Shanghai
    std::string oldest;   // the 31st cargo source
    std::string car;      // a vehicle source of mine
    std::string foreign;  // cached as mine, but the server's row belongs to another user
    std::string line;     // a special line of mine (cache only)
};

class CarManage : public ManageNodeTest {
protected:
    // Seeding runs once per suite and only after a successful login. Its result replaces
    // s_loggedIn, so a failed seed leaves the flag false, as a failed login does.
    static void SetUpTestSuite()
    {
        ManageNodeTest::SetUpTestSuite();
        if (s_loggedIn) s_loggedIn = Seed();
    }

    // 31 cargo sources of the user one minute apart, two hours old and older, on the server and in
    // the cache under the same ids; other entries as TSeed says.
    static bool Seed()
    {
        s_seed.me = SessionUserId;
        const std::string other = UserIdOf("shipper");
        // All entries are at least two hours old. Entry i is 60*i seconds older than base, so the
        // 31st entry is two and a half hours old.
        const QDateTime base = QDateTime::currentDateTime().addSecs(-7200);
        bool ok = !s_seed.me.empty() && !other.empty();
        // `&& ok` stops the loop at the first failed insert, and every later step is then skipped
        // too.
        for (int i = 0; i < 31 && ok; ++i) {
            const QDateTime when = base.addSecs(-60 * i);
            const std::string nodeTime =
                when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
            // The server and the cache get their timestamps in different text forms. The server
            // form is built inline with milliseconds, while the cache form comes from
            // DateTimeText.
            const std::string cacheTime = DateTimeText(when);
            const int start = i == 0 ? kHangzhou : kShijiazhuang;
            const int arrived = i == 0 ? kShanghai : kHangzhou;
            // The first note has surrounding spaces. The list shows it trimmed, as test
            // OpensOnTheUsersOwnEntriesThirtyAPage checks in column 3.
            const std::string note = i == 0 ? "  杭州到上海 " : "钢材 " + std::to_string(i);
            std::string key;
            // The key NodeExec returns for the server row is reused as the cache's InforId, so
            // both stores hold the entry under one id.
            ok = NodeExec(
                     "INSERT INTO T_SourceInformation (StartArea, ArrivedArea, FoodName, InforNote, UserId, "
                     "AddTime, IsPass) VALUES (" +
                         std::to_string(start) + "," + std::to_string(arrived) + ",'钢材','" + note + "'," +
                         s_seed.me + ",'" + nodeTime + "',1)",
                     &key) &&
                 ExecCacheSql(
                     "INSERT INTO T_SourceInformation (InforId, StartArea, ArrivedArea, FoodName, "
                     "InforNote, UserId, Addtime) VALUES (" +
                     key + "," + std::to_string(start) + "," + std::to_string(arrived) + ",'钢材','" + note +
                     "'," + s_seed.me + ",'" + cacheTime + "')") == "1";
            if (i == 0) s_seed.newest = key;
            if (i == 30) s_seed.oldest = key;
        }
        const std::string nodeTime = base.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
        const std::string cacheTime = DateTimeText(base);
        // The server row belongs to `owner`, but the cache row is always written under s_seed.me.
        // That lets the other user's vehicle show in this user's list.
        const auto car = [&](const std::string& owner, std::string& key) {
            return NodeExec(
                       "INSERT INTO T_CarInformation (Title, StartArea, ArrivedArea, CarNote, UserId, "
                       "AddTime, "
                       "IsPass) VALUES ('9.6米高栏', 130100, 330100, '回程车', " +
                           owner + ", '" + nodeTime + "', 1)",
                       &key) &&
                   ExecCacheSql(
                       "INSERT INTO T_CarInformation (InforId, Title, StartArea, ArrivedArea, CarNote, "
                       "UserId, AddTime) VALUES (" +
                       key + ", '9.6米高栏', 130100, 330100, '回程车', " + s_seed.me + ", '" + cacheTime +
                       "')") == "1";
        };
        ok = ok && car(s_seed.me, s_seed.car) && car(other, s_seed.foreign);
        // Both rows exist only in the cache. The 900002 cargo source belongs to the other user and
        // must never be listed.
        ok = ok &&
             ExecCacheSql(
                 "INSERT INTO T_SpecialLine (Sid, StartArea, ArrivedArea, UserId, AddTime, LineName, "
                 "Introductions) VALUES (900001, 330100, 9, " +
                 s_seed.me + ", '" + cacheTime + "', '杭沪专线', '每日发车')") == "1" &&
             ExecCacheSql(
                 "INSERT INTO T_SourceInformation (InforId, StartArea, ArrivedArea, InforNote, UserId, "
                 "Addtime) VALUES (900002, 130100, 330100, '别人的货', " +
                 other + ", '" + cacheTime + "')") == "1";
        s_seed.line = "900001";
        return ok;
    }

    static QString Cell(const TCarManageform& window, int row, int column)
    {
        const QTableWidgetItem* item = window.ListGrid->item(row, column);
        // A missing item yields an empty string, so a check on a short grid fails instead of
        // dereferencing null.
        return item ? item->text() : QString();
    }

    static QString Pager(const TCarManageform& window)
    {
        // The result reads "page count/current page". For example, "2/1" means two pages with the
        // first one shown.
        return window.Pager->PageCountField->text() + QLatin1Char('/') +
               window.Pager->CurrentPageField->text();
    }

    static inline TSeed s_seed;
};

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

TEST_F(CarManage, OpensOnTheUsersOwnEntriesThirtyAPage)
{
    // Each kind lists the user's entries as soon as it opens, without "搜索".
    const std::pair<const char*, std::string> kinds[] = {{"2", s_seed.car}, {"3", s_seed.line}};
    for (const auto& [kind, id] : kinds) {
        TCarManageform window;
        window.InfoKind = QLatin1String(kind);
        window.show();
        EXPECT_EQ(Cell(window, 0, TCarManageform::kIdColumn), Q(id)) << kind;
    }

    TCarManageform window;
    window.InfoKind = QStringLiteral("1");
    window.show();
    // 31 entries at 30 per page give two pages, with the first one shown.
    EXPECT_EQ(Pager(window), QStringLiteral("2/1"));
    ASSERT_EQ(window.ListGrid->rowCount(), 30);
    EXPECT_EQ(Cell(window, 0, 0), QStringLiteral("货源信息"));
    EXPECT_EQ(Cell(window, 0, 1), QStringLiteral("杭州市"));
    EXPECT_EQ(Cell(window, 0, 2), QStringLiteral("上海"));
    EXPECT_EQ(Cell(window, 0, 3), QStringLiteral("杭州到上海"));
    EXPECT_EQ(Cell(window, 0, TCarManageform::kIdColumn), Q(s_seed.newest));
    // kKindColumn holds the window's InfoKind, not text shown to the user.
    EXPECT_EQ(Cell(window, 0, TCarManageform::kKindColumn), QStringLiteral("1"));
    for (int row = 0; row < window.ListGrid->rowCount(); ++row)
        EXPECT_NE(Cell(window, row, 3), QStringLiteral("别人的货")) << row;

    // btn3 moves from page 1 to page 2, where the 31st entry is alone.
    window.Pager->btn3->click();
    EXPECT_EQ(Pager(window), QStringLiteral("2/2"));
    ASSERT_EQ(window.ListGrid->rowCount(), 1);
    EXPECT_EQ(Cell(window, 0, TCarManageform::kIdColumn), Q(s_seed.oldest));
    // Neither btn3 nor btn4 moves past the last page, and btn1 returns to page 1.
    window.Pager->btn3->click();
    window.Pager->btn4->click();
    EXPECT_EQ(Pager(window), QStringLiteral("2/2"));
    window.Pager->btn1->click();
    EXPECT_EQ(Pager(window), QStringLiteral("2/1"));
    EXPECT_EQ(window.ListGrid->rowCount(), 30);
    // Paging raises no message box.
    EXPECT_TRUE(s_boxes.empty());
}

TEST_F(CarManage, RegionSearchNarrowsOnceAndReturningFromAChangeListsEverything)
{
    TCarManageform window;
    window.InfoKind = QStringLiteral("1");
    window.show();
    AreaPick::TAreaPick pick{QStringLiteral("浙江省杭州市"), QString::number(kHangzhou),
                             QString::number(kHangzhou)};
    // The pick is written into the start-address field, as the next check shows.
    ASSERT_TRUE(AreaPick::WriteBack(&window, QStringLiteral("9"), pick));
    EXPECT_EQ(window.cxtxtdtStartAddress->text(), QStringLiteral("浙江省杭州市"));

    // The newest entry is the only one that starts in Hangzhou; every other entry starts in
    // Shijiazhuang.
    window.btnSearch->click();
    ASSERT_EQ(window.ListGrid->rowCount(), 1);
    EXPECT_EQ(Cell(window, 0, TCarManageform::kIdColumn), Q(s_seed.newest));
    EXPECT_EQ(Pager(window), QStringLiteral("1/1"));

    QVariantMap opened;
    // The opener captures `opened` by reference. It is cleared right after the click so later
    // tests cannot call it once `opened` is gone.
    WindowOpeners::Register(QStringLiteral("TEditSourceform"),
                            [&opened](QWidget*, const QVariantMap& values) { opened = values; });
    window.btnEdit->click();
    WindowOpeners::Register(QStringLiteral("TEditSourceform"), {});
    EXPECT_EQ(opened.value(QStringLiteral("RecordId")).toString(), Q(s_seed.newest));
    // Returning from the edit reloads the list without the region filter, so all 30 rows and both
    // pages come back.
    EXPECT_EQ(window.ListGrid->rowCount(), 30);
    EXPECT_EQ(Pager(window), QStringLiteral("2/1"));
}

TEST_F(CarManage, ChangeOpensTheWindowOfTheKindWithTheEntrysId)
{
    const struct {
        const char* kind;
        const char* windowClass;
        std::string id;
    } cases[] = {
        {"1", "TEditSourceform", s_seed.newest},
        {"2", "TEditCarform", s_seed.car},
        {"3", "TEditSpecialform", s_seed.line},
    };
    for (const auto& c : cases) {
        QString openedClass, openedId;
        // All three openers are registered for every case, so a kind mapped to the wrong window
        // shows up in openedClass.
        for (const char* name : {"TEditSourceform", "TEditCarform", "TEditSpecialform"})
            WindowOpeners::Register(QLatin1String(name),
                                    [&, name](QWidget* owner, const QVariantMap& values) {
                                        openedClass = QLatin1String(name);
                                        openedId = values.value(QStringLiteral("RecordId")).toString();
                                        EXPECT_NE(owner, nullptr);
                                    });
        TCarManageform window;
        window.InfoKind = QLatin1String(c.kind);
        window.show();
        window.btnSearch->click();
        window.btnEdit->click();
        EXPECT_EQ(openedClass, QLatin1String(c.windowClass)) << c.kind;
        EXPECT_EQ(openedId, Q(c.id)) << c.kind;
    }
    // The registered lambdas refer to locals of the loop, so they are cleared before the test
    // ends.
    for (const char* name : {"TEditSourceform", "TEditCarform", "TEditSpecialform"})
        WindowOpeners::Register(QLatin1String(name), {});
}

TEST_F(CarManage, TheBlankRowHasNothingToChangeOrDeleteAndKindFourListsNothing)
{
    TCarManageform window;
    window.InfoKind = QStringLiteral("4");
    window.show();
    window.btnSearch->click();
    // Kind 4 lists nothing but still shows one blank row, and the pager reads no pages with the
    // first one current.
    EXPECT_EQ(window.ListGrid->rowCount(), 1);
    EXPECT_EQ(Pager(window), QStringLiteral("0/1"));
    window.ListGrid->selectRow(0);
    window.btnEdit->click();
    window.btnDel->click();
    // Texts() gives the message texts in the order they appeared.
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("提示:当前选中行没有数据可编辑"),
                                    QStringLiteral("提示:当前选中行没有数据可删除")}));
}

TEST_F(CarManage, DeletionAsksAndCancelKeepsTheEntryOkRemovesItEverywhere)
{
    TCarManageform window;
    window.InfoKind = QStringLiteral("1");
    window.show();
    window.btnSearch->click();
    // btn4 jumps to the last page, whose only row is the oldest entry.
    window.Pager->btn4->click();
    ASSERT_EQ(Cell(window, 0, TCarManageform::kIdColumn), Q(s_seed.oldest));
    const std::string onServer = "SELECT count(*) FROM T_SourceInformation WHERE InforId=" + s_seed.oldest;
    const std::string inCache = "select count(*) from T_SourceInformation where InforId=" + s_seed.oldest;

    // A false answer declines the deletion question, so nothing may change on the server, in the
    // cache or in the grid.
    s_answer = false;
    window.btnDel->click();
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0].kind, AppMessage::Kind::Question);
    EXPECT_EQ(s_boxes[0].caption, QStringLiteral("删除确认"));
    EXPECT_EQ(s_boxes[0].text, QStringLiteral("确定要删除当前选中行？删除后数据无法恢复"));
    EXPECT_EQ(NodeValue(onServer), "1");
    EXPECT_EQ(CacheCount(inCache), 1);
    EXPECT_EQ(Cell(window, 0, TCarManageform::kIdColumn), Q(s_seed.oldest));

    s_answer = true;
    // Once the question is accepted, the entry is deleted on the server and then in the cache.
    window.btnDel->click();
    EXPECT_EQ(Texts().last(), QStringLiteral("提交成功！"));
    EXPECT_EQ(NodeValue(onServer), "0");
    EXPECT_EQ(CacheCount(inCache), 0);
    // The second page is gone with its only row: the list shows the last page there is.
    EXPECT_EQ(Pager(window), QStringLiteral("1/1"));
    EXPECT_EQ(window.ListGrid->rowCount(), 30);
}

TEST_F(CarManage, ARefusedDeletionIsReportedAndLeavesTheCacheAlone)
{
    TCarManageform window;
    window.InfoKind = QStringLiteral("2");
    window.show();
    window.btnSearch->click();
    // The two rows are the user's vehicle and the other user's vehicle. Both have the same
    // AddTime, so the loop below looks for the foreign row instead of assuming its position.
    ASSERT_EQ(window.ListGrid->rowCount(), 2);
    int row = 0;
    while (row < 2 && Cell(window, row, TCarManageform::kIdColumn) != Q(s_seed.foreign)) ++row;
    ASSERT_LT(row, 2);
    window.ListGrid->selectRow(row);

    window.btnDel->click();
    // The server keeps the other user's row. The failure is reported, and the cache and grid keep
    // the entry.
    EXPECT_EQ(Texts().last(), QStringLiteral("提交失败！"));
    EXPECT_EQ(NodeValue("SELECT count(*) FROM T_CarInformation WHERE InforId=" + s_seed.foreign), "1");
    EXPECT_EQ(CacheCount("select count(*) from T_CarInformation where InforId=" + s_seed.foreign), 1);
    EXPECT_EQ(window.ListGrid->rowCount(), 2);

    // The log file in s_dir is named after today's date and must record the failed delete call.
    QFile log(s_dir->filePath(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                              QStringLiteral(".txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral(":调用CSPlugin_Del失败！Error=")));
}

}  // namespace
