/*
 * Builds a one-row bar with a label, a clear button, a collapse check box and a refresh button,
 * and turns their clicks into calls of the OnClear, OnCollapse and OnRefresh members. ShowState
 * gets the label text from a TMainListState through Summary and shows or hides the label and the
 * clear button together. ShowCollapse sets the check box silently, so only the user's toggles
 * reach OnCollapse.
 */
#include "MainFilterBar.h"

#include "DataHelpers.h"
#include "MainListQueries.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

TMainFilterBar::TMainFilterBar(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    const auto button = [this, layout](const QString& text, const char* name, const QString& tip,
                                       std::function<void()>& handler) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(QLatin1String(name));
        made->setToolTip(tip);
        // The slot captures the member std::function by reference and tests it at click time, so
        // callbacks assigned after construction are the ones called; an unset one makes the click
        // do nothing.
        connect(made, &QPushButton::clicked, this, [&handler] {
            if (handler) handler();
        });
        layout->addWidget(made);
        return made;
    };
    lblFilter = new QLabel(this);
    lblFilter->setObjectName(QStringLiteral("lblFilter"));
    lblFilter->setStyleSheet(QStringLiteral("color: #8a4b08;"));
    layout->addWidget(lblFilter);
    btnClearFilter =
        button(QStringLiteral("清除筛选"), "btnClearFilter", QStringLiteral("显示本类全部信息"), OnClear);
    layout->addStretch(1);
    chkCollapse = new QCheckBox(QStringLiteral("合并相同信息"), this);
    chkCollapse->setObjectName(QStringLiteral("chkCollapse"));
    chkCollapse->setToolTip(
        QStringLiteral("同一发布人一天内重复发布的相同路线、货物或车辆只显示一行，点击“N条”展开"));
    connect(chkCollapse, &QCheckBox::toggled, this, [this](bool on) {
        if (OnCollapse) OnCollapse(on);
    });
    layout->addWidget(chkCollapse);
    btnRefresh = button(QStringLiteral("刷新"), "btnRefresh", QStringLiteral("重新显示列表 (F5)"), OnRefresh);
    lblFilter->hide();
    btnClearFilter->hide();
}

QString TMainFilterBar::Summary(const TMainListState& state)
{
    const auto areaName = [](int id) {
        // Area id 0 means no restriction on that end and reads "全国".
        return id ? QString::fromStdString(GetAreaNameById(id)) : QStringLiteral("全国");
    };
    QString text;
    const bool filtered = !state.Filter.trimmed().isEmpty();
    // A search shows its lead areas even with a blank filter when the result came from the server.
    // For example, a filter holding "StartArea in( 5,6)" and no arrival part reads "搜索：" + area 5
    // + " → 全国".
    if (state.SearchActive && (filtered || state.InServerMode())) {
        const auto [start, arrived] = MainListQueries::FilterLeadAreas(state.Filter.toStdString());
        text = QStringLiteral("搜索：") + areaName(start) + QStringLiteral(" → ") + areaName(arrived);
    } else if (filtered) {
        text = QStringLiteral("出发地：") + state.ScopeName;
    }
    if (state.InServerMode()) text += QStringLiteral("（服务器上一周内的结果）");
    return text;
}

void TMainFilterBar::ShowState(const TMainListState& state)
{
    const QString summary = Summary(state);
    // The label and the clear button appear together, and only when Summary has something to say.
    lblFilter->setText(summary.isEmpty() ? QString() : QStringLiteral("当前筛选 ") + summary);
    lblFilter->setVisible(!summary.isEmpty());
    btnClearFilter->setVisible(!summary.isEmpty());
}

void TMainFilterBar::ShowCollapse(bool on)
{
    const QSignalBlocker blocker(chkCollapse);
    chkCollapse->setChecked(on);
}
