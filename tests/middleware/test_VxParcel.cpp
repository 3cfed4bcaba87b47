/*
 * Tests TVxParcel, a container of named, typed items with a fixed binary image. The image is an
 * 8-byte header (item count, value-area size), then one 40-byte directory entry per item with item
 * 0 stored last, then the values back to back. The helpers build and read little-endian fields and
 * check that directory offsets run contiguously. The tests cover the exact image and its
 * "length\r" frame, round trips for each kind, secure strings enciphered with TVxFish under the
 * transfer key, and the code-page string layout. They also cover name look-up, refused loads and
 * corrupt images, nested parcels and record sets, and use from several threads.
 */
#include "VxParcel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordSet.h"
#include "VxFish.h"

namespace {

// 32 bytes, the same length as the default transfer key checked in
// SecureStringsAreFishTextUnderTheKey.
constexpr std::string_view kKey = "TransferKeyForTests-0123456789AB";

// The four bytes of v as the host stores them: the form the expected images use for counts,
// offsets, sizes and integer values.
std::string LE32(std::int32_t v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

std::int32_t ReadLE32(std::string_view s, std::size_t at)
{
    std::int32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// Saves once through a stream and once to a string and requires the same bytes, so every caller
// also checks that the two save paths agree.
std::string Image(const TVxParcel& p)
{
    TMemoryStream s;
    EXPECT_TRUE(p.SaveToStream(s));
    EXPECT_EQ(s.Bytes(), p.SaveToString());
    return s.Bytes();
}

// The image's directory must describe values lying back to back in item order.
void ExpectContiguous(const std::string& image)
{
    const std::int32_t count = ReadLE32(image, 0), used = ReadLE32(image, 4);
    // The header's 8 bytes, plus 40 per entry, plus the value area. For one integer item: 8 + 40 +
    // 4 = 52.
    ASSERT_EQ(image.size(), 8u + 40u * count + used);
    std::int32_t expected = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // Entries lie in reverse item order, so item i is entry count-1-i. With three items, item
        // 0 starts at byte 8 + 80 = 88.
        const std::size_t entry = 8 + 40 * static_cast<std::size_t>(count - 1 - i);  // item i
        // Each offset must equal the sum of the sizes of earlier items, leaving no gap or overlap
        // between values.
        EXPECT_EQ(ReadLE32(image, entry + 32), expected) << "item " << i;
        expected += ReadLE32(image, entry + 36);
    }
    EXPECT_EQ(expected, used);
}

TEST(VxParcel, OneIntegerImageAndFrame)
{
    TVxParcel p;
    ASSERT_TRUE(p.PutInteger("TaskId", 53));
    const std::string image = Image(p);
    std::string expected =
        LE32(1) + LE32(4) + "TaskId" + std::string(24, ' ') + "\x01\x06" + LE32(0) + LE32(4) + LE32(53);
    ASSERT_EQ(image.size(), 52u);
    EXPECT_EQ(image, expected);

    std::string frame;
    ASSERT_TRUE(p.SaveToFrame(frame));
    // A frame is the image length in decimal, a carriage return, then the image: 2 + 1 + 52 = 55
    // bytes, the FrameLength checked below.
    EXPECT_EQ(frame, "52\r" + image);
    EXPECT_EQ(p.BuildFrameInPlace(), frame);
    EXPECT_EQ(p.FrameLength(), 55);

    TVxParcel back;
    ASSERT_TRUE(back.LoadFromString(image));
    // Names match ignoring ASCII case.
    EXPECT_EQ(back.GetInteger("taskid"), 53);
}

TEST(VxParcel, FullParcelFramesInPlace)
{
    TVxParcel p;
    // Values of 0 to 127 bytes give many small sizes, including an empty one.
    for (int i = 0; i < TVxParcel::kMaxItems; ++i)
        ASSERT_TRUE(p.PutString("item" + std::to_string(i), std::string(i, 'v')));
    // The 129th put is refused; the count stays at kMaxItems, 128.
    EXPECT_FALSE(p.PutInteger("one too many", 1));
    EXPECT_EQ(p.ItemCount(), 128);
    std::string frame;
    ASSERT_TRUE(p.SaveToFrame(frame));
    // BuildFrameInPlace returns a view of the frame, which must equal the copy SaveToFrame writes
    // out.
    EXPECT_EQ(p.BuildFrameInPlace(), frame);
    ExpectContiguous(p.SaveToString());
}

TEST(VxParcel, KindsRoundTripThroughTheImage)
{
    TVxParcel p;
    p.SetTransferKey(kKey);
    p.PutInteger("i", -7);
    p.PutInt64("big", 0x123456789ABCDEF0LL);
    p.PutBoolean("yes", true);
    p.PutBoolean("no", false);
    p.PutString("raw", std::string("a\0b", 3));
    p.PutCodePageString("cp", "货源 cargo");
    p.PutSecureString("sec", "密码 secret");
    p.PutBinary("bin", std::string(20000, '\x7F'));

    TVxParcel q;
    ASSERT_TRUE(q.LoadFromString(p.SaveToString()));
    // The key is set only after the load, and the secure item still reads back.
    q.SetTransferKey(kKey);
    EXPECT_EQ(q.GetInteger("I"), -7);
    EXPECT_EQ(q.GetInt64("BIG"), 0x123456789ABCDEF0LL);
    EXPECT_TRUE(q.GetBoolean("yes"));
    EXPECT_FALSE(q.GetBoolean("no"));
    EXPECT_EQ(q.GetString("raw"), std::string("a\0b", 3));
    EXPECT_EQ(q.GetCodePageString("cp"), "货源 cargo");
    EXPECT_EQ(q.GetSecureString("sec"), "密码 secret");
    EXPECT_EQ(q.GetBinary("bin"), std::string(20000, '\x7F'));
    // Absent names read as zero or as empty, not as an error.
    EXPECT_EQ(q.GetInteger("absent"), 0);
    EXPECT_EQ(q.GetString("absent"), "");
    // A getter never reads past the value area: an int64 read of the trailing 4-byte item.
    TVxParcel last;
    last.PutInteger("only", 5);
    // The 4-byte integer is the last value, so an 8-byte read there would run past the value area;
    // the getter returns 0 instead.
    EXPECT_EQ(last.GetInt64("only"), 0);
}

TEST(VxParcel, SecureStringsAreFishTextUnderTheKey)
{
    TVxParcel p;
    p.SetTransferKey(kKey);
    ASSERT_TRUE(p.PutSecureString("UserId", "张三"));
    const std::string stored = p.GetString("UserId");
    TVxFish fish;
    fish.SetKey(kKey);
    // The stored value is plain fish text of the GBK bytes, so a bare TVxFish with the same key
    // can read it.
    EXPECT_EQ(fish.DecryptString(stored), "\xD5\xC5\xC8\xFD");  // GBK on the wire
    // An empty secure string is stored empty, not as fish text of padding alone.
    p.PutSecureString("Empty", "");
    EXPECT_EQ(p.GetString("Empty"), "");
    p.PutString("NotFish", "abc=");
    // A value that is not fish text, by alphabet or by length, reads back as empty rather than
    // throwing.
    EXPECT_EQ(p.GetSecureString("NotFish"), "");
    p.PutString("TooShort", "ABCD");
    EXPECT_EQ(p.GetSecureString("TooShort"), "");
    // A new parcel starts with a 32-byte default transfer key.
    EXPECT_EQ(TVxParcel().TransferKey().size(), 32u);
}

// A request image as peers have always received it, secure and code-page items included.
TEST(VxParcel, KnownRequestImage)
{
    TVxParcel p;
    p.SetTransferKey("0123456789abcdef0123456789abcdef");
    p.PutSecureString("SystemFlag", "Task_Request");
    p.PutInteger("TaskId", 53);
    p.PutCodePageString("Remark", "提交货源");
    p.PutSecureString("UserId", "张三");
    const std::string image = p.SaveToString();
    std::uint64_t hash = 1469598103934665603u;
    for (unsigned char c : image) hash = (hash ^ c) * 1099511628211u;
    // The size and the FNV-1a hash together pin every byte of the image.
    EXPECT_EQ(image.size(), 225u);
    EXPECT_EQ(hash, 0xbc96e5e800a7af25u);
    // Matches the "Task_Request" case in the VxFish KnownFishText test under the same key: a
    // secure item is exactly EncryptString of its text.
    EXPECT_EQ(p.GetString("SystemFlag"), "oBtTCTusU1KLCJbh2bhHnk");
    // Code-page layout: code page 936 as the hex digits 03A8, the byte count as four hex digits,
    // the GBK bytes, then four hex digits equal to page XOR count, here 0x3A8 ^ 8 = 0x3A0.
    EXPECT_EQ(p.GetString("Remark"),
              "03A80008\xCC\xE1\xBD\xBB\xBB\xF5\xD4\xB4"
              "03A0");
    EXPECT_EQ(p.GetSecureString("UserId"), "张三");
}

TEST(VxParcel, ANewKeyReplacesTheCipherAlreadyInUse)
{
    TVxParcel sender;
    sender.SetTransferKey("second-key");
    sender.PutSecureString("UserId", "bob");

    TVxParcel reused;
    reused.SetTransferKey(kKey);
    // This put keys the parcel's cipher with kKey. The later SetTransferKey must replace that
    // cipher, or "bob" would be deciphered under the wrong key.
    reused.PutSecureString("Probe", "x");  // keys the cipher with the first key
    ASSERT_TRUE(reused.LoadFromString(sender.SaveToString()));
    reused.SetTransferKey("second-key");
    EXPECT_EQ(reused.GetSecureString("UserId"), "bob");
}

TEST(VxParcel, CodePageStringLayout)
{
    TVxParcel p;
    p.PutCodePageString("s", "ABCDE");
    // 0x3A8 ^ 5 = 0x3AD, the check value at the end.
    EXPECT_EQ(p.GetString("s"), "03A80005ABCDE03AD");
    EXPECT_EQ(p.GetCodePageString("s"), "ABCDE");

    struct TCase {
        std::string stored;
        std::string text;
    };
    // Each stored form is refused unless the page is nonzero, the count is valid hex, the text
    // exactly fills the space between header and check, and the check equals page XOR count;
    // refusals read as empty.
    const TCase cases[] = {
        {"03a80005ABCDE03ad", "ABCDE"},  // hexadecimal accepted in either case
        {"03A80005ABCDE03AC", ""},
        {"03A80005ABCDE0000", ""},
        {"03A80005ABCDEFFFF", ""},
        {"03A80005ABCDE03A?", ""},
        {"03A80005ABCD03AD", ""},   // length does not fit
        {"00000005ABCDE0005", ""},  // code page 0
        {"03A80000"
         "03A8",
         ""},  // no characters
        {"03A8zzzzABCDE03A8", ""},
        {"03A8-005ABCDE03AD", ""},
        {std::string("03A80002") + std::string("\x2D\x4E\x87\x65", 4) + "03AA", "中文"},  // UTF-16 form
    };
    for (const TCase& c : cases) {
        // &c - cases is the case index, so each raw item gets its own name.
        p.PutString("raw" + std::to_string(&c - cases), c.stored);
        EXPECT_EQ(p.GetCodePageString("raw" + std::to_string(&c - cases)), c.text) << c.stored;
    }

    p.PutCodePageString("cn", "中文");
    EXPECT_EQ(p.GetString("cn"),
              "03A80004\xD6\xD0\xCE\xC4"
              "03AC");
}

TEST(VxParcel, CodePageStringLengthLimit)
{
    TVxParcel p;
    // 65535 is 0xFFFF, the largest count that fits four hex digits.
    p.PutCodePageString("max", std::string(65535, 'x'));
    EXPECT_EQ(p.GetCodePageString("max"), std::string(65535, 'x'));
    p.PutCodePageString("long", std::string(70000, 'x'));
    // 70000 is 0x11170, five digits. That shifts the fields out of place, so the stored form no
    // longer parses and the getter gives empty.
    EXPECT_EQ(p.GetString("long").substr(4, 5), "11170");  // five-digit length field
    EXPECT_EQ(p.GetCodePageString("long"), "");
}

TEST(VxParcel, ReplacingValuesKeepsTheImageContiguous)
{
    TVxParcel p;
    p.PutString("first", "a");
    p.PutInteger("n", 42);
    p.PutString("middle", "bb");
    p.PutBinary("blob", "ccc");
    p.PutBoolean("flag", true);

    // The middle value grows, shrinks, empties and returns to two bytes. Each replacement must
    // move the later values so the area stays contiguous.
    const std::string sizes[] = {std::string(10, 'M'), std::string(9000, 'L'), "", "m", std::string(2, 'b')};
    for (const std::string& v : sizes) {
        // The upper-case name finds and replaces the existing "middle" item.
        ASSERT_TRUE(p.PutString("MIDDLE", v));
        EXPECT_EQ(p.GetString("first"), "a");
        EXPECT_EQ(p.GetInteger("n"), 42);
        EXPECT_EQ(p.GetString("middle"), v);
        EXPECT_EQ(p.GetBinary("blob"), "ccc");
        EXPECT_TRUE(p.GetBoolean("flag"));
        ExpectContiguous(p.SaveToString());
    }
    ASSERT_TRUE(p.PutInteger("n", -1));
    ASSERT_TRUE(p.PutString("first", "alpha"));

    // The same items put once in the same order give byte for byte the same image.
    TVxParcel fresh;
    fresh.PutString("first", "alpha");
    fresh.PutInteger("n", -1);
    fresh.PutString("middle", "bb");
    fresh.PutBinary("blob", "ccc");
    fresh.PutBoolean("flag", true);
    // Equal to a freshly built image means the replacements left no slack or stale bytes, and each
    // item kept the spelling of its first put.
    EXPECT_EQ(p.SaveToString(), fresh.SaveToString());
}

TEST(VxParcel, PutOfAnotherKindChangesNothing)
{
    TVxParcel p;
    p.PutString("name", "text");
    p.PutInteger("count", 3);
    const std::string before = p.SaveToString();
    // A put under an existing name of another kind returns false. String and binary are different
    // kinds, and so are integer and int64.
    EXPECT_FALSE(p.PutInteger("name", 1));
    EXPECT_FALSE(p.PutBinary("name", "x"));
    EXPECT_FALSE(p.PutCodePageString("name", "x"));
    EXPECT_FALSE(p.PutString("count", "x"));
    EXPECT_FALSE(p.PutInt64("count", 1));
    EXPECT_EQ(p.SaveToString(), before);
    EXPECT_EQ(p.GetString("name"), "text");
}

TEST(VxParcel, NameLookup)
{
    TVxParcel p;
    const std::string name35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";
    ASSERT_EQ(name35.size(), 35u);
    p.PutInteger(name35, 1);
    // Stored names keep only their first 29 bytes, so the 35-byte name misses while its 29-byte
    // prefix matches, in either case.
    EXPECT_FALSE(p.ItemExists(name35));
    EXPECT_TRUE(p.ItemExists(name35.substr(0, 29)));
    EXPECT_TRUE(p.ItemExists("abcdefghijklmnopqrstuvwxyz123"));
    // The full name still misses, so this put appends a second item instead of replacing the
    // first.
    p.PutInteger(name35, 2);
    EXPECT_EQ(p.ItemCount(), 2);

    p.PutString("  Padded", "v");
    // Blanks are trimmed from the stored name but not from the query.
    EXPECT_EQ(p.IndexOf("padded"), 2);     // stored name trimmed
    EXPECT_EQ(p.IndexOf("  Padded"), -1);  // the requested name is not
    EXPECT_EQ(p.IndexOf("Padde"), -1);
    EXPECT_EQ(TVxParcel().IndexOf("x"), -1);

    // A peer's names may end at a zero byte or carry other blanks; both are cut off.
    TVxParcel q;
    q.PutInteger("ab", 1);
    q.PutInteger("cd", 2);
    std::string image = q.SaveToString();
    // With two items, byte 8 + 40 starts item 0's entry and byte 8 starts item 1's. Each replace
    // overwrites the first 5 bytes of a name field.
    image.replace(8 + 40, 5, std::string("ab\0zz", 5));  // item 0 is the image's last entry
    image.replace(8, 5, "cd\t\r ");
    ASSERT_TRUE(q.LoadFromString(image));
    EXPECT_EQ(q.GetInteger("AB"), 1);
    EXPECT_EQ(q.GetInteger("cd"), 2);
    // Queries are neither trimmed nor cut at a zero byte, so these spellings miss.
    EXPECT_EQ(q.IndexOf(std::string_view("ab\0zz", 5)), -1);
    EXPECT_EQ(q.IndexOf("cd\t"), -1);
}

// Look-up in a parcel built here (hashed names), in the same parcel loaded from its image, and in
// a loaded one with items put after the load, against a plain reading of the rule: a name matches
// the stored name (first 29 bytes, trimmed of blanks) ignoring ASCII case.
TEST(VxParcel, LookupIsTheSameWhicheverWayTheParcelWasMade)
{
    // Names sit on the rule's edges: prefixes of each other, 8 and 9 bytes, 16 and 17 bytes,
    // non-ASCII bytes, characters next to the letter ranges, an empty name, and one over 29 bytes.
    const std::vector<std::string> stored = {
        "SystemFlag",
        "SYSTEMFLAGS",
        "Session",
        "SessionId",
        "12345678",
        "123456789",
        "abcdefgh12345678",
        "  Padded\t",  // the first put after the load: a name no look-up can give
        "abcdefgh12345678x",
        "\xD5\xC5\xC8\xFD",
        "\xD5\xC5\xC8\xFDId",
        "with space",
        "@[`{",
        "",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789",
    };
    // "\xF5" differs from "\xD5" by 0x20, like an ASCII case change, but neither byte is a letter,
    // so they must not match.
    const std::vector<std::string> queries = {
        "systemflag",
        "SystemFlags",
        "padded",
        "  Padded",
        "SESSION",
        "sessionid",
        "Session ",
        "12345678",
        "123456789",
        "ABCDEFGH12345678",
        "abcdefgh12345678X",
        "\xD5\xC5\xC8\xFD",
        "\xF5\xC5\xC8\xFD",
        "\xD5\xC5\xC8\xFDid",
        "WITH SPACE",
        "with  space",
        "`[@{",
        "@[`{",
        "",
        "abcdefghijklmnopqrstuvwxyz123",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234",
        "absent",
        std::string("Session\0", 8),
    };
    const auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    // Reference rule. A query with a byte of ' ' or below at either end, or with any zero byte,
    // matches nothing. Otherwise the answer is the first stored name whose trimmed 29-byte prefix
    // equals the query, ignoring ASCII case.
    const auto expected = [&](const std::string& query) {
        if (!query.empty() &&
            (static_cast<unsigned char>(query.front()) <= ' ' ||
             static_cast<unsigned char>(query.back()) <= ' ' || query.find('\0') != std::string::npos))
            return -1;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            std::string name = stored[i].substr(0, 29);
            while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
            while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.erase(0, 1);
            if (lower(name) == lower(query)) return static_cast<int>(i);
        }
        return -1;
    };

    TVxParcel built;
    for (const std::string& name : stored) ASSERT_TRUE(built.PutString(name, "v" + name)) << name;
    ASSERT_EQ(built.ItemCount(), static_cast<int>(stored.size()));
    TVxParcel loaded;
    ASSERT_TRUE(loaded.LoadFromString(built.SaveToString()));
    // Half the items are loaded and half put afterwards, so look-up must cover both loaded names
    // and names put since.
    TVxParcel extended;
    TVxParcel half;
    for (std::size_t i = 0; i < stored.size() / 2; ++i) half.PutString(stored[i], "v" + stored[i]);
    ASSERT_TRUE(extended.LoadFromString(half.SaveToString()));
    for (std::size_t i = stored.size() / 2; i < stored.size(); ++i)
        ASSERT_TRUE(extended.PutString(stored[i], "v" + stored[i]));
    // The image must not depend on whether an item arrived by load or by put.
    EXPECT_EQ(extended.SaveToString(), built.SaveToString());

    for (const std::string& query : queries) {
        const int want = expected(query);
        EXPECT_EQ(built.IndexOf(query), want) << query;
        EXPECT_EQ(loaded.IndexOf(query), want) << query;
        EXPECT_EQ(extended.IndexOf(query), want) << query;
        // A put under a name in any case replaces the item it finds and appends otherwise.
        TVxParcel copy;
        // A fresh copy for each query, so one query's put does not change the count seen by the
        // next.
        ASSERT_TRUE(copy.LoadFromString(built.SaveToString()));
        copy.PutString(query, "new");
        EXPECT_EQ(copy.ItemCount(), static_cast<int>(stored.size()) + (want < 0 ? 1 : 0)) << query;
    }
}

TEST(VxParcel, FullParcelFindsEveryItemInOrder)
{
    TVxParcel p;
    for (int i = 0; i < TVxParcel::kMaxItems; ++i) ASSERT_TRUE(p.PutInteger("Item" + std::to_string(i), i));
    EXPECT_FALSE(p.PutInteger("OneTooMany", 0));
    for (int i = 0; i < TVxParcel::kMaxItems; ++i) {
        EXPECT_EQ(p.IndexOf("ITEM" + std::to_string(i)), i);
        EXPECT_EQ(p.GetInteger("item" + std::to_string(i)), i);
    }
    // Replacing item 77 keeps it at index 77.
    EXPECT_TRUE(p.PutInteger("Item77", -77));  // replaced in place, order kept
    EXPECT_EQ(p.IndexOf("Item77"), 77);
    EXPECT_EQ(p.GetInteger("Item77"), -77);
}

TEST(VxParcel, EmptyParcelCannotBeSaved)
{
    TVxParcel p;
    // The stream and the frame start with old contents, to show that a refused save writes
    // nothing.
    TMemoryStream s{std::string("untouched")};
    std::string frame = "untouched";
    EXPECT_FALSE(p.SaveToStream(s));
    EXPECT_FALSE(p.SaveToFrame(frame));
    EXPECT_EQ(s.Bytes(), "untouched");
    EXPECT_TRUE(p.BuildFrameInPlace().empty());
    p.PutInteger("x", 1);
    // Clear empties the parcel, so saving is refused again.
    p.Clear();
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_FALSE(p.SaveToStream(s));
}

TEST(VxParcel, LoadRefusals)
{
    TVxParcel source;
    source.PutString("a", "1234");
    source.PutInteger("b", 2);
    const std::string good = source.SaveToString();

    struct TCase {
        std::string bytes;
        bool ok;
        int count;
    };
    // The cases: a cut-off header; two items needing 8 + 80 + 8 = 96 bytes with 95 given; zero
    // items with any used size; a negative count or size; 129 items; sizes large enough to
    // overflow; and a good image with trailing bytes, which are ignored.
    const TCase cases[] = {
        {good.substr(0, 7), false, 0},
        {LE32(2) + LE32(8) + std::string(80 + 7, 'x'), false, 0},
        {LE32(0) + LE32(0), true, 0},
        {LE32(0) + LE32(99), true, 0},
        {LE32(-1) + LE32(0) + std::string(100, 'x'), false, 0},
        {LE32(1) + LE32(-4) + std::string(100, 'x'), false, 0},
        {LE32(129) + LE32(0) + std::string(129 * 40, 'x'), false, 0},
        {LE32(0x7FFFFFFF) + LE32(0x7FFFFFFF) + std::string(100, 'x'), false, 0},
        {LE32(1) + LE32(0x7FFFFFF0) + std::string(100, 'x'), false, 0},
        {good, true, 2},
        {good + "trailing", true, 2},
    };
    for (const TCase& c : cases) {
        TVxParcel p;
        // The stale item shows that a load, even a refused one, leaves none of the parcel's
        // earlier items.
        p.PutInteger("stale", 1);
        EXPECT_EQ(p.LoadFromString(c.bytes), c.ok) << &c - cases;
        EXPECT_EQ(p.ItemCount(), c.count) << &c - cases;
        if (!c.count) {
            EXPECT_TRUE(p.IsEmpty()) << &c - cases;
        }
    }
    // Every proper prefix of the good image, the empty one included, is refused.
    for (std::size_t n = 0; n < good.size(); ++n) {
        TVxParcel p;
        EXPECT_FALSE(p.LoadFromString(good.substr(0, n))) << n;
    }
}

TEST(VxParcel, CorruptImagesNeverReachOutsideTheBuffer)
{
    TVxParcel source;
    source.PutString("s", "hello");
    source.PutInteger("i", 1);
    source.PutCodePageString("c", "中文");
    source.PutInt64("l", 2);
    const std::string good = source.SaveToString();
    const char* names[] = {"s", "i", "c", "l"};
    for (std::size_t at = 0; at < good.size(); ++at) {
        // Flips the low bit, the top bit or every bit of each byte. Whatever still loads must
        // survive every getter, a growing put and a frame.
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::string bad = good;
            bad[at] = static_cast<char>(bad[at] ^ mask);
            TVxParcel p;
            if (!p.LoadFromString(bad)) continue;
            for (const char* n : names) {
                p.GetInteger(n);
                p.GetInt64(n);
                p.GetBoolean(n);
                p.GetString(n);
                p.GetCodePageString(n);
                p.GetSecureString(n);
            }
            p.PutString("s", "a much longer value than before");
            p.PutInteger("i", 3);
            std::string frame;
            EXPECT_TRUE(p.SaveToFrame(frame));
        }
    }

