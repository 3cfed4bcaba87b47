// The three detail windows against a demo kestrix-node, logged in as a demo user through the data
// module: entry and publisher shown, "NULL" texts shown empty, the point button by publisher
// class, points and bookmarks in the local cache, the company page. Plus the statements alone.
#include "CarSourceDetail.h"
#include "DataHelpers.h"
#include "DemoLoginTest.h"
#include "DetailQueries.h"
#include "DllPlugin.h"
#include "Favourites.h"
#include "RecordSet.h"
#include "SourceDetail.h"
#include "SpeciaDetail.h"
#include "UserConnection.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include <memory>
#include <vector>

namespace {

TEST(DetailStatements, ValuesAreQuotedAndUnquotedIdsMustBeNumbers)
{
    EXPECT_EQ(DetailQueries::EntryQuery(TDetailKind::Source, "7' or '1'='1"),
              "select * from T_SourceInformation where InforId='7'' or ''1''=''1'");
    EXPECT_EQ(DetailQueries::EntryQuery(TDetailKind::SpecialLine, "12"),
              "select * from T_SpecialLine where Sid='12'");
    EXPECT_EQ(DetailQueries::PublisherQuery(" 42 "), "select TOP 1 * from T_User where UserId=42");
    for (const char* bad : {"", "NULL", "1;delete from T_User", "1 or 1=1"}) {
        EXPECT_FALSE(DetailQueries::PublisherQuery(bad)) << bad;
        EXPECT_FALSE(DetailQueries::PlusCountStatement(bad, "5", "2024-05-03 09:05:07")) << bad;
        EXPECT_FALSE(Favourites::Statement("t", bad, "2024-05-03 09:05:07", "u")) << bad;
    }
    EXPECT_EQ(Favourites::Statement("O'Neil", "5", "2024-05-03 09:05:07", "https://x/hy/hyxq-1.html"),
              "INSERT INTO [T_Activity]([Title],[Contents],[Uid],[AddTime],[TypeID],[Url],[isRed]) VALUES("
              "'O''Neil','',5,'2024-05-03 09:05:07',192,'https://x/hy/hyxq-1.html',0)");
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
    for (const auto& [in, out] : cases) EXPECT_EQ(WithoutFraction(in), out) << in;
}

TEST(DetailStatements, AddressesOfTheEntryAndTheCompany)
{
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
    std::string missing = "999999";
};

class DetailViews : public BoxedDemoLoginTest {
protected:
    static void SetUpTestSuite() { StartAndLogIn(&Seed); }

    // Rows of our own in the node's database, beside the demo set.
    static bool Seed()
    {
        const auto insert = [](const std::string& sql, std::string& key) { return NodeExec(sql, &key); };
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
                s_seed.line);
        return ok;
    }

    static inline TSeed s_seed;
};

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

TEST_F(DetailViews, CargoSourceShowsEntryAndPublisherWithNullTextsEmpty)
{
    TFrmSourceDetail window;
    window.RecordId = Q(s_seed.source);
    window.PublisherUserId = Q(s_seed.pointsUser);
    window.show();

    EXPECT_EQ(window.windowTitle(), QStringLiteral("货源信息"));
    EXPECT_EQ(window.cxlblFoodName->text(), QStringLiteral("O'Neil 钢材"));
    EXPECT_EQ(window.cxlblAddress->text(), QStringLiteral("河北省石家庄市---->浙江省杭州市"));
    EXPECT_TRUE(window.cxrchdtInforNote->toPlainText().isEmpty());
    EXPECT_EQ(window.cxlblUserName->text(), QStringLiteral("zhouwl"));
    EXPECT_EQ(window.cxlblLinkPerson->text(), QStringLiteral("周先生"));
    EXPECT_EQ(window.cxlblMobile->text(), QStringLiteral("13900000001"));
    EXPECT_EQ(window.cxlblPhone->text(), QStringLiteral("0571-86001234"));
    EXPECT_EQ(window.cxlblCompanyName->text(), QStringLiteral("周氏物流有限公司"));
    EXPECT_EQ(window.cxlblEmail->text(), QStringLiteral("zhou@example.com"));
    EXPECT_TRUE(window.cxlblFax->text().isEmpty());
    EXPECT_TRUE(window.cxlblQQ->text().isEmpty());
    EXPECT_FALSE(window.btn1->isHidden());
    EXPECT_TRUE(s_boxes.empty());

    QUrl opened;
    window.SetUrlOpener([&opened](const QUrl& url) { opened = url; });
    window.btn3->click();
    EXPECT_EQ(opened.toString(), AppSettings().CompanySite + QStringLiteral("wl/Default-") +
                                     Q(s_seed.pointsUser) + QStringLiteral(".html"));
}

