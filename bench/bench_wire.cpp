// Speed goals of the wire-format units:
//   - a typical request parcel built, framed in place and loaded again: under 1 microsecond;
//   - Fish encipher and decipher (Blowfish ECB + Base64) at least as fast as OpenSSL's BF-ECB with
//     its Base64 on the same bytes;
//   - gzip and gunzip within 1.1x of calling zlib directly with the same parameters.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "RecordSet.h"
#include "VxFish.h"
#include "VxParcel.h"
#include "VxZlibExGz.h"

// The low-level Blowfish API is deprecated in OpenSSL 3 but is exactly what is compared against.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/evp.h>

namespace {

// The same 32 key bytes feed TVxFish and BF_set_key, so both sides run Blowfish with an identical
// key schedule.
constexpr std::string_view kKey = "BenchTransferKey0123456789abcdef";

// Deterministic for a given seed: benchmarks that share seed 2 or 3 encrypt identical bytes, which
// keeps the Fish and OpenSSL runs comparable.
std::string Noise(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

TRecordSet Rows(int rows)
{
    TRecordSet rs;
    // Twenty columns cycle through five kinds, so columns 0, 5, 10 and 15 are integers, 4, 9, 14
    // and 19 are date-times, and so on.
    for (int c = 0; c < 20; ++c) {
        const TFieldKind kinds[] = {TFieldKind::Integer, TFieldKind::Text, TFieldKind::Text,
                                    TFieldKind::Float, TFieldKind::DateTime};
        rs.AddColumn("Column" + std::to_string(c), kinds[c % 5]);
    }
    for (int r = 0; r < rows; ++r) {
        rs.AppendRow();
        for (int c = 0; c < 20; ++c) {
            switch (c % 5) {
                case 0:
                    // Encodes row and column, so row 2, column 5 holds 2005.
                    rs.SetValue(c, TFieldValue::Integer(r * 1000 + c));
                    break;
                case 1:
                    rs.SetValue(c, TFieldValue::Text("北京市朝阳区 " + std::to_string(r)));
                    break;
                case 2:
                    if (r % 3) rs.SetValue(c, TFieldValue::Text("钢材"));
                    break;  // a third are null
                case 3:
                    rs.SetValue(c, TFieldValue::Float(r * 0.5));
                    break;
                default:
                    rs.SetValue(c, TFieldValue::DateTime("2024-05-01 08:30:00.125"));
            }
        }
    }
    return rs;
}

// A task request as the plug-in caller sends it: envelope, task items, a small zipped payload.
void BuildRequest(TVxParcel& p, const std::string& payload)
{
    p.SetTransferKey(kKey);
    p.PutSecureString("SystemFlag", "Task_Request");
    p.PutSecureString("RequestUserId", "user@china");
    p.PutInt64("SessionId", 1234567890123LL);
    p.PutInteger("TaskId", 53);
    p.PutSecureString("TargetNodeId", "china");
    p.PutString("FunctionName", "CSPlugin_Add");
    p.PutInteger("Timeout", 10);
    p.PutBoolean("ZipFlag", true);
    p.PutCodePageString("Remark", "提交货源");
    p.PutBinary("InParcel", payload);
}

void BM_RequestBuildFrameLoad(benchmark::State& state)
{
    const std::string payload = Noise(200, 1);
    for (auto _ : state) {
        TVxParcel request;
        BuildRequest(request, payload);
        // The frame is a view into the request's own storage, so request must stay alive until
        // received has loaded it.
        const std::string_view frame = request.BuildFrameInPlace();
        TVxParcel received;
        // Drops everything up to and including the first '\r' and loads the rest as the parcel
        // image; with no '\r', npos + 1 wraps to 0 and the whole frame is loaded.
        received.LoadFromString(frame.substr(frame.find('\r') + 1));
        benchmark::DoNotOptimize(received.ItemCount());
    }
}
BENCHMARK(BM_RequestBuildFrameLoad);

void BM_RequestReadBack(benchmark::State& state)
{
    TVxParcel request;
    BuildRequest(request, Noise(200, 1));
    const std::string image = request.SaveToString();
    for (auto _ : state) {
        TVxParcel received;
        received.LoadFromString(image);
        // The key is set after loading and before the secure-string reads, the same key the build
        // side used.
        received.SetTransferKey(kKey);
        benchmark::DoNotOptimize(received.GetSecureString("SystemFlag"));
        benchmark::DoNotOptimize(received.GetSecureString("RequestUserId"));
        benchmark::DoNotOptimize(received.GetInteger("TaskId"));
        benchmark::DoNotOptimize(received.GetCodePageString("Remark"));
        benchmark::DoNotOptimize(received.GetBinary("InParcel"));
    }
}
BENCHMARK(BM_RequestReadBack);

// Fish encipher and decipher against OpenSSL doing the same work on the same bytes: BF-ECB over
// the padded text and Base64 of the cipher bytes (EVP_EncodeBlock / EVP_DecodeBlock). Both sides
// count the plain-text bytes; each produces a fresh output string, as the parcel needs one, and
// the OpenSSL side gets its intermediate buffer for free.
std::string OpenSslPadded(std::string_view plain)
{
    // Pad is 1 to 8 and every pad byte holds that count; a whole extra block is added when the
    // length is already a multiple of 8. For example, 32 bytes become 40 and 256 become 264.
    const std::size_t pad = 8 - plain.size() % 8;
    std::string padded(plain);
    padded.append(pad, static_cast<char>(pad));
    return padded;
}

void OpenSslEcb(const BF_KEY& key, std::string& bytes, int direction)
{
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    // Works in place on whole 8-byte blocks only; a shorter tail would be left as it is.
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8)
        BF_ecb_encrypt(data + i, data + i, &key, direction);
}

BF_KEY OpenSslKey()
{
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(kKey.size()), reinterpret_cast<const unsigned char*>(kKey.data()));
    return key;
}

