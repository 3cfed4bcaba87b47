#pragma once
// The login window: name and password, "记住密码" / "自动登录", links to the service's register
// and password pages, and the two steps of the login exchange on "登录". Shown modally by
// WindowManager::ShowLoginWindow; result 1 = logged in, 2 = cancelled (0 when closed).
//
// While an exchange runs the controls are disabled and a busy cursor and status text show it;
// the middleware's waits keep the window painting. A second exchange never starts meanwhile,
// and a close or "取消" during one takes effect when it has finished.

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TLoginStore;

class TLoginForm : public QDialog {
public:
    static constexpr int kLoggedIn = 1;
    static constexpr int kCancelled = 2;

    explicit TLoginForm(QWidget* parent = nullptr);
    ~TLoginForm() override;

    // How web pages are opened (QDesktopServices::openUrl unless set; tests record instead).
    using UrlOpener = std::function<void(const QUrl&)>;
    static void SetUrlOpener(UrlOpener opener);

    QLabel* imgBanner = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* bsknpswrdt = nullptr;
    QCheckBox* bsknchckrdbxPwd = nullptr;
    QCheckBox* bsknchckrdbxAuto = nullptr;
    QLabel* lbl2 = nullptr;  // "用户注册"
    QLabel* lbl1 = nullptr;  // "找回密码"
    QPushButton* btnLogin = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnTryUser = nullptr;
    QLabel* lblStatus = nullptr;

    bool Busy() const { return m_busy; }

    void btnLoginClick();
    void btnCancelClick();
    void btnTryUserClick() {}
    void edtNameChange();
    void bsknchckrdbxAutoClick();
    void lbl2Click();
    void lbl1Click();

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void SetBusy(bool busy);
    // True when the exchange may go on; false when the window was asked to close meanwhile.
    bool StillWanted();

    std::unique_ptr<TLoginStore> m_store;
    bool m_busy = false;
    bool m_cancelRequested = false;
    bool m_filling = false;
};
