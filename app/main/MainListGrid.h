#pragma once
// ListGrid: the main window's grid of information. Five shown columns and the hidden values of
// an information (ListRows), whole rows selected; "说明" takes the width the other columns
// leave. An empty list shows one note row that says why it is empty; its hidden values stay
// empty, so no row action or detail window takes it for an information. User-interface thread.
#include "ListRows.h"

#include <QTableWidget>

#include <set>
#include <vector>

class TMainListGrid : public QTableWidget {
public:
    explicit TMainListGrid(QWidget* parent);

    // The text of a cell by the list's own column numbers (data rows from 0); empty when unset.
    QString Cell(int row, int column) const;
    // The selected rows, ascending.
    std::set<int> SelectedRows() const;
    // The row the row actions work on: the lowest selected row on screen; -1 without a selection.
    int SelectedRow() const;

    void ShowRows(const std::vector<TListRow>& rows);
    void SetRow(int gridRow, const TListRow& row);
    void ShowNote(const QString& note);
    // The note of an empty list; empty while the grid shows information.
    QString EmptyNote() const;

    // Gives "说明" the width the other columns leave.
    void FitNoteColumn();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The main window's pushed rows put information on top of the note row themselves.
    friend class TMainForm;

    int m_fixedColumnsWidth = 0;  // the shown columns but "说明", and the scroll bar
    bool m_gridEmpty = true;
    QString m_emptyNote;
};
