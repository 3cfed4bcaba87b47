#include "CarManage.h"

#include "AppMessage.h"
#include "AreaMap.h"
#include "AreaPick.h"
#include "CacheDb.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "MainListQueries.h"
#include "ManageQueries.h"
#include "PagerBar.h"
#include "WindowOpeners.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kCarManageColumnWidths[] = {63, 144, 161, 370, 170};
constexpr int kVisibleColumns = 5;

QLineEdit* AreaEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // Regions are picked on the map; typing would search nothing.
    edit->setReadOnly(true);
    edit->setCursor(Qt::PointingHandCursor);
    edit->setPlaceholderText(QStringLiteral("点击选择地区"));
    edit->setMinimumWidth(180);
    return edit;
}

QLabel* HiddenIds(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->hide();
    return label;
}

QPushButton* CarManageButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TCarManageform::TCarManageform(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CarManageform"));
    AreaPick::RegisterCaller(this, QStringLiteral("TCarManageform"));

    cxtxtdtStartAddress = AreaEdit(this, "cxtxtdtStartAddress");
    cxtxtdtEndAddress = AreaEdit(this, "cxtxtdtEndAddress");
    cxlblStartAddress = HiddenIds(this, "cxlblStartAddress");
    cxlblEndAddress = HiddenIds(this, "cxlblEndAddress");
    cxtxtdtStartAddress->installEventFilter(this);
    cxtxtdtEndAddress->installEventFilter(this);
    btnSearch = CarManageButton(this, "btnSearch", QStringLiteral("搜索"));
    btnEdit = CarManageButton(this, "btnEdit", QStringLiteral("编辑"));
    btnDel = CarManageButton(this, "btnDel", QStringLiteral("删除"));
    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
    connect(btnDel, &QPushButton::clicked, this, [this] { btnDelClick(); });

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("出发地："), this));
    top->addWidget(cxtxtdtStartAddress);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("到达地："), this));
    top->addWidget(cxtxtdtEndAddress);
    top->addSpacing(12);
    top->addWidget(btnSearch);
    top->addStretch(1);
    top->addWidget(btnEdit);
    top->addWidget(btnDel);

    ListGrid = new QTableWidget(1, kColumnCount, this);
    ListGrid->setObjectName(QStringLiteral("ListGrid"));
    ListGrid->setHorizontalHeaderLabels({QStringLiteral("信息类型"), QStringLiteral("出发地"),
                                         QStringLiteral("到达地"), QStringLiteral("说明"),
                                         QStringLiteral("添加时间")});
    for (int column = 0; column < kVisibleColumns; ++column)
        ListGrid->setColumnWidth(column, kCarManageColumnWidths[column]);
    for (int column = kVisibleColumns; column < kColumnCount; ++column)
        ListGrid->setColumnHidden(column, true);
    ListGrid->verticalHeader()->hide();
    ListGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ListGrid->horizontalHeader()->setHighlightSections(false);
    ListGrid->verticalHeader()->setDefaultSectionSize(24);
    ListGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ListGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListGrid->setWordWrap(false);
    ListGrid->setAlternatingRowColors(true);
    ListGrid->viewport()->installEventFilter(this);

    auto* pager = new TPagerBar(this);
    pager->Attach(this, edtAllPagesEdit12, edtCurrentPageEdit12);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ListGrid, 1);
    layout->addWidget(pager);
    resize(960, 600);
}

void TCarManageform::SetServer(TDllPlugin* plugin, TUserConnection* connection)
{
    m_server.Set(plugin, connection);
}

void TCarManageform::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

