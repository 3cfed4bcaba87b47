#pragma once
// TFrmProvince: the tree of one map region (its cities and their counties). A double-click on a
// node picks it and closes the window; the map window (its owner) reads Picked() afterwards.
// Closing it any other way picks nothing. User-interface thread only.
#include "AreaPick.h"

#include <QDialog>

#include <optional>

class QTreeWidget;
class QTreeWidgetItem;

class TFrmProvince : public QDialog {
public:
    explicit TFrmProvince(QWidget* parent = nullptr);

    // The map name that was clicked; set before showing.
    QString ProvinceName;

    // "选择地区：" and the region's name; the plain words before one is set.
    static QString Caption(const QString& provinceName);

    void FormShow();
    void tv1DblClick();

    const std::optional<AreaPick::TAreaPick>& Picked() const { return m_picked; }

    QTreeWidget* tv1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    AreaPick::TAreaNode m_root;
    std::optional<AreaPick::TAreaPick> m_picked;
};
