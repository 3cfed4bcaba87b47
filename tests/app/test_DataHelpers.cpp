/*
 * Exercises the cache-data helpers: region and item lookups by id and name, time-text normalising
 * and SQL time expressions, string splitting, MD5, number checks, the daily text log and
 * search-record inserts. Lookups take text and return an empty string or zero for unknown, empty
 * or malformed input, including input carrying SQL fragments or quotes. The CacheFixture tests
 * read and write the fixture's database, while the plain tests need no database.
 */
#include "CacheFixture.h"

#include "DataHelpers.h"

#include <QDir>
#include <QRegularExpression>

using AreaLookups = CacheFixture;

// Full names join up to three levels, province first. Unknown, empty and non-numeric ids give an
// empty string.
TEST_F(AreaLookups, FullNamesClimbAtMostThreeLevels)
{
    const std::pair<std::string, std::string> cases[] = {
        {"3", "河北省"},
        {"130100", "河北省石家庄市"},
        {"130102", "河北省石家庄市长安区"},
        {"110105", "北京朝阳区"},  // a municipality's district hangs under the region itself
        {"33", "澳门"},
        {"999999", ""},
        {"", ""},
        {"3 or 1=1", ""},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(GetAreaFullName(id), name) << id;
}

// Child ids come back as one comma-joined string, and a county or a malformed id gives an empty
// one.
TEST_F(AreaLookups, ChildrenIdsAndNames)
{
    EXPECT_EQ(GetChildAreaIds("33"), "820100,820200");
    EXPECT_EQ(GetChildAreaIds("130102"), "");  // a county has no children
    EXPECT_EQ(GetChildAreaIds("1 or 1=1"), "");
    EXPECT_EQ(GetAreaIdByName("台湾"), 34);
    EXPECT_EQ(GetAreaIdByName("河北省"), 3);
    EXPECT_EQ(GetAreaIdByName("石家庄市"), 130100);
    EXPECT_EQ(GetAreaIdByName("无此地"), 0);
    EXPECT_EQ(GetAreaIdByName("x' or '1'='1"), 0);
    EXPECT_EQ(GetAreaNameById(33), "澳门");
    EXPECT_EQ(GetAreaNameById(-5), "");
}

TEST_F(AreaLookups, ItemsByIdAndName)
{
    EXPECT_EQ(GetItemNameById("1301"), "不自动重发");
    EXPECT_EQ(GetItemIdByName("整车"), "2301");
    EXPECT_EQ(GetItemIdByName(GetItemNameById("702")), "702");
    EXPECT_EQ(GetItemNameById("0"), "");
    EXPECT_EQ(GetItemIdByName("老王's"), "");
    EXPECT_EQ(GetFirstAddTime("select '2024-05-03 09:05:07' as AddTime"), "2024-05-03 09:05:07");
    EXPECT_EQ(GetFirstAddTime("Select AddTime from T_SpecialLine order by AddTime LIMIT 0,1"), "");
}

TEST(TimeTexts, NormalizeAndExpressions)
{
    // NormalizeDateTimeText turns slashes into dashes, pads only the month and drops milliseconds.
    // NormalizeDateText does the same but keeps milliseconds. SqlDateTimeExpr pads every field and
    // wraps the text in strftime, and a date with no time gives an empty argument.
    struct {
        std::string value, normalized, date, expr;
    } cases[] = {
        {"2012-5-3 9:05:07", "2012-05-3 9:05:07", "2012-05-3 9:05:07",
         "strftime('%Y-%m-%d %H:%M:%S','2012-05-03 09:05:07')"},
        {"2012/5/3 9:05:07", "2012-05-3 9:05:07", "2012-05-3 9:05:07",
         "strftime('%Y-%m-%d %H:%M:%S','2012-05-03 09:05:07')"},
        {"2012/11/23 10:00:00", "2012-11-23 10:00:00", "2012-11-23 10:00:00",
         "strftime('%Y-%m-%d %H:%M:%S','2012-11-23 10:00:00')"},
        {"2012-05-03 09:05:07.250", "2012-05-03 09:05:07", "2012-05-03 09:05:07.250",
         "strftime('%Y-%m-%d %H:%M:%S','2012-05-03 09:05:07.250')"},
        {"2012-05-03", "2012-05-03", "2012-05-03", "strftime('%Y-%m-%d %H:%M:%S','')"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeDateTimeText(c.value), c.normalized) << c.value;
        EXPECT_EQ(NormalizeDateText(c.value), c.date) << c.value;
        EXPECT_EQ(SqlDateTimeExpr(c.value), c.expr) << c.value;
    }
    EXPECT_EQ(NormalizeDateText("2012/5/3"), "2012-05-3");
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2012, 5, 3), QTime(9, 5, 7))), "2012-05-03 09:05:07");
}

