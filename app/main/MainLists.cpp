#include "MainLists.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "DbAccessor.h"
#include "MainListQueries.h"
#include "Pager.h"
#include "RecordSet.h"
#include "ServerCall.h"
#include "WindowOpeners.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

TMainLists::TMainLists(TClock now, QWidget* parent) : QWidget(parent), m_now(std::move(now))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(BuildHeader());

    ListGrid = new TMainListGrid(this);
    connect(ListGrid, &QTableWidget::cellDoubleClicked, this, [this] { ListGridDblClick(); });
    layout->addWidget(ListGrid, 1);

    auto* pager = new TPager(this);
    pager->layout()->setContentsMargins(4, 0, 4, 2);
    pager->Attach(this, edtAllPagesEdit12, edtCurrentPageEdit12);
    layout->addWidget(pager);
}

QWidget* TMainLists::BuildHeader()
{
    auto* header = new QWidget(this);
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
    return header;
}

TDBAccessor* TMainLists::Accessor()
{
    return DataModule1 ? DataModule1->DBAccessor1 : nullptr;
}

// ---- Showing a list

void TMainLists::CheckRadio(QRadioButton* button)
{
    // Emits toggled only when the button was not checked yet, which runs its handler.
    button->setChecked(true);
}

void TMainLists::BindDataInfo(const QString& kind, const QString& filter)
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

void TMainLists::BindDataInfo_server(const QString& kind, const QString& filter)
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

void TMainLists::ShowAllInfoList(const QString& filter)
{
    ShowLocalList(QStringLiteral("1"), filter);
}

void TMainLists::ShowSourceInfoList(const QString& filter)
{
    ShowLocalList(QStringLiteral("2"), filter);
}

void TMainLists::ShowCarInfoList(const QString& filter)
{
    ShowLocalList(QStringLiteral("3"), filter);
}

void TMainLists::ShowSpecialInfoList(const QString& filter)
{
    ShowLocalList(QStringLiteral("4"), filter);
}

void TMainLists::ShowSourceInfoList_Server(const QString& filter)
{
    ShowServerList(QStringLiteral("2"), filter);
}

void TMainLists::ShowCarInfoList_Server(const QString& filter)
{
    ShowServerList(QStringLiteral("3"), filter);
}

void TMainLists::ShowSpecialInfoList_Server(const QString& filter)
{
    ShowServerList(QStringLiteral("4"), filter);
}

void TMainLists::ShowLocalList(const QString& infoType, const QString& filter)
{
    const std::string kind = Utf8(infoType);
    const std::string where = Utf8(filter);
    const std::string bound = MainListQueries::MinuteBound(m_now());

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
    ListGrid->ShowRows(rows);
}

