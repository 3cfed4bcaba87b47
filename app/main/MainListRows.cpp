/*
 * Turns one result row into a grid row (TListRow indexed by ListColumn) for each of three row
 * sources: the cache's local lists, a page of a server list, and the rows carried by a server
 * push. Each builder fills the departure and arrival names from area ids, the publisher, a kind
 * label, a one-line note, the publication time, the key, a title and the KindCode ("1" cargo, "2"
 * vehicle, "3" special line). The detail windows and the merge of pushed changes identify an entry
 * by KindCode and Id together. Local values are trimmed, while server and pushed values are taken
 * as they come.
 */
#include "MainListRows.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "RecordSet.h"

namespace {

// The labels shown in the Kind column; they are the same texts as the matching kind selectors of
// the main list.
const QString kCargoWord = QStringLiteral("货源信息");
const QString kVehicleWord = QStringLiteral("车源信息");
const QString kLineWord = QStringLiteral("专线信息");

QString RowText(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

QString Trimmed(const std::string& utf8)
{
    return RowText(utf8).trimmed();
}

// A description is one line in the grid.
QString NoteText(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// An id that is empty or not a whole number gives an empty name without a look-up; GetAreaNameById
// is asked only for parsed ids.
QString RowAreaName(const std::string& idText)
{
    bool ok = false;
    const int id = RowText(idText).trimmed().toInt(&ok);
    return ok ? RowText(GetAreaNameById(id)) : QString();
}

QString TimeText(const std::string& value)
{
    return RowText(NormalizeDateTimeText(value));
}

std::string Field(const TRecordSet& records, std::string_view name)
{
    return VariantText(records.FieldByName(name));
}

bool IsNull(const TRecordSet& records, std::string_view name)
{
    return records.FieldByName(name).IsNull();
}

void FillAreas(TListRow& row, const std::string& start, const std::string& arrived)
{
    row[ListColumn::Start] = RowAreaName(start);
    row[ListColumn::Arrived] = RowAreaName(arrived);
}

}  // namespace

// `infoType` is the list kind ("1".."4"); any value other than "1", "2" or "3" is read as a
// special line row.
TListRow LocalListRow(const QString& infoType, const TCacheTable& table)
{
    TListRow row;
    FillAreas(row, table.FieldByName("StartArea"), table.FieldByName("ArrivedArea"));
    row[ListColumn::UserId] = Trimmed(table.FieldByName("UserId"));
    if (infoType == QLatin1String("1")) {
        // In the combined list the inType column tells the two sources apart: "1" is a cargo row
        // and anything else a vehicle row, which decides the label, the KindCode and the columns
        // that fill the time and the title.
        const bool cargo = Trimmed(table.FieldByName("inType")) == QLatin1String("1");
        row[ListColumn::Kind] = cargo ? kCargoWord : kVehicleWord;
        row[ListColumn::Note] = NoteText(Trimmed(table.FieldByName("CarNote")));
        // Combined-list cargo rows keep the cached time text as it is; every other local row has
        // its time normalized by NormalizeDateTimeText.
        row[ListColumn::AddTime] =
            cargo ? Trimmed(table.FieldByName("AddTime")) : TimeText(table.FieldByName("AddTime"));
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
        // The special line note gets a leading blank in the local list only; the server and pushed
        // rows add none.
        row[ListColumn::Note] = QLatin1Char(' ') + NoteText(Trimmed(table.FieldByName("Introductions")));
        row[ListColumn::AddTime] = TimeText(table.FieldByName("AddTime"));
        row[ListColumn::Id] = Trimmed(table.FieldByName("Sid"));
        row[ListColumn::KindCode] = QStringLiteral("3");
        row[ListColumn::Title] = Trimmed(table.FieldByName("LineName"));
    }
    return row;
}

// `infoType` is the server list kind, "2" or "3"; any other value, "4" included, reads the row as
// a special line, whose note comes from Notes rather than Introductions.
TListRow ServerListRow(const QString& infoType, const TRecordSet& records)
{
    TListRow row;
    FillAreas(row, Field(records, "StartArea"), Field(records, "ArrivedArea"));
    // The server's date-times carry milliseconds; the grid shows whole seconds like every list.
    row[ListColumn::AddTime] = TimeText(Field(records, "AddTime"));
    row[ListColumn::UserId] = RowText(Field(records, "UserId"));
    if (infoType == QLatin1String("2")) {
        row[ListColumn::Kind] = kCargoWord;
        row[ListColumn::Note] = NoteText(RowText(Field(records, "InforNote")));
        row[ListColumn::Id] = RowText(Field(records, "InforId"));
        row[ListColumn::KindCode] = QStringLiteral("1");
        row[ListColumn::Title] = RowText(Field(records, "FoodName"));
    } else if (infoType == QLatin1String("3")) {
        row[ListColumn::Kind] = kVehicleWord;
        row[ListColumn::Note] = NoteText(RowText(Field(records, "CarNote")));
        row[ListColumn::Id] = RowText(Field(records, "InforId"));
        row[ListColumn::KindCode] = QStringLiteral("2");
        row[ListColumn::Title] = RowText(Field(records, "Title"));
    } else {
        row[ListColumn::Kind] = kLineWord;
        row[ListColumn::Note] = NoteText(RowText(Field(records, "Notes")));
        row[ListColumn::Id] = RowText(Field(records, "Sid"));
        row[ListColumn::KindCode] = QStringLiteral("3");
        row[ListColumn::Title] = RowText(Field(records, "LineName"));
    }
    return row;
}

// `kind` is the information kind of the push ("1" cargo, "2" vehicle, "3" special line), not a
// list kind; any value other than "1" and "2" is read as a special line.
TListRow PushedListRow(const QString& kind, const TRecordSet& records)
{
    TListRow row;
    FillAreas(row, Field(records, "StartArea"), Field(records, "ArrivedArea"));
    row[ListColumn::AddTime] = TimeText(Field(records, "AddTime"));
    row[ListColumn::UserId] = RowText(Field(records, "UserId"));
    if (kind == QLatin1String("1")) {
        // A cargo note gets up to two markers in front: the first when both Inquires and
        // IsComplete are non-null, the second when Note2 is non-null. The pushed note follows, and
        // NoteText then removes line breaks from the whole text.
        QString note;
        if (!IsNull(records, "Inquires") && !IsNull(records, "IsComplete"))
            note += QStringLiteral("[已成单]");
        if (!IsNull(records, "Note2")) note += QStringLiteral("[已订制]");
        note += RowText(Field(records, "InforNote"));
        row[ListColumn::Kind] = kCargoWord;
        row[ListColumn::Note] = NoteText(note);
        row[ListColumn::Id] = RowText(Field(records, "InforId"));
        row[ListColumn::KindCode] = QStringLiteral("1");
        row[ListColumn::Title] = RowText(Field(records, "FoodName"));
    } else if (kind == QLatin1String("2")) {
        row[ListColumn::Kind] = kVehicleWord;
        row[ListColumn::Note] = NoteText(RowText(Field(records, "CarNote")));
        row[ListColumn::Id] = RowText(Field(records, "InforId"));
        row[ListColumn::KindCode] = QStringLiteral("2");
        row[ListColumn::Title] = RowText(Field(records, "Title"));
    } else {
        row[ListColumn::Kind] = kLineWord;
        row[ListColumn::Note] = NoteText(RowText(Field(records, "Introductions")));
        row[ListColumn::Id] = RowText(Field(records, "Sid"));
        row[ListColumn::KindCode] = QStringLiteral("3");
        row[ListColumn::Title] = RowText(Field(records, "LineName"));
    }
    return row;
}
