#pragma once
// gzip containers (RFC 1952) over memory streams, as the middleware nests payloads:
// header 1F 8B 08, flags 0, mtime 0, xfl 0, os 0; raw deflate (default level unless asked
// otherwise, 15 window bits, memory level 9); trailer CRC-32 and length mod 2^32, little-endian.
// Qt-free.
#include <string>
#include <string_view>

#include "MemoryStream.h"
#include "VxZLibEx.h"

// Compresses input from its current position to the end; writes at output's position.
// Throws EZCompressionError.
void GZipCompressStream(TMemoryStream& input, TMemoryStream& output);
// No bound on the unpacked size beyond memory: for data the program made itself.
inline constexpr std::size_t kGunzipUnbounded = static_cast<std::size_t>(-1);

// Unpacks one container starting at input's position; input is left just after the trailer
// (where it was on a throw).
// Header extra/name/comment/header-CRC are skipped. Throws EZDecompressionError ("data error"
// for a bad header, a truncated stream, or a trailer that does not match; "unpacked data too
// large" as soon as the output would pass maxOutput, before more than maxOutput + 1 bytes are
// held, so a small bomb from a peer cannot exhaust memory). Output is left as it was on a throw.
void GZipDecompressStream(TMemoryStream& input, TMemoryStream& output,
                          std::size_t maxOutput = kGunzipUnbounded);

// zlib's default level, or its fastest: three to four times faster on large payloads for some
// tenth more bytes. Any level gives a container every reader takes.
enum class TGzipLevel { Default, Fastest };

// Convenience over whole byte strings, read where they lie; same exceptions.
std::string GZipBytes(std::string_view bytes, TGzipLevel level = TGzipLevel::Default);
std::string GUnzipBytes(std::string_view gz, std::size_t maxOutput = kGunzipUnbounded);
