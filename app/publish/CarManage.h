#pragma once
// TCarManageform: the signed-in user's own entries of one kind (InfoKind "1" cargo sources, "2"
// vehicle sources, "3" special lines), 30 a page, newest first, read from the local cache. It
// opens on all of them (what "搜索" lists with no region picked); the regions picked on the map
// narrow only that search, page moves and refreshes list all of the user's entries again. From here an entry
// is opened for change (by class name through WindowOpeners) or deleted on the server and then in the cache.
//
// The opener sets InfoKind and the caption and shows it modally. The server components default
// to the data module's. User-interface thread only; a deletion blocks for the plug-in caller's
// task time-out at most.
#include "AreaField.h"
#include "ServerDialog.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TPager;

class TCarManageform : public TServerDialog {
public:
    // Grid columns: five shown, then the hidden id (8) and kind (9).
    static constexpr int kIdColumn = 8;
    static constexpr int kKindColumn = 9;
    static constexpr int kColumnCount = 10;

    explicit TCarManageform(QWidget* parent = nullptr);

    QString InfoKind;
    QString Filter;  // always empty here: the search's regions are not kept

    void FormShow() override;
    void btnSearchClick();
    void btnEditClick();
    void btnDelClick();

    void BindDataInfo(const QString& Kind, const QString& filter);

    TAreaField* cxtxtdtStartAddress = nullptr;
    TAreaField* cxtxtdtEndAddress = nullptr;
    QLabel* cxlblStartAddress = nullptr;  // hidden: picked departure ids
    QLabel* cxlblEndAddress = nullptr;    // hidden: picked arrival ids
    QPushButton* btnSearch = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDel = nullptr;
    QTableWidget* ListGrid = nullptr;
    TPager* Pager = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The list of the kind with the effective filter (the user's condition included).
    void ShowList(const QString& Kind, const std::string& filter);
    void ShowEmpty();
    // Id and kind of the selected row (its bottom row); false when either is empty.
    bool SelectedEntry(QString& id, QString& kind) const;
    void StretchColumns();
};
