// The subscription rules and statements without a server: the code tables, the coin and quota
// rules of a new subscription, the statements and their refusals, the search filter.
#include "OrderQueries.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace OrderQueries;

// Ways are SMS, e-mail and site message, in that field order. Each code is checked both ways:
// ways→code, code→ways and code→text. Code 4 is SMS plus e-mail, so the codes are not a bit mask.
TEST(OrderCodes, WaysObjectsAndDirections)
{
    // First match wins: all three, SMS+e-mail, SMS+site, e-mail+site, then the single ways.
    const struct {
        TWays ways;
        int code;
        const char* text;
    } ways[] = {
        {{true, true, true}, 7, "手机短信、邮件和站内短信"},
        {{true, true, false}, 4, "手机短信站邮件"},
        {{true, false, true}, 6, "手机短信和站内短信"},
        {{false, true, true}, 5, "邮件和站内短信"},
        {{true, false, false}, 2, "手机短信"},
        {{false, true, false}, 1, "邮件"},
        {{false, false, true}, 3, "站内短信"},
    };
    for (const auto& w : ways) {
        EXPECT_EQ(WayCode(w.ways), w.code);
        EXPECT_EQ(WaysOfCode(std::to_string(w.code)), w.ways) << w.code;
        EXPECT_EQ(WayText(std::to_string(w.code)), w.text);
    }
    // No way at all gives code 0, but reading "0" back gives e-mail, so 0 does not round-trip.
    EXPECT_EQ(WayCode({}), 0);
    // Unknown stored codes read as e-mail.
    for (const char* unknown : {"0", "9", "", "x"}) {
        EXPECT_EQ(WaysOfCode(unknown), (TWays{false, true, false})) << unknown;
        EXPECT_EQ(WayText(unknown), "邮件") << unknown;
    }

    // Object codes: cargo 1, vehicles 2, both 4, neither 0. Any other stored text, such as "7",
    // reads as vehicles.
    EXPECT_EQ(ObjectCode(true, true), 4);
    EXPECT_EQ(ObjectCode(true, false), 1);
    EXPECT_EQ(ObjectCode(false, true), 2);
    EXPECT_EQ(ObjectCode(false, false), 0);
    EXPECT_EQ(ObjectText("4"), "货源和车源");
    EXPECT_EQ(ObjectText("1"), "货源");
    EXPECT_EQ(ObjectText("2"), "车源");
    EXPECT_EQ(ObjectText("7"), "车源");

    // Round codes: 1 is one-way, 2 is return and 0 is both ways. Both flags set is not covered
    // here.
    EXPECT_EQ(RoundCode(true, false), 1);
    EXPECT_EQ(RoundCode(false, true), 2);
    EXPECT_EQ(RoundCode(false, false), 0);
    EXPECT_EQ(RoundText("2"), "返程");
    EXPECT_EQ(RoundText("1"), "单程");
    EXPECT_EQ(RoundText("0"), "往返");

    // Pages hold 30 rows, rounded up: 31 rows give 2 pages, 60 give 2, and 0 gives 0.
    EXPECT_EQ(PageCountOf(0), 0);
    EXPECT_EQ(PageCountOf(30), 1);
    EXPECT_EQ(PageCountOf(31), 2);
    EXPECT_EQ(PageCountOf(60), 2);
}

// A server and a settings table that record what the rules asked.
struct TFakeSources {
    // Balance, held-line count and settings are served as text, so the rules must parse them and
    // can meet empty or broken values.
    std::string coin = "100";
    std::string lineCount = "0";
    std::map<std::string, std::string> settings = {{"LineOrdering", "10"}, {"TempOrdering", "2"},
                                                   {"TempOrdering2", "5"}, {"Jxt", "10"},
                                                   {"Zxt", "5"},           {"Wxt", "20"}};
    std::vector<std::string> asked;

    // The returned callbacks capture this, so they are only valid while this fake is alive. Each
    // call appends to asked in call order.
    TRuleSources Sources()
    {
        TRuleSources s;
        s.coin = [this] {
            asked.push_back("coin");
            return coin;
        };
        s.lineCount = [this] {
            asked.push_back("count");
            return lineCount;
        };
        // An unknown code gives nullopt, which the rules treat as a missing settings row.
        s.setting = [this](const std::string& code) -> std::optional<std::string> {
            asked.push_back(code);
            const auto it = settings.find(code);
            if (it == settings.end()) return std::nullopt;
            return it->second;
        };
        return s;
    }
};

