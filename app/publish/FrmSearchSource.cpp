#include "FrmSearchSource.h"

#include "AreaField.h"
#include "AreaPick.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QString TFrmSearch::SearchConfirmed = QStringLiteral("0");

namespace {

QString SideText(const QString& name, const QString& ids)
{
    const QString list = ids.trimmed();
    return name.trimmed().isEmpty() || list.isEmpty() ? QStringLiteral("0") : list;
}

}  // namespace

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

    edtStartAddress =
        new TAreaField(this, "edtStartAddress", "lblStartAddress", QStringLiteral("7"), QStringLiteral("0"));
    edtEndAddress =
        new TAreaField(this, "edtEndAddress", "lblEndAddress", QStringLiteral("8"), QStringLiteral("0"));
    for (TAreaField* field : {edtStartAddress, edtEndAddress}) field->setMinimumWidth(220);
    lblStartAddress = edtStartAddress->Ids();
    lblEndAddress = edtEndAddress->Ids();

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
