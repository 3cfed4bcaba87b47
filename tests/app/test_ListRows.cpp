// The rows of the information lists made from server pages and pushed record sets: which column
// of which kind lands in which cell.
#include "CacheFixture.h"
#include "DataHelpers.h"
#include "ListRows.h"

#include <QString>

namespace {

class ListRowsFromRecords : public CacheFixture {};

// Column names in the order Records supplies its values; the last three are the marks columns that
// only pushed cargo rows read.
const std::vector<std::string> kColumns = {
    "StartArea", "ArrivedArea",   "AddTime",  "UserId", "InforId",  "Sid",      "InforNote",  "CarNote",
    "Notes",     "Introductions", "FoodName", "Title",  "LineName", "Inquires", "IsComplete", "Note2"};

// One row of the columns above; the marks columns null unless given.
TRecordSet Records(const char* inquires = nullptr, const char* complete = nullptr,
                   const char* note2 = nullptr)
{
    // Every description column holds a different text, so the Note cell shows which column a kind
    // reads. InforNote carries a CR LF that the expected cargo note 货物说明 no longer has, and
    // AddTime carries milliseconds that the row drops.
    return TextRows(
        kColumns, {{"130100", "9", "2024-05-03 09:05:07.250", "77", "501", "601", "货物\r\n说明", "车辆说明",
                    "专线说明", "专线介绍", "钢材", "9.6米高栏", "杭沪专线", inquires, complete, note2}});
}

// The cells that change with the kind: word is the Kind cell's text and code the KindCode cell.
struct TExpected {
    const char* word;
    const char* note;
    const char* id;
    const char* code;
    const char* title;
};

// Compares the per-kind cells with expected and the shared cells with the fixed values from
// Records. Start is also required to be non-empty, so the area comparison cannot pass when both
// sides are empty.
void ExpectRow(const TListRow& row, const TExpected& expected, const std::string& context)
{
    EXPECT_EQ(row[ListColumn::Kind], QString::fromUtf8(expected.word)) << context;
    EXPECT_EQ(row[ListColumn::Note], QString::fromUtf8(expected.note)) << context;
    EXPECT_EQ(row[ListColumn::Id], QString::fromUtf8(expected.id)) << context;
    EXPECT_EQ(row[ListColumn::KindCode], QString::fromUtf8(expected.code)) << context;
    EXPECT_EQ(row[ListColumn::Title], QString::fromUtf8(expected.title)) << context;
    EXPECT_EQ(row[ListColumn::Start], QString::fromStdString(GetAreaNameById(130100))) << context;
    EXPECT_FALSE(row[ListColumn::Start].isEmpty()) << context;
    EXPECT_EQ(row[ListColumn::Arrived], QString::fromStdString(GetAreaNameById(9))) << context;
    // Whole seconds, like every list.
    EXPECT_EQ(row[ListColumn::AddTime], QStringLiteral("2024-05-03 09:05:07")) << context;
    EXPECT_EQ(row[ListColumn::UserId], QStringLiteral("77")) << context;
}

TEST_F(ListRowsFromRecords, ServerPagesShowTheColumnsOfTheirKind)
{
    // Server info types 2, 3 and 4 give kind codes 1, 2 and 3. Cargo and vehicle rows take Id from
    // InforId (501), while line rows take it from Sid (601).
    const std::pair<const char*, TExpected> cases[] = {
        {"2", {"货源信息", "货物说明", "501", "1", "钢材"}},
        {"3", {"车源信息", "车辆说明", "501", "2", "9.6米高栏"}},
        {"4", {"专线信息", "专线说明", "601", "3", "杭沪专线"}},
    };
    for (const auto& [infoType, expected] : cases)
        ExpectRow(ServerListRow(QLatin1String(infoType), Records()), expected,
                  std::string("server ") + infoType);
}

TEST_F(ListRowsFromRecords, PushedRowsShowTheColumnsOfTheirKindAndTheCargoMarks)
{
    // Pushed kinds are numbered 1 to 3, one lower than the server info types. A pushed line row
    // shows Introductions, whereas a server line row shows Notes.
    const std::pair<const char*, TExpected> cases[] = {
        {"1", {"货源信息", "货物说明", "501", "1", "钢材"}},
        {"2", {"车源信息", "车辆说明", "501", "2", "9.6米高栏"}},
        {"3", {"专线信息", "专线介绍", "601", "3", "杭沪专线"}},
    };
    for (const auto& [kind, expected] : cases)
        ExpectRow(PushedListRow(QLatin1String(kind), Records()), expected, std::string("pushed ") + kind);

    // A completed cargo source and one with a subscription say so before the description.
    EXPECT_EQ(PushedListRow(QStringLiteral("1"), Records("1", "1", "x"))[ListColumn::Note],
              QStringLiteral("[已成单][已订制]货物说明"));
    // Inquires alone is set here and IsComplete and Note2 are null, so no mark is added.
    EXPECT_EQ(PushedListRow(QStringLiteral("1"), Records("1", nullptr, nullptr))[ListColumn::Note],
              QStringLiteral("货物说明"));
    // The marks belong to cargo sources only.
    EXPECT_EQ(PushedListRow(QStringLiteral("2"), Records("1", "1", "x"))[ListColumn::Note],
              QStringLiteral("车辆说明"));
}

}  // namespace

