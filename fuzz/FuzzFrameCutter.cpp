// The frame cutter over arbitrary buffered bytes, with the limits of each side of the protocol.
// A complete frame must lie inside the buffer and respect the limit, and every shorter prefix of
// it must still ask for more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FrameCutter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view buf(reinterpret_cast<const char*>(data), size);
    const TFrameLimits sides[] = {{}, {32, 64 * 1024 * 1024, true}, {32, 0, false}, {4, 100, false}};
    for (const TFrameLimits& limits : sides) {
        const TFrameCut cut = CutFrame(buf, limits);
        if (cut.status != TFrameStatus::Complete) continue;
        if (cut.prefixLength == 0 || cut.FrameEnd() > buf.size() || cut.imageLength == 0) __builtin_trap();
        if (limits.maxLength > 0 && cut.imageLength > static_cast<std::uint64_t>(limits.maxLength))
            __builtin_trap();
        if (CutFrame(buf.substr(0, cut.FrameEnd() - 1), limits).status != TFrameStatus::NeedMore)
            __builtin_trap();
    }
    return 0;
}
