/*
 * Builds the read-only account list grids and the pager looks placed under them. Make sets up the
 * columns and ends with Clear, so a new grid starts with one empty row. SetRows empties every cell
 * before resizing, so callers fill all cells after it with SetCell. Cell and SelectedCell read the
 * cells back, giving empty text where no item was set.
 */
#include "ProfileGrid.h"

#include <QHeaderView>
#include <QTableWidget>

namespace ProfileGrid {

QTableWidget* Make(QWidget* parent, const QStringList& headers, const QList<int>& widths, int hiddenColumns)
{
    auto* grid = new QTableWidget(parent);
    grid->setObjectName(QStringLiteral("ListGrid"));
    // Hidden columns follow the headed ones: 3 headers and 2 hidden columns give 5 columns, and
    // columns 3 and 4 are hidden by the loop below.
    grid->setColumnCount(static_cast<int>(headers.size()) + hiddenColumns);
    grid->setHorizontalHeaderLabels(headers);
    // Widths apply to the leading columns in order; columns past the end of the list keep the
    // default width.
    for (int col = 0; col < widths.size(); ++col) grid->setColumnWidth(col, widths[col]);
    for (int col = static_cast<int>(headers.size()); col < grid->columnCount(); ++col)
        grid->setColumnHidden(col, true);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    Clear(grid);
    return grid;
}

void Clear(QTableWidget* grid)
{
    SetRows(grid, 1);
}

void SetRows(QTableWidget* grid, int rows)
{
    grid->clearContents();
    grid->setRowCount(rows);
}

void SetCell(QTableWidget* grid, int row, int column, const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    grid->setItem(row, column, item);
}

QString Cell(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

QString SelectedCell(const QTableWidget* grid, int column)
{
    const QList<QTableWidgetItem*> selected = grid->selectedItems();
    if (selected.isEmpty()) return {};
    // With single whole-row selection, the first selected item only fixes the row; the requested
    // column is then read from that row.
    return Cell(grid, selected.first()->row(), column);
}

void OnOpen(QTableWidget* grid, std::function<void(int row)> open)
{
    // "activated" is the view's own: a double click, or Enter on the current row.
    QObject::connect(grid, &QAbstractItemView::activated, grid,
                     [open = std::move(open)](const QModelIndex& index) {
                         if (index.isValid()) open(index.row());
                     });
}

TPagerLook PagerLook()
{
    TPagerLook look;
    look.buttonGap = 0;
    return look;
}

TPagerLook OrderPagerLook()
{
    TPagerLook look;
    look.pageCountName = "edtPageCount";
    look.currentPageName = "edtCurrentPage";
    look.fieldsTakeFocus = true;
    return look;
}

}  // namespace ProfileGrid
