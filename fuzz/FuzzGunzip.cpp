// The gzip reader over arbitrary containers, bounded as a peer's data is. What it accepts must
// stay within the bound and survive packing again; a refusal must leave the output untouched.
#include <cstddef>
#include <cstdint>
#include <string>

#include "MemoryStream.h"
#include "VxZlibExGz.h"

namespace {
constexpr std::size_t kBound = 1024 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string gz(reinterpret_cast<const char*>(data), size);
    try {
        const std::string out = GUnzipBytes(gz, kBound);
        if (out.size() > kBound || GUnzipBytes(GZipBytes(out)) != out) __builtin_trap();
    } catch (const EZDecompressionError&) {
    }

    // The stream form, writing into the middle of a stream that already holds something.
    TMemoryStream in(gz + "tail");
    TMemoryStream out(std::string("existing"));
    out.Seek(2);
    try {
        GZipDecompressStream(in, out, kBound);
        if (out.Size() < 8) __builtin_trap();
    } catch (const EZDecompressionError&) {
        if (out.Bytes() != "existing" || out.Position() != 2) __builtin_trap();
    }
    return 0;
}
