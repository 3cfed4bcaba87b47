#pragma once
// "我的收藏": the information the logged-in user collected (local T_Activity rows of type 192),
// newest first, 30 a page, with "删除" on the selected row; a row opens its entry's detail view.
// User-interface thread only.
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
    // The row's detail view (double click, Enter); false when the row names no entry.
    bool OpenRow(int row);

    QTableWidget* ListGrid = nullptr;
    QPushButton* BtnDelete = nullptr;
    TPager* Pager = nullptr;
};
