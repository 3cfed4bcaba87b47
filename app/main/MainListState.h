#pragma once
// The main window's list state and its paging arithmetic, apart from any widget.
//
// Local lists count pages from 1; a server result counts them from 0 (the accessor's page
// numbers) and shows CurrentPage + 1.
#include "MainListQueries.h"
#include "Paging.h"

#include <QString>

#include "ListRows.h"

class TRecordSet;

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

struct TMainListState {
    static constexpr int kPageSize = 27;

    QString InfoType = QStringLiteral("1");  // "1" combined, "2" cargo, "3" vehicle, "4" special line
    QString Filter;                          // condition appended to the list statements
    QString ServerMode;                      // "1" while the grid shows a server result
    QString ServerScope;                     // the time scope condition of that server result
    bool SearchActive = false;               // Filter is a search's (not the area tree's)
    MainListQueries::TListSort Sort;         // the order of the local lists
    int PageSize = kPageSize;
    int PageCount = 0;
    int CurrentPage = 1;
    int RecordCount = 0;
    std::int32_t QueryId = 0;  // the open server page query
    std::int32_t QuerySessionId = 0;
    QString ScopeName = QStringLiteral("全国");  // area chosen in the tree
    QString ScopeAreaIds = QStringLiteral("0");  // that area and its children; "0" whole country

    bool InServerMode() const { return ServerMode == QLatin1String("1"); }
    // Page 1 of a list not yet counted (also the state of the empty list).
    void ResetPaging();
};

enum class TPageAction {
    None,         // nothing to show again
    Rebind,       // show the local list again at CurrentPage
    FetchServer,  // fetch server page CurrentPage of the open query
};
// Moves CurrentPage as the paging buttons do and says what to show.
TPageAction MovePage(TMainListState& state, TPageMove move);

// The order after a click on the header of a shown column: that column (the time newest first,
// the others ascending), or the same column the other way round; nothing for another column.
std::optional<MainListQueries::TListSort> SortAfterClick(const MainListQueries::TListSort& current,
                                                         int column);
// The shown column an order belongs to.
int SortColumnOf(const MainListQueries::TListSort& sort);

// A pushed change of one information kind applied to the rows a list shows, in place.
struct TPushedEntry {
    qint64 key = 0;
    TListRow row;
    bool matches = true;  // the list's filter and search let it through
};
struct TPushedChange {
    QString kind;                       // "1" cargo, "2" vehicle, "3" special line (ListColumn::KindCode)
    std::set<qint64> gone;              // keys removed: deleted, or replaced by the pushed rows
    std::vector<TPushedEntry> entries;  // the rows inserted or replaced, in push order
};
// The change a push carries: the removed keys and the pushed rows of the kind, as list rows.
TPushedChange PushedChange(const QString& kind, const std::vector<qint64>& removed, TRecordSet* rows);
// The removed keys that are deleted entries: not brought back by the push, under their key or a
// new one (an edit publishes the entry again: each new key stands for one removed key, in order).
std::vector<qint64> DeletedKeys(const TPushedChange& change, const std::vector<qint64>& removedInOrder);

struct TMergedRows {
    std::vector<TListRow> rows;
    int removed = 0;  // shown rows that left the list
    int added = 0;    // new entries of the list, shown or not
};
// An entry pushed under its own key replaces that row where it stands; the other entries of a
// push that also removed keys are the new versions of the removed rows (an edit publishes
// the entry again under a new key) and take their places in order; a removed row without a
// new version is deleted. A new version the filter no longer lets through leaves the list. What
// is left is new: put on top when `onTop` (the first page of a newest-first list), at most
// pageSize rows stay.
TMergedRows MergePushedRows(const std::vector<TListRow>& shown, const TPushedChange& change, bool onTop,
                            int pageSize);
