/*
 * Turns three kinds of source rows into the fixed-size cell arrays of the information lists: a
 * local cache table, a server record set and a pushed record set. It also derives two things from
 * finished rows, the age text and the groups of duplicate entries. LocalListRow names the fields
 * for each list kind inline. ServerListRow and PushedListRow instead pick a TRecordKind naming the
 * kind-dependent fields and hand it to RecordRow, which fills the shared cells. Area ids become
 * names through one dictionary look-up per cell, and times are normalized before they are stored.
 * AgeText and GroupDuplicates both read times through ReadTime, so they accept the same two
 * formats.
 */
#include "ListRows.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "RecordSet.h"

#include <QHash>

#include <cstdlib>

namespace {

// The Kind-cell words; TRecordKind holds references to these same objects rather than copies.
const QString kCargoWord = QStringLiteral("货源信息");
const QString kVehicleWord = QStringLiteral("车源信息");
const QString kLineWord = QStringLiteral("专线信息");

QString Text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

QString Trimmed(const std::string& utf8)
{
    return Text(utf8).trimmed();
}

// A description is one line in the grid.
QString NoteText(QString text)
{
    // Both breaks are dropped without a space, so "a\r\nb" becomes "ab".
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// An id that does not parse as an integer, empty text included, gives an empty cell without any
// look-up; " 12 " is trimmed first and looks up area 12.
QString AreaName(const std::string& idText)
{
    bool ok = false;
    const int id = Text(idText).trimmed().toInt(&ok);
    return ok ? Text(GetAreaNameById(id)) : QString();
}

QString TimeText(const std::string& value)
{
    return Text(NormalizeDateTimeText(value));
}

std::string Field(const TRecordSet& records, std::string_view name)
{
    return VariantText(records.FieldByName(name));
}

// Tests the field's null state, not its text.
bool IsNull(const TRecordSet& records, std::string_view name)
{
    return records.FieldByName(name).IsNull();
}

void FillAreas(TListRow& row, const std::string& start, const std::string& arrived)
{
    row[ListColumn::Start] = AreaName(start);
    row[ListColumn::Arrived] = AreaName(arrived);
}

}  // namespace

// Kind "1" is the combined list, where each row's inType chooses between cargo and vehicle. "2"
// and "3" are fixed kinds, and any other value, "4" included, is read as a special line. Combined
// cargo rows take Title from CarLength and the note from CarNote, unlike list "2", which uses
// FoodName and InforNote. Cells 5 to 7 are left empty here.
TListRow LocalListRow(const QString& infoType, const TCacheTable& table)
{
    TListRow row;
    FillAreas(row, table.FieldByName("StartArea"), table.FieldByName("ArrivedArea"));
    row[ListColumn::UserId] = Trimmed(table.FieldByName("UserId"));
    if (infoType == QLatin1String("1")) {
        // Compared after trimming, so " 1" is cargo; every other value, empty included, makes a
        // vehicle row.
        const bool cargo = Trimmed(table.FieldByName("inType")) == QLatin1String("1");
        row[ListColumn::Kind] = cargo ? kCargoWord : kVehicleWord;
        row[ListColumn::Note] = NoteText(Trimmed(table.FieldByName("CarNote")));
        row[ListColumn::AddTime] = TimeText(table.FieldByName("AddTime"));
        row[ListColumn::Id] = Trimmed(table.FieldByName("InforId"));
        row[ListColumn::KindCode] = cargo ? QStringLiteral("1") : QStringLiteral("2");
        row[ListColumn::Title] = Trimmed(table.FieldByName(cargo ? "CarLength" : "CarTitle"));
    } else if (infoType == QLatin1String("2")) {
        row[ListColumn::Kind] = kCargoWord;
        row[ListColumn::Note] = NoteText(Trimmed(table.FieldByName("InforNote")));
        row[ListColumn::AddTime] = TimeText(table.FieldByName("AddTime"));
        row[ListColumn::Id] = Trimmed(table.FieldByName("InforId"));
        row[ListColumn::KindCode] = QStringLiteral("1");
        row[ListColumn::Title] = Trimmed(table.FieldByName("FoodName"));
    } else if (infoType == QLatin1String("3")) {
        row[ListColumn::Kind] = kVehicleWord;
        row[ListColumn::Note] = NoteText(Trimmed(table.FieldByName("CarNote")));
        row[ListColumn::AddTime] = TimeText(table.FieldByName("AddTime"));
        row[ListColumn::Id] = Trimmed(table.FieldByName("InforId"));
        row[ListColumn::KindCode] = QStringLiteral("2");
        row[ListColumn::Title] = Trimmed(table.FieldByName("Title"));
    } else {
        row[ListColumn::Kind] = kLineWord;
        // Only the special-line note gets a leading space, ahead of the joined description.
        row[ListColumn::Note] = QLatin1Char(' ') + NoteText(Trimmed(table.FieldByName("Introductions")));
        row[ListColumn::AddTime] = TimeText(table.FieldByName("AddTime"));
        row[ListColumn::Id] = Trimmed(table.FieldByName("Sid"));
        row[ListColumn::KindCode] = QStringLiteral("3");
        row[ListColumn::Title] = Trimmed(table.FieldByName("LineName"));
    }
    return row;
}

namespace {

// The cells of a server or pushed row that depend on its kind.
struct TRecordKind {
    const QString& word;
    // Field names read from the record set, except `code`, which is the KindCode text itself.
    const char* note;
    const char* id;
    const char* code;
    const char* title;
};
// Both kinds read their id from InforId. Special-line kinds are built inline by their callers
// because server rows take the note from Notes and pushed rows from Introductions.
const TRecordKind kRecordCargo{kCargoWord, "InforNote", "InforId", "1", "FoodName"};
const TRecordKind kRecordVehicle{kVehicleWord, "CarNote", "InforId", "2", "Title"};

// Areas, time and publisher of a server or pushed row, and the cells of its kind; `note` is the
// description as shown before it is made one line.
TListRow RecordRow(const TRecordKind& kind, const TRecordSet& records, const QString& note)
{
    // Unlike LocalListRow, the cells here are not trimmed.
    TListRow row;
    FillAreas(row, Field(records, "StartArea"), Field(records, "ArrivedArea"));
    // The server's date-times carry milliseconds; the grid shows whole seconds like every list.
    row[ListColumn::AddTime] = TimeText(Field(records, "AddTime"));
    row[ListColumn::UserId] = Text(Field(records, "UserId"));
    row[ListColumn::Kind] = kind.word;
    row[ListColumn::Note] = NoteText(note);
    row[ListColumn::Id] = Text(Field(records, kind.id));
    row[ListColumn::KindCode] = QLatin1String(kind.code);
    row[ListColumn::Title] = Text(Field(records, kind.title));
    return row;
}

TListRow RecordRow(const TRecordKind& kind, const TRecordSet& records)
{
    // The plain form takes the note straight from the kind's note field.
    return RecordRow(kind, records, Text(Field(records, kind.note)));
}

}  // namespace

// "2" gives a cargo row and "3" a vehicle row; any other value, "4" included, gives a special
// line.
TListRow ServerListRow(const QString& infoType, const TRecordSet& records)
{
    if (infoType == QLatin1String("2")) return RecordRow(kRecordCargo, records);
    if (infoType == QLatin1String("3")) return RecordRow(kRecordVehicle, records);
    return RecordRow({kLineWord, "Notes", "Sid", "3", "LineName"}, records);
}

TListRow PushedListRow(const QString& kind, const TRecordSet& records)
{
    // Pushed cargo notes get up to two markers before InforNote, in fixed order. The first is
    // added when both Inquires and IsComplete are non-null, the second when Note2 is non-null.
    // Line breaks are removed from the whole combined text afterwards.
    if (kind == QLatin1String("1")) {
        QString note;
        if (!IsNull(records, "Inquires") && !IsNull(records, "IsComplete"))
            note += QStringLiteral("[已成单]");
        if (!IsNull(records, "Note2")) note += QStringLiteral("[已订制]");
        return RecordRow(kRecordCargo, records, note + Text(Field(records, "InforNote")));
    }
    if (kind == QLatin1String("2")) return RecordRow(kRecordVehicle, records);
    return RecordRow({kLineWord, "Introductions", "Sid", "3", "LineName"}, records);
}

namespace {

QDateTime ReadTime(const QString& text)
{
    // The 19-character seconds form is tried first, and left() drops any trailing milliseconds. A
    // text holding only hours and minutes fails that form and reads through the 16-character form,
    // with seconds zero.
    QDateTime time = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid()) time = QDateTime::fromString(text.left(16), QStringLiteral("yyyy-MM-dd HH:mm"));
    return time;
}

}  // namespace

