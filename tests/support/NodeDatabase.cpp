/*
 * Gives tests direct SQL access to the node's SQLite file. Exec and Rows each open a fresh
 * read-write connection through OpenNodeDb, run the statement, report any SQLite error as a
 * non-fatal test failure, and close the connection before returning. Value takes the first row
 * that Rows gives.
 */
#include "NodeDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The node holds its own connection; a short write of it must not fail ours.
constexpr int kBusyTimeoutMs = 5000;

sqlite3* OpenNodeDb(const std::string& path)
{
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, a missing file fails here. sqlite3_open_v2 may still return a
    // handle on failure, which must be closed; the handle is null only when memory ran out.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open the node's database " << path << ": "
                      << (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

}  // namespace

bool TNodeDatabase::Exec(const std::string& sql, std::string* newKey) const
{
    sqlite3* db = OpenNodeDb(m_path);
    if (!db) return false;
    char* error = nullptr;
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok) ADD_FAILURE() << sql << ": " << (error ? error : "");
    // The row id comes from this fresh connection before it closes, so a statement list with no
    // insert yields 0.
    if (ok && newKey) *newKey = std::to_string(sqlite3_last_insert_rowid(db));
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

std::vector<std::string> TNodeDatabase::Rows(const std::string& sql) const
{
    std::vector<std::string> rows;
    sqlite3* db = OpenNodeDb(m_path);
    if (!db) return rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::string row;
            // A NULL column gives a null text pointer and adds nothing, so the values 7, NULL, 'x'
            // become "7||x".
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (c) row += '|';
                if (const unsigned char* text = sqlite3_column_text(stmt, c))
                    row += reinterpret_cast<const char*>(text);
            }
            rows.push_back(row);
        }
        if (step != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

std::string TNodeDatabase::Value(const std::string& sql, const std::string& none) const
{
    const std::vector<std::string> rows = Rows(sql);
    return rows.empty() ? none : rows.front();
}
