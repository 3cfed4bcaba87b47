#include "VxZlibExGz.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char kGzMagic1 = 0x1F;
constexpr unsigned char kGzMagic2 = 0x8B;
constexpr unsigned char kGzDeflate = 8;
constexpr unsigned kFlagHeaderCrc = 2;
constexpr unsigned kFlagExtra = 4;
constexpr unsigned kFlagName = 8;
constexpr unsigned kFlagComment = 16;
constexpr unsigned kFlagsReserved = 32;  // any flag at or above this is refused
constexpr int kMemLevel = 9;
constexpr int kRawDeflateBits = -15;
// zlib counts in uInt; feed it at most this much at a time.
constexpr std::size_t kMaxZChunk = std::size_t(1) << 30;

[[noreturn]] void DataError()
{
    throw EZDecompressionError(Z_DATA_ERROR, ZLibMessage(Z_DATA_ERROR));
}

std::uint32_t Crc32(const char* data, std::size_t n)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (n > 0) {
        const std::size_t take = std::min(n, kMaxZChunk);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(take));
        data += take;
        n -= take;
    }
    return static_cast<std::uint32_t>(crc);
}

void PutLE32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t GetLE32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Where a result is assembled: straight into the output stream when it is positioned at its end
// (the usual case, and no extra copy), otherwise in a scratch stream copied in at the end.
class TSink {
public:
    explicit TSink(TMemoryStream& output)
        : m_output(output),
          m_direct(output.Position() == output.Size()),
          m_target(m_direct ? output : m_scratch),
          m_base(m_direct ? output.Position() : 0)
    {
    }
    ~TSink()
    {
        if (!m_finished) m_target.SetSize(m_base);  // a failed run leaves the output as it was
    }
    // Makes sure at least minFree bytes follow what is used, growing geometrically; returns the
    // free region and its size.
    unsigned char* Room(std::size_t minFree, std::size_t& free)
    {
        free = m_target.Size() - m_base - m_used;
        if (free < minFree) {
            m_target.SetSize(m_base + m_used + std::max(minFree, m_used / 2 + 4096));
            free = m_target.Size() - m_base - m_used;
        }
        return reinterpret_cast<unsigned char*>(m_target.MutableData()) + m_base + m_used;
    }
    void Commit(std::size_t n) { m_used += n; }
    std::size_t Used() const { return m_used; }
    const char* Begin() const { return m_target.Data() + m_base; }
    void Finish()
    {
        m_finished = true;
        m_target.SetSize(m_base + m_used);
        if (m_direct) {
            m_output.Seek(m_output.Size());
        } else {
            m_output.Write(m_scratch.Data(), m_used);
        }
    }

private:
    TMemoryStream& m_output;
    TMemoryStream m_scratch;
    bool m_direct;
    TMemoryStream& m_target;
    std::size_t m_base;
    std::size_t m_used = 0;
    bool m_finished = false;
};

// zlib's deflate state is some 400 KB at memory level 9; setting it up and tearing it down per
// container costs more than compressing a typical payload. Each thread keeps one and resets it.
class TDeflater {
public:
    ~TDeflater()
    {
        if (m_ready) deflateEnd(&m_zs);
    }
    z_stream& Begin()
    {
        if (m_ready && deflateReset(&m_zs) == Z_OK) return m_zs;
        if (m_ready) deflateEnd(&m_zs);
        m_ready = false;
        m_zs = z_stream{};
        const int rc = deflateInit2(&m_zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawDeflateBits, kMemLevel,
                                    Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) throw EZCompressionError(rc, ZLibMessage(rc));
        m_ready = true;
        return m_zs;
    }

private:
    z_stream m_zs{};
    bool m_ready = false;
};

class TInflater {
public:
    ~TInflater()
    {
        if (m_ready) inflateEnd(&m_zs);
    }
    z_stream& Begin()
    {
        if (m_ready && inflateReset(&m_zs) == Z_OK) return m_zs;
        if (m_ready) inflateEnd(&m_zs);
        m_ready = false;
        m_zs = z_stream{};
        const int rc = inflateInit2(&m_zs, kRawDeflateBits);
        if (rc != Z_OK) throw EZDecompressionError(rc, ZLibMessage(rc));
        m_ready = true;
        return m_zs;
    }

private:
    z_stream m_zs{};
    bool m_ready = false;
};

// Skips a zero-terminated header field; false when the input ends first.
bool SkipZeroTerminated(TMemoryStream& input)
{
    const char* start = input.Data() + input.Position();
    const void* zero = std::memchr(start, 0, input.Remaining());
    if (!zero) return false;
    input.Seek(input.Position() + (static_cast<const char*>(zero) - start) + 1);
    return true;
}

}  // namespace