    // An entry pointing past the value area reads as nothing and cannot be replaced.
    std::string bad = good;
    // With four items, item 0 ("s") is the last entry, at 8 + 40 * 3 = 128. Its offset field at
    // +32 is set to 1000, past the value area.
    const std::size_t entryS = 8 + 40 * 3;  // item 0 is last in the image's directory
    std::memcpy(bad.data() + entryS + 32, LE32(1000).data(), 4);
    TVxParcel p;
    ASSERT_TRUE(p.LoadFromString(bad));
    EXPECT_EQ(p.GetString("s"), "");
    // A put refuses to replace an item whose entry points outside the value area, while the other
    // items still read.
    EXPECT_FALSE(p.PutString("s", "x"));
    EXPECT_EQ(p.GetInteger("i"), 1);
}

TEST(VxParcel, StreamsAndNestedParcels)
{
    TVxParcel inner;
    inner.PutString("StrSql", "select 1");
    TMemoryStream image;
    ASSERT_TRUE(inner.SaveToStream(image));
    // The stream is left at its end. PutStream still stores it whole, and afterwards its position
    // is 0.
    image.Seek(image.Size());

    TVxParcel outer;
    ASSERT_TRUE(outer.PutStream("InParcel", &image));
    EXPECT_EQ(image.Position(), 0u);
    // A null stream stores an empty binary value.
    ASSERT_TRUE(outer.PutStream("Nothing", nullptr));
    EXPECT_EQ(outer.GetBinary("Nothing"), "");

    // out's old contents are replaced, and its position ends at 0.
    TMemoryStream out{std::string("old contents")};
    EXPECT_TRUE(outer.GetStream("InParcel", out));
    EXPECT_EQ(out.Position(), 0u);
    EXPECT_EQ(out.Bytes(), image.Bytes());

    TVxParcel target;
    ASSERT_TRUE(outer.GetParcel("InParcel", target));
    EXPECT_EQ(target.GetString("strsql"), "select 1");
    // A failed GetParcel leaves the target empty, not holding its earlier items.
    EXPECT_FALSE(outer.GetParcel("Missing", target));
    EXPECT_TRUE(target.IsEmpty());

    // The stream load consumes exactly the image, and nothing on refusal.
    TMemoryStream two{inner.SaveToString() + "rest"};
    // The load must stop at the image's end, leaving "rest" unread.
    ASSERT_TRUE(target.LoadFromStream(two));
    EXPECT_EQ(two.ReadBytes(10), "rest");
    TMemoryStream shortOne{inner.SaveToString().substr(0, 20)};
    EXPECT_FALSE(target.LoadFromStream(shortOne));
    // A refused stream load leaves the position where the load began.
    EXPECT_EQ(shortOne.Position(), 0u);
}

