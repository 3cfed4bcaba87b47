#pragma once
// How much text an input field may hold, and the checks a window runs before it builds a
// statement. The node stores every text column without a length of its own; what bounds a text
// is the statement that carries it: one code-page (GBK) string on the wire, at most 65,535 bytes,
// quotes doubled. The per-field limits keep every window's statement well inside that, so the
// statement check only catches what the field limits cannot foresee.
//
// A NUL character cannot travel inside a statement's text, so a field holding one is refused by
// name rather than cut short on the way. Texts are UTF-8; limits count characters as the user sees
// them in an edit (UTF-16 code units, like QLineEdit::maxLength).

#include <QString>

#include <string>
#include <vector>

namespace InputLimits {

inline constexpr int kStatementBytes = 65535;  // the longest code-page string a parcel carries

// Field sizes in characters.
inline constexpr int kTitle = 50;     // goods name, entry title, line name
inline constexpr int kPerson = 30;    // contact names
inline constexpr int kPhone = 30;     // phone and mobile numbers
inline constexpr int kAddress = 100;  // addresses, e-mail, company
inline constexpr int kShort = 30;     // price, travel time, QQ
inline constexpr int kLine = 200;     // one-line free texts: requirements, stops
inline constexpr int kRemark = 2000;  // descriptions, notes, introductions, message contents
inline constexpr int kSms = 500;      // a text message

struct TField {
    QString caption;   // as the window labels it, without the colon: "说明"
    std::string text;  // UTF-8, as typed
    int maxChars;
};

// The message for the first field that is too long or holds a NUL; empty when all fit.
QString CheckFields(const std::vector<TField>& fields);

// Bytes the UTF-8 text takes as a code-page string on the wire.
std::size_t CodePageBytes(const std::string& utf8);
// The message when a statement does not fit one wire string; empty when it does.
QString CheckStatement(const std::string& statement);

}  // namespace InputLimits
