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
    z_stream& Begin(int level)
    {
        if (m_ready && deflateReset(&m_zs) == Z_OK) {
            // Right after a reset nothing is pending, so the new level applies to the whole container.
            if (level == m_level || deflateParams(&m_zs, level, Z_DEFAULT_STRATEGY) == Z_OK) {
                m_level = level;
                return m_zs;
            }
        }
        if (m_ready) deflateEnd(&m_zs);
        m_ready = false;
        m_zs = z_stream{};
        const int rc = deflateInit2(&m_zs, level, Z_DEFLATED, kRawDeflateBits, kMemLevel, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) throw EZCompressionError(rc, ZLibMessage(rc));
        m_ready = true;
        m_level = level;
        return m_zs;
    }

private:
    z_stream m_zs{};
    bool m_ready = false;
    int m_level = Z_DEFAULT_COMPRESSION;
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

// Skips a zero-terminated header field at `at`; false when the input ends first.
bool SkipZeroTerminated(std::string_view input, std::size_t& at)
{
    const std::size_t zero = input.find('\0', at);
    if (zero == std::string_view::npos) return false;
    at = zero + 1;
    return true;
}

// One whole container of `src` into the sink.
void Deflate(std::string_view src, TSink& sink, TGzipLevel level)
{
    const std::size_t length = src.size();
    const std::uint32_t crc = Crc32(src.data(), length);

    thread_local TDeflater deflater;
    z_stream& zs = deflater.Begin(level == TGzipLevel::Fastest ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION);
    std::size_t free = 0;
    unsigned char* out =
        sink.Room(10 + deflateBound(&zs, static_cast<uLong>(std::min(length, kMaxZChunk))) + 8, free);
    const unsigned char header[10] = {kGzMagic1, kGzMagic2, kGzDeflate, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(out, header, sizeof header);
    sink.Commit(sizeof header);

    std::size_t inLeft = length;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(src.data()));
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
}

// One container from the start of `input` into the sink; returns the bytes it took, trailer
// included. Reads the input where it lies: no copy of the packed bytes.
std::size_t Inflate(std::string_view input, TSink& sink, std::size_t maxOutput)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    if (input.size() < 10) DataError();
    if (bytes[0] != kGzMagic1 || bytes[1] != kGzMagic2 || bytes[2] != kGzDeflate) DataError();
    const unsigned flags = bytes[3];
    if (flags >= kFlagsReserved) DataError();
    std::size_t at = 10;
    if (flags & kFlagExtra) {
        if (input.size() - at < 2) DataError();
        const std::size_t extra = bytes[at] | (std::size_t(bytes[at + 1]) << 8);
        at += 2;
        if (input.size() - at < extra) DataError();
        at += extra;
    }
    if ((flags & kFlagName) && !SkipZeroTerminated(input, at)) DataError();
    if ((flags & kFlagComment) && !SkipZeroTerminated(input, at)) DataError();
    if (flags & kFlagHeaderCrc) {
        if (input.size() - at < 2) DataError();
        at += 2;
    }
    if (input.size() == at) DataError();

    const std::size_t available = input.size() - at;
    const unsigned char* src = bytes + at;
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
    std::size_t free = 0;
    std::size_t inLeft = available;
    zs.next_in = const_cast<Bytef*>(src);
    zs.avail_in = 0;
    sink.Room(std::max<std::size_t>(hint, 64), free);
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
    // What inflate did not consume starts with the trailer.
    const std::size_t trailerAt = input.size() - (zs.avail_in + inLeft);
    if (input.size() - trailerAt < 8) DataError();
    if (GetLE32(bytes + trailerAt) != Crc32(sink.Begin(), sink.Used()) ||
        GetLE32(bytes + trailerAt + 4) != static_cast<std::uint32_t>(sink.Used()))
        DataError();
    return trailerAt + 8;
}

std::string_view Unread(const TMemoryStream& stream)
{
    return std::string_view(stream.Data() + stream.Position(), stream.Remaining());
}

}  // namespace

void GZipCompressStream(TMemoryStream& input, TMemoryStream& output)
{
    TSink sink(output);
    Deflate(Unread(input), sink, TGzipLevel::Default);
    sink.Finish();
    input.Seek(input.Size());
}

void GZipDecompressStream(TMemoryStream& input, TMemoryStream& output, std::size_t maxOutput)
{
    TSink sink(output);
    const std::size_t consumed = Inflate(Unread(input), sink, maxOutput);
    sink.Finish();
    input.Seek(input.Position() + consumed);
}

std::string GZipBytes(std::string_view bytes, TGzipLevel level)
{
    TMemoryStream out;
    TSink sink(out);
    Deflate(bytes, sink, level);
    sink.Finish();
    return out.TakeBytes();
}

std::string GUnzipBytes(std::string_view gz, std::size_t maxOutput)
{
    TMemoryStream out;
    TSink sink(out);
    Inflate(gz, sink, maxOutput);
    sink.Finish();
    return out.TakeBytes();
}