// AgeText buckets the gap between the added time and now. Anything under a minute, including a
// time in the future, is 刚刚. After that it counts whole minutes rounded down: 09:15:31 is 59
// minutes 59 seconds before 10:15:30, so it reads 59分钟前. Later the same day it counts whole hours,
// and 00:00:01 is 10小时前. The previous calendar day shows 昨天 with the time, older dates show only
// the date, and text that does not parse gives an empty string.
TEST(ListAge, TextByDistanceFromNow)
{
    const QDateTime now(QDate(2024, 5, 3), QTime(10, 15, 30));
    const struct {
        const char* added;
        const char* age;
    } cases[] = {
        {"2024-05-03 10:15:10", "刚刚"},
        {"2024-05-03 10:16:30", "刚刚"},  // a server clock ahead of this one
        {"2024-05-03 10:14:30", "1分钟前"},
        {"2024-05-03 10:10:00", "5分钟前"},
        {"2024-05-03 09:15:31", "59分钟前"},
        {"2024-05-03 07:15:30", "3小时前"},
        {"2024-05-03 00:00:01", "10小时前"},
        {"2024-05-02 23:59:59", "昨天 23:59"},
        {"2024-05-02 14:20:00", "昨天 14:20"},
        {"2024-05-01 14:20:00", "2024-05-01"},
        {"2024-05-03 10:10:00.250", "5分钟前"},  // the server's milliseconds
        {"", ""},
        {"not a time", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgeText(QString::fromUtf8(c.added), now), QString::fromUtf8(c.age)) << c.added;
}

namespace {

// Fills only the cells GroupDuplicates compares; an all-empty Entry stands for a note row.
TListRow Entry(const char* id, const char* code, const char* start, const char* arrived, const char* user,
               const char* title, const char* time)
{
    TListRow row;
    row[ListColumn::Id] = QString::fromUtf8(id);
    row[ListColumn::KindCode] = QString::fromUtf8(code);
    row[ListColumn::Start] = QString::fromUtf8(start);
    row[ListColumn::Arrived] = QString::fromUtf8(arrived);
    row[ListColumn::UserId] = QString::fromUtf8(user);
    row[ListColumn::Title] = QString::fromUtf8(title);
    row[ListColumn::AddTime] = QString::fromUtf8(time);
    return row;
}

}  // namespace

// Rows are one offer when kind code, start, arrival, user and title all match and the time lies
// within a day of the group's lead. Index 6 is exactly 24 hours before lead 0 and joins it. Index
// 7 is one second past that day, so it leads its own group, which index 9 then joins. The empty
// row at index 8 is a group by itself. Groups come out in row order of their leads.
TEST(ListDuplicates, SameOfferWithinADayIsOneGroup)
{
    const std::vector<TListRow> rows = {
        Entry("1", "1", "南京市", "上海", "77", "钢材", "2024-05-03 10:00:00"),
        Entry("2", "1", "南京市", "上海", "77", "钢材", "2024-05-03 09:00:00"),    // same offer again
        Entry("3", "2", "南京市", "上海", "77", "钢材", "2024-05-03 08:00:00"),    // a vehicle: other kind
        Entry("4", "1", "南京市", "上海", "78", "钢材", "2024-05-03 08:00:00"),    // another publisher
        Entry("5", "1", "南京市", "杭州市", "77", "钢材", "2024-05-03 08:00:00"),  // another route
        Entry("6", "1", "南京市", "上海", "77", "水泥", "2024-05-03 08:00:00"),    // other goods
        Entry("7", "1", "南京市", "上海", "77", "钢材", "2024-05-02 10:00:00"),    // a day before the lead
        Entry("8", "1", "南京市", "上海", "77", "钢材", "2024-05-02 09:59:59"),    // past a day
        Entry("", "", "", "", "", "", ""),                                         // a note row
        Entry("9", "1", "南京市", "上海", "77", "钢材", "2024-05-02 09:00:00"),    // joins entry 8
    };
    const auto groups = GroupDuplicates(rows);
    std::vector<std::pair<int, std::vector<int>>> shape;
    // Reduces each group to its lead index and other indices, so the whole result is compared at
    // once.
    for (const auto& group : groups) shape.emplace_back(group.lead, group.others);
    const std::vector<std::pair<int, std::vector<int>>> expected = {
        {0, {1, 6}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}, {7, {9}}, {8, {}},
    };
    EXPECT_EQ(shape, expected);
}
