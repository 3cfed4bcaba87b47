#include "CacheInsert.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "RecordSet.h"
#include "SqlText.h"

#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace {

enum class TPlace { Quoted, Time, Number };

struct TColumn {
    const char* name;
    TPlace place;
};

// An empty server time would leave a hole in the value list and lose the row; it is stored as a
// null time instead.
std::string TimeExpr(const std::string& value)
{
    return value.empty() ? std::string("NULL") : SqlDateTimeExpr(value);
}

// The values of the current row, comma-separated, in column order.
std::optional<std::string> ValueList(const TRecordSet& records, const TColumn* first, const TColumn* last)
{
    std::string list;
    for (const TColumn* column = first; column != last; ++column) {
        const std::string value = VariantText(records.FieldByName(column->name));
        if (!list.empty()) list += ",";
        switch (column->place) {
            case TPlace::Quoted:
                list += SqlQuote(value);
                break;
            case TPlace::Time:
                list += TimeExpr(value);
                break;
            case TPlace::Number: {
                const auto number = SqlNumber(value);
                if (!number) return std::nullopt;
                list += *number;
                break;
            }
        }
    }
    return list;
}

std::optional<std::string> Statement(const std::string& head, const TRecordSet& records, const TColumn* first,
                                     const TColumn* last)
{
    auto values = ValueList(records, first, last);
    if (!values) return std::nullopt;
    return head + *values + ")";
}

std::optional<std::string> Statement(const std::string& head, const TRecordSet& records,
                                     std::initializer_list<TColumn> columns)
{
    return Statement(head, records, columns.begin(), columns.end());
}

// Whether a time is already "yyyy-MM-dd HH:mm:ss.zzz", the form the wire's date-time values take:
// such a text is its own cache form, without taking it apart and putting it together again.
bool IsCanonicalTime(std::string_view text)
{
    constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd";
    if (text.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
    }
    return true;
}

constexpr TPlace Q = TPlace::Quoted;
constexpr TPlace T = TPlace::Time;
constexpr TPlace N = TPlace::Number;

// The rows of the two-day loads: the statement's head and its columns, in value order.
struct TLoadedShape {
    const char* head;
    std::vector<TColumn> columns;
};

const TLoadedShape kLoadedShapes[] = {
    {"insert into "
     "T_SourceInformation([InforId],[StartArea],[ArrivedArea],[FoodName],[Note1],[Note2],[InforNote],"
     "[UserId],[Addtime],[Inquires],[IsPass],[Grade],[IsComplete],[InsertTime]) values(",
     {{"InforId", Q},
      {"StartArea", Q},
      {"ArrivedArea", Q},
      {"FoodName", Q},
      {"Note1", Q},
      {"Note2", Q},
      {"InforNote", Q},
      {"UserId", Q},
      {"Addtime", T},
      {"Inquires", Q},
      {"IsPass", Q},
      {"Grade", Q},
      {"IsComplete", Q},
      {"InsertTime", T}}},
    {"insert into "
     "T_CarInformation([InforId],[StartArea],[ArrivedArea],[CarItemId],[CarNote],[UserId],[CarState],"
     "[Grade],[IsComplete],[Inquires],[IsChange],[Title],[AddTime],[Unit],[IsPass],[CarWeight],[CarLength]"
     ","
     "[CarNumber],[InsertTime],[Mileage]) values(",
     {{"InforId", Q},   {"StartArea", Q}, {"ArrivedArea", Q}, {"CarItemId", Q},  {"CarNote", Q},
      {"UserId", Q},    {"CarState", Q},  {"Grade", Q},       {"IsComplete", Q}, {"Inquires", Q},
      {"IsChange", Q},  {"Title", Q},     {"AddTime", T},     {"Unit", Q},       {"IsPass", Q},
      {"CarWeight", Q}, {"CarLength", Q}, {"CarNumber", Q},   {"InsertTime", T}, {"Mileage", Q}}},
    {"insert into T_SpecialLine([Sid],[StartArea],[ArrivedArea],[UserId],[OneWay],[CargoType],[PackWay],"
     "[LineName],[Requirement],[Introductions],[Unit],[AddTime]) values(",
     {{"Sid", N},
      {"StartArea", N},
      {"ArrivedArea", N},
      {"UserId", N},
      {"OneWay", Q},
      {"CargoType", Q},
      {"PackWay", Q},
      {"LineName", Q},
      {"Requirement", Q},
      {"Introductions", Q},
      {"Unit", Q},
      {"AddTime", T}}},
};

const TLoadedShape& Shape(TCacheKind kind)
{
    return kLoadedShapes[static_cast<int>(kind)];
}

std::optional<std::string> LoadedStatement(TCacheKind kind, const TRecordSet& records)
{
    const TLoadedShape& shape = Shape(kind);
    return Statement(shape.head, records, shape.columns.data(), shape.columns.data() + shape.columns.size());
}

}  // namespace

std::optional<std::string> LoadedSourceInsertSql(const TRecordSet& records)
{
    return LoadedStatement(TCacheKind::Source, records);
}

std::optional<std::string> LoadedCarInsertSql(const TRecordSet& records)
{
    return LoadedStatement(TCacheKind::Car, records);
}

std::optional<std::string> LoadedSpecialLineInsertSql(const TRecordSet& records)
{
    return LoadedStatement(TCacheKind::SpecialLine, records);
}

