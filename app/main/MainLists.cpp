/*
 * Builds and drives the main window's information list: a header with the kind selectors, the
 * filter bar, the grid and the pager, all reading and writing one TMainListState. A local list is
 * counted and paged from the cache with MainListQueries statements. A server list is opened once
 * through TServerCall, which yields a query id, and is then fetched page by page with that id.
 * Searches, the area tree and the menu set the filter and the mode and then call BindDataInfo;
 * pushed changes are merged into the shown page by EntriesChanged.
 */
#include "MainLists.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "DbAccessor.h"
#include "MainFilterBar.h"
#include "MainListQueries.h"
#include "Pager.h"
#include "RecordSet.h"
#include "ServerCall.h"
#include "Settings.h"
#include "UserListStore.h"
#include "WindowOpeners.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

// `now` is the clock used for the server list's upper bound, the store's date and the grid's ages.
TMainLists::TMainLists(TClock now, QWidget* parent) : QWidget(parent), m_now(std::move(now))
{
    // A cache file made before the lists' indexes gets them once; the statements name the
    // delivered ones, so a current file is left as it is.
    for (const std::string& statement : MainListQueries::ListIndexStatements()) ExecCacheSql(statement);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(BuildHeader());
    layout->addWidget(BuildFilterBar());

    ListGrid = new TMainListGrid(this);
    ListGrid->SetClock(m_now);
    // The grid asks Contacted whether an entry was opened before, which opens the store if no list
    // did yet.
    ListGrid->SetContactedCheck(
        [this](const QString& kind, const QString& id) { return Contacted(kind, id); });
    connect(ListGrid, &QTableWidget::cellDoubleClicked, this, [this] { ListGridDblClick(); });
    // A header click only changes the order of a local list; SortByColumn decides.
    connect(ListGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortByColumn(column); });
    layout->addWidget(ListGrid, 1);

    // F5 works anywhere in the window and does the same as the filter bar's refresh.
    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    refresh->setContext(Qt::WindowShortcut);
    connect(refresh, &QShortcut::activated, this, [this] { Refresh(); });
    // Every kAgeRefreshMs the grid's RefreshAges runs; no list is read again by this timer.
    m_ageTimer = new QTimer(this);
    m_ageTimer->setInterval(kAgeRefreshMs);
    connect(m_ageTimer, &QTimer::timeout, this, [this] { ListGrid->RefreshAges(); });
    m_ageTimer->start();

    auto* pager = new TPager(this);
    pager->layout()->setContentsMargins(4, 0, 4, 2);
    // The pager is given this widget and the two page edits that ShowPageFields writes.
    pager->Attach(this, edtAllPagesEdit12, edtCurrentPageEdit12);
    layout->addWidget(pager);
}

TMainLists::~TMainLists() = default;

QWidget* TMainLists::BuildFilterBar()
{
    // The bar's clear, collapse and refresh actions come back to ClearFilter,
    // SetCollapseDuplicates and Refresh; its label, button and check box are also kept under this
    // widget's member names.
    m_filterBar = new TMainFilterBar(this);
    m_filterBar->OnClear = [this] { ClearFilter(); };
    m_filterBar->OnCollapse = [this](bool on) { SetCollapseDuplicates(on); };
    m_filterBar->OnRefresh = [this] { Refresh(); };
    lblFilter = m_filterBar->lblFilter;
    btnClearFilter = m_filterBar->btnClearFilter;
    chkCollapse = m_filterBar->chkCollapse;
    return m_filterBar;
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
    // All four selectors share one QButtonGroup, so checking one unchecks the others and only the
    // newly checked one emits toggled(true).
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
    // Null while DataModule1 is not set; the server calls receive it as it is.
    return DataModule1 ? DataModule1->DBAccessor1 : nullptr;
}

// ---- Showing a list

void TMainLists::CheckRadio(QRadioButton* button)
{
    // Emits toggled only when the button was not checked yet, which runs its handler.
    button->setChecked(true);
}

