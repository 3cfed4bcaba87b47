/*
 * Gives the windows their shared helpers: look-ups in the cache's dictionary tables, date and
 * number texts, an MD5 digest, splitting, a daily text log and the storing of a search record.
 * Each dictionary look-up builds its SQL with the SqlText quoting helpers, runs it through
 * QueryCacheTable, and then either reads one column or joins a column over every row. The date
 * helpers split the text on "-" and pad single-digit pieces with PadTwo. The only shared state is
 * the log directory in LogState; its mutex also serializes the appends to the log file.
 */
#include "DataHelpers.h"

#include "CacheDb.h"
#include "RecordSet.h"
#include "SqlText.h"
#include "TextCodec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtGlobal>

#include <charconv>
#include <cstdint>
#include <mutex>

namespace {

// An empty text comes back when QueryCacheTable yields no table, for example when the query fails.
std::string FirstValue(const std::string& query, std::string_view column)
{
    const auto table = QueryCacheTable(query);
    return table ? table->FieldByName(column) : std::string();
}

// Only a piece of one character is padded: "5" becomes "05", while "12" and "" stay as they are.
std::string PadTwo(const std::string& piece)
{
    return piece.size() == 1 ? "0" + piece : piece;
}

std::string ReplaceAll(std::string text, char from, char to)
{
    for (char& c : text)
        if (c == from) c = to;
    return text;
}

// "/" -> "-", month padded: the common part of both normalizations.
std::string NormalizeDatePart(const std::string& value)
{
    const std::string dashed = ReplaceAll(value, '/', '-');
    // For "2012/5/3 9:05:07" the pieces are "2012", "5" and "3 9:05:07", giving "2012-05-3
    // 9:05:07". With fewer than three pieces, only the dashed text comes back.
    const std::vector<std::string> pieces = SplitString(dashed, "-");
    if (pieces.size() < 3) return dashed;
    return pieces[0] + "-" + PadTwo(pieces[1]) + "-" + pieces[2];
}

struct TLogState {
    std::mutex lock;
    std::string dir;
};

TLogState& LogState()
{
    // The function-local static is built once, on first use, and its construction is thread-safe.
    static TLogState state;
    return state;
}

}  // namespace

std::string GetChildAreaIds(const std::string& areaId)
{
    // A non-numeric id returns an empty text before any query is run, because the id is placed
    // unquoted into the SQL.
    const auto id = SqlNumber(areaId);
    if (!id) return {};
    const auto table = QueryCacheTable("select ID from T_Provinces WHERE FID=" + *id);
    std::string ids;
    // A null table skips the loop, so the result is empty.
    for (int row = 0; table && row < table->RowCount(); ++row) {
        if (!ids.empty()) ids += ",";
        ids += table->Value(row, "ID");
    }
    return ids;
}

std::string GetAreaFullName(const std::string& areaId)
{
    std::string name;
    std::string id = areaId;
    // Each level prepends its own name, so the outermost ancestor comes first. The climb ends when
    // a row is missing, when Fid is "0" or not a number, or after three levels.
    for (int level = 0; level < 3; ++level) {
        const auto number = SqlNumber(id);
        if (!number) break;
        const auto table =
            QueryCacheTable("select ID,Province_city,Fid from T_Provinces WHERE id=" + *number);
        if (!table) break;
        name = table->FieldByName("Province_city") + name;
        id = table->FieldByName("Fid");
        if (id == "0") break;
    }
    return name;
}

int GetAreaIdByName(const std::string& name)
{
    const std::string id = FirstValue(
        "select ID,Province_city,Fid from T_Provinces where Province_city=" + SqlQuote(name), "ID");
    int value = 0;
    // from_chars leaves value at 0 when id is empty (no row) or not numeric.
    std::from_chars(id.data(), id.data() + id.size(), value);
    return value;
}

std::string GetAreaNameById(int id)
{
    return FirstValue("select Province_city from T_Provinces WHERE ID='" + std::to_string(id) +
                          "' order by  ID desc LIMIT 0,1",
                      "Province_city");
}

std::string GetItemNameById(const std::string& itemId)
{
    return FirstValue(
        "select ItemName from T_Item WHERE ItemId=" + SqlQuote(itemId) + " order by ItemId desc LIMIT 0,1",
        "ItemName");
}

std::string GetItemIdByName(const std::string& name)
{
    return FirstValue(
        "select ItemId from T_Item WHERE ItemName=" + SqlQuote(name) + " order by ItemId desc LIMIT 0,1",
        "ItemId");
}

std::string GetFirstAddTime(const std::string& query)
{
    return FirstValue(query, "AddTime");
}

std::string VariantText(const TFieldValue& value)
{
    return value.AsText();
}

bool IsNumberText(const std::string& text)
{
    std::string_view s = text;
    // std::from_chars rejects a leading '+', so one '+' is stripped here. A second '+' makes both
    // parses fail.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    std::int32_t whole = 0;
    // Requiring p == end rejects trailing text such as "12a". An integer outside the 32-bit range,
    // such as "3000000000", fails here but passes the floating-point parse below.
    if (auto [p, ec] = std::from_chars(s.data(), end, whole); ec == std::errc() && p == end) return true;
    // Only the plain decimal forms: no "inf", "nan" or hexadecimal.
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    double real = 0;
    auto [p, ec] = std::from_chars(s.data(), end, real);
    return ec == std::errc() && p == end;
}

std::string DateTimeText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

std::string DateTimeText()
{
    return DateTimeText(QDateTime::currentDateTime());
}

