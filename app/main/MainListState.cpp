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
    return StepPage(state.CurrentPage, state.PageCount, move) ? TPageAction::Rebind : TPageAction::None;
}

bool StepPage(int& currentPage, int pageCount, TPageMove move)
{
    switch (move) {
        case TPageMove::First:
            if (currentPage <= 1) return false;
            currentPage = 1;
            return true;
        case TPageMove::Previous:
            if (currentPage <= 1) return false;
            --currentPage;
            return true;
        case TPageMove::Next:
            if (currentPage >= pageCount) return false;
            ++currentPage;
            return true;
        case TPageMove::Last:
            if (currentPage >= pageCount) return false;
            currentPage = pageCount;
            return true;
    }
    return false;
}
