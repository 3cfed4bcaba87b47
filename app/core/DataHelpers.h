#pragma once
// The free helpers every window uses: dictionary look-ups on the cache, value and time texts,
// MD5, splitting, the daily text log and the search record. Texts are UTF-8. Each look-up builds
// its query with the quoting helpers of SqlText; an id that must stand unquoted and is not a
// number finds nothing.
#include <QDate>
#include <QDateTime>
#include <string>
#include <vector>

class TFieldValue;

// --- dictionary look-ups (T_Provinces, T_Item) ---

// IDs of the direct children, joined by ","; empty when there is none.
std::string GetChildAreaIds(const std::string& areaId);
// Grandparent + parent + own name without separator, climbing while Fid is not "0", at most
// three levels; empty for an unknown id.
std::string GetAreaFullName(const std::string& areaId);
// ID of the first row with that name; 0 when none.
int GetAreaIdByName(const std::string& name);
std::string GetAreaNameById(int id);
std::string GetItemNameById(const std::string& itemId);
std::string GetItemIdByName(const std::string& name);
// Column AddTime of the query's first row; empty when there is none.
std::string GetFirstAddTime(const std::string& query);

// --- values and times ---

// The value's text; empty for null. (CheckDataInfo of the data module and the main window.)
std::string VariantText(const TFieldValue& value);
// True when the whole text is a 32-bit integer or a decimal floating-point number.
bool IsNumberText(const std::string& text);
// Local time as "yyyy-MM-dd HH:mm:ss" (zero-padded, 24-hour).
std::string DateTimeText(const QDateTime& time);
std::string DateTimeText();  // now
// Cuts a fraction of seconds ("...:07.250" -> "...:07"); otherwise "/" -> "-" and the month
// padded to two digits, the rest as it was ("2012-5-3 9:05:07" -> "2012-05-3 9:05:07").
std::string NormalizeDateTimeText(const std::string& value);
// "/" -> "-", month padded to two digits ("2012/5/3" -> "2012-05-3").
std::string NormalizeDateText(const std::string& value);
// A server date-time without its fraction of seconds ("…:07.250" -> "…:07"); any other text,
// also one whose digits after the last dot do not follow the seconds, as it is.
std::string WithoutFraction(const std::string& value);
// "yyyy-MM-dd HH:mm": the minute bound below which the lists show entries.
std::string MinuteText(const QDateTime& time);
// "strftime('%Y-%m-%d %H:%M:%S','2012-05-03 09:05:07')" for "2012/5/3 9:05:07": an SQLite
// expression giving a fully padded time, placed unquoted into statements. A value without a
// blank gives an expression over '' (a null time). Empty value -> empty text.
std::string SqlDateTimeExpr(const std::string& value);
// The text SqlDateTimeExpr hands to strftime: "yyyy-MM-dd HH:mm:ss" padded, empty when the value
// has no date and time parts.
std::string SqlDateTimeText(const std::string& value);

// --- other ---

// MD5 of the text's GBK bytes as 32 upper-case hexadecimal digits.
std::string Md5Hex(const std::string& text);
// Pieces between separators; empty pieces are dropped ("1--45" at "-" gives "1", "45").
std::vector<std::string> SplitString(std::string text, const std::string& separator);

// The directory of the daily text log (the program directory). Set by the data module.
void SetTextLogDirectory(const std::string& utf8Dir);
std::string TextLogDirectory();
// Appends the line to "<dir>/yyyy-MM-dd.txt" of the day. 1 when written; 0 when the file could
// not be written (reported on stderr): a log that cannot be written never ends the program.
int WriteTextLog(const std::string& line);
int WriteTextLogIn(const std::string& dir, const std::string& line, const QDate& day = QDate::currentDate());
// The usual failure line: DateTimeText(now) + ":" + context + "调用" + function + "失败！Error="
// + code + "-" + text (context may be empty).
std::string FailureLogLine(const std::string& context, const std::string& function, const std::string& code,
                           const std::string& text, const QDateTime& now = QDateTime::currentDateTime());

// Stores one search record of userId in T_SoftSearchRecord (nothing when both id lists are
// empty; errors ignored). searchPage: "1" cargo, "2" vehicle, "3" special line. Result 1.
int AddSearchRecord(const std::string& searchPage, const std::string& startIds, const std::string& arrivedIds,
                    const std::string& typeName1, const std::string& typeName2, const std::string& userId);
