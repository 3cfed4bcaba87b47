#pragma once
// One connection to the database "LDB" (SQLite). Each worker thread owns its own TLdb; the
// connections share the file in WAL mode. Client SQL goes through RunClient only: translated
// from the server dialect, one statement, of an allowed kind, touching only LDB's tables, within
// the limits of TNodeLimits.
//
// Who may read and write what (LdbSchema::Access) is enforced below the SQL text, so that no
// spelling of a statement gets around it:
// - every connection has TEMP views "kx_<table>" of the private tables, filtered to the rows and
//   columns of the caller (kx_caller()), with INSTEAD OF triggers that write through to the
//   table; the translator points the statement's names of those tables at the views;
// - an authorizer, installed while a client statement is prepared and run, refuses direct reads
//   and writes of those tables outside the node's own views and triggers, turns every read of a
//   hidden column (the password digest) into NULL, and refuses the node-only columns;
// - TEMP triggers refuse an inserted, changed or removed row that is not the caller's; with
//   recursive triggers on, the rows a REPLACE would remove pass them too.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LdbSchema.h"
#include "NodeLimits.h"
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
    // Texts and blobs a client statement may build; also bounds a record set's single values.
    static constexpr int kMaxValueBytes = 16 * 1024 * 1024;

    enum KindMask : unsigned { kSelect = 1, kInsert = 2, kUpdate = 4, kDelete = 8, kWrite = 14 };

    TLdb();
    ~TLdb();
    TLdb(const TLdb&) = delete;
    TLdb& operator=(const TLdb&) = delete;

    // Opens (creating when missing) and brings the schema up to date.
    bool Open(const std::string& path);

    // How this process's connections reach the file; set once, before the first Open. By
    // default the process takes the file for itself (another program's open fails with "database
    // is locked") and keeps the write-ahead log's index in its own memory: no shared-memory file
    // is mapped, so a truncated or unbackable one can never end the node with SIGBUS. Shared,
    // other programs may read and write beside the node through the usual shared-memory file.
    static void ShareFileWithOtherPrograms(bool shared);
    // The SQLite VFS every connection of the process uses (null: the default).
    static const char* VfsName();
    void SetLimits(const TNodeLimits& limits) { m_limits = limits; }
    const TNodeLimits& Limits() const { return m_limits; }
    const std::string& LastError() const { return m_error; }
    sqlite3* Handle() const { return m_db; }

    struct ClientResult {
        SqlDialect::StatementKind kind = SqlDialect::StatementKind::Unknown;
        TRecordSet rows;                  // SELECT
        std::vector<TLdbChange> changes;  // INSERT / UPDATE / DELETE, in the order they happened
    };
    // Runs one client statement whose kind is in `allowed`, as the caller (SetCaller). False
    // with LastError() = the reason (refusal or SQL error); nothing of a refused statement stays
    // written (a write outside a transaction runs in one of its own).
    bool RunClient(std::string_view sql, unsigned allowed, ClientResult& result);

    // A paged query's two reads of one client SELECT, checked and run as RunClient runs it: the
    // number of rows it gives (read without keeping them), and `count` rows of it from `offset`
    // on, in its own order. False with LastError() as RunClient.
    bool CountClient(std::string_view sql, std::int64_t& rows);
    bool PageClient(std::string_view sql, std::int64_t offset, int count, TRecordSet& rows);
    // The client text the last RunClient, CountClient or PageClient was given (for the log).
    const std::string& LastClientStatement() const { return m_lastClientStatement; }
    void ForgetLastClientStatement() { m_lastClientStatement.clear(); }

    // Whose rows client statements may read and write: a T_User key, kNoUser (anonymous: reads
    // the freight board only, writes nothing), or kSystem (the node's own writes; the default;
    // its client statements see nothing private either). Inserted, changed and removed rows must belong to
    // the caller; triggers enforce it, whatever the statement looks like.
    static constexpr std::int64_t kSystem = -1;
    static constexpr std::int64_t kNoUser = 0;
    void SetCaller(std::int64_t userId) { m_caller = userId; }
    std::int64_t Caller() const { return m_caller; }

    // One time limit over several statements and the node's reads in between (a plug-in call
    // with its push collection): RunClient keeps it instead of starting its own. Not nested.
    void BeginTimeBudget();
    void EndTimeBudget();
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
    bool CreateClientViews();
    bool TranslateClient(std::string_view sql, SqlDialect::Translation& tr);
    // A SELECT the client wrote, wrapped: "<before>(statement)<after>".
    // withoutOrder: the statement's trailing ORDER BY left out where that changes no row.
    bool RunWrappedSelect(std::string_view sql, const std::string& before, const std::string& after,
                          bool withoutOrder, TRecordSet& rows);
    bool RunAuthorized(const SqlDialect::Translation& tr, ClientResult& result);
    bool RunWrite(sqlite3_stmt* stmt, ClientResult& result);

    sqlite3* m_db = nullptr;
    std::string m_error;
    std::string m_refusal;  // set by the authorizer, the progress handler or the update hook
    std::string m_lastClientStatement;
    TNodeLimits m_limits;
    std::chrono::steady_clock::time_point m_deadline{};
    bool m_budget = false;  // m_deadline belongs to a time budget
    std::vector<TLdbChange>* m_changes = nullptr;
    std::int64_t m_caller = kSystem;
};
