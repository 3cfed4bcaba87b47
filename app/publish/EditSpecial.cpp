/*
 * Builds and runs the special-line form. The constructor creates the fields in tab order and
 * places them as two contact blocks side by side, departure on the left and destination on the
 * right, in the rows of one grid. FormShow refills the phrase and item lists and resets the
 * choices; for a change it loads the entry and copies its columns into the fields through
 * FillFrom, keeping the stored AddTime in m_addTime. btnSaveClick reads the fields through Input,
 * checks them with CheckSpecial, builds the statement and passes it to the base class's Submit,
 * closing the window unless that returns NotSent.
 */
#include "EditSpecial.h"

#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "InputLimits.h"
#include "RecordSet.h"
#include "VxMisc.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace PublishQueries;

namespace {

// An editable list that never adds typed text as a new entry, so a typed name stays in the edit
// line only; Input later maps whatever text is current back to an ItemId by name.
QComboBox* ItemList(QWidget* parent, const char* name)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    return list;
}

// Shows a loaded ItemId by its name: the list entry when there is one, else the text alone.
void ShowItem(QComboBox* list, const std::string& itemId)
{
    // An empty id leaves the current selection alone, which FormShow has already set to the first
    // entry.
    if (itemId.empty()) return;
    const QString name = QString::fromStdString(GetItemNameById(itemId));
    const int index = list->findText(name);
    // findText gives -1 for a name that is not among the entries, and then the name is shown as
    // edit text without selecting anything.
    if (index >= 0)
        list->setCurrentIndex(index);
    else
        list->setEditText(name);
}

// Only an edit holding whitespace alone is emptied, together with its input value; for example "
// " becomes "", while an empty edit or one with any visible character is left as it is.
void ClearIfBlank(QLineEdit* edit, std::string& value)
{
    if (!edit->text().isEmpty() && edit->text().trimmed().isEmpty()) {
        edit->clear();
        value.clear();
    }
}

}  // namespace

