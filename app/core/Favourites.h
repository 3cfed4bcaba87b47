#pragma once
// The user's favourites: T_Activity rows of TypeID 192 in the local cache, one per address, that
// the detail windows and the main window's list both add. Every value reaches SQL through
// SqlText; a session user id that is no number builds no statement.
#include <QString>

#include <optional>
#include <string>

namespace Favourites {

inline constexpr int kTypeId = 192;

// An entry's page on the main site, the address a favourite keeps: "<site>/hy/hyxq-<id>.html" for
// a cargo source (kind "1"), "/cy/cyxq-" for a vehicle source ("2"), "/zx/zxxq-" for a special
// line; empty without an id.
QString PageAddress(const QString& kindCode, const QString& mainSite, const QString& recordId);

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
