#include "MainListState.h"

void TMainListState::ResetPaging()
{
    PageSize = kPageSize;
    PageCount = 0;
    RecordCount = 0;
    CurrentPage = 1;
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
