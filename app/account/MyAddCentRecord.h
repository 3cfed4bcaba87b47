#pragma once
// "加分记录": the points the logged-in user was awarded (passed rows of the local T_PlusCount),
// newest first, 30 a page. User-interface thread only.
#include <QDialog>
#include <QString>

class QTableWidget;
class TProfilePager;

class TfrmMyAddCentRecord : public QDialog {
public:
    explicit TfrmMyAddCentRecord(QWidget* parent = nullptr);

    QString UserId;  // SessionUserId, taken on showing

    void FormShow();
    void ShowOrderInfoList();
    void BindDataInfo() { ShowOrderInfoList(); }
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();

    QTableWidget* ListGrid = nullptr;
    TProfilePager* Pager = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
