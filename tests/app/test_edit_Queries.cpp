// The publishing windows' checks and statements, without a window or a server: the order of the
// refusals, what counts as a number, the texts sent and kept, and ids that must be numbers.
#include "CacheCopy.h"
#include "PublishQueries.h"

#include <vector>

namespace {

using namespace PublishQueries;

// Passes every source check, as case 0 below shows. Contact stays empty, which is allowed, and the
// name carries spaces and a quote for the statement tests.
TSourceInput GoodSource()
{
    TSourceInput in;
    in.goodsName = " O'Neil 钢材 ";
    in.startId = "130100";
    in.endId = "330100";
    in.mobile = "13900000001";
    in.phone = "057186001234";
    in.remark = "急走\r\n价格面议";
    in.resendItemId = "1302";
    in.resendCount = "20";
    return in;
}

// Each case changes one good input and expects only the first refusal, so cases with two gaps show
// which check runs first.
TEST(EditChecks, CargoSourceRefusalsComeInOrderAndNumbersAreChecked)
{
    struct Case {
        void (*change)(TSourceInput&);
        const char* message;
    };
    // The third case shows that a mobile of 1.5e3 still counts as a number, and the second that an
    // empty contact is accepted.
    const std::vector<Case> cases = {
        {[](TSourceInput&) {}, ""},
        {[](TSourceInput& in) { in.contact.clear(); }, ""},
        {[](TSourceInput& in) { in.mobile = "1.5e3"; }, ""},
        {[](TSourceInput& in) {
             // A blank name counts as empty and is reported before the missing start.
             in.goodsName = "  ";
             in.startId.clear();
         },
         "请输入货物名称信息！"},
        {[](TSourceInput& in) {
             in.startId.clear();
             in.endId.clear();
         },
         "请输入出发地信息！"},
        {[](TSourceInput& in) { in.endId = " "; }, "请输入目的地信息！"},
        {[](TSourceInput& in) {
             // With both numbers gone, the phone is asked for first; later cases place the phone's
             // digit check before the mobile's presence check.
             in.phone.clear();
             in.mobile.clear();
         },
         "请输入联系电话信息！"},
        {[](TSourceInput& in) { in.phone = "0571-86001234"; }, "电话号码请输入数字"},
        {[](TSourceInput& in) { in.mobile.clear(); }, "请输入手机信息！"},
        {[](TSourceInput& in) { in.mobile = "139 0000"; }, "手机号码请输入数字"},
        {[](TSourceInput& in) { in.remark = "\r\n  \r\n"; }, "请输入说明备注信息！"},
    };
    // Each case starts from a fresh GoodSource copy, so changes never accumulate.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TSourceInput in = GoodSource();
        cases[i].change(in);
        EXPECT_EQ(CheckSource(in), QString::fromUtf8(cases[i].message)) << "case " << i;
    }
}

// A vehicle wants the mobile before the phone, the reverse of a cargo source, and the title before
// the start.
TEST(EditChecks, VehicleAsksForTheMobileBeforeThePhone)
{
    TCarInput in;
    in.title = "9.6米高栏车";
    in.startId = "1";
    in.endId = "9";
    in.remark = "回程车";
    EXPECT_EQ(CheckCar(in), QStringLiteral("请输入手机号码信息！"));
    in.mobile = "138-1";
    EXPECT_EQ(CheckCar(in), QStringLiteral("手机号码请输入数字"));
    in.mobile = "13800000000";
    EXPECT_EQ(CheckCar(in), QStringLiteral("请输入联系电话信息！"));
    in.phone = "x";
    EXPECT_EQ(CheckCar(in), QStringLiteral("电话号码请输入数字"));
    in.phone = "02188886666";
    EXPECT_EQ(CheckCar(in), QString());
    // With two gaps at once, the title message wins over the start.
    in.title.clear();
    in.startId.clear();
    EXPECT_EQ(CheckCar(in), QStringLiteral("请输入标题信息！"));
}

