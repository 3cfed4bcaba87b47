// TMainForm: construction, layout, wiring of the parts, showing and closing.
#include "main.h"

#include "AppMessage.h"
#include "CacheSync.h"
#include "ConnectionStatus.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "MainAreaTree.h"
#include "MainLists.h"
#include "MainMenu.h"
#include "MainPushes.h"
#include "MainRowActions.h"
#include "MainSearch.h"
#include "MainToolBar.h"
#include "MsgReceiver.h"
#include "MySearchRecord.h"
#include "Settings.h"
#include "SiteMessageCount.h"
#include "UserConnection.h"
#include "WindowManagerCell.h"
#include "WindowOpeners.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The window's normal size, used by resize and by the centring that follows. Maximising afterwards
// leaves this as the geometry the window restores to.
constexpr int kClientWidth = 1024;
constexpr int kClientHeight = 672;
// Height of the menu bar and toolbar together. The toolbar gets what the menu bar leaves: with a
// menu bar hint of 25 the toolbar is 64 high.
constexpr int kTopBandHeight = 89;
// Fixed width of the area tree. The lists take all the width beyond it.
constexpr int kLeftBandWidth = 177;

}  // namespace

// The lists are made first, as the grid state the pushed rows reach is theirs; they join the
// layout, and so the focus order, after the top and left bands.
TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), m_lists(new TMainLists([this] { return Now(); }, nullptr))
{
    WindowOpeners::InstallOnce();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("KestrixCargodex"));

    // The pushes reach both the form and the lists. Their receiver is exposed as msgrcvr1 so the
    // name the rest of the program uses still works.
    m_pushes = std::make_unique<TMainPushes>(*this, *m_lists);
    msgrcvr1 = m_pushes->Receiver();

    // Made before BuildLayout, which sizes the toolbar from the menu bar's height.
    m_menu = new TMainMenu(*this, *m_lists);
    BuildLayout();
    m_search = std::make_unique<TMainSearch>(*m_lists, this, [this] { return Now(); });
    // A search record opened in "搜索记录" runs here again.
    TfrmMySearchRecord::SetRunner([self = QPointer<TMainForm>(this)](const QString& page,
                                                                     const std::string& startIds,
                                                                     const std::string& arrivedIds) {
        // The QPointer makes the runner return false once the form is gone instead of calling into
        // it. closeEvent also clears the runner.
        return self && self->m_search->Rerun(page, startIds, arrivedIds);
    });
    // ListGrid already exists here, because the lists are built in the initializer list.
    m_rowActions = std::make_unique<TMainRowActions>(*m_lists->ListGrid, this, [this] { return Now(); });
    m_rowActions->OnContacted = [this](const QString& kind, const QString& id) {
        m_lists->MarkContacted(kind, id);
    };
    // Clearing the list filter also resets the area title, so the title never names a scope the
    // list no longer has.
    m_lists->OnFilterCleared = [this] { bsknlblTitle->setText(QStringLiteral("查询范围：全国")); };
    WireToolBar();
    WireStatus();

    // Resize first and centre on the screen's available area, then maximise. The centred rectangle
    // is what un-maximising returns to.
    resize(kClientWidth, kClientHeight);
    if (const QScreen* desktop = screen()) move(desktop->availableGeometry().center() - rect().center());
    setWindowState(windowState() | Qt::WindowMaximized);
}

TMainForm::~TMainForm() = default;

void TMainForm::SetClock(std::function<QDateTime()> now)
{
    // The parts were given lambdas that call Now() on each use, so a clock set after construction
    // still reaches them.
    m_now = std::move(now);
}

void TMainForm::SetUrlOpener(std::function<void(const QUrl&)> opener)
{
    m_menu->SetUrlOpener(std::move(opener));
}

QDateTime TMainForm::Now() const
{
    // With no clock set, the real current time is used.
    return m_now ? m_now() : QDateTime::currentDateTime();
}

