#include "AutoUpdate.h"

#include "UpdateText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

const QString kReady = QStringLiteral("就绪...");
const QString kNotFetched = QStringLiteral("未下载");
const QString kInformation = QStringLiteral("信息");
const QString kDone = QStringLiteral("完成");
const QString kRefused = QStringLiteral("已拒绝：文件名不安全");

int ProgressValue(qint64 bytes)
{
    return static_cast<int>(std::clamp<qint64>(bytes, 0, std::numeric_limits<int>::max()));
}

}  // namespace

TFrmAutoUpdate::TFrmAutoUpdate(const QString& programDirectory, const QUrl& manifestUrl,
                               const QString& applicationDirectory, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      m_engine(new UpdateEngine(programDirectory, manifestUrl, this)),
      m_applicationDirectory(applicationDirectory)
{
    setWindowTitle(QStringLiteral("自动更新程序..."));

    m_lv1 = new QTreeWidget;
    m_lv1->setObjectName(QStringLiteral("lv1"));
    m_lv1->setRootIsDecorated(false);
    m_lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lv1->setHeaderLabels({QStringLiteral("文件名"), QStringLiteral("大小"), QStringLiteral("日期"),
                            QStringLiteral("地址"), QStringLiteral("状态")});
    QHeaderView* header = m_lv1->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ColUrl, QHeaderView::Stretch);
    m_lv1->setColumnWidth(ColName, 88);
    m_lv1->setColumnWidth(ColSize, 50);
    m_lv1->setColumnWidth(ColDate, 72);
    // Wide enough for the reason of a failure ("失败：连接被拒绝"); the full text is its tool tip.
    m_lv1->setColumnWidth(ColState, 132);

    m_pb1 = new QProgressBar;
    m_pb1->setObjectName(QStringLiteral("pb1"));
    m_pb2 = new QProgressBar;
    m_pb2->setObjectName(QStringLiteral("pb2"));
    for (QProgressBar* bar : {m_pb1, m_pb2}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
    }

    m_btn1 = new QPushButton(QStringLiteral("检测(&C)"));
    m_btn1->setObjectName(QStringLiteral("btn1"));
    m_btn2 = new QPushButton(QStringLiteral("下载(&D)"));
    m_btn2->setObjectName(QStringLiteral("btn2"));
    m_btn2->setEnabled(false);
    m_btn3 = new QPushButton(QStringLiteral("关闭(&X)"));
    m_btn3->setObjectName(QStringLiteral("btn3"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btn1);
    buttons->addWidget(m_btn2);
    buttons->addWidget(m_btn3);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(QStringLiteral("升级文件列表：")));
    layout->addWidget(m_lv1, 1);
    layout->addWidget(new QLabel(QStringLiteral("当前下载进度：")));
    layout->addWidget(m_pb1);
    layout->addWidget(new QLabel(QStringLiteral("总体下载进度：")));
    layout->addWidget(m_pb2);
    layout->addLayout(buttons);
    setCentralWidget(central);

    // One simple panel whose text stays until replaced.
    m_stat1 = new QLabel(kReady);
    m_stat1->setObjectName(QStringLiteral("stat1"));
    statusBar()->addWidget(m_stat1, 1);
    statusBar()->setSizeGripEnabled(false);

    setFixedSize(560, 420);

    m_showMessage = [this](MessageKind kind, const QString& caption, const QString& text) {
        if (kind == MessageKind::Error) {
            QMessageBox::critical(this, caption, text);
        } else {
            QMessageBox::information(this, caption, text);
        }
    };
    m_startProgram = [](const QString& program) { QProcess::startDetached(program, {}); };

    connect(m_btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    connect(m_btn2, &QPushButton::clicked, this, [this] { btn2Click(); });
    connect(m_btn3, &QPushButton::clicked, this, [this] { btn3Click(); });
    connect(m_engine, &UpdateEngine::WorkBegin, this, [this](qint64 max) { idhtp1WorkBegin(max); });
    connect(m_engine, &UpdateEngine::Work, this, [this](qint64 count) { idhtp1Work(count); });
    connect(m_engine, &UpdateEngine::WorkEnd, this, [this] { idhtp1WorkEnd(); });
    connect(m_engine, &UpdateEngine::CheckFinished, this, [this](const CheckResult& r) { CheckFinished(r); });
    connect(m_engine, &UpdateEngine::FetchFinished, this, [this](bool ok) {
        QTreeWidgetItem* row = m_lv1->topLevelItem(m_row);
        row->setText(ColState, ok ? kDone : QStringLiteral("失败：") + m_engine->LastReason());
        row->setToolTip(ColState, ok ? QString() : m_engine->LastError());
        ++(ok ? m_fetched : m_failed);
        ReportFileFailure();
        RowDone();
    });
}

void TFrmAutoUpdate::ReportFileFailure()
{
    // A network failure shows in the row or the status; a file that cannot be written (a full disk)
    // is worth a message, as every later file would fail the same way.
    if (m_engine->FileFailed())
        m_showMessage(MessageKind::Error, QStringLiteral("错误"), m_engine->LastError());
}

void TFrmAutoUpdate::SetStatus(const QString& text)
{
    m_stat1->setText(text);
}

void TFrmAutoUpdate::btn1Click()
{
    if (!m_engine->Check()) return;
    SetStatus(QStringLiteral("检测升级文件..."));
    m_btn1->setEnabled(false);
}

void TFrmAutoUpdate::CheckFinished(const CheckResult& result)
{
    m_btn1->setEnabled(true);
    // Whatever the check finds replaces the old list; a failed check leaves nothing to download, as
    // the old list may name files the server no longer has.
    m_lv1->clear();
    m_items.clear();
    m_btn2->setEnabled(false);
    if (!result.manifestFetched) {
        SetStatus(QStringLiteral("检测升级文件失败!（%1）").arg(m_engine->LastReason()));
        ReportFileFailure();
        return;
    }

    SetStatus(QStringLiteral("分析升级文件..."));
    m_items = result.comparison.items;
    bool downloadable = false;
    for (const UpdateItem& item : m_items) {
        auto* row = new QTreeWidgetItem(
            m_lv1, {item.name, item.size, item.dateText, item.url, item.refused ? kRefused : kNotFetched});
        if (item.refused) {
            // Shown so the user knows the manifest holds it, but it can be neither ticked nor fetched.
            row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable);
            row->setForeground(ColState, palette().brush(QPalette::Disabled, QPalette::Text));
            continue;
        }
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(ColName, Qt::Checked);
        downloadable = true;
    }
    m_btn2->setEnabled(downloadable);

    if (!result.comparison.error.isEmpty()) {
        // The check stops here, but whatever was listed can still be downloaded.
        SetStatus(kReady);
        m_showMessage(MessageKind::Error, QStringLiteral("错误"), result.comparison.error);
        return;
    }
    if (m_items.isEmpty())
        m_showMessage(MessageKind::Information, kInformation, QStringLiteral("没有升级文件列表"));
    SetStatus(kReady);
}

