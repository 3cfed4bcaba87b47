/*
 * Describes LDB's tables in code and derives from that one list the SQL that creates them, a
 * per-table Access rule and a SqlDialect type for each column name. MakeTables gives each table
 * its name, key column, whether the key autoincrements, its typed columns and its indexes.
 * WithAccess attaches the Access rules by table name, and Tables() builds the combined list once
 * and returns the same vector from then on. FindTable, ColumnTypeOf and CreateStatements all read
 * that vector, while ColumnList and InList parse comma-separated column lists like those in the
 * index and access entries.
 */
#include "LdbSchema.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace LdbSchema {
namespace {

// Lower-cases byte by byte through unsigned char, so bytes above 127 reach tolower without
// undefined behaviour; every case-insensitive name match below goes through it.
std::string Lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

constexpr std::string_view I = "INTEGER";
constexpr std::string_view T = "TEXT";
constexpr std::string_view D = "DATETIME";

// Each entry is, in order: table name, key column, whether the key autoincrements, columns with
// their declared types, and indexes as comma-separated column lists (an empty list makes none);
// the access rule is added by WithAccess.
std::vector<Table> MakeTables()
{
    return {
        {"T_User",
         "UserId",
         true,
         {{"UserId", I},
          {"LoginName", T},
          {"LoginPassWord", T},
          {"UserName", T},
          {"UserGradeId", I},
          {"UserClassId", I},
          {"coin", I},
          {"UserCompany", T},
          {"UserHeadArea", T},
          {"UserEmail", T},
          {"UserPhone", T},
          {"Cellphone", T},
          {"Fax", T},
          {"QQ", T},
          {"AddTime", D}},
         {}},
        {"T_UserInfo",
         "UserId",
         false,
         {{"UserId", I},
          {"CompanySummary", T},
          {"LicenseNo", T},
          {"Provices", I},
          {"City", I},
          {"County", I}},
         {}},
        {"T_SourceInformation",
         "InforId",
         true,
         {{"InforId", I},    {"StartArea", I},   {"ArrivedArea", I}, {"FoodName", T}, {"TransClass", I},
          {"Weight", T},     {"Volume", T},      {"Number", T},      {"Unit", I},     {"FoodClass", I},
          {"Note1", I},      {"Note2", T},       {"InforNote", T},   {"UserId", I},   {"AddTime", D},
          {"Mileage", T},    {"Inquires", I},    {"IsPass", I},      {"Grade", I},    {"IsComplete", I},
          {"InsertTime", D}, {"ContartName", T}, {"Phone", T},       {"Mobile", T},   {"RefreshTime", I},
          {"RefreshNum", I}},
         {"AddTime", "StartArea,ArrivedArea", "UserId"}},
        {"T_CarInformation",
         "InforId",
         true,
         {{"InforId", I},     {"Title", T},       {"StartArea", I}, {"ArrivedArea", I}, {"CarItemId", I},
          {"CarNote", T},     {"UserId", I},      {"CarState", I},  {"Grade", I},       {"IsComplete", I},
          {"Inquires", I},    {"IsChange", I},    {"AddTime", D},   {"Unit", I},        {"IsPass", I},
          {"CarWeight", T},   {"CarLength", T},   {"CarNumber", T}, {"InsertTime", D},  {"Mileage", T},
          {"StartNumber", I}, {"ContactUser", T}, {"Phone", T},     {"mobile", T},      {"RefreshTime", I},
          {"RefreshNum", I}},
         {"AddTime", "StartArea,ArrivedArea", "UserId"}},
        {"T_SpecialLine",
         "Sid",
         true,
         {{"Sid", I},        {"StartArea", I},    {"ArrivedArea", I},   {"UserId", I},
          {"AddTime", D},    {"OneWay", I},       {"CargoType", I},     {"PackWay", I},
          {"LineName", T},   {"Requirement", T},  {"Introductions", T}, {"Unit", I},
          {"StartUrl", T},   {"ArrivedUrl", T},   {"StartMan", T},      {"ArrivedMan", T},
          {"StartPhone", T}, {"ArrivedPhone", T}, {"StartMobile", T},   {"ArrivedMobile", T},
          {"Pass", T},       {"ExpressPrice", T}, {"TakeTime", T}},
         {"AddTime", "StartArea,ArrivedArea", "UserId"}},
        {"T_OrderCondition",
         "ID",
         true,
         {{"ID", I},
          {"UserID", I},
          {"StartArea", I},
          {"ArrivedArea", I},
          {"Type", I},
          {"BeginTime", D},
          {"EndTime", D},
          {"OrderObject", I},
          {"OrderWay", I},
          {"UpdateNumber", I},
          {"SMoney", T},
          {"Status", I},
          {"UpdateTime", D},
          {"IsRound", I},
          {"AddTime", D}},
         {"UserID,Type", "StartArea,ArrivedArea"}},
        {"T_Activity",
         "ID",
         true,
         {{"ID", I},
          {"Title", T},
          {"Contents", T},
          {"Uid", I},
          {"AddTime", D},
          {"TypeID", I},
          {"Url", T},
          {"isRed", I},
          {"FromUid", I}},
         {"TypeID,FromUid", "Uid"}},
        {"T_SendOther",
         "ID",
         true,
         {{"ID", I},
          {"UserId", I},
          {"SendPhone", T},
          {"SendContent", T},
          {"Status", I},
          {"SMoney", T},
          {"AddTime", D}},
         {"UserId"}},
    };
}

// Private: site messages (sender Uid, addressee FromUid; favourites and records carry only Uid),
// subscriptions, text messages. Public to users: the freight board's entries and the publisher's
// profile, except his balance and never the password digest. Public to anonymous callers (a
// middleware user without a site login): the freight board's entries alone. The service account
// never gets this far: the task handler lets it run the login look-up and nothing else.
std::vector<Table> WithAccess(std::vector<Table> tables)
{
    struct Rule {
        std::string_view table;
        Access access;
    };
    static constexpr Rule kRules[] = {
        {"T_User",
         {"UserId", "UserId", "", "coin", "LoginPassWord", "UserId,LoginName,UserGradeId,UserClassId,coin"}},
        {"T_UserInfo", {"UserId", "UserId", "", "", "", ""}},
        {"T_SourceInformation", {"UserId", "UserId", "", "", "", "", true}},
        {"T_CarInformation", {"UserId", "UserId", "", "", "", "", true}},
        {"T_SpecialLine", {"UserId", "UserId", "", "", "", "", true}},
        {"T_OrderCondition", {"UserID", "UserID", "UserID", "", "", ""}},
        {"T_SendOther", {"UserId", "UserId", "UserId", "", "", ""}},
        {"T_Activity", {"Uid", "Uid,FromUid", "Uid,FromUid", "", "", ""}},
    };
    // Names are matched exactly and case-sensitively; a table without a rule keeps the Access it
    // was built with, and of two rules for one table the later would win. Each of the eight tables
    // here has exactly one rule.
    for (Table& t : tables) {
        for (const Rule& r : kRules) {
            if (r.table == t.name) t.access = r.access;
        }
    }
    return tables;
}

}  // namespace