void TMainForm::BuildLayout()
{
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_toolBar = new TMainToolBar(central);
    // The menu bar sits above this band; together they keep the top band's height.
    m_toolBar->setFixedHeight(kTopBandHeight - menuBar()->sizeHint().height());
    outer->addWidget(m_toolBar);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(4, 4, 4, 4);
    body->setSpacing(4);
    m_areaTree = new TMainAreaTree(*m_lists, central);
    m_areaTree->setFixedWidth(kLeftBandWidth);
    body->addWidget(m_areaTree);
    // The lists were created without a parent. Reparenting them into the central widget hands
    // their ownership to Qt.
    m_lists->setParent(central);
    // Stretch 1 gives the lists all the width left after the fixed-width tree.
    body->addWidget(m_lists, 1);
    outer->addLayout(body, 1);
    setCentralWidget(central);

    auto* user = new QLabel(this);
    user->setObjectName(QStringLiteral("lblConnection"));
    user->setProperty("role", QStringLiteral("status"));
    statusBar()->addWidget(user);
    // With a data module, TConnectionStatus keeps the label in step with the user connection.
    // Without one, the label shows a fixed line with the session's login name.
    if (DataModule1)
        new TConnectionStatus(user, DataModule1->conUserConn);
    else
        user->setText(QStringLiteral("当前用户：") + QString::fromStdString(SessionLoginName));
    m_syncStatus = new QLabel(this);
    m_syncStatus->setObjectName(QStringLiteral("lblSync"));
    m_syncStatus->setProperty("role", QStringLiteral("status"));
    statusBar()->addWidget(m_syncStatus);
    // Unread site messages, asked again whenever a message window reads or deletes one.
    auto* unread = new QLabel(this);
    unread->setObjectName(QStringLiteral("lblUnread"));
    unread->setProperty("role", QStringLiteral("status"));
    statusBar()->addWidget(unread);
    // The hook holds the label through a QPointer and does nothing once it is deleted. closeEvent
    // removes the hook.
    SetSiteMessagesChangedHook([label = QPointer<QLabel>(unread)] {
        if (label) label->setText(UnreadSiteMessagesText(UnreadSiteMessages(SessionUserId)));
    });
    // A permanent widget, so the hot line sits at the right end and is not covered by temporary
    // status messages.
    auto* hotLine = new QLabel(QStringLiteral("客服热线：") + AppSettings().HotLine, this);
    hotLine->setProperty("role", QStringLiteral("status"));
    statusBar()->addPermanentWidget(hotLine);

    // Copies the parts' widgets into the form's public members under the names the rest of the
    // program uses. WireToolBar connects through these members, so it must run after BuildLayout.
    ListGrid = m_lists->ListGrid;
    lbl4 = m_lists->lbl4;
    rbAllInfo = m_lists->rbAllInfo;
    rbSourceInfo = m_lists->rbSourceInfo;
    rbCarInfo = m_lists->rbCarInfo;
    rbSpecialInfo = m_lists->rbSpecialInfo;
    edtAllPagesEdit12 = m_lists->edtAllPagesEdit12;
    edtCurrentPageEdit12 = m_lists->edtCurrentPageEdit12;
    btn1 = m_lists->btn1;
    btn2 = m_lists->btn2;
    btn3 = m_lists->btn3;
    btn4 = m_lists->btn4;
    bsknlblTitle = m_areaTree->bsknlblTitle;
    tvNavTree = m_areaTree->tvNavTree;
    btnGeneralMessage = m_toolBar->btnGeneralMessage;
    btnReleaseSource = m_toolBar->btnReleaseSource;
    btnReleaseCheYuan = m_toolBar->btnReleaseCheYuan;
    btnReleaseSpecialLine = m_toolBar->btnReleaseSpecialLine;
    btnSourceSearch = m_toolBar->btnSourceSearch;
    btnCarSourceSearch = m_toolBar->btnCarSourceSearch;
    btnSpecialLineSearch = m_toolBar->btnSpecialLineSearch;
    btnMobileSMS1 = m_toolBar->btnMobileSMS1;
    btnSizeSMS1 = m_toolBar->btnSizeSMS1;
    btnBox1 = m_toolBar->btnBox1;
}

void TMainForm::WireStatus()
{
    // Deleted entries reported by the pushes are passed on to the windows opened through
    // WindowOpeners.
    m_pushes->OnEntriesDeleted = [](const QString& kind, const std::vector<qint64>& keys) {
        WindowOpeners::NotifyEntriesDeleted(kind, keys);
    };
    // A matching subscription recounts unread site messages through the hook set in BuildLayout.
    m_pushes->OnSubscriptionMatch = [] { NotifySiteMessagesChanged(); };
    // Without a data module there is no notice line and no cache sync to follow.
    if (!DataModule1) return;
    // OnNotice writes into the sync label, and closeEvent clears it. The QPointer guards against
    // the label being gone first.
    DataModule1->OnNotice = [label = QPointer<QLabel>(m_syncStatus)](const QString& text) {
        if (label) label->setText(text);
    };
    TCacheSync* sync = DataModule1->CacheSync();
    if (!sync) return;
    // A sync already running before this connect would not show a progress line until its next
    // signal, so the text is set now.
    if (sync->Running()) m_syncStatus->setText(QStringLiteral("正在同步信息…"));
    connect(sync, &TCacheSync::progress, m_syncStatus, &QLabel::setText);
    connect(sync, &TCacheSync::finished, this, [this, sync](bool) {
        const TCacheSyncReport& report = sync->LastReport();
        m_syncStatus->setText(TCacheSync::SummaryText(report));
        bool stored = false;
        // stored becomes true if any kind stored at least one row. An empty Kinds list leaves it
        // false, and the list is not refreshed.
        for (const TCacheLoadResult& kind : report.Kinds) stored = stored || kind.Stored > 0;
        // Rows that reached the cache behind the list's back are shown; the user keeps his place.
        if (stored && !m_lists->State().InServerMode()) m_lists->Refresh();
    });
}

