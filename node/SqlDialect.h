#pragma once
// Translates the server SQL dialect that clients send into SQLite's dialect. Pure text in,
// text out; the database never sees an untranslated statement.
//
//   select [distinct] top N ...   ->  select [distinct] ... LIMIT N   (per nesting level)
//   isnull(a,b) / len(x) / left(x,n) / getdate()  ->  ifnull / length / substr(x,1,n) / now
//   a + 'text' (either side a text)  ->  a || 'text'
//   delete T where ...            ->  delete from T where ...
//   N'text'                       ->  'text'
//   AddTime < '2024/5/3 9:05'     ->  AddTime < '2024-05-03 09:05:00.000'
//       a quoted date or date-time only where it meets a date-time column: compared with one
//       (=, <>, <, >, <=, >=, BETWEEN, IN), assigned to one (UPDATE ... SET), or stored into one
//       by position (INSERT ... (columns) VALUES (...)). Every other quoted text is kept as typed.
//   [bracketed] names             ->  kept (SQLite reads them)
//
// One statement only: a ";" followed by anything but blanks is refused. Refused as well: a text
// longer or nesting deeper than the limits, a NUL character (SQLite's parser would end the text
// there, and its texts do not hold one faithfully), WITH (a common table expression could pose as one of
// the node's own views), REPLACE in any form and ON CONFLICT (both remove or change rows that the
// statement never names), and names beginning with "kx_" (the node's own objects). Table names
// may be renamed (the node points private tables at its owner-filtered views). Iterative where
// the input decides the depth, and recursive only within the nesting limit. Qt-free, thread-safe.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "NodeLimits.h"

namespace SqlDialect {

enum class StatementKind { Unknown, Select, Insert, Update, Delete };

struct Translation {
    bool ok = false;
    std::string sql;    // SQLite text when ok
    std::string error;  // reason when not ok
    StatementKind kind = StatementKind::Unknown;
    // Where the statement's own trailing ORDER BY begins in `sql` when nothing after it limits
    // the rows (no LIMIT or TOP at the statement's level): cut there, the text gives the same
    // rows in any order, which is all a count needs. npos otherwise.
    std::size_t orderByAt = std::string::npos;
};

// What the translator knows about a bare column name: whether it holds text, a number, a
// date-time (a text "yyyy-MM-dd HH:mm:ss.zzz"), or is unknown. It decides whether "+" joins texts
// (a date-time counts as a text there) and which quoted texts are date-times.
enum class ColumnType { Unknown, Text, Number, DateTime };
using ColumnTypeLookup = std::function<ColumnType(std::string_view column)>;

// The name a table reference is replaced with, or empty to keep it. Asked for every name in
// the statement (names of columns too, which it must keep).
using TableRename = std::function<std::string(std::string_view name)>;

struct Options {
    ColumnTypeLookup columns;
    TableRename renameTable;
    std::size_t maxBytes = TNodeLimits{}.sqlMaxStatementBytes;
    int maxDepth = TNodeLimits{}.sqlMaxNestingDepth;
};

Translation Translate(std::string_view sql, const Options& options);
Translation Translate(std::string_view sql, const ColumnTypeLookup& columns = {});

// The canonical instant text "yyyy-MM-dd HH:mm:ss.zzz" of a date or date-time written as
// yyyy-M-d or yyyy/M/d, optionally followed by H:m, H:m:s or H:m:s.z (a date alone means
// midnight). Empty when the text is not such a value or a field is out of range.
std::string CanonicalDateTime(std::string_view text);
// The same into a buffer of its own, without allocating; false when the text is not such a value.
inline constexpr std::size_t kCanonicalDateTimeLength = 23;
bool CanonicalDateTimeTo(std::string_view text, char (&out)[kCanonicalDateTimeLength]);

// A client statement as the node's log shows it: blanks run together, the contents of quoted
// texts left out ('…': what users typed, a password's digest among them, stays out of the log),
// and cut to about maxBytes with "…".
std::string Abridged(std::string_view sql, std::size_t maxBytes = 200);

}  // namespace SqlDialect
