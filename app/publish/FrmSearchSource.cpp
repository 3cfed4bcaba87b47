/*
 * Runs the search dialog: the caller passes the kind and the start area, the dialog runs modally,
 * and one dash-joined result text is read back. Areas are chosen on the map picker, opened by a
 * click or Space on the read-only edits; the picker writes names and ids back through the AreaPick
 * registration under "TFrmSearch". SearchConfirmed is a static flag set to "0" on every show and
 * to "1" only by the search button, so a dialog closed any other way yields "0" in that part of
 * the result.
 */
#include "FrmSearchSource.h"

#include "AreaMap.h"
#include "AreaPick.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

// Static, so it is shared by every instance of the dialog.
QString TFrmSearch::SearchConfirmed = QStringLiteral("0");

namespace {

// A side counts as unset ("0") when its name or its trimmed ids are blank; for example name ""
// with ids "12" gives "0", and name "X" with ids " 12 " gives "12".
QString SideText(const QString& name, const QString& ids)
{
    const QString list = ids.trimmed();
    return name.trimmed().isEmpty() || list.isEmpty() ? QStringLiteral("0") : list;
}

QLineEdit* SearchAreaEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // Areas are picked on the map, never typed.
    edit->setReadOnly(true);
    edit->setCursor(Qt::PointingHandCursor);
    edit->setPlaceholderText(QStringLiteral("点击选择地区"));
    edit->setMinimumWidth(220);
    return edit;
}

QLabel* SearchHiddenIds(QWidget* parent, const char* name)
{
    auto* label = new QLabel(QStringLiteral("0"), parent);
    label->setObjectName(QLatin1String(name));
    label->hide();
    return label;
}

}  // namespace

// Joins kind, start, end, confirmed and scope with "-"; for example kind "K", start ids "11", no
// end, confirmed "1" and the one-week scope give "K-11-0-1-1". Any other scope text gives "0".
QString SearchResultText(const QString& kind, const QString& startName, const QString& startIds,
                         const QString& endName, const QString& endIds, const QString& confirmed,
                         const QString& scopeText)
{
    const QString scope =
        scopeText == QString::fromUtf8(TFrmSearch::kScopeOneWeek) ? QStringLiteral("1") : QStringLiteral("0");
    return QStringList{kind, SideText(startName, startIds), SideText(endName, endIds), confirmed, scope}.join(
        QLatin1Char('-'));
}

TFrmSearch::TFrmSearch(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmSearch"));
    setWindowTitle(QStringLiteral("搜索"));
    AreaPick::RegisterCaller(this, QStringLiteral("TFrmSearch"));

    edtStartAddress = SearchAreaEdit(this, "edtStartAddress");
    lblStartAddress = SearchHiddenIds(this, "lblStartAddress");
    edtEndAddress = SearchAreaEdit(this, "edtEndAddress");
    lblEndAddress = SearchHiddenIds(this, "lblEndAddress");
    // The filter is what lets the read-only edits open the picker.
    edtStartAddress->installEventFilter(this);
    edtEndAddress->installEventFilter(this);

    cbbScope = new QComboBox(this);
    cbbScope->setObjectName(QStringLiteral("cbbScope"));
    cbbScope->addItems({QString::fromUtf8(kScopeTwoDays), QString::fromUtf8(kScopeOneWeek)});

    btnSearch = new QPushButton(QStringLiteral("搜索"), this);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setMinimumHeight(36);
    btnSearch->setDefault(true);
    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("出发地："), edtStartAddress);
    form->addRow(QStringLiteral("目的地："), edtEndAddress);
    form->addRow(QStringLiteral("搜索范围："), cbbScope);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(btnSearch);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Only the start side is set here; the end edit and its ids keep whatever an earlier run of this
// object left. The result is read however the dialog was closed.
void TFrmSearch::ExecuteForm(const QString& Kind, const QString& StartName, const QString& StartIds,
                             QString& Result)
{
    m_kind = Kind;
    edtStartAddress->setText(StartName);
    lblStartAddress->setText(StartIds);
    exec();
    Result = ResultText();
}

QString TFrmSearch::ResultText() const
{
    return SearchResultText(m_kind, edtStartAddress->text(), lblStartAddress->text(), edtEndAddress->text(),
                            lblEndAddress->text(), SearchConfirmed, cbbScope->currentText());
}

void TFrmSearch::showEvent(QShowEvent* event)
{
    // FormShow runs before the base handles the show, so every opening starts with the flag at "0"
    // and the first scope selected.
    FormShow();
    QDialog::showEvent(event);
}

void TFrmSearch::FormShow()
{
    SearchConfirmed = QStringLiteral("0");
    cbbScope->setCurrentIndex(0);
}

void TFrmSearch::btnSearchClick()
{
    SearchConfirmed = QStringLiteral("1");
    accept();
}

void TFrmSearch::edtStartAddressClick()
{
    // Codes "7" and "8" tell the picker which side's widgets to write back into.
    OpenAreaPicker(QStringLiteral("7"));
}

void TFrmSearch::edtEndAddressClick()
{
    OpenAreaPicker(QStringLiteral("8"));
}

void TFrmSearch::OpenAreaPicker(const QString& callerCode)
{
    // The picker runs modally and delivers its choice through the registration, not through a
    // return value.
    TFrmArea area(this);
    area.CallerCode = callerCode;
    area.exec();
}

bool TFrmSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtStartAddress || watched == edtEndAddress) {
        bool open = false;
        if (event->type() == QEvent::MouseButtonRelease)
            open = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        else if (event->type() == QEvent::KeyPress)
            open = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
        // A left-button release or Space opens the picker for that edit, and the event is
        // consumed; everything else goes to the base handler.
        if (open) {
            if (watched == edtStartAddress)
                edtStartAddressClick();
            else
                edtEndAddressClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