std::string WithoutFraction(const std::string& value)
{
    // A text with no dot, or with a dot as its last character, comes back unchanged.
    const std::size_t dot = value.rfind('.');
    if (dot == std::string::npos || dot + 1 == value.size()) return value;
    for (std::size_t i = dot + 1; i < value.size(); ++i)
        if (value[i] < '0' || value[i] > '9') return value;
    // Only a fraction that follows the seconds of a time ("…:07.250").
    if (dot < 3 || value[dot - 3] != ':') return value;
    return value.substr(0, dot);
}

std::string MinuteText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

std::string NormalizeDateTimeText(const std::string& value)
{
    if (value.empty()) return {};
    // A text with a dot is only cut at its first dot; it gets no "/" replacement and no padding.
    if (const auto dot = value.find('.'); dot != std::string::npos) return value.substr(0, dot);
    return NormalizeDatePart(value);
}

std::string NormalizeDateText(const std::string& value)
{
    if (value.empty()) return {};
    return NormalizeDatePart(value);
}

std::string SqlDateTimeExpr(const std::string& value)
{
    if (value.empty()) return {};
    return "strftime('%Y-%m-%d %H:%M:%S'," + SqlQuote(SqlDateTimeText(value)) + ")";
}

std::string SqlDateTimeText(const std::string& value)
{
    std::string text;
    const std::vector<std::string> parts = SplitString(value, " ");
    // Only the first two blank-separated parts are used. "2012/5/3 9:5:7" becomes "2012-05-03
    // 09:05:07".
    if (value.find(' ') != std::string::npos && parts.size() > 1) {
        const std::vector<std::string> date = SplitString(ReplaceAll(parts[0], '/', '-'), "-");
        const std::vector<std::string> time = SplitString(parts[1], ":");
        if (date.size() >= 3 && time.size() >= 3)
            text = date[0] + "-" + PadTwo(date[1]) + "-" + PadTwo(date[2]) + " " + PadTwo(time[0]) + ":" +
                   PadTwo(time[1]) + ":" + PadTwo(time[2]);
    }
    return text;
}

std::string Md5Hex(const std::string& text)
{
    // The digest is taken over the GBK bytes, not the UTF-8 bytes. CheckUserInfoSteps compares
    // this digest with LoginPassWord.
    const std::string gbk = TextCodec::Utf8ToGbk(text);
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(gbk.data(), static_cast<qsizetype>(gbk.size())), QCryptographicHash::Md5);
    return digest.toHex().toUpper().toStdString();
}

std::vector<std::string> SplitString(std::string text, const std::string& separator)
{
    std::vector<std::string> pieces;
    // An empty separator would match at every position, so the whole text becomes one piece, or no
    // piece when the text is empty.
    if (separator.empty()) {
        if (!text.empty()) pieces.push_back(std::move(text));
        return pieces;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos) break;
        // Leading and adjacent separators yield no empty pieces: "1--45" gives "1" and "45".
        if (at > start) pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

void SetTextLogDirectory(const std::string& utf8Dir)
{
    std::lock_guard guard(LogState().lock);
    LogState().dir = utf8Dir;
}

std::string TextLogDirectory()
{
    std::lock_guard guard(LogState().lock);
    return LogState().dir;
}

int WriteTextLog(const std::string& line)
{
    return WriteTextLogIn(TextLogDirectory(), line);
}

int WriteTextLogIn(const std::string& dir, const std::string& line, const QDate& day)
{
    // An empty directory falls back to the process's current directory.
    const QString folder = dir.empty() ? QDir::currentPath() : QString::fromStdString(dir);
    const QString name =
        QDir(folder).filePath(day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt"));
    const QByteArray bytes = QByteArray::fromStdString(line) + '\n';
    // TextLogDirectory has already released the lock by this point. Holding it there as well would
    // deadlock, because std::mutex is not recursive.
    std::lock_guard guard(LogState().lock);
    QFile file(name);
    // Append mode creates the day's file when it is missing. A short write counts as a failure,
    // and the function returns 0 instead of throwing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size()) {
        qWarning("text log %s not written: %s", qUtf8Printable(name), qUtf8Printable(file.errorString()));
        return 0;
    }
    return 1;
}

std::string FailureLogLine(const std::string& context, const std::string& function, const std::string& code,
                           const std::string& text, const QDateTime& now)
{
    return DateTimeText(now) + ":" + context + "调用" + function + "失败！Error=" + code + "-" + text;
}

int AddSearchRecord(const std::string& searchPage, const std::string& startIds, const std::string& arrivedIds,
                    const std::string& typeName1, const std::string& typeName2, const std::string& userId)
{
    // Returns 1 at once without inserting anything.
    if (startIds.empty() && arrivedIds.empty()) return 1;
    const auto typeCode = [](const std::string& name) {
        // An empty or "0" type name stores an empty code without a look-up; an unknown name also
        // yields an empty code.
        return name.empty() || name == "0" ? std::string() : GetItemIdByName(name);
    };
    const std::string id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString();
    // The result of ExecCacheSql is not checked. AddTime goes through SqlDateTimeExpr, so it is
    // stored fully padded.
    ExecCacheSql(
        "insert into "
        "T_SoftSearchRecord(ID,StartArea,ArrivedArea,SearchType1,SearchType2,UserID,AddTime,SaveState,"
        "SearchPage) VALUES(" +
        SqlQuote(id) + "," + SqlQuote(startIds) + "," + SqlQuote(arrivedIds) + "," +
        SqlQuote(typeCode(typeName1)) + "," + SqlQuote(typeCode(typeName2)) + "," + SqlQuote(userId) + "," +
        SqlDateTimeExpr(DateTimeText()) + ",'0'," + SqlQuote(searchPage) + ")");
    return 1;
}
