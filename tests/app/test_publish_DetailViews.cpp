// The three detail windows against a demo kestrix-node, logged in as a demo user through the data
// module: entry and publisher shown, "NULL" texts shown empty, the point button by publisher
// class, points and bookmarks in the local cache, the company page, a deleted entry (gone before
// the window opens, or told while it is open). Plus the statements alone.
#include "CarSourceDetail.h"
#include "DataHelpers.h"
#include "DemoLoginTest.h"
#include "DetailQueries.h"
#include "DllPlugin.h"
#include "Favourites.h"
#include "ModalAction.h"
#include "RecordSet.h"
#include "SourceDetail.h"
#include "SpeciaDetail.h"
#include "UserConnection.h"
#include "WindowOpeners.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include <memory>
#include <vector>

namespace {

TEST(DetailStatements, ValuesAreQuotedAndUnquotedIdsMustBeNumbers)
{
    // An entry key is quoted with inner quotes doubled, so the injected text stays one string
    // value: 7' or '1'='1 becomes '7'' or ''1''=''1'.
    EXPECT_EQ(DetailQueries::EntryQuery(TDetailKind::Source, "7' or '1'='1"),
              "select * from T_SourceInformation where InforId='7'' or ''1''=''1'");
    EXPECT_EQ(DetailQueries::EntryQuery(TDetailKind::SpecialLine, "12"),
              "select * from T_SpecialLine where Sid='12'");
    // A publisher ID is trimmed and written unquoted, so it must be a number; each bad input below
    // gives no statement.
    EXPECT_EQ(DetailQueries::PublisherQuery(" 42 "), "select TOP 1 * from T_User where UserId=42");
    for (const char* bad : {"", "NULL", "1;delete from T_User", "1 or 1=1"}) {
        EXPECT_FALSE(DetailQueries::PublisherQuery(bad)) << bad;
        // The point statement and the bookmark statement keep the same number rule for their user
        // ID.
        EXPECT_FALSE(DetailQueries::PlusCountStatement(bad, "5", "2024-05-03 09:05:07")) << bad;
        EXPECT_FALSE(Favourites::Statement("t", bad, "2024-05-03 09:05:07", "u")) << bad;
    }
    // The title's quote is doubled, Contents stays empty, the user ID goes in unquoted and TypeID
    // is 192.
    EXPECT_EQ(Favourites::Statement("O'Neil", "5", "2024-05-03 09:05:07", "https://x/hy/hyxq-1.html"),
              "INSERT INTO [T_Activity]([Title],[Contents],[Uid],[AddTime],[TypeID],[Url],[isRed]) VALUES("
              "'O''Neil','',5,'2024-05-03 09:05:07',192,'https://x/hy/hyxq-1.html',0)");
}

TEST(DetailStatements, ADeletionNamesAnEntryByKindAndKey)
{
    const struct {
        TDetailKind kind;
        const char* recordId;
        const char* deletedKind;
        std::vector<qint64> keys;
        bool named;
    } cases[] = {
        {TDetailKind::Source, "12", "1", {12}, true},       {TDetailKind::Source, " 12 ", "1", {3, 12}, true},
        {TDetailKind::CarSource, "12", "2", {12}, true},    {TDetailKind::SpecialLine, "12", "3", {12}, true},
        {TDetailKind::Source, "12", "2", {12}, false},  // another kind's entry of the same key
        {TDetailKind::SpecialLine, "12", "1", {12}, false}, {TDetailKind::Source, "12", "1", {13}, false},
        {TDetailKind::Source, "12", "1", {}, false},        {TDetailKind::Source, "", "1", {0}, false},
        {TDetailKind::Source, "12x", "1", {12}, false},
    };
    // From the cases: a window kind matches deleted kind 1, 2 or 3 for source, vehicle and line.
    // It is named only when the kind matches and the trimmed record ID is a number found in keys;
    // empty and "12x" never match.
    for (const auto& c : cases)
        EXPECT_EQ(DetailQueries::NamesEntry(c.kind, QLatin1String(c.recordId), QLatin1String(c.deletedKind),
                                            c.keys),
                  c.named)
            << c.recordId << " kind " << c.deletedKind;
}

TEST(DetailStatements, TimesLoseOnlyAFractionOfSeconds)
{
    const std::pair<const char*, const char*> cases[] = {
        {"2024-05-03 09:05:07.250", "2024-05-03 09:05:07"},
        {"2024-05-03 09:05:07", "2024-05-03 09:05:07"},
        {"3天", "3天"},
        {"1.5", "1.5"},
        {"", ""},
    };
    // Only the fraction after a full seconds time is dropped; "1.5" and texts such as 3天 stay as
    // they are.
    for (const auto& [in, out] : cases) EXPECT_EQ(WithoutFraction(in), out) << in;
}

TEST(DetailStatements, AddressesOfTheEntryAndTheCompany)
{
    // A vehicle gets base plus cy/cyxq-<id>.html (sources use hy/hyxq-, as the bookmark test
    // checks); with no id the address is empty.
    EXPECT_EQ(DetailQueries::BookmarkAddress(TDetailKind::CarSource, QStringLiteral("https://www.k.com/"),
                                             QStringLiteral("12")),
              QStringLiteral("https://www.k.com/cy/cyxq-12.html"));
    EXPECT_TRUE(DetailQueries::BookmarkAddress(TDetailKind::Source, QStringLiteral("https://www.k.com/"), {})
                    .isEmpty());
    EXPECT_EQ(
        DetailQueries::CompanyPageUrl(QStringLiteral("https://c.k.com/"), QStringLiteral("8")).toString(),
        QStringLiteral("https://c.k.com/wl/Default-8.html"));
    // Whatever the id holds, it stays inside its path segment.
    EXPECT_EQ(DetailQueries::CompanyPageUrl(QStringLiteral("https://c.k.com/"), QStringLiteral("../x?y"))
                  .toEncoded(),
              QByteArray("https://c.k.com/wl/Default-..%2Fx%3Fy.html"));
}

// ---- Against the node

struct TSeed {
    std::string pointsUser;    // class 100, Fax stored as the text "NULL"
    std::string noPointsUser;  // class 198
    std::string source;        // goods name with a quote, description "NULL"
    std::string car;           // arrival stored as the text "NULL"
    std::string line;
    std::string doomed;  // a cargo source deleted on the server by a test
    // Used as a key of a record the windows do not find on the node.
    std::string missing = "999999";
};

class DetailViews : public BoxedDemoLoginTest {
protected:
    // SetUpTestSuite runs once per suite and hands Seed to StartAndLogIn; the keys Seed writes
    // into s_seed are what the tests open.
    static void SetUpTestSuite() { StartAndLogIn(&Seed); }

