#pragma once
// TFrmSMSDataInfo: the composer for one piece of information. In SMS mode (SendMode "1") it asks
// the server to forward a text to a mobile number (a send request row; the server sends and
// charges); in site-message mode ("2") it sends a site message to the information's publisher.
//
// The opener sets InfoKey ("<kind>-<publisher's user id>"), InforId and SendMode and shows it
// modally; a successful send closes it. The server components default to the data module's.
// User-interface thread only; a send blocks for the plug-in caller's task time-out at most.
#include "InputLimits.h"
#include "Outbox.h"
#include "ServerDialog.h"

#include <QString>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class TFrmSMSDataInfo : public TServerDialog {
public:
    explicit TFrmSMSDataInfo(QWidget* parent = nullptr);

    QString InfoKey;
    QString InforId;
    QString SendMode;

    void FormShow() override;
    void btnOKClick();
    void btnCancelClick();

    QLineEdit* cxtxtdtName = nullptr;  // phone number or title
    QTextEdit* cxrchdtContent = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblContent = nullptr;
    QLabel* cxlblNote = nullptr;
    QLabel* lblAddressee = nullptr;  // site messages: "发给：<name> 关于：<entry>"

private:
    bool SmsMode() const { return SendMode == QLatin1String("1"); }
    void SendSms();
    void SendSiteMessage();
    // False, after saying which field, when a text is too long or holds a NUL.
    bool Fits(const std::vector<InputLimits::TField>& fields);
    // Sends the item, or keeps it in the outbox when offline, and says how it went.
    void Finish(TOutboxItem item, const char* function);

    // The addressee and the entry a site message is about, as the composer names them.
    QString AddresseeText();

    std::vector<std::string> m_keyPieces;
    bool m_sending = false;
};
