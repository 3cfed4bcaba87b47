#pragma once
// The pager of the account lists, with its paging state; a button that moves the current page
// calls OnMove, after which the owner lists again. User-interface thread only.
#include "PagerBar.h"

#include <functional>

class TProfilePager : public TPagerBar {
public:
    using TMove = TPageMove;

    explicit TProfilePager(QWidget* parent = nullptr);

    int PageSize = 30;
    int PageCount = 0;
    int CurrentPage = 1;

    // Page count 0, current page 1, shown as "0" and "1".
    void Reset();
    // Sets the page count for `count` rows (whole pages plus one for a remainder), keeps the
    // current page (or the last one when it no longer exists) and shows both.
    void SetCount(int count);
    int Offset() const { return LocalPageOffset(CurrentPage, PageSize); }
    // Moves as the buttons do; false when the page stays.
    bool Move(TMove move) { return StepPage(CurrentPage, PageCount, move); }

    std::function<void()> OnMove;

    QLineEdit* const edtAllPagesEdit12 = PageCountField;
    QLineEdit* const edtCurrentPageEdit12 = CurrentPageField;

private:
    void ShowState() { ShowPages(PageCount, CurrentPage); }
};
