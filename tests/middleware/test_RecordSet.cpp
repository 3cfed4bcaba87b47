/*
 * Checks TRecordSet, a table of typed, nullable columns that saves itself to a byte stream and
 * loads one back. A sample set holding all five kinds must round-trip with its nulls and empty
 * values, and the cursor, lookups and conversions are checked on it. Cut, bit-flipped and patched
 * streams must be refused with an exact reason and leave the set empty, or else be canonical.
 * Limits on rows, values and bytes bound what a stream may load.
 */
#include "RecordSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

// Five columns, one per kind, over three rows: extremes in row 0, nulls in row 1, and other
// extremes with empty text and binary in row 2, whose date stays null. The two-argument SetValue
// fills the row just appended, as the later reads show.
TRecordSet AllKinds()
{
    TRecordSet rs;
    rs.AddColumn("InforId", TFieldKind::Integer);
    rs.AddColumn("Weight", TFieldKind::Float);
    rs.AddColumn("GoodsName", TFieldKind::Text);
    rs.AddColumn("PublishTime", TFieldKind::DateTime);
    rs.AddColumn("Photo", TFieldKind::Binary);
    rs.AppendRow();
    rs.SetValue(0, TFieldValue::Integer(std::numeric_limits<std::int64_t>::min()));
    rs.SetValue(1, TFieldValue::Float(-0.1));
    rs.SetValue(2, TFieldValue::Text("钢材 'Q235'"));
    rs.SetValue(3, TFieldValue::DateTime("2024-05-01 08:30:00.125"));
    rs.SetValue(4, TFieldValue::Binary(std::string("\0\x01\xFF", 3)));
    rs.AppendRow();  // all null
    rs.AppendRow();
    rs.SetValue(0, TFieldValue::Integer(std::numeric_limits<std::int64_t>::max()));
    rs.SetValue(1, TFieldValue::Float(1e300));
    rs.SetValue(2, TFieldValue::Text(""));  // empty, not null
    rs.SetValue(4, TFieldValue::Binary(""));
    return rs;
}

// An ASSERT here ends only this helper, so a shape mismatch skips the cell loop.
void ExpectSame(const TRecordSet& a, const TRecordSet& b)
{
    ASSERT_EQ(a.ColumnCount(), b.ColumnCount());
    ASSERT_EQ(a.RowCount(), b.RowCount());
    for (int c = 0; c < a.ColumnCount(); ++c) {
        EXPECT_EQ(a.ColumnName(c), b.ColumnName(c));
        EXPECT_EQ(a.ColumnKind(c), b.ColumnKind(c));
    }
    for (int r = 0; r < a.RowCount(); ++r)
        for (int c = 0; c < a.ColumnCount(); ++c) EXPECT_EQ(a.Value(r, c), b.Value(r, c)) << r << "," << c;
}

// Row 1 is all null, while row 2's text is empty but not null, so the stream must tell the two
// apart. A set with no columns, and one with a column but no rows, must round-trip too.
TEST(RecordSet, RoundTripKeepsKindsNullsAndEmptyTexts)
{
    const TRecordSet rs = AllKinds();
    TRecordSet back;
    std::string error;
    ASSERT_TRUE(back.LoadFromBytes(rs.SaveToBytes(), &error)) << error;
    ExpectSame(rs, back);
    EXPECT_TRUE(back.Value(1, 2).IsNull());
    EXPECT_FALSE(back.Value(2, 2).IsNull());
    EXPECT_EQ(back.Value(2, 2).AsText(), "");
    EXPECT_EQ(back.Value(0, 2).AsText(), "钢材 'Q235'");

    for (const TRecordSet& shape : {TRecordSet(), [] {
                                        TRecordSet columnsOnly;
                                        columnsOnly.AddColumn("a", TFieldKind::Text);
                                        return columnsOnly;
                                    }()}) {
        TRecordSet copy;
        ASSERT_TRUE(copy.LoadFromBytes(shape.SaveToBytes()));
        ExpectSame(shape, copy);
    }
}

