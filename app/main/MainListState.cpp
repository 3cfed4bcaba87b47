#include "MainListState.h"

void TMainListState::ResetPaging()
{
    PageSize = kPageSize;
    PageCount = 0;
    RecordCount = 0;
    CurrentPage = 1;
}

int PageCountFor(int recordCount, int pageSize)
{
    if (recordCount <= 0 || pageSize <= 0) return 0;
    return recordCount / pageSize + (recordCount % pageSize ? 1 : 0);
}

int LocalPageOffset(int currentPage, int pageSize)
{
    return currentPage > 1 ? (currentPage - 1) * pageSize : 0;
}

TPageAction MovePage(TMainListState& state, TPageMove move)
{
    if (state.InServerMode()) {
        // Without an open result there is no page to fetch.
        if (state.PageCount <= 0) return TPageAction::None;
        const int last = state.PageCount - 1;
        switch (move) {
            case TPageMove::First:
                state.CurrentPage = 0;
                break;
            case TPageMove::Previous:
                state.CurrentPage = state.CurrentPage > 0 ? state.CurrentPage - 1 : 0;
                break;
            case TPageMove::Next:
                state.CurrentPage = state.CurrentPage + 1 >= state.PageCount ? last : state.CurrentPage + 1;
                break;
            case TPageMove::Last:
                state.CurrentPage = last;
                break;
        }
        if (state.CurrentPage < 0) state.CurrentPage = 0;
        return TPageAction::FetchServer;
    }
    switch (move) {
        case TPageMove::First:
            if (state.CurrentPage <= 1) return TPageAction::None;
            state.CurrentPage = 1;
            return TPageAction::Rebind;
        case TPageMove::Previous:
            if (state.CurrentPage <= 1) return TPageAction::None;
            --state.CurrentPage;
            return TPageAction::Rebind;
        case TPageMove::Next:
            if (state.CurrentPage >= state.PageCount) return TPageAction::None;
            ++state.CurrentPage;
            return TPageAction::Rebind;
        case TPageMove::Last:
            if (state.CurrentPage >= state.PageCount) return TPageAction::None;
            state.CurrentPage = state.PageCount;
            return TPageAction::Rebind;
    }
    return TPageAction::None;
}
