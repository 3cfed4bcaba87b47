#pragma once
// "系统设置": page "系统管理" (remember password, automatic login, start with the system) and page
// "修改密码". The options live in the user's section of myini.ini (through TLoginStore); starting
// with the system is an XDG autostart entry (TStartupEntry). A password change asks for the
// current password and then goes to the server's T_User and to the middleware's user registry.
// User-interface thread only; the change blocks for the components' task time-outs at most.
#include "ServerDialog.h"
#include "StartupEntry.h"

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TLoginStore;
class TSecretStore;
class TUserManage;

class TFrmSystemSet : public TServerDialog {
public:
    explicit TFrmSystemSet(QWidget* parent = nullptr);
    ~TFrmSystemSet() override;

    void FormShow() override;
    void btnSave1Click();
    void btnCancel1Click() { reject(); }
    void btn1Click() { reject(); }
    void btnSave2Click();

    // Seams: the server components (not owned; null = the data module's), the autostart folders
    // and the keyring (not owned; null = the desktop's).
    void SetServer(TDllPlugin* plugin, TUserManage* users);
    void SetSecretStore(TSecretStore* secrets) { m_secrets = secrets; }
    void SetStartupEntry(const TStartupEntry& entry) { m_startup = entry; }

    QTabWidget* pgcSettings = nullptr;
    QCheckBox* chkRememberPwd = nullptr;  // "记住密码"
    QCheckBox* chkAutoLogin = nullptr;    // "自动登录"
    QCheckBox* chkStartUp = nullptr;      // "开机启动"
    QLabel* lblPwdPlace = nullptr;        // where the remembered password is kept
    QPushButton* btnSave1 = nullptr;
    QPushButton* btnCancel1 = nullptr;
    QLineEdit* cxtxtdtOldPwd = nullptr;
    QLineEdit* cxtxtdtNewPwd = nullptr;
    QLineEdit* cxtxtdtRPwd = nullptr;
    QPushButton* btnSave2 = nullptr;
    QPushButton* btn1 = nullptr;

private:
    TLoginStore& Store();

    std::unique_ptr<TLoginStore> m_store;
    TStartupEntry m_startup;
    TUserManage* m_users = nullptr;
    TSecretStore* m_secrets = nullptr;
};
