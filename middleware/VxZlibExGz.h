#pragma once
// gzip containers (RFC 1952) over memory streams, as the middleware nests payloads:
// header 1F 8B 08, flags 0, mtime 0, xfl 0, os 0; raw deflate (default level, 15 window bits,
// memory level 9); trailer CRC-32 and length mod 2^32, little-endian. Qt-free.
#include <string>
#include <string_view>

#include "MemoryStream.h"
#include "VxZLibEx.h"

// Compresses input from its current position to the end; writes at output's position.
// Throws EZCompressionError.
void GZipCompressStream(TMemoryStream& input, TMemoryStream& output);
// Unpacks one container starting at input's position; input is left just after the trailer.
// Header extra/name/comment/header-CRC are skipped. Throws EZDecompressionError ("data error"
// for a bad header, a truncated stream, or a trailer that does not match).
void GZipDecompressStream(TMemoryStream& input, TMemoryStream& output);

// Convenience over whole byte strings; same exceptions.
std::string GZipBytes(std::string_view bytes);
std::string GUnzipBytes(std::string_view gz);
