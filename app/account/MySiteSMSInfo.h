#pragma once
// TfrmMySiteSMSInfo: the site messages addressed to the signed-in user, 30 a page, newest first,
// read from the server. A message opens in the viewer (TfrmSMSInfoReply) to be read or answered;
// one from the service cannot be answered. Deletion asks first. Read flags change in the list
// only when it is refreshed.
//
// Opened modally by the main window with no values. The server components default to the data
// module's. User-interface thread only; each server call blocks for the task time-out at most.
#include "ServerDialog.h"

#include <QString>

class QLineEdit;
class QPushButton;
class QTableWidget;
class TPager;

class TfrmMySiteSMSInfo : public TServerDialog {
public:
    // Grid columns: title, sender, time, mark; the message's ID hidden in column 4.
    static constexpr int kSenderColumn = 1;  // the author's name; his user id as Qt::UserRole
    static constexpr int kIdColumn = 4;

    explicit TfrmMySiteSMSInfo(QWidget* parent = nullptr);

    long long UserId = 0;

    void FormShow() override;
    void ShowList();
    void BindDataInfo();
    void ListGridDblClick();
    void bsSkinSpeedButton1Click();  // "刷新"
    void bsSkinSpeedButton2Click();  // "回复"
    void bsSkinSpeedButton3Click();  // "删除"

    QTableWidget* ListGrid = nullptr;
    TPager* Pager = nullptr;
    QPushButton* bsSkinSpeedButton1 = nullptr;
    QPushButton* bsSkinSpeedButton2 = nullptr;
    QPushButton* bsSkinSpeedButton3 = nullptr;

private:
    void ShowEmpty();
    // ID and author's user id of the selected row; empty texts when there is none.
    void SelectedMessage(QString& id, QString& sender) const;
    void OpenViewer(const QString& senderId, const QString& messageId, const QString& viewMode);
};
