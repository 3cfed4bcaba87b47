#pragma once
// Opens the detail view of one board entry from the user's own lists ("我的信息", "我的收藏"), the
// way the main list does: the kind's detail window with RecordId and PublisherUserId, the
// publisher read from the local cache. User-interface thread only.
#include <QString>

#include <string>

class QWidget;

namespace EntryDetail {

// The kinds as the main list codes them.
inline constexpr const char* kCargo = "1";
inline constexpr const char* kVehicle = "2";
inline constexpr const char* kSpecialLine = "3";

// The detail window's class of a kind; empty for another code.
QString WindowOf(const QString& kind);
// The publisher's user id of a cached entry; empty when the entry is not cached or the id is no
// number.
std::string CachedPublisher(const QString& kind, const std::string& recordId);
// False when the kind is unknown, the id no whole number or no window is registered.
bool Open(QWidget* owner, const QString& kind, const QString& recordId);

}  // namespace EntryDetail
