/*
 * Composes either a text-message forward request or a site message for one piece of information,
 * choosing by SendMode each time FormShow runs. FormShow splits InfoKey at "-" into m_keyPieces,
 * which later supply the information kind and the addressee's id; until it runs, a site message
 * has no addressee. OK checks the fields through MessageQueries and InputLimits and builds a
 * TOutboxItem holding its SQL. Finish then submits the item through OutboxSend and closes the
 * dialog unless the send failed or was declined.
 */
#include "SMSDataInfo.h"

#include "AppMessage.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "InputLimits.h"
#include "MessageQueries.h"
#include "OutboxSend.h"
#include "RecordSet.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

TFrmSMSDataInfo::TFrmSMSDataInfo(QWidget* parent) : TServerDialog(parent)
{
    setObjectName(QStringLiteral("FrmSMSDataInfo"));
    setWindowTitle(QStringLiteral("站内短信"));

    cxtxtdtName = new QLineEdit(this);
    cxtxtdtName->setObjectName(QStringLiteral("cxtxtdtName"));
    // Caps typing in the first field at the title length. In SMS mode the same field holds the
    // phone number, and Fits checks the phone limit on sending.
    cxtxtdtName->setMaxLength(InputLimits::kTitle);
    cxrchdtContent = new QTextEdit(this);
    cxrchdtContent->setObjectName(QStringLiteral("cxrchdtContent"));
    // Plain text only: the content is read back with toPlainText and sent as such.
    cxrchdtContent->setAcceptRichText(false);
    lblTitle = new QLabel(QStringLiteral("标题："), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblContent = new QLabel(QStringLiteral("内容："), this);
    lblContent->setObjectName(QStringLiteral("lblContent"));
    lblContent->setAlignment(Qt::AlignRight | Qt::AlignTop);
    cxlblNote = new QLabel(QStringLiteral("注意：短信转发为1个Kestrix币"), this);
    cxlblNote->setObjectName(QStringLiteral("cxlblNote"));
    cxlblNote->setStyleSheet(QStringLiteral("color: #c00;"));
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // Without auto-default, pressing Enter in the fields does not press the button and send early.
    btnOK->setAutoDefault(false);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    lblAddressee = new QLabel(this);
    lblAddressee->setObjectName(QStringLiteral("lblAddressee"));
    // Plain text, so a user name taken from the server is never rendered as markup.
    lblAddressee->setTextFormat(Qt::PlainText);

    auto* form = new QFormLayout;
    form->addRow(lblAddressee);
    form->addRow(lblTitle, cxtxtdtName);
    form->addRow(lblContent, cxrchdtContent);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxlblNote);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addLayout(buttons);
    resize(460, 300);
}

void TFrmSMSDataInfo::FormShow()
{
    // For example InfoKey "1-25" gives kind "1" and addressee id "25". A key without a dash leaves
    // a single piece and no addressee.
    m_keyPieces = SplitString(InfoKey.toStdString(), "-");
    cxrchdtContent->clear();
    if (SmsMode()) {
        const std::string kind = m_keyPieces.empty() ? std::string() : m_keyPieces[0];
        // The content box starts with the information's cached text, when there is one, for the
        // user to forward.
        const QString text = MessageQueries::CachedInfoText(kind, InforId.toStdString());
        if (!text.isEmpty()) cxrchdtContent->setPlainText(text);
        setWindowTitle(QStringLiteral("手机短信"));
        lblAddressee->clear();
        cxlblNote->setVisible(true);
        lblTitle->setText(QStringLiteral("手机号码："));
    } else {
        setWindowTitle(QStringLiteral("站内短信"));
        lblAddressee->setText(AddresseeText());
        cxlblNote->setVisible(false);
        lblTitle->setText(QStringLiteral("标题："));
    }
    lblContent->setText(QStringLiteral("内容："));
    // In SMS mode the label was just cleared and stays hidden. In site mode it hides only when
    // AddresseeText found neither a name nor an id.
    lblAddressee->setVisible(!lblAddressee->text().isEmpty());
}

QString TFrmSMSDataInfo::AddresseeText()
{
    const std::string kind = m_keyPieces.empty() ? std::string() : m_keyPieces[0];
    const std::string addressee = m_keyPieces.size() > 1 ? m_keyPieces[1] : std::string();
    QString name;
    // When UserNameQuery gives no query, the server is not asked and the raw id is used below.
    if (const auto query = MessageQueries::UserNameQuery(addressee)) {
        TRecordSet user;
        TServerCall server = m_server.Call();
        if (server.Rows(*query, user) && !user.IsEmpty()) {
            user.First();
            name = MessageQueries::ShownUserName(user);
        }
    }
    // Without a name the user still sees whom the message goes to.
    if (name.isEmpty()) name = QString::fromStdString(addressee);
    // Neither a name nor an id: FormShow then hides the label.
    if (name.isEmpty()) return {};
    QString text = QStringLiteral("发给：") + name;
    const QString entry = MessageQueries::CachedEntryCaption(kind, InforId.toStdString());
    if (!entry.isEmpty()) text += QStringLiteral(" 关于：") + entry;
    return text;
}

