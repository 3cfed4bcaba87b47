/*
 * Wraps SQLite for the cache file in two ways: one process-wide connection held in a
 * function-local static and reached through free functions that each take its mutex, and
 * TCacheSession objects that own a connection of their own. Both kinds of connection come from
 * OpenFile and run statements through PrepareOne, which accepts one statement per text. The shared
 * connection follows the current path lazily: each exec or query reopens it when the path set
 * since then differs from the one it was opened on. Query results are copied whole into
 * TCacheTable, whose cell lookups turn every null or out-of-range access into an empty text.
 */
#include "CacheDb.h"

#include <sqlite3.h>

#include <unistd.h>

#include <mutex>

namespace {

// Every field is read or changed only while lock is held, which is what lets the shared connection
// be opened without SQLite's own mutex.
struct TCacheConnection {
    std::mutex lock;
    std::string path;        // the current path (CacheDbPath)
    // Kept apart from path so that a change of path is noticed: OpenLocked reuses db only while
    // openedPath equals the path asked for.
    std::string openedPath;  // the path the open connection belongs to
    sqlite3* db = nullptr;
};

// Built on the first call, so the connection state exists before any caller needs it, whatever the
// order of static initialisation.
TCacheConnection& Cache()
{
    static TCacheConnection cache;
    return cache;
}

// The caller holds c.lock. Clearing openedPath too makes the next OpenLocked open afresh, even for
// the same path.
void CloseLocked(TCacheConnection& c)
{
    if (c.db) sqlite3_close_v2(c.db);
    c.db = nullptr;
    c.openedPath.clear();
}

// Reports only whether the whole text succeeded; no rows and no error text are read.
bool ExecPlain(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Never SQLITE_OPEN_CREATE: the file is delivered with its tables; an empty new file would only
// hide that it is missing.
sqlite3* OpenFile(const std::string& path)
{
    sqlite3* db = nullptr;
    // sqlite3_open_v2 can hand back a handle even when it fails, so that handle is closed before
    // giving up. NOMUTEX leaves serialising to the callers: the shared connection's lock, or a
    // session's single thread.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Long enough for the other connection's batch of a catch-up to commit.
    sqlite3_busy_timeout(db, 5000);
    // With a write-ahead log the window reads while the catch-up writes, and with normal syncing
    // a commit does not wait for the disk each time. A crash can lose only the last commits of a
    // mirror that the next catch-up fills again.
    ExecPlain(db, "PRAGMA journal_mode=WAL");
    ExecPlain(db, "PRAGMA synchronous=NORMAL");
    return db;
}

// With open false only the path is recorded, and the answer tells whether some connection is open,
// which may still belong to an earlier path. With open true a connection to the same path is
// reused; otherwise the old one is closed before the new file is tried, so a failed open leaves no
// connection at all. Example: A open, B asked, so A is closed, B is opened and openedPath becomes
// B.
bool OpenLocked(TCacheConnection& c, const std::string& path, bool open)
{
    if (path.empty()) return false;
    c.path = path;
    if (!open) return c.db != nullptr;
    if (c.db && c.openedPath == path) return true;
    CloseLocked(c);
    sqlite3* db = OpenFile(path);
    if (!db) return false;
    c.db = db;
    c.openedPath = path;
    return true;
}

// True when nothing but semicolons and blanks follow the first statement; a null tail counts as
// nothing left.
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
    // A null statement means the text held no SQL at all. A tail holding more than terminators
    // means a second statement: "select 1; select 2" leaves " select 2" and is refused.
    if (!stmt || !OnlyTerminatorsLeft(tail)) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

// Steps to the end and discards any rows, so a statement that returns rows still succeeds once it
// reaches SQLITE_DONE.
bool RunOne(sqlite3* db, const std::string& statement)
{
    sqlite3_stmt* stmt = PrepareOne(db, statement);
    if (!stmt) return false;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

// Copies every row as text: a SQL null becomes an empty optional, anything else becomes the text
// SQLite converts it to. An error partway through and a result without rows both give nullptr, so
// callers cannot tell the two apart.
std::unique_ptr<TCacheTable> QueryOne(sqlite3* db, const std::string& query)
{
    sqlite3_stmt* stmt = PrepareOne(db, query);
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
            // The length is asked for after the text, so it measures the converted text, and
            // embedded zero bytes survive because the length is passed explicitly.
            row.emplace_back(
                std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
        }
        table->AddRow(std::move(row));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE || table->RowCount() == 0) return nullptr;
    return table;
}

// Folds only A to Z, so non-ASCII letters in a column name must match byte for byte.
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

// Only stores the path. The open connection is left as it is and is switched by the next exec or
// query, whose OpenLocked sees openedPath differ.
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
    // Any flag other than exactly "1" only records the path.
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
    // Reopens on c.path when it changed or when nothing is open; an empty path answers "0" at
    // once.
    if (!OpenLocked(c, c.path, true)) return "0";
    // The write lock from the start, waited for under the busy time-out while the catch-up's
    // connection commits a batch.
    if (!ExecPlain(c.db, "BEGIN IMMEDIATE")) return "0";
    // When the statement or the commit fails, the rollback ends the open transaction, so the next
    // BEGIN IMMEDIATE is not refused as nested.
    if (RunOne(c.db, statement) && ExecPlain(c.db, "COMMIT")) return "1";
    ExecPlain(c.db, "ROLLBACK");
    return "0";
}

std::unique_ptr<TCacheTable> QueryCacheTable(const std::string& query)
{
    TCacheConnection& c = Cache();
    std::lock_guard guard(c.lock);
    if (!OpenLocked(c, c.path, true)) return nullptr;
    return QueryOne(c.db, query);
}

// A linear search; when two columns share a name, the first one wins.
int TCacheTable::ColumnIndex(std::string_view name) const
{
    for (int i = 0; i < ColumnCount(); ++i)
        if (EqualsNoCase(m_columns[static_cast<std::size_t>(i)], name)) return i;
    return -1;
}

const std::optional<std::string>* TCacheTable::Cell(int row, int col) const
{
    // Every lookup passes through here, so a bad row, a column index of -1 from ColumnIndex, or a
    // cursor at Eof all come back as nullptr.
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
    // A missing column or a cursor past the end counts as null here, while FieldByName reads both
    // as the empty text.
    return !cell || !*cell;
}

std::string TCacheTable::Value(int row, std::string_view name) const
{
    const auto* cell = Cell(row, ColumnIndex(name));
    return cell && *cell ? **cell : std::string();
}

TCacheSession::TCacheSession(const std::string& path)
{
    // An empty path leaves m_db null without calling SQLite, and the error then names no file.
    if (!path.empty()) m_db = OpenFile(path);
    if (!m_db) m_error = "cannot open " + path;
}

TCacheSession::~TCacheSession()
{
    // An unfinished transaction is rolled back and every kept statement finalized before the
    // close, since sqlite3_close_v2 keeps a connection alive until its statements are finalized.
    if (m_inTransaction) Rollback();
    for (auto& [sql, stmt] : m_prepared) sqlite3_finalize(stmt);
    if (m_db) sqlite3_close_v2(m_db);
}

bool TCacheSession::ExecBound(const std::string& statement, const std::vector<TCacheValue>& values)
{
    if (!m_db) return false;
    // operator[] inserts a null entry for a new text. PrepareOne fills it, or it is erased below,
    // so no null entry stays cached.
    sqlite3_stmt*& stmt = m_prepared[statement];
    if (!stmt) stmt = PrepareOne(m_db, statement);
    if (!stmt) {
        m_prepared.erase(statement);
        m_error = sqlite3_errmsg(m_db);
        return false;
    }
    // Reset and clear_bindings undo the previous call; a value of kind Null is not bound, so that
    // parameter stays null.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1, so values[0] binds ?1.
        const int at = static_cast<int>(i + 1);
        const TCacheValue& v = values[i];
        if (v.kind == TCacheValue::Kind::Integer)
            sqlite3_bind_int64(stmt, at, v.integer);
        else if (v.kind == TCacheValue::Kind::Text) {
            // SQLITE_STATIC makes SQLite read these bytes without copying them, so text and
            // borrowed views must stay valid until the step below has finished.
            const std::string_view text = v.borrowed ? *v.borrowed : std::string_view(v.text);
            // A null pointer would bind a null instead of an empty text.
            sqlite3_bind_text(stmt, at, text.data() ? text.data() : "", static_cast<int>(text.size()),
                              SQLITE_STATIC);
        }
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) m_error = sqlite3_errmsg(m_db);
    // Reset at once, so the kept statement holds no lock between calls.
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE;
}

