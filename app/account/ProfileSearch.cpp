/*
 * Implements the search window shared by the local service and tariff tables, and its date edit
 * that can be left blank. FormShow resets the pager and lists with an empty filter. btnSearchClick
 * builds a filter from the name and the two dates through TariffQueries and lists with it, and
 * each pager move lists again with the kept filter. DataInfoBind counts the matching rows first,
 * sets the page count from that number, then fetches and fills only the current page.
 */
#include "ProfileSearch.h"

#include "AppMessage.h"
#include "CacheDb.h"
#include "ProfileGrid.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// The minimum date of every optional edit; any date not after it reads as empty.
const QDate kNoDate(2000, 1, 1);

}  // namespace

TOptionalDateEdit::TOptionalDateEdit(QWidget* parent) : QDateEdit(parent)
{
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setMinimumDate(kNoDate);
    // QDateEdit shows the special value text when the date equals the minimum, so kNoDate appears
    // as a blank.
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    setDate(kNoDate);
    setMinimumWidth(120);
    // Lets eventFilter below see the calendar popup's Show event.
    calendarWidget()->installEventFilter(this);
}

void TOptionalDateEdit::Clear()
{
    setDate(kNoDate);
}

bool TOptionalDateEdit::IsEmpty() const
{
    return date() <= kNoDate;
}

QString TOptionalDateEdit::Text() const
{
    return IsEmpty() ? QString() : date().toString(QStringLiteral("yyyy-MM-dd"));
}

void TOptionalDateEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        Clear();
        // The key is consumed so QDateEdit does not also edit the section under the cursor.
        event->accept();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

bool TOptionalDateEdit::eventFilter(QObject* watched, QEvent* event)
{
    // An empty edit opens its calendar on today, not on the placeholder date.
    if (watched == calendarWidget() && event->type() == QEvent::Show && IsEmpty()) {
        const QDate today = QDate::currentDate();
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
    return QDateEdit::eventFilter(watched, event);
}

TFrmProfileSearch::TFrmProfileSearch(const TSearchTable& table, QWidget* parent)
    : TServerDialog(parent), m_table(table)
{
    setWindowTitle(table.caption);
    lblName = new QLabel(table.nameLabel + QStringLiteral("："), this);
    cxtxtdtName = new QLineEdit(this);
    cxtxtdtName->setObjectName(QStringLiteral("cxtxtdtName"));
    lblTime = new QLabel(table.timeLabel + QStringLiteral("："), this);
    cxdtdtStart = new TOptionalDateEdit(this);
    cxdtdtStart->setObjectName(QStringLiteral("cxdtdtStart"));
    cxdtdtEnd = new TOptionalDateEdit(this);
    cxdtdtEnd->setObjectName(QStringLiteral("cxdtdtEnd"));
    btnSearch = new QPushButton(QStringLiteral("搜索"), this);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setDefault(true);
    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });

    ListGrid = ProfileGrid::Make(this, table.headers, table.widths, 0);
    Pager = new TPager(this, ProfileGrid::PagerLook(), TariffQueries::kPageSize);
    // Paging lists with m_filter, the condition of the last search, not with whatever is typed at
    // the time.
    Pager->OnMove = [this] { DataInfoBind(m_filter); };

    auto* criteria = new QHBoxLayout;
    criteria->addWidget(lblName);
    criteria->addWidget(cxtxtdtName, 1);
    criteria->addSpacing(12);
    criteria->addWidget(lblTime);
    criteria->addWidget(cxdtdtStart);
    criteria->addWidget(new QLabel(QStringLiteral("至"), this));
    criteria->addWidget(cxdtdtEnd);
    criteria->addSpacing(12);
    criteria->addWidget(btnSearch);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(criteria);
    layout->addWidget(ListGrid, 1);
    layout->addWidget(Pager);
    resize(900, 520);
}

void TFrmProfileSearch::FormShow()
{
    Pager->PageSize = TariffQueries::kPageSize;
    Pager->Reset();
    m_filter.clear();
    // The window opens on all of the user's rows: the search with no name and no dates.
    DataInfoBind(m_filter);
}

void TFrmProfileSearch::btnSearchClick()
{
    const TariffQueries::TSearchFilter search =
        TariffQueries::SearchFilter(m_table, cxtxtdtName->text(), cxdtdtStart->Text(), cxdtdtEnd->Text());
    m_filter = search.filter;
    // An incomplete range shows the table's message and leaves the grid as it was.
    if (!search.rangeComplete) {
        AppMessage::Show(this, m_table.incompleteRange);
        return;
    }
    DataInfoBind(m_filter);
}

void TFrmProfileSearch::DataInfoBind(const std::string& filter)
{
    const auto count = QueryCacheTable(TariffQueries::CountQuery(m_table, filter));
    // The count is the first field of the count query; a missing table or text atoi cannot read
    // gives 0, which clears the grid to one empty row and resets the pager.
    const int rows = count ? std::atoi(count->Field(0).c_str()) : 0;
    if (rows <= 0) {
        ProfileGrid::Clear(ListGrid);
        Pager->Reset();
        return;
    }
    // SetCount runs before the page query so Offset uses the current page, pulled back to the last
    // page when rows have gone.
    Pager->SetCount(rows);
    const auto page = QueryCacheTable(TariffQueries::PageQuery(m_table, filter, Pager->Offset()));
    if (!page) {
        ProfileGrid::Clear(ListGrid);
        Pager->Reset();
        return;
    }
    // The grid gets exactly as many rows as the page returned, e.g. 7 on the last page of a 67-row
    // result at 30 a page.
    ProfileGrid::SetRows(ListGrid, page->RowCount());
    for (page->First(); !page->Eof(); page->Next()) {
        const QStringList texts = TariffQueries::RowTexts(m_table, *page);
        for (int col = 0; col < texts.size(); ++col)
            ProfileGrid::SetCell(ListGrid, page->RecNo(), col, texts[col]);
    }
}
