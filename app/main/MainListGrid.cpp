/*
 * Presents information rows in a QTableWidget whose first columns are shown and whose remaining
 * columns hold each row's hidden values; "说明" takes the width the others leave. ShowRows stores
 * the rows in m_rows, fills every cell through SetRow and then calls ShowGroups. ShowGroups
 * rebuilds the leader and follower tables, drops open keys that no longer lead a group, hides
 * closed followers and restyles each kind cell through MarkRow. Open groups and selections are
 * remembered by RowKey rather than by index, so they survive a reload in which rows move. ShowNote
 * replaces the rows with one spanned message row.
 */
#include "MainListGrid.h"

#include <QHeaderView>
#include <QIcon>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

namespace {

constexpr int kHeaderHeight = 22;
constexpr int kRowHeight = 24;
// Designed widths of the shown columns in grid order; the constructor may raise the kind and time
// widths to fit their texts.
const int kColumnWidths[ListColumn::kVisible] = {90, 130, 130, 360, 130};
// Room for the vertical scroll bar and the frame beside the columns other than "说明"; with the
// designed widths "说明" is the grid's width minus 500.
constexpr int kScrollBarAllowance = 20;
// Floor for "说明": a grid 560 wide with a fixed part of 500 would leave 60, so the column gets 120
// and the row runs past the right edge, as there is no horizontal scroll bar.
constexpr int kMinNoteWidth = 120;
constexpr int kCellPadding = 16;

// Cells are selectable but never editable.
QTableWidgetItem* Item(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

// The table has ListColumn::Count columns; only the first kVisible get labels and stay visible.
TMainListGrid::TMainListGrid(QWidget* parent) : QTableWidget(0, ListColumn::Count, parent)
{
    setObjectName(QStringLiteral("ListGrid"));
    setHorizontalHeaderLabels({QStringLiteral("信息类型"), QStringLiteral("出发地"), QStringLiteral("到达地"),
                               QStringLiteral("说明"), QStringLiteral("添加时间")});
    for (int column = 0; column < ListColumn::kVisible; ++column)
        setColumnWidth(column, kColumnWidths[column]);
    // A publication time is never cut: the column is at least as wide as one in this font.
    const int timeWidth =
        fontMetrics().horizontalAdvance(QStringLiteral("2000-00-00 00:00:00")) + kCellPadding;
    setColumnWidth(ListColumn::AddTime, std::max(kColumnWidths[ListColumn::AddTime], timeWidth));
    // Nor is the kind with the mark of a group and the contacted icon.
    const int kindWidth = fontMetrics().horizontalAdvance(QStringLiteral("车源信息 ▾99条")) + kCellPadding +
                          style()->pixelMetric(QStyle::PM_SmallIconSize) + kCellPadding / 2;
    setColumnWidth(ListColumn::Kind, std::max(kColumnWidths[ListColumn::Kind], kindWidth));
    // Summed after the kind and time columns are widened, so FitNoteColumn subtracts the widths
    // actually set.
    m_fixedColumnsWidth = kScrollBarAllowance;
    for (int column = 0; column < ListColumn::kVisible; ++column)
        if (column != ListColumn::Note) m_fixedColumnsWidth += columnWidth(column);
    // The hidden columns keep each row's values for Cell and the row actions without showing them.
    for (int column = ListColumn::kVisible; column < ListColumn::Count; ++column)
        setColumnHidden(column, true);
    verticalHeader()->hide();
    horizontalHeader()->setFixedHeight(kHeaderHeight);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    setAlternatingRowColors(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(ListColumn::AddTime, Qt::DescendingOrder);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setToolTip(QStringLiteral("点击列标题排序"));
    // A click anywhere in a kind cell toggles the group that row leads; on any other row
    // ToggleGroup changes nothing.
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == ListColumn::Kind) ToggleGroup(row);
    });
}

