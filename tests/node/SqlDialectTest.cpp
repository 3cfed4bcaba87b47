/*
 * Tests SqlDialect::Translate, which turns the client's server-dialect statements into text for
 * SQLite. TOP becomes a trailing LIMIT, string functions and + on texts are rewritten, DELETE
 * gains its FROM, and dates meeting a date-time column take a fixed instant form. It refuses, with
 * a reason in error, several statements, unbalanced text, nesting or length past TNodeLimits,
 * row-replacing conflict forms, WITH and kx_ names. The LdbSchema column-type callback decides
 * dates and whether + joins texts, while Options can rename tables and raise the byte limit.
 * CanonicalDateTime, the kind and the orderByAt mark are checked separately.
 */
#include <gtest/gtest.h>

#include "LdbSchema.h"
#include "NodeLimits.h"
#include "SqlDialect.h"

namespace {

// Pairs an input with the exact expected output. The order test reuses out for the text before
// ORDER BY, where empty means no mark.
struct Case {
    const char* in;
    const char* out;
};

// Texts as the client sends them, and what SQLite must get.
const Case kTranslations[] = {
    {"select top 30 [InforId],[Addtime] from T_SourceInformation where Addtime<'2024-5-3 9:05:01'",
     "select [InforId],[Addtime] from T_SourceInformation where Addtime<'2024-05-03 09:05:01.000' LIMIT 30"},
    {"SELECT top 1 * FROM [T_User] WHERE LoginName='a' AND LoginPassWord='B'",
     "SELECT * FROM [T_User] WHERE LoginName='a' AND LoginPassWord='B' LIMIT 1"},
    {"select distinct top (5) UserId from T_User order by UserId desc",
     "select distinct UserId from T_User order by UserId desc LIMIT 5"},
    {"select * from (select top 2 * from T_OrderCondition) as x",
     "select * from (select * from T_OrderCondition LIMIT 2) as x"},
    {"select case when len(isnull(Introductions,''))>70 then left(isnull(Introductions,''),70)+'...' end as "
     "Notes "
     "from T_SpecialLine",
     "select case when length(rtrim(ifnull(Introductions,'')))>70 then "
     "substr(ifnull(Introductions,''),1,70)||'...' "
     "end as Notes from T_SpecialLine"},
    {"select LineName + Requirement from T_SpecialLine", "select LineName || Requirement from T_SpecialLine"},
    {"select UserId + 1 from T_User", "select UserId + 1 from T_User"},
    {"select counts + '1' from x", "select counts || '1' from x"},  // unknown column: the text side decides
    {"select UserGradeId + '1' from T_User", "select UserGradeId + '1' from T_User"},
    {"delete T_OrderCondition where ID='5'", "delete from T_OrderCondition where ID='5'"},
    {"delete [T_Activity] where ID='5'", "delete from [T_Activity] where ID='5'"},
    {"delete from T_SpecialLine where Sid=5", "delete from T_SpecialLine where Sid=5"},
    {"update T_OrderCondition set SMoney=N'文字' where AddTime > '2024/12/31'",
     "update T_OrderCondition set SMoney='文字' where AddTime > '2024-12-31 00:00:00.000'"},
    {"select * from T_Activity where AddTime between '2024-01-02 3:4' and '2024-01-02 03:04:05.5'",
     "select * from T_Activity where AddTime between '2024-01-02 03:04:00.000' and '2024-01-02 "
     "03:04:05.500'"},
    {"insert into T_OrderCondition(BeginTime,EndTime) values('2024-13-01','2024-02-30')",
     "insert into T_OrderCondition(BeginTime,EndTime) values('2024-13-01','2024-02-30')"},
    {"insert into T(a) values(getdate())",
     "insert into T(a) values(strftime('%Y-%m-%d %H:%M:%f','now','localtime'))"},
    {"select 'it''s top 3' from T;  ", "select 'it''s top 3' from T"},
    {"select [top] from T", "select [top] from T"},
    {"select * from T where a=1 -- trailing note", "select * from T where a=1  "},
};

// Each entry must translate to exactly its out text. UserId + 1 and UserGradeId + '1' keep +
// because the integer column decides. In counts + '1' the unknown column leaves the text side to
// decide, giving ||. An impossible date such as 2024-13-01 passes through unchanged even in a date
// column.
TEST(SqlDialect, TranslatesTheServerDialect)
{
    for (const Case& c : kTranslations) {
        // ColumnTypeOf supplies each column's declared type, which decides date conversion and the
        // meaning of +.
        const auto t = SqlDialect::Translate(c.in, &LdbSchema::ColumnTypeOf);
        ASSERT_TRUE(t.ok) << c.in << " -> " << t.error;
        EXPECT_EQ(t.sql, c.out) << c.in;
    }
}

TEST(SqlDialect, RefusesWhatItCannotTranslateSafely)
{
    const char* bad[] = {
        "select * from T; delete from T",                     // a second statement
        "select * from T where a='open",                      // unterminated text
        "select * from [T",                                   // unterminated name
        "select * from T where (a=1",                         // unbalanced
        "select * from T where a=1)",                         // unbalanced
        "select top x * from T",                              // TOP without a count
        "select top 10 percent * from T",                     // not supported
        "select top 1 a from T union select top 2 a from U",  // two limits at one level
        "pragma table_info(T)",                               // not a query or a change
        "",                                                   // nothing
        "select isnull(a) from T",                            // wrong argument count
        "select * from T /* open",                            // unterminated comment
    };
    for (const char* sql : bad) {
        const auto t = SqlDialect::Translate(sql, &LdbSchema::ColumnTypeOf);
        EXPECT_FALSE(t.ok) << sql << " -> " << t.sql;
        EXPECT_FALSE(t.ok && t.error.empty());
    }

    // Nesting is bounded: a client's hundred thousand parentheses or calls once ran the node
    // out of stack. Nesting as deep as any real statement still passes.
    auto nested = [](const std::string& open, int depth) {
        // For open "len(" and depth 2 this builds select len(len(1)) from T. Each opener, a
        // parenthesis or a call, is closed by one ')'.
        std::string sql = "select ";
        for (int i = 0; i < depth; ++i) sql += open;
        sql += "1";
        return sql + std::string(static_cast<std::size_t>(depth), ')') + " from T";
    };
    // Depth 30 passes and 33 fails for both openers, so calls count toward the same nesting limit
    // as parentheses.
    for (const std::string open : {"(", "len("}) {
        EXPECT_TRUE(SqlDialect::Translate(nested(open, 30)).ok) << open;
        for (const int depth : {33, 10'000, 100'000}) {
            const auto t = SqlDialect::Translate(nested(open, depth));
            EXPECT_FALSE(t.ok) << open << depth;
            EXPECT_FALSE(t.error.empty()) << open << depth;
        }
    }
}

// The nesting and byte limits give their own refusal texts exactly at the boundary. Inputs far
// beyond them end in a refusal instead of exhausting the stack.
TEST(SqlDialect, BoundsNestingAndLengthWithoutRecursingOnTheInput)
{
    // The statement that killed the node: 30,000 nested parentheses.
    const std::string deep = "select " + std::string(30000, '(') + "1" + std::string(30000, ')') + " as one";
    auto t = SqlDialect::Translate(deep, &LdbSchema::ColumnTypeOf);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.error, NodeRefusal::kNestedTooDeeply);