void BM_FishEncipher(benchmark::State& state)
{
    TVxFish fish;
    fish.SetKey(kKey);
    const std::string text = Noise(static_cast<std::size_t>(state.range(0)), 2);
    for (auto _ : state) benchmark::DoNotOptimize(fish.EncryptString(text));
    // Counts plain-text bytes, as the comment above requires, so throughput matches the OpenSSL
    // side for the same argument.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FishEncipher)->Arg(32)->Arg(256)->Arg(8192);

void BM_OpenSslEncipher(benchmark::State& state)
{
    const BF_KEY key = OpenSslKey();
    const std::string text = Noise(static_cast<std::size_t>(state.range(0)), 2);
    const std::size_t pad = 8 - text.size() % 8;
    // Allocated once outside the loop; the copy and memset below refill it each pass because
    // encryption overwrote it in place.
    std::string scratch(text.size() + pad, '\0');
    for (auto _ : state) {
        std::memcpy(scratch.data(), text.data(), text.size());
        std::memset(scratch.data() + text.size(), static_cast<int>(pad), pad);
        OpenSslEcb(key, scratch, BF_ENCRYPT);
        // Base64 needs 4 characters per 3 input bytes, rounded up, plus one byte for the
        // terminating NUL that EVP_EncodeBlock writes; the returned length excludes it.
        std::string out((scratch.size() + 2) / 3 * 4 + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(scratch.data()),
                                      static_cast<int>(scratch.size()));
        out.resize(static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenSslEncipher)->Arg(32)->Arg(256)->Arg(8192);

void BM_FishDecipher(benchmark::State& state)
{
    TVxFish fish;
    fish.SetKey(kKey);
    const std::string text = Noise(static_cast<std::size_t>(state.range(0)), 2);
    const std::string cipher = fish.EncryptString(text);
    // The round trip is checked before timing, so a broken decrypt is flagged as an error instead
    // of being measured.
    if (fish.DecryptString(cipher) != text) state.SkipWithError("round trip failed");
    for (auto _ : state) benchmark::DoNotOptimize(fish.DecryptString(cipher));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FishDecipher)->Arg(32)->Arg(256)->Arg(8192);

void BM_OpenSslDecipher(benchmark::State& state)
{
    const BF_KEY key = OpenSslKey();
    const std::string text = Noise(static_cast<std::size_t>(state.range(0)), 2);
    std::string block = OpenSslPadded(text);
    OpenSslEcb(key, block, BF_ENCRYPT);
    std::string cipher((block.size() + 2) / 3 * 4 + 1, '\0');
    cipher.resize(static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(cipher.data()), reinterpret_cast<const unsigned char*>(block.data()),
        static_cast<int>(block.size()))));
    const auto decipher = [&] {
        // For a 40-byte block the Base64 text is 56 characters ending in two '='; decoding gives
        // 42 bytes, and the loop below trims that to 40.
        std::string out(cipher.size() / 4 * 3, '\0');
        int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(cipher.data()),
                                static_cast<int>(cipher.size()));
        // EVP_DecodeBlock counts the bytes the '=' padding stands for.
        for (std::size_t i = cipher.size(); i > 0 && cipher[i - 1] == '='; --i) --n;
        // Masking down to a multiple of 8 keeps OpenSslEcb on whole blocks.
        out.resize(static_cast<std::size_t>(n) & ~std::size_t(7));
        OpenSslEcb(key, out, BF_DECRYPT);
        // The last byte after decryption is the pad count written by OpenSslPadded, so this strips
        // exactly the padding.
        out.resize(out.size() - static_cast<unsigned char>(out.back()));
        return out;
    };
    if (decipher() != text) state.SkipWithError("round trip failed");
    for (auto _ : state) benchmark::DoNotOptimize(decipher());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenSslDecipher)->Arg(32)->Arg(256)->Arg(8192);

