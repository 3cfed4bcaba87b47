#pragma once
// Translates the server SQL dialect that clients send into SQLite's dialect. Pure text in,
// text out; the database never sees an untranslated statement.
//
//   select [distinct] top N ...   ->  select [distinct] ... LIMIT N   (per nesting level)
//   isnull(a,b) / len(x) / left(x,n) / getdate()  ->  ifnull / length / substr(x,1,n) / now
//   a + 'text' (either side a text)  ->  a || 'text'
//   delete T where ...            ->  delete from T where ...
//   N'text'                       ->  'text'
//   '2024/5/3 9:05'               ->  '2024-05-03 09:05:00.000' (any quoted date or date-time)
//   [bracketed] names             ->  kept (SQLite reads them)
//
// One statement only: a ";" followed by anything but blanks is refused. Qt-free, thread-safe.
#include <functional>
#include <string>
#include <string_view>

namespace SqlDialect {

enum class StatementKind { Unknown, Select, Insert, Update, Delete };

struct Translation {
    bool ok = false;
    std::string sql;    // SQLite text when ok
    std::string error;  // reason when not ok
    StatementKind kind = StatementKind::Unknown;
};

// What the translator knows about a bare column name: whether it holds text, a number, or is
// unknown. It only decides whether "+" joins texts.
enum class ColumnType { Unknown, Text, Number };
using ColumnTypeLookup = std::function<ColumnType(std::string_view column)>;

Translation Translate(std::string_view sql, const ColumnTypeLookup& columns = {});

// The canonical instant text "yyyy-MM-dd HH:mm:ss.zzz" of a date or date-time written as
// yyyy-M-d or yyyy/M/d, optionally followed by H:m, H:m:s or H:m:s.z (a date alone means
// midnight). Empty when the text is not such a value or a field is out of range.
std::string CanonicalDateTime(std::string_view text);

}  // namespace SqlDialect
