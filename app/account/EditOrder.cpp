/*
 * Builds the subscription dialog and moves one subscription between the form and the server.
 * FormShow turns OrderIdText into m_orderId and calls BindOrderInfo, which either sets the
 * defaults of a new subscription or reads the row and fills the widgets. The enabled state of
 * btnSave, set there, later gates Save. Save validates the fields and turns them into OrderQueries
 * codes, then updates an existing row or hands a new one to Insert, whose rule check decides
 * whether it is written. btnSaveClick reports the outcome and keeps it for LastSave.
 */
#include "EditOrder.h"

#include "AppMessage.h"
#include "AreaField.h"
#include "AreaPick.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "RecordSet.h"
#include "Settings.h"
#include "VxMisc.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

const QString kWarning = QStringLiteral("警告");

// Sets the object name and hands the same pointer back, so creating, naming and assigning a widget
// fit in one expression.
template <class T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* Note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #c0392b;"));
    label->setWordWrap(true);
    return label;
}

}  // namespace

TfrmEditOrder::TfrmEditOrder(QWidget* parent) : TServerDialog(parent)
{
    setWindowTitle(QStringLiteral("编辑订制"));
    resize(490, 376);

    // The area fields carry the caller codes "11" and "12"; their Ids() labels hold the area codes
    // that Save reads back.
    cxtxtdtStartAddress =
        new TAreaField(this, "cxtxtdtStartAddress", "cxlblStartAddress", QStringLiteral("11"));
    cxtxtdtEndAddress = new TAreaField(this, "cxtxtdtEndAddress", "cxlblEndAddress", QStringLiteral("12"));
    cxlblStartAddress = cxtxtdtStartAddress->Ids();
    cxlblEndAddress = cxtxtdtEndAddress->Ids();
    btn3 = Named(new QPushButton(QStringLiteral("选择..."), this), "btn3");
    btn4 = Named(new QPushButton(QStringLiteral("选择..."), this), "btn4");

    cxchckbx1 = Named(new QCheckBox(QStringLiteral("货源"), this), "cxchckbx1");
    cxchckbx2 = Named(new QCheckBox(QStringLiteral("车源"), this), "cxchckbx2");
    cxCheckBox1 = Named(new QCheckBox(QStringLiteral("手机短信"), this), "cxCheckBox1");
    cxCheckBox2 = Named(new QCheckBox(QStringLiteral("邮件"), this), "cxCheckBox2");
    cxCheckBox3 = Named(new QCheckBox(QStringLiteral("站内短信"), this), "cxCheckBox3");

    auto* directions = new QWidget(this);
    auto* directionRow = new QHBoxLayout(directions);
    directionRow->setContentsMargins(0, 0, 0, 0);
    // The direction buttons get their own parent widget, so they are exclusive only among
    // themselves and not with the kind buttons.
    rbAllInforb1 = Named(new QRadioButton(QStringLiteral("单程"), directions), "rbAllInforb1");
    rbAllInforb2 = Named(new QRadioButton(QStringLiteral("返程"), directions), "rbAllInforb2");
    rbAllInforb3 = Named(new QRadioButton(QStringLiteral("往返"), directions), "rbAllInforb3");
    for (QRadioButton* button : {rbAllInforb1, rbAllInforb2, rbAllInforb3}) directionRow->addWidget(button);
    directionRow->addStretch();
    rbAllInforb1->setChecked(true);

    // The kind travels with the window but is not the user's to choose.
    auto* kinds = new QWidget(this);
    auto* kindRow = new QHBoxLayout(kinds);
    // rbAllInfo2 and rbAllInfo3 share the hidden kinds widget, so checking one unchecks the other;
    // Save reads rbAllInfo2 to pick the type.
    rbAllInfo2 = Named(new QRadioButton(QStringLiteral("线路订制"), kinds), "rbAllInfo2");
    rbAllInfo3 = Named(new QRadioButton(QStringLiteral("临时订制"), kinds), "rbAllInfo3");
    kindRow->addWidget(rbAllInfo2);
    kindRow->addWidget(rbAllInfo3);
    kinds->hide();

    cxlbl10 = Named(Note(QString(), this), "cxlbl10");
    btnSave = Named(new QPushButton(QStringLiteral("提　交"), this), "btnSave");
    btnReset = Named(new QPushButton(QStringLiteral("重   置"), this), "btnReset");
    // Pressing Enter in the dialog presses Submit.
    btnSave->setDefault(true);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    const auto caption = [this](const char* text) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    };
    grid->addWidget(caption("出发地："), 0, 0);
    grid->addWidget(cxtxtdtStartAddress, 0, 1, 1, 3);
    grid->addWidget(btn3, 0, 4);
    grid->addWidget(caption("到达地："), 1, 0);
    grid->addWidget(cxtxtdtEndAddress, 1, 1, 1, 3);
    grid->addWidget(btn4, 1, 4);
    grid->addWidget(caption("订制对象："), 2, 0);
    grid->addWidget(cxchckbx1, 2, 1);
    grid->addWidget(cxchckbx2, 2, 2);
    grid->addWidget(caption("订制方式："), 3, 0);
    grid->addWidget(cxCheckBox1, 3, 1);
    grid->addWidget(cxCheckBox2, 3, 2);
    grid->addWidget(cxCheckBox3, 3, 3);
    grid->addWidget(caption("路线往返："), 4, 0);
    grid->addWidget(directions, 4, 1, 1, 3);
    grid->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnReset);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addWidget(cxlbl10);
    layout->addWidget(Note(QStringLiteral("注意：用户等级越高订制专线的条数越多"), this));
    layout->addWidget(Note(QStringLiteral("线路定制在一个月内只能修改一次"), this));
    layout->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(kinds);

    connect(btn3, &QPushButton::clicked, this, [this] { btn3Click(); });
    connect(btn4, &QPushButton::clicked, this, [this] { btn4Click(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });

    AreaPick::RegisterCaller(this, QStringLiteral("TfrmEditOrder"));
}