void BM_BlowfishEcb(benchmark::State& state)
{
    TVxFish fish;
    fish.SetKey(kKey);
    std::string data = Noise(8192, 3);
    for (auto _ : state) {
        // Encrypts the same buffer over and over in place; the contents change each pass but the
        // size stays 8192, and ClobberMemory keeps the writes.
        fish.EncryptBlocks(data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 8192);
}
BENCHMARK(BM_BlowfishEcb);

void BM_OpenSslBfEcb(benchmark::State& state)
{
    const BF_KEY key = OpenSslKey();
    std::string data = Noise(8192, 3);
    for (auto _ : state) {
        OpenSslEcb(key, data, BF_ENCRYPT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 8192);
}
BENCHMARK(BM_OpenSslBfEcb);

// A parcel image of about the given size, the way nested payloads look: items and a record set.
std::string ParcelImage(std::size_t size)
{
    TVxParcel p;
    p.PutString("StrSql", "select top 30 * from T_SourceInformation where StartId in (1,2,3)");
    p.PutInteger("PageSize", 27);
    // Requests size / 560 + 1 rows, so 2048 gives 4 rows and 1 << 20 gives 1873. The encoded rows
    // are then cut to size - 200 bytes, or kept whole if shorter.
    const std::string rows = Rows(static_cast<int>(size / 560 + 1)).SaveToBytes();
    p.PutBinary("CustomerList", rows.substr(0, size > 200 ? size - 200 : size));
    return p.SaveToString();
}

std::string ZlibDirectGzip(std::string_view in)
{
    z_stream zs{};
    // Negative window bits make deflate write a raw stream with no header, so the fixed 10-byte
    // header and the 8-byte trailer are written by hand around it.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // Header, deflateBound and trailer together let one deflate call with Z_FINISH fit, so no
    // output loop is needed.
    std::string out(10 + deflateBound(&zs, in.size()) + 8, '\0');
    std::memcpy(out.data(), "\x1F\x8B\x08\0\0\0\0\0\0\0", 10);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + 10);
    zs.avail_out = static_cast<uInt>(out.size() - 10);
    deflate(&zs, Z_FINISH);
    // total_out is the compressed length, so the trailer starts right after the compressed bytes.
    const std::size_t end = 10 + zs.total_out;
    deflateEnd(&zs);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(in.size()));
    const std::uint32_t trailer[2] = {static_cast<std::uint32_t>(crc), static_cast<std::uint32_t>(in.size())};
    std::memcpy(out.data() + end, trailer, 8);
    out.resize(end + 8);
    return out;
}

std::string ZlibDirectGunzip(std::string_view gz, std::size_t expected)
{
    z_stream zs{};
    inflateInit2(&zs, -15);
    std::string out(expected, '\0');
    // Skips the fixed 10-byte header written by the direct gzip path. The trailer stays in
    // avail_in, but inflate stops at the end of the raw stream.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data() + 10));
    zs.avail_in = static_cast<uInt>(gz.size() - 10);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    // The CRC is computed but not compared, so the checksum pass is part of the timed work.
    benchmark::DoNotOptimize(
        crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())));
    return out;
}

void BM_GZip(benchmark::State& state)
{
    const std::string image = ParcelImage(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        TMemoryStream in{image};
        TMemoryStream out;
        GZipCompressStream(in, out);
        benchmark::DoNotOptimize(out.Size());
    }
    // Throughput is counted in uncompressed image bytes for both directions, so the gzip and
    // gunzip rates share a base.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_GZip)->Arg(2048)->Arg(1 << 20);

void BM_GZipZlibDirect(benchmark::State& state)
{
    const std::string image = ParcelImage(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string in = image;  // the same copy the stream version makes
        benchmark::DoNotOptimize(ZlibDirectGzip(in));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_GZipZlibDirect)->Arg(2048)->Arg(1 << 20);

void BM_GUnzip(benchmark::State& state)
{
    const std::string image = ParcelImage(static_cast<std::size_t>(state.range(0)));
    // Compressed once before timing; only decompression is measured.
    const std::string gz = GZipBytes(image);
    for (auto _ : state) {
        TMemoryStream in{gz};
        TMemoryStream out;
        GZipDecompressStream(in, out);
        benchmark::DoNotOptimize(out.Size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_GUnzip)->Arg(2048)->Arg(1 << 20);

void BM_GUnzipZlibDirect(benchmark::State& state)
{
    const std::string image = ParcelImage(static_cast<std::size_t>(state.range(0)));
    const std::string gz = GZipBytes(image);
    for (auto _ : state) {
        // Copied every pass, matching the copy the stream version makes into its input stream.
        std::string in = gz;
        benchmark::DoNotOptimize(ZlibDirectGunzip(in, image.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_GUnzipZlibDirect)->Arg(2048)->Arg(1 << 20);

void BM_RecordSetEncode(benchmark::State& state)
{
    // Built once; only encoding is timed. No byte count is set, so results are per call.
    const TRecordSet rs = Rows(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(rs.SaveToBytes());
}
BENCHMARK(BM_RecordSetEncode)->Arg(30)->Arg(10000);

void BM_RecordSetDecode(benchmark::State& state)
{
    const std::string bytes = Rows(static_cast<int>(state.range(0))).SaveToBytes();
    for (auto _ : state) {
        TRecordSet rs;
        // A fresh set each pass, so every decode starts empty instead of loading into rows left by
        // the last pass.
        benchmark::DoNotOptimize(rs.LoadFromBytes(bytes));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_RecordSetDecode)->Arg(30)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
