/*
 * Shows one subscription as a column of read-only caption and value labels. The constructor lays
 * out the label pairs and a close button. FormShow fetches the row whose ID is OrderIdText with
 * OrderQueries::RowQuery through the dialog's server call. It then turns area ids and codes into
 * display text and fills the labels. A failed or empty read is logged, and the labels are left as
 * they were.
 */
#include "OrderDetail.h"

#include "DataHelpers.h"
#include "RecordSet.h"
#include "VxMisc.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TfrmOrderDetail::TfrmOrderDetail(QWidget* parent) : TServerDialog(parent)
{
    setWindowTitle(QStringLiteral("查看订制"));
    setMinimumWidth(420);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    int row = 0;
    // Adds one caption/value pair on the next grid row and returns the value label. The caption
    // label is handed back only when asked for; the end-time row needs it so FormShow can hide
    // both labels.
    const auto add = [this, grid, &row](const char* caption, const char* name,
                                        QLabel** captionLabel = nullptr) {
        auto* title = new QLabel(QString::fromUtf8(caption), this);
        title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        title->setStyleSheet(QStringLiteral("color: #555;"));
        auto* value = new QLabel(this);
        value->setObjectName(QLatin1String(name));
        // Plain text means a field from the server is never rendered as rich text. Selectable
        // means the user can copy it.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(title, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
        if (captionLabel) *captionLabel = title;
        return value;
    };
    cxlblStartAddress = add("出发地：", "cxlblStartAddress");
    cxlblEndAddress = add("到达地：", "cxlblEndAddress");
    cxlblType = add("订制类型：", "cxlblType");
    cxlblOrderObject = add("订制对象：", "cxlblOrderObject");
    cxlblOrderWay = add("订制方式：", "cxlblOrderWay");
    cxlblIsRound = add("路线往返：", "cxlblIsRound");
    cxlblEndTime = add("结束时间：", "cxlblEndTime", &cxlblEndTimeCaption);
    grid->setColumnStretch(1, 1);

    btnReset = new QPushButton(QStringLiteral("关　闭"), this);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnReset);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addLayout(grid);
    layout->addSpacing(12);
    layout->addLayout(buttons);
}

void TfrmOrderDetail::FormShow()
{
    TRecordSet row;
    TServerCall server = m_server.Call();
    // The ID is trimmed before it is quoted. A call that fails and a call that returns no row both
    // take the logging path.
    const bool fetched = server.Rows(OrderQueries::RowQuery(OrderIdText.trimmed().toStdString()), row);
    if (!fetched || row.IsEmpty()) {
        OrderQueries::LogReadFailure("OrderDetail", server.ErrorCode(), server.ErrorText());
        return;
    }
    row.First();
    // Every field is read as trimmed text for the code-to-text helpers below.
    const auto field = [&row](const char* name) { return TrimText(VariantText(row.FieldByName(name))); };
    const auto show = [](QLabel* label, const std::string& value) {
        label->setText(QString::fromStdString(value));
    };

    show(cxlblStartAddress, GetAreaFullName(field("StartArea")));
    show(cxlblEndAddress, GetAreaFullName(field("ArrivedArea")));
    const std::string type = field("Type");
    show(cxlblType, OrderQueries::KindText(type));
    show(cxlblOrderObject, OrderQueries::ObjectText(field("OrderObject")));
    show(cxlblOrderWay, OrderQueries::WayText(field("OrderWay")));
    show(cxlblIsRound, OrderQueries::RoundText(field("IsRound")));
    // Line subscriptions have no end time, so the caption and value are hidden for them; for the
    // other kind they are shown and filled. Visibility is set on each show because the same dialog
    // may be shown for either kind.
    const bool line = type == OrderQueries::kLineType;
    cxlblEndTimeCaption->setVisible(!line);
    cxlblEndTime->setVisible(!line);
    if (!line) show(cxlblEndTime, WithoutFraction(field("EndTime")));
}

void TfrmOrderDetail::btnResetClick()
{
    // The button captioned 关闭 only closes the dialog; nothing is saved.
    close();
}
