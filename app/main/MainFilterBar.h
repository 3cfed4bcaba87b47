#pragma once
// TMainFilterBar: the band between the kind selectors and the grid of the main window's lists. On
// the left the summary of the active area filter or search (and of a one-week server result on
// screen) with "清除筛选", both hidden while nothing narrows the list; on the right the
// "合并相同信息" switch and "刷新". It shows what it is told and reports the user's clicks; the
// lists own the state. User-interface thread only.
#include "MainListState.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

class TMainFilterBar : public QWidget {
public:
    explicit TMainFilterBar(QWidget* parent);

    // What narrows the list the state describes ("出发地：江苏省", "搜索：南京市 → 上海",
    // "（服务器上一周内的结果）" after a server result); empty when nothing does.
    static QString Summary(const TMainListState& state);

    // The summary of the state, or nothing.
    void ShowState(const TMainListState& state);
    // Sets the switch without reporting it.
    void ShowCollapse(bool on);

    std::function<void()> OnClear;
    std::function<void(bool on)> OnCollapse;
    std::function<void()> OnRefresh;

    QLabel* lblFilter = nullptr;
    QPushButton* btnClearFilter = nullptr;
    QCheckBox* chkCollapse = nullptr;
    QPushButton* btnRefresh = nullptr;
};
