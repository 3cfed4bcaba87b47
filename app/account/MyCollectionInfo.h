#pragma once
// "我的收藏": the information the logged-in user collected (local T_Activity rows of type 192),
// newest first, 30 a page, with "删除" on the selected row. User-interface thread only.
#include "ServerDialog.h"

#include <QString>

class QPushButton;
class QTableWidget;
class TPager;

class TfrmMyCollectionInfo : public TServerDialog {
public:
    explicit TfrmMyCollectionInfo(QWidget* parent = nullptr);

    QString UserId;    // SessionUserId, taken on showing
    QString SiteRoot;  // the main site, before the kind of a collected address

    void FormShow() override;
    void ShowList();
    void BindDataInfo() { ShowList(); }
    void BtnDeleteClick();

    QTableWidget* ListGrid = nullptr;
    QPushButton* BtnDelete = nullptr;
    TPager* Pager = nullptr;
};
