/*
 * Builds the two-page settings dialog and carries out its two submits. FormShow reads the login's
 * start options, and where its password is kept, through a TLoginStore that is made on first use.
 * "提交" on the first page writes the options and then applies the autostart entry; it closes with
 * accept only when both succeed. "提交" on the second page checks the three typed passwords against
 * the session password, changes the password on the server, and then updates the session password
 * and the remembered login. Both cancel buttons reject the dialog.
 */
#include "SystemSet.h"

#include "AccountSettings.h"
#include "AppMessage.h"
#include "DataModuleCell.h"
#include "LoginStore.h"
#include "Settings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QPushButton* SystemSetButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // Not an auto-default button, so pressing Enter in an edit does not click whichever button
    // last had focus.
    button->setAutoDefault(false);
    return button;
}

QLineEdit* PasswordEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The stretch in front takes the spare width, so both buttons sit at the right end of the row.
QHBoxLayout* ButtonRow(QPushButton* save, QPushButton* cancel)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(save);
    row->addWidget(cancel);
    return row;
}

}  // namespace

TFrmSystemSet::TFrmSystemSet(QWidget* parent) : TServerDialog(parent)
{
    setWindowTitle(QStringLiteral("系统设置"));
    pgcSettings = new QTabWidget(this);

    auto* system = new QWidget(pgcSettings);
    chkRememberPwd = new QCheckBox(QStringLiteral("记住密码"), system);
    chkAutoLogin = new QCheckBox(QStringLiteral("自动登录"), system);
    chkStartUp = new QCheckBox(QStringLiteral("开机启动"), system);
    lblPwdPlace = new QLabel(system);
    lblPwdPlace->setObjectName(QStringLiteral("lblPwdPlace"));
    btnSave1 = SystemSetButton(QStringLiteral("提交"), "btnSave1", system);
    btnCancel1 = SystemSetButton(QStringLiteral("取消"), "btnCancel1", system);
    auto* systemLayout = new QVBoxLayout(system);
    systemLayout->addWidget(chkRememberPwd);
    systemLayout->addWidget(chkAutoLogin);
    systemLayout->addWidget(chkStartUp);
    systemLayout->addWidget(lblPwdPlace);
    systemLayout->addStretch();
    systemLayout->addLayout(ButtonRow(btnSave1, btnCancel1));
    pgcSettings->addTab(system, QStringLiteral("系统管理"));

    auto* password = new QWidget(pgcSettings);
    // Each object name equals its member name, so findChild with that name reaches the widget.
    cxtxtdtOldPwd = PasswordEdit("cxtxtdtOldPwd", password);
    cxtxtdtNewPwd = PasswordEdit("cxtxtdtNewPwd", password);
    cxtxtdtRPwd = PasswordEdit("cxtxtdtRPwd", password);
    btnSave2 = SystemSetButton(QStringLiteral("提交"), "btnSave2", password);
    btn1 = SystemSetButton(QStringLiteral("取消"), "btn1", password);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("原密码："), cxtxtdtOldPwd);
    form->addRow(QStringLiteral("新密码："), cxtxtdtNewPwd);
    form->addRow(QStringLiteral("重复密码："), cxtxtdtRPwd);
    auto* passwordLayout = new QVBoxLayout(password);
    passwordLayout->addLayout(form);
    passwordLayout->addStretch();
    passwordLayout->addLayout(ButtonRow(btnSave2, btn1));
    pgcSettings->addTab(password, QStringLiteral("修改密码"));

    // The lambdas drop clicked's bool argument and call the handlers with none.
    connect(btnSave1, &QPushButton::clicked, this, [this] { btnSave1Click(); });
    connect(btnCancel1, &QPushButton::clicked, this, [this] { btnCancel1Click(); });
    connect(btnSave2, &QPushButton::clicked, this, [this] { btnSave2Click(); });
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pgcSettings);
    resize(380, 260);
}

TFrmSystemSet::~TFrmSystemSet() = default;

// Only the plug-in goes to the base. The registry is kept in m_users; while it is null,
// btnSave2Click falls back to the data module's at click time.
void TFrmSystemSet::SetServer(TDllPlugin* plugin, TUserManage* users)
{
    // The plug-in caller works over its own connection.
    TServerDialog::SetServer(plugin, nullptr);
    m_users = users;
}

