#include "TextCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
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

std::string Utf8Of(std::uint32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// A character beyond the plane sends the whole text to the converter; GBK has no such
// character, so it adds one '?' at the end. Text converted with and without it must agree.
const std::string kBeyondThePlane = "\xF0\x9F\x98\x80";

std::string ByConverter(const std::string& text)
{
    std::string gbk = Utf8ToGbk(text + kBeyondThePlane);
    EXPECT_EQ(gbk.back(), '?');
    gbk.pop_back();
    return gbk;
}

// Conversion tables filled on first use: several threads touching the same fresh pages at once
// must all get the converter's bytes.
TEST(TextCodec, TablesFilledFromSeveralThreadsAtOnce)
{
    std::string text;
    for (std::uint32_t cp = 0xA0; cp < 0x10000; cp += 97)
        if (cp < 0xD800 || cp > 0xDFFF) text += Utf8Of(cp) + "|";
    const std::string expected = ByConverter(text);
    // Back from GBK by the converter: a lone lead byte at the end sends the text there.
    std::string back = GbkToUtf8(expected + "\x81");
    back.resize(back.size() - 3);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                if (Utf8ToGbk(text) != expected || GbkToUtf8(expected) != back)
                    ++failures[static_cast<std::size_t>(t)];
        });
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

// Every code point of the plane, in text the tables answer for and in text the converter does
// whole: the same bytes, '?' where GBK has no character.
TEST(TextCodec, TablesAgreeWithTheConverterOnEveryCodePoint)
{
    for (std::uint32_t page = 0; page < 256; ++page) {
        std::string text;
        for (std::uint32_t low = 0; low < 256; ++low) {
            const std::uint32_t cp = page << 8 | low;
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
            text += Utf8Of(cp) + "x";
        }
        if (text.empty()) continue;
        ASSERT_EQ(Utf8ToGbk(text), ByConverter(text)) << "page " << page;
    }
    EXPECT_EQ(Utf8ToGbk("货源\xEF\xBF\xBE"), "\xBB\xF5\xD4\xB4?");  // U+FFFE: no GBK character
}

// Every pair of bytes from a lead byte on, read by the table where it answers and by the
// converter (a lone lead byte at the end sends the whole text there and adds one U+FFFD): the
// same text, replacements included.
TEST(TextCodec, GbkTablesAgreeWithTheConverterOnEveryPair)
{
    const std::string replacement = "\xEF\xBF\xBD";
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        std::string mismatches;
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            // A newline after the pair: never a trail byte, so the pair is read on its own.
            const std::string text = std::string{static_cast<char>(lead), static_cast<char>(trail)} + "\n";
            const std::string byConverter = GbkToUtf8(text + "\x81");
            if (byConverter.size() < replacement.size() ||
                byConverter.substr(byConverter.size() - replacement.size()) != replacement ||
                GbkToUtf8(text) != byConverter.substr(0, byConverter.size() - replacement.size()))
                mismatches += " " + std::to_string(trail);
        }
        EXPECT_EQ(mismatches, "") << "lead " << lead;
    }
    EXPECT_EQ(GbkToUtf8("\xBB\xF5\xD4\xB4 ok"), "货源 ok");
}

}  // namespace
