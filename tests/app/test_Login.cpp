/*
 * Checks the login helpers that need no node. PickLatestLogin picks, from "time,name" entries, the
 * one with the latest parseable time. ParseLoginTime accepts only the stored date forms.
 * LoginResult treats every answer except three failure texts as success. TDataModule1 turns a
 * cache file path into UTF-8 whatever encoding it came in, and reads a null field as empty text.
 */
#include "DataModuleCell.h"
#include "Login.h"
#include "RecordSet.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

namespace {

TEST(PickLatestLogin, TakesTheLatestTimeAndTheFirstOfEqualOnes)
{
    struct Case {
        std::vector<std::string> entries;
        std::string expected;
    };
    // An empty list and a list holding only the header-like "loginTime,loginName" both give an
    // empty string. When two times are equal, the earlier entry wins.
    const Case cases[] = {
        {{}, ""},
        {{"2024-05-03 09:05:07,li"}, "2024-05-03 09:05:07,li"},
        {{"2024-05-03 09:05:07,li", "2024-05-03 10:00:00,wang"}, "2024-05-03 10:00:00,wang"},
        {{"2024-05-04 00:00:01,li", "2024-05-03 23:59:59,wang"}, "2024-05-04 00:00:01,li"},
        // unpadded month, day and hour, as older files hold them
        {{"2024-5-3 9:05:07,li", "2024-05-03 08:00:00,wang"}, "2024-5-3 9:05:07,li"},
        {{"2024-05-03 09:05:07,li", "2024-05-03 09:05:07,wang"}, "2024-05-03 09:05:07,li"},
        // a section without a time, or with a broken one, is passed over
        {{"loginTime,li", "2024-13-01 00:00:00,x", "2024-05-03 25:00:00,y", "2020-01-01 00:00:00,wang"},
         "2020-01-01 00:00:00,wang"},
        {{"loginTime,loginName"}, ""},
        // a name holding a comma stays whole after the first comma
        {{"2024-05-03 09:05:07,a,b"}, "2024-05-03 09:05:07,a,b"},
    };
    for (const Case& c : cases) EXPECT_EQ(PickLatestLogin(c.entries), c.expected) << c.expected;
}

TEST(ParseLoginTime, AcceptsTheStoredFormsOnly)
{
    EXPECT_EQ(ParseLoginTime("2012-05-03 09:05:07"), QDateTime(QDate(2012, 5, 3), QTime(9, 5, 7)));
    EXPECT_EQ(ParseLoginTime("2012-5-3 9:05"), QDateTime(QDate(2012, 5, 3), QTime(9, 5)));
    EXPECT_EQ(ParseLoginTime("2012-05-03"), QDateTime(QDate(2012, 5, 3), QTime(0, 0)));
    // Refused forms include slashes, an impossible date such as 30 February, an hour without
    // minutes, trailing text and a non-numeric field.
    for (const char* bad : {"", "loginTime", "2012/05/03 09:05:07", "2012-02-30 00:00:00", "2012-05-03 9",
                            "2012-05-03 09:05:07 x", "2012-05-03 aa:05:07"})
        EXPECT_FALSE(ParseLoginTime(bad).has_value()) << bad;
}

TEST(LoginResult, OnlyTheThreeFailureTextsFail)
{
    // Anything other than -1, -2 and 0 counts as success, even a user name or an empty answer.
    for (const char* ok : {"Success Login", "zhang", ""}) EXPECT_TRUE(LoginResult::IsSuccess(ok)) << ok;
    for (const char* bad : {"-1", "-2", "0"}) EXPECT_FALSE(LoginResult::IsSuccess(bad)) << bad;
}

TEST(DataModule, CacheFilePathIsUtf8WhateverItCameAs)
{
    const std::string ascii = "/opt/kx/bin/CustDateFile.db";
    const std::string utf8 = "/home/用户/物流/CustDateFile.db";
    // The GBK bytes of the non-ASCII path must differ from its UTF-8 bytes, otherwise the last
    // TranslateDBFile check would prove nothing.
    const std::string gbk = TextCodec::Utf8ToGbk(utf8);
    ASSERT_NE(gbk, utf8);

    EXPECT_TRUE(TDataModule1::IsEnglishString(""));
    EXPECT_TRUE(TDataModule1::IsEnglishString(ascii));
    EXPECT_FALSE(TDataModule1::IsEnglishString(gbk));
    EXPECT_FALSE(TDataModule1::IsEnglishString(utf8));

    EXPECT_EQ(TDataModule1::TranslateDBFile(ascii), ascii);
    EXPECT_EQ(TDataModule1::TranslateDBFile(utf8), utf8);
    // ASCII and valid UTF-8 paths come back unchanged, while the GBK form is converted back to the
    // UTF-8 path.
    EXPECT_EQ(TDataModule1::TranslateDBFile(gbk), utf8);
}

TEST(DataModule, CheckDataInfoGivesTheEmptyTextForNull)
{
    EXPECT_EQ(TDataModule1::CheckDataInfo(TFieldValue()), "");
    EXPECT_EQ(TDataModule1::CheckDataInfo(TFieldValue::Integer(42)), "42");
    EXPECT_EQ(TDataModule1::CheckDataInfo(TFieldValue::Text("货源")), "货源");
}

}  // namespace