TEST_F(DetailViews, VehicleWithoutArrivalShowsTheDepartureOnlyAndClass198GetsNoPointButton)
{
    TFrmCarSourceDetail window;
    EXPECT_TRUE(window.btn1->isHidden());
    window.RecordId = Q(s_seed.car);
    window.PublisherUserId = Q(s_seed.noPointsUser);
    window.show();

    EXPECT_EQ(window.cxlblTitle->text(), QStringLiteral("9.6米高栏车求货"));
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
    EXPECT_TRUE(window.cxlblArrivedUrl->text().isEmpty());
    EXPECT_EQ(window.cxlblTakeTime->text(), QStringLiteral("3天"));
    EXPECT_EQ(window.cxlblAddTime->text(), QStringLiteral("2024-05-03 09:05:07"));
    EXPECT_EQ(window.cxlblPackWay->text(), QStringLiteral("整车"));
    EXPECT_EQ(window.cxlblCargoType->text(), QStringLiteral("普通货物"));
    EXPECT_TRUE(window.cxlblPass->text().isEmpty());
    EXPECT_EQ(window.cxrchdtIntroductions->toPlainText(), QStringLiteral("每日发车"));
    EXPECT_EQ(window.cxlblUserName->text(), QStringLiteral("zhouwl"));
    EXPECT_FALSE(window.btn1->isHidden());
}

TEST_F(DetailViews, MissingEntryLeavesEverythingAndAFailedCallSaysSo)
{
    TFrmCarSourceDetail missing;
    missing.RecordId = Q(s_seed.missing);
    missing.show();
    EXPECT_TRUE(missing.cxlblTitle->text().isEmpty());
    EXPECT_TRUE(missing.cxlblUserName->text().isEmpty());
    EXPECT_TRUE(missing.btn1->isHidden());
    EXPECT_TRUE(s_boxes.empty());

    TUserConnection offline;
    TDllPlugin plugin;
    TFrmSourceDetail failing;
    failing.SetServer(&plugin, &offline);
    failing.RecordId = Q(s_seed.source);
    failing.show();
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_TRUE(s_boxes[0].text.startsWith(QStringLiteral("BinaryRPC失败！Error=0")))
        << s_boxes[0].text.toStdString();
    EXPECT_TRUE(failing.cxlblFoodName->text().isEmpty());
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
    EXPECT_EQ(CacheCount(marks), 0);

    s_answer = true;
    s_boxes.clear();
    window.btn2->click();
    window.btn2->click();
    EXPECT_EQ(Texts(),
              (QStringList{QStringLiteral("确认要收藏该条记录吗？"), QStringLiteral("收藏成功！"),
                           QStringLiteral("确认要收藏该条记录吗？"), QStringLiteral("该信息已经收藏！")}));
    EXPECT_EQ(CacheCount(marks + " and Title='O''Neil 钢材' and Url='" +
                         AppSettings().MainSite.toStdString() + "hy/hyxq-" + s_seed.source + ".html'"),
              1);

    s_boxes.clear();
    window.btn1->click();
    window.btn1->click();
    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("加分成功！"), QStringLiteral("加分成功！")}));
    EXPECT_EQ(CacheCount("select count(*) from T_PlusCount where counts='+1' and Userid=" +
                         s_seed.pointsUser + " and FromUserid=" + SessionUserId),
              2);

    // A publisher id that is no number adds nothing.
    s_boxes.clear();
    window.PublisherUserId = QStringLiteral("1 or 1=1");
    window.btn1->click();
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("加分失败！")});
}

}  // namespace