void TfrmEditOrder::FormShow()
{
    // A blank or non-numeric OrderIdText gives 0, because toInt returns 0 on failure, and
    // BindOrderInfo treats 0 as a new subscription; "  17 " gives 17.
    m_orderId = OrderIdText.trimmed().isEmpty() ? 0 : OrderIdText.trimmed().toInt();
    // The price note is read from the LineOrdering setting each time the dialog is shown.
    cxlbl10->setText(
        QString::fromStdString(OrderQueries::PriceText(OrderQueries::SysSetupValue("LineOrdering"))));
    BindOrderInfo();
}

void TfrmEditOrder::ApplyTemporary()
{
    // A temporary subscription is by SMS alone: the three way boxes are locked with only the SMS
    // box checked, whatever the row held.
    rbAllInfo3->setChecked(true);
    rbAllInfo3->setEnabled(true);
    rbAllInfo2->setEnabled(false);
    for (QCheckBox* box : {cxCheckBox1, cxCheckBox2, cxCheckBox3}) box->setEnabled(false);
    cxCheckBox1->setChecked(true);
    cxCheckBox2->setChecked(false);
    cxCheckBox3->setChecked(false);
}

void TfrmEditOrder::ApplyLine()
{
    // A line subscription leaves SMS and email free. The site-message box is locked at its current
    // value, which is checked for a new subscription and taken from the row otherwise.
    rbAllInfo2->setChecked(true);
    rbAllInfo2->setEnabled(true);
    rbAllInfo3->setEnabled(false);
    cxCheckBox1->setEnabled(true);
    cxCheckBox2->setEnabled(true);
    cxCheckBox3->setEnabled(false);
}

