#pragma once

// Text rules of the updater: splitting, the date-time texts of the manifest and the local record,
// the record's section names and which manifest names may become files.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The pieces between occurrences of separator; empty pieces are dropped ("a--b" at "-" is two).
QStringList Split(const QString& text, const QString& separator);

// Brings a date-time text into the one shape ParseDateText reads. A text with a full stop is cut
// there (fractional seconds of server texts); otherwise slashes become hyphens and a one-digit month
// gets a leading zero ("2010/5/6 8:07:09" gives "2010-05-6 8:07:09"). An empty value gives the empty
// text. Returns false, leaving text empty, when there are fewer than three hyphen-separated pieces.
bool DataFormatUtility(const QString& value, QString& text);

// Reads "yyyy-m-d", optionally followed by " h:n" or " h:n:s", with one- or two-digit fields. The
// result is a wall-clock time without a time zone (UTC time), so that two texts compare as written.
std::optional<QDateTime> ParseDateText(const QString& text);

// The current time the way the updater renders it when the manifest has no date.
QString DateTimeText(const QDateTime& time);

// The local record keeps a file under its name with every "." replaced by "_".
QString RecordSection(const QString& name);

// A manifest name becomes a file in the program directory only when it is a plain file name: not
// empty, not ".", no path separator of either platform, no "..", no control character.
bool IsSafeFileName(const QString& name);

// The end of a download run in which some files failed: how many failed and how many arrived.
QString DownloadSummary(int fetched, int failed);
