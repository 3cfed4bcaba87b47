/*
 * Turns one client statement written in a T-SQL-like dialect into SQLite text, or refuses it with
 * a reason. The text is split into tokens, its kind is taken from the first word, and Screen
 * refuses forbidden names, words and nesting in a flat pass. TDateLiterals then marks quoted texts
 * that are compared with or stored into date-time columns. Translator walks the tokens one
 * parenthesis level per call: it turns TOP into a trailing LIMIT, '+' between texts into '||',
 * isnull, len, left and getdate into SQLite forms, renames tables, and rewrites marked dates in
 * canonical form. Abridged and CanonicalDateTime are helpers that can be used on their own.
 */
#include "SqlDialect.h"

#include "NodeText.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace SqlDialect {
namespace {

// Space also stands for comments. Bracket is [name]; QuotedIdent is "name" or `name`.
enum class Tok { Space, Word, Number, String, Bracket, QuotedIdent, Punct, LParen, RParen, Comma, Semicolon };

struct Token {
    Tok type;
    std::string text;  // exact source text (strings and brackets with their delimiters)
};

// Digits and '$' may continue a word but not start one, so "1a" is read as a number and "$x" as
// punctuation.
bool IsWordStart(unsigned char c)
{
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool IsWordChar(unsigned char c)
{
    return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

// Every input byte goes into some token. Joining the token texts gives back the input, except that
// each comment becomes a single blank.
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
            // The line comment stops before the newline, which becomes the next Space token.
            // Replacing the comment with " " keeps "a--x\nb" as two separate words.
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
                // A doubled quote stays inside the token: 'it''s' is one String token whose text
                // includes the doubling.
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
            // The first closing delimiter ends the name; there is no escape for it inside. "[a]b]"
            // is the name [a] followed by the word b and a ']'.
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
            // Letters and dots continue a number, and a sign directly after e or E does too.
            // "1.5e-3" is one token, and so is "12ab".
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
            // Only these pairs are joined. Every other byte, including '.', '=' and '+', is a
            // one-byte Punct; "=<" becomes two tokens.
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

// Quoted texts that meet a date-time column, by token index: only these become canonical
// instants. Everything else the client quoted reaches the database as typed, however much it
// looks like a date. One linear pass (INSERT's column list and values aside, which it walks once).
class TDateLiterals {
public:
    // m_sig lets neighbours be found across blanks and comments. Without a column lookup nothing
    // is marked, and every String token reaches the output as typed.
    TDateLiterals(const std::vector<Token>& tokens, const ColumnTypeLookup& columns)
        : m_t(tokens), m_columns(columns), m_marked(tokens.size(), false)
    {
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].type != Tok::Space) m_sig.push_back(i);
        }
        if (!m_columns) return;
        for (std::size_t k = 0; k < m_sig.size(); ++k) {
            MarkComparison(k);
            MarkRange(k);
        }
        MarkInsertValues();
    }

    bool Marked(std::size_t token) const { return m_marked[token]; }

private:
    const Token& At(std::size_t k) const { return m_t[m_sig[k]]; }
    // Out-of-range positions answer false, so callers can probe k+1 or k+2 without their own
    // bounds checks.
    bool Is(std::size_t k, Tok type) const { return k < m_sig.size() && At(k).type == type; }
    bool IsWordAt(std::size_t k, std::string_view w) const { return Is(k, Tok::Word) && IEq(At(k).text, w); }
    bool IsPunct(std::size_t k, std::string_view p) const { return Is(k, Tok::Punct) && At(k).text == p; }

    bool IsName(std::size_t k) const
    {
        return Is(k, Tok::Word) || Is(k, Tok::Bracket) || Is(k, Tok::QuotedIdent);
    }
    bool IsDateName(std::size_t k) const
    {
        if (!IsName(k)) return false;
        const Token& t = At(k);
        const std::string_view name = t.type == Tok::Word
                                          ? std::string_view(t.text)
                                          : std::string_view(t.text).substr(1, t.text.size() - 2);
        return m_columns(name) == ColumnType::DateTime;
    }
    // A date-time column standing as a value: not a function's name, not a table qualifier.
    bool IsDateColumn(std::size_t k) const
    {
        // Excludes "d(...)", a function that happens to share the column's name, and "d.x", where
        // d qualifies x.
        return IsDateName(k) && !Is(k + 1, Tok::LParen) && !IsPunct(k + 1, ".");
    }