QString TMainListGrid::Cell(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

std::set<int> TMainListGrid::SelectedRows() const
{
    std::set<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.insert(index.row());
    return rows;
}

int TMainListGrid::SelectedRow() const
{
    const std::set<int> rows = SelectedRows();
    // -1 when nothing is selected; otherwise the greatest index in the ascending set.
    return rows.empty() ? -1 : *rows.rbegin();
}

QString TMainListGrid::RowKey(const TListRow& row)
{
    // Kind code 1 and id 42 give "1-42"; grid rows move between reloads, but these keys do not.
    return row[ListColumn::KindCode] + QLatin1Char('-') + row[ListColumn::Id];
}

void TMainListGrid::SetRow(int gridRow, const TListRow& row)
{
    // Every column, hidden ones included, gets an item, so Cell and MarkRow find one in each
    // column of a data row.
    for (int column = 0; column < ListColumn::Count; ++column) {
        QTableWidgetItem* cell = Item(row[column]);
        // Long area names and descriptions are cut in their cells; the whole text is a hover away.
        if (column >= ListColumn::Start && column <= ListColumn::Note)
            cell->setToolTip(row[column].trimmed());
        setItem(gridRow, column, cell);
    }
    const QString exact = row[ListColumn::AddTime];
    // The hidden time column keeps the exact text, and the shown column keeps it too whenever
    // AgeText returns nothing.
    item(gridRow, ListColumn::Time)->setText(exact);
    item(gridRow, ListColumn::AddTime)->setToolTip(exact);
    const QString age = AgeText(exact, m_now ? m_now() : QDateTime::currentDateTime());
    if (!age.isEmpty()) item(gridRow, ListColumn::AddTime)->setText(age);
}

void TMainListGrid::ShowRows(const std::vector<TListRow>& rows, bool keepView)
{
    QSet<QString> selected;
    // Taken before the rows are replaced, and set back at the end only when the view is kept.
    const int scroll = verticalScrollBar()->value();
    if (keepView) {
        for (const int row : SelectedRows())
            if (row < static_cast<int>(m_rows.size()))
                selected.insert(RowKey(m_rows[static_cast<std::size_t>(row)]));
    } else {
        // A fresh list starts with every group closed.
        m_open.clear();
    }
    clearSpans();
    clearContents();
    clearSelection();
    m_rows = rows;
    setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        // Rows kept from the previous list may still be hidden by a closed group, so each starts
        // visible and ShowGroups hides what it must.
        setRowHidden(row, false);
        SetRow(row, rows[static_cast<std::size_t>(row)]);
    }
    m_gridEmpty = rows.empty();
    m_emptyNote.clear();
    ShowGroups();
    if (!keepView) {
        scrollToTop();
        return;
    }
    // Each row whose key was selected before is selected again, so two rows sharing a key both
    // come back selected.
    for (int row = 0; row < rowCount(); ++row)
        if (selected.contains(RowKey(m_rows[static_cast<std::size_t>(row)])))
            selectionModel()->select(model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    verticalScrollBar()->setValue(scroll);
}

void TMainListGrid::SetCollapse(bool on)
{
    // With no data rows, the setting is only stored and takes effect at the next ShowRows.
    if (m_collapse == on) return;
    m_collapse = on;
    if (!m_gridEmpty) ShowGroups();
}

void TMainListGrid::ShowGroups()
{
    const int count = static_cast<int>(m_rows.size());
    // Every row first leads itself. For rows 0..4 and a group led by 1 with others 3 and 4,
    // m_leadOf ends as 0,1,2,1,1 and m_others[1] as {3,4}.
    m_leadOf.assign(static_cast<std::size_t>(count), 0);
    m_others.assign(static_cast<std::size_t>(count), {});
    for (int row = 0; row < count; ++row) m_leadOf[static_cast<std::size_t>(row)] = row;
    if (m_collapse) {
        for (const TDuplicateGroup& group : GroupDuplicates(m_rows)) {
            m_others[static_cast<std::size_t>(group.lead)] = group.others;
            for (const int other : group.others) m_leadOf[static_cast<std::size_t>(other)] = group.lead;
        }
    }
    // Forget the open groups that are no longer there.
    QSet<QString> stillOpen;
    // With collapsing off no row has followers, so every open key is dropped and groups come back
    // closed when collapsing is turned on again.
    for (int row = 0; row < count; ++row) {
        const QString key = RowKey(m_rows[static_cast<std::size_t>(row)]);
        if (!m_others[static_cast<std::size_t>(row)].empty() && m_open.contains(key)) stillOpen.insert(key);
    }
    m_open = stillOpen;
    for (int row = 0; row < count; ++row) {
        const int lead = m_leadOf[static_cast<std::size_t>(row)];
        // A follower is hidden unless its leader's key is in m_open; leaders and single rows
        // always show.
        setRowHidden(row, lead != row && !m_open.contains(RowKey(m_rows[static_cast<std::size_t>(lead)])));
        MarkRow(row);
    }
}

QString TMainListGrid::KindText(int gridRow) const
{
    const std::size_t at = static_cast<std::size_t>(gridRow);
    const QString word = m_rows[at][ListColumn::Kind];
    // Followers are indented under their leader. A closed leader with two followers shows its word
    // followed by " ▸3条", an open one " ▾3条".
    if (m_leadOf[at] != gridRow) return QStringLiteral("  └ ") + word;
    const std::size_t others = m_others[at].size();
    if (others == 0) return word;
    const bool open = m_open.contains(RowKey(m_rows[at]));
    return word + (open ? QStringLiteral(" ▾") : QStringLiteral(" ▸")) + QString::number(others + 1) +
           QStringLiteral("条");
}

void TMainListGrid::MarkRow(int gridRow)
{
    QTableWidgetItem* kind = item(gridRow, ListColumn::Kind);
    if (!kind) return;
    const TListRow& row = m_rows[static_cast<std::size_t>(gridRow)];
    kind->setText(KindText(gridRow));
    // Without a contacted check, no row counts as contacted.
    const bool contacted = m_contacted && m_contacted(row[ListColumn::KindCode], row[ListColumn::Id]);
    kind->setData(kContactedRole, contacted);
    kind->setIcon(contacted ? style()->standardIcon(QStyle::SP_DialogApplyButton) : QIcon());
    QStringList tips;
    const std::size_t others = m_others[static_cast<std::size_t>(gridRow)].size();
    if (others > 0)
        tips << QStringLiteral("共%1条相同的信息（同一路线、发布人和货物或车辆，一天之内），点击展开或收起")
                    .arg(others + 1);
    if (contacted) tips << QStringLiteral("已联系过");
    kind->setToolTip(tips.join(QLatin1Char('\n')));
    // Contacted rows turn grey in every shown column; the others take the palette's text colour,
    // which also undoes an earlier grey.
    const QColor text = contacted ? QColor(0x7a, 0x87, 0x94) : palette().color(QPalette::Text);
    for (int column = 0; column < ListColumn::kVisible; ++column)
        if (QTableWidgetItem* cell = item(gridRow, column)) cell->setForeground(text);
}

bool TMainListGrid::ToggleGroup(int row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return false;
    // Only a leader with followers toggles; followers, single rows and out-of-range rows return
    // false and change nothing.
    if (m_leadOf[static_cast<std::size_t>(row)] != row || m_others[static_cast<std::size_t>(row)].empty())
        return false;
    const QString key = RowKey(m_rows[static_cast<std::size_t>(row)]);
    // QSet::remove reports whether the key was present, so one call closes an open group, and
    // otherwise the insert opens it.
    if (!m_open.remove(key)) m_open.insert(key);
    // Rebuilding the groups rehides the followers and rewrites the ▸ or ▾ mark.
    ShowGroups();
    return true;
}

int TMainListGrid::GroupSize(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_others.size())) return 0;
    // A follower or a single row gives 1, and a leader with two followers gives 3.
    return static_cast<int>(m_others[static_cast<std::size_t>(row)].size()) + 1;
}

