#pragma once
// TFrmSpeciaDetail ("专线信息"): one special line of T_SpecialLine with its publisher. The
// departure end is on the left, the arrival end on the right; no area names are shown.
#include "DetailWindow.h"

class TFrmSpeciaDetail : public TFrmDetailBase {
public:
    explicit TFrmSpeciaDetail(QWidget* parent = nullptr);

    QLabel* cxlblLineName = nullptr;
    QLabel* cxlblStartMan = nullptr;
    QLabel* cxlblArrivedMan = nullptr;
    QLabel* cxlblStartPhone = nullptr;
    QLabel* cxlblArrivedPhone = nullptr;
    QLabel* cxlblStartMobile = nullptr;
    QLabel* cxlblArrivedMobile = nullptr;
    QLabel* cxlblStartUrl = nullptr;
    QLabel* cxlblArrivedUrl = nullptr;
    QLabel* cxlblTakeTime = nullptr;
    QLabel* cxlblPackWay = nullptr;
    QLabel* cxlblRequirement = nullptr;
    QLabel* cxlblExpressPrice = nullptr;
    QLabel* cxlblCargoType = nullptr;
    QLabel* cxlblPass = nullptr;
    QLabel* cxlblAddTime = nullptr;
    QTextEdit* cxrchdtIntroductions = nullptr;

protected:
    void FillEntry(const TRecordSet& entry) override;
    QString BookmarkTitle() const override;
};
