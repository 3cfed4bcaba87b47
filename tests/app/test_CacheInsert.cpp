/*
 * Tests how record sets become cache rows. ExcuteUpdateSqliteDb stores pushed rows by kind code
 * ("1" source, "2" vehicle, "3" special line), given the session user's id and an optional per-row
 * callback, and returns how many rows it stored. The Loaded*InsertSql builders give one statement
 * per row, and TLoadedRowInsert gives one parameterised statement plus per-row values; the last
 * test checks that both forms store identical data. TextRows builds a TRecordSet from column names
 * and text rows, where nullptr marks a field with no value.
 */
#include "CacheFixture.h"

#include "CacheInsert.h"

namespace {

// These are the source columns a pushed set carries. Columns of the table that are absent here are
// left for the insert to fill.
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
    // Session user "42" owns neither row, so both are stored. The callback runs once per stored
    // row.
    EXPECT_EQ(ExcuteUpdateSqliteDb("1", first, "42", [&] { ++events; }), 2);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(Scalar("select FoodName from T_SourceInformation where InforId=102"), "老王's 水泥");
    EXPECT_EQ(Scalar("select InforNote from T_SourceInformation where InforId=102"), "it's urgent");
    // Times are normalised to zero-padded "yyyy-MM-dd HH:mm:ss": "2024-5-10 9:30:00" becomes
    // "2024-05-10 09:30:00", and the ".000" milliseconds of row 101 are dropped (next line).
    EXPECT_EQ(Scalar("select Addtime from T_SourceInformation where InforId=102"), "2024-05-10 09:30:00");
    EXPECT_EQ(Scalar("select Addtime from T_SourceInformation where InforId=101"), "2024-05-10 09:00:00");

    // The same rows of another user again: the key keeps one copy.
    EXPECT_EQ(ExcuteUpdateSqliteDb("1", first, "42"), 0);
    // The repeat stored 0 rows and the table still holds 2, so the key keeps one copy.
    EXPECT_EQ(Scalar("select count(*) from T_SourceInformation"), "2");

    // The session user's own row 101 is cached already: nothing of this set is stored, not even
    // the later row of someone else.
    TRecordSet own =
        TextRows(kSourceColumns,
                 {
                     {"101", "3", "9", "钢材", "", "7", "2024-05-10 10:00:00", "2024-05-10 10:00:00", ""},
                     {"103", "3", "9", "煤炭", "", "8", "2024-05-10 10:00:00", "2024-05-10 10:00:00", ""},
                 });
    // Row 101 belongs to user 7, who is the session user here, and is already cached. The whole
    // set is refused, so row 103 of user 8 is not stored either.
    EXPECT_EQ(ExcuteUpdateSqliteDb("1", own, "7"), 0);
    EXPECT_EQ(Scalar("select count(*) from T_SourceInformation where InforId=103"), "0");

    // An own row not cached yet is stored like any other.
    TRecordSet fresh =
        TextRows(kSourceColumns,
                 {
                     {"104", "3", "9", "粮食", "", "7", "2024-05-10 11:00:00", "2024-05-10 11:00:00", ""},
                 });
    // Row 104 is the session user's own but not yet cached, so it is stored and counted.
    EXPECT_EQ(ExcuteUpdateSqliteDb("1", fresh, "7"), 1);
}

