/*
 * Tests the TVxFish cipher at three levels: raw 8-byte ECB blocks against published vectors, its
 * Base64 variant, and the string form that pads, enciphers and encodes in one call. FromHex and
 * ToHex turn the hex vectors into bytes and back so results compare as strings. Known fish text,
 * and a hash over a long output, pin the exact bytes peers receive. A threaded test checks that
 * keyed schedules taken from a shared, bounded cache encipher just like a TBlowCore keyed on its
 * own. SetKey must come before any cipher call, or EKeyError is thrown.
 */
#include "VxFish.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Reads pairs of hex digits into bytes, high digit first. The loop needs i + 1 < size, so an odd
// trailing digit is dropped: "ABC" gives the single byte 0xAB.
std::string FromHex(std::string_view hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Upper-case hex, two digits per byte, high nibble first: byte 0x4E gives "4E". This matches the
// case of the vector strings, so they compare directly.
std::string ToHex(std::string_view bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One ECB case, with every field in hex. Keys run from 1 byte ("F0") to 24 bytes; the plain and
// cipher blocks are always 8 bytes.
struct TVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's Blowfish ECB test vectors, as published with Schneier's reference material
// ("vectors.txt"): fixed 8-byte keys, then the variable-key-length set.
const TVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1D2", "FEDCBA9876543210", "E9C2B70A1BC65CF3"},
    {"F0E1D2C3B4A5968778", "FEDCBA9876543210", "15750E7A4F4EC577"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

// Each vector gets a fresh TVxFish, so no schedule carries over from the previous key. The block
// is enciphered in place and then deciphered, checking both directions.
TEST(VxFish, PublishedEcbVectors)
{
    for (const TVector& v : kEcbVectors) {
        TVxFish fish;
        fish.SetKey(FromHex(v.key));
        std::string block = FromHex(v.plain);
        fish.EncryptBlocks(block);
        EXPECT_EQ(ToHex(block), v.cipher) << "key " << v.key;
        fish.DecryptBlocks(block);
        EXPECT_EQ(ToHex(block), v.plain) << "key " << v.key;
    }
}

TEST(VxFish, MaximumKeyLengthAndTextKey)
{
    // Schneier's own example: the 26-letter alphabet as key, "BLOWFISH" as plain text.
    TVxFish fish;
    // A 26-byte text key. The 8-character "BLOWFISH" is exactly one cipher block, so EncryptBlocks
    // needs no padding.
    fish.SetKey("abcdefghijklmnopqrstuvwxyz");
    std::string block = "BLOWFISH";
    fish.EncryptBlocks(block);
    EXPECT_EQ(ToHex(block), "324ED0FEF413A203");

    // 56 bytes is the longest key SetKey accepts.
    fish.SetKey(std::string(56, 'k'));
    EXPECT_TRUE(fish.KeySet());
}

TEST(VxFish, KeyLengthAndMissingKeyErrors)
{
    TVxFish fish;
    // Zero and 57 bytes lie just outside the accepted 1..56 range, and both must give the same
    // message.
    for (const std::string& key : {std::string(), std::string(57, 'x')}) {
        try {
            fish.SetKey(key);
            FAIL() << "key of " << key.size() << " bytes accepted";
        } catch (const EKeyError& e) {
            EXPECT_STREQ(e.what(), "Blowfish: Key must be between 1 and 56 bytes");
        }
    }
    // This object never got a valid key, so the string forms throw the key-not-set error before
    // doing any work.
    try {
        fish.EncryptString("x");
        FAIL();
    } catch (const EKeyError& e) {
        EXPECT_STREQ(e.what(), "Blowfish: Key not set");
    }
    EXPECT_THROW(fish.DecryptString("abcd"), EKeyError);
}

TEST(VxFish, Base64UsesItsOwnAlphabetWithoutPadding)
{
    // "Man" is "TWFu" in standard Base64: digits 19, 22, 5, 46.
    EXPECT_EQ(TVxFish::Base64Encode("Man"), "HK3i");
    // All-zero bytes give digit 0 and all-one bytes give digit 63. So '+' is the first character
    // of this alphabet and 'z' the last.
    EXPECT_EQ(TVxFish::Base64Encode(std::string(3, '\0')), "++++");
    EXPECT_EQ(TVxFish::Base64Encode(std::string(3, '\xFF')), "zzzz");
    // Short tails are not padded: one byte gives two digits and two bytes give three, where
    // standard Base64 would add '=' signs.
    EXPECT_EQ(TVxFish::Base64Encode("M"), "HE");    // "TQ=="
    EXPECT_EQ(TVxFish::Base64Encode("Ma"), "HK2");  // "TWE="
    // Lengths 0 to 39 hit each remainder mod 3 many times over. The bytes i*37+11 wrap through
    // many values.
    for (std::size_t n = 0; n < 40; ++n) {
        std::string bytes;
        for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 37 + 11);
        EXPECT_EQ(TVxFish::Base64Decode(TVxFish::Base64Encode(bytes)), bytes);
    }
}

TEST(VxFish, StringLengthsFollowThePadding)
{
    TVxFish fish;
    fish.SetKey("0123456789abcdef0123456789abcdef");
    // Empty text maps to an empty string in both directions, not to a block of padding alone.
    EXPECT_EQ(fish.EncryptString(""), "");
    EXPECT_EQ(fish.DecryptString(""), "");
    // Non-empty text gains 1 to 8 pad bytes. 8 bytes pad to 16, which encode as five groups of
    // three plus one byte: 20 + 2 = 22 digits. 5 bytes pad to 8: 6 + 2 bytes gives 8 + 3 = 11
    // digits.
    EXPECT_EQ(fish.EncryptString("12345678").size(), 22u);  // 16 cipher bytes
    EXPECT_EQ(fish.EncryptString("12345").size(), 11u);     // 8 cipher bytes
    for (std::size_t n = 1; n <= 33; ++n) {
        const std::string text(n, static_cast<char>('a' + n % 26));
        EXPECT_EQ(fish.DecryptString(fish.EncryptString(text)), text);
    }
}

TEST(VxFish, DecipherRefusals)
{
    TVxFish fish;
    fish.SetKey("key");
    const std::string good = fish.EncryptString("hello");
    for (const std::string& bad :
         {good.substr(0, 5) + "=" + good.substr(6), good + "/", std::string("ab cd")}) {
        try {
            fish.DecryptString(bad);
            FAIL() << bad;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Blowfish: Error converting from Base64 - invalid character");
        }
    }
    try {
        // Four digits decode to three bytes, less than one cipher block. This gives the too-short
        // input error, not a conversion error.
        fish.DecryptString("ABCD");  // three bytes
        FAIL();
    } catch (const EInputError& e) {
        EXPECT_STREQ(e.what(), "Blowfish: Input not valid - too short");
    }
}

TEST(VxFish, PaddingByteOutOfRangeDropsOneByte)
{
    TVxFish fish;
    fish.SetKey("key");
    // The last deciphered byte is read as the pad count. 0, 9 and 255 lie outside 1..8, and in
    // each case exactly that one byte is dropped.
    for (char last : {'\0', '\x09', '\xFF'}) {
        std::string block = std::string("1234567") + last;
        fish.EncryptBlocks(block);
        EXPECT_EQ(fish.DecryptString(TVxFish::Base64Encode(block)), "1234567");
    }
    // A partial block from a peer is dropped, never read past.
    std::string blocks = "ABCDEFG\x01";
    // The pad byte 1 marks one byte of padding. The three extra bytes after this block make 11
    // cipher bytes, and only the whole block is deciphered.
    fish.EncryptBlocks(blocks);
    EXPECT_EQ(fish.DecryptString(TVxFish::Base64Encode(blocks + "xyz")), "ABCDEFG");
}

// Fish text as peers have always received it: pins the cipher, the padding and the alphabet
// together, whatever path the implementation takes through them.
TEST(VxFish, KnownFishText)
{
    struct TCase {
        const char* plain;
        const char* fish;
    };
    const TCase cases[] = {
        {"a", "WUxPNyOahGQ"},
        {"1234567", "EhGm5SYkfEY"},
        {"12345678", "a6x1xJeYVobpy8si9YAvYU"},
        {"Task_Request", "oBtTCTusU1KLCJbh2bhHnk"},
        {"user@china", "ADeOCdlDTFjsAP2k+eOTA+"},
        {"0123456789abcdefghijklmnopq", "CrQ2Ojk3r7Yilv0m6UiMjyKS0ceVEiBH3o6ezyZIOHs"},
        {"\xD5\xC5\xC8\xFD", "m41v1Q65zDM"},
    };
    TVxFish fish;
    // Key and expected outputs are fixed together; changing either breaks agreement with the
    // listed fish text.
    fish.SetKey("0123456789abcdef0123456789abcdef");
    for (const TCase& c : cases) {
        EXPECT_EQ(fish.EncryptString(c.plain), c.fish) << c.plain;
        EXPECT_EQ(fish.DecryptString(c.fish), c.plain) << c.fish;
    }
    // Long text crosses every chunk and tail boundary of the encoder.
    std::string big;
    // 1000 bytes gain a full 8-byte pad, giving 1008 cipher bytes. That is 336 groups of three, so
    // 1344 digits with no short tail.
    for (int i = 0; i < 1000; ++i) big += static_cast<char>(i * 7 + 3);
    const std::string fishText = fish.EncryptString(big);
    // A 64-bit FNV-1a hash over the fish text pins all 1344 characters without spelling them out.
    std::uint64_t hash = 1469598103934665603u;
    for (unsigned char c : fishText) hash = (hash ^ c) * 1099511628211u;
    EXPECT_EQ(fishText.size(), 1344u);
    EXPECT_EQ(hash, 0x72d4afeea0ddc181u);
    EXPECT_EQ(fish.DecryptString(fishText), big);
}

// Every length from the empty text to past several chunks: the string form must equal padding,
// block ECB and Base64 done one after another.
TEST(VxFish, StringFormIsPaddedEcbInBase64)
{
    TVxFish fish;
    fish.SetKey("0123456789abcdef");
    for (std::size_t n = 1; n <= 130; ++n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += static_cast<char>(n * 31 + i * 7);
        std::string block = text;
        // Appends 8 - n % 8 bytes, each holding that count. For example, n = 13 gets three bytes
        // of 3, and n = 16 gets eight bytes of 8.
        block.append(8 - n % 8, static_cast<char>(8 - n % 8));
        fish.EncryptBlocks(block);
        const std::string expected = TVxFish::Base64Encode(block);
        EXPECT_EQ(fish.EncryptString(text), expected) << n;
        // The two-argument form writes into an existing string. Starting it with "left over"
        // checks that old contents are replaced, not appended to.
        std::string reused = "left over";
        fish.EncryptString(text, reused);
        EXPECT_EQ(reused, expected) << n;
        EXPECT_EQ(fish.DecryptString(expected), text) << n;
    }
}

TEST(VxFish, InvalidCharacterAnywhereIsRefused)
{
    const std::string valid = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh";
    // Every length from 1 to 13 and every position, so each bad character is tried in full groups
    // and in one- and two-digit tails alike.
    for (std::size_t size = 1; size <= 13; ++size)
        for (std::size_t at = 0; at < size; ++at)
            for (char bad : {'=', '/', '\0', '\x80', ' '}) {
                std::string text = valid.substr(0, size);
                text[at] = bad;
                EXPECT_THROW(TVxFish::Base64Decode(text), EConvertError) << size << " at " << at;
            }
}

// Keyed schedules are shared from a bounded cache: more keys than it holds, used from several
// threads at once, must each encipher as a schedule keyed on its own.
TEST(VxFish, SharedSchedulesMatchFreshOnesAcrossThreads)
{
    // Three times the cache size forces evictions. Each expected block comes from a TBlowCore
    // keyed by itself, outside the cache.
    constexpr std::size_t kKeys = TVxFish::kCachedKeys * 3;
    std::vector<std::string> keys;
    std::vector<std::string> expected;
    for (std::size_t k = 0; k < kKeys; ++k) {
        keys.push_back("key-" + std::to_string(k * 7919));
        TBlowCore core;
        core.Init(keys.back());
        // The same block the threads use below, 01 23 45 67 89 AB CD EF, taken as two big-endian
        // halves.
        std::uint32_t l = 0x01234567, r = 0x89ABCDEF;
        core.EncryptBlock(l, r);
        expected.push_back(std::to_string(l) + ":" + std::to_string(r));
    }
    // Keyed first and kept: its schedule must outlive its eviction from the cache.
    TVxFish early;
    early.SetKey(keys[0]);
    const std::string earlyText = early.EncryptString("survives eviction");

    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (std::size_t k = 0; k < kKeys; ++k) {
                    // Each thread walks the keys with its own stride and offset, so different
                    // threads ask the cache for different keys at the same moment.
                    const std::size_t key = (k * (t + 1) + round) % kKeys;
                    TVxFish fish;
                    fish.SetKey(keys[key]);
                    std::string block("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
                    fish.EncryptBlocks(block);
                    const auto* b = reinterpret_cast<const unsigned char*>(block.data());
                    // Rebuilds the halves big-endian from the enciphered bytes, so they compare
                    // with what TBlowCore produced.
                    const std::uint32_t l = (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
                    const std::uint32_t r = (std::uint32_t(b[4]) << 24) | (b[5] << 16) | (b[6] << 8) | b[7];
                    if (std::to_string(l) + ":" + std::to_string(r) != expected[key]) ++failures[t];
                }
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    // early was keyed before every eviction. It must still decipher its own text, and a fresh
    // object with the same key must produce the same text.
    EXPECT_EQ(early.DecryptString(earlyText), "survives eviction");
    TVxFish again;
    again.SetKey(keys[0]);
    EXPECT_EQ(again.EncryptString("survives eviction"), earlyText);
}

TEST(VxFish, BlocksNeedAKey)
{
    TVxFish fish;
    std::string block(8, 'x');
    // The raw block forms check for a key just as the string forms do.
    EXPECT_THROW(fish.EncryptBlocks(block), EKeyError);
    EXPECT_THROW(fish.DecryptBlocks(block), EKeyError);
}

}  // namespace
