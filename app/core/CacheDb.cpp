#include "CacheDb.h"

#include <sqlite3.h>

#include <mutex>

namespace {

struct TCacheConnection {
    std::mutex lock;
    std::string path;        // the current path (CacheDbPath)
    std::string openedPath;  // the path the open connection belongs to
    sqlite3* db = nullptr;
};

TCacheConnection& Cache()
{
    static TCacheConnection cache;
    return cache;
}

void CloseLocked(TCacheConnection& c)
{
    if (c.db) sqlite3_close_v2(c.db);
    c.db = nullptr;
    c.openedPath.clear();
}

bool ExecPlain(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool OpenLocked(TCacheConnection& c, const std::string& path, bool open)
{
    if (path.empty()) return false;
    c.path = path;
    if (!open) return c.db != nullptr;
    if (c.db && c.openedPath == path) return true;
    CloseLocked(c);
    sqlite3* db = nullptr;
    // Never SQLITE_OPEN_CREATE: the file is delivered with its tables; an empty new file would
    // only hide that it is missing.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    // Every cache statement is its own transaction; with a write-ahead log and normal syncing a
    // commit does not wait for the disk each time, so a daily refresh of hundreds of rows takes a
    // moment instead of many seconds. A crash can lose only the last commits of a mirror that the
    // next refresh fills again.
    ExecPlain(db, "PRAGMA journal_mode=WAL");
    ExecPlain(db, "PRAGMA synchronous=NORMAL");
    c.db = db;
    c.openedPath = path;
    return true;
}

bool OnlyTerminatorsLeft(const char* tail)
{
    for (; tail && *tail; ++tail) {
        const char ch = *tail;
        if (ch != ';' && ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') return false;
    }
    return true;
}

// Prepares exactly one statement; a second one in the text is refused.
sqlite3_stmt* PrepareOne(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (!stmt || !OnlyTerminatorsLeft(tail)) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void SetCacheDbPath(const std::string& utf8Path)
{
    std::lock_guard guard(Cache().lock);
    Cache().path = utf8Path;
}

std::string CacheDbPath()
{
    std::lock_guard guard(Cache().lock);
    return Cache().path;
}

std::string OpenCacheDb(const std::string& path, const std::string& openFlag)
{
    TCacheConnection& c = Cache();
    std::lock_guard guard(c.lock);
    return OpenLocked(c, path, openFlag == "1") ? "1" : "0";
}

void CloseCacheDb()
{
    TCacheConnection& c = Cache();
    std::lock_guard guard(c.lock);
    CloseLocked(c);
}

std::string ExecCacheSql(const std::string& statement)
{
    TCacheConnection& c = Cache();
    std::lock_guard guard(c.lock);
    if (!OpenLocked(c, c.path, true)) return "0";
    if (!ExecPlain(c.db, "BEGIN")) return "0";
    bool ok = false;
    if (sqlite3_stmt* stmt = PrepareOne(c.db, statement)) {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        ok = rc == SQLITE_DONE;
        sqlite3_finalize(stmt);
    }
    if (ok && ExecPlain(c.db, "COMMIT")) return "1";
    ExecPlain(c.db, "ROLLBACK");
    return "0";
}

std::unique_ptr<TCacheTable> QueryCacheTable(const std::string& query)
{
    TCacheConnection& c = Cache();
    std::lock_guard guard(c.lock);
    if (!OpenLocked(c, c.path, true)) return nullptr;
    sqlite3_stmt* stmt = PrepareOne(c.db, query);
    if (!stmt) return nullptr;
    auto table = std::make_unique<TCacheTable>();
    const int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        table->AddColumn(name ? name : "");
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<std::optional<std::string>> row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                row.emplace_back(std::nullopt);
                continue;
            }
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            row.emplace_back(
                std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
        }
        table->AddRow(std::move(row));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE || table->RowCount() == 0) return nullptr;
    return table;
}

int TCacheTable::ColumnIndex(std::string_view name) const
{
    for (int i = 0; i < ColumnCount(); ++i)
        if (EqualsNoCase(m_columns[static_cast<std::size_t>(i)], name)) return i;
    return -1;
}

const std::optional<std::string>* TCacheTable::Cell(int row, int col) const
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount()) return nullptr;
    return &m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

std::string TCacheTable::Field(int col) const
{
    const auto* cell = Cell(m_cursor, col);
    return cell && *cell ? **cell : std::string();
}

std::string TCacheTable::FieldByName(std::string_view name) const
{
    return Field(ColumnIndex(name));
}

bool TCacheTable::IsNull(std::string_view name) const
{
    const auto* cell = Cell(m_cursor, ColumnIndex(name));
    return !cell || !*cell;
}

std::string TCacheTable::Value(int row, std::string_view name) const
{
    const auto* cell = Cell(row, ColumnIndex(name));
    return cell && *cell ? **cell : std::string();
}
