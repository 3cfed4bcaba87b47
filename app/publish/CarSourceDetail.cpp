/*
 * Fills the vehicle-source window's upper section from one T_CarInformation row: the route name,
 * the departure-to-arrival route and the note, on a grid of one caption and value per row. The
 * route name shown is also the bookmark's title.
 */
#include "CarSourceDetail.h"

#include "RecordSet.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

TFrmCarSourceDetail::TFrmCarSourceDetail(QWidget* parent)
    : TFrmDetailBase(TDetailKind::CarSource, QStringLiteral("车源信息"), parent)
{
    setObjectName(QStringLiteral("FrmCarSourceDetail"));
    auto* grid = new QGridLayout(UpperSection());
    cxlblTitle = AddValue(grid, 0, 0, QStringLiteral("路线名称："), "cxlblTitle");
    cxlblIsArea = AddValue(grid, 1, 0, QStringLiteral("路线往返："), "cxlblIsArea");
    cxrchdtCarNote = AddNote(grid, 2, QStringLiteral("说　　明："), "cxrchdtCarNote");
    // Shown once the publisher is known to take points.
    btn1->setVisible(false);
}

void TFrmCarSourceDetail::FillEntry(const TRecordSet& entry)
{
    Show(cxlblTitle, DetailQueries::ShownText(entry.FieldByName("Title")));
    Show(cxlblIsArea,
         DetailQueries::RouteText(entry.FieldByName("StartArea"), entry.FieldByName("ArrivedArea")));
    const std::string note = DetailQueries::ShownText(entry.FieldByName("CarNote"));
    cxrchdtCarNote->clear();
    // The note is cleared first so that a second fill doesn't append to it; an empty or "NULL"
    // note leaves it blank.
    if (!note.empty()) AddNoteLine(cxrchdtCarNote, note);
}

QString TFrmCarSourceDetail::BookmarkTitle() const
{
    return cxlblTitle->text();
}
