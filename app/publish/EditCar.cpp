/*
 * Lays out the vehicle-source fields, the phrase list and the resend choice on the shared
 * TEditFormBase machinery. FormShow resets the lists and the picked region ids, then loads an
 * existing entry from the server into the fields. Saving reads the fields into a TCarInput, lets
 * CheckCar refuse it, submits the statement, and closes unless nothing was sent.
 */
#include "EditCar.h"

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

TEditCarform::TEditCarform(QWidget* parent)
    : TEditFormBase(TPublishKind::Car, QStringLiteral("TEditCarform"), QStringLiteral("发布车源"),
                    QStringLiteral("1"), QStringLiteral("2"), parent)
{
    cxtxtdtTitle = AddEdit("cxtxtdtTitle", InputLimits::kTitle);
    auto* start = AreaField(true, "btn1");
    auto* end = AreaField(false, "btn3");
    cxtxtdtLinkUser = AddEdit("cxtxtdtLinkUser", InputLimits::kPerson);
    cxtxtdtPhone = AddEdit("cxtxtdtPhone", InputLimits::kPhone);
    cxtxtdtTel = AddEdit("cxtxtdtTel", InputLimits::kPhone);
    cxmRemark = AddRemark("cxmRemark");

    auto* grid = new QGridLayout;
    AddRow(grid, 0, QStringLiteral("车源标题："), cxtxtdtTitle, true);
    AddRow(grid, 1, QStringLiteral("出发地："), start, true);
    AddRow(grid, 2, QStringLiteral("到达地："), end, true);
    AddRow(grid, 3, QStringLiteral("联系人："), cxtxtdtLinkUser, false);
    AddRow(grid, 4, QStringLiteral("手机："), cxtxtdtPhone, true);
    AddRow(grid, 5, QStringLiteral("联系电话："), cxtxtdtTel, true);
    AddRow(grid, 6, QStringLiteral("说明："), cxmRemark, true);
    // The phrase list sits beside the remark in column 3. Column 2 takes the spare width and the
    // remark row takes the spare height.
    grid->addWidget(lst1, 6, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(6, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addWidget(ResendGroup("cbbResend", QStringLiteral("是否自动重发："), cbbResend, cbbNum));
    layout->addWidget(ButtonRow(true));
}

void TEditCarform::ddlDataBind()
{
    FillResendLists(cbbResend, cbbNum);
}

void TEditCarform::FormShow()
{
    FillPhrases(CarPhrases());
    ddlDataBind();
    cxmRemark->clear();
    // The hidden labels hold the picked region ids that Input reads, so they are emptied on every
    // show.
    cxlblStartAddress->clear();
    cxlblEndAddress->clear();
    if (IsNewEntry()) return;

    const auto query = LoadQuery(TPublishKind::Car, RecordId.toStdString());
    // A record id that is not a number builds no query: one log line is written, and the form
    // stays as cleared above.
    if (!query) {
        WriteTextLog(FailureLogLine("", "GetDetail", "", "the record id is not a number"));
        return;
    }
    TRecordSet entry;
    // The fields are filled only when the load worked and returned a row; otherwise they keep what
    // they held.
    if (LoadEntry(*query, entry, "") && !entry.IsEmpty()) FillFrom(entry);
}

void TEditCarform::FillFrom(const TRecordSet& entry)
{
    const auto text = [&entry](const char* column) { return VariantText(entry.FieldByName(column)); };
    cxtxtdtTitle->setText(QString::fromStdString(text("Title")));
    cxtxtdtStartAddress->ShowArea(TrimText(text("StartArea")));
    cxtxtdtEndAddress->ShowArea(TrimText(text("ArrivedArea")));
    cxtxtdtLinkUser->setText(QString::fromStdString(text("ContactUser")));
    // Column "Phone" goes to the "联系电话" edit and column "mobile" to the "手机" edit, matching the
    // header's field notes.
    cxtxtdtTel->setText(QString::fromStdString(text("Phone")));
    cxtxtdtPhone->setText(QString::fromStdString(text("mobile")));
    cxmRemark->setPlainText(ShownLines(text("CarNote")));
    SelectLoadedResend(cbbResend, cbbNum, entry);
}

TCarInput TEditCarform::Input() const
{
    TCarInput input;
    input.title = cxtxtdtTitle->text().toStdString();
    // The regions come from the hidden id labels, not from the text the area fields show.
    input.startId = cxlblStartAddress->text().toStdString();
    input.endId = cxlblEndAddress->text().toStdString();
    input.contact = cxtxtdtLinkUser->text().toStdString();
    input.mobile = cxtxtdtPhone->text().toStdString();
    input.phone = cxtxtdtTel->text().toStdString();
    input.remark = StoredLines(cxmRemark->toPlainText());
    input.resendItemId = ResendItemId(cbbResend);
    input.resendCount = ResendCount(cbbNum);
    return input;
}

void TEditCarform::btnSaveClick()
{
    const TCarInput input = Input();
    const QString refusal = CheckCar(input);
    if (!refusal.isEmpty()) {
        Say(refusal);
        return;
    }
    const std::string now = NormalizeDateTimeText(DateTimeText());
    std::string newId;
    const TSubmit sent = Submit(CarStatement(input, SessionUserId, now),
                                QStringLiteral("车源：") + QString::fromStdString(input.title).trimmed(),
                                QStringLiteral("提交失败！"), newId);
    // Any outcome except NotSent closes the form. Only Sent, on a new entry that got an id, adds
    // the cache copy.
    if (sent == TSubmit::NotSent) return;
    // A cache that refuses the copy only delays the entry until the next refresh.
    if (sent == TSubmit::Sent && IsNewEntry() && !newId.empty())
        ExecCacheSql(CarCacheCopy(newId, input, SessionUserId, DateTimeText()));
    accept();
}

void TEditCarform::btnResetClick()
{
    ClearAreas();
    cxtxtdtTitle->clear();
    cxtxtdtLinkUser->clear();
    cxtxtdtPhone->clear();
    cxtxtdtTel->clear();
    cxmRemark->clear();
    // Goes back to the first resend item when there is one, and to none on an empty list.
    cbbResend->setCurrentIndex(cbbResend->count() ? 0 : -1);
    cbbNum->setCurrentIndex(0);
}
