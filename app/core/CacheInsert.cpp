/*
 * Turns rows of a TRecordSet into INSERT work for the three cache tables in two forms. One form is
 * a complete statement text with each value written in place. The other is TLoadedRowInsert's
 * parameterised statement, with a bound value list per row for a TCacheSession. The two-day loads'
 * column lists live once in kLoadedShapes and feed both forms, while PushedRowInsertSql carries
 * its own lists. Each column is written as quoted text, a time or a number, and a number that does
 * not parse drops the whole row. ExcuteUpdateSqliteDb walks a record set and stores each pushed
 * row through the shared cache connection.
 */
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

// Chooses how a value enters a statement: Quoted through SqlQuote, Time through the cache's
// date-time form, Number as the text SqlNumber returns.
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
    // A Number column whose text SqlNumber rejects ends the list with nothing, so the row gives no
    // statement at all rather than one with a hole.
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
    // The head ends with the opening parenthesis of values(, so only the closing one is added.
    auto values = ValueList(records, first, last);
    if (!values) return std::nullopt;
    return head + *values + ")";
}

std::optional<std::string> Statement(const std::string& head, const TRecordSet& records,
                                     std::initializer_list<TColumn> columns)
{
    return Statement(head, records, columns.begin(), columns.end());
}

// Whether a time is already "yyyy-MM-dd HH:mm:ss[.zzz]", the form the wire's date-time values
// take: such a text is its own cache form, without taking it apart and putting it together again.
bool IsCanonicalTime(std::string_view text)
{
    // Matches the text place by place against the pattern, where d stands for a digit. A
    // 19-character text is checked against the pattern's first 19 places, the form without
    // milliseconds.
    constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd";
    if (text.size() != kShape.size() && text.size() != 19) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
    }
    return true;
}

