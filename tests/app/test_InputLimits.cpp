/*
 * Checks the input limits before anything is sent. CheckFields takes named fields with a maximum
 * each and returns the refusal text for the first field that is too long, counted in characters,
 * or that holds a NUL byte; it returns an empty string when every field fits. CheckStatement
 * refuses a statement whose code-page size exceeds kStatementBytes, and its message reports 65535
 * bytes as that limit.
 */
#include "InputLimits.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

namespace {

// Concatenates the UTF-8 text the given number of times; Repeat("货", 6) gives six characters but
// 18 UTF-8 bytes, which is what makes it useful for telling a character count from a byte count.
std::string Repeat(const char* utf8, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += utf8;
    return out;
}

TEST(InputLimits, FieldsAreRefusedByNameForLengthOrNul)
{
    const struct {
        std::string text;
        int max;
        const char* expected;  // empty: fits
    } cases[] = {
        {"", 5, ""},
        {"12345", 5, ""},
        {Repeat("货", 5), 5, ""},  // characters, not bytes
        {"123456", 5, "“说明”最多 5 个字，现有 6 个字，请删减后再提交。"},
        {Repeat("货", 6), 5, "“说明”最多 5 个字，现有 6 个字，请删减后再提交。"},
        {std::string("ab\0cd", 5), 50, "“说明”中含有无法保存的空字符，请删除后再提交。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each case is a single field named 说明, so the expected texts all name that field.
        EXPECT_EQ(InputLimits::CheckFields({{QStringLiteral("说明"), c.text, c.max}}),
                  QString::fromUtf8(c.expected));
    }
    // The first field that fails is named.
    EXPECT_EQ(InputLimits::CheckFields({{QStringLiteral("标题"), "ok", 5},
                                        {QStringLiteral("手机"), "1234567", 5},
                                        {QStringLiteral("说明"), std::string(1, '\0'), 5}}),
              QStringLiteral("“手机”最多 5 个字，现有 7 个字，请删减后再提交。"));
}

TEST(InputLimits, AStatementMustFitOneWireString)
{
    // A Chinese character takes two bytes in the code page, an ASCII one one byte.
    EXPECT_EQ(InputLimits::CodePageBytes(Repeat("货", 3) + "ab"), 8u);
    EXPECT_TRUE(InputLimits::CheckStatement(std::string(InputLimits::kStatementBytes, 'x')).isEmpty());
    // 32767 two-byte characters plus one ASCII byte make 65,535 bytes, exactly the limit, while
    // 32768 characters make 65,536, one byte over.
    EXPECT_TRUE(InputLimits::CheckStatement(Repeat("货", 32767) + "x").isEmpty());  // 65,535 bytes
    EXPECT_EQ(InputLimits::CheckStatement(Repeat("货", 32768)),
              QStringLiteral("提交的内容过长（65536 字节，最多 65535 字节），请缩短说明等文字后再提交。"));
}

}  // namespace
