#pragma once
// The login outside the window: result texts of the two exchange steps, the automatic login at
// program start and the choice of the most recently used remembered account.

#include <QDateTime>

#include <optional>
#include <string>
#include <vector>

namespace LoginResult {
// CheckUserInfo and UserConnLogin
inline constexpr const char* kNoConnection = "-1";  // no connection, or an unexpected error
inline constexpr const char* kQueryFailed = "-2";   // CheckUserInfo: the user query could not be run;
                                                    // UserConnLogin: registration failed
inline constexpr const char* kRefused = "0";        // unknown name, wrong password, login failed
inline constexpr const char* kSuccessLogin = "Success Login";
// Any text other than "-1", "0" and "-2" is a success of that step (the login name after a
// registration, or the empty text when the service account could not log in).
bool IsSuccess(const std::string& result);
}  // namespace LoginResult

// "loginTime" as the remembered-accounts file holds it: yyyy-mm-dd with an optional
// " hh:nn[:ss]", numbers with or without leading zeros. Nothing for anything else.
std::optional<QDateTime> ParseLoginTime(const std::string& text);

// entries: time + "," + login name. The entry with the latest time; on equal times the first.
// Entries whose time does not parse are passed over; empty when none is left.
std::string PickLatestLogin(const std::vector<std::string>& entries);

// The automatic login at program start with the most recently used remembered account of
// myini.ini in the program directory: "1" when both steps succeeded, "0" otherwise. Silent.
std::string TryAutoLogin();
