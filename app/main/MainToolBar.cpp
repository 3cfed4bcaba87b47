/*
 * Builds the main window's top band: a rich-text logo, then ten tool buttons in three groups split
 * by vertical lines, with a stretch taking the spare width on the right. The buttons are public
 * members that the window connects, and each takes its icon from one of the data module's two
 * image lists. Publish, search and message buttons are disabled when WindowOpeners lacks their
 * window or the search runner; the general-list and favourite buttons are not checked here.
 */
#include "MainToolBar.h"

#include "DataModuleCell.h"
#include "IconSet.h"
#include "WindowOpeners.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// As wide as the area tree below it.
constexpr int kLogoMinWidth = 177;

// Icons come from the shared image list; without a data module the buttons get an empty icon.
QIcon SharedIcon(int index)
{
    return DataModule1 ? DataModule1->ilallpic.Icon(index) : QIcon();
}

// The same for the menu image list.
QIcon MenuIcon(int index)
{
    return DataModule1 ? DataModule1->il1.Icon(index) : QIcon();
}

// Every button shares one look: a 28-pixel icon over its text, flat until hovered, and at least 64
// pixels wide, with its object name set to name.
QToolButton* ToolButton(QWidget* parent, const char* name, const QString& text, const QIcon& icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setIcon(icon);
    button->setIconSize(QSize(28, 28));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumWidth(64);
    return button;
}

}  // namespace

TMainToolBar::TMainToolBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlTop"));
    // The style sheet paints this band's gradient.
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
    // The #pnlTop selector matches only this widget's object name, so its child widgets do not
    // take on the gradient or the border.
    setStyleSheet(QStringLiteral(
        "#pnlTop { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e3eaf2);"
        " border-bottom: 1px solid #cfd8e3; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(2);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setText(
        QStringLiteral("<span style='font-size:17pt; font-weight:600; color:#2f6ea5;'>Kestrix</span>"
                       "<span style='font-size:17pt; font-weight:600; color:#23303d;'>Cargodex</span>"
                       "<br><span style='font-size:9pt; color:#5a6977;'>货运信息服务平台</span>"));
    // The larger of kLogoMinWidth and the text's own width, so the two-line logo is never
    // squeezed.
    logo->setMinimumWidth(std::max(kLogoMinWidth, logo->sizeHint().width()));
    layout->addWidget(logo);
    layout->addSpacing(12);

    btnGeneralMessage =
        ToolButton(this, "btnGeneralMessage", QStringLiteral("综合信息"), MenuIcon(IconSet::kMenuList));
    btnReleaseSource =
        ToolButton(this, "btnReleaseSource", QStringLiteral("发布货源"), MenuIcon(IconSet::kMenuPublish));
    btnReleaseCheYuan =
        ToolButton(this, "btnReleaseCheYuan", QStringLiteral("发布车源"), MenuIcon(IconSet::kMenuPublish));
    btnReleaseSpecialLine = ToolButton(this, "btnReleaseSpecialLine", QStringLiteral("发布专线"),
                                       MenuIcon(IconSet::kMenuPublish));
    btnSourceSearch =
        ToolButton(this, "btnSourceSearch", QStringLiteral("货源搜索"), MenuIcon(IconSet::kMenuSearch));
    btnCarSourceSearch =
        ToolButton(this, "btnCarSourceSearch", QStringLiteral("车源搜索"), MenuIcon(IconSet::kMenuSearch));
    btnSpecialLineSearch =
        ToolButton(this, "btnSpecialLineSearch", QStringLiteral("专线搜索"), MenuIcon(IconSet::kMenuSearch));
    btnMobileSMS1 =
        ToolButton(this, "btnMobileSMS1", QStringLiteral("手机短信"), SharedIcon(IconSet::kMobileMessage));
    btnSizeSMS1 =
        ToolButton(this, "btnSizeSMS1", QStringLiteral("站内短信"), SharedIcon(IconSet::kSiteMessage));
    btnBox1 = ToolButton(this, "btnBox1", QStringLiteral("收藏信息"), SharedIcon(IconSet::kFavourite));

    // Each separator is a 40-pixel vertical line with 4 pixels of spacing on both sides. It lands
    // at the layout's current end, so each call must follow the group before it.
    const auto separator = [this, layout] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setStyleSheet(QStringLiteral("color: #cfd8e3;"));
        line->setFixedHeight(40);
        layout->addSpacing(4);
        layout->addWidget(line);
        layout->addSpacing(4);
    };
    // The order in which buttons join the layout is their order on screen.
    for (QToolButton* button :
         {btnGeneralMessage, btnReleaseSource, btnReleaseCheYuan, btnReleaseSpecialLine})
        layout->addWidget(button);
    separator();
    for (QToolButton* button : {btnSourceSearch, btnCarSourceSearch, btnSpecialLineSearch})
        layout->addWidget(button);
    separator();
    for (QToolButton* button : {btnMobileSMS1, btnSizeSMS1, btnBox1}) layout->addWidget(button);
    layout->addStretch(1);

    // Enablement is read from the WindowOpeners registry when the band is built.
    btnReleaseSource->setEnabled(WindowOpeners::Has(QStringLiteral("TEditSourceform")));
    btnReleaseCheYuan->setEnabled(WindowOpeners::Has(QStringLiteral("TEditCarform")));
    btnReleaseSpecialLine->setEnabled(WindowOpeners::Has(QStringLiteral("TEditSpecialform")));
    // All three search buttons depend on the one search runner.
    const bool search = WindowOpeners::HasSearchRunner();
    for (QToolButton* button : {btnSourceSearch, btnCarSourceSearch, btnSpecialLineSearch})
        button->setEnabled(search);
    // Both message buttons open the same composer window.
    const bool composer = WindowOpeners::Has(QStringLiteral("TFrmSMSDataInfo"));
    btnMobileSMS1->setEnabled(composer);
    btnSizeSMS1->setEnabled(composer);
}
