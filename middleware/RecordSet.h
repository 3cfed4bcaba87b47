#pragma once
// TRecordSet: the client data set of this system. Named columns (looked up ASCII
// case-insensitively), typed values with null distinct from the empty text, and a row cursor.
// Its byte stream is what kestrix-node writes into "CustomerList" and "PageData";
// RecordSetFormat.md beside this file documents it. Qt-free; one owner at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TFieldKind : std::uint8_t {
    Null = 0,      // only as a value kind; a column is never of kind Null
    Integer = 1,   // int64
    Float = 2,     // double
    Text = 3,      // UTF-8
    DateTime = 4,  // wall-clock text "yyyy-MM-dd HH:mm:ss.zzz"
    Binary = 5,    // bytes
};

class TFieldValue {
public:
    TFieldValue() = default;  // null
    static TFieldValue Integer(std::int64_t v);
    static TFieldValue Float(double v);
    static TFieldValue Text(std::string v);
    static TFieldValue DateTime(std::string v);
    static TFieldValue Binary(std::string v);

    TFieldKind Kind() const { return m_kind; }
    bool IsNull() const { return m_kind == TFieldKind::Null; }
    // Text form: null -> "", integer -> decimal, float -> shortest round-trip decimal,
    // date-time / text / binary -> their bytes.
    std::string AsText() const;
    // The bytes of a text, date-time or binary value, without a copy; empty for the other kinds.
    // Valid while the value lives unchanged.
    std::string_view Bytes() const { return m_bytes; }
    bool HasBytes() const
    {
        return m_kind == TFieldKind::Text || m_kind == TFieldKind::DateTime || m_kind == TFieldKind::Binary;
    }
    std::int64_t AsInteger() const;  // text parsed when possible, else 0
    double AsFloat() const;

    bool operator==(const TFieldValue&) const = default;

private:
    TFieldKind m_kind = TFieldKind::Null;
    std::int64_t m_int = 0;
    double m_float = 0;
    std::string m_bytes;

    friend class TRecordSet;  // the stream decoder fills values in place
};

// What decoding one record-set stream may make its holder keep. A null value is one byte on the
// wire but a whole TFieldValue in memory, so rows, values (rows x columns) and bytes are bounded
// apart from the stream's own size. The counts a stream declares are checked against these
// before anything is allocated; value bytes are counted as they are read. RecordSetFormat.md
// gives the defaults and why.
struct TRecordSetLimits {
    std::uint32_t maxRows = 0;
    std::uint64_t maxValues = 0;
    // In-memory estimate: a TFieldValue per value, a vector per row, a name per column, and the
    // bytes of every text, date-time and binary value.
    std::uint64_t maxBytes = 0;

    // One page of a paged query (27-30 rows) or one plug-in reply, with wide headroom.
    static constexpr TRecordSetLimits Page() { return {10'000, 1'000'000, 64ull * 1024 * 1024}; }
    // What a node pushes unasked: a handful of rows per announcement.
    static constexpr TRecordSetLimits Push() { return {100, 10'000, 4ull * 1024 * 1024}; }
};

class TRecordSet {
public:
    // Schema. Adding a column to a set with rows gives every row a null there. Returns the
    // column's index, or -1 for kind Null. Names longer than 1024 bytes are cut when saved.
    int AddColumn(std::string name, TFieldKind kind);
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    const std::string& ColumnName(int col) const;
    TFieldKind ColumnKind(int col) const;
    int ColumnIndex(std::string_view name) const;  // -1 when absent
    bool HasColumn(std::string_view name) const { return ColumnIndex(name) != -1; }

    // Rows. AppendRow adds a row of nulls and puts the cursor on it.
    void AppendRow();
    // REQUIRES: row and col in range. The value's kind must be null or the column's kind;
    // a value that breaks either is ignored.
    void SetValue(int row, int col, TFieldValue value);
    void SetValue(int col, TFieldValue value) { SetValue(m_cursor, col, std::move(value)); }
    const TFieldValue& Value(int row, int col) const;
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    bool IsEmpty() const { return m_rows.empty(); }

    // Cursor.
    void First() { m_cursor = 0; }
    void Next()
    {
        if (m_cursor < RowCount()) ++m_cursor;
    }
    bool Eof() const { return m_cursor >= RowCount(); }
    int RecNo() const { return m_cursor; }
    void MoveTo(int row) { m_cursor = row; }
    // Current row; a missing column or a cursor off the rows reads as null.
    const TFieldValue& Field(int col) const;
    const TFieldValue& FieldByName(std::string_view name) const;

    void Clear();  // no columns, no rows

    // Stream form (RecordSetFormat.md).
    std::string SaveToBytes() const;
    // Strict: truncated, oversized or inconsistent input, and input that would take the set past
    // `limits`, is refused; on refusal the set is cleared and error (when given) names the
    // reason. The short form holds a set to TRecordSetLimits::Page().
    bool LoadFromBytes(std::string_view bytes, std::string* error = nullptr);
    bool LoadFromBytes(std::string_view bytes, const TRecordSetLimits& limits, std::string* error = nullptr);

private:
    struct Column {
        std::string name;
        TFieldKind kind;
    };
    std::vector<Column> m_columns;
    std::vector<std::vector<TFieldValue>> m_rows;
    int m_cursor = 0;
};