    // The quoted text starting at k ('x' or N'x'): its token index, and k past it.
    bool Literal(std::size_t& k, std::size_t& token) const
    {
        // The string must be the very next raw token after N, so "N 'x'" with a blank between them
        // is not read as a prefixed text. k moves by two because the string is also the next
        // significant token.
        if (Is(k, Tok::Word) && (At(k).text == "N" || At(k).text == "n") && m_sig[k] + 1 < m_t.size() &&
            m_t[m_sig[k] + 1].type == Tok::String) {
            token = m_sig[k] + 1;
            k += 2;
            return true;
        }
        if (!Is(k, Tok::String)) return false;
        token = m_sig[k++];
        return true;
    }
    // The quoted text ending at k (just before a comparison).
    bool LiteralEndingAt(std::size_t k, std::size_t& token) const
    {
        // N'x' also ends at its String token, so a prefixed text before the operator is found too.
        if (!Is(k, Tok::String)) return false;
        token = m_sig[k];
        return true;
    }
    void MarkLiteralAt(std::size_t k)
    {
        std::size_t token;
        if (Literal(k, token)) m_marked[token] = true;
    }

    static bool IsComparison(std::string_view op)
    {
        return op == "=" || op == "==" || op == "<" || op == ">" || op == "<=" || op == ">=" || op == "<>" ||
               op == "!=";
    }

    // column <op> 'text', 'text' <op> column; also UPDATE's "column = 'text'".
    void MarkComparison(std::size_t k)
    {
        // k == 0 has no left operand to check. For a date-time column d, "d = '2020-1-2'" marks
        // the right side and "'2020-1-2' < d" marks the left.
        if (!Is(k, Tok::Punct) || !IsComparison(At(k).text) || k == 0) return;
        if (IsDateColumn(k - 1)) MarkLiteralAt(k + 1);
        std::size_t token;
        if (IsDateColumn(k + 1) && LiteralEndingAt(k - 1, token)) m_marked[token] = true;
    }

    // column [NOT] BETWEEN 'a' AND 'b'; column [NOT] IN ('a', 'b', ...).
    void MarkRange(std::size_t k)
    {
        // BETWEEN marks its first bound even when no AND follows. In "d IN ('a', 'b' || 'c')" only
        // 'a' is marked, because an item counts only when the literal is the whole item.
        if (!IsDateColumn(k)) return;
        std::size_t j = k + 1;
        if (IsWordAt(j, "not")) ++j;
        if (IsWordAt(j, "between")) {
            std::size_t token;
            ++j;
            if (!Literal(j, token)) return;
            m_marked[token] = true;
            if (!IsWordAt(j, "and")) return;
            ++j;
            if (Literal(j, token)) m_marked[token] = true;
            return;
        }
        if (!IsWordAt(j, "in") || !Is(j + 1, Tok::LParen)) return;
        for (j += 2; j < m_sig.size();) {
            std::size_t token;
            std::size_t after = j;
            const bool literal = Literal(after, token);
            if (literal && (Is(after, Tok::Comma) || Is(after, Tok::RParen))) m_marked[token] = true;
            // On to the next item at this level.
            int depth = 0;
            // Resumes after the literal when there was one. A nested "(" at depth 0 is counted, so
            // commas inside it do not split the IN list.
            for (j = literal ? after : j; j < m_sig.size(); ++j) {
                if (Is(j, Tok::LParen)) ++depth;
                // A ")" reached at depth 0 closes the IN list itself and ends the scan.
                if (Is(j, Tok::RParen) && depth-- == 0) return;
                if (Is(j, Tok::Comma) && depth == 0) break;
            }
            ++j;
        }
    }

    // Position of the ")" closing the "(" at k, or the end.
    std::size_t Closing(std::size_t k) const
    {
        // Returns m_sig.size() when the parenthesis never closes, so callers' range loops simply
        // stop.
        int depth = 0;
        for (; k < m_sig.size(); ++k) {
            if (Is(k, Tok::LParen)) ++depth;
            if (Is(k, Tok::RParen) && --depth == 0) return k;
        }
        return m_sig.size();
    }