TEST_F(PushedRows, VehiclesLinesAndUnknownKinds)
{
    TRecordSet cars = TextRows({"InforId", "Title", "StartArea", "ArrivedArea", "CarNote", "UserId",
                                "AddTime", "InsertTime", "CarLength"},
                               {{"201", "9.6米厢车", "3", "9", "求货 'A'", "8", "2024-05-10 08:00:00",
                                 "2024-05-10 08:00:00", "9.6"}});
    // Kind "2" writes T_CarInformation, keeping quotes in CarNote and the decimal text in
    // CarLength.
    EXPECT_EQ(ExcuteUpdateSqliteDb("2", cars, "42"), 1);
    EXPECT_EQ(Scalar("select CarNote from T_CarInformation where InforId=201"), "求货 'A'");
    EXPECT_EQ(Scalar("select CarLength from T_CarInformation where InforId=201"), "9.6");

    TRecordSet lines =
        TextRows({"Sid", "StartArea", "ArrivedArea", "UserId", "AddTime", "LineName", "OneWay"},
                 {{"301", "3", "9", "8", "2024-05-10 08:00:00", "石家庄-上海专线", nullptr}});
    EXPECT_EQ(ExcuteUpdateSqliteDb("3", lines, "8"), 1);  // no own-row check for lines
    EXPECT_EQ(Scalar("select LineName from T_SpecialLine where Sid=301"), "石家庄-上海专线");
    // A missing OneWay value reads back as "".
    EXPECT_EQ(Scalar("select OneWay from T_SpecialLine where Sid=301"), "");

    int events = 0;
    // An unknown kind code stores nothing, and PushedRowInsertSql gives no statement for it.
    EXPECT_EQ(ExcuteUpdateSqliteDb("9", lines, "8", [&] { ++events; }), 0);
    EXPECT_FALSE(PushedRowInsertSql("9", lines));
}

TEST_F(PushedRows, AMissingTimeIsStoredAsNullNotLost)
{
    TRecordSet rows =
        TextRows(kSourceColumns, {{"105", "3", "9", "木材", "", "8", "2024-05-10 08:00:00", nullptr, ""}});
    // A missing InsertTime does not drop the row; the row is stored with InsertTime NULL.
    EXPECT_EQ(ExcuteUpdateSqliteDb("1", rows, "42"), 1);
    EXPECT_EQ(Scalar("select count(*) from T_SourceInformation where InforId=105 and InsertTime is null"),
              "1");
}

TEST(LoadedRows, SpecialLineIdsMustBeNumbers)
{
    const std::vector<std::string> columns = {"Sid", "StartArea", "ArrivedArea", "UserId", "AddTime"};
    TRecordSet good = TextRows(columns, {{"301", "3", "9", "8", "2024-05-10 08:00:00"}});
    // The builder writes the full column list and fills absent text columns with ''. Ids and areas
    // stay unquoted numbers, and the time is wrapped in strftime.
    const auto sql = LoadedSpecialLineInsertSql(good);
    ASSERT_TRUE(sql);
    EXPECT_EQ(
        *sql,
        "insert into T_SpecialLine([Sid],[StartArea],[ArrivedArea],[UserId],[OneWay],[CargoType],[PackWay],"
        "[LineName],[Requirement],[Introductions],[Unit],[AddTime]) values(301,3,9,8,'','','','','','','',"
        "strftime('%Y-%m-%d %H:%M:%S','2024-05-10 08:00:00'))");
    // A Sid that is not a number gives no statement. This covers statement text, an empty string
    // and letters.
    for (const char* bad : {"301) ; delete from T_User; --", "", "abc"}) {
        TRecordSet row = TextRows(columns, {{bad, "3", "9", "8", "2024-05-10 08:00:00"}});
        EXPECT_FALSE(LoadedSpecialLineInsertSql(row)) << bad;
    }
}

