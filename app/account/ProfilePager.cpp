#include "ProfilePager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLineEdit* PageBox(QWidget* parent, const char* name)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setReadOnly(true);
    box->setAlignment(Qt::AlignCenter);
    box->setFixedWidth(44);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

}  // namespace

TProfilePager::TProfilePager(QWidget* parent) : QWidget(parent)
{
    edtAllPagesEdit12 = PageBox(this, "edtAllPagesEdit12");
    edtCurrentPageEdit12 = PageBox(this, "edtCurrentPageEdit12");
    btn1 = new QPushButton(QStringLiteral("首页"), this);
    btn2 = new QPushButton(QStringLiteral("上一页"), this);
    btn3 = new QPushButton(QStringLiteral("下一页"), this);
    btn4 = new QPushButton(QStringLiteral("末页"), this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(new QLabel(QStringLiteral("总"), this));
    layout->addWidget(edtAllPagesEdit12);
    layout->addWidget(new QLabel(QStringLiteral("页  第"), this));
    layout->addWidget(edtCurrentPageEdit12);
    layout->addWidget(new QLabel(QStringLiteral("页"), this));
    const std::pair<QPushButton*, TMove> buttons[] = {
        {btn1, TMove::First}, {btn2, TMove::Previous}, {btn3, TMove::Next}, {btn4, TMove::Last}};
    int number = 1;
    for (const auto& [button, move] : buttons) {
        button->setObjectName(QStringLiteral("btn%1").arg(number++));
        button->setAutoDefault(false);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, move] { Clicked(move); });
    }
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
    PageCount = count > 0 && PageSize > 0 ? count / PageSize + (count % PageSize ? 1 : 0) : 0;
    // After a deletion the last page may be gone; its predecessor is shown instead.
    if (PageCount > 0 && CurrentPage > PageCount) CurrentPage = PageCount;
    if (CurrentPage < 1) CurrentPage = 1;
    ShowState();
}

bool TProfilePager::Move(TMove move)
{
    const int before = CurrentPage;
    switch (move) {
        case TMove::First:
            if (CurrentPage > 1) CurrentPage = 1;
            break;
        case TMove::Previous:
            if (CurrentPage > 1) --CurrentPage;
            break;
        case TMove::Next:
            if (CurrentPage < PageCount) ++CurrentPage;
            break;
        case TMove::Last:
            if (CurrentPage < PageCount) CurrentPage = PageCount;
            break;
    }
    return CurrentPage != before;
}

void TProfilePager::Clicked(TMove move)
{
    if (Move(move) && OnMove) OnMove();
}

void TProfilePager::ShowState()
{
    edtAllPagesEdit12->setText(QString::number(PageCount));
    edtCurrentPageEdit12->setText(QString::number(CurrentPage));
}
