#pragma once
// "我的收藏": the information the logged-in user collected (local T_Activity rows of type 192),
// newest first, 30 a page, with "删除" on the selected row. User-interface thread only.
#include <QDialog>
#include <QString>

class QPushButton;
class QTableWidget;
class TProfilePager;

class TfrmMyCollectionInfo : public QDialog {
public:
    explicit TfrmMyCollectionInfo(QWidget* parent = nullptr);

    QString UserId;    // SessionUserId, taken on showing
    QString SiteRoot;  // the main site, before the kind of a collected address

    void FormShow();
    void ShowList();
    void BindDataInfo() { ShowList(); }
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void BtnDeleteClick();

    QTableWidget* ListGrid = nullptr;
    QPushButton* BtnDelete = nullptr;
    TProfilePager* Pager = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
