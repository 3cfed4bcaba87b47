/*
 * Builds and drives the login dialog. The constructor lays out a drawn banner above a grid of
 * fields, wires the controls to their handler methods and centres the window. btnLoginClick runs
 * the two exchange steps through DataModule1 between SetBusy(true) and SetBusy(false). While busy,
 * btnCancelClick and reject only record the request, and StillWanted closes the dialog after each
 * step returns. A successful login updates the remembered-accounts store before done(kLoggedIn).
 * Link labels open service pages through an opener that can be replaced.
 */
#include "LoginForm.h"

#include "AppMessage.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "Login.h"
#include "LoginStore.h"
#include "Settings.h"
#include "UserConnection.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kNotReached = QStringLiteral("对不起，连接服务器失败，请先配置联网参数后再试");

// A function-local static, so one opener is shared by every form and can be set before any form
// exists; an empty function means the desktop default.
TLoginForm::UrlOpener& Opener()
{
    static TLoginForm::UrlOpener opener;
    return opener;
}

void OpenPage(const QString& page)
{
    // The page path is appended to MainSite as plain text, with no separator added.
    const QUrl url(AppSettings().MainSite + page);
    if (const auto& opener = Opener()) {
        opener(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

// The pixmap starts uninitialized, so the gradient fill must cover it before anything else is
// drawn. The vehicle is placed from the bottom-right corner and the text from the top-left.
QPixmap BannerPixmap(int width, int height)
{
    QPixmap pixmap(width, height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(0x2c, 0x62, 0x96));
    sky.setColorAt(1, QColor(0x4a, 0x8c, 0xc4));
    p.fillRect(pixmap.rect(), sky);

    // A road towards the horizon and a lorry on it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 28));
    QPainterPath road;
    road.moveTo(width * 0.55, height);
    road.lineTo(width * 0.80, height * 0.30);
    road.lineTo(width * 0.84, height * 0.30);
    road.lineTo(width * 1.02, height);
    p.drawPath(road);
    // With the 96-pixel height used here, the body's top sits at y 46; wheel centres at 78 with
    // radius 6 reach y 84, inside the banner.
    const qreal x = width - 150, y = height - 50;
    p.setBrush(QColor(255, 255, 255, 215));
    p.drawRoundedRect(QRectF(x, y, 74, 30), 3, 3);
    p.drawRoundedRect(QRectF(x + 78, y + 9, 30, 21), 4, 4);
    p.setBrush(QColor(0x23, 0x30, 0x3d));
    for (qreal wheel : {x + 14, x + 58, x + 94}) p.drawEllipse(QPointF(wheel, y + 32), 6, 6);

    p.setPen(Qt::white);
    QFont title = p.font();
    title.setPointSizeF(20);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(22, 14, width - 40, 36), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("KestrixCargodex"));
    QFont sub = p.font();
    sub.setPointSizeF(10.5);
    sub.setBold(false);
    p.setFont(sub);
    p.setPen(QColor(255, 255, 255, 220));
    p.drawText(QRectF(24, 52, width - 40, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("货源 · 车源 · 专线  物流信息服务"));
    return pixmap;
}

QLabel* LinkLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", "link");
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

}  // namespace

void TLoginForm::SetUrlOpener(UrlOpener opener)
{
    Opener() = std::move(opener);
}

// The fixed-size hint together with SetFixedSize on the layout keeps the dialog from being
// resized. The store is built before BuildControls, and edtNameChange reads from it.
TLoginForm::TLoginForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_store(std::make_unique<TLoginStore>(Settings::ProgramDirectory()))
{
    setWindowTitle(QStringLiteral("登录"));
    BuildControls();
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The lambdas drop the signal arguments, such as the clicked flag and the new text.
    connect(btnLogin, &QPushButton::clicked, this, [this] { btnLoginClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnTryUser, &QPushButton::clicked, this, [this] { btnTryUserClick(); });
    connect(edtName, &QLineEdit::textChanged, this, [this] { edtNameChange(); });
    connect(bsknchckrdbxAuto, &QCheckBox::clicked, this, [this] { bsknchckrdbxAutoClick(); });

    // Sized first, so frameGeometry already has its final size when it is centred.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TLoginForm::~TLoginForm()
{
    // A form destroyed in the middle of an exchange still pops its wait cursor from Qt's
    // override-cursor stack.
    if (m_busy) QApplication::restoreOverrideCursor();
}

void TLoginForm::BuildControls()
{
    constexpr int kWidth = 440;
    imgBanner = new QLabel(this);
    imgBanner->setPixmap(BannerPixmap(kWidth, 96));
    imgBanner->setFixedSize(kWidth, 96);

    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    bsknpswrdt = new QLineEdit(this);
    bsknpswrdt->setObjectName(QStringLiteral("bsknpswrdt"));
    bsknpswrdt->setEchoMode(QLineEdit::Password);
    bsknchckrdbxPwd = new QCheckBox(QStringLiteral("记住密码"), this);
    bsknchckrdbxAuto = new QCheckBox(QStringLiteral("自动登录"), this);
    lbl2 = LinkLabel(QStringLiteral("用户注册"), this);
    lbl1 = LinkLabel(QStringLiteral("找回密码"), this);
    // QLabel emits no clicks, so the dialog filters the labels' mouse releases.
    lbl2->installEventFilter(this);
    lbl1->installEventFilter(this);
    btnLogin = new QPushButton(QStringLiteral("登录"), this);
    btnLogin->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setAutoDefault(false);
    btnTryUser = new QPushButton(QStringLiteral("试用会员"), this);
    btnTryUser->setAutoDefault(false);
    lblStatus = new QLabel(this);
    lblStatus->setProperty("role", "status");
    // The working notice takes the room left beside the check boxes and never widens the window.
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(10);
    fields->setVerticalSpacing(10);
    fields->addWidget(new QLabel(QStringLiteral("用户名："), this), 0, 0);
    fields->addWidget(edtName, 0, 1);
    fields->addWidget(lbl2, 0, 2);
    fields->addWidget(new QLabel(QStringLiteral("密    码："), this), 1, 0);
    fields->addWidget(bsknpswrdt, 1, 1);
    fields->addWidget(lbl1, 1, 2);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(bsknchckrdbxPwd);
    boxes->addSpacing(16);
    boxes->addWidget(bsknchckrdbxAuto);
    boxes->addWidget(lblStatus, 1);
    fields->addLayout(boxes, 2, 1, 1, 2);
    fields->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnLogin);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnTryUser);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(28, 18, 28, 16);
    body->setSpacing(14);
    body->addLayout(fields);
    body->addLayout(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(imgBanner);
    outer->addLayout(body);
    edtName->setFocus();
}

bool TLoginForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only left-button releases count, and the event is still passed on.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == lbl2) lbl2Click();
        if (watched == lbl1) lbl1Click();
    }
    return QDialog::eventFilter(watched, event);
}