bool TCacheSession::Exec(const std::string& statement)
{
    if (!m_db) return false;
    if (RunOne(m_db, statement)) return true;
    m_error = sqlite3_errmsg(m_db);
    return false;
}

bool TCacheSession::Begin()
{
    // A nested Begin is refused, not counted.
    if (!m_db || m_inTransaction) return false;
    // Takes the write lock at once, so a commit never fails for a lock taken meanwhile by the
    // window's connection; the busy time-out covers that connection's short writes.
    m_inTransaction = ExecPlain(m_db, "BEGIN IMMEDIATE");
    if (!m_inTransaction) m_error = sqlite3_errmsg(m_db);
    return m_inTransaction;
}

bool TCacheSession::Commit()
{
    if (!m_inTransaction) return false;
    // The flag is cleared before the commit, so a failed commit is rolled back here and the
    // destructor does not roll back a second time.
    m_inTransaction = false;
    if (ExecPlain(m_db, "COMMIT")) return true;
    m_error = sqlite3_errmsg(m_db);
    ExecPlain(m_db, "ROLLBACK");
    return false;
}

void TCacheSession::Rollback()
{
    if (!m_inTransaction) return;
    m_inTransaction = false;
    ExecPlain(m_db, "ROLLBACK");
}

std::unique_ptr<TCacheTable> TCacheSession::Query(const std::string& query)
{
    if (!m_db) return nullptr;
    return QueryOne(m_db, query);
}

