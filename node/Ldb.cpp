#include "Ldb.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>

namespace {

bool IEq(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool Contains(std::string_view haystack, std::string_view needle)
{
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        if (IEq(haystack.substr(i, needle.size()), needle)) return true;
    }
    return false;
}

// Columns of T_User that only the node changes: identity, grade and balance.
bool IsProtectedUserColumn(std::string_view column)
{
    return IEq(column, "UserId") || IEq(column, "LoginName") || IEq(column, "UserGradeId") ||
           IEq(column, "UserClassId") || IEq(column, "coin");
}

// Never sent to a client, whatever it selects.
bool IsHiddenColumn(std::string_view column)
{
    return IEq(column, "LoginPassWord");
}

unsigned KindBit(SqlDialect::StatementKind kind)
{
    switch (kind) {
        case SqlDialect::StatementKind::Select:
            return TLdb::kSelect;
        case SqlDialect::StatementKind::Insert:
            return TLdb::kInsert;
        case SqlDialect::StatementKind::Update:
            return TLdb::kUpdate;
        case SqlDialect::StatementKind::Delete:
            return TLdb::kDelete;
        default:
            return 0;
    }
}

struct Cell {
    int type = SQLITE_NULL;
    std::int64_t i = 0;
    double f = 0;
    std::string s;  // text rendering, or the blob's bytes
};

TFieldKind KindOfDecl(const char* decl)
{
    if (!decl) return TFieldKind::Null;
    const std::string_view d(decl);
    if (LdbSchema::IsDateTimeDecl(d)) return TFieldKind::DateTime;
    if (Contains(d, "int")) return TFieldKind::Integer;
    if (Contains(d, "real") || Contains(d, "floa") || Contains(d, "doub") || Contains(d, "money") ||
        Contains(d, "dec") || Contains(d, "num"))
        return TFieldKind::Float;
    if (Contains(d, "blob") || Contains(d, "binary")) return TFieldKind::Binary;
    return TFieldKind::Text;
}

bool Fits(TFieldKind kind, const Cell& c)
{
    switch (kind) {
        case TFieldKind::Integer:
            return c.type == SQLITE_INTEGER;
        case TFieldKind::Float:
            return c.type == SQLITE_INTEGER || c.type == SQLITE_FLOAT;
        case TFieldKind::DateTime:
            return c.type == SQLITE_TEXT && !SqlDialect::CanonicalDateTime(c.s).empty();
        default:
            return true;
    }
}

TFieldValue ValueOf(TFieldKind kind, const Cell& c)
{
    if (c.type == SQLITE_NULL) return {};
    switch (kind) {
        case TFieldKind::Integer:
            return TFieldValue::Integer(c.i);
        case TFieldKind::Float:
            return TFieldValue::Float(c.type == SQLITE_INTEGER ? static_cast<double>(c.i) : c.f);
        case TFieldKind::DateTime:
            return TFieldValue::DateTime(SqlDialect::CanonicalDateTime(c.s));
        case TFieldKind::Binary:
            return TFieldValue::Binary(c.s);
        default:
            return TFieldValue::Text(c.s);
    }
}

}  // namespace

void TLdbStatementDeleter::operator()(sqlite3_stmt* stmt) const
{
    sqlite3_finalize(stmt);
}

TLdb::TLdb() = default;

TLdb::~TLdb()
{
    if (m_db) sqlite3_close_v2(m_db);
}

bool TLdb::Fail(std::string why)
{
    m_error = std::move(why);
    return false;
}

bool TLdb::Open(const std::string& path)
{
    const int rc = sqlite3_open_v2(path.c_str(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "cannot open the database";
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return Fail(why);
    }
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_progress_handler(m_db, 4000, &TLdb::Progress, this);
    sqlite3_update_hook(m_db, &TLdb::UpdateHook, this);
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") ||
        !Exec("PRAGMA foreign_keys=OFF"))
        return false;
    if (!Begin()) return false;
    for (const std::string& sql : LdbSchema::CreateStatements()) {
        if (!Exec(sql)) {
            Rollback();
            return false;
        }
    }
    return Commit() && CreateOwnerTriggers();
}