TEST(VxParcel, DataSetItems)
{
    TRecordSet rows;
    rows.AddColumn("InforId", TFieldKind::Integer);
    rows.AppendRow();
    rows.SetValue(0, TFieldValue::Integer(9));
    TVxParcel p;
    p.PutBinary("CustomerList", rows.SaveToBytes());
    p.PutBinary("Empty", "");
    // Four bytes that the record-set loader refuses.
    p.PutBinary("Broken", "KXRS");

    TRecordSet target;
    target.AddColumn("keep", TFieldKind::Text);
    EXPECT_FALSE(p.GetDataSet("Missing", target));
    // Missing and empty items fail without touching target's columns.
    EXPECT_FALSE(p.GetDataSet("Empty", target));
    EXPECT_EQ(target.ColumnName(0), "keep");
    EXPECT_FALSE(p.GetDataSet("Broken", target));
    ASSERT_TRUE(p.GetDataSet("CustomerList", target));
    EXPECT_EQ(target.FieldByName("inforid").AsInteger(), 9);

    // The holder's limits apply: a set that fits a page can be too much for a push.
    for (int i = 0; i < 200; ++i) rows.AppendRow();
    p.PutBinary("CustomerList", rows.SaveToBytes());
    ASSERT_TRUE(p.GetDataSet("CustomerList", target));
    EXPECT_EQ(target.RowCount(), 201);
    // Under the Push limits 201 rows are refused, and the refused load leaves target with no rows.
    EXPECT_FALSE(p.GetDataSet("CustomerList", target, TRecordSetLimits::Push()));
    EXPECT_EQ(target.RowCount(), 0);
}

