#pragma once
// TfrmEditOrder: adds or edits one subscription. The opener sets OrderIdText (empty for a new
// one) and, when adding, IsTemporary and the caption, then shows it modally. Saving validates
// the fields, applies the change-once rule of line subscriptions or, for a new subscription, the
// quota and coin rules (OrderQueries::CheckInsert), and writes the row on the server. Areas are
// picked on the map (CallerCode "11" and "12"). User-interface thread only.
#include "AreaField.h"
#include "OrderQueries.h"
#include "ServerDialog.h"

#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmEditOrder : public TServerDialog {
public:
    explicit TfrmEditOrder(QWidget* parent = nullptr);

    // Set by the opener before showing.
    QString OrderIdText;
    bool IsTemporary = false;

    void FormShow() override;
    void BindOrderInfo();
    void btnSaveClick();
    void btnResetClick();
    void btn3Click();
    void btn4Click();

    // What the last save did: written, refused or failed ("提交失败"), or stopped before the
    // rules (a validation warning or a setting that is no number).
    static constexpr const char* kLoadFailed = "订制信息读取失败，请稍后再试。";
    enum class TSaveOutcome { None, Saved, Failed, Stopped };
    TSaveOutcome LastSave() const { return m_lastSave; }
    int OrderId() const { return m_orderId; }

    TAreaField* cxtxtdtStartAddress = nullptr;
    TAreaField* cxtxtdtEndAddress = nullptr;
    QLabel* cxlblStartAddress = nullptr;  // hidden: the area codes
    QLabel* cxlblEndAddress = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;
    QCheckBox* cxchckbx1 = nullptr;        // 货源
    QCheckBox* cxchckbx2 = nullptr;        // 车源
    QCheckBox* cxCheckBox1 = nullptr;      // 手机短信
    QCheckBox* cxCheckBox2 = nullptr;      // 邮件
    QCheckBox* cxCheckBox3 = nullptr;      // 站内短信
    QRadioButton* rbAllInforb1 = nullptr;  // 单程
    QRadioButton* rbAllInforb2 = nullptr;  // 返程
    QRadioButton* rbAllInforb3 = nullptr;  // 往返
    QRadioButton* rbAllInfo2 = nullptr;    // 线路订制 (not shown)
    QRadioButton* rbAllInfo3 = nullptr;    // 临时订制 (not shown)
    QLabel* cxlbl10 = nullptr;             // price note
    QPushButton* btnSave = nullptr;
    QPushButton* btnReset = nullptr;

private:
    TSaveOutcome Save();
    TSaveOutcome Insert(const OrderQueries::TOrderValues& values);
    void ApplyTemporary();
    void ApplyLine();

    int m_orderId = 0;
    int m_startCode = 0;
    int m_arrivedCode = 0;
    int m_updateNumber = 0;
    TSaveOutcome m_lastSave = TSaveOutcome::None;
};
