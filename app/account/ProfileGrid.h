#pragma once
// The string grid of the account lists: read-only cells, whole-row selection, the visible columns
// with their headers and widths and the hidden ones behind them (ids and addresses).
#include "Pager.h"

#include <QString>
#include <QStringList>

#include <functional>

class QTableWidget;
class QWidget;

namespace ProfileGrid {

QTableWidget* Make(QWidget* parent, const QStringList& headers, const QList<int>& widths, int hiddenColumns);
// No rows but one empty row, as the lists show when there is nothing.
void Clear(QTableWidget* grid);
void SetRows(QTableWidget* grid, int rows);
void SetCell(QTableWidget* grid, int row, int column, const QString& text);
QString Cell(const QTableWidget* grid, int row, int column);
// The cell of the selected row; empty when no row is selected.
QString SelectedCell(const QTableWidget* grid, int column);
// Calls open(row) for a row the user double-clicks or presses Enter on.
void OnOpen(QTableWidget* grid, std::function<void(int row)> open);
// The pager under these lists: no gap before the buttons.
TPagerLook PagerLook();
// The pager under the subscription lists: fields "edtPageCount" and "edtCurrentPage" that take
// the focus.
TPagerLook OrderPagerLook();

}  // namespace ProfileGrid