// Grades 0 and 1 have no line right. Grade 3 is limited by Jxt (10), grades 2 and 4 by Zxt (5),
// and grade 5 by Wxt (20). Reaching the limit already refuses: 10 held at grade 3 is OverQuota, 9
// held inserts. SMS costs LineOrdering (10), so 10 coins pass and 9 fall short.
TEST(OrderRules, QuotaAndCoinsOfANewSubscription)
{
    const struct {
        const char* name;
        bool temporary;
        bool sms;
        const char* grade;
        const char* coin;
        const char* held;
        TInsertVerdict verdict;
    } cases[] = {
        {"grade 1 has no line right", false, false, "1", "100", "0", TInsertVerdict::NoRight},
        {"grade 0 neither", false, true, "0", "100", "0", TInsertVerdict::NoRight},
        {"grade 3 at Jxt", false, false, "3", "100", "10", TInsertVerdict::OverQuota},
        {"grade 3 above Jxt", false, false, "3", "100", "11", TInsertVerdict::OverQuota},
        {"grade 3 below Jxt", false, false, "3", "0", "9", TInsertVerdict::Insert},
        {"grade 2 at Zxt", false, false, "2", "100", "5", TInsertVerdict::OverQuota},
        {"grade 4 at Zxt", false, false, "4", "100", "5", TInsertVerdict::OverQuota},
        {"grade 5 below Wxt", false, false, "5", "100", "19", TInsertVerdict::Insert},
        {"line without SMS costs nothing", false, false, "3", "", "", TInsertVerdict::Insert},
        {"line with SMS, balance equals cost", false, true, "3", "10", "0", TInsertVerdict::Insert},
        {"line with SMS, balance below cost", false, true, "3", "9", "0", TInsertVerdict::ShortOfCoins},
        {"temporary grade 1 costs TempOrdering2", true, true, "1", "4", "", TInsertVerdict::TempShortOfCoins},
        {"temporary grade 1 paid", true, true, "1", "5", "", TInsertVerdict::Insert},
        {"temporary grade 2 costs TempOrdering", true, true, "2", "2", "", TInsertVerdict::Insert},
        {"temporary grade 2 short", true, true, "2", "1", "", TInsertVerdict::TempShortOfCoins},
        {"temporary, no balance row", true, true, "3", "", "", TInsertVerdict::TempShortOfCoins},
    };
    for (const auto& c : cases) {
        // A fresh fake per case, so a changed balance or setting never carries over.
        TFakeSources fake;
        fake.coin = c.coin;
        fake.lineCount = c.held;
        EXPECT_EQ(CheckInsert(c.temporary, c.sms, c.grade, fake.Sources()).verdict, c.verdict) << c.name;
    }
}

TEST(OrderRules, MissingAndBrokenSettings)
{
    {
        // A missing limit row is a limit of 0; the server count is not needed to decide that.
        TFakeSources fake;
        fake.settings.erase("Jxt");
        // Without the Jxt row, the grade-3 limit is 0, so the answer is NoRight rather than
        // OverQuota.
        EXPECT_EQ(CheckInsert(false, true, "3", fake.Sources()).verdict, TInsertVerdict::NoRight);
    }
    // A missing cost, or a cost, limit, balance or grade that is no whole number, writes nothing.
    const struct {
        const char* name;
        const char* key;  // setting to change, or "coin" / "grade"
        const char* value;
        bool remove;
        bool temporary;
        const char* bad;
    } broken[] = {
        {"missing LineOrdering", "LineOrdering", "", true, false, ""},
        {"LineOrdering 0.1", "LineOrdering", "0.1", false, false, "0.1"},
        {"missing TempOrdering", "TempOrdering", "", true, true, ""},
        {"limit not a number", "Jxt", "ten", false, false, "ten"},
        {"balance not a number", "coin", "12.5", false, false, "12.5"},
        {"grade not a number", "grade", "gold", false, false, "gold"},
    };
    // Each case breaks one input of an otherwise passing grade-3 SMS request. The verdict is
    // BadNumber, and badValue holds the offending text, or "" when the row is absent.
    for (const auto& b : broken) {
        TFakeSources fake;
        std::string grade = "3";
        if (std::string(b.key) == "coin")
            fake.coin = b.value;
        else if (std::string(b.key) == "grade")
            grade = b.value;
        else if (b.remove)
            fake.settings.erase(b.key);
        else
            fake.settings[b.key] = b.value;
        const TInsertCheck check = CheckInsert(b.temporary, true, grade, fake.Sources());
        EXPECT_EQ(check.verdict, TInsertVerdict::BadNumber) << b.name;
        EXPECT_EQ(check.badValue, b.bad) << b.name;
    }
}

