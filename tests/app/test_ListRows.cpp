// The rows of the information lists made from server pages and pushed record sets: which column
// of which kind lands in which cell.
#include "CacheFixture.h"
#include "DataHelpers.h"
#include "ListRows.h"

#include <QString>

namespace {

class ListRowsFromRecords : public CacheFixture {};

const std::vector<std::string> kColumns = {
    "StartArea", "ArrivedArea",   "AddTime",  "UserId", "InforId",  "Sid",      "InforNote",  "CarNote",
    "Notes",     "Introductions", "FoodName", "Title",  "LineName", "Inquires", "IsComplete", "Note2"};

// One row of the columns above; the marks columns null unless given.
TRecordSet Records(const char* inquires = nullptr, const char* complete = nullptr,
                   const char* note2 = nullptr)
{
    return TextRows(
        kColumns, {{"130100", "9", "2024-05-03 09:05:07.250", "77", "501", "601", "货物\r\n说明", "车辆说明",
                    "专线说明", "专线介绍", "钢材", "9.6米高栏", "杭沪专线", inquires, complete, note2}});
}

struct TExpected {
    const char* word;
    const char* note;
    const char* id;
    const char* code;
    const char* title;
};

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
    EXPECT_EQ(PushedListRow(QStringLiteral("1"), Records("1", nullptr, nullptr))[ListColumn::Note],
              QStringLiteral("货物说明"));
    // The marks belong to cargo sources only.
    EXPECT_EQ(PushedListRow(QStringLiteral("2"), Records("1", "1", "x"))[ListColumn::Note],
              QStringLiteral("车辆说明"));
}

}  // namespace
