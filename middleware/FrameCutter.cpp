/*
 * Reads the length prefix at the front of a buffer. The text before the first CR is trimmed,
 * parsed as a positive decimal capped at the limit or at int32, and compared with the number of
 * bytes that follow.
 */
#include "FrameCutter.h"

#include <cstring>
#include <limits>

TFrameCut CutFrame(std::string_view buf, const TFrameLimits& limits)
{
    TFrameCut cut;
    const void* crAt = buf.empty() ? nullptr : std::memchr(buf.data(), '\r', buf.size());
    if (!crAt) {
        // With no CR yet the result is NeedMore until more than maxPrefixWithoutCr bytes wait,
        // which is 33 bytes with the default.
        if (buf.size() > limits.maxPrefixWithoutCr) cut.status = TFrameStatus::Bad;
        return cut;
    }
    const std::size_t cr = static_cast<std::size_t>(static_cast<const char*>(crAt) - buf.data());
    if (cr == 0 && limits.crFirstIsBad) {
        cut.status = TFrameStatus::Bad;
        return cut;
    }

    std::string_view text = buf.substr(0, cr);
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);

    const std::int64_t ceiling =
        limits.maxLength > 0 && limits.maxLength < std::numeric_limits<std::int32_t>::max()
            ? limits.maxLength
            : std::numeric_limits<std::int32_t>::max();
    std::int64_t length = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            cut.status = TFrameStatus::Bad;
            return cut;
        }
        length = length * 10 + (c - '0');
        // The check runs after every digit, so length stays far inside int64; with maxLength 100,
        // "101" fails on its third digit.
        if (length > ceiling) {
            cut.status = TFrameStatus::Bad;
            return cut;
        }
    }
    // Catches a blank length such as " \r" and zeros such as "000".
    if (text.empty() || length <= 0) {
        cut.status = TFrameStatus::Bad;
        return cut;
    }

    cut.prefixLength = cr + 1;
    cut.imageLength = static_cast<std::size_t>(length);
    // Example: "5\rhello" gives prefixLength 2 and imageLength 5; 7 - 2 >= 5, so the frame is
    // Complete.
    cut.status =
        buf.size() - cut.prefixLength >= cut.imageLength ? TFrameStatus::Complete : TFrameStatus::NeedMore;
    return cut;
}