// The checks run in order on the signed difference, so a time ahead of `now` gives negative
// seconds and lands in the first case. Added 09:10 with now 11:05 the same day gives 6900 s: past
// an hour, same date, so 6900 / 3600 = 1 hour, truncated. Added 23:50 the day before with now
// 00:20 gives 1800 s, which reads as 30 minutes before the "yesterday" case is reached.
QString AgeText(const QString& addTime, const QDateTime& now)
{
    const QDateTime added = ReadTime(addTime.trimmed());
    if (!added.isValid()) return {};
    const qint64 seconds = added.secsTo(now);
    if (seconds < 60) return QStringLiteral("刚刚");
    if (seconds < 60 * 60) return QString::number(seconds / 60) + QStringLiteral("分钟前");
    if (added.date() == now.date()) return QString::number(seconds / 3600) + QStringLiteral("小时前");
    if (added.date() == now.date().addDays(-1))
        return QStringLiteral("昨天 ") + added.toString(QStringLiteral("HH:mm"));
    return added.toString(QStringLiteral("yyyy-MM-dd"));
}

// Each output group holds its lead's index and the indices of later rows that joined it. `open`
// maps a key to the index in `groups` of the newest group started for that key. A row joins only
// when its time and the lead's time both parse and lie within kDuplicateWindowSeconds of each
// other in either direction. Example: A at 08:00, B at 20:00 the same day, C at 09:00 the next
// day, all with one key. B joins A at 12 h apart; C is 25 h from A, so C leads a new group and
// later rows compare with C.
std::vector<TDuplicateGroup> GroupDuplicates(const std::vector<TListRow>& rows)
{
    std::vector<TDuplicateGroup> groups;
    // The open groups by what makes entries alike; a row too far in time from a group's lead
    // starts a group of its own, which later alike rows then join.
    QHash<QString, std::size_t> open;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const TListRow& row = rows[static_cast<std::size_t>(i)];
        // Rows without an id get a group that is never entered in `open`, so nothing joins them.
        if (row[ListColumn::Id].isEmpty()) {
            groups.push_back({i, {}});
            continue;
        }
        // QChar(1) separates the parts, so Start "ab" with Arrived "c" differs from "a" with "bc".
        // Only UserId and Title are trimmed; time and id are not part of the key.
        const QString key = row[ListColumn::KindCode] + QChar(1) + row[ListColumn::Start] + QChar(1) +
                            row[ListColumn::Arrived] + QChar(1) + row[ListColumn::UserId].trimmed() +
                            QChar(1) + row[ListColumn::Title].trimmed();
        const QDateTime time = ReadTime(row[ListColumn::AddTime]);
        const auto found = open.constFind(key);
        // A row whose time does not read never joins; it starts a group and takes over the key.
        if (found != open.constEnd() && time.isValid()) {
            TDuplicateGroup& group = groups[*found];
            const QDateTime lead = ReadTime(rows[static_cast<std::size_t>(group.lead)][ListColumn::AddTime]);
            if (lead.isValid() && std::abs(lead.secsTo(time)) <= kDuplicateWindowSeconds) {
                group.others.push_back(i);
                continue;
            }
        }
        // Overwriting the key makes later alike rows compare with this newer lead.
        open.insert(key, groups.size());
        groups.push_back({i, {}});
    }
    return groups;
}
