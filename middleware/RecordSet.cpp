/*
 * A table of typed columns and rows of TFieldValue with a row cursor, the conversions between
 * value kinds, and the table's binary form. SaveToBytes writes magic, version, the columns (kind
 * byte, 16-bit name length, name), the row count, then each value as a kind byte followed by 8
 * bytes for integers and floats or a 32-bit length and bytes for text, date-time and binary.
 * LoadFromBytes reads the same layout and checks every count against fixed maxima, the bytes left
 * and the caller's limits before allocating for it; on failure the set is left empty. A non-null
 * value must match its column's kind, both in SetValue and on load.
 */
#include "RecordSet.h"

#include <charconv>
#include <cmath>
#include <cstring>

// Byte layout: see RecordSetFormat.md. All integers little-endian.
namespace {

constexpr char kMagic[4] = {'K', 'X', 'R', 'S'};
constexpr std::uint16_t kVersion = 1;
// Fixed maxima of the format; they apply whatever limits the caller passes.
constexpr std::uint32_t kMaxColumns = 4096;
constexpr std::uint32_t kMaxNameBytes = 1024;
constexpr std::uint32_t kMaxRows = 16 * 1024 * 1024;
constexpr std::uint32_t kMaxValueBytes = 256u * 1024 * 1024;

// Returned by reference for any out-of-range cell, so it lives as long as the program; kNoName
// serves unknown columns the same way.
const TFieldValue kNull;
const std::string kNoName;

bool ValidColumnKind(std::uint8_t k)
{
    // Accepts the raw kinds from Integer to Binary inclusive; anything else, including a byte read
    // from input, is refused.
    return k >= static_cast<std::uint8_t>(TFieldKind::Integer) &&
           k <= static_cast<std::uint8_t>(TFieldKind::Binary);
}

bool IsVariable(TFieldKind k)
{
    return k == TFieldKind::Text || k == TFieldKind::DateTime || k == TFieldKind::Binary;
}

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

bool ParseInt(std::string_view s, std::int64_t& v)
{
    s = Trimmed(s);
    // from_chars accepts a leading minus but not a plus, so one plus is stripped here. Example: "
    // +42 " gives 42, while "42abc" fails because the whole text must be consumed.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

bool ParseFloat(std::string_view s, double& v)
{
    s = Trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

std::int64_t Truncate(double d)
{
    // NaN, infinities and values outside the int64 range give 0 instead of an undefined
    // conversion; otherwise the fraction is cut toward zero, so -2.7 gives -2.
    if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return 0;
    return static_cast<std::int64_t>(d);
}

class TWriter {
public:
    void U8(std::uint8_t v) { m_out.push_back(static_cast<char>(v)); }
    void U16(std::uint16_t v) { Raw(&v, 2); }
    void U32(std::uint32_t v) { Raw(&v, 4); }
    void U64(std::uint64_t v) { Raw(&v, 8); }
    void Raw(std::string_view b) { m_out.append(b); }
    void Bytes(std::string_view b)
    {
        // Variable data is a 32-bit length followed by the bytes.
        U32(static_cast<std::uint32_t>(b.size()));
        m_out.append(b);
    }
    std::string Take() { return std::move(m_out); }

private:
    // Host order is little-endian on every supported platform (checked in the parcel unit).
    void Raw(const void* p, std::size_t n) { m_out.append(static_cast<const char*>(p), n); }
    std::string m_out;
};

class TReader {
public:
    explicit TReader(std::string_view in) : m_in(in) {}
    // Every read checks Left first, so a short input makes the read fail without going past its
    // end.
    std::size_t Left() const { return m_in.size() - m_pos; }
    bool U8(std::uint8_t& v) { return Raw(&v, 1); }
    bool U16(std::uint16_t& v) { return Raw(&v, 2); }
    bool U32(std::uint32_t& v) { return Raw(&v, 4); }
    bool U64(std::uint64_t& v) { return Raw(&v, 8); }
    bool Take(std::size_t n, std::string_view& out)
    {
        if (Left() < n) return false;
        // The view points into the input, which must outlive it.
        out = m_in.substr(m_pos, n);
        m_pos += n;
        return true;
    }

private:
    bool Raw(void* p, std::size_t n)
    {
        if (Left() < n) return false;
        std::memcpy(p, m_in.data() + m_pos, n);
        m_pos += n;
        return true;
    }
    std::string_view m_in;
    std::size_t m_pos = 0;
};

bool Fail(std::string* error, const char* reason)
{
    // Returns false so that a caller can end with return Fail(...).
    if (error) *error = reason;
    return false;
}

}  // namespace

TFieldValue TFieldValue::Integer(std::int64_t v)
{
    TFieldValue f;
    f.m_kind = TFieldKind::Integer;
    f.m_int = v;
    return f;
}

TFieldValue TFieldValue::Float(double v)
{
    TFieldValue f;
    f.m_kind = TFieldKind::Float;
    f.m_float = v;
    return f;
}

TFieldValue TFieldValue::Text(std::string v)
{
    TFieldValue f;
    f.m_kind = TFieldKind::Text;
    f.m_bytes = std::move(v);
    return f;
}

TFieldValue TFieldValue::DateTime(std::string v)
{
    TFieldValue f;
    f.m_kind = TFieldKind::DateTime;
    f.m_bytes = std::move(v);
    return f;
}

TFieldValue TFieldValue::Binary(std::string v)
{
    TFieldValue f;
    f.m_kind = TFieldKind::Binary;
    f.m_bytes = std::move(v);
    return f;
}

std::string TFieldValue::AsText() const
{
    switch (m_kind) {
        case TFieldKind::Null:
            return {};
        case TFieldKind::Integer:
            return std::to_string(m_int);
        case TFieldKind::Float: {
            char buf[32];
            // to_chars gives the shortest text that reads back as the same double, and the buffer
            // is longer than any such text.
            const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, m_float);
            return ec == std::errc() ? std::string(buf, end) : std::string();
        }
        default:
            // Text, date-time and binary all return their bytes unchanged.
            return m_bytes;
    }
}

std::int64_t TFieldValue::AsInteger() const
{
    switch (m_kind) {
        case TFieldKind::Null:
            return 0;
        case TFieldKind::Integer:
            return m_int;
        case TFieldKind::Float:
            return Truncate(m_float);
        default: {
            std::int64_t i;
            // Example: "3.9" fails as an integer because of the dot, reads as 3.9 and truncates to
            // 3; text that is neither gives 0.
            if (ParseInt(m_bytes, i)) return i;
            double d;
            return ParseFloat(m_bytes, d) ? Truncate(d) : 0;
        }
    }
}

double TFieldValue::AsFloat() const
{
    switch (m_kind) {
        case TFieldKind::Null:
            return 0;
        case TFieldKind::Integer:
            return static_cast<double>(m_int);
        case TFieldKind::Float:
            return m_float;
        default: {
            double d;
            // Text that is not a number gives 0, so 0 and failure look alike.
            return ParseFloat(m_bytes, d) ? d : 0;
        }
    }
}

int TRecordSet::AddColumn(std::string name, TFieldKind kind)
{
    // Null or an unknown kind adds nothing and gives -1.
    if (kind == TFieldKind::Null || !ValidColumnKind(static_cast<std::uint8_t>(kind))) return -1;
    m_columns.push_back({std::move(name), kind});
    // Existing rows get a null in the new column so that every row keeps one value per column.
    for (auto& row : m_rows) row.emplace_back();
    return ColumnCount() - 1;
}

const std::string& TRecordSet::ColumnName(int col) const
{
    return col >= 0 && col < ColumnCount() ? m_columns[static_cast<std::size_t>(col)].name : kNoName;
}

TFieldKind TRecordSet::ColumnKind(int col) const
{
    return col >= 0 && col < ColumnCount() ? m_columns[static_cast<std::size_t>(col)].kind : TFieldKind::Null;
}

int TRecordSet::ColumnIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const std::string& c = m_columns[i].name;
        if (c.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < c.size() && same; ++k) {
            char a = c[k], b = name[k];
            // ASCII-only case folding: "NAME" matches "name" and other bytes must be equal. The
            // first matching column wins; -1 means none.
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
            same = a == b;
        }
        if (same) return static_cast<int>(i);
    }
    return -1;
}