TCacheFileState CheckCacheFile(const std::string& path, std::string* detail)
{
    const auto fail = [&](TCacheFileState state, std::string why) {
        if (detail) *detail = std::move(why);
        return state;
    };
    // Existence is tested first, so a missing file is told apart from one that exists but cannot
    // be opened.
    if (::access(path.c_str(), F_OK) != 0) return fail(TCacheFileState::Missing, "missing");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        const std::string why = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close_v2(db);
        return fail(TCacheFileState::Damaged, why);
    }
    std::string why;
    // quick_check answers one row "ok" when the file is sound; otherwise its first row, the first
    // problem found, is kept. No row at all falls back to SQLite's message.
    const auto check = QueryOne(db, "PRAGMA quick_check");
    if (!check) {
        why = sqlite3_errmsg(db);
    } else if (check->Field(0) != "ok") {
        why = check->Field(0);
    } else {
        // An empty file opens as an empty database and passes the check.
        const auto tables =
            QueryOne(db,
                     "select count(*) from sqlite_master where type='table' and name in "
                     "('T_SourceInformation','T_CarInformation','T_SpecialLine','T_Provinces')");
        // All four mirror tables must be present: a count of 3, when one of them is absent, marks
        // the file damaged.
        if (!tables || tables->Field(0) != "4") why = "the cache tables are missing";
    }
    sqlite3_close_v2(db);
    if (!why.empty()) return fail(TCacheFileState::Damaged, why);
    // Sound also writes the empty text into detail, replacing whatever it held.
    return fail(TCacheFileState::Sound, {});
}