void TMainLists::ShowServerList(const QString& infoType, const QString& filter)
{
    ListGrid->ShowRows({});
    const std::string statement =
        MainListQueries::ServerListSql(Utf8(infoType), Utf8(filter), MainListQueries::MinuteBound(m_now()));
    TServerCall server(nullptr, nullptr);
    std::int32_t queryId = 0, sessionId = 0, records = 0;
    if (!server.OpenPages(Accessor(), statement, queryId, sessionId, records)) {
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

void TMainLists::ShowPageData()
{
    TServerCall server(nullptr, nullptr);
    TRecordSet records;
    if (!server.FetchPage(Accessor(), m_state.QueryId, m_state.QuerySessionId, m_state.PageSize,
                          m_state.CurrentPage, records)) {
        WriteTextLog("查询一页数据失败！错误信息：" + server.ErrorCode() + "-" + server.ErrorText());
        return ShowEmptyList(TEmptyReason::QueryFailed);
    }
    edtCurrentPageEdit12->setText(QString::number(m_state.CurrentPage + 1));
    if (records.IsEmpty()) return ShowEmptyList();
    std::vector<TListRow> rows;
    for (records.First(); !records.Eof(); records.Next())
        rows.push_back(ServerListRow(m_state.InfoType, records));
    ListGrid->ShowRows(rows);
}

void TMainLists::ShowEmptyList(TEmptyReason reason)
{
    m_state.ResetPaging();
    ShowPageFields(0, 1);
    if (reason == TEmptyReason::QueryFailed)
        ListGrid->ShowNote(QStringLiteral("查询失败，未能取得信息，请稍后再试"));
    else if (m_state.InServerMode() || !m_state.Filter.trimmed().isEmpty())
        ListGrid->ShowNote(QStringLiteral("没有找到符合条件的信息"));
    else
        ListGrid->ShowNote(QStringLiteral("暂无信息"));
}

void TMainLists::ShowPageFields(int pageCount, int currentPage)
{
    edtAllPagesEdit12->setText(QString::number(pageCount));
    edtCurrentPageEdit12->setText(QString::number(currentPage));
}

// ---- Paging

void TMainLists::ApplyPageMove(TPageMove move)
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

void TMainLists::btn1Click()
{
    ApplyPageMove(TPageMove::First);
}

void TMainLists::btn2Click()
{
    ApplyPageMove(TPageMove::Previous);
}

void TMainLists::btn3Click()
{
    ApplyPageMove(TPageMove::Next);
}

void TMainLists::btn4Click()
{
    ApplyPageMove(TPageMove::Last);
}

// ---- Kind selectors

void TMainLists::SelectKind(const QString& infoType, const QString& listTitle)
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

void TMainLists::rbAllInfoClick()
{
    SelectKind(QStringLiteral("1"), QStringLiteral("综合信息列表"));
}

void TMainLists::rbSourceInfoClick()
{
    SelectKind(QStringLiteral("2"), QStringLiteral("货源信息列表"));
}

void TMainLists::rbCarInfoClick()
{
    SelectKind(QStringLiteral("3"), QStringLiteral("车源信息列表"));
}

void TMainLists::rbSpecialInfoClick()
{
    SelectKind(QStringLiteral("4"), QStringLiteral("专线信息列表"));
}

// ---- Detail windows

void TMainLists::ListGridDblClick()
{
    for (const int row : ListGrid->SelectedRows()) {
        const QString id = ListGrid->Cell(row, ListColumn::Id);
        if (id.isEmpty()) break;
        const QString kind = ListGrid->Cell(row, ListColumn::KindCode);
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
            window, this->window(),
            {{QStringLiteral("RecordId"), id},
             {QStringLiteral("PublisherUserId"), ListGrid->Cell(row, ListColumn::UserId).trimmed()}});
    }
}

// ---- Changes asked by the other parts

void TMainLists::ResetState()
{
    m_state = TMainListState();
}

void TMainLists::ShowArea(const QString& name, const QString& areaIds, const QString& filter)
{
    m_state.ScopeName = name;
    m_state.ScopeAreaIds = areaIds;
    m_state.Filter = filter;
    m_state.ServerMode = QStringLiteral("0");
    m_state.ResetPaging();
    BindDataInfo(m_state.InfoType, m_state.Filter);
}

void TMainLists::ShowSearchResult(const QString& listKind, const QString& filter,
                                  const std::optional<QString>& serverScope)
{
    m_state.Filter = filter;
    m_state.ResetPaging();
    m_state.InfoType = listKind;
    if (serverScope) {
        m_state.ServerMode = QStringLiteral("1");
        BindDataInfo_server(m_state.InfoType, m_state.Filter + *serverScope);
    } else {
        m_state.ServerMode = QStringLiteral("0");
        BindDataInfo(m_state.InfoType, m_state.Filter);
    }
}

void TMainLists::ShowGeneral()
{
    m_state.InfoType = QStringLiteral("1");
    m_state.ResetPaging();
    m_state.ServerMode = QStringLiteral("0");
    m_state.Filter.clear();
    BindDataInfo(QStringLiteral("1"), QString());
}

void TMainLists::ShowKindFromMenu(const QString& kind)
{
    if (m_state.InServerMode()) {
        m_state.ServerMode = QStringLiteral("0");
        m_state.Filter.clear();
        // Server pages count from 0; the local list starts again on its page 1.
        m_state.ResetPaging();
    }
    BindDataInfo(kind, m_state.Filter);
}