void TFrmAutoUpdate::btn2Click()
{
    if (m_engine->IsBusy()) return;
    SetStatus(QStringLiteral("正在下载升级文件..."));
    m_btn1->setEnabled(false);
    m_btn2->setEnabled(false);
    // A range of 0..0 would show the busy indicator instead of an empty bar.
    m_pb2->setMaximum(std::max(1, m_lv1->topLevelItemCount()));
    m_pb2->setValue(0);
    m_row = 0;
    m_fetched = 0;
    m_failed = 0;
    DownloadNext();
}

void TFrmAutoUpdate::DownloadNext()
{
    if (m_row >= m_lv1->topLevelItemCount()) {
        m_row = -1;
        // Completion is claimed only when nothing that was tried failed.
        if (m_failed == 0) {
            m_showMessage(MessageKind::Information, kInformation, QStringLiteral("下载升级文件完成"));
        } else {
            m_showMessage(MessageKind::Error, QStringLiteral("错误"), DownloadSummary(m_fetched, m_failed));
        }
        m_pb2->setValue(0);
        SetStatus(kReady);
        m_btn1->setEnabled(true);
        m_btn2->setEnabled(true);
        return;
    }
    QTreeWidgetItem* row = m_lv1->topLevelItem(m_row);
    if (!m_items[m_row].refused && row->checkState(ColName) == Qt::Checked) {
        row->setText(ColState, QStringLiteral("下载中"));
        m_engine->Fetch(m_items[m_row]);  // continues in RowDone
        return;
    }
    RowDone();
}

void TFrmAutoUpdate::RowDone()
{
    m_pb2->setValue(m_pb2->value() + 1);
    ++m_row;
    // Through the event loop, so the window repaints between rows and unchecked rows do not recurse.
    QMetaObject::invokeMethod(this, &TFrmAutoUpdate::DownloadNext, Qt::QueuedConnection);
}

void TFrmAutoUpdate::btn3Click()
{
    m_startProgram(m_applicationDirectory + QStringLiteral("/KestrixCargodex"));
    close();
}

void TFrmAutoUpdate::idhtp1WorkBegin(qint64 workCountMax)
{
    m_pb1->setMinimum(0);
    m_pb1->setMaximum(ProgressValue(workCountMax));
    m_pb1->setValue(0);
}

void TFrmAutoUpdate::idhtp1Work(qint64 workCount)
{
    m_pb1->setValue(std::min(ProgressValue(workCount), m_pb1->maximum()));
}

void TFrmAutoUpdate::idhtp1WorkEnd()
{
    // A transfer of unknown size ran with the busy indicator; stop it.
    if (m_pb1->maximum() == 0) m_pb1->setMaximum(1);
    m_pb1->setValue(0);
}
