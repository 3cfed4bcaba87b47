#include "SqlDialect.h"

#include "NodeText.h"

#include <cctype>
#include <vector>

namespace SqlDialect {
namespace {

enum class Tok { Space, Word, Number, String, Bracket, QuotedIdent, Punct, LParen, RParen, Comma, Semicolon };

struct Token {
    Tok type;
    std::string text;  // exact source text (strings and brackets with their delimiters)
};

bool IsWordStart(unsigned char c)
{
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool IsWordChar(unsigned char c)
{
    return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

bool Tokenize(std::string_view s, std::vector<Token>& out, std::string& error)
{
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const unsigned char c = s[i];
        const std::size_t start = i;
        if (std::isspace(c)) {
            while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            out.push_back({Tok::Space, std::string(s.substr(start, i - start))});
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            out.push_back({Tok::Space, " "});
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const std::size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) {
                error = "Unterminated comment.";
                return false;
            }
            i = end + 2;
            out.push_back({Tok::Space, " "});
        } else if (c == '\'') {
            ++i;
            for (;;) {
                if (i >= n) {
                    error = "Unterminated quoted text.";
                    return false;
                }
                if (s[i] == '\'') {
                    if (i + 1 < n && s[i + 1] == '\'') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out.push_back({Tok::String, std::string(s.substr(start, i - start))});
        } else if (c == '[' || c == '"' || c == '`') {
            const char close = c == '[' ? ']' : static_cast<char>(c);
            const std::size_t end = s.find(close, i + 1);
            if (end == std::string_view::npos) {
                error = "Unterminated quoted name.";
                return false;
            }
            i = end + 1;
            out.push_back(
                {c == '[' ? Tok::Bracket : Tok::QuotedIdent, std::string(s.substr(start, i - start))});
        } else if (std::isdigit(c) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.')) {
                if ((s[i] == 'e' || s[i] == 'E') && i + 1 < n && (s[i + 1] == '+' || s[i + 1] == '-')) ++i;
                ++i;
            }
            out.push_back({Tok::Number, std::string(s.substr(start, i - start))});
        } else if (IsWordStart(c)) {
            while (i < n && IsWordChar(static_cast<unsigned char>(s[i]))) ++i;
            out.push_back({Tok::Word, std::string(s.substr(start, i - start))});
        } else if (c == '(') {
            ++i;
            out.push_back({Tok::LParen, "("});
        } else if (c == ')') {
            ++i;
            out.push_back({Tok::RParen, ")"});
        } else if (c == ',') {
            ++i;
            out.push_back({Tok::Comma, ","});
        } else if (c == ';') {
            ++i;
            out.push_back({Tok::Semicolon, ";"});
        } else {
            static constexpr std::string_view kTwo[] = {"<=", ">=", "<>", "!=", "||", "==", "<<", ">>"};
            std::size_t len = 1;
            for (auto op : kTwo) {
                if (s.substr(i, 2) == op) len = 2;
            }
            i += len;
            out.push_back({Tok::Punct, std::string(s.substr(start, len))});
        }
    }
    return true;
}

class Translator {
public:
    Translator(std::vector<Token> tokens, const ColumnTypeLookup& columns, const TableRename& rename)
        : m_t(std::move(tokens)), m_columns(columns), m_rename(rename)
    {
    }

    bool Run(std::string& out, std::string& error)
    {
        std::size_t end = m_t.size();
        // A trailing ";" (and blanks) is allowed; anything after one is a second statement.
        for (std::size_t i = 0; i < m_t.size(); ++i) {
            if (m_t[i].type != Tok::Semicolon) continue;
            for (std::size_t j = i + 1; j < m_t.size(); ++j) {
                if (m_t[j].type != Tok::Space && m_t[j].type != Tok::Semicolon) {
                    error = "Only one statement per call.";
                    return false;
                }
            }
            end = i;
            break;
        }
        if (!Level(0, end, true, out)) {
            error = m_error;
            return false;
        }
        return true;
    }

private:
    std::size_t SkipSpace(std::size_t i, std::size_t end) const
    {
        while (i < end && m_t[i].type == Tok::Space) ++i;
        return i;
    }

    // Index of the ")" matching the "(" at open, or end when unbalanced.
    std::size_t Matching(std::size_t open, std::size_t end) const
    {
        int depth = 0;
        for (std::size_t i = open; i < end; ++i) {
            if (m_t[i].type == Tok::LParen) ++depth;
            if (m_t[i].type == Tok::RParen && --depth == 0) return i;
        }
        return end;
    }

    bool IsWord(std::size_t i, std::size_t end, std::string_view w) const
    {
        return i < end && m_t[i].type == Tok::Word && IEq(m_t[i].text, w);
    }

    ColumnType NameType(std::string_view name) const
    {
        if (!m_columns) return ColumnType::Unknown;
        return m_columns(name);
    }

    // What the operand starting at token i will be, as far as "+" cares. A loop, not a
    // recursion, over the parts of a qualified name: their number is the client's to choose.
    ColumnType PeekKind(std::size_t i, std::size_t end) const
    {
        for (;;) {
            i = SkipSpace(i, end);
            if (i >= end) return ColumnType::Unknown;
            const Token& t = m_t[i];
            switch (t.type) {
                case Tok::String:
                    return ColumnType::Text;
                case Tok::Number:
                    return ColumnType::Number;
                case Tok::Bracket:
                    return NameType(std::string_view(t.text).substr(1, t.text.size() - 2));
                case Tok::Word: {
                    if ((t.text == "N" || t.text == "n") && i + 1 < end && m_t[i + 1].type == Tok::String)
                        return ColumnType::Text;
                    const std::size_t next = SkipSpace(i + 1, end);
                    if (next < end && m_t[next].type == Tok::LParen) {
                        if (IEq(t.text, "left") || IEq(t.text, "getdate") || IEq(t.text, "ltrim") ||
                            IEq(t.text, "rtrim") || IEq(t.text, "upper") || IEq(t.text, "lower"))
                            return ColumnType::Text;
                        if (IEq(t.text, "len") || IEq(t.text, "count")) return ColumnType::Number;
                        return ColumnType::Unknown;
                    }
                    // A qualified name: the kind of its last part.
                    if (next < end && m_t[next].type == Tok::Punct && m_t[next].text == ".") {
                        i = next + 1;
                        continue;
                    }
                    return NameType(t.text);
                }
                default:
                    return ColumnType::Unknown;
            }
        }
    }

    // A name as the statement will carry it: a table the caller renames, otherwise as written.
    std::string Name(const Token& t) const
    {
        if (!m_rename) return t.text;
        if (t.type == Tok::Word) {
            std::string renamed = m_rename(t.text);
            return renamed.empty() ? t.text : renamed;
        }
        const std::string renamed = m_rename(std::string_view(t.text).substr(1, t.text.size() - 2));
        return renamed.empty() ? t.text : t.text.front() + renamed + t.text.back();
    }

    // Splits (open, close) at top-level commas into argument ranges.
    std::vector<std::pair<std::size_t, std::size_t>> Args(std::size_t open, std::size_t close) const
    {
        std::vector<std::pair<std::size_t, std::size_t>> args;
        int depth = 0;
        std::size_t from = open + 1;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (m_t[i].type == Tok::LParen) ++depth;
            if (m_t[i].type == Tok::RParen) --depth;
            if (depth == 0 && m_t[i].type == Tok::Comma) {
                args.emplace_back(from, i);
                from = i + 1;
            }
        }
        if (SkipSpace(from, close) < close || !args.empty()) args.emplace_back(from, close);
        return args;
    }

    bool Fail(std::string why)
    {
        if (m_error.empty()) m_error = std::move(why);
        return false;
    }

    // Translates tokens [begin, end) of one nesting level; a TOP found at this level becomes a
    // LIMIT at the end of it.
    bool Level(std::size_t begin, std::size_t end, bool statementStart, std::string& out)
    {
        // Each level is one more call: a client's deep nesting must not exhaust the stack.
        if (m_depth >= kMaxNesting) return Fail("Statement nested too deeply.");
        const TNesting nesting(m_depth);
        std::string limit;
        ColumnType last = ColumnType::Unknown;
        bool firstWord = statementStart;
        for (std::size_t i = begin; i < end; ++i) {
            const Token& t = m_t[i];
            switch (t.type) {
                case Tok::Space:
                    out += t.text;
                    continue;
                case Tok::Semicolon:
                    return Fail("Only one statement per call.");
                case Tok::RParen:
                    return Fail("Unbalanced parentheses.");
                case Tok::String: {
                    const std::string inner = t.text.substr(1, t.text.size() - 2);
                    const std::string canonical = CanonicalDateTime(inner);
                    out += canonical.empty() ? t.text : "'" + canonical + "'";
                    last = ColumnType::Text;
                    break;
                }
                case Tok::Number:
                    out += t.text;
                    last = ColumnType::Number;
                    break;
                case Tok::Bracket:
                case Tok::QuotedIdent:
                    out += Name(t);
                    last = NameType(std::string_view(t.text).substr(1, t.text.size() - 2));
                    break;
                case Tok::Punct:
                    if (t.text == "+") {
                        const ColumnType next = PeekKind(i + 1, end);
                        const bool text = (last == ColumnType::Text || next == ColumnType::Text) &&
                                          last != ColumnType::Number && next != ColumnType::Number;
                        out += text ? "||" : "+";
                    } else {
                        out += t.text;
                    }
                    if (t.text != ".") last = ColumnType::Unknown;
                    break;
                case Tok::Comma:
                    out += t.text;
                    last = ColumnType::Unknown;
                    break;
                case Tok::LParen: {
                    const std::size_t close = Matching(i, end);
                    if (close >= end) return Fail("Unbalanced parentheses.");
                    std::string inner;
                    if (!Level(i + 1, close, false, inner)) return false;
                    out += "(" + inner + ")";
                    last = ColumnType::Unknown;
                    i = close;
                    break;
                }
                case Tok::Word: {
                    if (firstWord && IEq(t.text, "delete")) {
                        firstWord = false;
                        out += t.text;
                        if (!IsWord(SkipSpace(i + 1, end), end, "from")) out += " from";
                        break;
                    }
                    if ((t.text == "N" || t.text == "n") && i + 1 < end && m_t[i + 1].type == Tok::String) {
                        break;  // N'text': the prefix only
                    }
                    if (IEq(t.text, "select")) {
                        out += t.text;
                        std::size_t j = SkipSpace(i + 1, end);
                        std::string quantifier;
                        if (IsWord(j, end, "distinct") || IsWord(j, end, "all")) {
                            quantifier = " " + m_t[j].text;
                            j = SkipSpace(j + 1, end);
                        }
                        if (IsWord(j, end, "top")) {
                            out += quantifier;
                            std::size_t k = SkipSpace(j + 1, end);
                            std::size_t after = k + 1;
                            if (k < end && m_t[k].type == Tok::LParen) {
                                const std::size_t num = SkipSpace(k + 1, end);
                                const std::size_t close = SkipSpace(num + 1, end);
                                if (close >= end || m_t[close].type != Tok::RParen)
                                    return Fail("Bad TOP clause.");
                                k = num;
                                after = close + 1;
                            }
                            if (k >= end || m_t[k].type != Tok::Number ||
                                m_t[k].text.find_first_not_of("0123456789") != std::string::npos)
                                return Fail("Bad TOP clause.");
                            if (IsWord(SkipSpace(after, end), end, "percent"))
                                return Fail("TOP PERCENT is not supported.");
                            if (!limit.empty()) return Fail("Only one TOP per query level.");
                            limit = m_t[k].text;
                            i = after - 1;
                        }
                        last = ColumnType::Unknown;
                        break;
                    }
                    const std::size_t next = SkipSpace(i + 1, end);
                    const bool call = next < end && m_t[next].type == Tok::LParen;
                    if (call && (IEq(t.text, "isnull") || IEq(t.text, "len") || IEq(t.text, "left") ||
                                 IEq(t.text, "getdate"))) {
                        const std::size_t close = Matching(next, end);
                        if (close >= end) return Fail("Unbalanced parentheses.");
                        std::vector<std::string> args;
                        for (auto [b, e] : Args(next, close)) {
                            std::string a;
                            if (!Level(b, e, false, a)) return false;
                            args.push_back(std::move(a));
                        }
                        if (IEq(t.text, "isnull")) {
                            if (args.size() != 2) return Fail("isnull takes two arguments.");
                            out += "ifnull(" + args[0] + "," + args[1] + ")";
                            last = PeekKind(next + 1, close);
                        } else if (IEq(t.text, "len")) {
                            if (args.size() != 1) return Fail("len takes one argument.");
                            out += "length(rtrim(" + args[0] + "))";
                            last = ColumnType::Number;
                        } else if (IEq(t.text, "left")) {
                            if (args.size() != 2) return Fail("left takes two arguments.");
                            out += "substr(" + args[0] + ",1," + args[1] + ")";
                            last = ColumnType::Text;
                        } else {
                            if (!args.empty()) return Fail("getdate takes no argument.");
                            out += "strftime('%Y-%m-%d %H:%M:%f','now','localtime')";
                            last = ColumnType::Text;
                        }
                        i = close;
                        break;
                    }
                    out += Name(t);  // "T(a, b)" after INSERT INTO is a table too
                    last = call ? ColumnType::Unknown : NameType(t.text);
                    break;
                }
            }
            firstWord = false;
        }
        if (!limit.empty()) {
            while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
            out += " LIMIT " + limit;
        }
        return true;
    }

    // Far deeper than any statement the client writes, and a few kilobytes of stack at most.
    static constexpr int kMaxNesting = 100;
    struct TNesting {
        explicit TNesting(int& depth) : m_depth(++depth) {}
        ~TNesting() { --m_depth; }
        int& m_depth;
    };

    std::vector<Token> m_t;
    const ColumnTypeLookup& m_columns;
    const TableRename& m_rename;
    std::string m_error;
    int m_depth = 0;
};

bool StartsWithReserved(std::string_view name)
{
    return name.size() >= 3 && IEq(name.substr(0, 3), "kx_");
}

// Refusals that do not depend on where a token stands: nesting, and the words and names no
// client statement needs. One linear pass, before anything recurses.
bool Screen(const std::vector<Token>& tokens, int maxDepth, const TableRename& rename, std::string& error)
{
    int depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.type == Tok::LParen && ++depth > maxDepth) {
            error = NodeRefusal::kNestedTooDeeply;
            return false;
        }
        if (t.type == Tok::RParen && --depth < 0) {
            error = "Unbalanced parentheses.";
            return false;
        }
        std::string_view name;
        if (t.type == Tok::Word) name = t.text;
        if (t.type == Tok::Bracket || t.type == Tok::QuotedIdent)
            name = std::string_view(t.text).substr(1, t.text.size() - 2);
        if (StartsWithReserved(name)) {
            error = "Names beginning with kx_ are reserved.";
            return false;
        }
        // SQLite takes a quoted text where only a name may stand ("from 'T'"): a renamed table
        // named that way would escape its rename.
        if (t.type == Tok::String && rename &&
            !rename(std::string_view(t.text).substr(1, t.text.size() - 2)).empty()) {
            error = "A table's name cannot be written as a quoted text.";
            return false;
        }
        if (t.type != Tok::Word) continue;
        if (IEq(t.text, "with")) {
            error = "WITH is not accepted.";
            return false;
        }
        std::size_t next = i + 1;
        while (next < tokens.size() && tokens[next].type == Tok::Space) ++next;
        const bool call = next < tokens.size() && tokens[next].type == Tok::LParen;
        if ((IEq(t.text, "replace") && !call) || IEq(t.text, "conflict")) {
            error = "REPLACE and ON CONFLICT are not accepted: a statement changes only the rows it names.";
            return false;
        }
    }
    if (depth != 0) {
        error = "Unbalanced parentheses.";
        return false;
    }
    return true;
}

