#include "CacheFixture.h"

#include "CacheInsert.h"

namespace {

const std::vector<std::string> kSourceColumns = {"InforId",  "StartArea",  "ArrivedArea",
                                                 "FoodName", "InforNote",  "UserId",
                                                 "Addtime",  "InsertTime", "Weight"};

}  // namespace

using PushedRows = CacheFixture;

TEST_F(PushedRows, OtherUsersRowsAreStoredOnceAndOwnRowsStopTheSet)
{
    TRecordSet first =
        TextRows(kSourceColumns, {
                                     {"101", "3", "9", "钢材", "有车速联系", "7", "2024-05-10 09:00:00.000",
                                      "2024-05-10 09:00:00.000", "30"},
                                     {"102", "3", "9", "老王's 水泥", "it's urgent", "8", "2024-5-10 9:30:00",
                                      "2024-5-10 9:30:00", ""},
                                 });
    int events = 0;
    EXPECT_EQ(ExcuteUpdateSqliteDb("1", first, "42", [&] { ++events; }), 2);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(Scalar("select FoodName from T_SourceInformation where InforId=102"), "老王's 水泥");
    EXPECT_EQ(Scalar("select InforNote from T_SourceInformation where InforId=102"), "it's urgent");
    EXPECT_EQ(Scalar("select Addtime from T_SourceInformation where InforId=102"), "2024-05-10 09:30:00");
    EXPECT_EQ(Scalar("select Addtime from T_SourceInformation where InforId=101"), "2024-05-10 09:00:00");

    // The same rows of another user again: the key keeps one copy.
    EXPECT_EQ(ExcuteUpdateSqliteDb("1", first, "42"), 0);
    EXPECT_EQ(Scalar("select count(*) from T_SourceInformation"), "2");

    // The session user's own row 101 is cached already: nothing of this set is stored, not even
    // the later row of someone else.
    TRecordSet own =
        TextRows(kSourceColumns,
                 {
                     {"101", "3", "9", "钢材", "", "7", "2024-05-10 10:00:00", "2024-05-10 10:00:00", ""},
                     {"103", "3", "9", "煤炭", "", "8", "2024-05-10 10:00:00", "2024-05-10 10:00:00", ""},
                 });
    EXPECT_EQ(ExcuteUpdateSqliteDb("1", own, "7"), 0);
    EXPECT_EQ(Scalar("select count(*) from T_SourceInformation where InforId=103"), "0");

    // An own row not cached yet is stored like any other.
    TRecordSet fresh =
        TextRows(kSourceColumns,
                 {
                     {"104", "3", "9", "粮食", "", "7", "2024-05-10 11:00:00", "2024-05-10 11:00:00", ""},
                 });
    EXPECT_EQ(ExcuteUpdateSqliteDb("1", fresh, "7"), 1);
}

TEST_F(PushedRows, VehiclesLinesAndUnknownKinds)
{
    TRecordSet cars = TextRows({"InforId", "Title", "StartArea", "ArrivedArea", "CarNote", "UserId",
                                "AddTime", "InsertTime", "CarLength"},
                               {{"201", "9.6米厢车", "3", "9", "求货 'A'", "8", "2024-05-10 08:00:00",
                                 "2024-05-10 08:00:00", "9.6"}});
    EXPECT_EQ(ExcuteUpdateSqliteDb("2", cars, "42"), 1);
    EXPECT_EQ(Scalar("select CarNote from T_CarInformation where InforId=201"), "求货 'A'");
    EXPECT_EQ(Scalar("select CarLength from T_CarInformation where InforId=201"), "9.6");

    TRecordSet lines =
        TextRows({"Sid", "StartArea", "ArrivedArea", "UserId", "AddTime", "LineName", "OneWay"},
                 {{"301", "3", "9", "8", "2024-05-10 08:00:00", "石家庄-上海专线", nullptr}});
    EXPECT_EQ(ExcuteUpdateSqliteDb("3", lines, "8"), 1);  // no own-row check for lines
    EXPECT_EQ(Scalar("select LineName from T_SpecialLine where Sid=301"), "石家庄-上海专线");
    EXPECT_EQ(Scalar("select OneWay from T_SpecialLine where Sid=301"), "");

    int events = 0;
    EXPECT_EQ(ExcuteUpdateSqliteDb("9", lines, "8", [&] { ++events; }), 0);
    EXPECT_FALSE(PushedRowInsertSql("9", lines));
}

TEST_F(PushedRows, AMissingTimeIsStoredAsNullNotLost)
{
    TRecordSet rows =
        TextRows(kSourceColumns, {{"105", "3", "9", "木材", "", "8", "2024-05-10 08:00:00", nullptr, ""}});
    EXPECT_EQ(ExcuteUpdateSqliteDb("1", rows, "42"), 1);
    EXPECT_EQ(Scalar("select count(*) from T_SourceInformation where InforId=105 and InsertTime is null"),
              "1");
}

TEST(LoadedRows, SpecialLineIdsMustBeNumbers)
{
    const std::vector<std::string> columns = {"Sid", "StartArea", "ArrivedArea", "UserId", "AddTime"};
    TRecordSet good = TextRows(columns, {{"301", "3", "9", "8", "2024-05-10 08:00:00"}});
    const auto sql = LoadedSpecialLineInsertSql(good);
    ASSERT_TRUE(sql);
    EXPECT_EQ(
        *sql,
        "insert into T_SpecialLine([Sid],[StartArea],[ArrivedArea],[UserId],[OneWay],[CargoType],[PackWay],"
        "[LineName],[Requirement],[Introductions],[Unit],[AddTime]) values(301,3,9,8,'','','','','','','',"
        "strftime('%Y-%m-%d %H:%M:%S','2024-05-10 08:00:00'))");
    for (const char* bad : {"301) ; delete from T_User; --", "", "abc"}) {
        TRecordSet row = TextRows(columns, {{bad, "3", "9", "8", "2024-05-10 08:00:00"}});
        EXPECT_FALSE(LoadedSpecialLineInsertSql(row)) << bad;
    }
}