    // INSERT [INTO] name (col, ...) VALUES (v, ...)[, (v, ...)]: a value that is one quoted text
    // stored into a date-time column. Without a column list nothing is known, nothing is changed.
    void MarkInsertValues()
    {
        // Leading parentheses are skipped. The scan stops at the first "(" that comes before
        // VALUES or SELECT. With no column list, "INSERT INTO T VALUES (...)" stops on VALUES and
        // returns without marking.
        std::size_t k = 0;
        while (Is(k, Tok::LParen)) ++k;
        if (!IsWordAt(k, "insert")) return;
        while (k < m_sig.size() && !Is(k, Tok::LParen) && !IsWordAt(k, "values") && !IsWordAt(k, "select"))
            ++k;
        if (!Is(k, Tok::LParen)) return;
        const std::size_t listEnd = Closing(k);
        std::vector<bool> dateColumn;
        for (std::size_t j = k + 1; j < listEnd; ++j) {
            if (Is(j, Tok::Comma)) continue;
            // A column is one name; a qualified one is read by its last part.
            std::size_t last = j;
            while (IsPunct(last + 1, ".") && IsName(last + 2)) last += 2;
            // A qualified column such as t.d is judged by d. A list entry that is not a name, such
            // as an expression, ends the search at the next check.
            dateColumn.push_back(IsDateName(last));
            j = last;
            if (!Is(j + 1, Tok::Comma) && j + 1 != listEnd) return;  // not a plain column list
        }
        k = listEnd + 1;
        if (!IsWordAt(k, "values")) return;
        // k += 2 moves from a row's closing ")" past the comma to the next row's "(".
        for (++k; Is(k, Tok::LParen); k += 2) {
            const std::size_t end = Closing(k);
            std::size_t column = 0;
            std::size_t item = k + 1;
            int depth = 0;
            // Items are split at top-level commas. An item is marked only when it is exactly one
            // literal (after == j): ('2020-01-02') is marked, ('2020-01-02' || 'x') is not. Items
            // past the column list's length are never marked.
            for (std::size_t j = k + 1; j <= end && j < m_sig.size(); ++j) {
                if (Is(j, Tok::LParen)) ++depth;
                // The row's own closing ")" is not counted, so depth stays at 0 for the final
                // item.
                if (Is(j, Tok::RParen) && j != end) --depth;
                if ((Is(j, Tok::Comma) && depth == 0) || j == end) {
                    std::size_t after = item, token;
                    if (column < dateColumn.size() && dateColumn[column] && Literal(after, token) &&
                        after == j)
                        m_marked[token] = true;
                    ++column;
                    item = j + 1;
                }
            }
            k = end;
            if (!Is(k + 1, Tok::Comma)) return;
        }
    }

    const std::vector<Token>& m_t;
    const ColumnTypeLookup& m_columns;
    std::vector<std::size_t> m_sig;  // token indices of everything but blanks
    std::vector<bool> m_marked;
};

class Translator {
public:
    // The column lookup and rename are held by reference, so the Options they come from must
    // outlive the Translator. m_dates indexes the tokens after they have been moved into m_t.
    Translator(std::vector<Token> tokens, const ColumnTypeLookup& columns, const TableRename& rename)
        : m_t(std::move(tokens)), m_columns(columns), m_rename(rename), m_dates(m_t, columns)
    {
    }

    // Set by Run: see Translation::orderByAt.
    std::size_t OrderByAt() const { return m_limited ? std::string::npos : m_orderByAt; }

    // Several trailing semicolons are accepted ("select 1;;"), and the first one ends the
    // translated range, so the ';' itself is never translated.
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

    // As "+" sees a name: a date-time is a text.
    ColumnType NameType(std::string_view name) const
    {
        // With no lookup, every name is Unknown, and '+' is rewritten only between literal texts.
        if (!m_columns) return ColumnType::Unknown;
        const ColumnType type = m_columns(name);
        return type == ColumnType::DateTime ? ColumnType::Text : type;
    }

