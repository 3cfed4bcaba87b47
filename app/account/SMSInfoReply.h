#pragma once
// TfrmSMSInfoReply: one site message, read from the server and marked read on showing; in reply
// mode (ViewMode "1") an answer is sent to the message's author. ViewMode "0" is a message from
// the service (no answer), any other value shows the message only.
//
// The message box sets SenderId (the author's user id, "1" for the service), MessageId and
// ViewMode and shows it modally. The server components default to the data module's.
// User-interface thread only; each server call blocks for the task time-out at most.
#include "ServerDialog.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class TfrmSMSInfoReply : public TServerDialog {
public:
    explicit TfrmSMSInfoReply(QWidget* parent = nullptr);

    QString SenderId;
    QString MessageId;
    QString ViewMode;

    void FormShow() override;
    void btnOKClick();
    void btnCancelClick();

    QLineEdit* cxtxtdtName = nullptr;  // title
    QTextEdit* cxrchdtContent = nullptr;
    QTextEdit* cxrchdtReply = nullptr;
    QPushButton* btnOK = nullptr;  // "回复"
    QPushButton* btnCancel = nullptr;

private:
    bool m_sending = false;
};