void TLoginForm::lbl2Click()
{
    OpenPage(QStringLiteral("member/register.html"));
}

void TLoginForm::lbl1Click()
{
    OpenPage(QStringLiteral("member/getpwd1.aspx"));
}

void TLoginForm::edtNameChange()
{
    // setText below emits textChanged, which would call back in here; the flag stops that.
    if (m_filling) return;
    const auto account = m_store->Remembered(edtName->text().trimmed());
    if (!account) return;
    m_filling = true;
    // The text is rewritten only when the remembered name differs from what was typed, for example
    // by surrounding spaces.
    if (edtName->text() != account->loginName) edtName->setText(account->loginName);
    bsknpswrdt->setText(account->loginPwd);
    bsknchckrdbxPwd->setChecked(true);
    // Turns automatic login on but never off.
    if (account->autoLogin) bsknchckrdbxAuto->setChecked(true);
    m_filling = false;
}

void TLoginForm::bsknchckrdbxAutoClick()
{
    // Logging in automatically needs the password remembered.
    if (!bsknchckrdbxPwd->isChecked()) bsknchckrdbxPwd->setChecked(true);
}

void TLoginForm::btnCancelClick()
{
    // A cancel during an exchange is deferred; StillWanted acts on it once the running step
    // returns.
    if (m_busy) {
        m_cancelRequested = true;
        return;
    }
    done(kCancelled);
}