StatementKind KindOf(const std::vector<Token>& tokens)
{
    for (const Token& t : tokens) {
        if (t.type == Tok::Space) continue;
        if (t.type == Tok::LParen) continue;  // (select ...) union ...
        if (t.type != Tok::Word) return StatementKind::Unknown;
        if (IEq(t.text, "select") || IEq(t.text, "with")) return StatementKind::Select;
        if (IEq(t.text, "insert")) return StatementKind::Insert;
        if (IEq(t.text, "update")) return StatementKind::Update;
        if (IEq(t.text, "delete")) return StatementKind::Delete;
        return StatementKind::Unknown;
    }
    return StatementKind::Unknown;
}

// Reads 1..maxDigits digits at s[i]; false when there are none or too many.
bool Digits(std::string_view s, std::size_t& i, int maxDigits, int& value)
{
    const std::size_t start = i;
    value = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) &&
           static_cast<int>(i - start) < maxDigits + 1) {
        value = value * 10 + (s[i] - '0');
        ++i;
    }
    const int count = static_cast<int>(i - start);
    return count >= 1 && count <= maxDigits;
}

}  // namespace

std::string CanonicalDateTime(std::string_view s)
{
    std::size_t i = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    const std::size_t yearStart = i;
    if (!Digits(s, i, 4, year) || i - yearStart != 4) return {};
    if (i >= s.size() || (s[i] != '-' && s[i] != '/')) return {};
    const char sep = s[i++];
    if (!Digits(s, i, 2, month)) return {};
    if (i >= s.size() || s[i] != sep) return {};
    ++i;
    if (!Digits(s, i, 2, day)) return {};
    if (i < s.size()) {
        if (s[i] != ' ' && s[i] != 'T') return {};
        while (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
        if (!Digits(s, i, 2, hour)) return {};
        if (i >= s.size() || s[i] != ':') return {};
        ++i;
        if (!Digits(s, i, 2, minute)) return {};
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!Digits(s, i, 2, second)) return {};
            if (i < s.size() && s[i] == '.') {
                ++i;
                const std::size_t fracStart = i;
                if (!Digits(s, i, 3, millis)) return {};
                for (std::size_t k = i - fracStart; k < 3; ++k) millis *= 10;
            }
        }
        if (i != s.size()) return {};
    }
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1000 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return {};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return {};
    if (hour > 23 || minute > 59 || second > 59) return {};
    auto pad = [](int v, int width) {
        std::string d = std::to_string(v);
        return std::string(d.size() < static_cast<std::size_t>(width) ? width - d.size() : 0, '0') + d;
    };
    return pad(year, 4) + "-" + pad(month, 2) + "-" + pad(day, 2) + " " + pad(hour, 2) + ":" +
           pad(minute, 2) + ":" + pad(second, 2) + "." + pad(millis, 3);
}

Translation Translate(std::string_view sql, const ColumnTypeLookup& columns)
{
    Options options;
    options.columns = columns;
    return Translate(sql, options);
}

Translation Translate(std::string_view sql, const Options& options)
{
    Translation result;
    if (sql.size() > options.maxBytes) {
        result.error = NodeRefusal::kStatementTooLong;
        return result;
    }
    std::vector<Token> tokens;
    if (!Tokenize(sql, tokens, result.error)) return result;
    result.kind = KindOf(tokens);
    if (result.kind == StatementKind::Unknown) {
        result.error = "Not a SELECT, INSERT, UPDATE or DELETE statement.";
        return result;
    }
    if (!Screen(tokens, options.maxDepth, options.renameTable, result.error)) return result;
    Translator translator(std::move(tokens), options.columns, options.renameTable);
    if (!translator.Run(result.sql, result.error)) return result;
    result.ok = true;
    return result;
}

}  // namespace SqlDialect