    // Rows of our own in the node's database, beside the demo set.
    static bool Seed()
    {
        // This fixture's NodeExec takes a second argument that receives the key of the new row.
        const auto insert = [](const std::string& sql, std::string& key) { return NodeExec(sql, &key); };
        // The && chain stops at the first failed insert, leaving the later keys empty. Fax,
        // InforNote, ArrivedArea and Pass hold the text 'NULL', which the windows must show empty;
        // QQ is a real SQL NULL.
        const bool ok =
            insert(
                "INSERT INTO T_User (LoginName, LoginPassWord, UserName, UserGradeId, UserClassId, coin, "
                "UserCompany, UserEmail, UserPhone, Cellphone, Fax, QQ) VALUES ('zhouwl', 'x', '周先生', 3, "
                "100, 0, "
                "'周氏物流有限公司', 'zhou@example.com', '0571-86001234', '13900000001', 'NULL', NULL)",
                s_seed.pointsUser) &&
            insert(
                "INSERT INTO T_User (LoginName, LoginPassWord, UserName, UserGradeId, UserClassId, coin, "
                "UserCompany) VALUES ('agent198', 'x', '吴经理', 3, 198, 0, '信息部')",
                s_seed.noPointsUser) &&
            insert(
                "INSERT INTO T_SourceInformation (StartArea, ArrivedArea, FoodName, InforNote, UserId, "
                "AddTime, "
                "IsPass) VALUES (130100, 330100, 'O''Neil 钢材', 'NULL', " +
                    s_seed.pointsUser + ", '2024-05-03 09:05:07.250', 1)",
                s_seed.source) &&
            insert(
                "INSERT INTO T_CarInformation (Title, StartArea, ArrivedArea, CarNote, UserId, AddTime, "
                "IsPass) "
                "VALUES ('9.6米高栏车求货', 130100, 'NULL', '回程车，价格合理', " +
                    s_seed.noPointsUser + ", '2024-05-03 09:05:07.250', 1)",
                s_seed.car) &&
            insert(
                "INSERT INTO T_SpecialLine (StartArea, ArrivedArea, UserId, AddTime, LineName, StartMan, "
                "ArrivedMan, "
                "StartPhone, ArrivedPhone, StartUrl, TakeTime, PackWay, CargoType, Requirement, "
                "ExpressPrice, Pass, "
                "Introductions) VALUES (330100, 310000, " +
                    s_seed.pointsUser +
                    ", '2024-05-03 09:05:07.250', '杭沪快运专线', '张先生', '李女士', '0571-1', '021-2', "
                    "'杭州市西湖区', '3天', 2301, 701, '包装完好', '180元/吨', 'NULL', '每日发车')",
                s_seed.line) &&
            insert(
                "INSERT INTO T_SourceInformation (StartArea, ArrivedArea, FoodName, InforNote, UserId, "
                "AddTime, IsPass) VALUES (130100, 330100, '煤炭', '整车', " +
                    s_seed.pointsUser + ", '2024-05-03 09:05:07.250', 1)",
                s_seed.doomed);
        return ok;
    }

