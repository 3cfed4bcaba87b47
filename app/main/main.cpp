// TMainForm: construction, layout, showing and closing.
#include "main.h"

#include "AppMessage.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "IconSet.h"
#include "MainPushes.h"
#include "PagerBar.h"
#include "Settings.h"
#include "WindowManagerCell.h"
#include "WindowOpeners.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 1024;
constexpr int kClientHeight = 672;
constexpr int kTopBandHeight = 89;
constexpr int kLeftBandWidth = 177;
constexpr int kHeaderHeight = 22;
const int kColumnWidths[ListColumn::kVisible] = {90, 130, 130, 360, 130};
// Room for the vertical scroll bar and the frame beside the columns other than "说明"; with the
// designed widths "说明" is the grid's width minus 500.
constexpr int kScrollBarAllowance = 20;
constexpr int kMinNoteWidth = 120;
constexpr int kCellPadding = 16;

QIcon SharedIcon(int index)
{
    return DataModule1 ? DataModule1->ilallpic.Icon(index) : QIcon();
}

QIcon MenuIcon(int index)
{
    return DataModule1 ? DataModule1->il1.Icon(index) : QIcon();
}

QToolButton* ToolButton(QWidget* parent, const char* name, const QString& text, const QIcon& icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setIcon(icon);
    button->setIconSize(QSize(28, 28));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumWidth(64);
    return button;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    WindowOpeners::InstallOnce();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("KestrixCargodex"));

    m_pushes = std::make_unique<TMainPushes>(*this);
    msgrcvr1 = m_pushes->Receiver();

    BuildMenu();
    BuildLayout();
    resize(kClientWidth, kClientHeight);
    if (const QScreen* desktop = screen()) move(desktop->availableGeometry().center() - rect().center());
    setWindowState(windowState() | Qt::WindowMaximized);
}

TMainForm::~TMainForm() = default;

void TMainForm::SetClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

void TMainForm::SetUrlOpener(std::function<void(const QUrl&)> opener)
{
    m_urlOpener = std::move(opener);
}

QDateTime TMainForm::Now() const
{
    return m_now ? m_now() : QDateTime::currentDateTime();
}

void TMainForm::BuildLayout()
{
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(BuildTopBand());

    auto* body = new QHBoxLayout;
    body->setContentsMargins(4, 4, 4, 4);
    body->setSpacing(4);
    body->addWidget(BuildLeftBand());
    body->addWidget(BuildCentre(), 1);
    outer->addLayout(body, 1);
    setCentralWidget(central);

    auto* user = new QLabel(QStringLiteral("当前用户：") + QString::fromStdString(SessionLoginName), this);
    user->setProperty("role", QStringLiteral("status"));
    statusBar()->addWidget(user);
    auto* hotLine = new QLabel(QStringLiteral("客服热线：") + AppSettings().HotLine, this);
    hotLine->setProperty("role", QStringLiteral("status"));
    statusBar()->addPermanentWidget(hotLine);
}

