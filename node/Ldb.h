#pragma once
// One connection to the database "LDB" (SQLite). Each worker thread owns its own TLdb; the
// connections share the file in WAL mode. Client SQL goes through RunClient only: translated
// from the server dialect, one statement, of an allowed kind, touching only LDB's tables (an
// authorizer enforces this while the statement is prepared), within a time limit.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LdbSchema.h"
#include "RecordSet.h"
#include "SqlDialect.h"

struct sqlite3;
struct sqlite3_stmt;

struct TLdbChange {
    enum Op { Insert, Update, Delete } op;
    std::string table;  // as LDB names it
    std::int64_t key;   // the row's key (its rowid)
};

struct TLdbStatementDeleter {
    void operator()(sqlite3_stmt* stmt) const;
};
using TLdbStatement = std::unique_ptr<sqlite3_stmt, TLdbStatementDeleter>;

class TLdb {
public:
    // A statement that runs longer than this is interrupted; a client gives up after 10 s anyway.
    static constexpr std::chrono::seconds kStatementTimeLimit{10};
    // Texts and blobs a client statement may build; also bounds a record set's single values.
    static constexpr int kMaxValueBytes = 16 * 1024 * 1024;
    // Rows one client SELECT may return (a paged query keeps them all in memory).
    static constexpr int kMaxRows = 200000;

    enum KindMask : unsigned { kSelect = 1, kInsert = 2, kUpdate = 4, kDelete = 8, kWrite = 14 };

    TLdb();
    ~TLdb();
    TLdb(const TLdb&) = delete;
    TLdb& operator=(const TLdb&) = delete;

    // Opens (creating when missing) and brings the schema up to date.
    bool Open(const std::string& path);
    const std::string& LastError() const { return m_error; }
    sqlite3* Handle() const { return m_db; }

    struct ClientResult {
        SqlDialect::StatementKind kind = SqlDialect::StatementKind::Unknown;
        TRecordSet rows;                  // SELECT
        std::vector<TLdbChange> changes;  // INSERT / UPDATE / DELETE, in the order they happened
    };
    // Runs one client statement whose kind is in `allowed`. False with LastError() = the reason
    // (refusal or SQL error); nothing of a refused statement is run.
    bool RunClient(std::string_view sql, unsigned allowed, ClientResult& result);

    // Whose rows client statements may write: a T_User key, kNoUser (writes nothing), or
    // kSystem (the node's own writes; the default). Inserted, changed and removed rows must
    // belong to the caller; triggers enforce it, whatever the statement looks like.
    static constexpr std::int64_t kSystem = -1;
    static constexpr std::int64_t kNoUser = 0;
    void SetCaller(std::int64_t userId) { m_caller = userId; }
    // The T_User key of a login name, or kNoUser.
    std::int64_t UserKeyOf(const std::string& loginName);

    // Node-internal SQL (never client text).
    bool Exec(const std::string& sql);
    TLdbStatement Prepare(const std::string& sql);
    bool Begin();  // BEGIN IMMEDIATE: the writer lock is taken at once
    bool Commit();
    void Rollback();

    // The row of `table` with the given key, all columns, as a client would see it.
    bool RowByKey(const LdbSchema::Table& table, std::int64_t key, TRecordSet& rows);
    // Steps a prepared statement to the end, collecting its rows; false on an SQL error.
    bool Collect(sqlite3_stmt* stmt, TRecordSet& rows);

private:
    bool Fail(std::string why);
    static int Authorize(void* self, int action, const char* a, const char* b, const char* db,
                         const char* trigger);
    static int Progress(void* self);
    static void UpdateHook(void* self, int op, const char* db, const char* table, long long rowid);
    bool CreateOwnerTriggers();

    sqlite3* m_db = nullptr;
    std::string m_error;
    std::string m_refusal;  // set by the authorizer
    std::chrono::steady_clock::time_point m_deadline{};
    std::vector<TLdbChange>* m_changes = nullptr;
    std::int64_t m_caller = kSystem;
};
