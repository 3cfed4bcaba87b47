#pragma once
// Access to the local cache file CustDateFile.db. The window's connection is one for the process,
// opened on first use and kept, with a lock that keeps an overlap of threads safe. A worker that
// writes while the window reads (the mirror's catch-up) opens a TCacheSession of its own: the file
// runs with a write-ahead log, so readers never wait for the writer and the writer's batches wait
// only for a moment on another writer. Texts are UTF-8 as stored. Cache errors never reach the
// caller: statements answer "0", queries answer nothing.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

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

// A value bound to a statement's parameter.
struct TCacheValue {
    enum class Kind { Null, Integer, Text };
    Kind kind = Kind::Null;
    long long integer = 0;
    std::string text;
    // When set, bound instead of text: bytes that outlive the statement's run (a record set's
    // value), so that they are not copied.
    std::optional<std::string_view> borrowed;
};

// A connection of its own to a cache file. One thread uses it at a time. A statement outside a
// transaction is its own transaction; between Begin and Commit the statements form one, and a
// statement that fails there (a row already cached) undoes only itself.
class TCacheSession {
public:
    // Opens the file, never creating it; Ok() tells whether that worked.
    explicit TCacheSession(const std::string& path);
    ~TCacheSession();
    TCacheSession(const TCacheSession&) = delete;
    TCacheSession& operator=(const TCacheSession&) = delete;

    bool Ok() const { return m_db != nullptr; }
    // One statement; false on any error (the text of the last one in LastError).
    bool Exec(const std::string& statement);
    // One statement with parameters, bound in order. The statement is prepared once per session
    // and kept for the next call with the same text.
    bool ExecBound(const std::string& statement, const std::vector<TCacheValue>& values);
    bool Begin();
    bool Commit();  // false (and rolled back) when the commit failed
    void Rollback();
    // The rows of a query; nothing on an error or when there is no row.
    std::unique_ptr<TCacheTable> Query(const std::string& query);
    const std::string& LastError() const { return m_error; }

private:
    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*> m_prepared;
    bool m_inTransaction = false;
    std::string m_error;
};

// What the start-up check found in a cache file.
enum class TCacheFileState { Sound, Missing, Damaged };
// Opens the file read-only and runs SQLite's quick check; a file that opens but lacks the mirror's
// tables (an empty or foreign file) is damaged too. `detail` names what was wrong.
TCacheFileState CheckCacheFile(const std::string& path, std::string* detail = nullptr);