bool TLdb::CreateOwnerTriggers()
{
    // kx_owner_ok(owner...): the caller may write a row owned by any of the given user keys.
    auto ownerOk = [](sqlite3_context* ctx, int argc, sqlite3_value** argv) {
        const auto caller = *static_cast<const std::int64_t*>(sqlite3_user_data(ctx));
        bool ok = caller == kSystem;
        for (int i = 0; i < argc && !ok; ++i) {
            sqlite3_value* v = argv[i];
            const int type = sqlite3_value_numeric_type(v);
            ok = caller != kNoUser && (type == SQLITE_INTEGER || type == SQLITE_FLOAT) &&
                 sqlite3_value_int64(v) == caller;
        }
        sqlite3_result_int(ctx, ok ? 1 : 0);
    };
    if (sqlite3_create_function_v2(m_db, "kx_owner_ok", -1, SQLITE_UTF8, &m_caller, ownerOk, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        return Fail(sqlite3_errmsg(m_db));
    struct Owner {
        const char* table;
        const char* insertOwner;  // who a new row must belong to
        const char* owners;       // any of these may change or remove a row
    };
    // A site message belongs to its sender (Uid) and to its addressee (FromUid).
    static constexpr Owner kOwners[] = {
        {"T_User", "UserId", "UserId"},
        {"T_UserInfo", "UserId", "UserId"},
        {"T_SourceInformation", "UserId", "UserId"},
        {"T_CarInformation", "UserId", "UserId"},
        {"T_SpecialLine", "UserId", "UserId"},
        {"T_OrderCondition", "UserID", "UserID"},
        {"T_SendOther", "UserId", "UserId"},
        {"T_Activity", "Uid", "Uid,FromUid"},
    };
    auto list = [](const std::string& prefix, const std::string& columns) {
        std::string out;
        std::size_t from = 0;
        while (from <= columns.size()) {
            const std::size_t comma = columns.find(',', from);
            const std::size_t end = comma == std::string::npos ? columns.size() : comma;
            if (!out.empty()) out += ",";
            out += prefix + "." + columns.substr(from, end - from);
            from = end + 1;
        }
        return out;
    };
    const std::string raise = " BEGIN SELECT RAISE(ABORT, 'Only your own rows can be written.'); END";
    for (const Owner& o : kOwners) {
        const std::string t = o.table;
        if (!Exec("CREATE TEMP TRIGGER IF NOT EXISTS kx_own_ins_" + t + " BEFORE INSERT ON main." + t +
                  " WHEN NOT kx_owner_ok(" + list("NEW", o.insertOwner) + ")" + raise) ||
            !Exec("CREATE TEMP TRIGGER IF NOT EXISTS kx_own_upd_" + t + " BEFORE UPDATE ON main." + t +
                  " WHEN NOT (kx_owner_ok(" + list("OLD", o.owners) + ") AND kx_owner_ok(" +
                  list("NEW", o.owners) + "))" + raise) ||
            !Exec("CREATE TEMP TRIGGER IF NOT EXISTS kx_own_del_" + t + " BEFORE DELETE ON main." + t +
                  " WHEN NOT kx_owner_ok(" + list("OLD", o.owners) + ")" + raise))
            return false;
    }
    return true;
}

std::int64_t TLdb::UserKeyOf(const std::string& loginName)
{
    TLdbStatement s = Prepare("SELECT UserId FROM T_User WHERE LoginName = ?");
    if (!s) return kNoUser;
    sqlite3_bind_text(s.get(), 1, loginName.data(), static_cast<int>(loginName.size()), SQLITE_TRANSIENT);
    return sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : kNoUser;
}

bool TLdb::Exec(const std::string& sql)
{
    char* msg = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string why = msg ? msg : sqlite3_errmsg(m_db);
        sqlite3_free(msg);
        return Fail(std::move(why));
    }
    return true;
}

TLdbStatement TLdb::Prepare(const std::string& sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        Fail(sqlite3_errmsg(m_db));
        return nullptr;
    }
    return TLdbStatement(stmt);
}

