#pragma once
// The one place where a value becomes part of an SQL text, for the cache and for the server alike.
// A quoted value has its single quotes doubled, so a quote in a goods name is stored, never lost,
// and never ends the literal. A value placed without quotes (an id in "where ID=" or in an
// "in (...)" list) must be a number; anything else is refused and the caller builds no statement.
#include <QString>
#include <optional>
#include <string>
#include <string_view>

// 'value' with every ' doubled: it's -> 'it''s'.
std::string SqlQuote(std::string_view value);
QString SqlQuote(const QString& value);

// The value's characters with quotes doubled but without the enclosing quotes, for texts that
// are assembled between quotes by a fixed statement ("... Addtime<'" + SqlEscape(v) + "'").
std::string SqlEscape(std::string_view value);
QString SqlEscape(const QString& value);

// A plain decimal number: optional sign, digits, optional fraction ("12", "-3", "0.5").
// No blanks, no exponent, nothing else.
bool IsSqlNumber(std::string_view text);
// The number itself when it is one, else nothing (refused).
std::optional<std::string> SqlNumber(std::string_view text);
std::optional<QString> SqlNumber(const QString& text);
// A comma-separated list of whole numbers for an "in (...)" condition ("1,12,130100"); an empty
// list, an empty element or anything not a whole number is refused.
std::optional<std::string> SqlNumberList(std::string_view text);
std::optional<QString> SqlNumberList(const QString& text);