QWidget* TMainForm::BuildTopBand()
{
    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("pnlTop"));
    // The menu bar sits above this band; together they keep the top band's height.
    band->setFixedHeight(kTopBandHeight - menuBar()->sizeHint().height());
    band->setAutoFillBackground(true);
    band->setStyleSheet(QStringLiteral(
        "#pnlTop { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e3eaf2);"
        " border-bottom: 1px solid #cfd8e3; }"));
    auto* layout = new QHBoxLayout(band);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(2);

    auto* logo = new QLabel(band);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setText(
        QStringLiteral("<span style='font-size:17pt; font-weight:600; color:#2f6ea5;'>Kestrix</span>"
                       "<span style='font-size:17pt; font-weight:600; color:#23303d;'>Cargodex</span>"
                       "<br><span style='font-size:9pt; color:#5a6977;'>货运信息服务平台</span>"));
    logo->setMinimumWidth(std::max(kLeftBandWidth, logo->sizeHint().width()));
    layout->addWidget(logo);
    layout->addSpacing(12);

    btnGeneralMessage =
        ToolButton(band, "btnGeneralMessage", QStringLiteral("综合信息"), MenuIcon(IconSet::kMenuList));
    btnReleaseSource =
        ToolButton(band, "btnReleaseSource", QStringLiteral("发布货源"), MenuIcon(IconSet::kMenuPublish));
    btnReleaseCheYuan =
        ToolButton(band, "btnReleaseCheYuan", QStringLiteral("发布车源"), MenuIcon(IconSet::kMenuPublish));
    btnReleaseSpecialLine = ToolButton(band, "btnReleaseSpecialLine", QStringLiteral("发布专线"),
                                       MenuIcon(IconSet::kMenuPublish));
    btnSourceSearch =
        ToolButton(band, "btnSourceSearch", QStringLiteral("货源搜索"), MenuIcon(IconSet::kMenuSearch));
    btnCarSourceSearch =
        ToolButton(band, "btnCarSourceSearch", QStringLiteral("车源搜索"), MenuIcon(IconSet::kMenuSearch));
    btnSpecialLineSearch =
        ToolButton(band, "btnSpecialLineSearch", QStringLiteral("专线搜索"), MenuIcon(IconSet::kMenuSearch));
    btnMobileSMS1 =
        ToolButton(band, "btnMobileSMS1", QStringLiteral("手机短信"), SharedIcon(IconSet::kMobileMessage));
    btnSizeSMS1 =
        ToolButton(band, "btnSizeSMS1", QStringLiteral("站内短信"), SharedIcon(IconSet::kSiteMessage));
    btnBox1 = ToolButton(band, "btnBox1", QStringLiteral("收藏信息"), SharedIcon(IconSet::kFavourite));

    const auto separator = [band, layout] {
        auto* line = new QFrame(band);
        line->setFrameShape(QFrame::VLine);
        line->setStyleSheet(QStringLiteral("color: #cfd8e3;"));
        line->setFixedHeight(40);
        layout->addSpacing(4);
        layout->addWidget(line);
        layout->addSpacing(4);
    };
    for (QToolButton* button :
         {btnGeneralMessage, btnReleaseSource, btnReleaseCheYuan, btnReleaseSpecialLine})
        layout->addWidget(button);
    separator();
    for (QToolButton* button : {btnSourceSearch, btnCarSourceSearch, btnSpecialLineSearch})
        layout->addWidget(button);
    separator();
    for (QToolButton* button : {btnMobileSMS1, btnSizeSMS1, btnBox1}) layout->addWidget(button);
    layout->addStretch(1);

    connect(btnGeneralMessage, &QToolButton::clicked, this, [this] { btnGeneralMessageClick(); });
    connect(btnReleaseSource, &QToolButton::clicked, this, [this] { btnReleaseSourceClick(); });
    connect(btnReleaseCheYuan, &QToolButton::clicked, this, [this] { btnReleaseCheYuanClick(); });
    connect(btnReleaseSpecialLine, &QToolButton::clicked, this, [this] { btnReleaseSpecialLineClick(); });
    connect(btnSourceSearch, &QToolButton::clicked, this, [this] { btnSourceSearchClick(); });
    connect(btnCarSourceSearch, &QToolButton::clicked, this, [this] { btnCarSourceSearchClick(); });
    connect(btnSpecialLineSearch, &QToolButton::clicked, this, [this] { btnSpecialLineSearchClick(); });
    connect(btnMobileSMS1, &QToolButton::clicked, this, [this] { btnMobileSMS1Click(); });
    connect(btnSizeSMS1, &QToolButton::clicked, this, [this] { btnSizeSMS1Click(); });
    connect(btnBox1, &QToolButton::clicked, this, [this] { btnBox1Click(); });

    // Commands whose windows are not part of this build stay visible but cannot be chosen.
    btnReleaseSource->setEnabled(WindowOpeners::Has(QStringLiteral("TEditSourceform")));
    btnReleaseCheYuan->setEnabled(WindowOpeners::Has(QStringLiteral("TEditCarform")));
    btnReleaseSpecialLine->setEnabled(WindowOpeners::Has(QStringLiteral("TEditSpecialform")));
    const bool search = WindowOpeners::HasSearchRunner();
    for (QToolButton* button : {btnSourceSearch, btnCarSourceSearch, btnSpecialLineSearch})
        button->setEnabled(search);
    const bool composer = WindowOpeners::Has(QStringLiteral("TFrmSMSDataInfo"));
    btnMobileSMS1->setEnabled(composer);
    btnSizeSMS1->setEnabled(composer);
    return band;
}

QWidget* TMainForm::BuildLeftBand()
{
    auto* band = new QWidget(this);
    band->setFixedWidth(kLeftBandWidth);
    auto* layout = new QVBoxLayout(band);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    bsknlblTitle = new QLabel(QStringLiteral("查询范围：全国"), band);
    bsknlblTitle->setObjectName(QStringLiteral("bsknlblTitle"));
    bsknlblTitle->setStyleSheet(QStringLiteral("font-weight: 600; color: #2c4a66; padding: 4px 2px;"));
    layout->addWidget(bsknlblTitle);

    tvNavTree = new QTreeWidget(band);
    tvNavTree->setObjectName(QStringLiteral("tvNavTree"));
    tvNavTree->setHeaderHidden(true);
    tvNavTree->setColumnCount(1);
    tvNavTree->setToolTip(QStringLiteral("双击地区，按出发地查看信息"));
    layout->addWidget(tvNavTree, 1);
    connect(tvNavTree, &QTreeWidget::itemDoubleClicked, this, [this] { tvNavTreeDblClick(); });
    return band;
}