// When the selector of `kind` was not checked yet, its handler runs SelectKind first, which stores
// the kind, resets the paging and binds with the state's filter; the list of `kind` with `filter`
// is shown after that. An unknown kind does nothing.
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
    // Only kinds "2", "3" and "4" have a server list; the combined kind returns without showing
    // anything.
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
        // The signal is blocked so the selector's handler does not run, because SelectKind would
        // leave server mode and clear the search filter this result depends on.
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
    // Opening the store here passes the stored collapse setting to the grid before the first rows
    // are shown.
    Store();
    // A kept view applies to one showing only; it is consumed here whether or not rows are shown.
    const bool keepView = std::exchange(m_keepView, false);
    const std::string kind = Utf8(infoType);
    const std::string where = Utf8(filter);
    ShowFilterSummary();
    ShowSortIndicator();

    const auto count = QueryCacheTable(MainListQueries::LocalCountSql(kind, where));
    if (!count) return ShowEmptyList();
    // The count comes back in column "H"; a failed query or a count of zero shows the empty list.
    m_state.RecordCount = QString::fromStdString(count->FieldByName("H")).toInt();
    if (m_state.RecordCount <= 0) return ShowEmptyList();
    m_state.PageCount = PageCountFor(m_state.RecordCount, m_state.PageSize);
    // Entries deleted meanwhile may have taken the page away.
    m_state.CurrentPage = std::clamp(m_state.CurrentPage, 1, m_state.PageCount);
    ShowPageFields(m_state.PageCount, m_state.CurrentPage);

    const auto statement = MainListQueries::LocalPageSql(
        kind, where, m_state.Sort, LocalPageOffset(m_state.CurrentPage, m_state.PageSize), m_state.PageSize,
        m_state.RecordCount);
    const auto page = QueryCacheTable(statement.sql);
    if (!page) return ShowEmptyList();
    std::vector<TListRow> rows;
    for (page->First(); !page->Eof(); page->Next()) rows.push_back(LocalListRow(infoType, *page));
    // Pages in the back half are read from the other end of the order; turning them round restores
    // the list's order.
    if (statement.reversed) std::reverse(rows.begin(), rows.end());
    if (rows.empty()) return ShowEmptyList();
    ListGrid->ShowRows(rows, keepView);
}

void TMainLists::ShowServerList(const QString& infoType, const QString& filter)
{
    Store();
    // The grid is emptied first, so a failed call does not leave the previous rows on screen.
    ListGrid->ShowRows({});
    ShowFilterSummary();
    ShowSortIndicator();
    const std::string statement =
        MainListQueries::ServerListSql(Utf8(infoType), Utf8(filter), MainListQueries::UpperBound(m_now()));
    TServerCall server(nullptr, nullptr);
    std::int32_t queryId = 0, sessionId = 0, records = 0;
    if (!server.OpenPages(Accessor(), statement, queryId, sessionId, records)) {
        // The search reached no result: say so instead of leaving an empty grid.
        return ShowEmptyList(TEmptyReason::QueryFailed);
    }
    // The query and session ids are kept for ShowPageData and later page moves; CurrentPage
    // becomes 0, the first server page, while the field shows 1.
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
    // Fetches page CurrentPage (counted from 0) of the open query, PageSize rows at most; the
    // field then shows CurrentPage + 1.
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
    ListGrid->ShowRows(rows, std::exchange(m_keepView, false));
}

void TMainLists::ShowEmptyList(TEmptyReason reason)
{
    // Paging returns to page 1 of nothing, so the pager shows 0 pages and page 1.
    m_state.ResetPaging();
    ShowPageFields(0, 1);
    // The note tells a failed query from an empty result, and an empty filtered or server result
    // from a list with no entries at all.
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
    // Rebind binds the state's kind and filter again, which reads the local page at the new
    // CurrentPage; FetchServer reads the server page of the open query.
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
    // The paging goes back to page 1 of a list not yet counted; RecordCount is read again when the
    // list is bound.
    m_state.InfoType = infoType;
    m_state.PageSize = TMainListState::kPageSize;
    m_state.PageCount = 0;
    m_state.CurrentPage = 1;
    // A server result does not outlive a change of kind; a tree or local search filter does.
    if (m_state.InServerMode()) {
        m_state.ServerMode = QStringLiteral("0");
        m_state.Filter.clear();
        m_state.SearchActive = false;
    }
    // The kind's selector is already checked when this handler runs, so BindDataInfo shows the
    // list without running the handler again.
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
    // Each selected row opens its own detail window; a row without an id ends the loop, and a row
    // of an unknown KindCode is skipped.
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
        // The entry is marked contacted before its window opens, so the grid shows the mark at
        // once.
        MarkContacted(kind, id);
        WindowOpeners::Open(
            window, this->window(),
            {{QStringLiteral("RecordId"), id},
             {QStringLiteral("PublisherUserId"), ListGrid->Cell(row, ListColumn::UserId).trimmed()}});
    }
}

// ---- Changes asked by the other parts

void TMainLists::ResetState()
{
    // Back to the defaults of TMainListState: combined list, no filter, local mode, page 1, whole
    // country, newest first. Nothing is shown again here.
    m_state = TMainListState();
}

void TMainLists::ShowArea(const QString& name, const QString& areaIds, const QString& filter)
{
    m_state.ScopeName = name;
    m_state.ScopeAreaIds = areaIds;
    // `filter` is the tree's departure condition; it replaces a search and leaves server mode, and
    // then the current kind is shown from page 1.
    m_state.Filter = filter;
    m_state.SearchActive = false;
    m_state.ServerMode = QStringLiteral("0");
    m_state.ResetPaging();
    BindDataInfo(m_state.InfoType, m_state.Filter);
}