bool TLdb::Begin()
{
    return Exec("BEGIN IMMEDIATE");
}
bool TLdb::Commit()
{
    return Exec("COMMIT");
}

void TLdb::Rollback()
{
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

int TLdb::Progress(void* self)
{
    auto* me = static_cast<TLdb*>(self);
    if (me->m_deadline == std::chrono::steady_clock::time_point{}) return 0;
    if (std::chrono::steady_clock::now() < me->m_deadline) return 0;
    me->m_refusal = "The statement ran too long and was stopped.";
    return 1;
}

void TLdb::UpdateHook(void* self, int op, const char*, const char* table, long long rowid)
{
    auto* me = static_cast<TLdb*>(self);
    if (!me->m_changes) return;
    const LdbSchema::Table* t = LdbSchema::FindTable(table);
    if (!t) return;
    const TLdbChange::Op kind = op == SQLITE_INSERT   ? TLdbChange::Insert
                                : op == SQLITE_DELETE ? TLdbChange::Delete
                                                      : TLdbChange::Update;
    me->m_changes->push_back({kind, std::string(t->name), rowid});
}

int TLdb::Authorize(void* self, int action, const char* a, const char* b, const char* db, const char*)
{
    auto* me = static_cast<TLdb*>(self);
    auto refuse = [me](std::string why) {
        if (me->m_refusal.empty()) me->m_refusal = std::move(why);
        return SQLITE_DENY;
    };
    const std::string_view table = a ? a : "";
    const bool mainDb = !db || std::strcmp(db, "main") == 0;
    switch (action) {
        case SQLITE_SELECT:
            return SQLITE_OK;
        case SQLITE_FUNCTION:
            if (b && (IEq(b, "load_extension") || IEq(b, "sqlite_compileoption_get")))
                return refuse("Function " + std::string(b) + " is not available.");
            return SQLITE_OK;
        case SQLITE_READ:
            if (!mainDb || !LdbSchema::FindTable(table))
                return refuse("Table " + std::string(table) + " is not available.");
            return SQLITE_OK;
        case SQLITE_INSERT:
        case SQLITE_DELETE:
            if (!mainDb || !LdbSchema::FindTable(table))
                return refuse("Table " + std::string(table) + " is not available.");
            if (IEq(table, "T_User")) return refuse("Users are added and removed by the service only.");
            return SQLITE_OK;
        case SQLITE_UPDATE:
            if (!mainDb || !LdbSchema::FindTable(table))
                return refuse("Table " + std::string(table) + " is not available.");
            if (IEq(table, "T_User") && b && IsProtectedUserColumn(b))
                return refuse("Column " + std::string(b) + " of T_User is changed by the service only.");
            return SQLITE_OK;
        default:
            return refuse("This kind of statement is not allowed.");
    }
}

bool TLdb::RunClient(std::string_view sql, unsigned allowed, ClientResult& result)
{
    result = ClientResult{};
    m_refusal.clear();
    const SqlDialect::Translation tr = SqlDialect::Translate(sql, &LdbSchema::ColumnTypeOf);
    if (!tr.ok) return Fail(tr.error);
    result.kind = tr.kind;
    if (!(allowed & KindBit(tr.kind))) return Fail("This function does not run this kind of statement.");

    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    sqlite3_set_authorizer(m_db, &TLdb::Authorize, this);
    const int rc = sqlite3_prepare_v2(m_db, tr.sql.c_str(), static_cast<int>(tr.sql.size()), &raw, &tail);
    sqlite3_set_authorizer(m_db, nullptr, nullptr);
    TLdbStatement stmt(raw);
    if (rc != SQLITE_OK) return Fail(m_refusal.empty() ? sqlite3_errmsg(m_db) : m_refusal);
    if (!stmt) return Fail("Empty statement.");
    for (; tail && *tail; ++tail) {
        if (!std::isspace(static_cast<unsigned char>(*tail))) return Fail("Only one statement per call.");
    }
    const bool readOnly = sqlite3_stmt_readonly(stmt.get()) != 0;
    if ((tr.kind == SqlDialect::StatementKind::Select) != readOnly)
        return Fail("This function does not run this kind of statement.");

    m_deadline = std::chrono::steady_clock::now() + kStatementTimeLimit;
    bool ok = true;
    if (readOnly) {
        ok = Collect(stmt.get(), result.rows);
    } else {
        m_changes = &result.changes;
        int step;
        while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        }
        m_changes = nullptr;
        if (step != SQLITE_DONE) ok = Fail(m_refusal.empty() ? sqlite3_errmsg(m_db) : m_refusal);
    }
    m_deadline = {};
    return ok;
}