QWidget* TMainForm::BuildCentre()
{
    auto* centre = new QWidget(this);
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* header = new QWidget(centre);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(4, 2, 4, 2);
    lbl4 = new QLabel(QStringLiteral("综合信息列表"), header);
    lbl4->setObjectName(QStringLiteral("lbl4"));
    lbl4->setStyleSheet(QStringLiteral("font-size: 11pt; font-weight: 600; color: #1f4f7c;"));
    headerLayout->addWidget(lbl4);
    headerLayout->addStretch(1);
    auto* kinds = new QButtonGroup(header);
    const auto radio = [&](QRadioButton*& button, const char* name, const QString& text) {
        button = new QRadioButton(text, header);
        button->setObjectName(QLatin1String(name));
        kinds->addButton(button);
        headerLayout->addWidget(button);
    };
    radio(rbAllInfo, "rbAllInfo", QStringLiteral("综合信息"));
    radio(rbSourceInfo, "rbSourceInfo", QStringLiteral("货源信息"));
    radio(rbCarInfo, "rbCarInfo", QStringLiteral("车源信息"));
    radio(rbSpecialInfo, "rbSpecialInfo", QStringLiteral("专线信息"));
    // Checking a selector, by the user or from code, runs its handler once: BindDataInfo and the
    // menu's kind items rely on this to switch the kind and reset the paging.
    connect(rbAllInfo, &QRadioButton::toggled, this, [this](bool on) {
        if (on) rbAllInfoClick();
    });
    connect(rbSourceInfo, &QRadioButton::toggled, this, [this](bool on) {
        if (on) rbSourceInfoClick();
    });
    connect(rbCarInfo, &QRadioButton::toggled, this, [this](bool on) {
        if (on) rbCarInfoClick();
    });
    connect(rbSpecialInfo, &QRadioButton::toggled, this, [this](bool on) {
        if (on) rbSpecialInfoClick();
    });
    layout->addWidget(header);

    ListGrid = new QTableWidget(0, ListColumn::Count, centre);
    ListGrid->setObjectName(QStringLiteral("ListGrid"));
    ListGrid->setHorizontalHeaderLabels({QStringLiteral("信息类型"), QStringLiteral("出发地"),
                                         QStringLiteral("到达地"), QStringLiteral("说明"),
                                         QStringLiteral("添加时间")});
    for (int column = 0; column < ListColumn::kVisible; ++column)
        ListGrid->setColumnWidth(column, kColumnWidths[column]);
    // A publication time is never cut: the column is at least as wide as one in this font.
    const int timeWidth =
        ListGrid->fontMetrics().horizontalAdvance(QStringLiteral("2000-00-00 00:00:00")) + kCellPadding;
    ListGrid->setColumnWidth(ListColumn::AddTime, std::max(kColumnWidths[ListColumn::AddTime], timeWidth));
    m_fixedColumnsWidth = kScrollBarAllowance;
    for (int column = 0; column < ListColumn::kVisible; ++column)
        if (column != ListColumn::Note) m_fixedColumnsWidth += ListGrid->columnWidth(column);
    for (int column = ListColumn::kVisible; column < ListColumn::Count; ++column)
        ListGrid->setColumnHidden(column, true);
    ListGrid->verticalHeader()->hide();
    ListGrid->horizontalHeader()->setFixedHeight(kHeaderHeight);
    ListGrid->horizontalHeader()->setStretchLastSection(true);
    ListGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ListGrid->horizontalHeader()->setHighlightSections(false);
    ListGrid->verticalHeader()->setDefaultSectionSize(24);
    ListGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ListGrid->setWordWrap(false);
    ListGrid->setAlternatingRowColors(true);
    ListGrid->installEventFilter(this);
    connect(ListGrid, &QTableWidget::cellDoubleClicked, this, [this] { ListGridDblClick(); });
    layout->addWidget(ListGrid, 1);

    auto* pager = new TPagerBar(centre);
    pager->layout()->setContentsMargins(4, 0, 4, 2);
    pager->Attach(this, edtAllPagesEdit12, edtCurrentPageEdit12);
    layout->addWidget(pager);
    return centre;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListGrid && event->type() == QEvent::Resize) ListGridResize();
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::ListGridResize()
{
    ListGrid->setColumnWidth(ListColumn::Note,
                             std::max(kMinNoteWidth, ListGrid->width() - m_fixedColumnsWidth));
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    OnShowClick();
}

void TMainForm::OnShowClick()
{
    m_state = TMainListState();
    ShowProvinces();
    BindDataInfo(QStringLiteral("1"), QString());
    // The push registration waits on the server; the window paints first.
    QPointer<TMainForm> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->m_pushes->ActivatePushes();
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

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (WindowManager::Terminated() ||
        AppMessage::Confirm(this, QStringLiteral("是否确认退出软件？"), QStringLiteral("退出确认"))) {
        WindowManager::Terminate();
        event->accept();
        return;
    }
    event->ignore();
}

void TMainForm::OpenUrl(const QUrl& url)
{
    if (m_urlOpener)
        m_urlOpener(url);
    else
        QDesktopServices::openUrl(url);
}
