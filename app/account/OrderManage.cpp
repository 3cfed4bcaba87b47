/*
 * Lists the signed-in user's subscriptions of one kind in a paged grid and drives the windows that
 * add, edit, show and delete them. The constructor builds the search row, grid and pager. A
 * programmatic show runs FormShow, which resets paging and the filter and calls ShowOrderInfoList,
 * the one place that counts, fetches and fills the grid. Search, page steps, edits and deletes all
 * end in ShowOrderInfoList, sharing m_orderType, m_filter, m_currentPage and m_pageCount. The area
 * fields open the area picker on a left click, and editors and detail windows go through the
 * runner seams when those are set.
 */
#include "OrderManage.h"

#include "AppMessage.h"
#include "AreaMap.h"
#include "AreaPick.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "DetailQueries.h"
#include "EditOrder.h"
#include "OrderDetail.h"
#include "PagerBar.h"
#include "RecordSet.h"
#include "VxMisc.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Sets the object name and returns the same widget, so each member can be created, named and
// assigned in one expression.
template <class T>
T* NamedOrderManage(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace

TfrmOrderManage::TfrmOrderManage(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("订制管理"));
    resize(720, 520);

    cxtxtdtStartAddress = NamedOrderManage(new QLineEdit(this), "cxtxtdtStartAddress");
    cxtxtdtEndAddress = NamedOrderManage(new QLineEdit(this), "cxtxtdtEndAddress");
    // The area fields cannot be typed into; the event filter turns a left click on either one into
    // an area-picker call.
    for (QLineEdit* edit : {cxtxtdtStartAddress, cxtxtdtEndAddress}) {
        edit->setReadOnly(true);
        edit->setPlaceholderText(QStringLiteral("点击选择地区"));
        edit->installEventFilter(this);
    }
    cxlblStartAddress = NamedOrderManage(new QLabel(this), "cxlblStartAddress");
    cxlblEndAddress = NamedOrderManage(new QLabel(this), "cxlblEndAddress");
    // The hidden labels carry the picked area codes that btnSearchClick reads alongside the
    // visible names.
    cxlblStartAddress->hide();
    cxlblEndAddress->hide();
    btnSearch = NamedOrderManage(new QPushButton(QStringLiteral("搜索"), this), "btnSearch");
    btnAdd = NamedOrderManage(new QPushButton(QStringLiteral("添加"), this), "btnAdd");
    btnEdit = NamedOrderManage(new QPushButton(QStringLiteral("修改"), this), "btnEdit");
    btnDel = NamedOrderManage(new QPushButton(QStringLiteral("删除"), this), "btnDel");
    // With auto-default off, pressing Enter in the dialog does not trigger one of these buttons.
    for (QPushButton* button : {btnSearch, btnAdd, btnEdit, btnDel}) button->setAutoDefault(false);

    auto* search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("出发地："), this));
    search->addWidget(cxtxtdtStartAddress, 1);
    search->addSpacing(6);
    search->addWidget(new QLabel(QStringLiteral("到达地："), this));
    search->addWidget(cxtxtdtEndAddress, 1);
    search->addWidget(btnSearch);
    search->addSpacing(16);
    search->addWidget(btnAdd);
    search->addWidget(btnEdit);
    search->addWidget(btnDel);

    ListGrid = NamedOrderManage(new QTableWidget(0, ColumnCount, this), "ListGrid");
    ListGrid->setHorizontalHeaderLabels({QStringLiteral("订制类型"), QStringLiteral("出发地"),
                                         QStringLiteral("到达地"), QStringLiteral("订制时间"),
                                         QStringLiteral("ID")});
    // The ID column stays in the model but is hidden; SelectedId reads it back for edit, delete
    // and detail.
    ListGrid->setColumnHidden(Id, true);
    ListGrid->setColumnWidth(Kind, 110);
    ListGrid->setColumnWidth(Start, 180);
    ListGrid->setColumnWidth(Arrived, 180);
    ListGrid->horizontalHeader()->setStretchLastSection(true);
    ListGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ListGrid->verticalHeader()->hide();
    ListGrid->verticalHeader()->setDefaultSectionSize(24);
    // Selection covers one whole row at a time and cells cannot be edited in place, so a selection
    // names a single subscription.
    ListGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ListGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListGrid->setAlternatingRowColors(true);
    ListGrid->setWordWrap(false);

    TPagerLook look;
    look.pageCountName = "edtPageCount";
    look.currentPageName = "edtCurrentPage";
    look.fieldsTakeFocus = true;
    auto* pager = new TPagerBar(this, look);
    // The pager bar is attached to this dialog with the page-count and current-page fields that
    // ShowPager writes.
    pager->Attach(this, edtPageCount, edtCurrentPage);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(ListGrid, 1);
    layout->addWidget(pager);

    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
    connect(btnDel, &QPushButton::clicked, this, [this] { btnDelClick(); });
    connect(ListGrid, &QTableWidget::cellDoubleClicked, this, [this] { ListGridDblClick(); });

    // Registers this dialog with the area picker under its class name; OpenPicker opens the
    // picker.
    AreaPick::RegisterCaller(this, QStringLiteral("TfrmOrderManage"));
}