int TwoDigits(std::string_view text, std::size_t at)
{
    // Checks no digits: callers pass only texts that IsCanonicalTime accepted.
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Whether a padded "yyyy-MM-dd HH:mm:ss" names a real instant, so that strftime would hand it back
// unchanged and the cache can take it as it is; anything else still goes through strftime.
bool IsStoredTimeForm(std::string_view text)
{
    // Takes only the 19-character form; callers cut a 23-character one down first. A year of 0 is
    // refused by the check below.
    if (!IsCanonicalTime(text) || text.size() != 19) return false;
    const int year = TwoDigits(text, 0) * 100 + TwoDigits(text, 2);
    const int month = TwoDigits(text, 5);
    const int day = TwoDigits(text, 8);
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Worked: 1900 divides by 100 but not by 400, so it is not a leap year and February allows 28
    // days; a day of 29 is refused, and the text goes to strftime.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    return TwoDigits(text, 11) <= 23 && TwoDigits(text, 14) <= 59 && TwoDigits(text, 17) <= 59;
}

// One-letter aliases that keep the column tables below short.
constexpr TPlace Q = TPlace::Quoted;
constexpr TPlace T = TPlace::Time;
constexpr TPlace N = TPlace::Number;

// The rows of the two-day loads: the statement's head and its columns, in value order.
struct TLoadedShape {
    const char* head;
    std::vector<TColumn> columns;
};

// Shape indexes this array by TCacheKind's numeric value, so the entries must follow the order of
// those values. Each column's name is looked up in the record set, and its place picks the
// encoding; here the T_SpecialLine ids are numbers, while the pushed form quotes them.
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

// Builds the statement once per kind: one ? per column and two per time. It records each column's
// index in the record set, so Values can fetch by position rather than by name. Example:
// T_SpecialLine's 12 columns, one of them a time, give 13 parameters; T_SourceInformation's 14
// columns, two of them times, give 16.
TLoadedRowInsert::TLoadedRowInsert(TCacheKind kind, const TRecordSet& records) : m_records(records)
{
    const TLoadedShape& shape = Shape(kind);
    m_sql = shape.head;
    for (const TColumn& column : shape.columns) {
        // The head ends with "(", so the first placeholder gets no comma.
        if (m_sql.back() != '(') m_sql += ",";
        // A time takes two parameters: the stored form when the row's text already is one, else
        // the text for the same expression the statement text places around a time.
        const bool time = column.place == TPlace::Time;
        // coalesce takes the first parameter when it is not null; otherwise it takes strftime of
        // the second, which is null when the second is null too.
        m_sql += time ? "coalesce(?,strftime('%Y-%m-%d %H:%M:%S',?))" : "?";
        m_parameters += time ? 2 : 1;
        m_columns.push_back({records.ColumnIndex(column.name), static_cast<int>(column.place)});
    }
    m_sql += ")";
}

// Fills values for one row, in parameter order. The vector may be reused across rows, so each
// slot's kind and borrowed view are set afresh. Borrowed views point into m_records, which must
// outlive the statement's run. Returns false, with the list only partly filled, when a Number
// column does not parse.
bool TLoadedRowInsert::Values(int row, std::vector<TCacheValue>& values) const
{
    values.resize(m_parameters);
    std::size_t at = 0;
    for (const auto& [col, place] : m_columns) {
        const TFieldValue& field = m_records.Value(row, col);
        TCacheValue& v = values[at++];
        v.kind = TCacheValue::Kind::Text;
        v.borrowed.reset();
        // Text values are bound where the record set holds them.
        if (place == static_cast<int>(TPlace::Quoted) && field.HasBytes()) {
            v.borrowed = field.Bytes();
            continue;
        }
        // A time already in stored form is bound straight from the record set. The first parameter
        // carries its first 19 characters, dropping any milliseconds, and the second is null, so
        // coalesce returns the time unchanged.
        if (place == static_cast<int>(TPlace::Time) && field.HasBytes() && IsCanonicalTime(field.Bytes()) &&
            IsStoredTimeForm(field.Bytes().substr(0, 19))) {
            v.borrowed = field.Bytes().substr(0, 19);
            values[at++].kind = TCacheValue::Kind::Null;
            continue;
        }
        // The remaining cases need a converted copy, which the slot then owns.
        std::string value = VariantText(field);
        switch (static_cast<TPlace>(place)) {
            case TPlace::Quoted:
                v.text = std::move(value);
                break;
            case TPlace::Time: {
                TCacheValue& raw = values[at++];
                raw.borrowed.reset();
                // A 23-character canonical time loses its milliseconds; any other text is
                // converted by SqlDateTimeText.
                if (IsCanonicalTime(value))
                    value.resize(19);
                else
                    value = SqlDateTimeText(value);
                // An empty server time is stored as a null time.
                const bool direct = IsStoredTimeForm(value);
                // A real instant goes in the first parameter, and the second stays null. Otherwise
                // the first is null and the text goes to strftime; if that text is empty, both are
                // null and the column is stored as null. Example: a month of 13 is not a stored
                // form, so strftime receives it.
                v.kind = direct ? TCacheValue::Kind::Text : TCacheValue::Kind::Null;
                raw.kind = direct || value.empty() ? TCacheValue::Kind::Null : TCacheValue::Kind::Text;
                (direct ? v : raw).text = std::move(value);
                break;
            }
            case TPlace::Number: {
                // A number that strtoll reads to its end is bound as an integer; one it cannot
                // read to the end, such as a decimal, is bound as its text.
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

// Kinds "1", "2" and "3" pick the source, car and special-line tables; any other kind gives
// nothing. Every column here is quoted or a time, so no row is dropped for a bad number.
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

// Returns how many rows were stored. For kinds "1" and "2", a row whose UserId equals
// sessionUserId is first looked up in the cache by InforId; a count of exactly 1 stops the loop
// there, so neither that row nor any later one is stored. Kind "3" has no such lookup. A row whose
// statement cannot be built, or whose ExecCacheSql answers "0", is passed over without being
// counted.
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
        // processEvents, when given, runs once per row, whether or not the row was stored.
        if (processEvents) processEvents();
    }
    return stored;
}