    // The boundary is read from a default TNodeLimits, so it follows that default: limit levels
    // pass and one more is refused.
    const int limit = TNodeLimits{}.sqlMaxNestingDepth;
    auto nested = [](int depth) {
        return "select " + std::string(depth, '(') + "1" + std::string(depth, ')') + " as one";
    };
    EXPECT_TRUE(SqlDialect::Translate(nested(limit)).ok);
    EXPECT_EQ(SqlDialect::Translate(nested(limit + 1)).error, NodeRefusal::kNestedTooDeeply);
    // Unbalanced at any depth is refused before anything recurses.
    EXPECT_FALSE(SqlDialect::Translate("select " + std::string(30000, '(') + "1").ok);

    // A qualified name of 30,000 parts followed by "+": the operand's kind is looked up in a loop.
    std::string chain = "select a";
    // Builds a qualified name of 30,001 parts before + 'x'. The only requirement is that
    // translation returns without a fatal failure, whatever it decides.
    for (int i = 0; i < 30000; ++i) chain += ".a";
    chain += " + 'x' from T_User";
    EXPECT_NO_FATAL_FAILURE(SqlDialect::Translate(chain, &LdbSchema::ColumnTypeOf));

    const std::size_t maxBytes = TNodeLimits{}.sqlMaxStatementBytes;
    // The quoted text alone is maxBytes long, so with select and the alias the statement passes
    // the default limit. Doubling maxBytes in Options lets the same text through.
    const std::string longText = "select '" + std::string(maxBytes, 'x') + "' as t";
    EXPECT_EQ(SqlDialect::Translate(longText).error, NodeRefusal::kStatementTooLong);
    SqlDialect::Options roomy;
    roomy.maxBytes = maxBytes * 2;
    EXPECT_TRUE(SqlDialect::Translate(longText, roomy).ok);
}