void TfrmOrderManage::SetServer(TDllPlugin* plugin, TUserConnection* connection)
{
    m_server = {plugin, connection};
}

void TfrmOrderManage::SetEditorRunner(std::function<void(TfrmEditOrder&)> run)
{
    m_runEditor = std::move(run);
}

void TfrmOrderManage::SetDetailRunner(std::function<void(TfrmOrderDetail&)> run)
{
    m_runDetail = std::move(run);
}

void TfrmOrderManage::showEvent(QShowEvent* event)
{
    // Only shows raised by show() or exec() reload the list. A spontaneous show from the window
    // system, such as restoring a minimised window, keeps the current page and filter.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

bool TfrmOrderManage::eventFilter(QObject* watched, QEvent* event)
{
    // A left-button release on either area field opens the picker. The event is then passed to the
    // base filter, which still decides whether it is consumed.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == cxtxtdtStartAddress) cxtxtdtStartAddressClick();
        if (watched == cxtxtdtEndAddress) cxtxtdtEndAddressClick();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmOrderManage::FormShow()
{
    m_userId = SessionUserId;
    // An empty OrderType keeps the kind from the previous show.
    if (!OrderType.isEmpty()) m_orderType = OrderType;
    m_pageCount = 0;
    // Each show starts on page 1 with no area codes and no filter, listing the whole kind.
    m_currentPage = 1;
    cxlblStartAddress->clear();
    cxlblEndAddress->clear();
    m_filter.clear();
    ShowOrderInfoList(m_orderType, QString());
}

void TfrmOrderManage::BindDataInfo(const QString& type, const QString& filter)
{
    // Lists with the given kind and filter without storing them, so a later Relist goes back to
    // m_orderType and m_filter.
    ShowOrderInfoList(type, filter);
}

void TfrmOrderManage::ShowEmpty()
{
    // Clears the grid and resets paging to 0 pages and page 1, so the pager shows 0 and 1.
    ListGrid->clearContents();
    ListGrid->setRowCount(0);
    m_pageCount = 0;
    m_currentPage = 1;
    ShowPager();
}

void TfrmOrderManage::ShowPager()
{
    edtPageCount->setText(QString::number(m_pageCount));
    edtCurrentPage->setText(QString::number(m_currentPage));
}

void TfrmOrderManage::ShowOrderInfoList(const QString& type, const QString& filter)
{
    ListGrid->clearContents();
    ListGrid->setRowCount(0);
    const std::string kind = type.toStdString();
    const std::string where = filter.toStdString();

    // The count comes back in column H. A result that is not a whole number, and a count below 1,
    // both show the empty list.
    const std::optional<long long> count = OrderQueries::WholeNumber(
        OrderQueries::FetchValue(m_server, OrderQueries::CountQuery(kind, m_userId, where), "H"));
    if (!count || *count < 1) {
        ShowEmpty();
        return;
    }
    m_pageCount = OrderQueries::PageCountOf(static_cast<int>(*count));
    // A delete may have taken the last page away.
    m_currentPage = std::clamp(m_currentPage, 1, m_pageCount);
    ShowPager();

    TRecordSet rows;
    std::string code, text;
    if (!OrderQueries::FetchRows(m_server, OrderQueries::ListQuery(kind, m_userId, where), rows, code,
                                 text)) {
        ShowEmpty();
        OrderQueries::LogReadFailure("OrderManage", code, text);
        return;
    }
    // The whole kind comes back; the grid shows the current page of it.
    const int first = (m_currentPage - 1) * OrderQueries::kPageSize;
    // Worked example, if kPageSize is 30: page 3 gives first 60 and last min(rows, 90). With 75
    // rows that is rows 60 to 74, so 15 grid rows. If the fetch returns fewer rows than were
    // counted, first can pass last and the grid gets 0 rows.
    const int last = std::min(rows.RowCount(), first + OrderQueries::kPageSize);
    ListGrid->setRowCount(std::max(0, last - first));
    for (int r = first; r < last; ++r) {
        rows.MoveTo(r);
        const auto field = [&rows](const char* name) {
            return TrimText(VariantText(rows.FieldByName(name)));
        };
        const auto area = [&field](const char* name) {
            // An area field that is not a whole number is looked up as id 0.
            return GetAreaNameById(static_cast<int>(OrderQueries::WholeNumber(field(name)).value_or(0)));
        };
        // Cells are listed in Column order, so c is both the array index and the grid column.
        const std::string cells[ColumnCount] = {
            OrderQueries::KindText(field("Type")), area("StartArea"), area("ArrivedArea"),
            DetailQueries::WithoutFraction(field("AddTime")), field("ID")};
        for (int c = 0; c < ColumnCount; ++c)
            ListGrid->setItem(r - first, c, new QTableWidgetItem(QString::fromStdString(cells[c])));
    }
}

void TfrmOrderManage::Relist()
{
    // Re-runs the list with the stored kind and filter; m_currentPage is kept and clamped inside
    // ShowOrderInfoList.
    ShowOrderInfoList(m_orderType, m_filter);
}

void TfrmOrderManage::btnSearchClick()
{
    // A side takes part only when both its code and its name are filled. With neither side filled,
    // the filter is empty and the whole kind is listed. The current page is kept and only clamped
    // to the new page count.
    const std::optional<std::string> filter = OrderQueries::SearchFilter(
        cxlblStartAddress->text().toStdString(), cxtxtdtStartAddress->text().toStdString(),
        cxlblEndAddress->text().toStdString(), cxtxtdtEndAddress->text().toStdString());
    // A code that is no area id searches nothing rather than everything.
    if (!filter) {
        ShowEmpty();
        return;
    }
    ShowOrderInfoList(m_orderType, QString::fromStdString(*filter));
}

void TfrmOrderManage::btn1Click()
{
    // StepPage is given the current page and the page count and reports whether the page moved;
    // the list is refetched only after a move.
    if (StepPage(m_currentPage, m_pageCount, TPageMove::First)) Relist();
}

void TfrmOrderManage::btn2Click()
{
    if (StepPage(m_currentPage, m_pageCount, TPageMove::Previous)) Relist();
}

void TfrmOrderManage::btn3Click()
{
    if (StepPage(m_currentPage, m_pageCount, TPageMove::Next)) Relist();
}

void TfrmOrderManage::btn4Click()
{
    if (StepPage(m_currentPage, m_pageCount, TPageMove::Last)) Relist();
}

QString TfrmOrderManage::SelectedId() const
{
    const int row = ListGrid->currentRow();
    // currentRow can name a row that is not selected, so the row must also be selected. An empty
    // result makes the edit, delete and detail actions do nothing.
    if (row < 0 || !ListGrid->selectionModel()->isRowSelected(row, {})) return {};
    const QTableWidgetItem* item = ListGrid->item(row, Id);
    return item ? item->text().trimmed() : QString();
}

void TfrmOrderManage::AddClick()
{
    TfrmEditOrder editor(this);
    editor.SetServer(m_server.plugin, m_server.connection);
    editor.OrderIdText.clear();
    // Any kind other than the line kind, an empty one included, adds a temporary subscription.
    editor.IsTemporary = m_orderType != QLatin1String(OrderQueries::kLineType);
    editor.setWindowTitle(editor.IsTemporary ? QStringLiteral("添加临时订制")
                                             : QStringLiteral("添加线路订制"));
    // When the runner seam is set it replaces the modal exec. The editor lives on this stack frame
    // either way, so the runner must be finished with it before it returns.
    m_runEditor ? m_runEditor(editor) : void(editor.exec());
    // The new subscription belongs in the list the user added it from.
    if (editor.LastSave() == TfrmEditOrder::TSaveOutcome::Saved) Relist();
}

void TfrmOrderManage::btnEditClick()
{
    const QString id = SelectedId();
    if (id.isEmpty()) return;
    TfrmEditOrder editor(this);
    editor.SetServer(m_server.plugin, m_server.connection);
    editor.OrderIdText = id;
    m_runEditor ? m_runEditor(editor) : void(editor.exec());
    // The list is refetched whatever the editor did, unlike AddClick, which refetches only after a
    // save.
    Relist();
}

void TfrmOrderManage::btnDelClick()
{
    const QString id = SelectedId();
    if (id.isEmpty()) return;
    if (!AppMessage::Confirm(this, QStringLiteral("确定要删除当前选中行？删除后数据无法恢复"),
                             QStringLiteral("删除确认")))
        return;
    // The success message appears only when the statement ran, but the list is refetched either
    // way. If the deleted row was the only one on the last page, the clamp in ShowOrderInfoList
    // moves back a page.
    if (OrderQueries::ExecStatement(m_server, OrderQueries::DeleteStatement(id.toStdString())))
        AppMessage::Show(this, QStringLiteral("删除成功！"));
    Relist();
}

void TfrmOrderManage::ListGridDblClick()
{
    const QString id = SelectedId();
    if (id.isEmpty()) return;
    TfrmOrderDetail detail(this);
    detail.SetServer(m_server.plugin, m_server.connection);
    detail.OrderIdText = id;
    // Opens the read-only detail for the selected row; nothing is refetched afterwards.
    m_runDetail ? m_runDetail(detail) : void(detail.exec());
}

void TfrmOrderManage::OpenPicker(const char* callerCode)
{
    // Runs the picker modally; this method returns nothing and does not refresh the list.
    TFrmArea picker(this);
    picker.CallerCode = QLatin1String(callerCode);
    picker.exec();
}

void TfrmOrderManage::cxtxtdtStartAddressClick()
{
    OpenPicker("13");
}

void TfrmOrderManage::cxtxtdtEndAddressClick()
{
    OpenPicker("14");
}
