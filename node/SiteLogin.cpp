/*
 * Handles the site's user logins for the node. ParseLookup accepts only the client's fixed login
 * query and pulls out its two quoted values. RunLookup then runs an equivalent query with those
 * values bound as parameters, so the client's text never reaches the database. Proves checks a
 * plain password by computing the same digest T_User stores. The Reader cursor is used only by
 * ParseLookup.
 */
#include "SiteLogin.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <cctype>

#include "LdbSchema.h"
#include "TextCodec.h"

namespace SiteLogin {
namespace {

bool IsWordChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Bytes at or above 0x80 count as word characters, so a keyword followed directly by a
    // multibyte letter does not match.
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

// A cursor over the look-up's text; each step skips the blanks before what it expects.
class Reader {
public:
    explicit Reader(std::string_view text) : m_s(text) {}

    // Matches case-insensitively and requires a word boundary after the match. For example, "TOP"
    // matches "top" but "topx" does not, and Word("1") rejects "10" because '0' is a word
    // character. On failure the cursor stays after the skipped blanks, which is harmless because
    // every caller gives up at that point.
    bool Word(std::string_view word)
    {
        Blanks();
        if (m_s.size() - m_i < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (std::tolower(static_cast<unsigned char>(m_s[m_i + k])) !=
                std::tolower(static_cast<unsigned char>(word[k])))
                return false;
        }
        if (m_i + word.size() < m_s.size() && IsWordChar(m_s[m_i + word.size()])) return false;
        m_i += word.size();
        return true;
    }

    bool Char(char c)
    {
        Blanks();
        if (m_i >= m_s.size() || m_s[m_i] != c) return false;
        ++m_i;
        return true;
    }

    // A '…' text with '' for a quote.
    bool Quoted(std::string& value)
    {
        // Doubled quotes become one: 'O''Brien' yields O'Brien. A missing closing quote returns
        // false.
        if (!Char('\'')) return false;
        value.clear();
        while (m_i < m_s.size()) {
            const char c = m_s[m_i++];
            if (c != '\'') {
                value += c;
                continue;
            }
            if (m_i < m_s.size() && m_s[m_i] == '\'') {
                value += '\'';
                ++m_i;
                continue;
            }
            return true;
        }
        return false;
    }

    bool AtEnd()
    {
        // At most one ';' is allowed, optionally followed by blanks; a second ';' leaves the
        // cursor short of the end.
        Char(';');
        Blanks();
        return m_i == m_s.size();
    }

private:
    void Blanks()
    {
        while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i]))) ++m_i;
    }

    std::string_view m_s;
    std::size_t m_i = 0;
};

void Bind(sqlite3_stmt* s, int i, const std::string& v)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so v need not outlive the bind.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::string PasswordDigest(const std::string& password)
{
    // The password is converted to GBK before hashing, so the same text hashes to what T_User
    // stores. The result is 32 upper-case hexadecimal characters.
    const std::string gbk = TextCodec::Utf8ToGbk(password);
    return QCryptographicHash::hash(QByteArrayView(gbk.data(), static_cast<qsizetype>(gbk.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toUpper()
        .toStdString();
}

std::optional<Lookup> ParseLookup(std::string_view sql)
{
    Reader r(sql);
    Lookup l;
    if (!r.Word("select") || !r.Word("top") || !r.Word("1") || !r.Char('*') || !r.Word("from"))
        return std::nullopt;
    // The closing bracket is required only if the opening one was present. "T_User]" without "["
    // fails at "where".
    const bool bracket = r.Char('[');
    if (!r.Word("T_User") || (bracket && !r.Char(']'))) return std::nullopt;
    if (!r.Word("where") || !r.Word("LoginName") || !r.Char('=') || !r.Quoted(l.loginName) ||
        !r.Word("and") || !r.Word("LoginPassWord") || !r.Char('=') || !r.Quoted(l.digest) || !r.AtEnd())
        return std::nullopt;
    return l;
}

bool RunLookup(TLdb& db, const Lookup& lookup, TRecordSet& rows)
{
    // The client asks for "*": every column in its order, the hidden ones as NULL.
    const LdbSchema::Table& users = *LdbSchema::FindTable("T_User");
    // Columns are listed in schema order, and hidden ones become "NULL AS name". The row therefore
    // keeps every column name and position the client expects, without the hidden values.
    std::string columns;
    for (const LdbSchema::Column& c : users.columns) {
        if (!columns.empty()) columns += ", ";
        const std::string name(c.name);
        columns += LdbSchema::InList(users.access.hiddenColumns, name) ? "NULL AS " + name : name;
    }
    // LIMIT 1 stands in for the client's "top 1". The table name is fixed, and only the two values
    // are bound.
    TLdbStatement s = db.Prepare("SELECT " + columns +
                                 " FROM main.T_User WHERE LoginName = ? AND LoginPassWord = ? LIMIT 1");
    if (!s) return false;
    Bind(s.get(), 1, lookup.loginName);
    Bind(s.get(), 2, lookup.digest);
    return db.Collect(s.get(), rows);
}

bool Proves(TLdb& db, const std::string& loginName, const std::string& password)
{
    TLdbStatement s = db.Prepare("SELECT 1 FROM main.T_User WHERE LoginName = ? AND LoginPassWord = ?");
    if (!s) return false;
    Bind(s.get(), 1, loginName);
    Bind(s.get(), 2, PasswordDigest(password));
    // True only when a row exists. A NULL LoginPassWord never equals the bound digest, so such a
    // login is never proved.
    return sqlite3_step(s.get()) == SQLITE_ROW;
}

}  // namespace SiteLogin
