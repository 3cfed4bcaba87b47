#include "MainListGrid.h"

#include <QHeaderView>
#include <QResizeEvent>

namespace {

constexpr int kHeaderHeight = 22;
constexpr int kRowHeight = 24;
const int kColumnWidths[ListColumn::kVisible] = {90, 130, 130, 360, 130};
// Room for the vertical scroll bar and the frame beside the columns other than "说明"; with the
// designed widths "说明" is the grid's width minus 500.
constexpr int kScrollBarAllowance = 20;
constexpr int kMinNoteWidth = 120;
constexpr int kCellPadding = 16;

QTableWidgetItem* Item(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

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
    m_fixedColumnsWidth = kScrollBarAllowance;
    for (int column = 0; column < ListColumn::kVisible; ++column)
        if (column != ListColumn::Note) m_fixedColumnsWidth += columnWidth(column);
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
    return rows.empty() ? -1 : *rows.rbegin();
}

void TMainListGrid::SetRow(int gridRow, const TListRow& row)
{
    for (int column = 0; column < ListColumn::Count; ++column) {
        QTableWidgetItem* cell = Item(row[column]);
        // Long area names and descriptions are cut in their cells; the whole text is a hover away.
        if (column >= ListColumn::Start && column <= ListColumn::Note)
            cell->setToolTip(row[column].trimmed());
        setItem(gridRow, column, cell);
    }
}

void TMainListGrid::ShowRows(const std::vector<TListRow>& rows)
{
    clearSpans();
    clearContents();
    setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row)
        SetRow(row, rows[static_cast<std::size_t>(row)]);
    scrollToTop();
    m_gridEmpty = rows.empty();
    m_emptyNote.clear();
}

void TMainListGrid::ShowNote(const QString& note)
{
    ShowRows({});
    m_emptyNote = note;
    setRowCount(1);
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
    setColumnWidth(ListColumn::Note, std::max(kMinNoteWidth, width() - m_fixedColumnsWidth));
}

void TMainListGrid::resizeEvent(QResizeEvent* event)
{
    // The new width first, so that the grid lays out its columns once.
    FitNoteColumn();
    QTableWidget::resizeEvent(event);
}
