#pragma once
// TfrmOrderManage: the user's subscriptions of one kind ("0" line, "1" temporary), 30 to a page,
// newest first, with a search by departure and arrival, and the buttons that add, edit, delete
// and show one. The opener sets OrderType (and the caption) and shows it modally. The list and the
// deletes go to the server (the data module's components unless SetServer gave others); a failed
// read is logged and shows an empty list. User-interface thread only.
#include "OrderQueries.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TfrmEditOrder;
class TfrmOrderDetail;

class TfrmOrderManage : public QDialog {
public:
    // Grid columns; ID is hidden and read back by the buttons.
    enum Column { Kind, Start, Arrived, AddTime, Id, ColumnCount };

    explicit TfrmOrderManage(QWidget* parent = nullptr);

    // Set by the opener before showing: "0" line subscriptions, "1" temporary ones.
    QString OrderType = QStringLiteral("0");

    void FormShow();
    void ShowOrderInfoList(const QString& type, const QString& filter);
    void BindDataInfo(const QString& type, const QString& filter);
    void btnSearchClick();
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void AddClick();
    void btnEditClick();
    void btnDelClick();
    void ListGridDblClick();
    void cxtxtdtStartAddressClick();
    void cxtxtdtEndAddressClick();

    int PageCount() const { return m_pageCount; }
    int CurrentPage() const { return m_currentPage; }

    // Seams: the server components (not owned) and how an editor or a detail window is shown
    // (exec() unless set; tests answer them).
    void SetServer(TDllPlugin* plugin, TUserConnection* connection);
    void SetEditorRunner(std::function<void(TfrmEditOrder&)> run);
    void SetDetailRunner(std::function<void(TfrmOrderDetail&)> run);

    QLineEdit* cxtxtdtStartAddress = nullptr;
    QLineEdit* cxtxtdtEndAddress = nullptr;
    QLabel* cxlblStartAddress = nullptr;  // hidden: the picked area codes
    QLabel* cxlblEndAddress = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDel = nullptr;
    QTableWidget* ListGrid = nullptr;
    QLineEdit* edtPageCount = nullptr;
    QLineEdit* edtCurrentPage = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowEmpty();
    void ShowPager();
    void OpenPicker(const char* callerCode);
    QString SelectedId() const;
    void Relist();

    QString m_orderType;
    QString m_filter;
    std::string m_userId;
    int m_pageCount = 0;
    int m_currentPage = 1;
    OrderQueries::TServer m_server;
    std::function<void(TfrmEditOrder&)> m_runEditor;
    std::function<void(TfrmOrderDetail&)> m_runDetail;
};
