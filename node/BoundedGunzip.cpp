/*
 * Inflates one gzip container held in memory into `out`, 64 KiB at a time, and checks the running
 * size after each chunk so the output never grows past maxOutput. The input must start with the
 * gzip magic bytes and be at least 18 bytes long, since the header and trailer alone take that
 * much. The call succeeds only once zlib reports the stream's end; on failure `out` is emptied.
 */
#include "BoundedGunzip.h"

#include <zlib.h>

bool BoundedGunzip(std::string_view gz, std::size_t maxOutput, std::string& out, std::string& error)
{
    out.clear();
    if (gz.size() < 18 || static_cast<unsigned char>(gz[0]) != 0x1f ||
        static_cast<unsigned char>(gz[1]) != 0x8b) {
        error = "not a gzip container";
        return false;
    }
    z_stream z{};
    // 16 + MAX_WBITS: gzip wrapper; zlib checks the trailer's CRC-32 and length.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        error = "inflate init failed";
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    char chunk[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof chunk - z.avail_out;
        // Checked before appending. With maxOutput 100000 and 65536 bytes already in `out`, a
        // second full chunk would make 131072, so the call fails without keeping it.
        if (out.size() + produced > maxOutput) {
            inflateEnd(&z);
            error = "unpacked data too large";
            return false;
        }
        out.append(chunk, produced);
        // With no input left, Z_BUF_ERROR means zlib needs bytes that will never come. Leaving
        // here keeps rc away from Z_STREAM_END, so the call fails.
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        error = "data error";
        out.clear();
        return false;
    }
    return true;
}
