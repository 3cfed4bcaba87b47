#pragma once
// TfrmMySiteSMSInfo: the site messages addressed to the signed-in user, 30 a page, newest first,
// read from the server. A message opens in the viewer (TfrmSMSInfoReply) to be read or answered;
// one from the service cannot be answered. Deletion asks first. Read flags change in the list
// only when it is refreshed.
//
// Opened modally by the main window with no values. The server components default to the data
// module's. User-interface thread only; each server call blocks for the task time-out at most.
#include "ServerChoice.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QTableWidget;
class TDllPlugin;
class TUserConnection;

class TfrmMySiteSMSInfo : public QDialog {
public:
    // Grid columns: title, sender, time, mark; the message's ID hidden in column 4.
    static constexpr int kIdColumn = 4;

    explicit TfrmMySiteSMSInfo(QWidget* parent = nullptr);

    long long UserId = 0;
    int PageSize = 30;
    int PageCount = 0;
    int CurrentPage = 1;

    void FormShow();
    void ShowList();
    void BindDataInfo();
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void ListGridDblClick();
    void bsSkinSpeedButton1Click();  // "刷新"
    void bsSkinSpeedButton2Click();  // "回复"
    void bsSkinSpeedButton3Click();  // "删除"

    void SetServer(TDllPlugin* plugin, TUserConnection* connection);

    QTableWidget* ListGrid = nullptr;
    QPushButton* bsSkinSpeedButton1 = nullptr;
    QPushButton* bsSkinSpeedButton2 = nullptr;
    QPushButton* bsSkinSpeedButton3 = nullptr;
    QLineEdit* edtAllPagesEdit12 = nullptr;
    QLineEdit* edtCurrentPageEdit12 = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowEmpty();
    // ID and sender of the selected row; empty texts when there is none.
    void SelectedMessage(QString& id, QString& sender) const;
    void OpenViewer(const QString& senderId, const QString& messageId, const QString& viewMode);

    TServerChoice m_server;
};
