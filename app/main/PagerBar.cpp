/*
 * Builds a right-aligned pager row: the page total and the current page in two narrow read-only
 * fields between labels, followed by buttons for the first, previous, next and last page.
 * TPagerLook supplies the field object names, whether the fields take focus, the gap before the
 * buttons and the last button's text. ShowPages only rewrites the two numbers.
 */
#include "PagerBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The fields are display only: read-only, centred and 44 pixels wide. With takesFocus false,
// neither tab nor click gives them focus.
QLineEdit* PageField(QWidget* parent, const char* name, const QString& text, bool takesFocus)
{
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(QLatin1String(name));
    field->setReadOnly(true);
    field->setAlignment(Qt::AlignCenter);
    field->setFixedWidth(44);
    if (!takesFocus) field->setFocusPolicy(Qt::NoFocus);
    return field;
}

QPushButton* PageButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // With autoDefault off, a focused page button does not become the dialog's default button for
    // Enter.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TPagerBar::TPagerBar(QWidget* parent, const TPagerLook& look) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The leading stretch pushes the whole pager to the right edge.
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
    btn4 = PageButton(this, "btn4", look.lastText);
    for (QPushButton* button : {btn1, btn2, btn3, btn4}) layout->addWidget(button);
}

// The values are written as given, e.g. ShowPages(5, 2) shows 总 5 页 第 2 页; they are not checked
// against each other.
void TPagerBar::ShowPages(int pageCount, int currentPage)
{
    PageCountField->setText(QString::number(pageCount));
    CurrentPageField->setText(QString::number(currentPage));
}