// The required fields are checked in this order. "701" fills each one and is also a valid number
// for the phone and mobile fields.
TEST(EditChecks, SpecialLineChecksEachEndThenTheItems)
{
    TSpecialInput in;
    const std::vector<std::pair<std::string TSpecialInput::*, const char*>> steps = {
        {&TSpecialInput::lineName, "请输入标题信息！"},
        {&TSpecialInput::startId, "请输入出发地信息！"},
        {&TSpecialInput::startPhone, "请输入联系电话1信息！"},
        {&TSpecialInput::startMobile, "请输入手机号1信息！"},
        {&TSpecialInput::endId, "请输入目的地信息！"},
        {&TSpecialInput::arrivedPhone, "请输入联电话2信息！"},
        {&TSpecialInput::arrivedMobile, "请输入手机号2信息！"},
        {&TSpecialInput::cargoTypeId, "请输入货物类别信息！"},
        {&TSpecialInput::packWayId, "请输入组货方式信息！"},
        {&TSpecialInput::remark, "请输入说明信息！"},
    };
    // Each field filled in turn moves the refusal to the next one.
    for (const auto& [field, message] : steps) {
        // The refusal must name the field about to be filled, so the order of the steps list is
        // the order of the checks.
        EXPECT_EQ(CheckSpecial(in), QString::fromUtf8(message));
        in.*field = "701";
    }
    EXPECT_EQ(CheckSpecial(in), QString());
    const std::pair<std::string TSpecialInput::*, const char*> notNumbers[] = {
        {&TSpecialInput::startPhone, "电话1号码请输入数字"},
        {&TSpecialInput::startMobile, "手机号码1请输入数字"},
        {&TSpecialInput::arrivedPhone, "联电话2号码请输入数字"},
        {&TSpecialInput::arrivedMobile, "手机号码2请输入数字"},
    };
    // Each copy spoils one number field of an otherwise complete input, so only that field's
    // message can appear.
    for (const auto& [field, message] : notNumbers) {
        TSpecialInput wrong = in;
        wrong.*field = "0571-1";
        EXPECT_EQ(CheckSpecial(wrong), QString::fromUtf8(message));
    }
}

TEST(EditChecks, EveryTextIsLimitedAndNamedByItsCaption)
{
    // Each text one character over its limit, or holding a NUL, is refused by its caption once the
    // required fields are there; a text at its limit passes.
    TSpecialInput special;
    // Required fields are filled first, so the only refusal left is the length one.
    for (auto field : {&TSpecialInput::lineName, &TSpecialInput::startId, &TSpecialInput::startPhone,
                       &TSpecialInput::startMobile, &TSpecialInput::endId, &TSpecialInput::arrivedPhone,
                       &TSpecialInput::arrivedMobile, &TSpecialInput::cargoTypeId, &TSpecialInput::packWayId,
                       &TSpecialInput::remark})
        special.*field = "701";
    const struct {
        std::string TSpecialInput::*field;
        const char* caption;
        int limit;
    } specialFields[] = {
        {&TSpecialInput::lineName, "专线标题", 50},       {&TSpecialInput::startUrl, "出发地联系地址", 100},
        {&TSpecialInput::startMan, "出发地联系人", 30},   {&TSpecialInput::arrivedUrl, "目的地联系地址", 100},
        {&TSpecialInput::arrivedMan, "目的地联系人", 30}, {&TSpecialInput::price, "默认价格", 30},
        {&TSpecialInput::takeTime, "途中时间", 30},       {&TSpecialInput::requirement, "货物需求", 200},
        {&TSpecialInput::pass, "沿途停靠", 200},          {&TSpecialInput::remark, "说明", 2000},
    };
    // A text at its limit passes. One character over names the caption, the limit and the actual
    // count, which here is limit + 1.
    for (const auto& f : specialFields) {
        SCOPED_TRACE(f.caption);
        TSpecialInput in = special;
        in.*f.field = std::string(f.limit, 'x');
        EXPECT_EQ(CheckSpecial(in), QString());
        in.*f.field += "x";
        EXPECT_EQ(CheckSpecial(in), QStringLiteral("“%1”最多 %2 个字，现有 %3 个字，请删减后再提交。")
                                        .arg(QString::fromUtf8(f.caption))
                                        .arg(f.limit)
                                        .arg(f.limit + 1));
    }

    TSourceInput source = GoodSource();
    // The length argument keeps the trailing NUL, which the pointer-only constructor would stop
    // at.
    source.remark = std::string("急走\0", 7);
    EXPECT_EQ(CheckSource(source), QStringLiteral("“说明”中含有无法保存的空字符，请删除后再提交。"));
    source = GoodSource();
    // Contact is optional but still limited to 30.
    source.contact = std::string(31, 'c');
    EXPECT_EQ(CheckSource(source), QStringLiteral("“联系人”最多 30 个字，现有 31 个字，请删减后再提交。"));

    // Every required car field holds a short value, so the 51-character title is the only thing
    // refused.
    TCarInput car;
    car.title = std::string(51, 't');
    car.startId = car.endId = "1";
    car.mobile = car.phone = "1";
    car.remark = "r";
    EXPECT_EQ(CheckCar(car), QStringLiteral("“车源标题”最多 50 个字，现有 51 个字，请删减后再提交。"));
}

