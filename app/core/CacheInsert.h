#pragma once
// The statements that copy server rows into the cache: rows of the two-day loads and rows pushed
// with new information. Every value goes through SqlText; a value that must stand unquoted (the
// ids of a loaded special line) and is not a number refuses the row. Times become SqlDateTimeExpr.
#include "CacheDb.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TRecordSet;

// The three kinds the cache mirrors.
enum class TCacheKind { Source, Car, SpecialLine };

// INSERT statements for the current row of a record set from the server; nothing when refused.
std::optional<std::string> LoadedSourceInsertSql(const TRecordSet& records);
std::optional<std::string> LoadedCarInsertSql(const TRecordSet& records);
std::optional<std::string> LoadedSpecialLineInsertSql(const TRecordSet& records);
// The same inserts as one statement with parameters per kind, and the values of each row, so that
// a batch is stored without a statement parsed per row. The record set must outlive it.
class TLoadedRowInsert {
public:
    TLoadedRowInsert(TCacheKind kind, const TRecordSet& records);
    const std::string& Sql() const { return m_sql; }
    // The values of `row` in parameter order; false when the row is refused.
    bool Values(int row, std::vector<TCacheValue>& values) const;

private:
    const TRecordSet& m_records;
    std::string m_sql;
    std::vector<std::pair<int, int>> m_columns;  // record-set column (-1: none), place
    std::size_t m_parameters = 0;
};

// kind "1" cargo source, "2" vehicle source, "3" special line; nothing for any other kind.
std::optional<std::string> PushedRowInsertSql(const std::string& kind, const TRecordSet& records);

// Stores pushed rows, in record-set order, on the user-interface thread. For kinds "1" and "2", a
// row of sessionUserId whose InforId is already cached stops the whole set there (the user's own
// entry came back). A row the cache refuses (for example one already cached under the same key)
// is skipped. processEvents, when given, runs after each row so the window stays responsive.
// Returns the number of rows stored. Moves the record set's cursor.
int ExcuteUpdateSqliteDb(const std::string& kind, TRecordSet& records, const std::string& sessionUserId,
                         const std::function<void()>& processEvents = {});
