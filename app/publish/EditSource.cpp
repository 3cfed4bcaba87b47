/*
 * Lays out the cargo-source fields (an editable goods name, departure and destination pickers,
 * contact, mobile, phone and a remark with its phrase list) and the resend choice on the shared
 * TEditFormBase machinery. FormShow rebinds the lists, clears the remark and the picked region
 * ids, then loads an existing entry. Saving reads the fields into a TSourceInput, lets CheckSource
 * refuse it, submits, and closes unless nothing was sent.
 */
#include "EditSource.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "InputLimits.h"
#include "RecordSet.h"
#include "VxMisc.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace PublishQueries;

TEditSourceform::TEditSourceform(QWidget* parent)
    : TEditFormBase(TPublishKind::Source, QStringLiteral("TEditSourceform"), QStringLiteral("发布货源"),
                    QStringLiteral("3"), QStringLiteral("4"), parent)
{
    cbbName = new QComboBox(this);
    cbbName->setObjectName(QStringLiteral("cbbName"));
    // The goods name may be typed freely; the list only offers the usual ones.
    cbbName->setEditable(true);
    // Typed names are never added to the list; they reach Input through currentText.
    cbbName->setInsertPolicy(QComboBox::NoInsert);
    cbbName->lineEdit()->setMaxLength(InputLimits::kTitle);
    auto* start = AreaField(true, "btn3");
    auto* end = AreaField(false, "btn4");
    cxtxtdtLinkPerson = AddEdit("cxtxtdtLinkPerson", InputLimits::kPerson);
    cxtxtdtMobile = AddEdit("cxtxtdtMobile", InputLimits::kPhone);
    cxtxtdtPhone = AddEdit("cxtxtdtPhone", InputLimits::kPhone);
    cxrchdtRemark = AddRemark("cxrchdtRemark");

    auto* grid = new QGridLayout;
    AddRow(grid, 0, QStringLiteral("货物名称："), cbbName, true);
    AddRow(grid, 1, QStringLiteral("出发地："), start, true);
    AddRow(grid, 2, QStringLiteral("目的地："), end, true);
    AddRow(grid, 3, QStringLiteral("联系人："), cxtxtdtLinkPerson, false);
    AddRow(grid, 4, QStringLiteral("手机："), cxtxtdtMobile, true);
    AddRow(grid, 5, QStringLiteral("联系电话："), cxtxtdtPhone, true);
    AddRow(grid, 6, QStringLiteral("说明："), cxrchdtRemark, true);
    grid->addWidget(lst1, 6, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(6, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addWidget(ResendGroup("cbbIsAuto", QStringLiteral("是否自动重发"), cbbIsAuto, cbbNum));
    layout->addWidget(ButtonRow(true));
}

void TEditSourceform::ddlDataBind()
{
    cbbName->clear();
    // The names are reloaded on each bind; clear() above drops the previous list along with any
    // name loaded into it.
    cbbName->addItems(ItemNames(kGoodsNameClass));
    FillResendLists(cbbIsAuto, cbbNum);
}

void TEditSourceform::FormShow()
{
    FillPhrases(SourcePhrases());
    ddlDataBind();
    // A new entry starts on the first usual name, or on none when the list is empty.
    cbbName->setCurrentIndex(cbbName->count() ? 0 : -1);
    cxrchdtRemark->clear();
    cxlblStartAddress->clear();
    cxlblEndAddress->clear();
    if (IsNewEntry()) return;

    const auto query = LoadQuery(TPublishKind::Source, RecordId.toStdString());
    TRecordSet entry;
    // A record id that is not a number gives one log line tagged "EditSource", and the form stays
    // as cleared above.
    if (!query) {
        WriteTextLog(FailureLogLine("EditSource", "GetDetail", "", "the record id is not a number"));
        return;
    }
    // The fields are filled only when the load worked and returned a row.
    if (LoadEntry(*query, entry, "EditSource") && !entry.IsEmpty()) FillFrom(entry);
}

void TEditSourceform::FillFrom(const TRecordSet& entry)
{
    const auto text = [&entry](const char* column) { return VariantText(entry.FieldByName(column)); };
    // The loaded name is inserted at the top even if the list already holds it, so a name can
    // appear twice until the next show rebinds the list.
    cbbName->insertItem(0, QString::fromStdString(text("FoodName")));
    cbbName->setCurrentIndex(0);
    cxtxtdtStartAddress->ShowArea(TrimText(text("StartArea")));
    cxtxtdtEndAddress->ShowArea(TrimText(text("ArrivedArea")));
    cxtxtdtLinkPerson->setText(QString::fromStdString(text("ContartName")));
    // Column "Phone" fills the "联系电话" edit and column "Mobile" fills the "手机" edit.
    cxtxtdtPhone->setText(QString::fromStdString(text("Phone")));
    cxtxtdtMobile->setText(QString::fromStdString(text("Mobile")));
    cxrchdtRemark->setPlainText(ShownLines(text("InforNote")));
    SelectLoadedResend(cbbIsAuto, cbbNum, entry);
}

TSourceInput TEditSourceform::Input() const
{
    TSourceInput input;
    // currentText returns typed text as well as a picked item.
    input.goodsName = cbbName->currentText().toStdString();
    input.startId = cxlblStartAddress->text().toStdString();
    input.endId = cxlblEndAddress->text().toStdString();
    input.contact = cxtxtdtLinkPerson->text().toStdString();
    input.mobile = cxtxtdtMobile->text().toStdString();
    input.phone = cxtxtdtPhone->text().toStdString();
    input.remark = StoredLines(cxrchdtRemark->toPlainText());
    input.resendItemId = ResendItemId(cbbIsAuto);
    input.resendCount = ResendCount(cbbNum);
    return input;
}

void TEditSourceform::btnSaveClick()
{
    const TSourceInput input = Input();
    const QString refusal = CheckSource(input);
    if (!refusal.isEmpty()) {
        Say(refusal);
        return;
    }
    const std::string now = NormalizeDateTimeText(DateTimeText());
    std::string newId;
    const TSubmit sent = Submit(SourceStatement(input, SessionUserId, now),
                                QStringLiteral("货源：") + QString::fromStdString(input.goodsName).trimmed(),
                                QStringLiteral("提交失败"), newId);
    // NotSent leaves the form open. Any other outcome closes it, and only Sent, on a new entry
    // with an id, adds the cache copy.
    if (sent == TSubmit::NotSent) return;
    // A cache that refuses the copy only delays the entry until the next refresh.
    if (sent == TSubmit::Sent && IsNewEntry() && !newId.empty())
        ExecCacheSql(SourceCacheCopy(newId, input, SessionUserId, DateTimeText()));
    accept();
}

void TEditSourceform::btnResetClick()
{
    ClearAreas();
    // Index -1 together with clearEditText leaves the name empty, whereas FormShow picks the first
    // item.
    cbbName->setCurrentIndex(-1);
    cbbName->clearEditText();
    cxtxtdtLinkPerson->clear();
    cxtxtdtPhone->clear();
    cxtxtdtMobile->clear();
    cxrchdtRemark->clear();
    // Resend goes back to its first item when there is one.
    cbbIsAuto->setCurrentIndex(cbbIsAuto->count() ? 0 : -1);
    cbbNum->setCurrentIndex(0);
}
