#include "VxFish.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string FromHex(std::string_view hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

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
    fish.SetKey("abcdefghijklmnopqrstuvwxyz");
    std::string block = "BLOWFISH";
    fish.EncryptBlocks(block);
    EXPECT_EQ(ToHex(block), "324ED0FEF413A203");

    fish.SetKey(std::string(56, 'k'));
    EXPECT_TRUE(fish.KeySet());
}

TEST(VxFish, KeyLengthAndMissingKeyErrors)
{
    TVxFish fish;
    for (const std::string& key : {std::string(), std::string(57, 'x')}) {
        try {
            fish.SetKey(key);
            FAIL() << "key of " << key.size() << " bytes accepted";
        } catch (const EKeyError& e) {
            EXPECT_STREQ(e.what(), "Blowfish: Key must be between 1 and 56 bytes");
        }
    }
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
    EXPECT_EQ(TVxFish::Base64Encode(std::string(3, '\0')), "++++");
    EXPECT_EQ(TVxFish::Base64Encode(std::string(3, '\xFF')), "zzzz");
    EXPECT_EQ(TVxFish::Base64Encode("M"), "HE");    // "TQ=="
    EXPECT_EQ(TVxFish::Base64Encode("Ma"), "HK2");  // "TWE="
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
    EXPECT_EQ(fish.EncryptString(""), "");
    EXPECT_EQ(fish.DecryptString(""), "");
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
    for (char last : {'\0', '\x09', '\xFF'}) {
        std::string block = std::string("1234567") + last;
        fish.EncryptBlocks(block);
        EXPECT_EQ(fish.DecryptString(TVxFish::Base64Encode(block)), "1234567");
    }
    // A partial block from a peer is dropped, never read past.
    std::string blocks = "ABCDEFG\x01";
    fish.EncryptBlocks(blocks);
    EXPECT_EQ(fish.DecryptString(TVxFish::Base64Encode(blocks + "xyz")), "ABCDEFG");
}

}  // namespace
