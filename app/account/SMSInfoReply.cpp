/*
 * Shows one site message loaded from the server by MessageId and, in reply mode, sends an answer
 * back to SenderId. FormShow fills the read-only title and content and marks the message read,
 * which it reports through NotifySiteMessagesChanged. It then sets the window title and enables
 * the reply box and button from ViewMode. btnOKClick checks the answer, builds the insert with
 * MessageQueries::ReplyInsertSql and runs it on the server.
 */
#include "SMSInfoReply.h"

#include "AppMessage.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "InputLimits.h"
#include "MessageQueries.h"
#include "RecordSet.h"
#include "SiteMessageCount.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QLabel* Caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Captions sit top right, so they line up with the first line of the multi-line boxes.
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

}  // namespace

TfrmSMSInfoReply::TfrmSMSInfoReply(QWidget* parent) : TServerDialog(parent)
{
    setObjectName(QStringLiteral("frmSMSInfoReply"));
    setWindowTitle(QStringLiteral("站内短信回复"));

    cxtxtdtName = new QLineEdit(this);
    cxtxtdtName->setObjectName(QStringLiteral("cxtxtdtName"));
    // Title and content belong to the received message and are not edited. Only the reply box
    // takes input.
    cxtxtdtName->setReadOnly(true);
    cxrchdtContent = new QTextEdit(this);
    cxrchdtContent->setObjectName(QStringLiteral("cxrchdtContent"));
    cxrchdtContent->setReadOnly(true);
    cxrchdtContent->setAcceptRichText(false);
    cxrchdtReply = new QTextEdit(this);
    cxrchdtReply->setObjectName(QStringLiteral("cxrchdtReply"));
    cxrchdtReply->setAcceptRichText(false);
    btnOK = new QPushButton(QStringLiteral("回复"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setAutoDefault(false);
    btnCancel = new QPushButton(QStringLiteral("关闭"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    auto* form = new QFormLayout;
    form->addRow(Caption(QStringLiteral("标题："), this), cxtxtdtName);
    form->addRow(Caption(QStringLiteral("内容："), this), cxrchdtContent);
    form->addRow(Caption(QStringLiteral("回复："), this), cxrchdtReply);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addLayout(buttons);
    resize(480, 420);
}

void TfrmSMSInfoReply::FormShow()
{
    cxrchdtContent->clear();
    cxrchdtReply->clear();
    const std::string id = MessageId.toStdString();
    TRecordSet message;
    TServerCall server = m_server.Call();
    // A failed query is logged with the server's error code and text, and the content stays empty.
    // An empty result leaves it empty without a log.
    if (server.Rows(MessageQueries::MessageQuery(id), message)) {
        if (!message.IsEmpty()) {
            message.First();
            cxtxtdtName->setText(QString::fromStdString(VariantText(message.FieldByName("Title"))));
            cxrchdtContent->setPlainText(
                QString::fromStdString(VariantText(message.FieldByName("Contents"))));
            // The main window is told to recount only when the read mark was written.
            if (server.Exec(MessageQueries::MarkReadSql(id))) NotifySiteMessagesChanged();
        }
    } else {
        WriteTextLog(DateTimeText() + ":回复－调用GetDetail失败！Error=" + server.ErrorCode() + "-" +
                     server.ErrorText());
    }

    // Only "1" allows an answer. "0" and any other value disable the reply box and button and
    // differ only in the window title.
    const bool replies = ViewMode == QLatin1String("1");
    if (ViewMode == QLatin1String("0"))
        setWindowTitle(QStringLiteral("系统的站内短信不能回复，请直接打客户电话"));
    else if (replies)
        setWindowTitle(QStringLiteral("站内短信回复"));
    else
        setWindowTitle(QStringLiteral("站内短信查看"));
    cxrchdtReply->setEnabled(replies);
    btnOK->setEnabled(replies);
    if (replies) cxrchdtReply->setFocus();
}

void TfrmSMSInfoReply::btnOKClick()
{
    // A second click while the first answer is on its way (the call and the box after it let
    // events through) must not send it again.
    if (ViewMode != QLatin1String("1") || m_sending) return;
    const QString answer = cxrchdtReply->toPlainText();
    if (answer.trimmed().isEmpty()) {
        AppMessage::Show(this, QStringLiteral("请输入回复内容！"));
        return;
    }
    const QString refusal =
        InputLimits::CheckFields({{QStringLiteral("回复"), answer.toStdString(), InputLimits::kRemark}});
    if (!refusal.isEmpty()) {
        AppMessage::Show(this, refusal);
        return;
    }
    m_sending = true;
    btnOK->setEnabled(false);
    // The reply reuses the shown title, and the message's author, SenderId, becomes its addressee.
    const auto statement =
        MessageQueries::ReplyInsertSql(cxtxtdtName->text().toStdString(), answer.toStdString(), SessionUserId,
                                       DateTimeText(), SenderId.toStdString());
    // No statement counts as a failed reply, the same as a failed execution.
    const bool sent = statement && m_server.Call().Exec(*statement);
    // What was sent leaves the box; a failed answer stays for another try.
    if (sent) cxrchdtReply->clear();
    AppMessage::Show(this, sent ? QStringLiteral("回复成功!") : QStringLiteral("回复失败!"));
    btnOK->setEnabled(true);
    m_sending = false;
}

void TfrmSMSInfoReply::btnCancelClick()
{
    reject();
}
