/*
 * Shows one cargo source in the shared detail window. The constructor lays out goods name, route
 * and note in the upper section, FillEntry fills them from one record, and the goods name becomes
 * the bookmark title.
 */
#include "SourceDetail.h"

#include "RecordSet.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTextEdit>

TFrmSourceDetail::TFrmSourceDetail(QWidget* parent)
    : TFrmDetailBase(TDetailKind::Source, QStringLiteral("货源信息"), parent)
{
    setObjectName(QStringLiteral("FrmSourceDetail"));
    auto* grid = new QGridLayout(UpperSection());
    cxlblFoodName = AddValue(grid, 0, 0, QStringLiteral("货物名称："), "cxlblFoodName");
    cxlblAddress = AddValue(grid, 1, 0, QStringLiteral("路线名称："), "cxlblAddress");
    cxrchdtInforNote = AddNote(grid, 2, QStringLiteral("说　　明："), "cxrchdtInforNote");
}

void TFrmSourceDetail::FillEntry(const TRecordSet& entry)
{
    Show(cxlblFoodName, DetailQueries::ShownText(entry.FieldByName("FoodName")));
    Show(cxlblAddress,
         DetailQueries::RouteText(entry.FieldByName("StartArea"), entry.FieldByName("ArrivedArea")));
    const std::string note = DetailQueries::ShownText(entry.FieldByName("InforNote"));
    // Cleared first so a second fill replaces the note instead of appending to it; an empty note
    // leaves the box blank.
    cxrchdtInforNote->clear();
    if (!note.empty()) AddNoteLine(cxrchdtInforNote, note);
}

QString TFrmSourceDetail::BookmarkTitle() const
{
    return cxlblFoodName->text();
}
