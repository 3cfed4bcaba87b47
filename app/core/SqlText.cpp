/*
 * Turns values into SQL text. Quoting and escaping double every single quote. The number checks
 * pass a value through unchanged only when it is a plain decimal or a list of whole numbers, and
 * otherwise return nothing. The QString overloads run the same byte checks on the UTF-8 form, so
 * any non-ASCII character is refused.
 */
#include "SqlText.h"

std::string SqlEscape(std::string_view value)
{
    std::string out;
    // Two extra places are reserved, enough for a value with one or two quotes; a value with more
    // quotes makes the string grow.
    out.reserve(value.size() + 2);
    for (char c : value) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

QString SqlEscape(const QString& value)
{
    QString out = value;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return out;
}

std::string SqlQuote(std::string_view value)
{
    return "'" + SqlEscape(value) + "'";
}

QString SqlQuote(const QString& value)
{
    return QLatin1Char('\'') + SqlEscape(value) + QLatin1Char('\'');
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsWholeNumber(std::string_view text)
{
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (!IsDigit(c)) return false;
    return true;
}

}  // namespace

bool IsSqlNumber(std::string_view text)
{
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    std::size_t digits = 0;
    std::size_t i = 0;
    // Digits before and after the point both count, so ".5" and "5." pass while "." and "-" have
    // no digit and fail; a scan that stops short of the end, as at the blank in "1 2", also fails.
    for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    }
    return digits > 0 && i == text.size();
}

std::optional<std::string> SqlNumber(std::string_view text)
{
    if (!IsSqlNumber(text)) return std::nullopt;
    return std::string(text);
}

std::optional<QString> SqlNumber(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (!IsSqlNumber(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return std::nullopt;
    return text;
}

std::optional<std::string> SqlNumberList(std::string_view text)
{
    // An empty text is refused here. An empty piece, as in "1,,2" or after a trailing comma, is
    // refused by IsWholeNumber.
    if (text.empty()) return std::nullopt;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!IsWholeNumber(piece)) return std::nullopt;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return std::string(text);
}

std::optional<QString> SqlNumberList(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (!SqlNumberList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return std::nullopt;
    return text;
}
