/*
 * Lists the session user's own entries in a grid and lets the user search, edit and delete them.
 * The grid has five visible columns and hidden columns for each row's id and kind. FormShow clears
 * the pager and the two area fields and then runs a search with nothing picked. btnSearchClick
 * builds the filter from the area fields' id labels, and ShowList loads one page and fills the
 * grid, falling back to ShowEmpty when nothing comes back. The pager's moves, and the return from
 * edit or delete, rebind through BindDataInfo with InfoKind and Filter. Edit and delete both act
 * on the row SelectedEntry finds, and delete changes the server first and the cache after.
 */
#include "CarManage.h"

#include "AppMessage.h"
#include "AreaField.h"
#include "AreaPick.h"
#include "CacheDb.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "ManageQueries.h"
#include "Pager.h"
#include "WindowOpeners.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Designed widths of the five visible columns, 908 in all. StretchColumns scales from these.
constexpr int kColumnWidths[] = {63, 144, 161, 370, 170};
// Columns from here up to kColumnCount are hidden. They hold the id and kind.
constexpr int kVisibleColumns = 5;

QPushButton* Button(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // Keeps the button from becoming the dialog's default when it gets the focus, so Enter does
    // not click it.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TCarManageform::TCarManageform(QWidget* parent) : TServerDialog(parent)
{
    setObjectName(QStringLiteral("CarManageform"));
    AreaPick::RegisterCaller(this, QStringLiteral("TCarManageform"));

    cxtxtdtStartAddress =
        new TAreaField(this, "cxtxtdtStartAddress", "cxlblStartAddress", QStringLiteral("9"));
    cxtxtdtEndAddress = new TAreaField(this, "cxtxtdtEndAddress", "cxlblEndAddress", QStringLiteral("10"));
    for (TAreaField* field : {cxtxtdtStartAddress, cxtxtdtEndAddress}) field->setMinimumWidth(180);
    // The id labels of the area fields. btnSearchClick reads the picked ids from them.
    cxlblStartAddress = cxtxtdtStartAddress->Ids();
    cxlblEndAddress = cxtxtdtEndAddress->Ids();
    btnSearch = Button(this, "btnSearch", QStringLiteral("搜索"));
    btnEdit = Button(this, "btnEdit", QStringLiteral("编辑"));
    btnDel = Button(this, "btnDel", QStringLiteral("删除"));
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

    // The grid starts with one empty row. ShowEmpty returns it to this shape.
    ListGrid = new QTableWidget(1, kColumnCount, this);
    ListGrid->setObjectName(QStringLiteral("ListGrid"));
    ListGrid->setHorizontalHeaderLabels({QStringLiteral("信息类型"), QStringLiteral("出发地"),
                                         QStringLiteral("到达地"), QStringLiteral("说明"),
                                         QStringLiteral("添加时间")});
    for (int column = 0; column < kVisibleColumns; ++column)
        ListGrid->setColumnWidth(column, kColumnWidths[column]);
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
    // The viewport's resizes reach eventFilter, which re-spreads the columns.
    ListGrid->viewport()->installEventFilter(this);

    Pager = new TPager(this, {}, ManageQueries::kPageSize);
    // Every page move rebinds with the stored InfoKind and Filter.
    Pager->OnMove = [this] { BindDataInfo(InfoKind, Filter); };

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ListGrid, 1);
    layout->addWidget(Pager);
    resize(960, 600);
}

bool TCarManageform::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListGrid->viewport() && event->type() == QEvent::Resize) StretchColumns();
    // Resizes are only observed here. The event always goes on to the base filter.
    return QDialog::eventFilter(watched, event);
}

void TCarManageform::StretchColumns()
{
    const int available = ListGrid->viewport()->width();
    // Before the first layout the viewport can be zero wide, and nothing is set.
    if (available <= 0) return;
    int designed = 0;
    for (int width : kColumnWidths) designed += width;
    // A time of addition is never cut; the other columns share the rest as designed, the
    // description taking what is left.
    const int timeWidth =
        std::max(kColumnWidths[4] * available / designed,
                 ListGrid->fontMetrics().horizontalAdvance(QStringLiteral("2000-00-00 00:00:00")) + 16);
    const int rest = std::max(0, available - timeWidth);
    const int restDesigned = designed - kColumnWidths[4];
    int used = 0;
    for (int column = 0; column < 3; ++column) {
        const int width = kColumnWidths[column] * rest / restDesigned;
        ListGrid->setColumnWidth(column, width);
        used += width;
    }
    // The description absorbs the rounding left by integer division, and is never narrower than
    // 40.
    ListGrid->setColumnWidth(3, std::max(40, rest - used));
    ListGrid->setColumnWidth(4, timeWidth);
}

