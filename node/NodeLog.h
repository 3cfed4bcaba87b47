#pragma once
// One line per event on stderr, with the local time. Callers never pass a secret.
//
// A line often carries what a peer sent (a user id, a reason): control characters, C1 controls
// and backslashes are written as \xNN escapes, so no value can break a line, forge another or
// move a terminal's cursor; a line longer than kMaxLogLine bytes is cut and marked.
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kMaxLogLine = 1000;

void NodeLog(std::string_view line);
// The escaped, length-bounded form NodeLog writes; exposed for tests.
std::string NodeLogText(std::string_view line);