// OR REPLACE, REPLACE INTO, ON CONFLICT DO UPDATE, WITH and kx_ names in any case or quoting are
// refused. Replace as a function, inside a text or as a bracketed column name still passes.
TEST(SqlDialect, RefusesImplicitRowRemovalCommonTablesAndReservedNames)
{
    const char* refused[] = {
        "insert or replace into T_Activity(ID, Uid) values(1, 2)",
        "INSERT OR REPLACE INTO [T_SourceInformation]([InforId]) VALUES(1)",
        "replace into T_SourceInformation(InforId) values(1)",
        "update or replace T_SourceInformation set InforId=1 where InforId=2",
        "insert into T_Activity(ID) values(1) on conflict(ID) do update set Uid=2",
        "with x as (select 1) select * from x",
        "select * from kx_T_Activity",
        "select * from [kx_T_User]",
        "select * from \"KX_T_User\"",
        "select kx_caller() as me",
    };
    for (const char* sql : refused) {
        const auto t = SqlDialect::Translate(sql, &LdbSchema::ColumnTypeOf);
        EXPECT_FALSE(t.ok) << sql << " -> " << t.sql;
        EXPECT_FALSE(t.error.empty()) << sql;
    }
    const char* accepted[] = {
        "select replace(Title, 'a', 'b') as t from T_Activity",
        "select * from T_Activity where Uid=1 or replace (Title,'x','y')='z'",
        "select 'insert or replace' as t, 'with' as w",
        "select [replace] from T_Activity",
    };
    for (const char* sql : accepted) {
        const auto t = SqlDialect::Translate(sql, &LdbSchema::ColumnTypeOf);
        EXPECT_TRUE(t.ok) << sql << ": " << t.error;
    }
}

TEST(SqlDialect, RenamesATableInEveryPlaceItIsNamed)
{
    SqlDialect::Options options;
    options.columns = &LdbSchema::ColumnTypeOf;
    // Returns v_Act for T_Activity in these two spellings and an empty string for any other name.
    options.renameTable = [](std::string_view name) {
        return name.size() == 10 && (name == "T_Activity" || name == "t_activity") ? std::string("v_Act")
                                                                                   : std::string();
    };
    // Renaming reaches bare, bracketed and double-quoted table names, column qualifiers, a
    // subquery and a DELETE that also gains its FROM. Aliases and columns stay as written.
    const Case cases[] = {
        {"select T_Activity.ID from [T_Activity] where \"T_Activity\".Uid=1",
         "select v_Act.ID from [v_Act] where \"v_Act\".Uid=1"},
        {"delete t_activity where ID=1", "delete from v_Act where ID=1"},
        {"select count(*) as n from T_Activity a join (select Uid from T_Activity) b on a.Uid=b.Uid",
         "select count(*) as n from v_Act a join (select Uid from v_Act) b on a.Uid=b.Uid"},
        {"update T_Activity set isRed=1 where ID=2", "update v_Act set isRed=1 where ID=2"},
    };
    for (const Case& c : cases) {
        const auto t = SqlDialect::Translate(c.in, options);
        ASSERT_TRUE(t.ok) << c.in << ": " << t.error;
        EXPECT_EQ(t.sql, c.out);
    }
    // SQLite reads a quoted text as a name where only a name fits; such a text is refused.
    EXPECT_FALSE(SqlDialect::Translate("select count(*) as n from 'T_Activity'", options).ok);
    // Here the single-quoted 'T_User' is a value in the select list, so it stays text and is
    // accepted.
    EXPECT_TRUE(SqlDialect::Translate("select 'T_User' as t from T_Activity", options).ok);
}

