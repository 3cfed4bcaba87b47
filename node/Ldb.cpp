#include "Ldb.h"

#include "NodeText.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <cstring>

namespace {

bool Contains(std::string_view haystack, std::string_view needle)
{
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        if (IEq(haystack.substr(i, needle.size()), needle)) return true;
    }
    return false;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && IEq(text.substr(0, prefix.size()), prefix);
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && IEq(text.substr(text.size() - suffix.size()), suffix);
}

constexpr std::string_view kOwnPrefix = "kx_";

std::string ViewName(std::string_view table)
{
    return std::string(kOwnPrefix) + std::string(table);
}

// The table whose per-connection view `name` is, or null.
const LdbSchema::Table* ViewedTable(std::string_view name)
{
    if (!StartsWith(name, kOwnPrefix)) return nullptr;
    const LdbSchema::Table* t = LdbSchema::FindTable(name.substr(kOwnPrefix.size()));
    return t && t->Viewed() ? t : nullptr;
}

// Whether the authorizer's innermost view or trigger is one of the node's own for `table`. Only
// the node names objects "kx_…": the translator refuses such names and WITH (a common table
// expression would be reported under its own name).
bool NodeContext(const char* context, std::string_view table)
{
    return context && StartsWith(context, kOwnPrefix) && EndsWith(context, table);
}

// "p.a OR p.b" style lists: each column of `list` prefixed and joined.
std::string Joined(std::string_view list, std::string_view prefix, std::string_view separator)
{
    std::string out;
    for (std::string_view c : LdbSchema::ColumnList(list)) {
        if (!out.empty()) out += separator;
        out += std::string(prefix) + std::string(c);
    }
    return out;
}