// Each expression is run through SQLite. Full texts come back at whole-second precision, while a
// date-only text or one ending in a quote yields NULL rather than an error.
TEST_F(AreaLookups, TimeExpressionsStoreFullyPaddedTexts)
{
    // A quote inside a server time must not break out of the expression.
    const std::pair<std::string, const char*> cases[] = {
        {"2012/5/3 9:05:07", "2012-05-03 09:05:07"},
        {"2012-05-03 09:05:07.250", "2012-05-03 09:05:07"},
        {"2012-05-03", nullptr},
        {"2012-05-03 09:05:07'", nullptr},
    };
    for (const auto& [value, stored] : cases) {
        const auto table = QueryCacheTable("select " + SqlDateTimeExpr(value) + " as T");
        ASSERT_NE(table, nullptr) << value;
        EXPECT_EQ(table->IsNull("T"), stored == nullptr) << value;
        if (stored) {
            EXPECT_EQ(table->FieldByName("T"), stored) << value;
        }
    }
}

// Empty pieces before, between and after separators are dropped. A separator may be several
// characters, and an empty separator returns the whole text as one piece.
TEST(SplitString, DropsEmptyPieces)
{
    using V = std::vector<std::string>;
    const std::tuple<std::string, std::string, V> cases[] = {
        {"1-2--3-", "-", V{"1", "2", "3"}},
        {"1--45", "-", V{"1", "45"}},
        {"-a", "-", V{"a"}},
        {"", "-", V{}},
        {"---", "-", V{}},
        {"a, b,,c", ",", V{"a", " b", "c"}},
        {"2012-05-03 09:05:07", " ", V{"2012-05-03", "09:05:07"}},
        {"a::b", "::", V{"a", "b"}},
        {"abc", "", V{"abc"}},
    };
    for (const auto& [text, sep, pieces] : cases) EXPECT_EQ(SplitString(text, sep), pieces) << text;
}

// The digest is upper-case hex, and the third case checks that non-ASCII text is hashed as GBK
// bytes.
TEST(Md5Hex, UpperCaseDigestOfGbkBytes)
{
    EXPECT_EQ(Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Md5Hex("中文"), "BCCE109775E8E1972E9F5FCDA3E12895");  // of D6 D0 CE C4
}

// Signs, a trailing decimal point and exponents pass. Whitespace, hex, inf, nan, doubled signs and
// commas fail.
TEST(IsNumberText, IntegersAndDecimals)
{
    for (const char* yes : {"0", "-12", "+5", "13800138000", "0.5", "3.", "1e3", "2147483647"})
        EXPECT_TRUE(IsNumberText(yes)) << yes;
    for (const char* no : {"", " ", "12a", "1 2", "0x1F", "inf", "nan", "--1", "1,5", "电话"})
        EXPECT_FALSE(IsNumberText(no)) << no;
}

// WriteTextLogIn returns 1 for each appended line and 0 when the directory does not exist. Lines
// go, each ending in a newline, to a file named after the given day.
TEST(TextLog, AppendsDailyFileAndNeverThrows)
{
    QTemporaryDir dir;
    const QDate day(2024, 5, 3);
    EXPECT_EQ(WriteTextLogIn(dir.path().toStdString(), "first", day), 1);
    EXPECT_EQ(WriteTextLogIn(dir.path().toStdString(), "第二行", day), 1);
    QFile file(dir.filePath("2024-05-03.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("first\n第二行\n"));

    EXPECT_EQ(WriteTextLogIn(dir.filePath("no/such/dir").toStdString(), "lost", day), 0);

    // With an empty first argument, the line starts with the time and a colon, followed by the
    // call name, then the code joined to its text by a dash.
    EXPECT_EQ(FailureLogLine("", "ExeSQLToConn", "0205307", "Communication error on commit task.",
                             QDateTime(day, QTime(9, 5, 7))),
              "2024-05-03 09:05:07:调用ExeSQLToConn失败！Error=0205307-Communication error on commit task.");
}

using SearchRecords = CacheFixture;

// The first call, with both areas empty, returns 1 yet adds no row. The next two calls add one row
// each.
TEST_F(SearchRecords, StoresOneRowWithTypeCodes)
{
    EXPECT_EQ(AddSearchRecord("1", "", "", "整车", "", "42"), 1);
    EXPECT_EQ(Scalar("select count(*) from T_SoftSearchRecord"), "0");

    EXPECT_EQ(AddSearchRecord("2", "3,130100", "9", "整车", "0", "42"), 1);
    EXPECT_EQ(AddSearchRecord("3", "it's", "", "", "无此类", "42"), 1);
    auto rows = QueryCacheTable("select * from T_SoftSearchRecord order by SearchPage");
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->RowCount(), 2);
    // ID is a braced upper-case GUID of 36 characters.
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F-]{36}\\}$")
                    .match(QString::fromStdString(rows->FieldByName("ID")))
                    .hasMatch());
    EXPECT_EQ(rows->FieldByName("StartArea"), "3,130100");
    EXPECT_EQ(rows->FieldByName("ArrivedArea"), "9");
    // The first type name is stored as its item code, and a second type of "0" is stored empty.
    EXPECT_EQ(rows->FieldByName("SearchType1"), "2301");
    EXPECT_EQ(rows->FieldByName("SearchType2"), "");
    EXPECT_EQ(rows->FieldByName("UserID"), "42");
    EXPECT_EQ(rows->FieldByName("SaveState"), "0");
    // AddTime is a 19-character date-time text without milliseconds.
    EXPECT_EQ(rows->FieldByName("AddTime").size(), 19u);
    rows->Next();
    // The quote in the area text is stored as given.
    EXPECT_EQ(rows->FieldByName("StartArea"), "it's");
}
