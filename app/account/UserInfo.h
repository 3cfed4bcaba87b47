#pragma once
// "修改资料": the logged-in user's company and contact data. Read from the server on showing
// (and mirrored into the local cache), saved to the server's T_User and T_UserInfo and to the
// cache by "提交", read again by "重置". "提交" is off until a read has succeeded. The three area lists
// cascade province -> city -> county from the cache. User-interface thread only; server calls block for the
// plug-in caller's task time-out at most.
#include "ProfileQueries.h"
#include "ServerDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTextEdit;
class TRecordSet;

class TFrmUserInfo : public TServerDialog {
public:
    static constexpr const char* kLoadFailed = "资料读取失败，请稍后再试。";

    explicit TFrmUserInfo(QWidget* parent = nullptr);

    void FormShow() override;
    void ShowProvinces();
    // The children of the selected province / city.
    void ShowCity(int provinceId);
    void ShowCounty(int cityId);
    void cbbProvincesPropertiesChange();
    void cbbCityPropertiesChange();
    void btnSaveClick();
    void btnResetClick();

    QLineEdit* cxtxtdtCompanyName = nullptr;
    QLineEdit* cxtxtdtBusinessLicense = nullptr;
    QTextEdit* cxrchdtRemark = nullptr;
    QLineEdit* cxtxtdtLinkPerson = nullptr;
    QLineEdit* cxtxtdtAddress = nullptr;
    QLineEdit* cxtxtdtLinkPhone = nullptr;
    QLineEdit* cxtxtdtMobile = nullptr;
    QLineEdit* cxtxtdtEmail = nullptr;
    QLineEdit* cxtxtdtFax = nullptr;
    QLineEdit* cxtxtdtQQ = nullptr;
    QLineEdit* cxtxtdtUrl = nullptr;
    QComboBox* cbbProvinces = nullptr;
    QComboBox* cbbCity = nullptr;
    QComboBox* cbbRegion = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnReset = nullptr;

    // What the edits and lists hold now.
    ProfileQueries::TProfileFields Fields() const;
    ProfileQueries::TAreaIds Areas() const;

private:
    // The joined row; false (logged) when it could not be read.
    bool Load(TRecordSet& row);
    void Fill(const ProfileQueries::TProfileFields& fields, const ProfileQueries::TAreaIds& areas);
    // Says the read failed; "提交" stays off while no read has succeeded.
    void RefuseUnloaded();

    bool m_loaded = false;
};