TEST(SqlDialect, NamesTheStatementKind)
{
    using K = SqlDialect::StatementKind;
    const std::pair<const char*, K> cases[] = {
        {" select 1", K::Select},
        {"(select 1)", K::Select},
        {"INSERT INTO T VALUES(1)", K::Insert},
        {"Update T set a=1", K::Update},
        {"delete T where a=1", K::Delete},
        {"with x as (select 1) select * from x", K::Select},
    };
    // Only kind is checked: even the WITH statement, which the refusal test rejects, is expected
    // to report Select. Leading spaces and an outer parenthesis do not hide the kind.
    for (const auto& [sql, kind] : cases) EXPECT_EQ(SqlDialect::Translate(sql).kind, kind) << sql;
}

// Texts that look like dates, numbers or keywords. Stored into a text column (or compared with
// one) each arrives exactly as typed; only where a date-time column meets it does a date become
// the stored instant form.
const char* const kLookalikes[] = {
    "2024/05/03 09:05:07",
    "2024-05-03",
    "2024-5-3 9:05",
    "2024-05-03T09:05:07",
    "2024-02-30",
    "20240503",
    "1e5",
    "0x1F",
    "007",
    "-0",
    "select",
    "NULL",
    "getdate()",
    "top 1",
    "N'x'",
};

// Wraps text in single quotes, doubling each embedded quote, so N'x' becomes 'N''x'''.
std::string Quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

// Each lookalike is placed only where no date-time column receives it. That covers text columns,
// an alias named AddTime, LIKE, ISNULL's fallback for AddTime and an insert without a column list.
// The translated text must still contain it exactly as quoted.
TEST(SqlDialect, QuotedTextsAreKeptAsTypedUnlessTheyMeetADateTimeColumn)
{
    for (const char* text : kLookalikes) {
        const std::string q = Quoted(text);
        const std::string kept[] = {
            "insert into T_Activity(Title,Contents,AddTime) values(" + q + ",N" + q + ",getdate())",
            "update T_SpecialLine set Introductions=" + q + ", LineName = " + q + " where Sid=1",
            "select * from T_SourceInformation where InforNote=" + q + " or " + q + "<>Phone",
            "select * from T_SourceInformation where InforNote in (" + q + "," + q + ")",
            "select " + q + " as AddTime from T_User",
            "select * from T_CarInformation where Title like " + q,
            "select isnull(AddTime," + q + ") from T_Activity",
            "insert into T_Activity values(" + q + "," + q + ")",  // no column list: nothing known
        };
        for (const std::string& sql : kept) {
            const auto t = SqlDialect::Translate(sql, &LdbSchema::ColumnTypeOf);
            ASSERT_TRUE(t.ok) << sql << ": " << t.error;
            // Only presence is checked, since the N prefix before the Contents value may be
            // dropped, as the translation table shows.
            EXPECT_NE(t.sql.find(q), std::string::npos) << sql << " -> " << t.sql;
        }
    }
}

