#pragma once
// TEditCarform: publishes a new vehicle source ("发布车源") or changes one of the user's own (the
// opener titles it "编辑车源"). A new entry also gets a short copy in the local cache. See
// TEditFormBase for opening, picking and submitting.
#include "EditWindows.h"

class QComboBox;

class TEditCarform : public TEditFormBase {
public:
    explicit TEditCarform(QWidget* parent = nullptr);

    void FormShow() override;
    void ddlDataBind();
    void btnSaveClick() override;
    void btnResetClick() override;

    PublishQueries::TCarInput Input() const;

    QLineEdit* cxtxtdtTitle = nullptr;
    QLineEdit* cxtxtdtLinkUser = nullptr;
    QLineEdit* cxtxtdtPhone = nullptr;  // the mobile number ("手机：")
    QLineEdit* cxtxtdtTel = nullptr;    // the phone number ("联系电话：")
    QPlainTextEdit* cxmRemark = nullptr;
    QComboBox* cbbResend = nullptr;
    QComboBox* cbbNum = nullptr;

protected:
    QPlainTextEdit* PhraseTarget() const override { return cxmRemark; }

private:
    void FillFrom(const TRecordSet& entry);
};