void TMainLists::ShowSearchResult(const QString& listKind, const QString& filter,
                                  const std::optional<QString>& serverScope)
{
    m_state.Filter = filter;
    m_state.SearchActive = true;
    m_state.ResetPaging();
    m_state.InfoType = listKind;
    // A server scope turns the search into a one-week server list opened with the filter plus the
    // scope; the scope is kept so that a refresh and pushed changes use the same condition.
    if (serverScope) {
        m_state.ServerMode = QStringLiteral("1");
        m_state.ServerScope = *serverScope;
        BindDataInfo_server(m_state.InfoType, m_state.Filter + *serverScope);
    } else {
        m_state.ServerMode = QStringLiteral("0");
        BindDataInfo(m_state.InfoType, m_state.Filter);
    }
}

void TMainLists::ShowGeneral()
{
    // The combined list without filter or search, from page 1; the area chosen in the tree stays
    // in the state.
    m_state.InfoType = QStringLiteral("1");
    m_state.ResetPaging();
    m_state.ServerMode = QStringLiteral("0");
    m_state.Filter.clear();
    m_state.SearchActive = false;
    BindDataInfo(QStringLiteral("1"), QString());
}

void TMainLists::ShowKindFromMenu(const QString& kind)
{
    // Leaving a server result drops its search filter; a local filter from the tree or a local
    // search stays.
    if (m_state.InServerMode()) {
        m_state.ServerMode = QStringLiteral("0");
        m_state.Filter.clear();
        m_state.SearchActive = false;
        // Server pages count from 0; the local list starts again on its page 1.
        m_state.ResetPaging();
    }
    BindDataInfo(kind, m_state.Filter);
}

// ---- Keeping the list true

bool TMainLists::ListShowsKind(const QString& kind) const
{
    // Maps the list kind to the push kinds it shows ("1" cargo, "2" vehicle, "3" special line).
    // Example: the combined list "1" takes cargo and vehicle pushes, while the special line list
    // "4" takes only "3".
    const QString& list = m_state.InfoType;
    if (list == QLatin1String("1")) return kind == QLatin1String("1") || kind == QLatin1String("2");
    if (list == QLatin1String("2")) return kind == QLatin1String("1");
    if (list == QLatin1String("3")) return kind == QLatin1String("2");
    if (list == QLatin1String("4")) return kind == QLatin1String("3");
    return false;
}

void TMainLists::EntriesChanged(TPushedChange change)
{
    const QString kind = change.kind;
    // A push of a kind the list does not show, or one with neither removals nor rows, leaves the
    // grid alone.
    if (!ListShowsKind(kind)) return;
    if (change.gone.empty() && change.entries.empty()) return;

    // Which pushed entries the list's filter and search let through, asked of the cache that now
    // holds them, in the list's own terms.
    const QString filter = m_state.InServerMode() ? m_state.Filter + m_state.ServerScope : m_state.Filter;
    if (!change.entries.empty()) {
        std::vector<qint64> keys;
        for (const TPushedEntry& entry : change.entries) keys.push_back(entry.key);
        std::set<qint64> matching;
        // Keys the query does not return, and all keys when the query fails, are marked as not
        // matching, so their rows leave the page or are not added.
        if (const auto found =
                QueryCacheTable(MainListQueries::MatchingKeysSql(Utf8(kind), keys, Utf8(filter))))
            for (found->First(); !found->Eof(); found->Next())
                matching.insert(QString::fromStdString(found->FieldByName("K")).toLongLong());
        for (TPushedEntry& entry : change.entries) entry.matches = matching.count(entry.key) > 0;
    }

    const bool server = m_state.InServerMode();
    // While the grid shows a note instead of rows, the merge starts from no rows.
    const std::vector<TListRow> before =
        ListGrid->EmptyNote().isEmpty() ? ListGrid->Rows() : std::vector<TListRow>();
    // An empty server result is its own first page.
    if (server && before.empty()) m_state.CurrentPage = 0;
    // New entries belong on top of the first page of a newest-first list (server pages count from 0).
    const bool onTop = server ? m_state.CurrentPage == 0
                              : m_state.CurrentPage <= 1 && m_state.Sort == MainListQueries::TListSort{};
    const TMergedRows merged = MergePushedRows(before, change, onTop, m_state.PageSize);

    if (server) {
        // The server count is estimated from the merge and kept at 0 or more; a local count is
        // read again from the cache, and the old count stays if that query fails.
        m_state.RecordCount = std::max(0, m_state.RecordCount + merged.added - merged.removed);
    } else if (const auto count =
                   QueryCacheTable(MainListQueries::LocalCountSql(Utf8(m_state.InfoType), Utf8(filter)))) {
        m_state.RecordCount = QString::fromStdString(count->FieldByName("H")).toInt();
    }
    // The count never falls below the number of rows shown.
    m_state.RecordCount = std::max(m_state.RecordCount, static_cast<int>(merged.rows.size()));
    if (m_state.RecordCount <= 0) return ShowEmptyList();
    // A local page emptied by deletions shows what is there now.
    if (merged.rows.empty() && !server) return ReloadKeepingView();
    m_state.PageCount = PageCountFor(m_state.RecordCount, m_state.PageSize);
    ShowPageFields(m_state.PageCount, server ? m_state.CurrentPage + 1 : m_state.CurrentPage);
    // The merged rows are shown with the keep-view flag set, as a refresh does.
    ListGrid->ShowRows(merged.rows, true);
}

