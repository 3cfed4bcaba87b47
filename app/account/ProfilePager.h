#pragma once
// The pager of the account lists: "总" [page count] "页  第" [current page] "页" and the buttons
// first, previous, next, last. It keeps the paging state; a button that moves the current page
// calls OnMove, after which the owner lists again. User-interface thread only.
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

class TProfilePager : public QWidget {
public:
    enum class TMove { First, Previous, Next, Last };

    explicit TProfilePager(QWidget* parent = nullptr);

    int PageSize = 30;
    int PageCount = 0;
    int CurrentPage = 1;

    // Page count 0, current page 1, shown as "0" and "1".
    void Reset();
    // Sets the page count for `count` rows (whole pages plus one for a remainder), keeps the
    // current page (or the last one when it no longer exists) and shows both.
    void SetCount(int count);
    int Offset() const { return CurrentPage > 1 ? (CurrentPage - 1) * PageSize : 0; }
    // Moves as the buttons do; false when the page stays.
    bool Move(TMove move);

    std::function<void()> OnMove;

    QLineEdit* edtAllPagesEdit12 = nullptr;
    QLineEdit* edtCurrentPageEdit12 = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;

private:
    void ShowState();
    void Clicked(TMove move);
};
