#pragma once
// TCarManageform: the signed-in user's own entries of one kind (InfoKind "1" cargo sources, "2"
// vehicle sources, "3" special lines), 30 a page, newest first, read from the local cache. Nothing
// is listed until "搜索" is pressed; the regions picked on the map narrow only that search, page
// moves and refreshes list all of the user's entries again. From here an entry is opened for
// change (by class name through WindowOpeners) or deleted on the server and then in the cache.
//
// The opener sets InfoKind and the caption and shows it modally. The server components default
// to the data module's. User-interface thread only; a deletion blocks for the plug-in caller's
// task time-out at most.
#include <QDialog>
#include <QString>
#include "ServerChoice.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TDllPlugin;
class TUserConnection;

class TCarManageform : public QDialog {
public:
    // Grid columns: five shown, then the hidden id (8) and kind (9).
    static constexpr int kIdColumn = 8;
    static constexpr int kKindColumn = 9;
    static constexpr int kColumnCount = 10;

    explicit TCarManageform(QWidget* parent = nullptr);

    QString InfoKind;
    int PageSize = 30;
    int PageCount = 0;
    int CurrentPage = 1;
    QString Filter;  // always empty here: the search's regions are not kept

    void FormShow();
    void btnSearchClick();
    void btnEditClick();
    void btnDelClick();
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void cxtxtdtStartAddressClick();
    void cxtxtdtEndAddressClick();

    void BindDataInfo(const QString& Kind, const QString& filter);

    // Seam: the server components (both not owned; null = the data module's).
    void SetServer(TDllPlugin* plugin, TUserConnection* connection);

    QLineEdit* cxtxtdtStartAddress = nullptr;
    QLineEdit* cxtxtdtEndAddress = nullptr;
    QLabel* cxlblStartAddress = nullptr;  // hidden: picked departure ids
    QLabel* cxlblEndAddress = nullptr;    // hidden: picked arrival ids
    QPushButton* btnSearch = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDel = nullptr;
    QTableWidget* ListGrid = nullptr;
    QLineEdit* edtAllPagesEdit12 = nullptr;
    QLineEdit* edtCurrentPageEdit12 = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The list of the kind with the effective filter (the user's condition included).
    void ShowList(const QString& Kind, const std::string& filter);
    void ShowEmpty();
    void OpenAreaPicker(const QString& callerCode);
    // Id and kind of the selected row (its bottom row); false when either is empty.
    bool SelectedEntry(QString& id, QString& kind) const;
    void StretchColumns();

    TServerChoice m_server;
};