TLoadedRowInsert::TLoadedRowInsert(TCacheKind kind, const TRecordSet& records) : m_records(records)
{
    const TLoadedShape& shape = Shape(kind);
    m_sql = shape.head;
    for (const TColumn& column : shape.columns) {
        if (m_sql.back() != '(') m_sql += ",";
        // The same expression the statement text places around a time.
        m_sql += column.place == TPlace::Time ? "strftime('%Y-%m-%d %H:%M:%S',?)" : "?";
        m_columns.push_back({records.ColumnIndex(column.name), static_cast<int>(column.place)});
    }
    m_sql += ")";
}

bool TLoadedRowInsert::Values(int row, std::vector<TCacheValue>& values) const
{
    values.resize(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const auto [col, place] = m_columns[i];
        std::string value = col < 0 ? std::string() : VariantText(m_records.Value(row, col));
        TCacheValue& v = values[i];
        v.kind = TCacheValue::Kind::Text;
        switch (static_cast<TPlace>(place)) {
            case TPlace::Quoted:
                v.text = std::move(value);
                break;
            case TPlace::Time:
                // An empty server time is stored as a null time.
                if (value.empty()) v.kind = TCacheValue::Kind::Null;
                v.text = IsCanonicalTime(value) ? std::move(value) : SqlDateTimeText(value);
                break;
            case TPlace::Number: {
                const auto number = SqlNumber(value);
                if (!number) return false;
                char* end = nullptr;
                const long long integer = std::strtoll(number->c_str(), &end, 10);
                if (end && *end == '\0') {
                    v.kind = TCacheValue::Kind::Integer;
                    v.integer = integer;
                } else {
                    v.text = *number;
                }
                break;
            }
        }
    }
    return true;
}

std::optional<std::string> PushedRowInsertSql(const std::string& kind, const TRecordSet& records)
{
    if (kind == "1")
        return Statement(
            "INSERT INTO "
            "[T_SourceInformation]([InforId],[StartArea],[ArrivedArea],[FoodName],[TransClass],[Weight]"
            ",[Volume],[Number],[Unit],[FoodClass],[Note1],[Note2] ,[InforNote],[UserId],[Addtime] ,[Mileage]"
            ",[Inquires] ,[IsPass] ,[Grade],[IsComplete],[InsertTime]) VALUES (",
            records,
            {{"InforId", Q},   {"StartArea", Q}, {"ArrivedArea", Q}, {"FoodName", Q}, {"TransClass", Q},
             {"Weight", Q},    {"Volume", Q},    {"Number", Q},      {"Unit", Q},     {"FoodClass", Q},
             {"Note1", Q},     {"Note2", Q},     {"InforNote", Q},   {"UserId", Q},   {"Addtime", T},
             {"Mileage", Q},   {"Inquires", Q},  {"IsPass", Q},      {"Grade", Q},    {"IsComplete", Q},
             {"InsertTime", T}});
    if (kind == "2")
        return Statement(
            "INSERT INTO [T_CarInformation] "
            "([InforId],[Title],[StartArea],[ArrivedArea],[CarItemId],[CarNote]"
            " ,[UserId],[AddTime],[Mileage],[Inquires],[IsChange],[Unit],[IsPass],[CarWeight],[CarLength],["
            "CarNumber]"
            ",[CarState],[Grade],[IsComplete],[InsertTime]) VALUES (",
            records,
            {{"InforId", Q},   {"Title", Q},    {"StartArea", Q}, {"ArrivedArea", Q}, {"CarItemId", Q},
             {"CarNote", Q},   {"UserId", Q},   {"AddTime", T},   {"Mileage", Q},     {"Inquires", Q},
             {"IsChange", Q},  {"Unit", Q},     {"IsPass", Q},    {"CarWeight", Q},   {"CarLength", Q},
             {"CarNumber", Q}, {"CarState", Q}, {"Grade", Q},     {"IsComplete", Q},  {"InsertTime", T}});
    if (kind == "3")
        return Statement(
            "INSERT INTO "
            "[T_SpecialLine]([Sid],[StartArea],[ArrivedArea],[UserId],[AddTime],[OneWay],[CargoType],"
            "[PackWay],[LineName],[Requirement],[Introductions],[Unit]) VALUES (",
            records,
            {{"Sid", Q},
             {"StartArea", Q},
             {"ArrivedArea", Q},
             {"UserId", Q},
             {"AddTime", T},
             {"OneWay", Q},
             {"CargoType", Q},
             {"PackWay", Q},
             {"LineName", Q},
             {"Requirement", Q},
             {"Introductions", Q},
             {"Unit", Q}});
    return std::nullopt;
}

int ExcuteUpdateSqliteDb(const std::string& kind, TRecordSet& records, const std::string& sessionUserId,
                         const std::function<void()>& processEvents)
{
    const char* table = kind == "1" ? "T_SourceInformation" : kind == "2" ? "T_CarInformation" : nullptr;
    int stored = 0;
    for (records.First(); !records.Eof(); records.Next()) {
        if (table && VariantText(records.FieldByName("UserId")) == sessionUserId) {
            const auto count =
                QueryCacheTable(std::string("select count(InforID) as H from ") + table +
                                " where InforID=" + SqlQuote(VariantText(records.FieldByName("InforId"))));
            if (count && count->FieldByName("H") == "1") break;
        }
        if (const auto statement = PushedRowInsertSql(kind, records);
            statement && ExecCacheSql(*statement) == "1")
            ++stored;
        if (processEvents) processEvents();
    }
    return stored;
}
