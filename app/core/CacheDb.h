#pragma once
// Access to the local cache file CustDateFile.db. One connection for the process, opened on first
// use and kept; the loader threads and the user-interface thread use it one after the other, and
// a lock keeps even an overlap safe. Texts are UTF-8 as stored. Cache errors never reach the
// caller: statements answer "0", queries answer nothing.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program-wide path of the cache file (the data module sets it once it knows where the file
// lives). Empty until set.
void SetCacheDbPath(const std::string& utf8Path);
std::string CacheDbPath();

// Empty path -> "0". Otherwise the path becomes the current one; with openFlag "1" a connection
// to it is made sure of (reopened when the path changed). "1" when a connection is open. The file
// is never created: a missing file gives "0".
std::string OpenCacheDb(const std::string& path, const std::string& openFlag);
// Closes the connection (tests; the end of the program). The path stays.
void CloseCacheDb();

// One statement in its own transaction: "1" after commit, "0" (rolled back) on any error. A text
// holding more than one statement is refused with "0".
std::string ExecCacheSql(const std::string& statement);

// A query result, read fully into memory. The cursor starts on the first row.
class TCacheTable {
public:
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    const std::string& ColumnName(int col) const { return m_columns.at(col); }
    int ColumnIndex(std::string_view name) const;  // ASCII case-insensitive; -1 when absent

    void First() { m_cursor = 0; }
    void Next()
    {
        if (m_cursor < RowCount()) ++m_cursor;
    }
    bool Eof() const { return m_cursor >= RowCount(); }
    int RecNo() const { return m_cursor; }

    // Values of the current row as text; a null, a missing column or a cursor past the end read
    // as the empty text.
    std::string FieldByName(std::string_view name) const;
    std::string Field(int col) const;
    bool IsNull(std::string_view name) const;

    // Any row.
    std::string Value(int row, std::string_view name) const;

    // Filled by QueryCacheTable.
    void AddColumn(std::string name) { m_columns.push_back(std::move(name)); }
    void AddRow(std::vector<std::optional<std::string>> row) { m_rows.push_back(std::move(row)); }

private:
    const std::optional<std::string>* Cell(int row, int col) const;

    std::vector<std::string> m_columns;
    std::vector<std::vector<std::optional<std::string>>> m_rows;
    int m_cursor = 0;
};

// The rows of a query, or nothing on an error or when there is no row.
std::unique_ptr<TCacheTable> QueryCacheTable(const std::string& query);