void TMainForm::WireToolBar()
{
    // Connects a toolbar button to a member handler through a pointer to member, so each button
    // below takes one line.
    const auto wire = [this](QToolButton* button, void (TMainForm::*handler)()) {
        connect(button, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    wire(btnGeneralMessage, &TMainForm::btnGeneralMessageClick);
    wire(btnReleaseSource, &TMainForm::btnReleaseSourceClick);
    wire(btnReleaseCheYuan, &TMainForm::btnReleaseCheYuanClick);
    wire(btnReleaseSpecialLine, &TMainForm::btnReleaseSpecialLineClick);
    wire(btnSourceSearch, &TMainForm::btnSourceSearchClick);
    wire(btnCarSourceSearch, &TMainForm::btnCarSourceSearchClick);
    wire(btnSpecialLineSearch, &TMainForm::btnSpecialLineSearchClick);
    wire(btnMobileSMS1, &TMainForm::btnMobileSMS1Click);
    wire(btnSizeSMS1, &TMainForm::btnSizeSMS1Click);
    wire(btnBox1, &TMainForm::btnBox1Click);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show loads the lists. Later shows, such as restoring from minimised, keep
    // what the user is looking at.
    if (m_shown) return;
    m_shown = true;
    OnShowClick();
}

void TMainForm::OnShowClick()
{
    // Order: clear the list state, fill the area tree, then bind kind "1" with no filter.
    m_lists->ResetState();
    ShowProvinces();
    BindDataInfo(QStringLiteral("1"), QString());
    // The push registration waits on the server; the window paints first.
    QPointer<TMainForm> self(this);
    // A zero-delay timer runs after the event loop has painted the window. self is checked because
    // the form may be destroyed by then.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->m_pushes->ActivatePushes();
        if (!DataModule1) return;
        // The warning is modal and runs its own event loop, so the window can close during it.
        // That is why self is checked again on the next two lines.
        if (const QString notice = DataModule1->CacheSync()->CacheFileNotice(); !notice.isEmpty())
            AppMessage::Warn(self, notice, QStringLiteral("本地数据"));
        if (self) DataModule1->FlushOutbox();
        if (self) NotifySiteMessagesChanged();
    });
}

bool TMainForm::PushesActive() const
{
    return m_pushes->Active();
}

void TMainForm::msgrcvr1PluginMessage(const TVxParcel& MsgParcel)
{
    m_pushes->PluginMessage(MsgParcel);
}

void TMainForm::GridAddNewSource(TRecordSet& records)
{
    m_pushes->GridAddNewSource(records);
}

void TMainForm::GridAddNewCar(TRecordSet& records)
{
    m_pushes->GridAddNewCar(records);
}

void TMainForm::GridAddNewSpecial(TRecordSet& records)
{
    m_pushes->GridAddNewSpecial(records);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Once the window manager is terminating, the exit question is skipped. On exit, the hooks and
    // runner that call into this form are cleared before it goes.
    if (WindowManager::Terminated() ||
        AppMessage::Confirm(this, QStringLiteral("是否确认退出软件？"), QStringLiteral("退出确认"))) {
        if (DataModule1) DataModule1->OnNotice = nullptr;
        SetSiteMessagesChangedHook({});
        TfrmMySearchRecord::SetRunner({});
        WindowManager::Terminate();
        event->accept();
        return;
    }
    // Ignoring the event keeps the window open when the user declines.
    event->ignore();
}

// ---- Forwarding to the parts

const TMainListState& TMainForm::State() const
{
    return m_lists->State();
}

int TMainForm::GridRowCount() const
{
    // ListGrid is the same widget as m_lists->ListGrid, copied in BuildLayout.
    return ListGrid->rowCount();
}

QString TMainForm::GridCell(int row, int column) const
{
    return m_lists->ListGrid->Cell(row, column);
}

