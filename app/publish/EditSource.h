#pragma once
// TEditSourceform: publishes a new cargo source ("发布货源") or changes one of the user's own
// (the opener titles it "编辑货源"). A new entry also gets a short copy in the local cache, so the
// user's own list shows it at once. See TEditFormBase for opening, picking and submitting.
#include "EditWindows.h"

class QComboBox;

class TEditSourceform : public TEditFormBase {
public:
    explicit TEditSourceform(QWidget* parent = nullptr);

    void FormShow() override;
    void ddlDataBind();
    void btnSaveClick() override;
    void btnResetClick() override;

    // The fields as the submit reads them.
    PublishQueries::TSourceInput Input() const;

    QComboBox* cbbName = nullptr;
    QLineEdit* cxtxtdtLinkPerson = nullptr;
    QLineEdit* cxtxtdtMobile = nullptr;
    QLineEdit* cxtxtdtPhone = nullptr;
    QPlainTextEdit* cxrchdtRemark = nullptr;
    QComboBox* cbbIsAuto = nullptr;
    QComboBox* cbbNum = nullptr;

protected:
    QPlainTextEdit* PhraseTarget() const override { return cxrchdtRemark; }

private:
    void FillFrom(const TRecordSet& entry);
};