void TfrmEditOrder::BindOrderInfo()
{
    // An id below 1 means a new subscription: there is no row to read, so the defaults are set and
    // the area codes cleared.
    if (m_orderId < 1) {
        btnSave->setEnabled(true);
        m_startCode = 0;
        m_arrivedCode = 0;
        if (IsTemporary) {
            ApplyTemporary();
        } else {
            ApplyLine();
            // Line subscriptions always notify by site message.
            cxCheckBox3->setChecked(true);
        }
        rbAllInforb1->setChecked(true);
        return;
    }

    TRecordSet row;
    TServerCall server = m_server.Call();
    const bool fetched = server.Rows(OrderQueries::RowQuery(std::to_string(m_orderId)), row);
    // An unread subscription must not be saved: the empty form would overwrite it, and the unread
    // change count would let a line subscription be changed again.
    btnSave->setEnabled(fetched && !row.IsEmpty());
    // A failed query is also logged; an empty result is only reported to the user.
    if (!fetched || row.IsEmpty()) {
        if (!fetched) OrderQueries::LogReadFailure("OrderManage", server.ErrorCode(), server.ErrorText());
        AppMessage::Show(this, QString::fromUtf8(kLoadFailed));
        return;
    }
    row.First();
    // Every field is read as trimmed text, so the coded columns below are compared as strings.
    const auto field = [&row](const char* name) { return TrimText(VariantText(row.FieldByName(name))); };

    const std::string start = field("StartArea");
    const std::string arrived = field("ArrivedArea");
    // A code that is not a whole number becomes 0.
    m_startCode = OrderQueries::WholeNumber(start).value_or(0);
    m_arrivedCode = OrderQueries::WholeNumber(arrived).value_or(0);
    cxlblStartAddress->setText(QString::number(m_startCode));
    cxlblEndAddress->setText(QString::number(m_arrivedCode));
    cxtxtdtStartAddress->setText(QString::fromStdString(GetAreaFullName(start)));
    cxtxtdtEndAddress->setText(QString::fromStdString(GetAreaFullName(arrived)));

    const std::string object = field("OrderObject");
    // Object codes: "1" checks the 货源 box only, "4" checks both boxes, and any other value checks
    // the 车源 box only.
    cxchckbx1->setChecked(object == "4" || object == "1");
    cxchckbx2->setChecked(object != "1");

    const OrderQueries::TWays ways = OrderQueries::WaysOfCode(field("OrderWay"));
    cxCheckBox1->setChecked(ways.sms);
    cxCheckBox2->setChecked(ways.email);
    cxCheckBox3->setChecked(ways.site);

    // IsRound "1" is one way, "2" is return, and any other value is round trip.
    const std::string round = field("IsRound");
    (round == "2" ? rbAllInforb2 : round == "1" ? rbAllInforb1 : rbAllInforb3)->setChecked(true);

    // Any Type other than the line type, including an empty one, shows as temporary.
    if (field("Type") != OrderQueries::kLineType)
        ApplyTemporary();
    else
        ApplyLine();
    // The change count feeds the change-once rule in Save.
    m_updateNumber = static_cast<int>(OrderQueries::WholeNumber(field("UpdateNumber")).value_or(0));
}

void TfrmEditOrder::btnResetClick()
{
    // Unchecking first clears boxes that BindOrderInfo leaves alone for a new subscription, such
    // as the object boxes; for an existing one the row is read again from the server.
    for (QCheckBox* box : {cxchckbx1, cxchckbx2, cxCheckBox1, cxCheckBox2, cxCheckBox3})
        box->setChecked(false);
    BindOrderInfo();
}

void TfrmEditOrder::btn3Click()
{
    cxtxtdtStartAddress->OpenPicker();
}

void TfrmEditOrder::btn4Click()
{
    cxtxtdtEndAddress->OpenPicker();
}

void TfrmEditOrder::btnSaveClick()
{
    // Saved closes the dialog. Failed adds the general failure message after any rule warning.
    // Stopped shows nothing more, because its reason has already been shown.
    m_lastSave = Save();
    if (m_lastSave == TSaveOutcome::Saved) {
        AppMessage::Show(this, QStringLiteral("提交成功！"));
        accept();
    } else if (m_lastSave == TSaveOutcome::Failed) {
        AppMessage::Show(this, QStringLiteral("提交失败"));
    }
}