// True when the caller is a user named by one of `list`'s columns.
std::string CallerIsOneOf(std::string_view list)
{
    std::string out = "(kx_caller() > 0 AND (";
    bool first = true;
    for (std::string_view c : LdbSchema::ColumnList(list)) {
        if (!first) out += " OR ";
        first = false;
        out += std::string(c) + " = kx_caller()";
    }
    return out + "))";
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

// A result's values row after row in one block: one allocation growing geometrically, not one
// per row.
struct CellTable {
    explicit CellTable(int columns) : width(static_cast<std::size_t>(columns)) {}
    std::size_t Rows() const { return width ? cells.size() / width : 0; }
    Cell& At(std::size_t row, int col) { return cells[row * width + static_cast<std::size_t>(col)]; }
    Cell* AppendRow()
    {
        cells.resize(cells.size() + width);
        return cells.data() + cells.size() - width;
    }

    std::size_t width;
    std::vector<Cell> cells;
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

// Takes the cell's bytes; a date-time cell already holds its canonical text.
TFieldValue ValueOf(TFieldKind kind, Cell& c)
{
    if (c.type == SQLITE_NULL) return {};
    switch (kind) {
        case TFieldKind::Integer:
            return TFieldValue::Integer(c.i);
        case TFieldKind::Float:
            return TFieldValue::Float(c.type == SQLITE_INTEGER ? static_cast<double>(c.i) : c.f);
        case TFieldKind::DateTime:
            return TFieldValue::DateTime(std::move(c.s));
        case TFieldKind::Binary:
            return TFieldValue::Binary(std::move(c.s));
        default:
            return TFieldValue::Text(std::move(c.s));
    }
}

// Whether every value of column c fits kind; for a date-time column a value stored in another
// spelling is given its canonical text when, and only when, every value fits.
bool ColumnFits(TFieldKind kind, CellTable& data, int c, std::size_t& firstMisfit)
{
    if (kind != TFieldKind::DateTime) {
        for (std::size_t r = 0; r < data.Rows(); ++r) {
            const Cell& cell = data.At(r, c);
            if (cell.type != SQLITE_NULL && !Fits(kind, cell)) {
                firstMisfit = r;
                return false;
            }
        }
        return true;
    }
    std::vector<std::pair<std::size_t, std::string>> respelled;
    char canonical[SqlDialect::kCanonicalDateTimeLength];
    for (std::size_t r = 0; r < data.Rows(); ++r) {
        const Cell& cell = data.At(r, c);
        if (cell.type == SQLITE_NULL) continue;
        if (cell.type != SQLITE_TEXT || !SqlDialect::CanonicalDateTimeTo(cell.s, canonical)) {
            firstMisfit = r;
            return false;
        }
        const std::string_view text(canonical, sizeof canonical);
        if (cell.s != text) respelled.emplace_back(r, text);
    }
    for (auto& [r, text] : respelled) data.At(r, c).s = std::move(text);
    return true;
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

namespace {
std::atomic<bool> g_fileShared{false};
}  // namespace

void TLdb::ShareFileWithOtherPrograms(bool shared)
{
    g_fileShared = shared;
}

const char* TLdb::VfsName()
{
    // "unix-excl" holds one lock for the process and the log's index on the heap; the process's
    // own connections share both, so the workers still read while one writes.
    return g_fileShared ? nullptr : "unix-excl";
}

bool TLdb::Open(const std::string& path)
{
    const int rc = sqlite3_open_v2(
        path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, VfsName());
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
    // Recursive triggers: the rows a REPLACE removes pass the owner triggers too.
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") ||
        !Exec("PRAGMA foreign_keys=OFF") || !Exec("PRAGMA recursive_triggers=ON"))
        return false;
    if (!Begin()) return false;
    for (const std::string& sql : LdbSchema::CreateStatements()) {
        if (!Exec(sql)) {
            Rollback();
            return false;
        }
    }
    return Commit() && CreateOwnerTriggers() && CreateClientViews();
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
    // kx_caller(): the caller's T_User key, for the views' row and column filters.
    auto caller = [](sqlite3_context* ctx, int, sqlite3_value**) {
        sqlite3_result_int64(ctx, *static_cast<const std::int64_t*>(sqlite3_user_data(ctx)));
    };
    if (sqlite3_create_function_v2(m_db, "kx_owner_ok", -1, SQLITE_UTF8, &m_caller, ownerOk, nullptr, nullptr,
                                   nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(m_db, "kx_caller", 0, SQLITE_UTF8, &m_caller, caller, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        return Fail(sqlite3_errmsg(m_db));
    const std::string raise = " BEGIN SELECT RAISE(ABORT, 'Only your own rows can be written.'); END";
    for (const LdbSchema::Table& table : LdbSchema::Tables()) {
        const LdbSchema::Access& a = table.access;
        const std::string t(table.name);
        if (!Exec("CREATE TEMP TRIGGER IF NOT EXISTS kx_own_ins_" + t + " BEFORE INSERT ON main." + t +
                  " WHEN NOT kx_owner_ok(" + Joined(a.insertOwner, "NEW.", ",") + ")" + raise) ||
            !Exec("CREATE TEMP TRIGGER IF NOT EXISTS kx_own_upd_" + t + " BEFORE UPDATE ON main." + t +
                  " WHEN NOT (kx_owner_ok(" + Joined(a.writers, "OLD.", ",") + ") AND kx_owner_ok(" +
                  Joined(a.writers, "NEW.", ",") + "))" + raise) ||
            !Exec("CREATE TEMP TRIGGER IF NOT EXISTS kx_own_del_" + t + " BEFORE DELETE ON main." + t +
                  " WHEN NOT kx_owner_ok(" + Joined(a.writers, "OLD.", ",") + ")" + raise))
            return false;
    }
    return true;
}

bool TLdb::CreateClientViews()
{
    for (const LdbSchema::Table& table : LdbSchema::Tables()) {
        if (!table.Viewed()) continue;
        const LdbSchema::Access& a = table.access;
        const std::string t(table.name), view = ViewName(table.name), key(table.key);
        std::string columns, names, values, updates;
        for (const LdbSchema::Column& c : table.columns) {
            const std::string name(c.name);
            if (!columns.empty()) columns += ", ";
            if (LdbSchema::InList(a.hiddenColumns, name))
                columns += "NULL AS " + name;
            else if (LdbSchema::InList(a.ownerColumns, name))
                columns += "CASE WHEN " + CallerIsOneOf(a.writers) + " THEN " + name + " END AS " + name;
            else
                columns += name;
            names += (names.empty() ? "" : ", ") + name;
            values += (values.empty() ? "NEW." : ", NEW.") + name;
        }
        // One UPDATE per column that the statement changed, the key last: a column the view
        // shows as NULL (hidden, or another's) is never written back from it.
        std::vector<std::string_view> order;
        for (const LdbSchema::Column& c : table.columns) {
            if (c.name != table.key) order.push_back(c.name);
        }
        order.push_back(table.key);
        for (std::string_view c : order) {
            if (LdbSchema::InList(a.nodeColumns, c)) continue;
            const std::string name(c);
            updates += " UPDATE " + t + " SET " + name + " = NEW." + name + " WHERE " + key + " = OLD." +
                       key + " AND NEW." + name + " IS NOT OLD." + name + ";";
        }
        const std::string rows = a.readers.empty() ? "" : " WHERE " + CallerIsOneOf(a.readers);
        // The bodies name the table unqualified: TEMP triggers may not qualify, and no TEMP
        // object carries a table's own name.
        if (!Exec("CREATE TEMP VIEW IF NOT EXISTS " + view + " AS SELECT " + columns + " FROM main." + t +
                  rows) ||
            !Exec("CREATE TEMP TRIGGER IF NOT EXISTS kx_io_ins_" + t + " INSTEAD OF INSERT ON " + view +
                  " BEGIN INSERT INTO " + t + " (" + names + ") VALUES (" + values + "); END") ||
            !Exec("CREATE TEMP TRIGGER IF NOT EXISTS kx_io_upd_" + t + " INSTEAD OF UPDATE ON " + view +
                  " BEGIN" + updates + " END") ||
            !Exec("CREATE TEMP TRIGGER IF NOT EXISTS kx_io_del_" + t + " INSTEAD OF DELETE ON " + view +
                  " BEGIN DELETE FROM " + t + " WHERE " + key + " = OLD." + key + "; END"))
            return false;
    }
    return true;
}

std::int64_t TLdb::UserKeyOf(const std::string& loginName)
{
    TLdbStatement s = Prepare("SELECT UserId FROM main.T_User WHERE LoginName = ?");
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

void TLdb::BeginTimeBudget()
{
    m_deadline = std::chrono::steady_clock::now() + m_limits.sqlStatementTime;
    m_budget = true;
}

void TLdb::EndTimeBudget()
{
    m_deadline = {};
    m_budget = false;
}

int TLdb::Progress(void* self)
{
    auto* me = static_cast<TLdb*>(self);
    if (me->m_changes && me->m_changes->size() > static_cast<std::size_t>(me->m_limits.sqlMaxChangedRows))
        return 1;  // the update hook has said why
    if (me->m_deadline == std::chrono::steady_clock::time_point{}) return 0;
    if (std::chrono::steady_clock::now() < me->m_deadline) return 0;
    if (me->m_refusal.empty()) me->m_refusal = NodeRefusal::kStatementTooSlow;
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
    // Past the limit the progress handler stops the statement; the list stops growing here.
    if (me->m_changes->size() > static_cast<std::size_t>(me->m_limits.sqlMaxChangedRows)) {
        if (me->m_refusal.empty()) me->m_refusal = NodeRefusal::kTooManyChanges;
        return;
    }
    // A change written through a view arrives once per column; it is one change of the row.
    if (!me->m_changes->empty()) {
        const TLdbChange& last = me->m_changes->back();
        if (last.op == kind && last.key == rowid && last.table == t->name) return;
    }
    me->m_changes->push_back({kind, std::string(t->name), rowid});
}

int TLdb::Authorize(void* self, int action, const char* a, const char* b, const char* db, const char* context)
{
    auto* me = static_cast<TLdb*>(self);
    auto refuse = [me](std::string why) {
        if (me->m_refusal.empty()) me->m_refusal = std::move(why);
        return SQLITE_DENY;
    };
    const std::string_view name = a ? a : "";
    const std::string_view column = b ? b : "";
    const bool tempDb = db && std::strcmp(db, "temp") == 0;
    const bool mainDb = !db || std::strcmp(db, "main") == 0;
    const auto unavailable = [&] { return refuse("Table " + std::string(name) + " is not available."); };

    // The table a read or write reaches: one of LDB's directly, or through the node's view of it.
    const LdbSchema::Table* table = nullptr;
    bool direct = false;
    if (action == SQLITE_READ || action == SQLITE_INSERT || action == SQLITE_DELETE ||
        action == SQLITE_UPDATE) {
        if (tempDb) {
            table = ViewedTable(name);
        } else if (mainDb) {
            table = LdbSchema::FindTable(name);
            direct = true;
        }
        if (!table) return unavailable();
        // A private table's rows are reached only through the node's view and its triggers. Once
        // SQLite has flattened a view into the statement it reports, without a context, that it
        // reads the table for no column (a count, a rowid): harmless, and a client cannot name
        // the table itself (the translator renames every name of it).
        const bool noColumn = action == SQLITE_READ && column.empty();
        if (direct && table->Viewed() && !noColumn && !NodeContext(context, table->name))
            return unavailable();
        // A caller without a site login reads the freight board and nothing else.
        if (me->m_caller == kNoUser && !table->access.anonymous) return unavailable();
    }
    switch (action) {
        case SQLITE_SELECT:
            return SQLITE_OK;
        case SQLITE_FUNCTION:
            if (b && (IEq(b, "load_extension") || IEq(b, "sqlite_compileoption_get")))
                return refuse("Function " + std::string(b) + " is not available.");
            return SQLITE_OK;
        case SQLITE_READ:
            // NULL in place of the value, through any expression that reads it. (The view shows
            // NULL already; its column in a trigger is the value a statement writes.)
            if (direct && LdbSchema::InList(table->access.hiddenColumns, column)) return SQLITE_IGNORE;
            return SQLITE_OK;
        case SQLITE_INSERT:
        case SQLITE_DELETE:
            if (IEq(table->name, "T_User")) return refuse("Users are added and removed by the service only.");
            return SQLITE_OK;
        case SQLITE_UPDATE:
            if (LdbSchema::InList(table->access.nodeColumns, column))
                return refuse("Column " + std::string(column) + " of " + std::string(table->name) +
                              " is changed by the service only.");
            return SQLITE_OK;
        default:
            return refuse("This kind of statement is not allowed.");
    }
}

bool TLdb::TranslateClient(std::string_view sql, SqlDialect::Translation& tr)
{
    m_refusal.clear();
    m_lastClientStatement.assign(sql);
    SqlDialect::Options options;
    options.columns = &LdbSchema::ColumnTypeOf;
    options.renameTable = [](std::string_view name) {
        const LdbSchema::Table* t = LdbSchema::FindTable(name);
        return t && t->Viewed() ? ViewName(t->name) : std::string();
    };
    options.maxBytes = m_limits.sqlMaxStatementBytes;
    options.maxDepth = m_limits.sqlMaxNestingDepth;
    tr = SqlDialect::Translate(sql, options);
    return tr.ok || Fail(tr.error);
}

bool TLdb::RunWrappedSelect(std::string_view sql, const std::string& before, const std::string& after,
                            bool withoutOrder, TRecordSet& rows)
{
    SqlDialect::Translation tr;
    if (!TranslateClient(sql, tr)) return false;
    if (tr.kind != SqlDialect::StatementKind::Select)
        return Fail("This function does not run this kind of statement.");
    // The translation is one balanced statement without comments or ";": it cannot close the
    // parentheses around it. The authorizer checks the whole as it checks the statement alone.
    if (withoutOrder && tr.orderByAt != std::string::npos) tr.sql.resize(tr.orderByAt);
    tr.sql = before + "(" + tr.sql + ")" + after;
    ClientResult result;
    if (!RunAuthorized(tr, result)) return false;
    rows = std::move(result.rows);
    return true;
}

bool TLdb::CountClient(std::string_view sql, std::int64_t& rows)
{
    TRecordSet count;
    // Without its order the statement folds into the count, which then reads an index alone
    // where one serves the statement's conditions.
    if (!RunWrappedSelect(sql, "SELECT count(*) FROM ", "", true, count)) return false;
    rows = count.RowCount() == 1 ? count.Value(0, 0).AsInteger() : 0;
    return true;
}

bool TLdb::PageClient(std::string_view sql, std::int64_t offset, int count, TRecordSet& rows)
{
    return RunWrappedSelect(sql, "SELECT * FROM ",
                            " LIMIT " + std::to_string(count) + " OFFSET " + std::to_string(offset), false,
                            rows);
}

bool TLdb::RunClient(std::string_view sql, unsigned allowed, ClientResult& result)
{
    result = ClientResult{};
    SqlDialect::Translation tr;
    if (!TranslateClient(sql, tr)) return false;
    result.kind = tr.kind;
    if (!(allowed & KindBit(tr.kind))) return Fail("This function does not run this kind of statement.");

    // A write outside a caller's transaction gets its own, so that a write refused after it ran
    // (too many rows) leaves nothing behind. Taken before the authorizer, which refuses BEGIN.
    const bool ownTransaction =
        tr.kind != SqlDialect::StatementKind::Select && sqlite3_get_autocommit(m_db) != 0;
    if (ownTransaction && !Begin()) return false;
    const bool ok = RunAuthorized(tr, result);
    if (!ownTransaction) return ok;
    if (!ok) {
        const std::string why = m_error;
        Rollback();
        return Fail(why);
    }
    if (Commit()) return true;
    const std::string why = m_error;
    Rollback();
    return Fail(why);
}

bool TLdb::RunAuthorized(const SqlDialect::Translation& tr, ClientResult& result)
{
    // Installed until the statement is finished: a statement that SQLite prepares again while
    // it runs (the schema changed) is checked again.
    struct AuthorizerScope {
        sqlite3* db;
        AuthorizerScope(sqlite3* d, TLdb* me) : db(d) { sqlite3_set_authorizer(db, &TLdb::Authorize, me); }
        ~AuthorizerScope() { sqlite3_set_authorizer(db, nullptr, nullptr); }
    } authorizer(m_db, this);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, tr.sql.c_str(), static_cast<int>(tr.sql.size()), &raw, &tail);
    TLdbStatement stmt(raw);
    if (rc != SQLITE_OK) return Fail(m_refusal.empty() ? sqlite3_errmsg(m_db) : m_refusal);
    if (!stmt) return Fail("Empty statement.");
    for (; tail && *tail; ++tail) {
        if (!std::isspace(static_cast<unsigned char>(*tail))) return Fail("Only one statement per call.");
    }
    const bool readOnly = sqlite3_stmt_readonly(stmt.get()) != 0;
    if ((tr.kind == SqlDialect::StatementKind::Select) != readOnly)
        return Fail("This function does not run this kind of statement.");

    const bool ownClock = !m_budget;
    if (ownClock) m_deadline = std::chrono::steady_clock::now() + m_limits.sqlStatementTime;
    const bool ok = readOnly ? Collect(stmt.get(), result.rows) : RunWrite(stmt.get(), result);
    if (ownClock) m_deadline = {};
    return ok;
}

bool TLdb::RunWrite(sqlite3_stmt* stmt, ClientResult& result)
{
    m_changes = &result.changes;
    int step;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    m_changes = nullptr;
    if (result.changes.size() > static_cast<std::size_t>(m_limits.sqlMaxChangedRows))
        return Fail(std::string(NodeRefusal::kTooManyChanges));
    if (step != SQLITE_DONE) return Fail(m_refusal.empty() ? sqlite3_errmsg(m_db) : m_refusal);
    return true;
}

bool TLdb::Collect(sqlite3_stmt* stmt, TRecordSet& rows)
{
    rows.Clear();
    const int n = sqlite3_column_count(stmt);
    CellTable data(n);
    int rc;
    std::size_t bytes = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (data.Rows() >= static_cast<std::size_t>(m_limits.sqlMaxResultRows))
            return Fail(std::string(NodeRefusal::kTooManyRows));
        Cell* row = data.AppendRow();
        bytes += 8 * static_cast<std::size_t>(n);  // a number, or a text's length, per value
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
            bytes += cell.s.size();
        }
        if (bytes > m_limits.sqlMaxResultBytes) return Fail(std::string(NodeRefusal::kTooManyBytes));
    }
    if (rc != SQLITE_DONE) return Fail(m_refusal.empty() ? sqlite3_errmsg(m_db) : m_refusal);

    std::vector<TFieldKind> kinds(n);
    for (int c = 0; c < n; ++c) {
        TFieldKind kind = KindOfDecl(sqlite3_column_decltype(stmt, c));
        if (kind == TFieldKind::Null) {
            // An expression: the first value decides; texts that are all instants stay instants.
            kind = TFieldKind::Text;
            for (std::size_t r = 0; r < data.Rows(); ++r) {
                const Cell& cell = data.At(r, c);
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
        // A misfit widens the kind (an integer column with a float value becomes a float one,
        // anything else text) and the values are checked again against the wider kind.
        std::size_t misfit = 0;
        while (kind != TFieldKind::Text && !ColumnFits(kind, data, c, misfit)) {
            kind = kind == TFieldKind::Integer && data.At(misfit, c).type == SQLITE_FLOAT ? TFieldKind::Float
                                                                                          : TFieldKind::Text;
        }
        kinds[c] = kind;
    }
    for (int c = 0; c < n; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        rows.AddColumn(name ? name : "", kinds[c]);
    }
    for (std::size_t r = 0; r < data.Rows(); ++r) {
        rows.AppendRow();
        for (int c = 0; c < n; ++c) {
            Cell& cell = data.At(r, c);
            if (cell.type != SQLITE_NULL) rows.SetValue(c, ValueOf(kinds[c], cell));
        }
    }
    rows.First();
    return true;
}

bool TLdb::RowByKey(const LdbSchema::Table& table, std::int64_t key, TRecordSet& rows)
{
    TLdbStatement stmt = Prepare("SELECT * FROM main." + std::string(table.name) + " WHERE " +
                                 std::string(table.key) + " = ?");
    if (!stmt) return false;
    sqlite3_bind_int64(stmt.get(), 1, key);
    return Collect(stmt.get(), rows);
}