QString TMainForm::EmptyNote() const
{
    return m_lists->ListGrid->EmptyNote();
}

void TMainForm::BindDataInfo(const QString& kind, const QString& filter)
{
    m_lists->BindDataInfo(kind, filter);
}

void TMainForm::BindDataInfo_server(const QString& kind, const QString& filter)
{
    m_lists->BindDataInfo_server(kind, filter);
}

void TMainForm::ShowAllInfoList(const QString& filter)
{
    m_lists->ShowAllInfoList(filter);
}

void TMainForm::ShowSourceInfoList(const QString& filter)
{
    m_lists->ShowSourceInfoList(filter);
}

void TMainForm::ShowCarInfoList(const QString& filter)
{
    m_lists->ShowCarInfoList(filter);
}

void TMainForm::ShowSpecialInfoList(const QString& filter)
{
    m_lists->ShowSpecialInfoList(filter);
}

void TMainForm::ShowSourceInfoList_Server(const QString& filter)
{
    m_lists->ShowSourceInfoList_Server(filter);
}

void TMainForm::ShowCarInfoList_Server(const QString& filter)
{
    m_lists->ShowCarInfoList_Server(filter);
}

void TMainForm::ShowSpecialInfoList_Server(const QString& filter)
{
    m_lists->ShowSpecialInfoList_Server(filter);
}

void TMainForm::ShowPageData()
{
    m_lists->ShowPageData();
}

void TMainForm::btn1Click()
{
    m_lists->btn1Click();
}

void TMainForm::btn2Click()
{
    m_lists->btn2Click();
}

void TMainForm::btn3Click()
{
    m_lists->btn3Click();
}

void TMainForm::btn4Click()
{
    m_lists->btn4Click();
}

void TMainForm::rbAllInfoClick()
{
    m_lists->rbAllInfoClick();
}

void TMainForm::rbSourceInfoClick()
{
    m_lists->rbSourceInfoClick();
}

void TMainForm::rbCarInfoClick()
{
    m_lists->rbCarInfoClick();
}

void TMainForm::rbSpecialInfoClick()
{
    m_lists->rbSpecialInfoClick();
}

void TMainForm::ListGridDblClick()
{
    m_lists->ListGridDblClick();
}

void TMainForm::ListGridResize()
{
    m_lists->ListGrid->FitNoteColumn();
}

void TMainForm::btnSourceSearchClick()
{
    // Each search passes its own pair of codes to Run: "1"/"2", "2"/"3" and "3"/"4".
    m_search->Run(QStringLiteral("1"), QStringLiteral("2"));
}

void TMainForm::btnCarSourceSearchClick()
{
    m_search->Run(QStringLiteral("2"), QStringLiteral("3"));
}

void TMainForm::btnSpecialLineSearchClick()
{
    m_search->Run(QStringLiteral("3"), QStringLiteral("4"));
}

void TMainForm::ShowProvinces()
{
    m_areaTree->ShowProvinces();
}

void TMainForm::tvNavTreeDblClick()
{
    m_areaTree->tvNavTreeDblClick();
}

void TMainForm::btnGeneralMessageClick()
{
    m_lists->ShowGeneral();
}

void TMainForm::btnReleaseSourceClick()
{
    // The same opener the manage window uses for edits, here given RecordId "0" instead of an
    // entry's id.
    WindowOpeners::Open(QStringLiteral("TEditSourceform"), this,
                        {{QStringLiteral("RecordId"), QStringLiteral("0")}});
}

void TMainForm::btnReleaseCheYuanClick()
{
    WindowOpeners::Open(QStringLiteral("TEditCarform"), this,
                        {{QStringLiteral("RecordId"), QStringLiteral("0")}});
}

void TMainForm::btnReleaseSpecialLineClick()
{
    WindowOpeners::Open(QStringLiteral("TEditSpecialform"), this,
                        {{QStringLiteral("RecordId"), QStringLiteral("0")}});
}

void TMainForm::btnMobileSMS1Click()
{
    // The two composer buttons differ only in the code passed: "1" or "2".
    m_rowActions->SendComposer(QStringLiteral("1"));
}

void TMainForm::btnSizeSMS1Click()
{
    m_rowActions->SendComposer(QStringLiteral("2"));
}

void TMainForm::btnBox1Click()
{
    m_rowActions->AddFavourite();
}

void TMainForm::N15Click()
{
    m_menu->N15Click();
}

void TMainForm::N16Click()
{
    m_menu->N16Click();
}

void TMainForm::N19Click()
{
    m_menu->N19Click();
}