// The codes "5" and "6" are this window's caller codes for the area picker, one for departure and
// one for destination.
TEditSpecialform::TEditSpecialform(QWidget* parent)
    : TEditFormBase(TPublishKind::Special, QStringLiteral("TEditSpecialform"), QStringLiteral("发布专线"),
                    QStringLiteral("5"), QStringLiteral("6"), parent)
{
    // Created in tab order; placed in two blocks, one per end of the line.
    cxtxtdtSpecialName = AddEdit("cxtxtdtSpecialName", InputLimits::kTitle);
    // Besides returning the row box, AreaField sets the base's cxtxtdtStartAddress and
    // cxlblStartAddress, which FillFrom, Input and FormShow use.
    auto* start = AreaField(true, "btn1");
    cxtxtdtLinkAddress1 = AddEdit("cxtxtdtLinkAddress1", InputLimits::kAddress);
    cxtxtdtLinkPerson1 = AddEdit("cxtxtdtLinkPerson1", InputLimits::kPerson);
    cxtxtdtPhone1 = AddEdit("cxtxtdtPhone1", InputLimits::kPhone);
    cxtxtdtMobile1 = AddEdit("cxtxtdtMobile1", InputLimits::kPhone);
    // The same for the destination: it sets cxtxtdtEndAddress and cxlblEndAddress.
    auto* end = AreaField(false, "btn3");
    cxtxtdtLInkAddress2 = AddEdit("cxtxtdtLInkAddress2", InputLimits::kAddress);
    cxtxtdtLinkPerson2 = AddEdit("cxtxtdtLinkPerson2", InputLimits::kPerson);
    cxtxtdtPhone2 = AddEdit("cxtxtdtPhone2", InputLimits::kPhone);
    cxtxtdtLinkMobile2 = AddEdit("cxtxtdtLinkMobile2", InputLimits::kPhone);
    cbbSourceType = ItemList(this, "cbbSourceType");
    cbbSourceWay = ItemList(this, "cbbSourceWay");
    // The price edit and its currency label share one box so the grid cell holds a single widget;
    // the edit gets the row's stretch.
    auto* priceBox = new QWidget(this);
    auto* priceRow = new QHBoxLayout(priceBox);
    priceRow->setContentsMargins(0, 0, 0, 0);
    cxtxtdtPrice = new QLineEdit(priceBox);
    cxtxtdtPrice->setObjectName(QStringLiteral("cxtxtdtPrice"));
    cxtxtdtPrice->setMaxLength(InputLimits::kShort);
    priceRow->addWidget(cxtxtdtPrice, 1);
    priceRow->addWidget(new QLabel(QStringLiteral("元"), priceBox));
    cxtxtdtTime = AddEdit("cxtxtdtTime", InputLimits::kShort);
    cxtxtdtNeed = AddEdit("cxtxtdtNeed", InputLimits::kLine);
    cxtxtdtStop = AddEdit("cxtxtdtStop", InputLimits::kLine);
    cxrchdtRemark = AddRemark("cxrchdtRemark");

    // Each block takes three grid columns: the left one uses 0, 1 and 2 for star, caption and
    // field, and the right one starts here, using 3, 4 and 5. The title and remark rows span 4
    // columns from column 2, so they cover columns 2 to 5 across both blocks.
    constexpr int kRight = 3;
    auto* grid = new QGridLayout;
    AddRow(grid, 0, QStringLiteral("专线标题："), cxtxtdtSpecialName, true, 4);
    AddRow(grid, 1, QStringLiteral("出发地："), start, true);
    AddRow(grid, 2, QStringLiteral("联系地址："), cxtxtdtLinkAddress1, false);
    AddRow(grid, 3, QStringLiteral("联系人："), cxtxtdtLinkPerson1, false);
    AddRow(grid, 4, QStringLiteral("联系电话："), cxtxtdtPhone1, true);
    AddRow(grid, 5, QStringLiteral("手机："), cxtxtdtMobile1, true);
    AddRow(grid, 1, QStringLiteral("目的地："), end, true, 1, kRight);
    AddRow(grid, 2, QStringLiteral("联系地址："), cxtxtdtLInkAddress2, false, 1, kRight);
    AddRow(grid, 3, QStringLiteral("联系人："), cxtxtdtLinkPerson2, false, 1, kRight);
    AddRow(grid, 4, QStringLiteral("联系电话："), cxtxtdtPhone2, true, 1, kRight);
    AddRow(grid, 5, QStringLiteral("手机："), cxtxtdtLinkMobile2, true, 1, kRight);
    AddRow(grid, 6, QStringLiteral("货物类别："), cbbSourceType, true);
    AddRow(grid, 6, QStringLiteral("组货方式："), cbbSourceWay, true, 1, kRight);
    AddRow(grid, 7, QStringLiteral("默认价格："), priceBox, false);
    AddRow(grid, 7, QStringLiteral("途中时间："), cxtxtdtTime, false, 1, kRight);
    AddRow(grid, 8, QStringLiteral("货物需求："), cxtxtdtNeed, false);
    AddRow(grid, 8, QStringLiteral("沿途停靠："), cxtxtdtStop, false, 1, kRight);
    AddRow(grid, 9, QStringLiteral("说明："), cxrchdtRemark, true, 4);
    // Columns 2 and 5 are the two field columns, so extra width goes to the fields rather than to
    // the captions.
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(5, 1);
    // Row 9 holds the remark, which takes any spare height.
    grid->setRowStretch(9, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    // ButtonRow(false) hides btn5, so the renamed button below is not shown.
    layout->addWidget(ButtonRow(false));
    btn5->setText(QStringLiteral("说明"));
    setMinimumWidth(720);
}

// Clearing first keeps the entries from doubling when the window is shown again.
void TEditSpecialform::ddlDataBind()
{
    cbbSourceType->clear();
    cbbSourceType->addItems(ItemNames(kCargoTypeClass));
    cbbSourceWay->clear();
    cbbSourceWay->addItems(ItemNames(kPackWayClass));
}

// The lists are filled before any load, because ShowItem in FillFrom looks the loaded names up
// among their entries.
void TEditSpecialform::FormShow()
{
    FillPhrases(SpecialPhrases());
    ddlDataBind();
    // Selects the first entry, or none (-1) when the list came back empty.
    cbbSourceType->setCurrentIndex(cbbSourceType->count() ? 0 : -1);
    cbbSourceWay->setCurrentIndex(cbbSourceWay->count() ? 0 : -1);
    cxrchdtRemark->clear();
    cxlblStartAddress->clear();
    cxlblEndAddress->clear();
    // An empty m_addTime lets btnSaveClick fall back to the current time if no entry gets loaded
    // below.
    m_addTime.clear();
    if (IsNewEntry()) return;

    // An empty result means RecordId did not form a valid query; the fields then stay blank.
    const auto query = LoadQuery(TPublishKind::Special, RecordId.toStdString());
    if (!query) {
        WriteTextLog(FailureLogLine("EditSpecial", "GetDetail", "", "the record id is not a number"));
        return;
    }
    TRecordSet entry;
    // LoadEntry has already switched "提交" off and told the user when nothing was read, so FillFrom
    // only runs with a row.
    if (LoadEntry(*query, entry, "EditSpecial") && !entry.IsEmpty()) FillFrom(entry);
}

void TEditSpecialform::FillFrom(const TRecordSet& entry)
{
    // Each column is read as text through VariantText; the area and item ids are trimmed before
    // use, the plain fields are not.
    const auto text = [&entry](const char* column) { return VariantText(entry.FieldByName(column)); };
    const auto show = [](QLineEdit* edit, const std::string& value) {
        edit->setText(QString::fromStdString(value));
    };
    show(cxtxtdtSpecialName, text("LineName"));
    cxtxtdtStartAddress->ShowArea(TrimText(text("StartArea")));
    cxtxtdtEndAddress->ShowArea(TrimText(text("ArrivedArea")));
    show(cxtxtdtLinkAddress1, text("StartUrl"));
    show(cxtxtdtLInkAddress2, text("ArrivedUrl"));
    show(cxtxtdtLinkPerson1, text("StartMan"));
    show(cxtxtdtLinkPerson2, text("ArrivedMan"));
    show(cxtxtdtPhone1, text("StartPhone"));
    show(cxtxtdtPhone2, text("ArrivedPhone"));
    show(cxtxtdtMobile1, text("StartMobile"));
    show(cxtxtdtLinkMobile2, text("ArrivedMobile"));
    ShowItem(cbbSourceType, TrimText(text("CargoType")));
    ShowItem(cbbSourceWay, TrimText(text("PackWay")));
    show(cxtxtdtPrice, text("ExpressPrice"));
    show(cxtxtdtTime, text("TakeTime"));
    show(cxtxtdtNeed, text("Requirement"));
    show(cxtxtdtStop, text("Pass"));
    // Kept so that saving a change reuses the entry's stored time instead of the current one.
    m_addTime = text("AddTime");
    // The stored remark goes through ShownLines here, and Input stores it back with StoredLines.
    cxrchdtRemark->setPlainText(ShownLines(text("Introductions")));
}

TSpecialInput TEditSpecialform::Input() const
{
    const auto text = [](const QLineEdit* edit) { return edit->text().toStdString(); };
    TSpecialInput input;
    input.lineName = text(cxtxtdtSpecialName);
    // The area ids come from the hidden id labels, not from the shown area names.
    input.startId = cxlblStartAddress->text().toStdString();
    input.endId = cxlblEndAddress->text().toStdString();
    input.startUrl = text(cxtxtdtLinkAddress1);
    input.arrivedUrl = text(cxtxtdtLInkAddress2);
    input.startMan = text(cxtxtdtLinkPerson1);
    input.arrivedMan = text(cxtxtdtLinkPerson2);
    input.startPhone = text(cxtxtdtPhone1);
    input.arrivedPhone = text(cxtxtdtPhone2);
    input.startMobile = text(cxtxtdtMobile1);
    input.arrivedMobile = text(cxtxtdtLinkMobile2);
    // Ids are looked up by the list's current text, so a name typed into the edit line is looked
    // up the same way as a chosen entry.
    input.cargoTypeId = GetItemIdByName(cbbSourceType->currentText().toStdString());
    input.packWayId = GetItemIdByName(cbbSourceWay->currentText().toStdString());
    input.price = text(cxtxtdtPrice);
    input.takeTime = text(cxtxtdtTime);
    input.requirement = text(cxtxtdtNeed);
    input.pass = text(cxtxtdtStop);
    input.remark = StoredLines(cxrchdtRemark->toPlainText());
    return input;
}

void TEditSpecialform::btnSaveClick()
{
    TSpecialInput input = Input();
    const QString refusal = CheckSpecial(input);
    // Whitespace-only optional fields are emptied when the check passed or refused only for the
    // missing remark, so the user sees them cleared while being asked for the remark; any other
    // refusal leaves every field as typed.
    if (refusal.isEmpty() || refusal == QStringLiteral("请输入说明信息！")) {
        ClearIfBlank(cxtxtdtPrice, input.price);
        ClearIfBlank(cxtxtdtTime, input.takeTime);
        ClearIfBlank(cxtxtdtNeed, input.requirement);
    }
    if (!refusal.isEmpty()) {
        Say(refusal);
        return;
    }
    // A change keeps the line's own time; one whose load failed has none to keep.
    const std::string held = NormalizeDateTimeText(m_addTime);
    // A new entry, or a change with no held time, gets the current time; a change otherwise
    // resends the time FillFrom kept, both in NormalizeDateTimeText's form.
    const std::string addTime = IsNewEntry() || held.empty() ? NormalizeDateTimeText(DateTimeText()) : held;
    const auto statement = SpecialStatement(input, SessionUserId, addTime, IsNewEntry());
    // An empty result means a field that has to be a number was not one; nothing is sent.
    if (!statement) {
        WriteTextLog(FailureLogLine("", IsNewEntry() ? "CSPlugin_Add" : "CSPlugin_Edit", "",
                                    "a value that must be a number is not one"));
        Say(QStringLiteral("提交失败！"));
        return;
    }
    std::string newId;
    // The summary names the line in the outbox, e.g. "专线：" followed by the trimmed title.
    const QString summary = QStringLiteral("专线：") + QString::fromStdString(input.lineName).trimmed();
    // Both Sent and Kept close the window; only NotSent keeps it open with the fields intact.
    if (Submit(*statement, summary, QStringLiteral("提交失败！"), newId) == TSubmit::NotSent) return;
    accept();
}

// Resets the 13 edits, the remark, both areas and both list selections; m_addTime is left, so a
// reset change still keeps its time.
void TEditSpecialform::btnResetClick()
{
    ClearAreas();
    for (QLineEdit* edit : {cxtxtdtSpecialName, cxtxtdtLinkAddress1, cxtxtdtLInkAddress2, cxtxtdtLinkPerson1,
                            cxtxtdtLinkPerson2, cxtxtdtPhone1, cxtxtdtPhone2, cxtxtdtMobile1,
                            cxtxtdtLinkMobile2, cxtxtdtPrice, cxtxtdtTime, cxtxtdtNeed, cxtxtdtStop})
        edit->clear();
    cxrchdtRemark->clear();
    cbbSourceType->setCurrentIndex(cbbSourceType->count() ? 0 : -1);
    cbbSourceWay->setCurrentIndex(cbbSourceWay->count() ? 0 : -1);
}
