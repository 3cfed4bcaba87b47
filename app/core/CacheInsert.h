#pragma once
// The statements that copy server rows into the cache: rows of the two-day loads and rows pushed
// with new information. Every value goes through SqlText; a value that must stand unquoted (the
// ids of a loaded special line) and is not a number refuses the row. Times become SqlDateTimeExpr.
#include <functional>
#include <optional>
#include <string>

class TRecordSet;

// INSERT statements for the current row of a record set from the server; nothing when refused.
std::optional<std::string> LoadedSourceInsertSql(const TRecordSet& records);
std::optional<std::string> LoadedCarInsertSql(const TRecordSet& records);
std::optional<std::string> LoadedSpecialLineInsertSql(const TRecordSet& records);
// kind "1" cargo source, "2" vehicle source, "3" special line; nothing for any other kind.
std::optional<std::string> PushedRowInsertSql(const std::string& kind, const TRecordSet& records);

// Stores pushed rows, in record-set order, on the user-interface thread. For kinds "1" and "2", a
// row of sessionUserId whose InforId is already cached stops the whole set there (the user's own
// entry came back). A row the cache refuses (for example one already cached under the same key)
// is skipped. processEvents, when given, runs after each row so the window stays responsive.
// Returns the number of rows stored. Moves the record set's cursor.
int ExcuteUpdateSqliteDb(const std::string& kind, TRecordSet& records, const std::string& sessionUserId,
                         const std::function<void()>& processEvents = {});