void TMainListGrid::RefreshAges()
{
    // One clock reading serves all rows, so every age is measured from the same instant.
    const QDateTime now = m_now ? m_now() : QDateTime::currentDateTime();
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        QTableWidgetItem* cell = item(row, ListColumn::AddTime);
        const QString age = AgeText(m_rows[static_cast<std::size_t>(row)][ListColumn::AddTime], now);
        // A cell is written only when its text changes; an empty age leaves the cell as it is.
        if (cell && !age.isEmpty() && cell->text() != age) cell->setText(age);
    }
}

void TMainListGrid::RefreshMarks()
{
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) MarkRow(row);
}

void TMainListGrid::ShowNote(const QString& note)
{
    // This clears the rows, open groups and scroll. ShowRows also empties m_emptyNote, so the note
    // is stored after it.
    ShowRows({});
    m_emptyNote = note;
    setRowCount(1);
    // Every column gets an empty item, so the hidden values of the note row read as empty.
    for (int column = 0; column < ListColumn::Count; ++column) setItem(0, column, Item(QString()));
    item(0, 0)->setText(note);
    item(0, 0)->setTextAlignment(Qt::AlignCenter);
    item(0, 0)->setForeground(QColor(0x5a, 0x69, 0x77));
    setSpan(0, 0, 1, ListColumn::kVisible);
    m_gridEmpty = true;
}

QString TMainListGrid::EmptyNote() const
{
    return m_gridEmpty ? m_emptyNote : QString();
}

void TMainListGrid::FitNoteColumn()
{
    // With a fixed part of 500, a grid 1000 wide gives "说明" 500.
    setColumnWidth(ListColumn::Note, std::max(kMinNoteWidth, width() - m_fixedColumnsWidth));
}

void TMainListGrid::resizeEvent(QResizeEvent* event)
{
    // The new width first, so that the grid lays out its columns once.
    FitNoteColumn();
    QTableWidget::resizeEvent(event);
}
