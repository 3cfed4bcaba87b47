#pragma once
// TFrmSourceDetail ("货源信息"): one cargo source of T_SourceInformation with its publisher.
#include "DetailWindow.h"

class TFrmSourceDetail : public TFrmDetailBase {
public:
    explicit TFrmSourceDetail(QWidget* parent = nullptr);

    QLabel* cxlblFoodName = nullptr;
    QLabel* cxlblAddress = nullptr;
    QTextEdit* cxrchdtInforNote = nullptr;

protected:
    void FillEntry(const TRecordSet& entry) override;
    QString BookmarkTitle() const override;
};
