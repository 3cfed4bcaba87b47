// The SQL texts of the management and message windows and the composer's input checks, alone.
#include "ManageQueries.h"
#include "MessageQueries.h"
#include "Paging.h"

#include <gtest/gtest.h>

namespace {

TEST(ManageStatements, FilterHoldsOnlyNumbersAndAlwaysTheUser)
{
    // The user id is trimmed (" 7 " becomes 7) and always closes the filter. Each non-empty area
    // list adds an "in(...)" clause on its column.
    EXPECT_EQ(ManageQueries::OwnFilter("", "", "7"), " And UserId=7");
    EXPECT_EQ(ManageQueries::OwnFilter("330000,330100", "", " 7 "),
              " AND StartArea in(330000,330100) And UserId=7");
    EXPECT_EQ(ManageQueries::OwnFilter("", "310000", "7"), " AND ArrivedArea in(310000) And UserId=7");
    // An area list with anything but digits and commas, an empty user id, or a user id with extra
    // text gives no filter at all, not a partial one.
    EXPECT_FALSE(ManageQueries::OwnFilter("1) or (1=1", "", "7"));
    EXPECT_FALSE(ManageQueries::OwnFilter("", "", ""));
    EXPECT_FALSE(ManageQueries::OwnFilter("", "", "7 or 1=1"));
}

TEST(ManageStatements, ListsByKindBelowTheMinuteBound)
{
    const std::string f = " And UserId=7";
    // Kinds "1", "2" and "3" select their tables, and AddTime< the minute bound keeps out rows
    // added after the list was opened. The bound is pasted as given, as "b" shows.
    EXPECT_EQ(ManageQueries::CountSql("1", f, "2024-05-03 09:05"),
              "SELECT count(InforId) as H FROM T_SourceInformation Where 1=1  And 1=1  And UserId=7 and "
              "AddTime<'2024-05-03 09:05'");
    // Offset 30 and size 30 make LIMIT 30,30, which is the second page.
    EXPECT_EQ(
        ManageQueries::PageSql("2", f, "2024-05-03 09:05", 30, 30),
        "select * from T_CarInformation WHERE 1=1  And UserId=7 and AddTime<'2024-05-03 09:05' ORDER BY "
        "AddTime desc LIMIT 30,30");
    EXPECT_EQ(ManageQueries::CountSql("3", f, "b"),
              "SELECT count(*) as H FROM T_SpecialLine where 1=1  And UserId=7 and AddTime<'b'");
    // Any other kind gives an empty statement for both count and page.
    EXPECT_TRUE(ManageQueries::CountSql("4", f, "b").empty());
    EXPECT_TRUE(ManageQueries::PageSql("4", f, "b", 0, 30).empty());
}

TEST(ManageStatements, DeletionNeedsAKnownKindAndAWholeNumber)
{
    EXPECT_EQ(ManageQueries::DeleteSql("1", "12"), "delete from T_SourceInformation where InforId=12");
    // Leading spaces are trimmed from the id. Kind 3 deletes by Sid rather than InforId.
    EXPECT_EQ(ManageQueries::DeleteSql("2", " 12"), "delete from T_CarInformation where InforId=12");
    EXPECT_EQ(ManageQueries::DeleteSql("3", "5"), "delete from T_SpecialLine where Sid=5");
    for (const char* bad : {"", "1.5", "12 or 1=1", "12;delete from T_User"})
        EXPECT_FALSE(ManageQueries::DeleteSql("1", bad)) << bad;
    EXPECT_FALSE(ManageQueries::DeleteSql("4", "12"));
}

TEST(ManageStatements, PagerMovesOnlyWithinThePages)
{
    struct Case {
        int current, count;
        TPageMove move;
        bool moved;
        int after;
    } cases[] = {
        {1, 2, TPageMove::Next, true, 2},      {2, 2, TPageMove::Next, false, 2},
        {1, 2, TPageMove::Previous, false, 1}, {2, 2, TPageMove::First, true, 1},
        {1, 3, TPageMove::Last, true, 3},      {1, 0, TPageMove::Last, false, 1},
    };
    for (const Case& c : cases) {
        int page = c.current;
        // StepPage changes page in place and reports whether it moved. Next on the last page,
        // Previous on the first, and Last with zero pages all leave it unchanged; Last from 1 of 3
        // gives 3.
        EXPECT_EQ(StepPage(page, c.count, c.move), c.moved) << c.current << "/" << c.count;
        EXPECT_EQ(page, c.after) << c.current << "/" << c.count;
    }
}

TEST(MessageStatements, TextsAreQuotedAndUnquotedIdsMustBeNumbers)
{
    // Quoted values have each apostrophe doubled.
    EXPECT_EQ(MessageQueries::SmsInsertSql("7", "13800000000", "it's 5 t"),
              " INSERT INTO [T_SendOther] ([UserId],[SendPhone],[SendContent],[Status],[SMoney]) VALUES "
              "('7','13800000000','it''s 5 t',0,0)");
    // Uid is quoted here but FromUid is not, so only FromUid must be digits.
    EXPECT_EQ(MessageQueries::SiteMessageInsertSql("O'Neil", "hi", "7", "2024-05-03 09:05:07", "9"),
              "INSERT INTO [T_Activity]([Title],[Contents],[Uid],[AddTime],[TypeID],[Url],[isRed],[FromUid]) "
              "VALUES('O''Neil','hi','7','2024-05-03 09:05:07',191,'',0,9)");
    // The reply appends the suffix to the title and leaves both ids unquoted, which is why the
    // loop checks both argument positions.
    EXPECT_EQ(MessageQueries::ReplyInsertSql("Q", "", "9", "2024-05-03 09:05:07", "7"),
              "INSERT INTO [T_Activity]([Title],[Contents],[Uid],[AddTime],[TypeID],[Url],[isRed],[FromUid]) "
              "VALUES('Q-回复','',9,'2024-05-03 09:05:07',191,'',0,7)");
    for (const char* bad : {"", "Kestrix网", "9) --", "1.5"}) {
        EXPECT_FALSE(MessageQueries::SiteMessageInsertSql("t", "c", "7", "now", bad)) << bad;
        EXPECT_FALSE(MessageQueries::ReplyInsertSql("t", "c", "7", "now", bad)) << bad;
        EXPECT_FALSE(MessageQueries::ReplyInsertSql("t", "c", bad, "now", "7")) << bad;
    }
    // These take the id inside quotes and only double its apostrophes, so a crafted id stays one
    // string literal.
    EXPECT_EQ(MessageQueries::DeleteMessageSql("3' or '1'='1"),
              "delete T_Activity where ID='3'' or ''1''=''1'");
    // Takes the newest N by AddTime and then ID, joining T_User on a.Uid to give the author's name
    // and login.
    EXPECT_EQ(MessageQueries::InboxTopSql("7", 60),
              "select top 60 a.*, u.UserName as SenderName, u.LoginName as SenderLogin from T_Activity as a "
              "left join T_User as u on a.Uid=u.UserId where a.TypeID=191 and a.FromUid='7' order by "
              "a.AddTime desc, a.ID desc");
    EXPECT_EQ(MessageQueries::UnreadCountSql("7' or '1'='1"),
              "SELECT count(ID) as H FROM T_Activity Where TypeID=191 and FromUid='7'' or ''1''=''1' and "
              "isRed=0");
    EXPECT_EQ(MessageQueries::UserNameQuery("12"), "select UserName, LoginName from T_User where UserId=12");
    EXPECT_FALSE(MessageQueries::UserNameQuery("12 or 1=1"));
}

TEST(MessageStatements, ComposerChecksInOrder)
{
    using MessageQueries::TSmsCheck;
    const struct {
        const char* phone;
        const char* text;
        TSmsCheck result;
    } sms[] = {
        {"", "", TSmsCheck::NoPhone},           {"13a", "x", TSmsCheck::PhoneNotNumber},
        {"13a", "", TSmsCheck::PhoneNotNumber}, {"13800000000", "", TSmsCheck::NoText},
        {"13800000000", "x", TSmsCheck::Ok},    {"1.5", "x", TSmsCheck::Ok},
    };
    for (const auto& c : sms) EXPECT_EQ(MessageQueries::CheckSms(c.phone, c.text), c.result) << c.phone;
    // The title is checked before the content, so empty both reports NoTitle.
    EXPECT_EQ(MessageQueries::CheckSiteMessage("", ""), MessageQueries::TSiteCheck::NoTitle);
    EXPECT_EQ(MessageQueries::CheckSiteMessage("t", ""), MessageQueries::TSiteCheck::NoText);
    EXPECT_EQ(MessageQueries::CheckSiteMessage("t", "c"), MessageQueries::TSiteCheck::Ok);
}

}  // namespace
