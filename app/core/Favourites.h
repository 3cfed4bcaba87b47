#pragma once
// The user's favourites: T_Activity rows of TypeID 192 in the local cache, one per address, that
// the detail windows and the main window's list both add. Every value reaches SQL through
// SqlText; a session user id that is no number builds no statement.
#include <QString>

#include <optional>
#include <string>

namespace Favourites {

inline constexpr int kTypeId = 192;

// The user's favourite of that address.
std::string Query(const std::string& sessionUserId, const std::string& address);
// time: DateTimeText of now.
std::optional<std::string> Statement(const std::string& title, const std::string& sessionUserId,
                                     const std::string& time, const std::string& address);

enum class TAddResult { Added, AlreadyThere, Failed };
// Adds the favourite unless the user has that address already.
TAddResult Add(const std::string& title, const std::string& sessionUserId, const std::string& address,
               const std::string& time);
// What the window tells the user: "收藏成功！", "该信息已经收藏！" or "收藏失败！".
QString ResultText(TAddResult result);

}  // namespace Favourites
