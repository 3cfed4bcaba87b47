#pragma once
// "加分记录": the points the logged-in user was awarded (passed rows of the local T_PlusCount),
// newest first, 30 a page. User-interface thread only.
#include "ServerDialog.h"

#include <QString>

class QTableWidget;
class TPager;

class TfrmMyAddCentRecord : public TServerDialog {
public:
    explicit TfrmMyAddCentRecord(QWidget* parent = nullptr);

    QString UserId;  // SessionUserId, taken on showing

    void FormShow() override;
    void ShowOrderInfoList();
    void BindDataInfo() { ShowOrderInfoList(); }

    QTableWidget* ListGrid = nullptr;
    TPager* Pager = nullptr;
};
