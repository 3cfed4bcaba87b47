/*
 * Checks CutFrame, which looks for one frame at the front of a buffer: a decimal length text, a
 * carriage return, then that many bytes. It answers NeedMore while the frame is still incomplete,
 * Complete with the offset where the frame ends, or Bad as soon as the length text cannot be
 * valid. Each side passes its own limits.
 */
#include "FrameCutter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first value bounds the characters of the length text: on the task thread 20 ones still wait
// and 21 are Bad. Only the task thread refuses a declared length above 33554432.
const TFrameLimits kMessageChannel{32, 0, false};
const TFrameLimits kTaskThread{20, 33554432, true};

struct TCase {
    std::string buf;
    TFrameStatus status;
    std::size_t frameEnd;  // for Complete
};

// Only Complete cases check where the frame ends.
void Check(const TFrameLimits& limits, const TCase& c)
{
    const TFrameCut cut = CutFrame(c.buf, limits);
    EXPECT_EQ(cut.status, c.status) << '"' << c.buf << '"';
    if (c.status == TFrameStatus::Complete) {
        EXPECT_EQ(cut.FrameEnd(), c.frameEnd) << c.buf;
    }
}

// For "5\rabcde" the end is 1 digit + CR + 5 bytes = 7. A blank length, zero, a sign, a non-digit
// or a value past int32 is Bad on both sides.
TEST(FrameCutter, CommonRules)
{
    const TCase cases[] = {
        {"", TFrameStatus::NeedMore, 0},
        {"52", TFrameStatus::NeedMore, 0},
        {"5\rabcd", TFrameStatus::NeedMore, 0},
        {"5\rabcde", TFrameStatus::Complete, 7},
        {"5\rabcdeNEXT", TFrameStatus::Complete, 7},
        {" 5 \rabcde", TFrameStatus::Complete, 9},  // length text trimmed
        {"\r", TFrameStatus::Bad, 0},
        {"  \rabc", TFrameStatus::Bad, 0},
        {"0\r", TFrameStatus::Bad, 0},
        {"-5\rabcde", TFrameStatus::Bad, 0},
        {"+5\rabcde", TFrameStatus::Bad, 0},
        {"5x\rabcde", TFrameStatus::Bad, 0},
        {"0x10\r", TFrameStatus::Bad, 0},
        {"2147483648\r", TFrameStatus::Bad, 0},  // beyond int32
        {"99999999999999999999999\r", TFrameStatus::Bad, 0},
    };
    for (const TCase& c : cases) {
        Check(kMessageChannel, c);
        Check(kTaskThread, c);
    }
}

TEST(FrameCutter, SideSpecificLimits)
{
    const std::string digits21(21, '1');
    const std::string digits33(33, '1');
    Check(kTaskThread, {std::string(20, '1'), TFrameStatus::NeedMore, 0});
    Check(kTaskThread, {digits21, TFrameStatus::Bad, 0});
    Check(kMessageChannel, {digits21, TFrameStatus::NeedMore, 0});
    Check(kMessageChannel, {std::string(32, '1'), TFrameStatus::NeedMore, 0});
    Check(kMessageChannel, {digits33, TFrameStatus::Bad, 0});

    Check(kTaskThread, {"33554432\r", TFrameStatus::NeedMore, 0});
    Check(kTaskThread, {"33554433\r", TFrameStatus::Bad, 0});
    Check(kMessageChannel, {"33554433\r", TFrameStatus::NeedMore, 0});

    // The prefix is "12" plus the CR, so 3. Both lengths are read although only 3 of the 12 body
    // bytes are present.
    const TFrameCut cut = CutFrame("12\rabc", kTaskThread);
    EXPECT_EQ(cut.prefixLength, 3u);
    EXPECT_EQ(cut.imageLength, 12u);
}

}  // namespace