void TFrmSMSDataInfo::btnOKClick()
{
    // One send per click: a click arriving while a send is under way is dropped.
    if (m_sending) return;
    // The flag and the disabled button cover the whole send, including any message box it shows.
    // Both are restored afterwards, whatever the outcome.
    m_sending = true;
    btnOK->setEnabled(false);
    if (SmsMode())
        SendSms();
    else
        SendSiteMessage();
    btnOK->setEnabled(true);
    m_sending = false;
}

void TFrmSMSDataInfo::btnCancelClick()
{
    reject();
}

bool TFrmSMSDataInfo::Fits(const std::vector<InputLimits::TField>& fields)
{
    const QString refusal = InputLimits::CheckFields(fields);
    if (!refusal.isEmpty()) AppMessage::Show(this, QStringLiteral("提示：") + refusal);
    return refusal.isEmpty();
}

void TFrmSMSDataInfo::SendSms()
{
    const std::string phone = cxtxtdtName->text().trimmed().toStdString();
    const std::string text = cxrchdtContent->toPlainText().trimmed().toStdString();
    // Each refusal shows its prompt and leaves the dialog open. A phone reported as not a number
    // is also cleared so it can be retyped.
    switch (MessageQueries::CheckSms(phone, text)) {
        case MessageQueries::TSmsCheck::NoPhone:
            AppMessage::Show(this, QStringLiteral("提示：请输入手机号码！"));
            return;
        case MessageQueries::TSmsCheck::PhoneNotNumber:
            cxtxtdtName->clear();
            AppMessage::Show(this, QStringLiteral("提示：手机号码请输入数字"));
            return;
        case MessageQueries::TSmsCheck::NoText:
            AppMessage::Show(this, QStringLiteral("提示：请输入发送内容！"));
            return;
        case MessageQueries::TSmsCheck::Ok:
            break;
    }
    // Length and NUL checks run after the emptiness checks, so an empty field gets its specific
    // prompt first.
    if (!Fits({{QStringLiteral("手机号码"), phone, InputLimits::kPhone},
               {QStringLiteral("内容"), text, InputLimits::kSms}}))
        return;
    TOutboxItem item;
    item.kind = TOutboxKind::Sms;
    item.summary = QStringLiteral("手机短信：") + QString::fromStdString(phone);
    item.call = TOutboxItem::Call::Add;
    item.statement = MessageQueries::SmsInsertSql(SessionUserId, phone, text);
    // The function name appears only in the failure log line.
    Finish(item, "CSPlugin_Add");
}

void TFrmSMSDataInfo::Finish(TOutboxItem item, const char* function)
{
    // The item is taken by value, so the sender's id can be stamped here for both kinds.
    item.userId = SessionUserId;
    const OutboxSend::TSubmitOutcome outcome =
        OutboxSend::Submit(this, m_server.Plugin(), m_server.Connection(), item);
    // Sent empties the fields, shows success and accepts; Kept accepts without a box. Failed logs
    // the call name with the reason and keeps the dialog open for another try. Declined keeps it
    // open silently.
    switch (outcome.result) {
        case OutboxSend::TSubmitted::Sent:
            cxtxtdtName->clear();
            cxrchdtContent->clear();
            AppMessage::Show(this, QStringLiteral("发送成功！"));
            accept();
            return;
        case OutboxSend::TSubmitted::Kept:
            accept();
            return;
        case OutboxSend::TSubmitted::Failed:
            WriteTextLog(DateTimeText() + ":调用" + function + "失败！Error=" + outcome.reason.toStdString());
            AppMessage::Show(this, QStringLiteral("发送失败！"));
            return;
        case OutboxSend::TSubmitted::Declined:
            return;
    }
}

void TFrmSMSDataInfo::SendSiteMessage()
{
    const std::string title = cxtxtdtName->text().trimmed().toStdString();
    const std::string text = cxrchdtContent->toPlainText().trimmed().toStdString();
    switch (MessageQueries::CheckSiteMessage(title, text)) {
        case MessageQueries::TSiteCheck::NoTitle:
            AppMessage::Show(this, QStringLiteral("提示：请输入短信标题！"));
            return;
        case MessageQueries::TSiteCheck::NoText:
            AppMessage::Show(this, QStringLiteral("提示：请输入发送内容！"));
            return;
        case MessageQueries::TSiteCheck::Ok:
            break;
    }
    if (!Fits({{QStringLiteral("标题"), title, InputLimits::kTitle},
               {QStringLiteral("内容"), text, InputLimits::kRemark}}))
        return;
    // The message goes to the server, where its addressee's message box reads it.
    const std::string addressee = m_keyPieces.size() > 1 ? m_keyPieces[1] : std::string();
    // When SiteMessageInsertSql gives no statement, the send is reported as failed and nothing
    // reaches the outbox.
    const auto statement =
        MessageQueries::SiteMessageInsertSql(title, text, SessionUserId, DateTimeText(), addressee);
    if (!statement) {
        AppMessage::Show(this, QStringLiteral("发送失败！"));
        return;
    }
    TOutboxItem item;
    item.kind = TOutboxKind::SiteMessage;
    item.summary = QStringLiteral("站内短信：") + QString::fromStdString(title);
    // Site messages use the exec call and SMS requests the add call, matching the names passed to
    // Finish for the log.
    item.call = TOutboxItem::Call::Exec;
    item.statement = *statement;
    Finish(item, "ExeSQLToConn");
}
