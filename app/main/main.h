#pragma once
// TMainForm: the program's main window. It builds the layout and wires its parts:
//   TMainToolBar   the top band with the command buttons (MainToolBar)
//   TMainAreaTree  the area tree on the left (MainAreaTree)
//   TMainLists     the information lists with their kind selectors and pager (MainLists)
//   TMainSearch    the three searches (MainSearch)
//   TMainRowActions the message composer and the favourite of the selected row (MainRowActions)
//   TMainMenu      the menu bar (MainMenu)
// and the information the server pushes (TMainPushes, which owns the message receiver msgrcvr1). The members
// below keep the names the rest of the program and the tests use; most forward to the part that does the
// work.
//
// The window uses the data module's connection and accessor (DataModule1), and works without
// them (no server list, no pushes) when there is no data module. User-interface thread only.
#include "ListRows.h"
#include "MainListState.h"

#include <QDateTime>
#include <QMainWindow>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class TMainAreaTree;
class TMainLists;
class TMainMenu;
class TMainPushes;
class TMainRowActions;
class TMainSearch;
class TMainToolBar;
class TMsgReceiver;
class TRecordSet;
class TVxParcel;

class TMainForm : public QMainWindow {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- Seams (tests). The clock gives "now" for every time bound; the URL opener replaces
    // the desktop's default handler.
    void SetClock(std::function<QDateTime()> now);
    void SetUrlOpener(std::function<void(const QUrl&)> opener);

    const TMainListState& State() const;
    // True once the receiver is active and the connection carries the push property.
    bool PushesActive() const;
    // The pushed information, whose OnEntriesDeleted tells the detail views of deleted entries.
    TMainPushes& Pushes() { return *m_pushes; }
    // The lists (filter summary, sorting, refresh, contacted marks).
    TMainLists& Lists() { return *m_lists; }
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
    void msgrcvr1PluginMessage(const TVxParcel& MsgParcel);
    void GridAddNewSource(TRecordSet& records);
    void GridAddNewCar(TRecordSet& records);
    void GridAddNewSpecial(TRecordSet& records);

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

    // ---- Menu: "更改用户", "退出", "在线升级".
    void N15Click();
    void N16Click();
    void N19Click();

    // ---- Widgets of the parts (each also carries its name as objectName).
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

private:
    void BuildLayout();
    void WireToolBar();
    void OnShowClick();
    // The status bar's lines of the connection and of the cache's catch-up; the list follows a
    // catch-up that stored rows, the open detail views a pushed deletion.
    void WireStatus();
    QDateTime Now() const;

    std::function<QDateTime()> m_now;
    // Owned by the window through Qt's parents once the layout is built.
    TMainLists* m_lists = nullptr;
    TMainToolBar* m_toolBar = nullptr;
    TMainAreaTree* m_areaTree = nullptr;
    TMainMenu* m_menu = nullptr;
    std::unique_ptr<TMainSearch> m_search;
    std::unique_ptr<TMainRowActions> m_rowActions;
    std::unique_ptr<TMainPushes> m_pushes;
    QLabel* m_syncStatus = nullptr;
    bool m_shown = false;
};