void TRecordSet::AppendRow()
{
    // The new row is all nulls and becomes the cursor row.
    m_rows.emplace_back(m_columns.size());
    m_cursor = RowCount() - 1;
}

void TRecordSet::SetValue(int row, int col, TFieldValue value)
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount()) return;
    // A non-null value of another kind than its column is dropped, the same rule LoadFromBytes
    // applies to saved data.
    if (!value.IsNull() && value.Kind() != ColumnKind(col)) return;
    m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(value);
}

const TFieldValue& TRecordSet::Value(int row, int col) const
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount()) return kNull;
    return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

const TFieldValue& TRecordSet::Field(int col) const
{
    // Reads the cursor row; with no rows, cursor 0 is out of range and every field reads null.
    return Value(m_cursor, col);
}

const TFieldValue& TRecordSet::FieldByName(std::string_view name) const
{
    // An unknown name gives index -1, which Value turns into the shared null.
    return Value(m_cursor, ColumnIndex(name));
}

void TRecordSet::Clear()
{
    m_columns.clear();
    m_rows.clear();
    m_cursor = 0;
}

std::string TRecordSet::SaveToBytes() const
{
    TWriter w;
    for (char c : kMagic) w.U8(static_cast<std::uint8_t>(c));
    w.U16(kVersion);
    w.U32(static_cast<std::uint32_t>(m_columns.size()));
    for (const Column& c : m_columns) {
        // Longer names are cut to kMaxNameBytes, so the length fits the 16-bit field and the
        // reader's name limit.
        const std::string_view name = std::string_view(c.name).substr(0, kMaxNameBytes);
        w.U8(static_cast<std::uint8_t>(c.kind));
        w.U16(static_cast<std::uint16_t>(name.size()));
        w.Raw(name);
    }
    w.U32(static_cast<std::uint32_t>(m_rows.size()));
    for (const auto& row : m_rows) {
        for (const TFieldValue& v : row) {
            // A null writes only its kind byte, and the reader leaves that cell null.
            w.U8(static_cast<std::uint8_t>(v.m_kind));
            switch (v.m_kind) {
                case TFieldKind::Null:
                    break;
                case TFieldKind::Integer:
                    w.U64(static_cast<std::uint64_t>(v.m_int));
                    break;
                case TFieldKind::Float: {
                    std::uint64_t bits;
                    // The double's bit pattern is stored, so NaN and signed zero come back
                    // unchanged.
                    std::memcpy(&bits, &v.m_float, 8);
                    w.U64(bits);
                    break;
                }
                default:
                    w.Bytes(v.m_bytes);
            }
        }
    }
    return w.Take();
}

