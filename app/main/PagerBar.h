#pragma once
// The pager under the lists: "总" [page count] "页  第" [current page] "页" and the buttons
// first, previous, next, last (btn1..btn4). The owner connects the buttons and keeps its page
// numbers; lists that count pages from 1 move them with StepPage.
#include "MainListState.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

class QLineEdit;

// How one window's pager differs: the names of its fields, the last button's text, the gap
// before the buttons, and whether the fields take the focus.
struct TPagerLook {
    const char* pageCountName = "edtAllPagesEdit12";
    const char* currentPageName = "edtCurrentPageEdit12";
    QString lastText = QStringLiteral("尾页");
    int buttonGap = 8;  // between "页" and the first button
    bool fieldsTakeFocus = false;
};

class TPagerBar : public QWidget {
public:
    explicit TPagerBar(QWidget* parent, const TPagerLook& look = {});

    void ShowPages(int pageCount, int currentPage);

    // Hands the fields and buttons to the owner's members and connects the buttons to the
    // owner's btn1Click..btn4Click.
    template <class Owner>
    void Attach(Owner* owner, QLineEdit*& pageCount, QLineEdit*& currentPage)
    {
        pageCount = PageCountField;
        currentPage = CurrentPageField;
        owner->btn1 = btn1;
        owner->btn2 = btn2;
        owner->btn3 = btn3;
        owner->btn4 = btn4;
        connect(btn1, &QPushButton::clicked, owner, [owner] { owner->btn1Click(); });
        connect(btn2, &QPushButton::clicked, owner, [owner] { owner->btn2Click(); });
        connect(btn3, &QPushButton::clicked, owner, [owner] { owner->btn3Click(); });
        connect(btn4, &QPushButton::clicked, owner, [owner] { owner->btn4Click(); });
    }

    QLineEdit* PageCountField = nullptr;
    QLineEdit* CurrentPageField = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;
};