void TLoginForm::reject()
{
    // Covers Esc and the title-bar close button with the same deferral as "取消".
    if (m_busy) {
        m_cancelRequested = true;
        return;
    }
    QDialog::reject();
}

void TLoginForm::SetBusy(bool busy)
{
    // The guard keeps each setOverrideCursor paired with one restoreOverrideCursor. btnCancel is
    // left out of the list so a cancel can still be requested.
    if (busy == m_busy) return;
    m_busy = busy;
    for (QWidget* w : std::initializer_list<QWidget*>{edtName, bsknpswrdt, bsknchckrdbxPwd, bsknchckrdbxAuto,
                                                      lbl1, lbl2, btnLogin, btnTryUser})
        w->setEnabled(!busy);
    lblStatus->setText(busy ? QStringLiteral("正在登录，请稍候…") : QString());
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

bool TLoginForm::StillWanted()
{
    if (!m_cancelRequested) return true;
    // Busy is cleared first so the cursor is restored before the dialog finishes.
    SetBusy(false);
    m_cancelRequested = false;
    done(kCancelled);
    return false;
}

void TLoginForm::btnLoginClick()
{
    // Returns silently while busy, without a data module, or while a login is already running.
    if (m_busy || !DataModule1 || DataModule1->LoginRunning()) return;
    const QString name = edtName->text().trimmed();
    // The password is trimmed as well, so surrounding spaces are never sent.
    const QString password = bsknpswrdt->text().trimmed();
    if (name.isEmpty() || password.isEmpty()) {
        AppMessage::Show(this, QStringLiteral("用户名或密码都不能为空！请重新输入！"));
        return;
    }
    const std::string nameText = name.toStdString();
    const std::string passwordText = password.toStdString();

    SetBusy(true);
    // A cancel or close that arrives while this step runs is seen by the StillWanted call right
    // after it.
    const std::string checked = DataModule1->CheckUserInfo(nameText, passwordText);
    if (!StillWanted()) return;
    if (!LoginResult::IsSuccess(checked)) {
        SetBusy(false);
        // IsSuccess fails only for these three codes, so exactly one message is shown.
        if (checked == LoginResult::kNoConnection) AppMessage::Show(this, kNotReached);
        if (checked == LoginResult::kRefused) AppMessage::Show(this, QStringLiteral("密码有误！请重新输入"));
        if (checked == LoginResult::kQueryFailed)
            AppMessage::Show(this, QStringLiteral("获取用户信息失败，请先注册该用户"));
        return;
    }

    const std::string loggedIn = DataModule1->UserConnLogin(nameText, passwordText);
    if (!StillWanted()) return;
    if (!LoginResult::IsSuccess(loggedIn)) {
        SetBusy(false);
        if (loggedIn == LoginResult::kNoConnection) AppMessage::Show(this, kNotReached);
        if (loggedIn == LoginResult::kQueryFailed) AppMessage::Show(this, QStringLiteral("注册用户失败！"));
        if (loggedIn == LoginResult::kRefused)
            AppMessage::Show(this, name + QStringLiteral("登录失败!，请重新输入！"));
        return;
    }

    // With "记住密码" off, the name's whole section is erased, including any keyring entry. The login
    // time stored is the current time in normalized form.
    if (bsknchckrdbxPwd->isChecked()) {
        m_store->Remember(name, password, QString::fromStdString(NormalizeDateTimeText(DateTimeText())),
                          bsknchckrdbxPwd->isChecked(), bsknchckrdbxAuto->isChecked());
    } else {
        m_store->Forget(name);
    }
    DataModule1->conUserConn->SetConnectionIntProp(88);
    SetBusy(false);
    done(kLoggedIn);
}