// Twelve quoted values: the name trimmed with its quote doubled, an empty contact, CRLF kept in
// the remark, one time for both Addtime and InsertTime, resendItemId in RefreshTime and
// resendCount in RefreshNum.
TEST(EditStatements, CargoSourceSendsTwelveQuotedValuesAndKeepsAShortCopy)
{
    const TSourceInput in = GoodSource();
    EXPECT_EQ(SourceStatement(in, "7", "2024-05-03 09:05:07"),
              "INSERT INTO [T_SourceInformation] ([StartArea],[ArrivedArea],[FoodName],[ContartName],"
              "[InforNote],[UserId],[Addtime],[Phone],[Mobile],[InsertTime],[RefreshTime],[RefreshNum])"
              "VALUES('130100','330100','O''Neil 钢材','','急走\r\n价格面议','7','2024-05-03 09:05:07',"
              "'057186001234','13900000001','2024-05-03 09:05:07','1302','20')");
    // The cache copy keeps eight columns, leads with the id 41, leaves out contact, phone and
    // mobile, and wraps both times in strftime.
    EXPECT_EQ(SourceCacheCopy("41", in, "7", "2024-05-03 09:05:07"),
              "INSERT INTO [T_SourceInformation]([InforId],[StartArea],[ArrivedArea],[FoodName],[InforNote],"
              "[UserId],[Addtime],[InsertTime]) VALUES ('41','130100','330100','O''Neil 钢材',"
              "'急走\r\n价格面议','7',strftime('%Y-%m-%d %H:%M:%S','2024-05-03 09:05:07'),"
              "strftime('%Y-%m-%d %H:%M:%S','2024-05-03 09:05:07'))");
}

// resendCount goes to StartNumber and RefreshNum, and RefreshTime stays empty. Phone precedes
// mobile, and the time "T" fills both AddTime and InsertTime.
TEST(EditStatements, VehicleWritesTheResendCountTwiceAndPairsPhoneAndMobile)
{
    TCarInput in;
    in.title = "车'1";
    in.startId = "1";
    in.endId = "9";
    in.remark = "r";
    in.mobile = "138";
    in.phone = "021";
    in.resendCount = "30";
    EXPECT_EQ(CarStatement(in, "7", "T"),
              "INSERT INTO [T_CarInformation]([Title],[StartArea],[ArrivedArea],[CarNote],[StartNumber],"
              "[UserId],[AddTime],[ContactUser],[Phone],[mobile],[InsertTime],[RefreshTime],[RefreshNum])"
              " VALUES ('车''1','1','9','r','30','7','T','','021','138','T','','30')");
}

