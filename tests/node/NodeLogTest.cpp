/*
 * Checks that NodeLogText escapes control bytes, C1 controls and backslashes as \xNN, so a value
 * cannot end or fake a log line, while UTF-8 text passes through and long values are cut.
 */
#include "NodeLog.h"

#include <gtest/gtest.h>

namespace {

TEST(NodeLog, ValuesCannotBreakOrForgeLines)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"login refused for user zhang", "login refused for user zhang"},
        {"user a\nforged line", "user a\\x0aforged line"},
        {"cr\rtab\tnul" + std::string(1, '\0'), "cr\\x0dtab\\x09nul\\x00"},
        {"esc\x1b[2J del\x7f", "esc\\x1b[2J del\\x7f"},
        {"back\\x0a", "back\\x5cx0a"},  // an escape cannot be faked
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\xc2\\x9b31m"},        // U+009B, a terminal's CSI
        {"用户 张三", "用户 张三"},  // UTF-8 text stays readable
    };
    for (const auto& c : cases) EXPECT_EQ(NodeLogText(c.in), c.out) << c.in;
    const std::string longLine(5000, 'a');
    // 5000 bytes come back as kMaxLogLine bytes plus the cut marker, whatever kMaxLogLine is set
    // to.
    EXPECT_EQ(NodeLogText(longLine).size(), kMaxLogLine + std::string("...(cut)").size());
}

}  // namespace
