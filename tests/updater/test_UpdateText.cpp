/*
 * Unit tests for the updater's text helpers: splitting, normalising date text, parsing it into a
 * UTC instant, naming record sections, and screening file names.
 */
#include "UpdateText.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateText, SplitDropsEmptyPieces)
{
    struct Case {
        QString text, separator;
        QStringList expected;
    };
    // Empty pieces from leading, trailing or doubled separators are dropped; an empty separator
    // returns the whole text as one piece.
    const Case cases[] = {
        {"a--b", "-", {"a", "b"}},
        {"-a-b-", "-", {"a", "b"}},
        {"2010-5-6 8:00:00", "-", {"2010", "5", "6 8:00:00"}},
        {"a::b::::c", "::", {"a", "b", "c"}},
        {"abc", "-", {"abc"}},
        {"---", "-", {}},
        {"", "-", {}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text, c.separator), c.expected) << c.text.toStdString();
}

TEST(UpdateText, DataFormatUtilityNormalises)
{
    struct Case {
        QString value;
        bool ok;
        QString expected;
    };
    // Only the month gains a leading zero and slashes become dashes. Text holding a full stop only
    // loses its fraction, slashes and all. An empty input succeeds with empty output.
    const Case cases[] = {
        {"2010/5/6 8:07:09", true, "2010-05-6 8:07:09"},  // the day is not padded
        {"2010-5-6 8:00:00", true, "2010-05-6 8:00:00"},
        {"2010-12-31 23:59:59", true, "2010-12-31 23:59:59"},
        {"2010-05-06 12:00:00.000", true, "2010-05-06 12:00:00"},
        {"2010/5/6 8:00:00.000", true, "2010/5/6 8:00:00"},  // with a full stop nothing else changes
        {"2010-5-6-7", true, "2010-05-6-7"},
        {QString(), true, ""},
        {"", true, ""},
        {"2010-5", false, ""},
        {"yesterday", false, ""},
    };
    for (const Case& c : cases) {
        // The output is pre-filled so the test shows it is overwritten on success and cleared on
        // failure.
        QString text = "stale";
        EXPECT_EQ(DataFormatUtility(c.value, text), c.ok) << c.value.toStdString();
        EXPECT_EQ(text, c.expected) << c.value.toStdString();
    }
}

TEST(UpdateText, ParsesTheFixedDateFormat)
{
    const QDateTime may6(QDate(2010, 5, 6), QTime(8, 7, 9), Qt::UTC);
    struct Case {
        QString text;
        std::optional<QDateTime> expected;
    };
    // Only dashes and a four-digit year are accepted. Extra spaces and a missing time or missing
    // seconds are tolerated. Impossible dates, 24:00, AM or PM, and a T separator are rejected.
    // Results are in UTC.
    const Case cases[] = {
        {"2010-05-6 8:07:09", may6},
        {"2010-5-06 08:07:09", may6},
        {"  2010-05-06   8:07:09 ", may6},
        {"2010-05-06 8:07", QDateTime(QDate(2010, 5, 6), QTime(8, 7), Qt::UTC)},
        {"2010-05-06", QDateTime(QDate(2010, 5, 6), QTime(0, 0), Qt::UTC)},
        {"1999-1-1 00:00:00", QDateTime(QDate(1999, 1, 1), QTime(0, 0), Qt::UTC)},
        {"2010/05/06 8:07:09", std::nullopt},
        {"10-05-06 8:07:09", std::nullopt},
        {"2010-13-06 8:07:09", std::nullopt},
        {"2010-02-30 8:07:09", std::nullopt},
        {"2010-05-06 24:00:00", std::nullopt},
        {"2010-05-06 8:07:09 PM", std::nullopt},
        {"2010-05-06T08:07:09", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDateText(c.text), c.expected) << c.text.toStdString();
}

TEST(UpdateText, EquivalentDateTextsAreTheSameInstant)
{
    // Normalising before parsing makes differently spelled texts the same instant, the same
    // equality the manifest test expects of its slash and fraction cases.
    const auto read = [](const QString& value) {
        QString text;
        EXPECT_TRUE(DataFormatUtility(value, text));
        return ParseDateText(text);
    };
    const auto expected = read("2010-5-6 8:00:00");
    ASSERT_TRUE(expected);
    EXPECT_EQ(read("2010/5/6 8:00:00"), expected);
    EXPECT_EQ(read("2010-05-06 8:00:00.000"), expected);
    EXPECT_LT(*expected, *read("2010-5-6 8:00:01"));
}

TEST(UpdateText, RecordSectionAndSafeNames)
{
    // Every dot becomes an underscore.
    EXPECT_EQ(RecordSection("a.b.exe"), "a_b_exe");
    EXPECT_EQ(RecordSection("KestrixCargodex.exe"), "KestrixCargodex_exe");

    // A leading or trailing dot is allowed. Empty names, "." and "..", any slash or backslash, a
    // doubled dot, and control characters such as a tab are refused.
    for (const char* name : {"KestrixCargodex", "a.b.exe", "说明 文档.txt", ".hidden", "x."}) {
        EXPECT_TRUE(IsSafeFileName(QString::fromUtf8(name))) << name;
    }
    for (const char* name : {"", ".", "..", "../x", "sub/x", "/etc/passwd", "sub\\x", "a..b", "tab\there"}) {
        EXPECT_FALSE(IsSafeFileName(QString::fromUtf8(name))) << name;
    }
}

}  // namespace