bool TRecordSet::LoadFromBytes(std::string_view bytes, std::string* error)
{
    return LoadFromBytes(bytes, TRecordSetLimits::Page(), error);
}

bool TRecordSet::LoadFromBytes(std::string_view bytes, const TRecordSetLimits& limits, std::string* error)
{
    // Cleared first: any failure below returns with an empty set, and the new contents are moved
    // in only at the end.
    Clear();
    TReader r(bytes);
    std::string_view magic;
    if (!r.Take(4, magic) || magic != std::string_view(kMagic, 4)) return Fail(error, "bad magic");
    std::uint16_t version;
    if (!r.U16(version)) return Fail(error, "truncated header");
    if (version != kVersion) return Fail(error, "unsupported version");

    // What the set will hold, charged before each allocation it stands for.
    std::uint64_t held = 0;
    // held estimates the memory the loaded set will take (column records, name bytes, row vectors,
    // value slots, variable bytes) and is compared with limits.maxBytes after each addition.
    auto charge = [&](std::uint64_t n) {
        held += n;
        return held <= limits.maxBytes;
    };

    std::uint32_t columnCount;
    if (!r.U32(columnCount)) return Fail(error, "truncated header");
    if (columnCount > kMaxColumns) return Fail(error, "too many columns");
    // Each column takes at least 3 bytes; refuse before reserving for a count the input cannot hold.
    if (columnCount > r.Left() / 3) return Fail(error, "truncated columns");
    if (!charge(std::uint64_t(columnCount) * sizeof(Column))) return Fail(error, "bytes over the limit");
    std::vector<Column> columns;
    columns.reserve(columnCount);
    for (std::uint32_t i = 0; i < columnCount; ++i) {
        std::uint8_t kind;
        std::uint16_t nameLength;
        std::string_view name;
        if (!r.U8(kind) || !r.U16(nameLength)) return Fail(error, "truncated columns");
        if (!ValidColumnKind(kind)) return Fail(error, "bad column kind");
        if (nameLength > kMaxNameBytes) return Fail(error, "column name too long");
        if (!r.Take(nameLength, name)) return Fail(error, "truncated columns");
        if (!charge(nameLength)) return Fail(error, "bytes over the limit");
        columns.push_back({std::string(name), static_cast<TFieldKind>(kind)});
    }

    std::uint32_t rowCount;
    if (!r.U32(rowCount)) return Fail(error, "truncated row count");
    if (rowCount > kMaxRows) return Fail(error, "too many rows");
    // Without columns a row costs no input bytes, so any row count would pass the size check
    // below; such input is refused.
    if (rowCount > 0 && columnCount == 0) return Fail(error, "rows without columns");
    // Every value takes at least its kind byte.
    const std::uint64_t valueCount = std::uint64_t(rowCount) * columnCount;
    if (valueCount > r.Left()) return Fail(error, "truncated rows");
    // A null is one byte here and a whole value in memory: the holder's limits decide, not the
    // size of the input.
    if (rowCount > limits.maxRows) return Fail(error, "rows over the limit");
    if (valueCount > limits.maxValues) return Fail(error, "values over the limit");
    // All value slots are charged up front, since each row is allocated with every slot at once.
    if (!charge(std::uint64_t(rowCount) * sizeof(std::vector<TFieldValue>) +
                valueCount * sizeof(TFieldValue)))
        return Fail(error, "bytes over the limit");

    // Rows are added as they are read, so input cut short costs no more than it carried.
    std::vector<std::vector<TFieldValue>> rows;
    for (std::uint32_t i = 0; i < rowCount; ++i) {
        // Each new row starts as nulls; a null kind byte leaves its slot that way.
        std::vector<TFieldValue>& row = rows.emplace_back(columnCount);
        for (std::uint32_t c = 0; c < columnCount; ++c) {
            std::uint8_t kind;
            if (!r.U8(kind)) return Fail(error, "truncated value");
            if (kind == static_cast<std::uint8_t>(TFieldKind::Null)) continue;
            const TFieldKind columnKind = columns[c].kind;
            if (kind != static_cast<std::uint8_t>(columnKind))
                return Fail(error, "value kind does not match column");
            TFieldValue& v = row[c];
            v.m_kind = columnKind;
            if (IsVariable(columnKind)) {
                std::uint32_t length;
                std::string_view data;
                if (!r.U32(length)) return Fail(error, "truncated value");
                // The length comes from input, so it is checked against the fixed maximum before
                // Take, then charged once the bytes are known to be present.
                if (length > kMaxValueBytes) return Fail(error, "value too long");
                if (!r.Take(length, data)) return Fail(error, "truncated value");
                if (!charge(length)) return Fail(error, "bytes over the limit");
                v.m_bytes.assign(data);
            } else {
                std::uint64_t bits;
                if (!r.U64(bits)) return Fail(error, "truncated value");
                // Integers are the stored bits read back as signed, matching the writer's cast.
                if (columnKind == TFieldKind::Integer)
                    v.m_int = static_cast<std::int64_t>(bits);
                else
                    std::memcpy(&v.m_float, &bits, 8);
            }
        }
    }
    // Extra bytes after the last value make the whole input invalid.
    if (r.Left() != 0) return Fail(error, "trailing bytes");

    m_columns = std::move(columns);
    m_rows = std::move(rows);
    m_cursor = 0;
    // The error text is cleared on success, so a message left from an earlier failure cannot be
    // mistaken for a new one.
    if (error) error->clear();
    return true;
}