    // What the operand starting at token i will be, as far as "+" cares. A loop, not a
    // recursion, over the parts of a qualified name: their number is the client's to choose.
    ColumnType PeekKind(std::size_t i, std::size_t end) const
    {
        // In "t.x" the kind is that of x. For a function call, only a few names with a known
        // result kind are recognised; any other call is Unknown.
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
        // An empty rename result means the name is kept. A renamed [T] or "T" keeps its delimiters
        // around the new name.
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
        // "()" and "( )" yield no arguments. "(a,)" yields two, the second empty, because a
        // separating comma was seen.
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
        // Keeps the first reason. Nested Level calls fail first and their callers fail afterwards,
        // so the innermost cause is reported.
        if (m_error.empty()) m_error = std::move(why);
        return false;
    }

    // Translates tokens [begin, end) of one nesting level; a TOP found at this level becomes a
    // LIMIT at the end of it.
    bool Level(std::size_t begin, std::size_t end, bool statementStart, std::string& out)
    {
        // Each level is one more call: a client's deep nesting must not exhaust the stack.
        if (m_depth >= kMaxNesting) return Fail("Statement nested too deeply.");
        // m_depth is 1 for the statement's outermost level, which the ORDER BY, LIMIT and OFFSET
        // checks below rely on. The guard object restores it on every return.
        const TNesting nesting(m_depth);
        std::string limit;
        // The kind of the operand just written, used to decide what the next '+' becomes.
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
                // Matched parentheses are consumed whole by the LParen case, so any ')' seen here
                // has no opening partner at this level.
                case Tok::RParen:
                    return Fail("Unbalanced parentheses.");
                case Tok::String: {
                    // Only marked texts that parse as dates are rewritten: '2020/1/2' becomes
                    // '2020-01-02 00:00:00.000'. An unparseable marked text is written unchanged.
                    const std::string canonical =
                        m_dates.Marked(i)
                            ? CanonicalDateTime(std::string_view(t.text).substr(1, t.text.size() - 2))
                            : std::string();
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
                        // The result is a text join only when one side is text and neither side is
                        // a number. 'a' + name (a text column) becomes 'a' || name; 'a' + 1 and
                        // Unknown + Unknown stay '+'.
                        const bool text = (last == ColumnType::Text || next == ColumnType::Text) &&
                                          last != ColumnType::Number && next != ColumnType::Number;
                        out += text ? "||" : "+";
                    } else {
                        out += t.text;
                    }
                    // Any operator other than '.' ends the operand, so the next '+' judges from
                    // scratch.
                    if (t.text != ".") last = ColumnType::Unknown;
                    break;
                case Tok::Comma:
                    out += t.text;
                    last = ColumnType::Unknown;
                    break;
                case Tok::LParen: {
                    // The inner range is translated as its own level. A TOP inside a subquery
                    // therefore becomes a LIMIT just before that subquery's ')'.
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
                    // Only the statement's first word is checked: "delete T where x=1" becomes
                    // "delete from T where x=1".
                    if (firstWord && IEq(t.text, "delete")) {
                        firstWord = false;
                        out += t.text;
                        if (!IsWord(SkipSpace(i + 1, end), end, "from")) out += " from";
                        break;
                    }
                    // Only the N is dropped; the String token that follows is written on the next
                    // pass, so N'x' becomes 'x'.
                    if ((t.text == "N" || t.text == "n") && i + 1 < end && m_t[i + 1].type == Tok::String) {
                        break;  // N'text': the prefix only
                    }
                    // "select top 10 a from t" becomes "select a from t LIMIT 10". The TOP and its
                    // number are removed here, and the limit is added when the level ends. When
                    // there is no TOP, i is not advanced, and DISTINCT or ALL is written by the
                    // loop as an ordinary word.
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
                                // Inside parentheses only a single number is taken; "TOP (n+1)" is
                                // refused.
                                if (close >= end || m_t[close].type != Tok::RParen)
                                    return Fail("Bad TOP clause.");
                                k = num;
                                after = close + 1;
                            }
                            // Digits only: "top 1.5" and "top 1e3" are refused.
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
                    // Each argument is translated as its own level, so nesting and TOP rules apply
                    // inside it. The output replaces the whole call including its parentheses, and
                    // i jumps to the closing one.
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
                            // The result's kind is taken from the first argument as written.
                            last = PeekKind(next + 1, close);
                        } else if (IEq(t.text, "len")) {
                            if (args.size() != 1) return Fail("len takes one argument.");
                            // Trailing blanks are not counted: len('ab  ') gives 2.
                            out += "length(rtrim(" + args[0] + "))";
                            last = ColumnType::Number;
                        } else if (IEq(t.text, "left")) {
                            if (args.size() != 2) return Fail("left takes two arguments.");
                            out += "substr(" + args[0] + ",1," + args[1] + ")";
                            last = ColumnType::Text;
                        } else {
                            if (!args.empty()) return Fail("getdate takes no argument.");
                            // Local time with milliseconds, in the same "YYYY-MM-DD HH:MM:SS.SSS"
                            // form CanonicalDateTime produces.
                            out += "strftime('%Y-%m-%d %H:%M:%f','now','localtime')";
                            last = ColumnType::Text;
                        }
                        i = close;
                        break;
                    }
                    // Recorded only at the outermost level, as a byte offset into the translated
                    // text rather than a token index.
                    if (m_depth == 1 && IEq(t.text, "order") && IsWord(next, end, "by"))
                        m_orderByAt = out.size();
                    if (m_depth == 1 && (IEq(t.text, "limit") || IEq(t.text, "offset"))) m_limited = true;
                    out += Name(t);  // "T(a, b)" after INSERT INTO is a table too
                    // A function's name does not give its result kind.
                    last = call ? ColumnType::Unknown : NameType(t.text);
                    break;
                }
            }
            // Cleared after any non-blank token, so only a DELETE that opens the statement gets
            // the added FROM.
            firstWord = false;
        }
        if (!limit.empty()) {
            if (m_depth == 1) m_limited = true;
            while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
            out += " LIMIT " + limit;
        }
        return true;
    }

    // Far deeper than any statement the client writes, and a few kilobytes of stack at most.
    static constexpr int kMaxNesting = 100;
    struct TNesting {
        // Raises the depth for the lifetime of one Level call and restores it on every return
        // path.
        explicit TNesting(int& depth) : m_depth(++depth) {}
        ~TNesting() { --m_depth; }
        int& m_depth;
    };

    std::vector<Token> m_t;
    const ColumnTypeLookup& m_columns;
    const TableRename& m_rename;
    const TDateLiterals m_dates;  // after m_t, which it reads
    std::string m_error;
    // Byte offset of the outermost ORDER BY in the translated text, or npos.
    std::size_t m_orderByAt = std::string::npos;
    // Set when the outermost level has a client LIMIT or OFFSET, or a TOP turned into one;
    // OrderByAt then reports npos.
    bool m_limited = false;
    int m_depth = 0;
};

