#pragma once
// Cutting frames out of a byte stream. A frame is the decimal ASCII image length, one CR (13),
// then that many image bytes. One pure function serves the message channel, the task thread
// and kestrix-node; each passes the limits of its side of the protocol. Qt-free.
#include <cstddef>
#include <cstdint>
#include <string_view>

struct TFrameLimits {
    // More buffered bytes than this without a CR is a bad frame.
    std::size_t maxPrefixWithoutCr = 32;
    // A length above this is a bad frame (0 = no limit beyond int32).
    std::int64_t maxLength = 0;
    // A CR as the very first byte is a bad frame (task channel); otherwise an empty length is bad too.
    bool crFirstIsBad = true;
};

enum class TFrameStatus { NeedMore, Complete, Bad };

struct TFrameCut {
    TFrameStatus status = TFrameStatus::NeedMore;
    std::size_t prefixLength = 0;  // length text + CR, when the length is known
    std::size_t imageLength = 0;   // announced image length, when known
    // Complete: the frame occupies buf[0, prefixLength + imageLength); the rest starts the next frame.
    std::size_t FrameEnd() const { return prefixLength + imageLength; }
};

// Looks at the start of buf. The length text is trimmed of spaces; it must be a positive decimal
// number not above the limit. Never reads outside buf.
TFrameCut CutFrame(std::string_view buf, const TFrameLimits& limits);