bool TCarManageform::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListGrid->viewport() && event->type() == QEvent::Resize) StretchColumns();
    if (watched == cxtxtdtStartAddress || watched == cxtxtdtEndAddress) {
        bool open = false;
        if (event->type() == QEvent::MouseButtonRelease)
            open = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        else if (event->type() == QEvent::KeyPress)
            open = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
        if (open) {
            if (watched == cxtxtdtStartAddress)
                cxtxtdtStartAddressClick();
            else
                cxtxtdtEndAddressClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TCarManageform::StretchColumns()
{
    const int available = ListGrid->viewport()->width();
    if (available <= 0) return;
    int designed = 0;
    for (int width : kCarManageColumnWidths) designed += width;
    // A time of addition is never cut; the other columns share the rest as designed, the
    // description taking what is left.
    const int timeWidth =
        std::max(kCarManageColumnWidths[4] * available / designed,
                 ListGrid->fontMetrics().horizontalAdvance(QStringLiteral("2000-00-00 00:00:00")) + 16);
    const int rest = std::max(0, available - timeWidth);
    const int restDesigned = designed - kCarManageColumnWidths[4];
    int used = 0;
    for (int column = 0; column < 3; ++column) {
        const int width = kCarManageColumnWidths[column] * rest / restDesigned;
        ListGrid->setColumnWidth(column, width);
        used += width;
    }
    ListGrid->setColumnWidth(3, std::max(40, rest - used));
    ListGrid->setColumnWidth(4, timeWidth);
}

void TCarManageform::FormShow()
{
    PageSize = ManageQueries::kPageSize;
    PageCount = 0;
    CurrentPage = 1;
    Filter.clear();
    cxlblStartAddress->clear();
    cxlblEndAddress->clear();
    ShowEmpty();
}

void TCarManageform::BindDataInfo(const QString& Kind, const QString& filter)
{
    const auto own = ManageQueries::OwnFilter({}, {}, SessionUserId);
    if (!own) {
        ShowEmpty();
        return;
    }
    ShowList(Kind, filter.toStdString() + *own);
}

void TCarManageform::btnSearchClick()
{
    const auto filter =
        ManageQueries::OwnFilter(cxlblStartAddress->text().trimmed().toStdString(),
                                 cxlblEndAddress->text().trimmed().toStdString(), SessionUserId);
    if (!filter) {
        ShowEmpty();
        return;
    }
    ShowList(InfoKind, *filter);
}

void TCarManageform::ShowList(const QString& Kind, const std::string& filter)
{
    ListGrid->clearContents();
    const std::string bound = MainListQueries::MinuteBound(QDateTime::currentDateTime());
    const ManageQueries::TManagePage page =
        ManageQueries::LoadPage(Kind.toStdString(), filter, bound, CurrentPage, PageSize);
    if (page.rows.empty()) {
        ShowEmpty();
        return;
    }
    PageCount = page.pageCount;
    CurrentPage = page.currentPage;
    edtAllPagesEdit12->setText(QString::number(PageCount));
    edtCurrentPageEdit12->setText(QString::number(CurrentPage));
    ListGrid->setRowCount(static_cast<int>(page.rows.size()));
    int row = 0;
    for (const ManageQueries::TManageRow& entry : page.rows) {
        for (int column = 0; column < kVisibleColumns; ++column) {
            auto* item = new QTableWidgetItem(entry.cells[column]);
            item->setToolTip(entry.cells[column]);
            ListGrid->setItem(row, column, item);
        }
        ListGrid->setItem(row, kIdColumn, new QTableWidgetItem(entry.id));
        ListGrid->setItem(row, kKindColumn, new QTableWidgetItem(entry.kind));
        ++row;
    }
    ListGrid->selectRow(0);
}

void TCarManageform::ShowEmpty()
{
    ListGrid->clearContents();
    ListGrid->setRowCount(1);
    PageSize = ManageQueries::kPageSize;
    PageCount = 0;
    CurrentPage = 1;
    edtAllPagesEdit12->setText(QStringLiteral("0"));
    edtCurrentPageEdit12->setText(QStringLiteral("1"));
}

bool TCarManageform::SelectedEntry(QString& id, QString& kind) const
{
    int row = -1;
    for (const QModelIndex& index : ListGrid->selectionModel()->selectedRows())
        row = std::max(row, index.row());
    if (row < 0) row = ListGrid->currentRow();
    if (row < 0) return false;
    const QTableWidgetItem* idItem = ListGrid->item(row, kIdColumn);
    const QTableWidgetItem* kindItem = ListGrid->item(row, kKindColumn);
    id = idItem ? idItem->text().trimmed() : QString();
    kind = kindItem ? kindItem->text().trimmed() : QString();
    return !id.isEmpty() && !kind.isEmpty();
}

void TCarManageform::btnEditClick()
{
    QString id, kind;
    if (!SelectedEntry(id, kind)) {
        AppMessage::Show(this, QStringLiteral("提示:当前选中行没有数据可编辑"));
        return;
    }
    QString windowClass, title;
    if (kind == QLatin1String("1")) {
        windowClass = QStringLiteral("TEditSourceform");
        title = QStringLiteral("编辑货源");
    } else if (kind == QLatin1String("2")) {
        windowClass = QStringLiteral("TEditCarform");
        title = QStringLiteral("编辑车源");
    } else if (kind == QLatin1String("3")) {
        windowClass = QStringLiteral("TEditSpecialform");
        title = QStringLiteral("编辑专线");
    } else {
        return;
    }
    WindowOpeners::Open(windowClass, this,
                        {{QStringLiteral("RecordId"), id}, {QStringLiteral("Caption"), title}});
    BindDataInfo(InfoKind, Filter);
}

void TCarManageform::btnDelClick()
{
    QString id, kind;
    if (!SelectedEntry(id, kind)) {
        AppMessage::Show(this, QStringLiteral("提示:当前选中行没有数据可删除"));
        return;
    }
    const auto statement = ManageQueries::DeleteSql(kind.toStdString(), id.toStdString());
    if (!statement) return;
    if (!AppMessage::Confirm(this, QStringLiteral("确定要删除当前选中行？删除后数据无法恢复"),
                             QStringLiteral("删除确认")))
        return;

    TDllPlugin* plugin = m_server.Plugin();
    TUserConnection* connection = m_server.Connection();
    std::string code, text;
    if (plugin && ManageQueries::DeleteOnServer(*plugin, connection, *statement, code, text)) {
        AppMessage::Show(this, QStringLiteral("提交成功！"));
        // The server no longer has the entry; a cache that keeps it shows it until the next mirror.
        ExecCacheSql(*statement);
        BindDataInfo(InfoKind, Filter);
        return;
    }
    WriteTextLog(DateTimeText() + ":调用CSPlugin_Del失败！Error=" + code + "-" + text);
    AppMessage::Show(this, QStringLiteral("提交失败！"));
}

void TCarManageform::btn1Click()
{
    if (ManageQueries::MovePage(CurrentPage, PageCount, ManageQueries::TPageMove::First))
        BindDataInfo(InfoKind, Filter);
}

void TCarManageform::btn2Click()
{
    if (ManageQueries::MovePage(CurrentPage, PageCount, ManageQueries::TPageMove::Previous))
        BindDataInfo(InfoKind, Filter);
}

void TCarManageform::btn3Click()
{
    if (ManageQueries::MovePage(CurrentPage, PageCount, ManageQueries::TPageMove::Next))
        BindDataInfo(InfoKind, Filter);
}

void TCarManageform::btn4Click()
{
    if (ManageQueries::MovePage(CurrentPage, PageCount, ManageQueries::TPageMove::Last))
        BindDataInfo(InfoKind, Filter);
}

void TCarManageform::cxtxtdtStartAddressClick()
{
    OpenAreaPicker(QStringLiteral("9"));
}

void TCarManageform::cxtxtdtEndAddressClick()
{
    OpenAreaPicker(QStringLiteral("10"));
}

void TCarManageform::OpenAreaPicker(const QString& callerCode)
{
    TFrmArea area(this);
    area.CallerCode = callerCode;
    area.exec();
}
