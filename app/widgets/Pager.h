#pragma once
// TPager: the pager under every list: "总" [page count] "页  第" [current page] "页" and the
// buttons first, previous, next, last (btn1..btn4). It keeps the list's page numbers (pages
// counted from 1): a button that moves the current page calls OnMove, after which the owner lists
// the page again. An owner with paging of its own (the main window's server pages) takes the
// buttons instead through Attach. User-interface thread only.
#include "Paging.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;

// How one window's pager differs: the names of its fields, the gap before the buttons, and
// whether the fields take the focus. The buttons read the same under every list.
struct TPagerLook {
    const char* pageCountName = "edtAllPagesEdit12";
    const char* currentPageName = "edtCurrentPageEdit12";
    int buttonGap = 8;  // between "页" and the first button
    bool fieldsTakeFocus = false;
};

class TPager : public QWidget {
public:
    explicit TPager(QWidget* parent, const TPagerLook& look = {}, int pageSize = 30);

    int PageSize;
    int PageCount = 0;
    int CurrentPage = 1;

    // After a button moved CurrentPage.
    std::function<void()> OnMove;

    // Page count 0, current page 1, shown as "0" and "1".
    void Reset();
    // Sets the page count for `count` rows, keeps the current page (or the last one when it no
    // longer exists) and shows both.
    void SetCount(int count);
    // Sets and shows both numbers as they are.
    void ShowPages(int pageCount, int currentPage);
    int Offset() const { return LocalPageOffset(CurrentPage, PageSize); }
    // Moves as the buttons do and shows the page; false when the page stays.
    bool Move(TPageMove move);

    // For an owner that keeps its page numbers itself: hands the fields and buttons to the
    // owner's members and sends the buttons to the owner's btn1Click..btn4Click.
    template <class Owner>
    void Attach(Owner* owner, QLineEdit*& pageCount, QLineEdit*& currentPage)
    {
        pageCount = PageCountField;
        currentPage = CurrentPageField;
        owner->btn1 = btn1;
        owner->btn2 = btn2;
        owner->btn3 = btn3;
        owner->btn4 = btn4;
        m_takeButton = [owner](TPageMove move) {
            switch (move) {
                case TPageMove::First:
                    return owner->btn1Click();
                case TPageMove::Previous:
                    return owner->btn2Click();
                case TPageMove::Next:
                    return owner->btn3Click();
                case TPageMove::Last:
                    return owner->btn4Click();
            }
        };
    }

    QLineEdit* PageCountField = nullptr;
    QLineEdit* CurrentPageField = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;

private:
    void Press(TPageMove move);

    std::function<void(TPageMove)> m_takeButton;
};