bool StartsWithReserved(std::string_view name)
{
    // Case-insensitive, so KX_ and Kx_ are reserved too.
    return name.size() >= 3 && IEq(name.substr(0, 3), "kx_");
}

// Refusals that do not depend on where a token stands: nesting, and the words and names no
// client statement needs. One linear pass, before anything recurses.
bool Screen(const std::vector<Token>& tokens, int maxDepth, const TableRename& rename, std::string& error)
{
    int depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // The depth limit is checked here, before Translator recurses, so deep nesting is refused
        // without consuming the stack.
        if (t.type == Tok::LParen && ++depth > maxDepth) {
            error = NodeRefusal::kNestedTooDeeply;
            return false;
        }
        if (t.type == Tok::RParen && --depth < 0) {
            error = "Unbalanced parentheses.";
            return false;
        }
        std::string_view name;
        // String tokens leave the name empty, so the reserved-prefix check passes them.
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
        // replace(...) as a function is allowed. A bare REPLACE, as in "INSERT OR REPLACE" or
        // "REPLACE INTO", is refused, as is the word CONFLICT anywhere.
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
    // Leading blanks and parentheses are skipped; the first word decides the kind.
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
    // Reading stops after maxDigits+1 digits, so a long run fails on its count without the value
    // overflowing. For "12345" with a maximum of 4, five digits are read and false is returned.
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) &&
           static_cast<int>(i - start) < maxDigits + 1) {
        value = value * 10 + (s[i] - '0');
        ++i;
    }
    const int count = static_cast<int>(i - start);
    return count >= 1 && count <= maxDigits;
}

}  // namespace

