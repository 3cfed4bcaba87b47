#pragma once
// TMainForm: the program's main window. Its grid ListGrid shows one list of published
// information at a time: the combined list (cargo and vehicle sources), cargo sources, vehicle
// sources or special lines, newest first, 27 rows a page. Ordinary lists come from the local
// cache; the result of a one-week search comes page by page from the server through the data
// module's DBAccessor1. Pushed information is stored in the cache and put on top of the grid.
//
// The window owns the message receiver msgrcvr1 through TMainPushes, which handles pushed
// information; it uses the data module's connection and accessor (DataModule1), and works without
// them (no server list, no pushes) when there is no data module. User-interface thread only. The SQL lives in
// MainListQueries, the paging in MainListState, the row texts in MainListRows; this class turns them into
// widgets.
//
// The implementation is split by concern: main.cpp (layout, show and close), MainLists.cpp
// (lists, paging, kind selectors, double click), MainSearchPush.cpp (search, area tree, toolbar,
// row actions), MainMenu.cpp (the menu bar and web pages); pushed information is TMainPushes'.
#include "MainListRows.h"
#include "MainListState.h"

#include <QDateTime>
#include <QMainWindow>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDBAccessor;
class TMainPushes;
class TMsgReceiver;
class TRecordSet;
class TUserConnection;
class TVxParcel;

class TMainForm : public QMainWindow {
    // The pushed rows go on top of the grid.
    friend class TMainPushes;

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- Seams (tests). The clock gives "now" for every time bound; the URL opener replaces
    // the desktop's default handler.
    void SetClock(std::function<QDateTime()> now);
    void SetUrlOpener(std::function<void(const QUrl&)> opener);

    const TMainListState& State() const { return m_state; }
    // True once the receiver is active and the connection carries the push property.
    bool PushesActive() const;
    // Grid access by the list's own column numbers (data rows from 0).
    int GridRowCount() const;
    QString GridCell(int row, int column) const;
    // The note shown in an empty list (what was not found, or that the query failed).
    QString EmptyNote() const;

    // ---- Lists.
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
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void rbAllInfoClick();
    void rbSourceInfoClick();
    void rbCarInfoClick();
    void rbSpecialInfoClick();
    void ListGridDblClick();
    void ListGridResize();

    // ---- Search and pushed information.
    void btnSourceSearchClick();
    void btnCarSourceSearchClick();
    void btnSpecialLineSearchClick();
    // A pushed plug-in message's body, handled as the receiver's event would (TMainPushes).
    void msgrcvr1PluginMessage(const TVxParcel& MsgParcel);

    // ---- Area tree and toolbar.
    void ShowProvinces();
    void tvNavTreeDblClick();
    void btnGeneralMessageClick();
    void btnReleaseSourceClick();
    void btnReleaseCheYuanClick();
    void btnReleaseSpecialLineClick();

    // ---- Row actions.
    void btnMobileSMS1Click();
    void btnSizeSMS1Click();
    void btnBox1Click();

    // ---- Widgets (each also carries its name as objectName).
    QTableWidget* ListGrid = nullptr;
    QLabel* lbl4 = nullptr;
    QRadioButton* rbAllInfo = nullptr;
    QRadioButton* rbSourceInfo = nullptr;
    QRadioButton* rbCarInfo = nullptr;
    QRadioButton* rbSpecialInfo = nullptr;
    QLineEdit* edtAllPagesEdit12 = nullptr;
    QLineEdit* edtCurrentPageEdit12 = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;
    QLabel* bsknlblTitle = nullptr;
    QTreeWidget* tvNavTree = nullptr;
    QToolButton* btnGeneralMessage = nullptr;
    QToolButton* btnReleaseSource = nullptr;
    QToolButton* btnReleaseCheYuan = nullptr;
    QToolButton* btnReleaseSpecialLine = nullptr;
    QToolButton* btnSourceSearch = nullptr;
    QToolButton* btnCarSourceSearch = nullptr;
    QToolButton* btnSpecialLineSearch = nullptr;
    QToolButton* btnMobileSMS1 = nullptr;
    QToolButton* btnSizeSMS1 = nullptr;
    QToolButton* btnBox1 = nullptr;
    TMsgReceiver* msgrcvr1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class TEmptyReason { NoRows, QueryFailed };

    // main.cpp
    void BuildLayout();
    QWidget* BuildTopBand();
    QWidget* BuildLeftBand();
    QWidget* BuildCentre();
    void OnShowClick();

    // MainLists.cpp
    void ShowLocalList(const QString& infoType, const QString& filter);
    void ShowServerList(const QString& infoType, const QString& filter);
    void ShowRows(const std::vector<TListRow>& rows);
    void SetRow(int gridRow, const TListRow& row);
    void ShowEmptyList(TEmptyReason reason = TEmptyReason::NoRows);
    void ShowPageFields(int pageCount, int currentPage);
    void ApplyPageMove(TPageMove move);
    void SelectKind(const QString& infoType, const QString& listTitle);
    static void CheckRadio(QRadioButton* button);
    TDBAccessor* Accessor() const;
    QDateTime Now() const;

    // MainSearchPush.cpp
    void Search(const QString& dialogKind, const QString& listKind);
    int SelectedRow() const;
    void SendComposer(const QString& sendMode);

    // MainMenu.cpp
    void BuildMenu();
    QAction* AddWindowItem(QMenu* menu, const QString& caption, const char* name, const QString& windowClass,
                           const QVariantMap& values = {});
    QAction* AddWebItem(QMenu* menu, const QString& caption, const char* name, const QString& site,
                        const QString& path);
    void OpenUrl(const QUrl& url);
    void ShowKindFromMenu(const QString& kind);
    QUrl MemberCentreUrl(const QString& page) const;
    void N15Click();
    void N16Click();
    void N19Click();

    TMainListState m_state;
    std::function<QDateTime()> m_now;
    std::function<void(const QUrl&)> m_urlOpener;
    bool m_shown = false;
    bool m_gridEmpty = true;
    int m_fixedColumnsWidth = 0;  // the shown columns but "说明", and the scroll bar
    QString m_emptyNote;
    std::unique_ptr<TMainPushes> m_pushes;
};