bool TLdb::Collect(sqlite3_stmt* stmt, TRecordSet& rows)
{
    rows.Clear();
    const int n = sqlite3_column_count(stmt);
    std::vector<std::vector<Cell>> data;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (static_cast<int>(data.size()) >= kMaxRows) return Fail("The result has too many rows.");
        std::vector<Cell>& row = data.emplace_back(n);
        for (int c = 0; c < n; ++c) {
            Cell& cell = row[c];
            cell.type = sqlite3_column_type(stmt, c);
            if (cell.type == SQLITE_INTEGER) cell.i = sqlite3_column_int64(stmt, c);
            if (cell.type == SQLITE_FLOAT) cell.f = sqlite3_column_double(stmt, c);
            if (cell.type == SQLITE_BLOB) {
                const void* p = sqlite3_column_blob(stmt, c);
                cell.s.assign(static_cast<const char*>(p), sqlite3_column_bytes(stmt, c));
            } else if (cell.type != SQLITE_NULL) {
                const unsigned char* p = sqlite3_column_text(stmt, c);
                cell.s.assign(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt, c));
            }
        }
    }
    if (rc != SQLITE_DONE) return Fail(m_refusal.empty() ? sqlite3_errmsg(m_db) : m_refusal);

    std::vector<TFieldKind> kinds(n);
    for (int c = 0; c < n; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        if (name && IsHiddenColumn(name)) {
            kinds[c] = TFieldKind::Text;
            for (auto& row : data) row[c] = Cell{};
            continue;
        }
        TFieldKind kind = KindOfDecl(sqlite3_column_decltype(stmt, c));
        if (kind == TFieldKind::Null) {
            // An expression: the first value decides; texts that are all instants stay instants.
            kind = TFieldKind::Text;
            for (const auto& row : data) {
                const Cell& cell = row[c];
                if (cell.type == SQLITE_NULL) continue;
                kind = cell.type == SQLITE_INTEGER ? TFieldKind::Integer
                       : cell.type == SQLITE_FLOAT ? TFieldKind::Float
                       : cell.type == SQLITE_BLOB  ? TFieldKind::Binary
                       : cell.s.size() == 23 && !SqlDialect::CanonicalDateTime(cell.s).empty()
                           ? TFieldKind::DateTime
                           : TFieldKind::Text;
                break;
            }
        }
        for (const auto& row : data) {
            if (row[c].type != SQLITE_NULL && !Fits(kind, row[c])) {
                kind = kind == TFieldKind::Integer && row[c].type == SQLITE_FLOAT ? TFieldKind::Float
                                                                                  : TFieldKind::Text;
                if (kind == TFieldKind::Text) break;
            }
        }
        kinds[c] = kind;
    }
    for (int c = 0; c < n; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        rows.AddColumn(name ? name : "", kinds[c]);
    }
    for (const auto& row : data) {
        rows.AppendRow();
        for (int c = 0; c < n; ++c) {
            if (row[c].type != SQLITE_NULL) rows.SetValue(c, ValueOf(kinds[c], row[c]));
        }
    }
    rows.First();
    return true;
}

bool TLdb::RowByKey(const LdbSchema::Table& table, std::int64_t key, TRecordSet& rows)
{
    TLdbStatement stmt =
        Prepare("SELECT * FROM " + std::string(table.name) + " WHERE " + std::string(table.key) + " = ?");
    if (!stmt) return false;
    sqlite3_bind_int64(stmt.get(), 1, key);
    return Collect(stmt.get(), rows);
}