TLoginStore& TFrmSystemSet::Store()
{
    // The store is made on first use, not in the constructor, so a secret store given through
    // SetSecretStore before the first show or submit is the one it receives. One given later does
    // not reach the store already made.
    if (!m_store) m_store = std::make_unique<TLoginStore>(Settings::ProgramDirectory(), m_secrets);
    return *m_store;
}

void TFrmSystemSet::FormShow()
{
    const AccountSettings::TStartOptions options =
        AccountSettings::ReadOptions(Store(), QString::fromStdString(SessionLoginName));
    chkRememberPwd->setChecked(options.pwdState);
    chkAutoLogin->setChecked(options.isLoginAudo);
    chkStartUp->setChecked(options.starten);
    // Only the Keyring place gets the keyring text; every other place is labelled as the local
    // configuration file.
    const bool inKeyring = Store().PasswordPlace(QString::fromStdString(SessionLoginName)) ==
                           TLoginStore::TPasswordPlace::Keyring;
    lblPwdPlace->setText(inKeyring ? QStringLiteral("密码保存在系统钥匙环中")
                                   : QStringLiteral("密码保存在本机配置文件中"));
}

void TFrmSystemSet::btnSave1Click()
{
    // The boxes go in the same field order that FormShow reads them in: remember password,
    // automatic login, start with the system.
    const AccountSettings::TStartOptions options{chkRememberPwd->isChecked(), chkAutoLogin->isChecked(),
                                                 chkStartUp->isChecked()};
    // Options are written first. If writing fails, the || stops there and the autostart entry is
    // not touched.
    const bool written =
        AccountSettings::WriteOptions(Store(), QString::fromStdString(SessionLoginName), options);
    // No usable autostart folder is passed over, as a missing Run key would be.
    if (!written || m_startup.Apply(options.starten) == TStartupEntry::TResult::Failed) {
        AppMessage::Show(this, QStringLiteral("提交失败!"));
        return;
    }
    AppMessage::Show(this, QStringLiteral("提交成功!"));
    accept();
}

void TFrmSystemSet::btnSave2Click()
{
    using AccountSettings::TPasswordCheck;
    // The three edits go in untrimmed and are compared with SessionPassword.
    const TPasswordCheck check = AccountSettings::CheckPasswords(cxtxtdtOldPwd->text(), cxtxtdtNewPwd->text(),
                                                                 cxtxtdtRPwd->text(), SessionPassword);
    if (check != TPasswordCheck::Ok) {
        AppMessage::Show(this, AccountSettings::CheckMessage(check));
        // Which edits are emptied depends on the result: a wrong current password clears only the
        // old edit, and a mismatch clears the new and repeated ones. Any other refusal keeps all
        // three.
        if (check == TPasswordCheck::CurrentWrong) cxtxtdtOldPwd->clear();
        if (check == TPasswordCheck::Different) {
            cxtxtdtNewPwd->clear();
            cxtxtdtRPwd->clear();
        }
        return;
    }

    TServerCall server = m_server.Call();
    // Uses the registry given to SetServer, else the data module's, else null, which makes the
    // change fail below.
    TUserManage* users = m_users ? m_users : (DataModule1 ? DataModule1->UserManage1 : nullptr);
    const QString newPassword = cxtxtdtNewPwd->text().trimmed();
    // With no plug-in or no registry, the || stops before ChangePassword, so nothing reaches the
    // server.
    if (!m_server.Plugin() || !users ||
        AccountSettings::ChangePassword(server, *users, SessionLoginName, SessionUserId, SessionPassword,
                                        newPassword.toStdString()) !=
            AccountSettings::TPasswordResult::Changed) {
        AppMessage::Show(this, QStringLiteral("密码修改失败！"));
        return;
    }
    // The session password changes only after the server reports Changed, so a later change on
    // this tab is checked against the new one.
    SessionPassword = newPassword.toStdString();
    // The remember and auto-login boxes go as they stand now, even if the first page was never
    // submitted. The start-up option is passed as false here.
    AccountSettings::RememberChange(Store(), QString::fromStdString(SessionLoginName), newPassword,
                                    {chkRememberPwd->isChecked(), chkAutoLogin->isChecked(), false});
    // The typed passwords are emptied before the dialog closes, so they are not shown if the same
    // dialog is opened again.
    cxtxtdtOldPwd->clear();
    cxtxtdtNewPwd->clear();
    cxtxtdtRPwd->clear();
    AppMessage::Show(this, QStringLiteral("密码修改成功!"));
    accept();
}
