#include "DatabaseFile.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "Ldb.h"

namespace DatabaseFile {

namespace {

// Compared together with its terminating NUL, so all 16 bytes at the file's start must match.
constexpr char kHeader[] = "SQLite format 3";  // 16 bytes with its NUL
constexpr std::size_t kHeaderBytes = sizeof kHeader;
// The first page's header is 100 bytes; no database is shorter.
constexpr std::size_t kMinDatabaseBytes = 100;
// Problems the quick check reports at most; the first few say enough.
constexpr int kMaxProblems = 5;

}  // namespace

State Inspect(const std::string& path, std::string& detail)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Only a missing entry counts as Missing. Any other stat failure, such as a folder that
        // may not be searched, is Unreadable with the system's message.
        if (errno == ENOENT) return State::Missing;
        detail = std::strerror(errno);
        return State::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        detail = "not a regular file";
        return State::Unreadable;
    }
    // Tested before reading, so a zero-byte file is Empty rather than NotADatabase.
    if (st.st_size == 0) return State::Empty;
    std::ifstream in(path, std::ios::binary);
    char header[kHeaderBytes] = {};
    // When the stream opened but the read failed, the file holds fewer than 16 bytes, which is
    // NotADatabase; only a stream that never opened counts as Unreadable.
    if (!in || !in.read(header, kHeaderBytes)) {
        if (!in.is_open()) {
            detail = std::strerror(errno);
            return State::Unreadable;
        }
        return State::NotADatabase;
    }
    // A file with the right header but shorter than 100 bytes is still refused.
    if (static_cast<std::size_t>(st.st_size) < kMinDatabaseBytes) return State::NotADatabase;
    return std::memcmp(header, kHeader, kHeaderBytes) == 0 ? State::Database : State::NotADatabase;
}

bool MayOpen(const std::string& path, bool mayCreate, std::string& error)
{
    std::string detail;
    // Missing and Empty pass only with mayCreate; NotADatabase and Unreadable never pass, whatever
    // mayCreate says.
    switch (Inspect(path, detail)) {
        case State::Database:
            return true;
        case State::Missing:
            if (mayCreate) return true;
            error = "no database at " + path + "; start with --create to create a new, empty one";
            return false;
        case State::Empty:
            if (mayCreate) return true;
            error = path +
                    " is empty (0 bytes): refusing to serve it as an empty database; restore it, or "
                    "start with --create to make a new one in its place";
            return false;
        case State::NotADatabase:
            error = path +
                    " is not a database (damaged or another kind of file): refusing to start; it is left "
                    "as it is";
            return false;
        case State::Unreadable:
            error = "cannot read " + path + ": " + detail;
            return false;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

bool QuickCheck(const std::string& path, std::string& error)
{
    sqlite3* db = nullptr;
    // Read-write although it only reads: a read-only connection would map the shared-memory
    // file even where the node's own connections keep the log's index in memory.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, TLdb::VfsName()) !=
        SQLITE_OK) {
        // SQLite leaves `db` null when it could not allocate a handle; otherwise the handle
        // carries the reason and must still be closed.
        error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close_v2(db);
        return false;
    }
    // Waits up to 5000 ms for another connection's lock before a step gives up with busy.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    // quick_check returns at most kMaxProblems rows. A sound database returns the single row "ok",
    // which the loop below skips, leaving `problems` empty.
    const std::string sql = "PRAGMA quick_check(" + std::to_string(kMaxProblems) + ")";
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    const bool ok = rc == SQLITE_OK;
    std::string problems;
    while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const std::string line = text ? text : "";
        if (line == "ok") continue;
        if (!problems.empty()) problems += "; ";
        problems += line;
    }
    // The low byte is the primary code of an extended result, so the busy and locked variants
    // count too. When prepare failed, the loop never ran and rc still holds the prepare's code.
    const bool busy = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
    // Any other ending, a failed prepare included, puts SQLite's own message in place of the
    // collected rows, and the file is then reported as damaged.
    if (!busy && rc != SQLITE_DONE) problems = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    if (busy) {
        error = "cannot check " + path + ": it is locked (another program or node has it open)";
        return false;
    }
    if (problems.empty()) return true;
    error = path + " is damaged: " + problems;
    return false;
}

}  // namespace DatabaseFile
