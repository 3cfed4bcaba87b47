#pragma once
// The one place that converts text between UTF-8 (everything in memory) and the system code
// page GBK (936), which is what a peer sees in parcels. iconv underneath; UTF-8 <-> GBK goes
// through tables filled from it a page at a time on first use (at most 384 KB for the process).
// Qt-free, thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

namespace TextCodec {

// True when every byte is below 0x80: such text is the same in UTF-8 and GBK.
bool IsAscii(std::string_view text);

// A character GBK cannot hold becomes '?'; the rest of the text is kept.
std::string Utf8ToGbk(std::string_view utf8);
// A byte sequence that is not GBK becomes U+FFFD; the rest of the text is kept.
std::string GbkToUtf8(std::string_view gbk);
// Bytes in the given Windows code page (936, 65001, 1252, ...) to UTF-8; unknown pages are
// treated as GBK.
std::string CodePageToUtf8(std::string_view bytes, std::uint16_t codePage);
// UTF-16LE code units to UTF-8 through the given code page, the way a peer's wide text is read:
// characters that code page cannot hold become '?'.
std::string Utf16LeToUtf8(std::string_view utf16le, std::uint16_t codePage);

}  // namespace TextCodec
