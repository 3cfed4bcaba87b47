#pragma once
// TfrmOrderDetail: shows one subscription read from the server. The opener sets OrderIdText and
// shows it modally; a row that cannot be read is logged and the window stays empty.
// User-interface thread only.
#include "OrderQueries.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class TfrmOrderDetail : public QDialog {
public:
    explicit TfrmOrderDetail(QWidget* parent = nullptr);

    // Set by the opener before showing.
    QString OrderIdText;

    void FormShow();
    void btnResetClick();

    void SetServer(TDllPlugin* plugin, TUserConnection* connection);

    QLabel* cxlblStartAddress = nullptr;
    QLabel* cxlblEndAddress = nullptr;
    QLabel* cxlblType = nullptr;
    QLabel* cxlblOrderObject = nullptr;
    QLabel* cxlblOrderWay = nullptr;
    QLabel* cxlblIsRound = nullptr;
    QLabel* cxlblEndTimeCaption = nullptr;  // "结束时间："
    QLabel* cxlblEndTime = nullptr;
    QPushButton* btnReset = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    OrderQueries::TServer m_server;
};
