/*
 * Lists the cached cargo and vehicle sources that match the user's line subscriptions, in pages,
 * and opens a row's detail view. FormShow stores the session user id, resets the pager and calls
 * Relist. Relist reads the subscriptions from the server through GetWhere, turns them into an SQL
 * condition and hands it to ShowAllInfoList. The pager's OnMove also goes through Relist, so
 * subscriptions are read again on every page change. ShowAllInfoList counts matches in the cache,
 * sets the pager, fetches the current page and fills ten columns; the last five are hidden and
 * carry the entry id and kind code that OpenRow uses.
 */
#include "MyOrderInfo.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "EntryDetail.h"
#include "Pager.h"
#include "ProfileGrid.h"
#include "RecordSet.h"
#include "VxMisc.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Sets the object name and returns the same widget, so creating and naming stay one expression.
template <class T>
T* NamedOrderInfo(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace

TfrmMyOrderInfo::TfrmMyOrderInfo(QWidget* parent) : TServerDialog(parent)
{
    setWindowTitle(QStringLiteral("我的信息"));
    resize(940, 560);

    ListGrid = NamedOrderInfo(new QTableWidget(0, ColumnCount, this), "ListGrid");
    ListGrid->setHorizontalHeaderLabels(
        {QStringLiteral("信息类型"), QStringLiteral("出发地"), QStringLiteral("到达地"),
         QStringLiteral("说明"), QStringLiteral("添加时间"), QStringLiteral("1rrrr"), QStringLiteral("2ttt"),
         QStringLiteral("3yyy"), QStringLiteral("id"), QStringLiteral("type")});
    // One width for each column before Hidden1; the loop below indexes this array by column
    // number, so it must keep exactly Hidden1 entries.
    const int widths[] = {110, 174, 143, 316, 159};
    for (int c = 0; c < Hidden1; ++c) ListGrid->setColumnWidth(c, widths[c]);
    // Every column from Hidden1 on is hidden; InforId and InType, which OpenRow reads, are among
    // them.
    for (int c = Hidden1; c < ColumnCount; ++c) ListGrid->setColumnHidden(c, true);
    ProfileGrid::OnOpen(ListGrid, [this](int row) { OpenRow(row); });
    ListGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ListGrid->verticalHeader()->hide();
    ListGrid->verticalHeader()->setDefaultSectionSize(24);
    ListGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ListGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListGrid->setAlternatingRowColors(true);
    ListGrid->setWordWrap(false);

    Pager = new TPager(this, ProfileGrid::OrderPagerLook(), OrderQueries::kPageSize);
    Pager->OnMove = [this] { Relist(); };

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListGrid, 1);
    layout->addWidget(Pager);
}

int TfrmMyOrderInfo::PageCount() const
{
    return Pager->PageCount;
}

int TfrmMyOrderInfo::CurrentPage() const
{
    return Pager->CurrentPage;
}

void TfrmMyOrderInfo::FormShow()
{
    // The id is taken once per showing, and every later page of this showing uses it.
    m_userId = SessionUserId;
    Pager->Reset();
    Relist();
}

void TfrmMyOrderInfo::Relist()
{
    std::string where;
    GetWhere(m_userId, where);
    ShowAllInfoList(where);
}

void TfrmMyOrderInfo::GetWhere(const std::string& userId, std::string& where)
{
    TRecordSet rows;
    TServerCall server = m_server.Call();
    if (!server.Rows(OrderQueries::LineSubscriptionsQuery(userId), rows)) {
        OrderQueries::LogReadFailure("OrderManage", server.ErrorCode(), server.ErrorText());
        // Unknown subscriptions match nothing; listing everything would pass other routes off
        // as the user's matches.
        where = OrderQueries::MatchCondition({});
        return;
    }
    // The braced values follow TSubscription's member order: start, arrival, object, round flag,
    // add time. Reordering either side would hand the wrong field to MatchCondition.
    std::vector<OrderQueries::TSubscription> subscriptions;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const auto field = [&rows](const char* name) {
            return TrimText(VariantText(rows.FieldByName(name)));
        };
        subscriptions.push_back({field("StartArea"), field("ArrivedArea"), field("OrderObject"),
                                 field("IsRound"), field("AddTime")});
    }
    where = OrderQueries::MatchCondition(subscriptions);
}

void TfrmMyOrderInfo::ShowEmpty()
{
    ListGrid->clearContents();
    ListGrid->setRowCount(0);
    Pager->Reset();
}

void TfrmMyOrderInfo::ShowAllInfoList(const std::string& where)
{
    // The same moment is passed to the count and the page query, so both are built on one value of
    // now.
    const std::string now = DateTimeText();
    const auto counted = QueryCacheTable(OrderQueries::MatchCountQuery(where, now));
    // A failed count query, or an "H" that WholeNumber cannot read, yields no count, and the list
    // is shown empty.
    const std::optional<long long> count =
        counted ? OrderQueries::WholeNumber(counted->FieldByName("H")) : std::nullopt;
    if (!count || *count < 1) {
        ShowEmpty();
        return;
    }
    // SetCount comes before the page query because that query reads Pager->CurrentPage.
    Pager->SetCount(static_cast<int>(*count));

    ListGrid->clearContents();
    const auto rows = QueryCacheTable(OrderQueries::MatchPageQuery(where, now, Pager->CurrentPage));
    // If the page query fails the grid goes to zero rows, but the pager keeps the count it was
    // just given.
    ListGrid->setRowCount(rows ? rows->RowCount() : 0);
    if (!rows) return;
    for (int r = 0; r < rows->RowCount(); ++r) {
        // Fields are read by row index through Value, so no record cursor is moved.
        const auto value = [&rows, r](const char* name) { return rows->Value(r, name); };
        const std::string inType = value("inType");
        const auto area = [&value](const char* name) {
            // An area id that is not a whole number becomes 0 before the name lookup.
            return GetAreaNameById(static_cast<int>(OrderQueries::WholeNumber(value(name)).value_or(0)));
        };
        // inType "1" is shown as cargo; any other value, empty included, is shown as vehicle. The
        // three hidden filler cells stay empty.
        const std::string cells[ColumnCount] = {inType == "1" ? "货源信息" : "车源信息",
                                                area("StartArea"),
                                                area("ArrivedArea"),
                                                TrimText(value("CarNote")),
                                                TrimText(value("AddTime")),
                                                {},
                                                {},
                                                {},
                                                value("InforId"),
                                                inType};
        for (int c = 0; c < ColumnCount; ++c)
            ListGrid->setItem(r, c, new QTableWidgetItem(QString::fromStdString(cells[c])));
    }
}

bool TfrmMyOrderInfo::OpenRow(int row)
{
    // QTableWidget::item gives null for a row or cell with no item, for example after
    // clearContents; such a row returns false.
    const QTableWidgetItem* kind = ListGrid->item(row, InType);
    const QTableWidgetItem* id = ListGrid->item(row, InforId);
    if (!kind || !id) return false;
    // The list holds cargo ("1") and vehicle sources only.
    const QString code = kind->text().trimmed() == QLatin1String(EntryDetail::kCargo)
                             ? QString::fromLatin1(EntryDetail::kCargo)
                             : QString::fromLatin1(EntryDetail::kVehicle);
    return EntryDetail::Open(window(), code, id->text());
}
