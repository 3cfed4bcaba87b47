#pragma once
// TfrmOrderManage: the user's subscriptions of one kind ("0" line, "1" temporary), 30 to a page,
// newest first, with a search by departure and arrival, and the buttons that add, edit, delete
// and show one. The opener sets OrderType (and the caption) and shows it modally. The list and the
// deletes go to the server (the data module's components unless SetServer gave others); a failed
// read is logged and shows an empty list. User-interface thread only.
#include "AreaField.h"
#include "OrderQueries.h"
#include "ServerDialog.h"

#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TPager;
class TfrmEditOrder;
class TfrmOrderDetail;

class TfrmOrderManage : public TServerDialog {
public:
    // Grid columns; ID is hidden and read back by the buttons.
    enum Column { Kind, Start, Arrived, AddTime, Id, ColumnCount };

    explicit TfrmOrderManage(QWidget* parent = nullptr);

    // Set by the opener before showing: "0" line subscriptions, "1" temporary ones.
    QString OrderType = QStringLiteral("0");

    void FormShow() override;
    void ShowOrderInfoList(const QString& type, const QString& filter);
    void BindDataInfo(const QString& type, const QString& filter);
    void btnSearchClick();
    void AddClick();
    void btnEditClick();
    void btnDelClick();
    void ListGridDblClick();

    int PageCount() const;
    int CurrentPage() const;

    // Seams: how an editor or a detail window is shown (exec() unless set; tests answer them).
    void SetEditorRunner(std::function<void(TfrmEditOrder&)> run);
    void SetDetailRunner(std::function<void(TfrmOrderDetail&)> run);

    TAreaField* cxtxtdtStartAddress = nullptr;
    TAreaField* cxtxtdtEndAddress = nullptr;
    QLabel* cxlblStartAddress = nullptr;  // hidden: the picked area codes
    QLabel* cxlblEndAddress = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDel = nullptr;
    QTableWidget* ListGrid = nullptr;
    TPager* Pager = nullptr;

private:
    void ShowEmpty();
    QString SelectedId() const;
    void Relist();

    QString m_orderType;
    QString m_filter;
    std::string m_userId;
    std::function<void(TfrmEditOrder&)> m_runEditor;
    std::function<void(TfrmOrderDetail&)> m_runDetail;
};