    static inline TSeed s_seed;
};

// Short conversion for setting seed keys on the windows' string properties.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

TEST_F(DetailViews, CargoSourceShowsEntryAndPublisherWithNullTextsEmpty)
{
    TFrmSourceDetail window;
    window.RecordId = Q(s_seed.source);
    window.PublisherUserId = Q(s_seed.pointsUser);
    // Loading happens by the time show() returns, so the checks read the filled form at once.
    window.show();

    EXPECT_EQ(window.windowTitle(), QStringLiteral("货源信息"));
    EXPECT_EQ(window.cxlblFoodName->text(), QStringLiteral("O'Neil 钢材"));
    // Area IDs 130100 and 330100 are shown as full names joined by ---->.
    EXPECT_EQ(window.cxlblAddress->text(), QStringLiteral("河北省石家庄市---->浙江省杭州市"));
    EXPECT_TRUE(window.cxrchdtInforNote->toPlainText().isEmpty());
    EXPECT_EQ(window.cxlblUserName->text(), QStringLiteral("zhouwl"));
    EXPECT_EQ(window.cxlblLinkPerson->text(), QStringLiteral("周先生"));
    EXPECT_EQ(window.cxlblMobile->text(), QStringLiteral("13900000001"));
    EXPECT_EQ(window.cxlblPhone->text(), QStringLiteral("0571-86001234"));
    EXPECT_EQ(window.cxlblCompanyName->text(), QStringLiteral("周氏物流有限公司"));
    EXPECT_EQ(window.cxlblEmail->text(), QStringLiteral("zhou@example.com"));
    // Fax holds the text NULL and QQ a SQL NULL; both must show empty.
    EXPECT_TRUE(window.cxlblFax->text().isEmpty());
    EXPECT_TRUE(window.cxlblQQ->text().isEmpty());
    // A class 100 publisher gets the point button.
    EXPECT_FALSE(window.btn1->isHidden());
    EXPECT_TRUE(s_boxes.empty());

    QUrl opened;
    // With the opener replaced, btn3 records the company page address instead of opening it.
    window.SetUrlOpener([&opened](const QUrl& url) { opened = url; });
    window.btn3->click();
    EXPECT_EQ(opened.toString(), AppSettings().CompanySite + QStringLiteral("wl/Default-") +
                                     Q(s_seed.pointsUser) + QStringLiteral(".html"));
}

TEST_F(DetailViews, VehicleWithoutArrivalShowsTheDepartureOnlyAndClass198GetsNoPointButton)
{
    TFrmCarSourceDetail window;
    // Hidden even before any entry is loaded.
    EXPECT_TRUE(window.btn1->isHidden());
    window.RecordId = Q(s_seed.car);
    window.PublisherUserId = Q(s_seed.noPointsUser);
    window.show();

    EXPECT_EQ(window.cxlblTitle->text(), QStringLiteral("9.6米高栏车求货"));
    // Arrival is the text NULL, so only the departure name is shown.
    EXPECT_EQ(window.cxlblIsArea->text(), QStringLiteral("河北省石家庄市"));
    EXPECT_EQ(window.cxrchdtCarNote->toPlainText(), QStringLiteral("回程车，价格合理"));
    EXPECT_EQ(window.cxlblUserName->text(), QStringLiteral("agent198"));
    EXPECT_EQ(window.cxlblCompanyName->text(), QStringLiteral("信息部"));
    EXPECT_TRUE(window.btn1->isHidden());
}

TEST_F(DetailViews, SpecialLineShowsBothEndsItemsAndTimes)
{
    TFrmSpeciaDetail window;
    window.RecordId = Q(s_seed.line);
    window.PublisherUserId = Q(s_seed.pointsUser);
    window.show();

    EXPECT_EQ(window.cxlblLineName->text(), QStringLiteral("杭沪快运专线"));
    EXPECT_EQ(window.cxlblStartMan->text(), QStringLiteral("张先生"));
    EXPECT_EQ(window.cxlblArrivedMan->text(), QStringLiteral("李女士"));
    EXPECT_EQ(window.cxlblStartUrl->text(), QStringLiteral("杭州市西湖区"));
    // ArrivedUrl is not seeded, so the label stays empty.
    EXPECT_TRUE(window.cxlblArrivedUrl->text().isEmpty());
    EXPECT_EQ(window.cxlblTakeTime->text(), QStringLiteral("3天"));
    // The seeded .250 fraction is dropped from AddTime.
    EXPECT_EQ(window.cxlblAddTime->text(), QStringLiteral("2024-05-03 09:05:07"));
    // PackWay 2301 and CargoType 701 are stored codes; the window shows their texts.
    EXPECT_EQ(window.cxlblPackWay->text(), QStringLiteral("整车"));
    EXPECT_EQ(window.cxlblCargoType->text(), QStringLiteral("普通货物"));
    EXPECT_TRUE(window.cxlblPass->text().isEmpty());
    EXPECT_EQ(window.cxrchdtIntroductions->toPlainText(), QStringLiteral("每日发车"));
    EXPECT_EQ(window.cxlblUserName->text(), QStringLiteral("zhouwl"));
    EXPECT_FALSE(window.btn1->isHidden());
}

// The window says the entry is gone instead of showing an empty form; nothing can be done there.
void ExpectDeletedInsteadOfAForm(const TFrmDetailBase& window)
{
    EXPECT_TRUE(window.EntryDeleted());
    EXPECT_FALSE(window.lblDeleted->isHidden());
    EXPECT_EQ(window.lblDeleted->text(), QStringLiteral("该信息已删除"));
    // Both group boxes are found by object name and must exist and be hidden, like the three
    // buttons after them.
    for (const char* section : {"grpInfo", "grpRelated"}) {
        const auto* box = window.findChild<QGroupBox*>(QLatin1String(section));
        ASSERT_TRUE(box) << section;
        EXPECT_TRUE(box->isHidden()) << section;
    }
    for (const QPushButton* button : {window.btn1, window.btn2, window.btn3})
        EXPECT_TRUE(button->isHidden()) << button->text().toStdString();
}

TEST_F(DetailViews, MissingEntrySaysItIsDeletedAndAFailedCallSaysSo)
{
    TFrmCarSourceDetail missing;
    missing.RecordId = Q(s_seed.missing);
    missing.show();
    ExpectDeletedInsteadOfAForm(missing);
    // Nothing of the publisher is loaded either, and no box is shown.
    EXPECT_TRUE(missing.cxlblUserName->text().isEmpty());
    EXPECT_TRUE(s_boxes.empty());

    TUserConnection offline;
    TDllPlugin plugin;
    TFrmSourceDetail failing;
    // Server calls go through a default-built plugin and connection, so the load fails with
    // exactly one RPC error box and an empty form.
    failing.SetServer(&plugin, &offline);
    failing.RecordId = Q(s_seed.source);
    failing.show();
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_TRUE(s_boxes[0].text.startsWith(QStringLiteral("BinaryRPC失败！Error=0")))
        << s_boxes[0].text.toStdString();
    EXPECT_TRUE(failing.cxlblFoodName->text().isEmpty());
    // A call that failed says nothing about the entry.
    EXPECT_FALSE(failing.EntryDeleted());
    EXPECT_TRUE(failing.lblDeleted->isHidden());
}

TEST_F(DetailViews, OpenViewsHearOfTheDeletionOfTheirOwnEntryOnly)
{
    TFrmSourceDetail source;
    source.RecordId = Q(s_seed.source);
    source.PublisherUserId = Q(s_seed.pointsUser);
    source.show();
    TFrmSpeciaDetail line;
    line.RecordId = Q(s_seed.line);
    line.PublisherUserId = Q(s_seed.pointsUser);
    line.show();
    auto gone = std::make_unique<TFrmCarSourceDetail>();
    gone->RecordId = Q(s_seed.car);
    gone->show();
    ASSERT_EQ(source.cxlblFoodName->text(), QStringLiteral("O'Neil 钢材"));
    const qint64 sourceKey = std::stoll(s_seed.source);

    // Another kind with the same key, another key of the kind, a closed window: nothing changes.
    gone.reset();
    // Kind 2 lists the source's key and the car's key, but the car window has been destroyed
    // already and the source window is kind 1.
    WindowOpeners::NotifyEntriesDeleted(QStringLiteral("2"), {sourceKey, std::stoll(s_seed.car)});
    // Kind 1 again, but with a key that is not the source's.
    WindowOpeners::NotifyEntriesDeleted(QStringLiteral("1"), {sourceKey + 1000});
    EXPECT_FALSE(source.EntryDeleted());
    EXPECT_TRUE(source.lblDeleted->isHidden());
    EXPECT_TRUE(source.btn2->isEnabled());

    // The window's own key among other keys is enough to mark it.
    WindowOpeners::NotifyEntriesDeleted(QStringLiteral("1"), {sourceKey + 1000, sourceKey});
    EXPECT_TRUE(source.EntryDeleted());
    EXPECT_FALSE(source.lblDeleted->isHidden());
    EXPECT_EQ(source.lblDeleted->text(), QStringLiteral("该信息已删除"));
    // What was shown stays readable, greyed; the bookmark of a gone page is refused.
    EXPECT_EQ(source.cxlblFoodName->text(), QStringLiteral("O'Neil 钢材"));
    // The text stays but the label is disabled; btn2 is refused, while btn3 for the company page
    // stays usable.
    EXPECT_FALSE(source.cxlblFoodName->isEnabled());
    EXPECT_FALSE(source.btn2->isEnabled());
    EXPECT_TRUE(source.btn3->isEnabled());
    EXPECT_FALSE(line.EntryDeleted());
    EXPECT_TRUE(s_boxes.empty());

    // The line window hears only kind 3 with its own key.
    WindowOpeners::NotifyEntriesDeleted(QStringLiteral("3"), {std::stoll(s_seed.line)});
    EXPECT_TRUE(line.EntryDeleted());
    EXPECT_FALSE(line.lblDeleted->isHidden());
}

TEST_F(DetailViews, OpenedByNameForAnEntryDeletedMeanwhileOrWhileShown)
{
    // Installs the openers Open uses to build a window from its class name and the values map.
    WindowOpeners::InstallOnce();
    const QVariantMap values{{QStringLiteral("RecordId"), Q(s_seed.doomed)},
                             {QStringLiteral("PublisherUserId"), Q(s_seed.pointsUser)}};

    // Shown, then deleted while the view is open: it is told while its own loop runs.
    bool shownFirst = false;
    bool toldAfter = false;
    {
        // Open runs the view modally; the action checks it inside that loop, then closes it so
        // Open returns.
        const auto onView = OnModal<TFrmSourceDetail>([&](TFrmSourceDetail* view) {
            shownFirst = !view->EntryDeleted() && view->cxlblFoodName->text() == QStringLiteral("煤炭");
            WindowOpeners::NotifyEntriesDeleted(QStringLiteral("1"), {std::stoll(s_seed.doomed)});
            toldAfter = view->EntryDeleted() && view->lblDeleted->isVisible();
            view->close();
        });
        ASSERT_TRUE(WindowOpeners::Open(QStringLiteral("TFrmSourceDetail"), nullptr, values));
    }
    EXPECT_TRUE(shownFirst);
    EXPECT_TRUE(toldAfter);

    // Deleted on the server before the double click: the view says so instead of an empty form.
    ASSERT_TRUE(NodeExec("DELETE FROM T_SourceInformation WHERE InforId=" + s_seed.doomed));
    {
        const auto onView = OnModal<TFrmSourceDetail>([](TFrmSourceDetail* view) {
            ExpectDeletedInsteadOfAForm(*view);
            EXPECT_TRUE(view->lblDeleted->isVisible());
            view->close();
        });
        ASSERT_TRUE(WindowOpeners::Open(QStringLiteral("TFrmSourceDetail"), nullptr, values));
    }
    // Neither the notice nor the missing entry shows a box.
    EXPECT_TRUE(s_boxes.empty());
}

TEST_F(DetailViews, BookmarkingTwiceIsRefusedTheSecondTimeAndPointsAddUp)
{
    TFrmSourceDetail window;
    window.RecordId = Q(s_seed.source);
    window.PublisherUserId = Q(s_seed.pointsUser);
    window.show();
    const std::string marks = "select count(*) from T_Activity where TypeID=192 and Uid=" + SessionUserId;

    s_answer = false;  // "确认要收藏该条记录吗？" answered with Cancel
    window.btn2->click();
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("确认要收藏该条记录吗？")});
    EXPECT_EQ(s_boxes[0].caption, QStringLiteral("提示"));
    // Cancel writes no bookmark row to the local cache.
    EXPECT_EQ(CacheCount(marks), 0);

    s_answer = true;
    s_boxes.clear();
    window.btn2->click();
    // The second click after a success shows the confirm box again, then the refusal.
    window.btn2->click();
    EXPECT_EQ(Texts(),
              (QStringList{QStringLiteral("确认要收藏该条记录吗？"), QStringLiteral("收藏成功！"),
                           QStringLiteral("确认要收藏该条记录吗？"), QStringLiteral("该信息已经收藏！")}));
    // Exactly one bookmark row, with the doubled quote in its title and the source page address of
    // the main site.
    EXPECT_EQ(CacheCount(marks + " and Title='O''Neil 钢材' and Url='" +
                         AppSettings().MainSite.toStdString() + "hy/hyxq-" + s_seed.source + ".html'"),
              1);

    s_boxes.clear();
    window.btn1->click();
    // Points are not refused on repetition: two clicks give two +1 rows from the session user.
    window.btn1->click();
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("加分成功！"), QStringLiteral("加分成功！")}));
    EXPECT_EQ(CacheCount("select count(*) from T_PlusCount where counts='+1' and Userid=" +
                         s_seed.pointsUser + " and FromUserid=" + SessionUserId),
              2);

    // A publisher id that is no number adds nothing.
    s_boxes.clear();
    window.PublisherUserId = QStringLiteral("1 or 1=1");
    window.btn1->click();
    // A non-number ID gives no point statement, so the window reports failure.
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("加分失败！")});
}

}  // namespace
