#pragma once
// TMainLists: the centre of the main window. One list of published information at a time in
// ListGrid: the combined list (cargo and vehicle sources), cargo sources, vehicle sources or
// special lines, newest first unless a header click chose another order, 27 rows a page, chosen with the kind
// selectors rbAllInfo.. rbSpecialInfo and paged with btn1..btn4. Ordinary lists come from the local cache;
// the result of a one-week search comes page by page from the server through the data module's DBAccessor1.
//
// It owns the list state (TMainListState); the area tree, the search and the menu change it
// through the Show... operations below. Works without a data module (no server list then).
//
// Above the grid the filter bar (TMainFilterBar) names the active area filter or search (and a
// one-week server result) with a button that clears it; a header click orders a local list by that column
// (again: the other way round); F5 shows the list again; the ages in the time column follow the clock. Pushed
// changes come in through EntriesChanged and change the rows shown in place (MergePushedRows):
// deleted entries leave, edited ones are replaced where they stand, new ones the filter and search
// let through go on top of the first page of a newest-first list; the pager counts them.
// User-interface thread only. The SQL lives in MainListQueries, the paging arithmetic in
// MainListState, the row texts in ListRows (app/core).
#include "MainListGrid.h"
#include "MainListState.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class TDBAccessor;
class TMainFilterBar;
class TRecordSet;
class TUserListStore;

class TMainLists : public QWidget {
public:
    using TClock = std::function<QDateTime()>;

    // How often the ages in the time column are brought up to date.
    static constexpr int kAgeRefreshMs = 30 * 1000;

    // now gives "now" for every time bound of the lists and the ages.
    TMainLists(TClock now, QWidget* parent);
    ~TMainLists() override;

    const TMainListState& State() const { return m_state; }

    // ---- The lists by kind ("1" combined, "2" cargo, "3" vehicle, "4" special lines).
    void BindDataInfo(const QString& kind, const QString& filter);
    void BindDataInfo_server(const QString& kind, const QString& filter);
    void ShowAllInfoList(const QString& filter);
    void ShowSourceInfoList(const QString& filter);
    void ShowCarInfoList(const QString& filter);
    void ShowSpecialInfoList(const QString& filter);
    void ShowSourceInfoList_Server(const QString& filter);
    void ShowCarInfoList_Server(const QString& filter);
    void ShowSpecialInfoList_Server(const QString& filter);
    void ShowPageData();

    // ---- Paging, kind selectors and the detail windows of the selected rows.
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void rbAllInfoClick();
    void rbSourceInfoClick();
    void rbCarInfoClick();
    void rbSpecialInfoClick();
    void ListGridDblClick();

    // ---- What the other parts of the window ask of the lists.
    // A fresh state, as when the window is first shown.
    void ResetState();
    // The local list of the current kind from a departure area of the tree (with its ids and
    // their filter).
    void ShowArea(const QString& name, const QString& areaIds, const QString& filter);
    // A search result of the list kind under the area filter: from the local cache, or from the
    // server when serverScope (the condition of the server's time scope) is given.
    void ShowSearchResult(const QString& listKind, const QString& filter,
                          const std::optional<QString>& serverScope);
    // The whole combined list ("综合信息" of the toolbar).
    void ShowGeneral();
    // A kind from the menu: a server result gives way to the local list.
    void ShowKindFromMenu(const QString& kind);

    // ---- Keeping the list true.
    // A pushed change of one information kind (PushedChange), already in the cache.
    void EntriesChanged(TPushedChange change);
    // The list shown again where the user is (F5).
    void Refresh();
    // Orders the local list by a shown column; the same column again turns the order round.
    void SortByColumn(int column);
    // Back to the whole list of the current kind: no area, no search, no server result.
    void ClearFilter();
    // The summary of the active filter and search; empty when none is.
    QString FilterSummary() const;
    // The user contacted the entry: it is remembered and marked.
    void MarkContacted(const QString& kind, const QString& id);
    bool Contacted(const QString& kind, const QString& id);
    void SetCollapseDuplicates(bool on);

    // After ClearFilter, for the area tree's title.
    std::function<void()> OnFilterCleared;

    // ---- Widgets (each also carries its name as objectName).
    QLabel* lbl4 = nullptr;
    QRadioButton* rbAllInfo = nullptr;
    QRadioButton* rbSourceInfo = nullptr;
    QRadioButton* rbCarInfo = nullptr;
    QRadioButton* rbSpecialInfo = nullptr;
    TMainListGrid* ListGrid = nullptr;
    QLineEdit* edtAllPagesEdit12 = nullptr;
    QLineEdit* edtCurrentPageEdit12 = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;
    // Of the filter bar (TMainFilterBar): the summary, its clear button and "合并相同信息".
    QLabel* lblFilter = nullptr;
    QPushButton* btnClearFilter = nullptr;
    QCheckBox* chkCollapse = nullptr;

private:
    enum class TEmptyReason { NoRows, QueryFailed };

    QWidget* BuildHeader();
    QWidget* BuildFilterBar();
    void ShowFilterSummary();
    void ReloadKeepingView();
    bool ListShowsKind(const QString& kind) const;
    void ShowSortIndicator();
    TUserListStore& Store();
    void ShowLocalList(const QString& infoType, const QString& filter);
    void ShowServerList(const QString& infoType, const QString& filter);
    void ShowEmptyList(TEmptyReason reason = TEmptyReason::NoRows);
    void ShowPageFields(int pageCount, int currentPage);
    void ApplyPageMove(TPageMove move);
    void SelectKind(const QString& infoType, const QString& listTitle);
    static void CheckRadio(QRadioButton* button);
    static TDBAccessor* Accessor();

    TClock m_now;
    TMainListState m_state;
    std::unique_ptr<TUserListStore> m_store;
    TMainFilterBar* m_filterBar = nullptr;
    QTimer* m_ageTimer = nullptr;
    bool m_keepView = false;  // the next local list keeps the selection and scroll
};