// Needs a 4-digit year and '-' or '/', the same separator used twice, with a 1–2 digit month and
// day. An optional time follows one or more blanks or 'T', with required minutes, optional
// seconds, and an optional 1–3 digit fraction. "2020/1/2 3:04" gives "2020-01-02 03:04:00.000".
// Anything left over fails.
bool CanonicalDateTimeTo(std::string_view s, char (&out)[kCanonicalDateTimeLength])
{
    std::size_t i = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    const std::size_t yearStart = i;
    if (!Digits(s, i, 4, year) || i - yearStart != 4) return false;
    if (i >= s.size() || (s[i] != '-' && s[i] != '/')) return false;
    const char sep = s[i++];
    if (!Digits(s, i, 2, month)) return false;
    if (i >= s.size() || s[i] != sep) return false;
    ++i;
    if (!Digits(s, i, 2, day)) return false;
    if (i < s.size()) {
        if (s[i] != ' ' && s[i] != 'T') return false;
        while (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
        if (!Digits(s, i, 2, hour)) return false;
        if (i >= s.size() || s[i] != ':') return false;
        ++i;
        if (!Digits(s, i, 2, minute)) return false;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!Digits(s, i, 2, second)) return false;
            if (i < s.size() && s[i] == '.') {
                ++i;
                const std::size_t fracStart = i;
                if (!Digits(s, i, 3, millis)) return false;
                // The fraction is scaled to milliseconds: ".5" gives 500 and ".05" gives 50.
                for (std::size_t k = i - fracStart; k < 3; ++k) millis *= 10;
            }
        }
        if (i != s.size()) return false;
    }
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The 4-digit check still lets "0999" through, so years below 1000 are refused here.
    if (year < 1000 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 1900 is not a leap year and 2000 is, so 1900-02-29 fails and 2000-02-29 passes.
    if (month == 2 && day == 29 && !leap) return false;
    if (hour > 23 || minute > 59 || second > 59) return false;
    // Written in place: the node checks every date-time of every result row through here.
    std::memcpy(out, "0000-00-00 00:00:00.000", kCanonicalDateTimeLength);
    auto put = [&out](std::size_t at, int v, int width) {
        // Writes digits right to left into a fixed width, so month 3 at width 2 becomes "03".
        for (int k = width - 1; k >= 0; --k, v /= 10) out[at + k] = static_cast<char>('0' + v % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, hour, 2);
    put(14, minute, 2);
    put(17, second, 2);
    put(20, millis, 3);
    return true;
}

std::string CanonicalDateTime(std::string_view s)
{
    char out[kCanonicalDateTimeLength];
    // An empty string means the text is not a date this code accepts.
    return CanonicalDateTimeTo(s, out) ? std::string(out, sizeof out) : std::string();
}

// Makes a short form of a statement. Each quoted text becomes '…', runs of blanks become one
// space, and leading blanks are dropped. "select  'secret' from t" gives "select '…' from t".
// Copying stops once the output reaches maxBytes, and a trailing … shows that input remained. A
// '…' replacement is 5 bytes in UTF-8, so the output can go past maxBytes by that much.
std::string Abridged(std::string_view sql, std::size_t maxBytes)
{
    static constexpr std::string_view kLeftOut = "\u2026";
    std::string out;
    std::size_t i = 0;
    for (; i < sql.size() && out.size() < maxBytes; ++i) {
        const char c = sql[i];
        if (c == '\'') {
            // To the closing quote; a doubled quote is part of the text.
            for (++i; i < sql.size(); ++i) {
                if (sql[i] != '\'') continue;
                if (i + 1 < sql.size() && sql[i + 1] == '\'') {
                    ++i;
                    continue;
                }
                break;
            }
            out += "'" + std::string(kLeftOut) + "'";
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    if (i < sql.size()) out += kLeftOut;
    return out;
}

Translation Translate(std::string_view sql, const ColumnTypeLookup& columns)
{
    Options options;
    // Default options, with only the column lookup set.
    options.columns = columns;
    return Translate(sql, options);
}

Translation Translate(std::string_view sql, const Options& options)
{
    // The checks run from cheapest to most expensive. Screen runs before Translator so nesting
    // depth is bounded before any recursion. On any refusal, ok stays false and only error is set.
    Translation result;
    if (sql.size() > options.maxBytes) {
        result.error = NodeRefusal::kStatementTooLong;
        return result;
    }
    if (sql.find('\0') != std::string_view::npos) {
        result.error = NodeRefusal::kNulCharacter;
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
    result.orderByAt = translator.OrderByAt();
    result.ok = true;
    return result;
}

}  // namespace SqlDialect
