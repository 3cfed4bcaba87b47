/*
 * Tests the helpers that put values into SQL text: SqlQuote wraps a value in single quotes and
 * doubles each quote inside it, while SqlNumber and SqlNumberList accept only plain decimal
 * numbers or comma-separated integers and return nothing for anything else. Both std::string and
 * QString overloads are checked.
 */
#include <gtest/gtest.h>

#include "SqlText.h"

TEST(SqlText, QuoteDoublesEverySingleQuote)
{
    // Doubling means a quote inside the value can never end the literal; the injection-shaped
    // value stays one string.
    const std::pair<std::string, std::string> cases[] = {
        {"", "''"},           {"钢材", "'钢材'"},
        {"it's", "'it''s'"},  {"'", "''''"},
        {"a''b", "'a''''b'"}, {"x'); delete from T_User; --", "'x''); delete from T_User; --'"},
    };
    for (const auto& [value, quoted] : cases) {
        EXPECT_EQ(SqlQuote(value), quoted) << value;
        EXPECT_EQ(SqlQuote(QString::fromStdString(value)).toStdString(), quoted) << value;
    }
}

TEST(SqlText, UnquotedValuesMustBeNumbers)
{
    // Accepted: an optional sign, digits, and at most one decimal point, which may be last as in
    // "12.".
    for (const char* good : {"0", "12", "-3", "+7", "0.5", "130100", "12."})
        EXPECT_EQ(SqlNumber(std::string_view(good)), std::optional<std::string>(good)) << good;
    // Rejected: empty input, a sign or point alone, exponents, hex, surrounding spaces, commas and
    // full-width digits.
    for (const char* bad :
         {"", "-", ".", "1 or 1=1", "1;drop table T_User", "abc", "1e5", " 1", "1 ", "0x10", "1,2", "１２"})
        EXPECT_FALSE(SqlNumber(std::string_view(bad))) << bad;
    EXPECT_FALSE(SqlNumber(QStringLiteral("3 or 1=1")));
    EXPECT_EQ(SqlNumber(QStringLiteral("33")), std::optional<QString>(QStringLiteral("33")));
}

TEST(SqlText, NumberListsForInConditions)
{
    for (const char* good : {"1", "1,12,130100", "-1,2"})
        EXPECT_TRUE(SqlNumberList(std::string_view(good))) << good;
    // Items must be integers with no spaces or empty items, so a leading, trailing or doubled
    // comma fails, as does a decimal.
    for (const char* bad : {"", ",", "1,", ",1", "1,,2", "1,a", "1, 2", "1.5,2", "1) or (1=1"})
        EXPECT_FALSE(SqlNumberList(std::string_view(bad))) << bad;
    EXPECT_FALSE(SqlNumberList(QStringLiteral("3,4')")));
}