TEST(OrderStatements, ValuesAreQuotedAndUnquotedValuesMustBeNumbers)
{
    // Quoted values have each single quote doubled, so "7' or '1'='1" stays one string literal
    // compared with UserID.
    EXPECT_EQ(CountQuery("0", "7' or '1'='1", ""),
              "SELECT count(ID) as H FROM T_OrderCondition Where Type='0' and UserID='7'' or ''1''=''1'");
    EXPECT_EQ(ListQuery("1", "7", ""),
              "select * from T_OrderCondition where Type='1' and UserID='7' order by "
              "AddTime desc ");
    // The id in the delete is quoted the same way, so "3'--" becomes '3''--'.
    EXPECT_EQ(DeleteStatement("3'--"), "delete T_OrderCondition where ID='3''--'");

    // Fields are user, start, arrived, type, object (4), way (6), round (1) and time. Insert uses
    // the time for begin, end, update and add times and starts UpdateNumber at '0'. Update writes
    // UpdateNumber=1, leaves Addtime untouched and keys on [ID].
    TOrderValues v{"7", "330100", "34", "0", 4, 6, 1, "2024-05-03 09:05:07"};
    EXPECT_EQ(
        InsertStatement(v),
        "INSERT INTO [T_OrderCondition]([UserID],[StartArea],[ArrivedArea] ,[Type] ,[BeginTime],[EndTime],"
        "[OrderObject],[OrderWay],[UpdateNumber],[SMoney],[Status],[UpdateTime],[IsRound],[Addtime])VALUES("
        "7,330100,34,'0','2024-05-03 09:05:07','2024-05-03 09:05:07',4,6,'0','',0,'2024-05-03 "
        "09:05:07',1,'2024-05-03 09:05:07')");
    EXPECT_EQ(
        UpdateStatement(v, "12"),
        "Update [T_OrderCondition] set [UserID]=7,[StartArea]=330100,[ArrivedArea]=34,[Type]='0',"
        "[BeginTime]='2024-05-03 09:05:07',[EndTime]='2024-05-03 09:05:07',[OrderObject]=4,[OrderWay]=6,"
        "[UpdateNumber]=1,[SMoney]='',[Status]=0,[UpdateTime]='2024-05-03 09:05:07',[IsRound]=1 where "
        "[ID]=12");

    // Values written without quotes must be plain whole numbers. Empty text, expressions,
    // statements and hex all make Insert and Update give no statement, and so does a bad row id.
    for (const char* bad : {"", "1 or 1=1", "34;delete T_User", "0x1"}) {
        TOrderValues w = v;
        w.startArea = bad;
        EXPECT_FALSE(InsertStatement(w)) << bad;
        w = v;
        w.userId = bad;
        EXPECT_FALSE(UpdateStatement(w, "12")) << bad;
        EXPECT_FALSE(UpdateStatement(v, bad)) << bad;
    }
    TOrderValues w = v;
    // Type is written quoted, yet a quote inside it still refuses the whole insert rather than
    // being doubled.
    w.type = "0' or '1";
    EXPECT_FALSE(InsertStatement(w));
}

TEST(OrderStatements, SearchFilterTakesASideOnlyWithCodeAndName)
{
    // A side enters the filter only when both its code and its name are given. The code is
    // trimmed, so " 1 " becomes in(1). A code that is not a number refuses the filter.
    EXPECT_EQ(SearchFilter("330100", "浙江省杭州市", "", ""), " AND StartArea in(330100)");
    EXPECT_EQ(SearchFilter("330100", "", "34", "台湾"), " AND ArrivedArea in(34)");
    EXPECT_EQ(SearchFilter(" 1 ", "北京", "2", "天津"), " AND StartArea in(1) AND ArrivedArea in(2)");
    EXPECT_EQ(SearchFilter("", "", "", ""), "");
    EXPECT_FALSE(SearchFilter("1) or (1=1", "北京", "", ""));
}

TEST(OrderStatements, MatchConditionOfTwoSubscriptions)
{
    EXPECT_EQ(MatchCondition({}), " and 1=2");
    const std::vector<TSubscription> subs = {
        {"1", "2", "4", "0", "2024-05-03 09:05:07.250"},
        {"3", "4'", "1", "2", "2024-5-3 9:05:07"},
    };
    // The first subscription has object 4, so inType 1 or 2, and round 0, so both directions. The
    // second has object 1 and round 2, so its areas swap to StartArea='4''' and ArrivedArea='3',
    // with the quote doubled. Each creation time is compared through strftime.
    EXPECT_EQ(MatchCondition(subs),
              " and (( (inType=1 or inType=2) and ((StartArea='1' and ArrivedArea='2') Or (StartArea='2' and "
              "ArrivedArea='1')) and InsertTime>=strftime('%Y-%m-%d %H:%M:%S','2024-05-03 09:05:07.250') )"
              " Or ( inType=1 and StartArea='4''' and ArrivedArea='3' and InsertTime>=strftime('%Y-%m-%d "
              "%H:%M:%S','2024-05-03 09:05:07') ))");
    // A subscription without a creation time matches nothing rather than breaking the statement.
    EXPECT_NE(MatchCondition({{"1", "2", "1", "1", ""}}).find("InsertTime>=strftime('%Y-%m-%d %H:%M:%S','')"),
              std::string::npos);
}

TEST(OrderStatements, FixedTexts)
{
    // With no LineOrdering value, the text shows a price of '0.1'.
    EXPECT_EQ(PriceText(std::string("10")), "收费会员：线路订制的短信费为'10'个Kestrix币");
    EXPECT_EQ(PriceText(std::nullopt), "收费会员：线路订制的短信费为'0.1'个Kestrix币");
    // The expected text holds the characters backslash-r backslash-n, not a line break.
    EXPECT_EQ(ChangedOnceText("400-1"),
              "您的该条线路订制已经修改过一次不能修改,若修改请联系客服人员.\\r\\n客服电话： 400-1 谢谢!");
}

}  // namespace
