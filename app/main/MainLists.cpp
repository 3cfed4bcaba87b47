// TMainForm: the lists, paging, kind selectors and the detail windows of the rows.
#include "main.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "DbAccessor.h"
#include "MainListQueries.h"
#include "RecordSet.h"
#include "WindowOpeners.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include <set>

namespace {

QTableWidgetItem* Item(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

TDBAccessor* TMainForm::Accessor() const
{
    return DataModule1 ? DataModule1->DBAccessor1 : nullptr;
}

int TMainForm::GridRowCount() const
{
    return ListGrid->rowCount();
}

QString TMainForm::GridCell(int row, int column) const
{
    const QTableWidgetItem* item = ListGrid->item(row, column);
    return item ? item->text() : QString();
}

QString TMainForm::EmptyNote() const
{
    return m_gridEmpty ? m_emptyNote : QString();
}

// ---- Showing a list

void TMainForm::CheckRadio(QRadioButton* button)
{
    // Emits toggled only when the button was not checked yet, which runs its handler.
    button->setChecked(true);
}

void TMainForm::BindDataInfo(const QString& kind, const QString& filter)
{
    if (kind == QLatin1String("1")) {
        CheckRadio(rbAllInfo);
        ShowAllInfoList(filter);
    } else if (kind == QLatin1String("2")) {
        CheckRadio(rbSourceInfo);
        ShowSourceInfoList(filter);
    } else if (kind == QLatin1String("3")) {
        CheckRadio(rbCarInfo);
        ShowCarInfoList(filter);
    } else if (kind == QLatin1String("4")) {
        CheckRadio(rbSpecialInfo);
        ShowSpecialInfoList(filter);
    }
}

void TMainForm::BindDataInfo_server(const QString& kind, const QString& filter)
{
    QRadioButton* button = nullptr;
    QString title;
    if (kind == QLatin1String("2")) {
        button = rbSourceInfo;
        title = QStringLiteral("货源信息列表");
    } else if (kind == QLatin1String("3")) {
        button = rbCarInfo;
        title = QStringLiteral("车源信息列表");
    } else if (kind == QLatin1String("4")) {
        button = rbSpecialInfo;
        title = QStringLiteral("专线信息列表");
    } else {
        return;
    }
    {
        const QSignalBlocker blocker(button);
        button->setChecked(true);
    }
    lbl4->setText(title);
    ShowServerList(kind, filter);
}

void TMainForm::ShowAllInfoList(const QString& filter)
{
    ShowLocalList(QStringLiteral("1"), filter);
}

void TMainForm::ShowSourceInfoList(const QString& filter)
{
    ShowLocalList(QStringLiteral("2"), filter);
}

void TMainForm::ShowCarInfoList(const QString& filter)
{
    ShowLocalList(QStringLiteral("3"), filter);
}

void TMainForm::ShowSpecialInfoList(const QString& filter)
{
    ShowLocalList(QStringLiteral("4"), filter);
}

void TMainForm::ShowSourceInfoList_Server(const QString& filter)
{
    ShowServerList(QStringLiteral("2"), filter);
}

void TMainForm::ShowCarInfoList_Server(const QString& filter)
{
    ShowServerList(QStringLiteral("3"), filter);
}

void TMainForm::ShowSpecialInfoList_Server(const QString& filter)
{
    ShowServerList(QStringLiteral("4"), filter);
}

void TMainForm::ShowLocalList(const QString& infoType, const QString& filter)
{
    const std::string kind = Utf8(infoType);
    const std::string where = Utf8(filter);
    const std::string bound = MainListQueries::MinuteBound(Now());

    const auto count = QueryCacheTable(MainListQueries::LocalCountSql(kind, where, bound));
    if (!count) return ShowEmptyList();
    m_state.RecordCount = QString::fromStdString(count->FieldByName("H")).toInt();
    if (m_state.RecordCount <= 0) return ShowEmptyList();
    m_state.PageCount = PageCountFor(m_state.RecordCount, m_state.PageSize);
    ShowPageFields(m_state.PageCount, m_state.CurrentPage);

    const auto page = QueryCacheTable(MainListQueries::LocalPageSql(
        kind, where, bound, LocalPageOffset(m_state.CurrentPage, m_state.PageSize), m_state.PageSize));
    if (!page) return ShowEmptyList();
    std::vector<TListRow> rows;
    for (page->First(); !page->Eof(); page->Next()) rows.push_back(LocalListRow(infoType, *page));
    ShowRows(rows);
}

void TMainForm::ShowServerList(const QString& infoType, const QString& filter)
{
    ShowRows({});
    const std::string statement =
        MainListQueries::ServerListSql(Utf8(infoType), Utf8(filter), MainListQueries::MinuteBound(Now()));
    TDBAccessor* accessor = Accessor();
    std::int32_t queryId = 0, sessionId = 0, records = 0;
    if (!accessor || !accessor->OpenPageQuery(statement, queryId, sessionId, records)) {
        if (accessor) {
            std::string code, text;
            accessor->GetLastError(code, text);
        }
        // The search reached no result: say so instead of leaving an empty grid.
        return ShowEmptyList(TEmptyReason::QueryFailed);
    }
    m_state.QueryId = queryId;
    m_state.QuerySessionId = sessionId;
    m_state.RecordCount = records;
    if (records <= 0) return ShowEmptyList();
    m_state.PageCount = PageCountFor(records, m_state.PageSize);
    m_state.CurrentPage = 0;
    ShowPageFields(m_state.PageCount, 1);
    ShowPageData();
}

void TMainForm::ShowPageData()
{
    TDBAccessor* accessor = Accessor();
    TRecordSet records;
    if (!accessor || !accessor->FetchPage(m_state.QueryId, m_state.QuerySessionId, m_state.PageSize,
                                          m_state.CurrentPage, records)) {
        std::string code, text;
        if (accessor) accessor->GetLastError(code, text);
        WriteTextLog("查询一页数据失败！错误信息：" + code + "-" + text);
        return ShowEmptyList(TEmptyReason::QueryFailed);
    }
    edtCurrentPageEdit12->setText(QString::number(m_state.CurrentPage + 1));
    if (records.IsEmpty()) return ShowEmptyList();
    std::vector<TListRow> rows;
    for (records.First(); !records.Eof(); records.Next())
        rows.push_back(ServerListRow(m_state.InfoType, records));
    ShowRows(rows);
}

// ---- The grid

void TMainForm::SetRow(int gridRow, const TListRow& row)
{
    for (int column = 0; column < ListColumn::Count; ++column) {
        QTableWidgetItem* item = Item(row[column]);
        // Long area names and descriptions are cut in their cells; the whole text is a hover away.
        if (column >= ListColumn::Start && column <= ListColumn::Note)
            item->setToolTip(row[column].trimmed());
        ListGrid->setItem(gridRow, column, item);
    }
}

void TMainForm::ShowRows(const std::vector<TListRow>& rows)
{
    ListGrid->clearSpans();
    ListGrid->clearContents();
    ListGrid->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row)
        SetRow(row, rows[static_cast<std::size_t>(row)]);
    ListGrid->scrollToTop();
    m_gridEmpty = rows.empty();
    m_emptyNote.clear();
}

void TMainForm::ShowEmptyList(TEmptyReason reason)
{
    m_state.ResetPaging();
    ShowPageFields(0, 1);
    ShowRows({});

    // One empty row, as the list always has; it tells why it is empty. Its hidden values stay
    // empty, so no row action or detail window takes it for an information.
    if (reason == TEmptyReason::QueryFailed)
        m_emptyNote = QStringLiteral("查询失败，未能取得信息，请稍后再试");
    else if (m_state.InServerMode() || !m_state.Filter.trimmed().isEmpty())
        m_emptyNote = QStringLiteral("没有找到符合条件的信息");
    else
        m_emptyNote = QStringLiteral("暂无信息");
    ListGrid->setRowCount(1);
    for (int column = 0; column < ListColumn::Count; ++column) ListGrid->setItem(0, column, Item(QString()));
    ListGrid->item(0, 0)->setText(m_emptyNote);
    ListGrid->item(0, 0)->setTextAlignment(Qt::AlignCenter);
    ListGrid->item(0, 0)->setForeground(QColor(0x5a, 0x69, 0x77));
    ListGrid->setSpan(0, 0, 1, ListColumn::kVisible);
    m_gridEmpty = true;
}

void TMainForm::ShowPageFields(int pageCount, int currentPage)
{
    edtAllPagesEdit12->setText(QString::number(pageCount));
    edtCurrentPageEdit12->setText(QString::number(currentPage));
}

// ---- Paging

void TMainForm::ApplyPageMove(TPageMove move)
{
    switch (MovePage(m_state, move)) {
        case TPageAction::None:
            break;
        case TPageAction::Rebind:
            BindDataInfo(m_state.InfoType, m_state.Filter);
            break;
        case TPageAction::FetchServer:
            ShowPageData();
            break;
    }
}

void TMainForm::btn1Click()
{
    ApplyPageMove(TPageMove::First);
}

void TMainForm::btn2Click()
{
    ApplyPageMove(TPageMove::Previous);
}

void TMainForm::btn3Click()
{
    ApplyPageMove(TPageMove::Next);
}

void TMainForm::btn4Click()
{
    ApplyPageMove(TPageMove::Last);
}

// ---- Kind selectors

void TMainForm::SelectKind(const QString& infoType, const QString& listTitle)
{
    m_state.InfoType = infoType;
    m_state.PageSize = TMainListState::kPageSize;
    m_state.PageCount = 0;
    m_state.CurrentPage = 1;
    // A server result does not outlive a change of kind; a tree or local search filter does.
    if (m_state.InServerMode()) {
        m_state.ServerMode = QStringLiteral("0");
        m_state.Filter.clear();
    }
    BindDataInfo(infoType, m_state.Filter);
    lbl4->setText(listTitle);
}

void TMainForm::rbAllInfoClick()
{
    SelectKind(QStringLiteral("1"), QStringLiteral("综合信息列表"));
}

void TMainForm::rbSourceInfoClick()
{
    SelectKind(QStringLiteral("2"), QStringLiteral("货源信息列表"));
}

void TMainForm::rbCarInfoClick()
{
    SelectKind(QStringLiteral("3"), QStringLiteral("车源信息列表"));
}

void TMainForm::rbSpecialInfoClick()
{
    SelectKind(QStringLiteral("4"), QStringLiteral("专线信息列表"));
}

// ---- Detail windows

void TMainForm::ListGridDblClick()
{
    std::set<int> rows;
    for (const QModelIndex& index : ListGrid->selectionModel()->selectedRows()) rows.insert(index.row());
    for (const int row : rows) {
        const QString id = GridCell(row, ListColumn::Id);
        if (id.isEmpty()) break;
        const QString kind = GridCell(row, ListColumn::KindCode);
        QString window;
        if (kind == QLatin1String("1"))
            window = QStringLiteral("TFrmSourceDetail");
        else if (kind == QLatin1String("2"))
            window = QStringLiteral("TFrmCarSourceDetail");
        else if (kind == QLatin1String("3"))
            window = QStringLiteral("TFrmSpeciaDetail");
        else
            continue;
        WindowOpeners::Open(
            window, this,
            {{QStringLiteral("RecordId"), id},
             {QStringLiteral("PublisherUserId"), GridCell(row, ListColumn::UserId).trimmed()}});
    }
}