void TMainLists::ReloadKeepingView()
{
    // Set around the binding so that the list it shows keeps the view; reset afterwards in case no
    // list consumed it, for example for an unknown kind.
    m_keepView = true;
    BindDataInfo(m_state.InfoType, m_state.Filter);
    m_keepView = false;
}

void TMainLists::Refresh()
{
    if (!m_state.InServerMode()) return ReloadKeepingView();
    // The server result is asked again and shown at the page the user was on.
    const int page = m_state.CurrentPage;
    ShowServerList(m_state.InfoType, m_state.Filter + m_state.ServerScope);
    if (page > 0 && page < m_state.PageCount) {
        m_state.CurrentPage = page;
        ShowPageData();
    }
}

void TMainLists::SortByColumn(int column)
{
    // `sort` is empty for a column without an order.
    const auto sort = SortAfterClick(m_state.Sort, column);
    // A server result keeps the server's order.
    if (m_state.InServerMode() || !sort) return ShowSortIndicator();
    m_state.Sort = *sort;
    // A new order starts again at page 1.
    m_state.CurrentPage = 1;
    BindDataInfo(m_state.InfoType, m_state.Filter);
}

void TMainLists::ShowSortIndicator()
{
    const MainListQueries::TListSort sort =
        m_state.InServerMode() ? MainListQueries::TListSort{} : m_state.Sort;
    ListGrid->horizontalHeader()->setSortIndicator(
        SortColumnOf(sort), sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TMainLists::ClearFilter()
{
    // Drops the search, the server result and the tree area together and shows the current kind
    // from page 1; OnFilterCleared runs afterwards if it is set.
    m_state.Filter.clear();
    m_state.SearchActive = false;
    m_state.ServerMode = QStringLiteral("0");
    m_state.ServerScope.clear();
    m_state.ScopeName = QStringLiteral("全国");
    m_state.ScopeAreaIds = QStringLiteral("0");
    m_state.ResetPaging();
    BindDataInfo(m_state.InfoType, m_state.Filter);
    if (OnFilterCleared) OnFilterCleared();
}

QString TMainLists::FilterSummary() const
{
    return TMainFilterBar::Summary(m_state);
}

void TMainLists::ShowFilterSummary()
{
    m_filterBar->ShowState(m_state);
}

TUserListStore& TMainLists::Store()
{
    // Opened with the first list, once the clock and the logged-in user are those of the session.
    if (!m_store) {
        // The store is opened for the program directory, the session user and today's date taken
        // from the clock.
        m_store = std::make_unique<TUserListStore>(Settings::ProgramDirectory(),
                                                   QString::fromStdString(SessionUserId), m_now().date());
        // The stored collapse choice is passed to the bar and the grid only here, when the store
        // opens.
        const bool collapse = m_store->CollapseDuplicates();
        m_filterBar->ShowCollapse(collapse);
        ListGrid->SetCollapse(collapse);
    }
    return *m_store;
}

void TMainLists::MarkContacted(const QString& kind, const QString& id)
{
    // A failed write is only logged; the grid's marks are refreshed either way.
    if (!Store().MarkContacted(kind, id, m_now().date()))
        WriteTextLog(DateTimeText() + ":记录已联系的信息失败：" + Utf8(kind) + "-" + Utf8(id));
    ListGrid->RefreshMarks();
}

bool TMainLists::Contacted(const QString& kind, const QString& id)
{
    return Store().Contacted(kind, id);
}

void TMainLists::SetCollapseDuplicates(bool on)
{
    // The choice is shown in the bar, applied to the grid and saved in the store, which also opens
    // the store if no list did yet.
    m_filterBar->ShowCollapse(on);
    ListGrid->SetCollapse(on);
    Store().SetCollapseDuplicates(on);
}
