/*
 * Builds the pager row and keeps its page numbers. The constructor lays out labels, two read-only
 * number fields and four buttons, and wires each button to Press with its move. Press either hands
 * the move to an owner's handler installed by Attach, or steps CurrentPage through Move and then
 * calls OnMove. SetCount, Reset and Move each end in ShowPages, so the fields show PageCount and
 * CurrentPage as last set.
 */
#include "Pager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLineEdit* PageField(QWidget* parent, const char* name, const QString& text, bool takesFocus)
{
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(QLatin1String(name));
    field->setReadOnly(true);
    field->setAlignment(Qt::AlignCenter);
    field->setFixedWidth(44);
    // Read-only fields still take keyboard focus unless told otherwise; look.fieldsTakeFocus keeps
    // it for windows that want it.
    if (!takesFocus) field->setFocusPolicy(Qt::NoFocus);
    return field;
}

QPushButton* PageButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // With autoDefault off, a focused button in a dialog does not become its default, so Enter
    // does not page.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TPager::TPager(QWidget* parent, const TPagerLook& look, int pageSize) : QWidget(parent), PageSize(pageSize)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(new QLabel(QStringLiteral("总"), this));
    PageCountField = PageField(this, look.pageCountName, QStringLiteral("0"), look.fieldsTakeFocus);
    layout->addWidget(PageCountField);
    layout->addWidget(new QLabel(QStringLiteral("页  第"), this));
    CurrentPageField = PageField(this, look.currentPageName, QStringLiteral("1"), look.fieldsTakeFocus);
    layout->addWidget(CurrentPageField);
    layout->addWidget(new QLabel(QStringLiteral("页"), this));
    if (look.buttonGap > 0) layout->addSpacing(look.buttonGap);
    btn1 = PageButton(this, "btn1", QStringLiteral("首页"));
    btn2 = PageButton(this, "btn2", QStringLiteral("上一页"));
    btn3 = PageButton(this, "btn3", QStringLiteral("下一页"));
    btn4 = PageButton(this, "btn4", QStringLiteral("尾页"));
    const std::pair<QPushButton*, TPageMove> buttons[] = {{btn1, TPageMove::First},
                                                          {btn2, TPageMove::Previous},
                                                          {btn3, TPageMove::Next},
                                                          {btn4, TPageMove::Last}};
    for (const auto& [button, move] : buttons) {
        layout->addWidget(button);
        // Structured bindings cannot be captured directly before C++20, hence the init-capture
        // copy of move.
        connect(button, &QPushButton::clicked, this, [this, move = move] { Press(move); });
    }
}

void TPager::Press(TPageMove move)
{
    // Once Attach installed a handler, the owner keeps its own page numbers: PageCount and
    // CurrentPage here stay untouched and OnMove is not called.
    if (m_takeButton) {
        m_takeButton(move);
        return;
    }
    // OnMove runs only when Move reports that the page changed.
    if (Move(move) && OnMove) OnMove();
}

void TPager::ShowPages(int pageCount, int currentPage)
{
    PageCount = pageCount;
    CurrentPage = currentPage;
    PageCountField->setText(QString::number(pageCount));
    CurrentPageField->setText(QString::number(currentPage));
}

void TPager::Reset()
{
    ShowPages(0, 1);
}

void TPager::SetCount(int count)
{
    const int pageCount = PageCountFor(count, PageSize);
    // After a deletion the last page may be gone; its predecessor is shown instead.
    int currentPage = CurrentPage;
    // With 4 pages and CurrentPage 5 the page becomes 4; with 0 pages the current page is left as
    // it was, but never below 1.
    if (pageCount > 0 && currentPage > pageCount) currentPage = pageCount;
    if (currentPage < 1) currentPage = 1;
    ShowPages(pageCount, currentPage);
}

bool TPager::Move(TPageMove move)
{
    // The fields are rewritten only after StepPage reports a step.
    if (!StepPage(CurrentPage, PageCount, move)) return false;
    ShowPages(PageCount, CurrentPage);
    return true;
}
