#pragma once
// TFrmCarSourceDetail ("车源信息"): one vehicle source of T_CarInformation with its publisher.
#include "DetailWindow.h"

class TFrmCarSourceDetail : public TFrmDetailBase {
public:
    explicit TFrmCarSourceDetail(QWidget* parent = nullptr);

    QLabel* cxlblTitle = nullptr;
    QLabel* cxlblIsArea = nullptr;
    QTextEdit* cxrchdtCarNote = nullptr;

protected:
    void FillEntry(const TRecordSet& entry) override;
    QString BookmarkTitle() const override;
};