void GZipCompressStream(TMemoryStream& input, TMemoryStream& output)
{
    const std::size_t length = input.Remaining();
    const char* src = input.Data() + input.Position();
    const std::uint32_t crc = Crc32(src, length);

    thread_local TDeflater deflater;
    z_stream& zs = deflater.Begin();
    TSink sink(output);
    std::size_t free = 0;
    unsigned char* out =
        sink.Room(10 + deflateBound(&zs, static_cast<uLong>(std::min(length, kMaxZChunk))) + 8, free);
    const unsigned char header[10] = {kGzMagic1, kGzMagic2, kGzDeflate, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(out, header, sizeof header);
    sink.Commit(sizeof header);

    std::size_t inLeft = length;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(src));
    zs.avail_in = 0;
    for (;;) {
        if (zs.avail_in == 0 && inLeft > 0) {
            zs.avail_in = static_cast<uInt>(std::min(inLeft, kMaxZChunk));
            inLeft -= zs.avail_in;
        }
        out = sink.Room(1, free);
        zs.next_out = out;
        zs.avail_out = static_cast<uInt>(std::min(free, kMaxZChunk));
        const uInt before = zs.avail_out;
        const int rc = deflate(&zs, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        sink.Commit(before - zs.avail_out);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw EZCompressionError(rc, ZLibMessage(rc));
    }

    unsigned char trailer[8];
    PutLE32(trailer, crc);
    PutLE32(trailer + 4, static_cast<std::uint32_t>(length));
    out = sink.Room(sizeof trailer, free);
    std::memcpy(out, trailer, sizeof trailer);
    sink.Commit(sizeof trailer);
    sink.Finish();
    input.Seek(input.Size());
}

void GZipDecompressStream(TMemoryStream& input, TMemoryStream& output, std::size_t maxOutput)
{
    unsigned char header[10];
    if (input.Read(header, sizeof header) != sizeof header) DataError();
    if (header[0] != kGzMagic1 || header[1] != kGzMagic2 || header[2] != kGzDeflate) DataError();
    const unsigned flags = header[3];
    if (flags >= kFlagsReserved) DataError();
    if (flags & kFlagExtra) {
        unsigned char len[2];
        if (input.Read(len, 2) != 2) DataError();
        const std::size_t extra = len[0] | (std::size_t(len[1]) << 8);
        if (input.Remaining() < extra) DataError();
        input.Seek(input.Position() + extra);
    }
    if ((flags & kFlagName) && !SkipZeroTerminated(input)) DataError();
    if ((flags & kFlagComment) && !SkipZeroTerminated(input)) DataError();
    if (flags & kFlagHeaderCrc) {
        if (input.Remaining() < 2) DataError();
        input.Seek(input.Position() + 2);
    }
    if (input.Remaining() == 0) DataError();

    const std::size_t available = input.Remaining();
    const auto* src = reinterpret_cast<const unsigned char*>(input.Data() + input.Position());
    // The stored length is only a hint for the first allocation; a lie costs a regrowth at most.
    std::size_t hint = available * 4;
    if (available >= 8) {
        const std::size_t stored = GetLE32(src + available - 4);
        if (stored <= available * 1032 + 64) hint = stored + 1;
    }

    // One byte past the bound is room enough to see that the data goes on.
    const std::size_t cap = maxOutput == kGunzipUnbounded ? maxOutput : maxOutput + 1;
    hint = std::min(hint, cap);

    thread_local TInflater inflater;
    z_stream& zs = inflater.Begin();
    TSink sink(output);
    std::size_t free = 0;
    std::size_t inLeft = available;
    zs.next_in = const_cast<Bytef*>(src);
    zs.avail_in = 0;
    sink.Room(std::max<std::size_t>(hint, 64), free);
    (void)free;
    for (;;) {
        if (zs.avail_in == 0 && inLeft > 0) {
            zs.avail_in = static_cast<uInt>(std::min(inLeft, kMaxZChunk));
            inLeft -= zs.avail_in;
        }
        if (sink.Used() > maxOutput) throw EZDecompressionError(Z_DATA_ERROR, "unpacked data too large");
        unsigned char* out = sink.Room(1, free);
        zs.next_out = out;
        zs.avail_out = static_cast<uInt>(std::min({free, kMaxZChunk, cap - sink.Used()}));
        const uInt before = zs.avail_out;
        // With all input at hand, Z_FINISH lets zlib skip its sliding window when the output fits.
        const int rc = inflate(&zs, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        const std::size_t produced = before - zs.avail_out;
        sink.Commit(produced);
        if (rc == Z_STREAM_END && sink.Used() <= maxOutput) break;
        if (rc == Z_STREAM_END) throw EZDecompressionError(Z_DATA_ERROR, "unpacked data too large");
        if (rc == Z_NEED_DICT) DataError();
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw EZDecompressionError(rc, ZLibMessage(rc));
        // All input consumed, room left, and still no end of stream: the data was cut short.
        if (zs.avail_in == 0 && inLeft == 0 && zs.avail_out != 0) DataError();
    }
    // Give back what inflate did not consume, so the trailer is read from where it really is.
    input.Seek(input.Size());
    input.Unread(zs.avail_in + inLeft);

    unsigned char trailer[8];
    if (input.Read(trailer, sizeof trailer) != sizeof trailer) DataError();
    if (GetLE32(trailer) != Crc32(sink.Begin(), sink.Used()) ||
        GetLE32(trailer + 4) != static_cast<std::uint32_t>(sink.Used()))
        DataError();
    sink.Finish();
}

std::string GZipBytes(std::string_view bytes)
{
    TMemoryStream in{std::string(bytes)};
    TMemoryStream out;
    GZipCompressStream(in, out);
    return out.TakeBytes();
}

std::string GUnzipBytes(std::string_view gz, std::size_t maxOutput)
{
    TMemoryStream in{std::string(gz)};
    TMemoryStream out;
    GZipDecompressStream(in, out, maxOutput);
    return out.TakeBytes();
}