TEST(VxParcel, GrowsAcrossBlocks)
{
    auto name = [](char prefix, int i) {
        std::string n(1, prefix);
        n += std::to_string(i);
        return n;
    };
    TVxParcel p;
    // 128 items in all, the item limit: 64 int64 values and binaries of 0 to 3150 bytes, about
    // 101000 value bytes.
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(p.PutInt64(name('v', i), i));
        ASSERT_TRUE(p.PutBinary(name('b', i), std::string(static_cast<std::size_t>(i) * 50, 'b')));
    }
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(p.GetInt64(name('v', i)), i);
        EXPECT_EQ(p.GetBinary(name('b', i)).size(), static_cast<std::size_t>(i) * 50);
    }
    ExpectContiguous(p.SaveToString());
}

// Buffers and keyed ciphers are reused per thread and across threads: parcels built, framed,
// loaded and dropped on several threads at once, some dropped on another thread than the one
// that built them, must each keep exactly their own items.
TEST(VxParcel, ParcelsOnSeveralThreadsKeepTheirOwnItems)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 1500;
    std::vector<std::unique_ptr<TVxParcel>> handedOver(kThreads * kRounds);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Threads 0 and 2 share a key, and so do 1 and 3, so keyed ciphers can be reused
            // across threads.
            const std::string key = "thread-key-" + std::to_string(t % 2);
            for (int round = 0; round < kRounds; ++round) {
                const std::string text = "线程" + std::to_string(t) + "-" + std::to_string(round);
                auto built = std::make_unique<TVxParcel>();
                built->SetTransferKey(key);
                built->PutSecureString("UserId", text);
                built->PutInteger("Round", round);
                built->PutCodePageString("Remark", text);
                // The view points into built's own buffer and is used before built is moved or
                // dropped.
                const std::string_view frame = built->BuildFrameInPlace();
                TVxParcel received;
                received.SetTransferKey(key);
                // Skip the length and carriage return to reach the image.
                if (!received.LoadFromString(frame.substr(frame.find('\r') + 1)) ||
                    received.GetSecureString("userid") != text || received.GetInteger("ROUND") != round ||
                    received.GetCodePageString("Remark") != text)
                    ++failures[static_cast<std::size_t>(t)];
                // Every other parcel is dropped later, on another thread.
                if (round % 2) handedOver[static_cast<std::size_t>(t * kRounds + round)] = std::move(built);
            }
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
    // The held parcels are destroyed on a thread other than the one that built them.
    std::thread dropper([&] { handedOver.clear(); });
    dropper.join();
}

}  // namespace
