#pragma once
// The main window's list state and its paging arithmetic, apart from any widget.
//
// Local lists count pages from 1; a server result counts them from 0 (the accessor's page
// numbers) and shows CurrentPage + 1.
#include "Paging.h"

#include <QString>

#include <cstdint>

struct TMainListState {
    static constexpr int kPageSize = 27;

    QString InfoType = QStringLiteral("1");  // "1" combined, "2" cargo, "3" vehicle, "4" special line
    QString Filter;                          // condition appended to the list statements
    QString ServerMode;                      // "1" while the grid shows a server result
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