// A date is rewritten wherever a date-time column meets it: a comparison on either side, BETWEEN
// bounds, an IN list, a positional insert value or an assignment. This holds through aliases such
// as si and x and bracketed names. The same text in Title, Contents or SMoney, and a non-date like
// 'x', stay as typed.
TEST(SqlDialect, DatesMeetingDateTimeColumnsBecomeInstants)
{
    const Case cases[] = {
        {"select * from T_SourceInformation si where si.Addtime<'2024/5/3 9:05' and '2024-5-1'<=[AddTime]",
         "select * from T_SourceInformation si where si.Addtime<'2024-05-03 09:05:00.000' and "
         "'2024-05-01 00:00:00.000'<=[AddTime]"},
        {"select * from T_CarInformation where InsertTime not between N'2024-1-2' and '2024/1/3 4:5:6'",
         "select * from T_CarInformation where InsertTime not between '2024-01-02 00:00:00.000' and "
         "'2024-01-03 04:05:06.000'"},
        {"select * from T_Activity where AddTime in ('2024-1-2', '2024/01/03 1:2', 'x')",
         "select * from T_Activity where AddTime in ('2024-01-02 00:00:00.000', '2024-01-03 "
         "01:02:00.000', 'x')"},
        {"insert into [T_Activity]([Title],[Contents],[Uid],[AddTime]) values('2024/05/03 09:05:07',"
         "'2024-05-03',1,'2024/05/03 09:05:07'),('t','c',2,'2024-5-4')",
         "insert into [T_Activity]([Title],[Contents],[Uid],[AddTime]) values('2024/05/03 09:05:07',"
         "'2024-05-03',1,'2024-05-03 09:05:07.000'),('t','c',2,'2024-05-04 00:00:00.000')"},
        {"Update [T_OrderCondition] set [BeginTime]='2024/5/3 1:2:3',[SMoney]='2024/5/3' where [ID]=1",
         "Update [T_OrderCondition] set [BeginTime]='2024-05-03 01:02:03.000',[SMoney]='2024/5/3' where "
         "[ID]=1"},
        {"select * from (select top 5 * from T_SpecialLine where AddTime>'2024-5-3') as x where "
         "x.AddTime<'2024-5-4'",
         "select * from (select * from T_SpecialLine where AddTime>'2024-05-03 00:00:00.000' LIMIT 5) as x "
         "where x.AddTime<'2024-05-04 00:00:00.000'"},
    };
    for (const Case& c : cases) {
        const auto t = SqlDialect::Translate(c.in, &LdbSchema::ColumnTypeOf);
        ASSERT_TRUE(t.ok) << c.in << " -> " << t.error;
        EXPECT_EQ(t.sql, c.out) << c.in;
    }
}

TEST(SqlDialect, RefusesANulCharacterWithAReason)
{
    // Built as std::string so the embedded '\0' counts in the length; a C string would end at the
    // NUL before Translate saw it.
    const std::string in[] = {std::string("insert into T_Activity(Title) values('a") + '\0' + "b')",
                              std::string("select 1") + '\0'};
    for (const std::string& sql : in) {
        const auto t = SqlDialect::Translate(sql, &LdbSchema::ColumnTypeOf);
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.error, NodeRefusal::kNulCharacter);
    }
}

// Where a count may leave the statement's order out: only a trailing top-level ORDER BY that
// nothing limits.
TEST(SqlDialect, MarksATrailingOrderThatNoLimitFollows)
{
    // out is t.sql cut at orderByAt, or empty when orderByAt is npos. Only a trailing top-level
    // ORDER BY with no TOP or LIMIT is marked, including after a UNION, never one in a subquery or
    // OVER clause. The first case shows the mark indexes the translated text, after its date was
    // rewritten.
    const Case cases[] = {
        {"select * from T_SourceInformation where AddTime<'2024-5-3' ORDER BY AddTime desc",
         "select * from T_SourceInformation where AddTime<'2024-05-03 00:00:00.000' "},
        {"select a from x union select a from y order by 1", "select a from x union select a from y "},
        {"select * from (select * from x order by a) as t", ""},
        {"select top 5 * from x order by a", ""},
        {"select * from x order by a limit 3", ""},
        {"select row_number() over (order by a) from x", ""},
        {"select * from x", ""},
    };
    for (const Case& c : cases) {
        const auto t = SqlDialect::Translate(c.in, &LdbSchema::ColumnTypeOf);
        ASSERT_TRUE(t.ok) << c.in << ": " << t.error;
        const std::string cut =
            t.orderByAt == std::string::npos ? std::string() : t.sql.substr(0, t.orderByAt);
        EXPECT_EQ(cut, c.out) << c.in;
    }
}

// Year-month-day with one kind of separator and an optional time of at least hours and minutes is
// padded to full form. Impossible dates, hour 24, mixed separators, two-digit years, a lone hour,
// trailing text and bare digits give an empty string.
TEST(SqlDialect, CanonicalDateTimes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"2024-5-3", "2024-05-03 00:00:00.000"},
        {"2024/05/03 9:05:01", "2024-05-03 09:05:01.000"},
        {"2024-05-03 23:59:59.999", "2024-05-03 23:59:59.999"},
        {"2024-02-29 00:00", "2024-02-29 00:00:00.000"},
        {"2023-02-29", ""},
        {"2024-05-03 24:00:00", ""},
        {"2024-5/3", ""},
        {"24-05-03", ""},
        {"2024-05-03 10", ""},
        {"2024-05-03x", ""},
        {"12345", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SqlDialect::CanonicalDateTime(in), out) << in;
}

}  // namespace
