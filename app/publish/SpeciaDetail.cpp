/*
 * Shows one special line in the shared detail window. The constructor builds a grid with the
 * contact rows of both ends side by side, a rule, and then the line's details and note. FillEntry
 * puts the record's columns into those widgets and turns item codes into names. The line name
 * serves as the bookmark title.
 */
#include "SpeciaDetail.h"

#include "DataHelpers.h"
#include "RecordSet.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

namespace {

// A bold, coloured label created under the given parent, used as a heading above each end's
// column.
QLabel* EndHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 600; color: #1f4f7c;"));
    return label;
}

}  // namespace

TFrmSpeciaDetail::TFrmSpeciaDetail(QWidget* parent)
    : TFrmDetailBase(TDetailKind::SpecialLine, QStringLiteral("专线信息"), parent)
{
    setObjectName(QStringLiteral("FrmSpeciaDetail"));
    auto* grid = new QGridLayout(UpperSection());
    cxlblLineName = AddValue(grid, 0, 0, QStringLiteral("专线标题："), "cxlblLineName");
    // Which column is which end of the line.
    grid->addWidget(EndHeading(QStringLiteral("出发地"), UpperSection()), 1, 1);
    grid->addWidget(EndHeading(QStringLiteral("到达地"), UpperSection()), 1, 3);
    cxlblStartMan = AddValue(grid, 2, 0, QStringLiteral("联系人："), "cxlblStartMan");
    cxlblArrivedMan = AddValue(grid, 2, 1, QStringLiteral("联系人："), "cxlblArrivedMan");
    cxlblStartPhone = AddValue(grid, 3, 0, QStringLiteral("联系电话："), "cxlblStartPhone");
    cxlblArrivedPhone = AddValue(grid, 3, 1, QStringLiteral("联系电话："), "cxlblArrivedPhone");
    cxlblStartMobile = AddValue(grid, 4, 0, QStringLiteral("手机："), "cxlblStartMobile");
    cxlblArrivedMobile = AddValue(grid, 4, 1, QStringLiteral("手机："), "cxlblArrivedMobile");
    cxlblStartUrl = AddValue(grid, 5, 0, QStringLiteral("联系地址："), "cxlblStartUrl");
    cxlblArrivedUrl = AddValue(grid, 5, 1, QStringLiteral("联系地址："), "cxlblArrivedUrl");
    // A horizontal line across all four grid columns, between the contact rows and the line
    // details.
    auto* rule = new QFrame(UpperSection());
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: #cfd8e3;"));
    grid->addWidget(rule, 6, 0, 1, 4);
    cxlblTakeTime = AddValue(grid, 7, 0, QStringLiteral("中途时间："), "cxlblTakeTime");
    cxlblPackWay = AddValue(grid, 7, 1, QStringLiteral("组货方式："), "cxlblPackWay");
    cxlblRequirement = AddValue(grid, 8, 0, QStringLiteral("货物要求："), "cxlblRequirement");
    cxlblExpressPrice = AddValue(grid, 8, 1, QStringLiteral("默认价格："), "cxlblExpressPrice");
    cxlblCargoType = AddValue(grid, 9, 0, QStringLiteral("货物类型："), "cxlblCargoType");
    cxlblPass = AddValue(grid, 9, 1, QStringLiteral("沿途停靠："), "cxlblPass");
    cxlblAddTime = AddValue(grid, 10, 0, QStringLiteral("发布时间："), "cxlblAddTime");
    cxrchdtIntroductions = AddNote(grid, 11, QStringLiteral("说　　明："), "cxrchdtIntroductions");
    // Shown once the publisher is known to take points.
    btn1->setVisible(false);
}

void TFrmSpeciaDetail::FillEntry(const TRecordSet& entry)
{
    // Every column passes through ShownText before it reaches a label.
    const auto text = [&entry](const char* column) {
        return DetailQueries::ShownText(entry.FieldByName(column));
    };
    // PackWay and CargoType hold an ItemId. An empty code shows empty text without a lookup; any
    // other code goes to GetItemNameById for its name.
    const auto item = [&text](const char* column) {
        const std::string code = text(column);
        return code.empty() ? std::string() : GetItemNameById(code);
    };
    Show(cxlblLineName, text("LineName"));
    Show(cxlblStartMan, text("StartMan"));
    Show(cxlblArrivedMan, text("ArrivedMan"));
    Show(cxlblStartPhone, text("StartPhone"));
    Show(cxlblArrivedPhone, text("ArrivedPhone"));
    Show(cxlblStartMobile, text("StartMobile"));
    Show(cxlblArrivedMobile, text("ArrivedMobile"));
    Show(cxlblStartUrl, text("StartUrl"));
    Show(cxlblArrivedUrl, text("ArrivedUrl"));
    // The two time columns, TakeTime here and AddTime below, go through WithoutFraction; the other
    // columns show as ShownText gives them.
    Show(cxlblTakeTime, WithoutFraction(text("TakeTime")));
    Show(cxlblPackWay, item("PackWay"));
    Show(cxlblRequirement, text("Requirement"));
    Show(cxlblExpressPrice, text("ExpressPrice"));
    Show(cxlblCargoType, item("CargoType"));
    Show(cxlblPass, text("Pass"));
    Show(cxlblAddTime, WithoutFraction(text("AddTime")));
    const std::string note = text("Introductions");
    // Cleared before each fill so a refill replaces the note rather than adding to it; an empty
    // note stays blank.
    cxrchdtIntroductions->clear();
    if (!note.empty()) AddNoteLine(cxrchdtIntroductions, note);
}

QString TFrmSpeciaDetail::BookmarkTitle() const
{
    // The label's current text, so the title follows the last FillEntry.
    return cxlblLineName->text();
}
