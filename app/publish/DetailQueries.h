#pragma once
// What the three detail windows (cargo source, vehicle source, special line) read and write,
// without their widgets: the entry and publisher queries sent to the server, the display rules
// for record-set values, and the point row written into the local cache (bookmarks: Favourites.h).
// Every value reaches SQL through SqlText; a value that must stand unquoted and is not a number
// builds no statement.
#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

class TFieldValue;
class TRecordSet;

enum class TDetailKind { Source, CarSource, SpecialLine };

namespace DetailQueries {

// "select * from T_SourceInformation where InforId='…'" (T_CarInformation by InforId,
// T_SpecialLine by Sid).
std::string EntryQuery(TDetailKind kind, const std::string& recordId);
// "select TOP 1 * from T_User where UserId=" + the id; nothing unless the id is a number.
std::optional<std::string> PublisherQuery(const std::string& userId);

// A value as a label shows it: empty for null and for the text "NULL".
std::string ShownText(const TFieldValue& value);
// Departure full name, then "---->" and the arrival's full name unless the arrival is absent
// (null, empty or "NULL"). Empty when the departure is absent.
std::string RouteText(const TFieldValue& startArea, const TFieldValue& arrivedArea);
// Whether a deletion of kind ("1" cargo source, "2" vehicle source, "3" special line) and keys
// names the entry recordId of a window of that kind. An id that is no number is never named.
bool NamesEntry(TDetailKind kind, const QString& recordId, const QString& deletedKind,
                const std::vector<qint64>& keys);
// The classes whose members get no points: 194, 198, 199.
bool HidesPointButton(const TFieldValue& userClassId);

// The entry's page on the main site ("…/hy/hyxq-<id>.html", "/cy/cyxq-", "/zx/zxxq-"); empty
// when recordId is empty.
QString BookmarkAddress(TDetailKind kind, const QString& mainSite, const QString& recordId);
// The publisher's company page: companySite + "/wl/Default-" + userId + ".html".
QUrl CompanyPageUrl(const QString& companySite, const QString& userId);

std::optional<std::string> PlusCountStatement(const std::string& publisherUserId,
                                              const std::string& sessionUserId, const std::string& time);

// ---- Operations on the cache (time: DateTimeText of now).

// One T_PlusCount row from the session user to the publisher. False when the ids are not
// numbers or the statement fails.
bool GivePoint(const std::string& publisherUserId, const std::string& sessionUserId, const std::string& time);

}  // namespace DetailQueries
