#pragma once
// "搜索记录": the nine newest searches of the logged-in user from the local cache, with "删除" and
// "保存" (keep) on the selected record. User-interface thread only.
#include "ServerDialog.h"

#include <QString>

class QPushButton;
class QTableWidget;

class TfrmMySearchRecord : public TServerDialog {
public:
    explicit TfrmMySearchRecord(QWidget* parent = nullptr);

    QString UserId;  // SessionUserId, taken on showing

    void FormShow() override;
    void ShowOrderInfoList();
    void BindDataInfo() { ShowOrderInfoList(); }
    void BtnDeleteClick();
    void BtnSaveClick();

    QTableWidget* ListGrid = nullptr;
    QPushButton* BtnDelete = nullptr;
    QPushButton* BtnSave = nullptr;
};
