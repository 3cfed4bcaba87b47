#include "RecordSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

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

}  // namespace