TfrmEditOrder::TSaveOutcome TfrmEditOrder::Save()
{
    // A disabled Submit means BindOrderInfo could not read the row, so nothing is written.
    if (!btnSave->isEnabled()) return TSaveOutcome::Stopped;
    using namespace OrderQueries;
    // The area codes come from the hidden labels, not from the visible names.
    const QString start = cxlblStartAddress->text().trimmed();
    const QString arrived = cxlblEndAddress->text().trimmed();
    if (start.isEmpty()) {
        AppMessage::Warn(this, QStringLiteral("请选择出发地"), kWarning);
        // Clearing the visible name makes the field match its empty code.
        cxtxtdtStartAddress->clear();
        return TSaveOutcome::Stopped;
    }
    if (arrived.isEmpty()) {
        AppMessage::Warn(this, QStringLiteral("请选择目的地"), kWarning);
        cxtxtdtEndAddress->clear();
        return TSaveOutcome::Stopped;
    }
    TOrderValues values;
    values.object = ObjectCode(cxchckbx1->isChecked(), cxchckbx2->isChecked());
    if (values.object == 0) {
        AppMessage::Warn(this, QStringLiteral("订制对象必须选择一个"), kWarning);
        return TSaveOutcome::Stopped;
    }
    values.way = WayCode({cxCheckBox1->isChecked(), cxCheckBox2->isChecked(), cxCheckBox3->isChecked()});
    if (values.way == 0) {
        AppMessage::Warn(this, QStringLiteral("订制方式必须选择一个"), kWarning);
        return TSaveOutcome::Stopped;
    }
    values.round = RoundCode(rbAllInforb1->isChecked(), rbAllInforb2->isChecked());
    // The type is the first character of the line or temporary constant, as a one-character
    // string.
    values.type = std::string(1, rbAllInfo2->isChecked() ? *kLineType : *kTemporaryType);
    values.userId = SessionUserId;
    values.startArea = start.toStdString();
    values.arrivedArea = arrived.toStdString();
    values.now = DateTimeText();

    if (m_orderId > 0) {
        // A line subscription already changed once is refused, with a message naming the hot line;
        // temporary subscriptions can be edited again.
        if (values.type == kLineType && m_updateNumber > 0) {
            AppMessage::Warn(
                this, QString::fromStdString(ChangedOnceText(AppSettings().HotLine.toStdString())), kWarning);
            return TSaveOutcome::Failed;
        }
        const auto statement = UpdateStatement(values, std::to_string(m_orderId));
        // A statement that cannot be built counts as a failure, the same as a failed update.
        return statement && m_server.Call().Exec(*statement) ? TSaveOutcome::Saved : TSaveOutcome::Failed;
    }
    // Only new subscriptions go through the quota and coin rules.
    return Insert(values);
}

TfrmEditOrder::TSaveOutcome TfrmEditOrder::Insert(const OrderQueries::TOrderValues& values)
{
    using namespace OrderQueries;
    TRuleSources sources;
    // The sources are lambdas, so each query runs only if CheckInsert calls it.
    sources.coin = [this] { return m_server.Call().Value(CoinQuery(SessionUserId), "coin"); };
    sources.lineCount = [this] { return m_server.Call().Value(LineCountQuery(SessionUserId), "Sumcount"); };
    sources.setting = [](const std::string& code) { return SysSetupValue(code); };

    const TInsertCheck check =
        CheckInsert(values.type == kTemporaryType, cxCheckBox1->isChecked(), SessionGradeId, sources);
    switch (check.verdict) {
        case TInsertVerdict::Insert:
            break;
        case TInsertVerdict::NoRight:
            AppMessage::Warn(this, QStringLiteral("普通会员无此权限"), kWarning);
            return TSaveOutcome::Failed;
        case TInsertVerdict::OverQuota:
            AppMessage::Warn(this, QStringLiteral("您的线路订制已经超过订制的数量。只能订制临时订制"),
                             kWarning);
            return TSaveOutcome::Failed;
        case TInsertVerdict::ShortOfCoins:
            AppMessage::Show(this, QStringLiteral("您的Kestrix币余额不足,不能订制！"),
                             QStringLiteral("提示"));
            return TSaveOutcome::Failed;
        case TInsertVerdict::TempShortOfCoins:
            // No message here; btnSaveClick shows the general failure message.
            return TSaveOutcome::Failed;
        case TInsertVerdict::BadNumber:
            AppMessage::Warn(this,
                             QStringLiteral("'%1' is not a valid integer value")
                                 .arg(QString::fromStdString(check.badValue)),
                             QStringLiteral("错误"));
            // Stopped rather than Failed, so only this error box appears.
            return TSaveOutcome::Stopped;
    }
    const auto statement = InsertStatement(values);
    return statement && m_server.Call().Exec(*statement) ? TSaveOutcome::Saved : TSaveOutcome::Failed;
}