// The expected text pins the trimming: lineName, arrivedPhone and startMobile are trimmed, while
// startUrl and startPhone keep their spaces.
TEST(EditStatements, SpecialLineQuotesDifferentlyForANewEntryAndAChange)
{
    TSpecialInput in;
    in.lineName = " 杭沪专线 ";
    in.startId = "330100";
    in.endId = "9";
    in.startUrl = " 西湖区 ";
    in.startMan = "O'Neil";
    in.startPhone = " 0571 ";
    in.arrivedPhone = " 021 ";
    in.startMobile = " 139 ";
    in.arrivedMobile = "138";
    in.cargoTypeId = "701";
    in.packWayId = "2301";
    in.price = "";
    in.remark = "每日发车";
    const std::string head =
        "INSERT INTO "
        "[T_SpecialLine]([StartUrl],[ArrivedUrl],[StartArea],[ArrivedArea],[StartMan],[ArrivedMan],"
        "[StartPhone],[ArrivedPhone],[StartMobile],[ArrivedMobile],[UserId],[AddTime],[CargoType],[PackWay],"
        "[LineName],[Pass],[Requirement],[Introductions],[ExpressPrice],[TakeTime]) VALUES (' 西湖区 ','',"
        "'330100','9','O''Neil','',' 0571 ','021','139','138',";
    const std::string tail = ",'杭沪专线','','','每日发车','','')";
    // A new entry writes user id, cargo type and pack way bare, while a change quotes them.
    EXPECT_EQ(SpecialStatement(in, "7", "2024-05-03 09:05:07", true),
              head + "7,'2024-05-03 09:05:07',701,2301" + tail);
    EXPECT_EQ(SpecialStatement(in, "7", "2024-05-03 09:05:07", false),
              head + "'7','2024-05-03 09:05:07','701','2301'" + tail);
    // What stands bare must be a number.
    for (const char* bad : {"", "7 or 1=1", "1;drop table T_User"}) {
        // Any bare value that is not a plain number yields no statement, yet the change form,
        // which quotes packWayId, still yields one.
        EXPECT_FALSE(SpecialStatement(in, bad, "t", true)) << bad;
        TSpecialInput wrong = in;
        wrong.packWayId = bad;
        EXPECT_FALSE(SpecialStatement(wrong, "7", "t", true)) << bad;
        EXPECT_TRUE(SpecialStatement(wrong, "7", "t", false)) << bad;
    }
}

// Ids stand outside quotes, so they are trimmed (" 5 " gives 5), and any text other than digits
// yields no statement.
TEST(EditStatements, RecordIdsOutsideQuotesMustBeNumbers)
{
    EXPECT_EQ(LoadQuery(TPublishKind::Source, "12"),
              "SELECT * FROM T_SourceInformation Where 1=1 AND InforId=12");
    EXPECT_EQ(LoadQuery(TPublishKind::Special, " 5 "), "SELECT * FROM T_SpecialLine Where 1=1 AND Sid=5");
    EXPECT_EQ(DeleteStatement(TPublishKind::Car, "12"), "delete from T_CarInformation where InforId = 12");
    for (const char* bad : {"", "12 or 1=1", "12;delete from T_User", "x"}) {
        EXPECT_FALSE(LoadQuery(TPublishKind::Source, bad)) << bad;
        EXPECT_FALSE(DeleteStatement(TPublishKind::Special, bad)) << bad;
    }
}

TEST(EditStatements, ResendCountsAndLineBreaks)
{
    // Indices 0 to 3 map to 0, 10, 20 and 30, and an index outside that range gives an empty text.
    const std::pair<int, const char*> counts[] = {{0, "0"}, {1, "10"}, {2, "20"}, {3, "30"}, {-1, ""}};
    for (const auto& [index, value] : counts) EXPECT_EQ(ResendCountValue(index), value) << index;
    // The reverse mapping falls back to index 0 for any other text, including 15, the empty text
    // and NULL.
    const std::pair<const char*, int> loaded[] = {{"10", 1}, {"20", 2}, {"30", 3},  {"0", 0},
                                                  {"15", 0}, {"", 0},   {"NULL", 0}};
    for (const auto& [text, index] : loaded) EXPECT_EQ(ResendCountIndex(text), index) << text;
    // Stored text uses CRLF, and shown text turns both CRLF and a lone CR into LF.
    EXPECT_EQ(StoredLines(QStringLiteral("a\nb")), "a\r\nb");
    EXPECT_EQ(ShownLines("a\r\nb\rc"), QStringLiteral("a\nb\nc"));
}

}  // namespace