// Splits on commas without trimming: "StartArea,ArrivedArea" gives two names, "a,,b" gives an
// empty middle one, an empty list gives none, and "a," gives only "a" because the loop stops once
// nothing is left. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> ColumnList(std::string_view list)
{
    std::vector<std::string_view> out;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        out.push_back(list.substr(0, comma));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

bool InList(std::string_view list, std::string_view column)
{
    const std::string wanted = Lower(column);
    for (std::string_view c : ColumnList(list)) {
        if (Lower(c) == wanted) return true;
    }
    return false;
}

// Built on the first call and kept for the program's life; a function-local static is initialised
// once even with several threads, so the pointers FindTable returns stay valid.
const std::vector<Table>& Tables()
{
    static const std::vector<Table> tables = WithAccess(MakeTables());
    return tables;
}

const Table* FindTable(std::string_view name)
{
    const std::string wanted = Lower(name);
    for (const Table& t : Tables()) {
        if (Lower(t.name) == wanted) return &t;
    }
    return nullptr;
}

// True when the declaration contains "date" or "time" anywhere, in any case: DATETIME, DATE and
// TIMESTAMP all count.
bool IsDateTimeDecl(std::string_view decl)
{
    const std::string d = Lower(decl);
    return d.find("date") != std::string::npos || d.find("time") != std::string::npos;
}

// Types a column by its name alone, across every table; the map is built once with lower-cased
// keys, so UserID and UserId share an entry, and a name that no table has is Unknown.
SqlDialect::ColumnType ColumnTypeOf(std::string_view column)
{
    static const std::map<std::string, SqlDialect::ColumnType> types = [] {
        std::map<std::string, SqlDialect::ColumnType> m;
        for (const Table& t : Tables()) {
            for (const Column& c : t.columns) {
                using Type = SqlDialect::ColumnType;
                const Type type = c.decl == I ? Type::Number : c.decl == D ? Type::DateTime : Type::Text;
                auto [it, fresh] = m.emplace(Lower(c.name), type);
                if (fresh || it->second == type) continue;
                // A name that is a date-time in one table and a text in another is a text: its
                // quoted values are then kept as typed, and "+" still joins it.
                const bool texts = (it->second == Type::Text || it->second == Type::DateTime) &&
                                   (type == Type::Text || type == Type::DateTime);
                // Any conflict involving a Number yields Unknown, and Unknown never changes back:
                // once it is stored, no later type equals it and texts stays false.
                it->second = texts ? Type::Text : Type::Unknown;
            }
        }
        return m;
    }();
    const auto it = types.find(Lower(column));
    return it == types.end() ? SqlDialect::ColumnType::Unknown : it->second;
}

// Yields each table's CREATE TABLE followed by that table's CREATE INDEX statements, so an index
// never comes before its table. IF NOT EXISTS leaves a table that already exists as it is, even if
// its columns differ from this list.
std::vector<std::string> CreateStatements()
{
    std::vector<std::string> out;
    for (const Table& t : Tables()) {
        std::string sql = "CREATE TABLE IF NOT EXISTS " + std::string(t.name) + " (";
        bool first = true;
        for (const Column& c : t.columns) {
            if (!first) sql += ", ";
            first = false;
            sql += std::string(c.name) + " " + std::string(c.decl);
            // Every key here is declared INTEGER, so it becomes SQLite's alias for the rowid that
            // TLdbChange reports; AUTOINCREMENT also keeps a deleted row's key from being handed
            // out again. T_UserInfo is the only table without it.
            if (c.name == t.key) sql += t.autoKey ? " PRIMARY KEY AUTOINCREMENT" : " PRIMARY KEY";
            if (c.name == "LoginName") sql += " COLLATE NOCASE UNIQUE";
        }
        sql += ")";
        out.push_back(std::move(sql));
        for (std::string_view cols : t.indexes) {
            // Example: T_OrderCondition's "UserID,Type" becomes ix_T_OrderCondition_UserID_Type;
            // the commas are replaced so that the name is one identifier.
            std::string name = "ix_" + std::string(t.name) + "_" + std::string(cols);
            std::replace(name.begin(), name.end(), ',', '_');
            out.push_back("CREATE INDEX IF NOT EXISTS " + name + " ON " + std::string(t.name) + " (" +
                          std::string(cols) + ")");
        }
    }
    return out;
}

}  // namespace LdbSchema