// Column names match regardless of case, and a missing name gives -1 or a null value. After the
// loop the cursor is past the last row. A value of the wrong kind is ignored. A new column takes
// the next index, 5, and is null in existing rows.
TEST(RecordSet, CursorAndLookups)
{
    TRecordSet rs = AllKinds();
    EXPECT_EQ(rs.ColumnIndex("goodsname"), 2);
    EXPECT_EQ(rs.ColumnIndex("missing"), -1);
    rs.First();
    EXPECT_EQ(rs.FieldByName("GOODSNAME").AsText(), "钢材 'Q235'");
    EXPECT_TRUE(rs.FieldByName("missing").IsNull());
    int rows = 0;
    for (rs.First(); !rs.Eof(); rs.Next()) ++rows;
    EXPECT_EQ(rows, 3);
    EXPECT_TRUE(rs.Field(0).IsNull());  // cursor past the rows

    rs.SetValue(0, 0, TFieldValue::Text("not an integer"));  // wrong kind: ignored
    EXPECT_EQ(rs.Value(0, 0).Kind(), TFieldKind::Integer);
    EXPECT_EQ(rs.AddColumn("Extra", TFieldKind::Text), 5);
    EXPECT_TRUE(rs.Value(2, 5).IsNull());
    EXPECT_EQ(rs.AddColumn("Bad", TFieldKind::Null), -1);
}

// Text is trimmed before it is read, 3.9 gives 3, unreadable text gives 0, and a float beyond the
// integer range gives 0.
TEST(RecordSet, ValueConversions)
{
    EXPECT_EQ(TFieldValue::Float(0.1).AsText(), "0.1");
    EXPECT_EQ(TFieldValue::Integer(-42).AsText(), "-42");
    EXPECT_EQ(TFieldValue().AsText(), "");
    EXPECT_EQ(TFieldValue::Text(" 42 ").AsInteger(), 42);
    EXPECT_EQ(TFieldValue::Text("3.9").AsInteger(), 3);
    EXPECT_EQ(TFieldValue::Text("abc").AsInteger(), 0);
    EXPECT_EQ(TFieldValue::Float(1e30).AsInteger(), 0);
    EXPECT_DOUBLE_EQ(TFieldValue::Text("12.5").AsFloat(), 12.5);
    EXPECT_DOUBLE_EQ(TFieldValue::Integer(7).AsFloat(), 7.0);
}

// Any stream the reader accepts must be exactly what the writer makes of the result; anything
// else must be refused with a reason and leave the set empty.
void ExpectCanonicalOrRefused(const std::string& bytes, const std::string& what)
{
    TRecordSet rs = AllKinds();
    std::string error;
    if (rs.LoadFromBytes(bytes, &error)) {
        EXPECT_EQ(rs.SaveToBytes(), bytes) << what;
    } else {
        EXPECT_FALSE(error.empty()) << what;
        EXPECT_EQ(rs.ColumnCount(), 0) << what;
        EXPECT_EQ(rs.RowCount(), 0) << what;
    }
}

// Every proper prefix of a good stream is refused with a reason. Every byte, flipped under each of
// three masks, must be refused or read back unchanged.
TEST(RecordSet, MalformedStreamsAreRefused)
{
    const std::string good = AllKinds().SaveToBytes();
    TRecordSet rs;
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::string error;
        EXPECT_FALSE(rs.LoadFromBytes(good.substr(0, n), &error)) << "cut at " << n;
        EXPECT_FALSE(error.empty());
    }
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::string bad = good;
            bad[i] = static_cast<char>(bad[i] ^ mask);
            ExpectCanonicalOrRefused(bad, "flip at " + std::to_string(i));
        }
    }

    std::string error;
    EXPECT_FALSE(rs.LoadFromBytes(good + "x", &error));
    EXPECT_EQ(error, "trailing bytes");

    // Header fields: magic(4) version(2) columns(4); the first column's kind byte is at 10.
    auto with = [&](std::size_t at, std::string_view patch) {
        std::string s = good;
        s.replace(at, patch.size(), patch);
        return s;
    };
    struct TCase {
        std::string bytes;
        const char* reason;
    };
    const TCase cases[] = {
        {with(0, "KXRT"), "bad magic"},
        {with(4, std::string("\x02\0", 2)), "unsupported version"},
        {with(6, std::string("\xFF\xFF\xFF\x7F", 4)), "too many columns"},
        {with(6, std::string("\x00\x10\0\0", 4)), "truncated columns"},
        {with(10, std::string("\x00", 1)), "bad column kind"},
        {with(10, std::string("\x06", 1)), "bad column kind"},
        {with(10, "\x03"), "value kind does not match column"},
        {std::string("KXRS\x01\0\0\0\0\0\x01\0\0\0", 14), "rows without columns"},
        {std::string("KXRS\x01\0\x01\0\0\0\x03\0\0\xFF\xFF\xFF\x00", 17), "truncated rows"},
        {std::string("KXRS\x01\0\x01\0\0\0\x03\0\0\x01\0\0\0\x03\xFF\xFF\xFF\x7F", 22), "value too long"},
    };
    for (const TCase& c : cases) {
        EXPECT_FALSE(rs.LoadFromBytes(c.bytes, &error)) << c.reason;
        EXPECT_EQ(error, c.reason);
    }
}

