#pragma once
// TfrmOrderDetail: shows one subscription read from the server. The opener sets OrderIdText and
// shows it modally; a row that cannot be read is logged and the window stays empty.
// User-interface thread only.
#include "OrderQueries.h"
#include "ServerDialog.h"

#include <QString>

class QLabel;
class QPushButton;

class TfrmOrderDetail : public TServerDialog {
public:
    explicit TfrmOrderDetail(QWidget* parent = nullptr);

    // Set by the opener before showing.
    QString OrderIdText;

    void FormShow() override;
    void btnResetClick();

    QLabel* cxlblStartAddress = nullptr;
    QLabel* cxlblEndAddress = nullptr;
    QLabel* cxlblType = nullptr;
    QLabel* cxlblOrderObject = nullptr;
    QLabel* cxlblOrderWay = nullptr;
    QLabel* cxlblIsRound = nullptr;
    QLabel* cxlblEndTimeCaption = nullptr;  // "结束时间："
    QLabel* cxlblEndTime = nullptr;
    QPushButton* btnReset = nullptr;
};
