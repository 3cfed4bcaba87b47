/*
 * Wires the four page buttons of the account lists' pager to page moves and keeps the page count
 * and current page within bounds. A click that actually changes the page calls OnMove so the owner
 * lists again, and Reset and SetCount show the new state each time.
 */
#include "ProfilePager.h"

namespace {

TPagerLook ProfileLook()
{
    TPagerLook look;
    look.lastText = QStringLiteral("末页");
    look.buttonGap = 0;
    return look;
}

}  // namespace

TProfilePager::TProfilePager(QWidget* parent) : TPagerBar(parent, ProfileLook())
{
    const std::pair<QPushButton*, TMove> buttons[] = {
        {btn1, TMove::First}, {btn2, TMove::Previous}, {btn3, TMove::Next}, {btn4, TMove::Last}};
    for (const auto& [button, move] : buttons)
        connect(button, &QPushButton::clicked, this, [this, move] {
            if (Move(move) && OnMove) OnMove();
        });
    Reset();
}

void TProfilePager::Reset()
{
    PageCount = 0;
    CurrentPage = 1;
    ShowState();
}

void TProfilePager::SetCount(int count)
{
    PageCount = PageCountFor(count, PageSize);
    // After a deletion the last page may be gone; its predecessor is shown instead.
    if (PageCount > 0 && CurrentPage > PageCount) CurrentPage = PageCount;
    // When the page count is 0 the current page is left as it was, but never below 1.
    if (CurrentPage < 1) CurrentPage = 1;
    ShowState();
}