// A stream of `rows` rows over `columns` text columns, every value null: one byte each on the
// wire, a whole value each in memory.
std::string NullRows(std::uint32_t columns, std::uint32_t rows)
{
    // The stream is the header, the column count, one four-byte descriptor per column, the row
    // count, then one byte per null value. NullRows(1, 10) is 6 + 4 + 4 + 4 + 10 = 28 bytes.
    std::string s("KXRS\x01\0", 6);
    auto u32 = [&s](std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    u32(columns);
    for (std::uint32_t c = 0; c < columns; ++c) s.append("\x03\x01\0c", 4);
    u32(rows);
    s.append(std::size_t(columns) * rows, '\0');
    return s;
}

TEST(RecordSet, HolderLimitsBoundWhatAStreamCanMakeItKeep)
{
    struct TCase {
        const char* what;
        std::string bytes;
        // The bounds are, in order, rows, values and in-memory bytes, as the cases' reasons show.
        TRecordSetLimits limits;
        const char* reason;  // nullptr: accepted
    };
    TRecordSet text;
    text.AddColumn("Note", TFieldKind::Text);
    text.AppendRow();
    text.SetValue(0, TFieldValue::Text(std::string(1000, 'x')));
    // Five by five is 25 values, over a bound of 20. The 28-byte stream of ten nulls is refused
    // under a 200-byte bound, so that bound counts what the loaded values hold. A push refuses 101
    // rows, while a page takes 100 by 30 = 3000 values.
    const TCase cases[] = {
        {"rows at the bound", NullRows(1, 10), {10, 1000, 1 << 20}, nullptr},
        {"one row too many", NullRows(1, 11), {10, 1000, 1 << 20}, "rows over the limit"},
        {"values over the bound", NullRows(5, 5), {1000, 20, 1 << 20}, "values over the limit"},
        {"null rows over the byte bound", NullRows(1, 10), {1000, 1000, 200}, "bytes over the limit"},
        {"value bytes over the byte bound", text.SaveToBytes(), {10, 10, 900}, "bytes over the limit"},
        {"value bytes within the byte bound", text.SaveToBytes(), {10, 10, 4096}, nullptr},
        // The reported case: some 30 MB of nulls that took the client to 4 GiB.
        {"tall page of nulls", NullRows(2, 15'000'000), TRecordSetLimits::Page(), "rows over the limit"},
        {"wide page of nulls", NullRows(4096, 7000), TRecordSetLimits::Page(), "values over the limit"},
        {"push of nulls", NullRows(1, 101), TRecordSetLimits::Push(), "rows over the limit"},
        {"push of a typical row", AllKinds().SaveToBytes(), TRecordSetLimits::Push(), nullptr},
        {"page of 30 wide rows", NullRows(100, 30), TRecordSetLimits::Page(), nullptr},
    };
    for (const TCase& c : cases) {
        TRecordSet rs = AllKinds();
        std::string error;
        // Each refused load must also leave the prefilled set empty.
        const bool loaded = rs.LoadFromBytes(c.bytes, c.limits, &error);
        if (!c.reason) {
            EXPECT_TRUE(loaded) << c.what << ": " << error;
            continue;
        }
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_EQ(error, c.reason) << c.what;
        EXPECT_EQ(rs.ColumnCount(), 0) << c.what;
        EXPECT_EQ(rs.RowCount(), 0) << c.what;
    }

    // The short form holds a set to a page's limits; a push is held to less.
    TRecordSet rs;
    std::string error;
    // One row past Page().maxRows is refused by the short form, and exactly that many rows load;
    // the same stream fails under Push.
    const std::string tall = NullRows(1, TRecordSetLimits::Page().maxRows + 1);
    EXPECT_FALSE(rs.LoadFromBytes(tall, &error));
    EXPECT_EQ(error, "rows over the limit");
    EXPECT_TRUE(rs.LoadFromBytes(NullRows(1, TRecordSetLimits::Page().maxRows)));
    EXPECT_FALSE(rs.LoadFromBytes(NullRows(1, TRecordSetLimits::Page().maxRows), TRecordSetLimits::Push()));
}

}  // namespace
