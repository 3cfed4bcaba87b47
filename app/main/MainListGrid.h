#pragma once
// ListGrid: the main window's grid of information. Five shown columns and the hidden values of
// an information (ListRows), whole rows selected; "说明" takes the width the other columns
// leave. An empty list shows one note row that says why it is empty; its hidden values stay
// empty, so no row action or detail window takes it for an information.
//
// The time column shows the age of each entry ("5分钟前") as of the clock, the exact time in its
// tooltip and in the hidden column ListColumn::Time; RefreshAges brings the ages up to date.
// Entries the user has contacted carry a mark (the contacted check decides). With collapsing on,
// alike entries of the shown rows (GroupDuplicates) show as their first row with an "N条" mark;
// a click on that mark shows or hides the others below it. User-interface thread.
#include "ListRows.h"

#include <QDateTime>
#include <QSet>
#include <QTableWidget>

#include <functional>
#include <set>
#include <vector>

class TMainListGrid : public QTableWidget {
public:
    // The data role of the kind cell that is true on a contacted entry.
    static constexpr int kContactedRole = Qt::UserRole + 1;

    explicit TMainListGrid(QWidget* parent);

    void SetClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    void SetContactedCheck(std::function<bool(const QString& kind, const QString& id)> check)
    {
        m_contacted = std::move(check);
    }
    // Shows the current rows again, grouped or not.
    void SetCollapse(bool on);
    bool Collapse() const { return m_collapse; }

    // The text of a cell by the list's own column numbers (data rows from 0); empty when unset.
    QString Cell(int row, int column) const;
    // The selected rows, ascending.
    std::set<int> SelectedRows() const;
    // The row the row actions work on: the lowest selected row on screen; -1 without a selection.
    int SelectedRow() const;

    // The rows shown, in grid order (the note row of an empty list is none).
    const std::vector<TListRow>& Rows() const { return m_rows; }
    // Shows the rows from the top, or, keeping the view, with the same entries selected, the
    // same groups open and the scroll position kept (a list brought up to date under the user).
    void ShowRows(const std::vector<TListRow>& rows, bool keepView = false);
    void ShowNote(const QString& note);
    // The note of an empty list; empty while the grid shows information.
    QString EmptyNote() const;

    // The ages as of now, and the contacted marks as the check says now.
    void RefreshAges();
    void RefreshMarks();
    // Opens or closes the group led by the grid row; false when the row leads none.
    bool ToggleGroup(int row);
    // How many entries the group led by the grid row holds (1: none alike).
    int GroupSize(int row) const;

    // Gives "说明" the width the other columns leave.
    void FitNoteColumn();

    // "kind-id" of an entry row.
    static QString RowKey(const TListRow& row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetRow(int gridRow, const TListRow& row);
    void ShowGroups();
    void MarkRow(int gridRow);
    QString KindText(int gridRow) const;

    std::function<QDateTime()> m_now;
    std::function<bool(const QString&, const QString&)> m_contacted;
    std::vector<TListRow> m_rows;
    // Per grid row: the leading row of its group (itself when it leads or stands alone) and, for
    // a leader, the others.
    std::vector<int> m_leadOf;
    std::vector<std::vector<int>> m_others;
    QSet<QString> m_open;         // keys of the leaders whose group is shown
    int m_fixedColumnsWidth = 0;  // the shown columns but "说明", and the scroll bar
    bool m_collapse = true;
    bool m_gridEmpty = true;
    QString m_emptyNote;
};
