#pragma once
// TEditSpecialform: publishes a new special line ("发布专线") or changes one of the user's own
// (the opener titles it "编辑专线"), with a contact block for each end. Nothing is kept in the
// local cache; a change keeps the line's AddTime. See TEditFormBase for opening, picking and
// submitting. The phrase button and list exist but stay hidden.
#include "EditWindows.h"

class QComboBox;

class TEditSpecialform : public TEditFormBase {
public:
    explicit TEditSpecialform(QWidget* parent = nullptr);

    void FormShow() override;
    void ddlDataBind();
    void btnSaveClick() override;
    void btnResetClick() override;

    PublishQueries::TSpecialInput Input() const;
    // The AddTime of the loaded entry (empty for a new one).
    const std::string& LoadedAddTime() const { return m_addTime; }

    QLineEdit* cxtxtdtSpecialName = nullptr;
    QLineEdit* cxtxtdtLinkAddress1 = nullptr;
    QLineEdit* cxtxtdtLinkPerson1 = nullptr;
    QLineEdit* cxtxtdtPhone1 = nullptr;
    QLineEdit* cxtxtdtMobile1 = nullptr;
    QLineEdit* cxtxtdtLInkAddress2 = nullptr;
    QLineEdit* cxtxtdtLinkPerson2 = nullptr;
    QLineEdit* cxtxtdtPhone2 = nullptr;
    QLineEdit* cxtxtdtLinkMobile2 = nullptr;
    QComboBox* cbbSourceType = nullptr;
    QComboBox* cbbSourceWay = nullptr;
    QLineEdit* cxtxtdtPrice = nullptr;
    QLineEdit* cxtxtdtTime = nullptr;
    QLineEdit* cxtxtdtNeed = nullptr;
    QLineEdit* cxtxtdtStop = nullptr;
    QPlainTextEdit* cxrchdtRemark = nullptr;

protected:
    QPlainTextEdit* PhraseTarget() const override { return cxrchdtRemark; }

private:
    void FillFrom(const TRecordSet& entry);

    std::string m_addTime;
};