// The batch form with parameters stores exactly what the statement text stores, value for value,
// and refuses the same rows.
TEST_F(PushedRows, LoadedRowsStoreTheSameWithParametersAsAsText)
{
    // Each case names a kind, its table, the key column used for ordering and typeof checks, the
    // columns sent and the rows.
    struct Case {
        TCacheKind kind;
        const char* table;
        const char* key;
        std::vector<std::string> columns;
        std::vector<std::vector<const char*>> rows;
    };
    const Case cases[] = {
        {TCacheKind::Source,
         "T_SourceInformation",
         "InforId",
         {"InforId", "StartArea", "ArrivedArea", "FoodName", "InforNote", "UserId", "Addtime", "InsertTime",
          "Grade"},
         {{"11", "3", "9", "老王's 钢材", nullptr, "8", "2024-05-10 11:30:00.000", "", "1"},
          {"12", "", "9", "x", "a\nb", "8", "2024-5-10 9:05:07", "2024/5/10 9:05:07", nullptr},
          {"13", "3", "9", "y", "z", "8", "no time", nullptr, "2"},
          // Times of the wire's shape that are no real instant, and the edges of real ones.
          {"14", "3", "9", "y", "z", "8", "2024-13-01 10:00:00.000", "2023-02-29 10:00:00", "2"},
          {"15", "3", "9", "y", "z", "8", "2024-02-29 23:59:59.999", "2024-05-10 24:00:00", "2"},
          {"16", "3", "9", "y", "z", "8", "2023-04-31 00:00:00", "2024-05-10 10:60:00.000", "2"},
          {"17", "3", "9", "y", "z", "8", "2024-12-31 00:00:00.500", "0000-01-01 00:00:00", "2"}}},
        {TCacheKind::Car,
         "T_CarInformation",
         "InforId",
         {"InforId", "Title", "CarNote", "UserId", "AddTime", "CarWeight", "Mileage"},
         {{"21", "回程车", "it's fine", "8", "2024-05-10 11:30:00.250", "10.5", "0012"}}},
        {TCacheKind::SpecialLine,
         "T_SpecialLine",
         "Sid",
         {"Sid", "StartArea", "ArrivedArea", "UserId", "LineName", "AddTime"},
         {{"31", "3", "9", "8", "专线", "2024-05-10 08:00:00"},
          {"32", "007", "1.5", "8", "", ""},
          {"bad", "3", "9", "8", "refused", "2024-05-10 08:00:00"}}},
    };
    // Each case stores the rows once as text and reads the table back, then empties it. It then
    // stores them again with parameters and compares the two results column by column.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const TRecordSet records = TextRows(c.columns, c.rows);
        // As text, through the program's connection.
        TRecordSet cursor = records;
        int asText = 0;
        for (cursor.First(); !cursor.Eof(); cursor.Next()) {
            const auto sql = c.kind == TCacheKind::Source ? LoadedSourceInsertSql(cursor)
                             : c.kind == TCacheKind::Car  ? LoadedCarInsertSql(cursor)
                                                          : LoadedSpecialLineInsertSql(cursor);
            // Rows for which the builder gives no statement, or whose execution fails, are not
            // counted.
            if (sql && ExecCacheSql(*sql) == "1") ++asText;
        }
        const std::string all = std::string("select * from ") + c.table + " order by " + c.key;
        const auto text = QueryCacheTable(all);
        ASSERT_TRUE(text);
        // Emptying the table lets the parameter form write into a clean table, so the row counts
        // compare directly.
        ASSERT_EQ(ExecCacheSql(std::string("delete from ") + c.table), "1");

        // With parameters, through a session of its own.
        TCacheSession session(m_path);
        const TLoadedRowInsert insert(c.kind, records);
        std::vector<TCacheValue> values;
        int bound = 0;
        for (int row = 0; row < records.RowCount(); ++row)
            if (insert.Values(row, values) && session.ExecBound(insert.Sql(), values)) ++bound;
        // The same number of rows must succeed in both forms, e.g. 2 of the 3 special lines, since
        // "bad" is refused.
        EXPECT_EQ(bound, asText);
        const auto params = QueryCacheTable(all);
        ASSERT_TRUE(params);
        ASSERT_EQ(params->RowCount(), text->RowCount());
        for (int row = 0; row < text->RowCount(); ++row)
            for (int col = 0; col < text->ColumnCount(); ++col) {
                const std::string name = text->ColumnName(col);
                // Values are compared as text, by column name, for every row and column of the
                // text form's result.
                EXPECT_EQ(params->Value(row, name), text->Value(row, name)) << name << " row " << row;
            }
        const std::string types = std::string("select group_concat(typeof(") + c.key + ")) from " + c.table;
        // No key stored by the parameter form may have SQLite type text; group_concat lists the
        // type of every row's key.
        EXPECT_EQ(Scalar(types).find("text"), std::string::npos);
    }
}