void TCarManageform::FormShow()
{
    Pager->Reset();
    Filter.clear();
    cxtxtdtStartAddress->Clear();
    cxtxtdtEndAddress->Clear();
    // The window opens on all of the user's entries: the search with nothing picked.
    btnSearchClick();
}

void TCarManageform::BindDataInfo(const QString& Kind, const QString& filter)
{
    // Adds the own-entry filter with no areas after the given filter. When OwnFilter gives
    // nothing, the grid shows empty rather than an unfiltered list.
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
    const std::string bound = MinuteText(QDateTime::currentDateTime());
    // The pager's current page and page size go in. The returned page count and page are shown, so
    // the pager follows what LoadPage settled on.
    const ManageQueries::TManagePage page =
        ManageQueries::LoadPage(Kind.toStdString(), filter, bound, Pager->CurrentPage, Pager->PageSize);
    if (page.rows.empty()) {
        // No rows means ShowEmpty, which also resets the pager, so no page count from an earlier
        // result stays shown.
        ShowEmpty();
        return;
    }
    Pager->ShowPages(page.pageCount, page.currentPage);
    ListGrid->setRowCount(static_cast<int>(page.rows.size()));
    int row = 0;
    for (const ManageQueries::TManageRow& entry : page.rows) {
        for (int column = 0; column < kVisibleColumns; ++column) {
            auto* item = new QTableWidgetItem(entry.cells[column]);
            // Word wrap is off and columns can be narrow, so the tooltip carries the full text.
            item->setToolTip(entry.cells[column]);
            ListGrid->setItem(row, column, item);
        }
        // The hidden id and kind are what SelectedEntry reads for edit and delete.
        ListGrid->setItem(row, kIdColumn, new QTableWidgetItem(entry.id));
        ListGrid->setItem(row, kKindColumn, new QTableWidgetItem(entry.kind));
        ++row;
    }
    // Selecting the first row gives edit and delete a target at once.
    ListGrid->selectRow(0);
}

void TCarManageform::ShowEmpty()
{
    ListGrid->clearContents();
    // One blank row with no items: SelectedEntry then finds no id and returns false.
    ListGrid->setRowCount(1);
    Pager->Reset();
}

bool TCarManageform::SelectedEntry(QString& id, QString& kind) const
{
    int row = -1;
    // Takes the highest selected row, falling back to the current row when nothing is selected.
    for (const QModelIndex& index : ListGrid->selectionModel()->selectedRows())
        row = std::max(row, index.row());
    if (row < 0) row = ListGrid->currentRow();
    if (row < 0) return false;
    const QTableWidgetItem* idItem = ListGrid->item(row, kIdColumn);
    const QTableWidgetItem* kindItem = ListGrid->item(row, kKindColumn);
    id = idItem ? idItem->text().trimmed() : QString();
    kind = kindItem ? kindItem->text().trimmed() : QString();
    // The id and kind must both be present; a blank row fails here.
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
    // Kinds "1", "2" and "3" pick the editor window. Any other kind returns without a message.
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
    // The list is rebound once Open returns, so any change to the entry shows.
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
    // DeleteSql gives nothing for an id or kind it cannot handle. The user is then not asked at
    // all.
    if (!statement) return;
    if (!AppMessage::Confirm(this, QStringLiteral("确定要删除当前选中行？删除后数据无法恢复"),
                             QStringLiteral("删除确认")))
        return;

    TServerCall server = m_server.Call();
    if (server.Delete(*statement)) {
        AppMessage::Show(this, QStringLiteral("提交成功！"));
        // The server no longer has the entry; a cache that keeps it shows it until the next mirror.
        ExecCacheSql(*statement);
        BindDataInfo(InfoKind, Filter);
        return;
    }
    // On failure the error code and text go to the log, and the list stays as it was.
    WriteTextLog(DateTimeText() + ":调用CSPlugin_Del失败！Error=" + server.ErrorCode() + "-" +
                 server.ErrorText());
    AppMessage::Show(this, QStringLiteral("提交失败！"));
}
