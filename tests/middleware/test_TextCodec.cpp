#include "TextCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace TextCodec;

TEST(TextCodec, GbkRoundTrip)
{
    EXPECT_EQ(Utf8ToGbk("中文abc"),
              "\xD6\xD0\xCE\xC4"
              "abc");
    EXPECT_EQ(GbkToUtf8("\xD6\xD0\xCE\xC4"
                        "abc"),
              "中文abc");
    const std::string text = "发布货源：北京市→上海市，重量 12.5 吨";
    EXPECT_EQ(GbkToUtf8(Utf8ToGbk(text)), text);
    EXPECT_EQ(Utf8ToGbk(""), "");
    EXPECT_EQ(GbkToUtf8(""), "");
}

TEST(TextCodec, BadInputIsReplacedAndTheRestKept)
{
    struct TCase {
        const char* in;
        const char* gbk;
    };
    const TCase toGbk[] = {
        {"a\xF0\x9F\x98\x80"
         "b中",
         "a?b\xD6\xD0"},  // emoji: not in GBK
        {"a\xFF"
         "b",
         "a?b"},                      // not UTF-8
        {"中\xE4\xB8", "\xD6\xD0?"},  // cut-off sequence at the end
    };
    for (const TCase& c : toGbk) EXPECT_EQ(Utf8ToGbk(c.in), c.gbk) << c.in;

    EXPECT_EQ(GbkToUtf8("a\xFF"
                        "b\xD6\xD0"),
              "a\xEF\xBF\xBD"
              "b中");
    EXPECT_EQ(GbkToUtf8("ab\xD6"), "ab\xEF\xBF\xBD");
}

TEST(TextCodec, CodePagesAndWideText)
{
    EXPECT_EQ(CodePageToUtf8("\xD6\xD0", 936), "中");
    EXPECT_EQ(CodePageToUtf8("caf\xE9", 1252), "café");
    EXPECT_EQ(CodePageToUtf8("\xD6\xD0", 4321), "中");  // unknown page: GBK
    EXPECT_EQ(CodePageToUtf8("中\xFF", 65001), "中\xEF\xBF\xBD");

    const std::string wide(
        "\x2D\x4E\x87\x65"
        "A\0",
        6);  // 中文A
    EXPECT_EQ(Utf16LeToUtf8(wide, 936), "中文A");
    const std::string emoji(
        "x\0\x3D\xD8\x00\xDE"
        "y\0",
        8);  // x, U+1F600 as a pair, y
    EXPECT_EQ(Utf16LeToUtf8(emoji, 936), "x?y");
    const std::string lone(
        "\x00\xD8"
        "z\0",
        4);  // unpaired high surrogate
    EXPECT_EQ(Utf16LeToUtf8(lone, 936), "?z");
    EXPECT_EQ(Utf16LeToUtf8(wide, 1252), "??A");
}

TEST(TextCodec, ConcurrentUseGivesTheSameResults)
{
    const std::string text = "线程安全的转换：货源、车源、专线";
    const std::string gbk = Utf8ToGbk(text);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
                if (Utf8ToGbk(text) != gbk || GbkToUtf8(gbk) != text) ++failures[static_cast<std::size_t>(t)];
        });
    }
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
