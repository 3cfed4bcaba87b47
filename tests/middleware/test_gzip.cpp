/*
 * Tests the gzip helpers: whole-buffer GZipBytes/GUnzipBytes, and stream functions that read and
 * write at a TMemoryStream's current position. The tests check the container bytes against zlib's
 * crc32 and a little-endian trailer reader, and round-trip repeatable sample text. They also feed
 * edited or cut containers, which must fail with a data error and leave the output as it was. A
 * file written by the gzip tool and a size-bounded unpack are covered too.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "VxZlibExGz.h"

namespace {

std::string SampleText(std::size_t n)
{
    // Fixed seed 7 makes every call with the same n return the same bytes, so tests can rebuild
    // the expected text by calling again.
    std::mt19937 rng(7);
    std::string s;
    // Mixes ASCII, multi-byte UTF-8 and CRLF words, and rng() % 8 picks one of the eight. The
    // final resize may cut a UTF-8 character, which does not matter because only bytes are
    // compared.
    const char* words[] = {"cargo ", "货源 ",  "vehicle ", "车源 ",
                           "line ",  "12345 ", "\r\n",     "T_SourceInformation "};
    while (s.size() < n) s += words[rng() % 8];
    s.resize(n);
    return s;
}

std::uint32_t Crc(std::string_view s)
{
    // Seed 0 is zlib's starting value for a fresh CRC-32, the value the gzip trailer stores.
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::uint32_t GzipLE32(std::string_view s, std::size_t at)
{
    std::uint32_t v = 0;
    // Builds the value from byte at+3 down to byte at, so bytes 01 02 03 04 give 0x04030201. The
    // caller must leave four bytes from at.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

void ExpectDataError(std::string_view gz, const std::string& what)
{
    TMemoryStream in{std::string(gz)};
    // The output starts as "keep" with its position at the end, so any byte written on failure
    // would change Bytes().
    TMemoryStream out{std::string("keep")};
    out.Seek(4);
    try {
        GZipDecompressStream(in, out);
        ADD_FAILURE() << "accepted: " << what;
    } catch (const EZDecompressionError& e) {
        EXPECT_EQ(e.ErrorCode(), Z_DATA_ERROR) << what;
        EXPECT_STREQ(e.what(), "data error") << what;
    }
    // A refused container must leave the output exactly as it was, not partly unpacked.
    EXPECT_EQ(out.Bytes(), "keep") << what;
}

TEST(GZip, ContainerAsWrittenAndRoundTrips)
{
    for (const TGzipLevel level : {TGzipLevel::Default, TGzipLevel::Fastest})
        for (std::size_t n : {0u, 1u, 2048u, 300000u}) {
            SCOPED_TRACE(n);
            const std::string data = SampleText(n);
            const std::string gz = GZipBytes(data, level);
            // 18 bytes is the ten-byte header plus the eight-byte trailer, the least a container
            // can be even for n = 0.
            ASSERT_GE(gz.size(), 18u);
            // Both levels must write the same fixed ten-byte header, whatever the data.
            EXPECT_EQ(gz.substr(0, 10), std::string("\x1F\x8B\x08\0\0\0\0\0\0\0", 10));
            // The trailer holds the CRC-32 of the data, then its length, both little-endian.
            EXPECT_EQ(GzipLE32(gz, gz.size() - 8), Crc(data));
            EXPECT_EQ(GzipLE32(gz, gz.size() - 4), n);
            EXPECT_EQ(GUnzipBytes(gz), data);
        }
}

// Each thread reuses one compressor: a level asked for once holds for that container alone.
TEST(GZip, LevelHoldsForItsContainerAlone)
{
    const std::string data = SampleText(300000);
    const std::string standard = GZipBytes(data);
    const std::string fastest = GZipBytes(data, TGzipLevel::Fastest);
    EXPECT_NE(fastest, standard);
    // The call order is Default, then Fastest, then Default again, so the third call must not
    // inherit the second call's level.
    EXPECT_EQ(GZipBytes(data), standard);
    EXPECT_EQ(GZipBytes(data, TGzipLevel::Fastest), fastest);
}

TEST(GZip, StreamPositions)
{
    // Compression reads from the input's position and writes at the output's position.
    TMemoryStream in{std::string("skip") + SampleText(5000)};
    // Position 4 skips the "skip" prefix, so only the sample text is compressed.
    in.Seek(4);
    TMemoryStream packed{std::string("HEAD")};
    packed.Seek(4);
    GZipCompressStream(in, packed);
    EXPECT_EQ(packed.Bytes().substr(0, 4), "HEAD");

    // Two containers back to back: each decompression leaves the input just after its trailer.
    const std::string second = GZipBytes("second");
    TMemoryStream both{packed.Bytes().substr(4) + second + "tail"};
    TMemoryStream out;
    GZipDecompressStream(both, out);
    EXPECT_EQ(out.Bytes(), SampleText(5000));
    // packed.Size() - 4 is the length of the first container, so decompression stopped at its
    // trailer without reading into the second.
    EXPECT_EQ(both.Position(), packed.Size() - 4);
    TMemoryStream out2{std::string("0123456789")};
    out2.Seek(2);  // in the middle: overwrite and extend
    GZipDecompressStream(both, out2);
    // The six bytes of "second" overwrite positions 2 to 7, and the last two original bytes stay.
    EXPECT_EQ(out2.Bytes(), "01second89");
    // Only "tail" is left unread after the second container.
    EXPECT_EQ(both.Remaining(), 4u);
}

TEST(GZip, AcceptsFileMadeByGzipWithItsName)
{
    char path[] = "/tmp/kxwire_gzXXXXXX";
    // mkstemp fills in the XXXXXX and creates the file. Only its name is needed, so the descriptor
    // is closed at once.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string data = SampleText(10000);
    std::ofstream(path, std::ios::binary) << data;
    // -N stores the original name in the header, and -f lets gzip replace the file with path.gz.
    const std::string cmd = std::string("/bin/gzip -f -N ") + path;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream gzFile(std::string(path) + ".gz", std::ios::binary);
    std::stringstream gz;
    gz << gzFile.rdbuf();
    std::remove((std::string(path) + ".gz").c_str());
    ASSERT_GT(gz.str().size(), 10u);
    // Byte 3 is the flag byte, and bit 8 marks a stored file name that the unpacker must skip.
    EXPECT_TRUE(gz.str()[3] & 8) << "gzip stored no file name";
    EXPECT_EQ(GUnzipBytes(gz.str()), data);
}

TEST(GZip, SkipsExtraCommentAndHeaderCrc)
{
    const std::string plain = GZipBytes("payload");
    std::string gz = plain.substr(0, 10);
    // Sets the extra, name, comment and header-CRC flags, so each optional field below must be
    // skipped in order.
    gz[3] = 4 | 8 | 16 | 2;
    // The extra length is two little-endian bytes, here 3, followed by that many bytes.
    gz += std::string("\x03\0abc", 5);  // extra field of 3 bytes
    gz += std::string("name.txt\0", 9);
    gz += std::string("a comment\0", 10);
    gz += "\x12\x34";  // header CRC, not checked
    gz += plain.substr(10);
    EXPECT_EQ(GUnzipBytes(gz), "payload");
}

TEST(GZip, RefusesBadContainers)
{
    const std::string good = GZipBytes(SampleText(3000));
    struct TCase {
        std::string what;
        std::size_t at;
        char value;
    };
    const TCase flips[] = {
        {"magic", 0, '\x1E'},
        {"method", 2, '\x07'},
        {"reserved flag", 3, '\x20'},
        {"crc", good.size() - 8, static_cast<char>(good[good.size() - 8] ^ 1)},
        {"length", good.size() - 4, static_cast<char>(good[good.size() - 4] ^ 1)},
    };
    for (const TCase& c : flips) {
        std::string bad = good;
        bad[c.at] = c.value;
        ExpectDataError(bad, c.what);
    }
    // Every proper prefix, from empty to one byte short of the full container, must be refused.
    for (std::size_t n = 0; n < good.size(); ++n)
        ExpectDataError(good.substr(0, n), "cut at " + std::to_string(n));
    std::string name = good.substr(0, 10);
    name[3] = 8;
    ExpectDataError(name + "no terminator", "unterminated name");
    // Flag 4 declares an extra length of 0xFFFF bytes, but only five bytes follow.
    ExpectDataError(name.substr(0, 3) + '\x04' + name.substr(4) + "\xFF\xFF" + "short", "extra past the end");
}

TEST(GZip, BoundedUnpackRefusesMoreThanItsBound)
{
    const std::string data = SampleText(5000);
    const std::string gz = GZipBytes(data);
    // A bound equal to the unpacked size is accepted, and so is an empty container with bound 0.
    EXPECT_EQ(GUnzipBytes(gz, data.size()), data);
    EXPECT_EQ(GUnzipBytes(GZipBytes(""), 0), "");

    // A bomb: 64 MiB of zeros packs into some 64 KiB.
    const std::string bomb = GZipBytes(std::string(64u << 20, '\0'));
    // The packed bomb must stay under 128 KiB, so a refusal below can only come from the unpacked
    // size.
    ASSERT_LT(bomb.size(), 128u << 10);
    for (const auto& [input, bound] :
         {std::pair{gz, data.size() - 1}, std::pair{bomb, std::size_t(1) << 20}}) {
        TMemoryStream in{input};
        TMemoryStream out{std::string("keep")};
        out.Seek(4);
        try {
            // One byte under the true size, and 1 MiB against 64 MiB of zeros: both must stop with
            // the size error and write nothing.
            GZipDecompressStream(in, out, bound);
            ADD_FAILURE() << "accepted past " << bound;
        } catch (const EZDecompressionError& e) {
            EXPECT_STREQ(e.what(), "unpacked data too large");
        }
        EXPECT_EQ(out.Bytes(), "keep");
    }
}

}  // namespace
