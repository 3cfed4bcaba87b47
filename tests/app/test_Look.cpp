// What a user sees before reading any data: Qt's own texts in Chinese whatever the system's
// language, every window with its own Chinese caption, message boxes as wide as their captions.
#include "AccountListFixture.h"
#include "AppMessage.h"
#include "AreaMap.h"
#include "LoginForm.h"
#include "ModalAction.h"
#include "ProvinceTreeMenu.h"
#include "Translations.h"
#include "WindowOpeners.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <utility>

namespace {

// scripts/setup installs Qt's translations; their absence is a broken machine, not a reason to skip.
void InstallOrFail()
{
    // The static local means the default locale is set to C and the install runs only once per
    // process, on the first InstallOrFail call; later calls reuse the stored file name. The tests
    // below expect the default locale to be Chinese (China) afterwards, so the install moves it
    // away from C.
    static const QString file = [] {
        // As on a machine whose language is not Chinese (LANG=C).
        QLocale::setDefault(QLocale::c());
        return Translations::InstallChinese(*QCoreApplication::instance());
    }();
    // An empty name means nothing was installed. In a void helper, ASSERT only returns from the
    // helper: the test is marked failed, but the caller carries on.
    ASSERT_FALSE(file.isEmpty()) << "no Qt zh_CN catalogue in "
                                 << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()
                                 << ": run scripts/setup";
}

}  // namespace

TEST(Translations, StandardButtonsAndCalendarsSpeakChinese)
{
    InstallOrFail();
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    EXPECT_EQ(QLocale().territory(), QLocale::China);

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    // Each standard button is paired with the Chinese text its label must start with. startsWith
    // lets a style's accelerator suffix still pass.
    const std::pair<QMessageBox::StandardButton, const char*> buttons[] = {{QMessageBox::Ok, "确定"},
                                                                           {QMessageBox::Cancel, "取消"},
                                                                           {QMessageBox::Yes, "是"},
                                                                           {QMessageBox::No, "否"}};
    for (const auto& [which, text] : buttons) {
        // This stops the test when a button is missing, because the next line dereferences it.
        ASSERT_TRUE(box.button(which));
        // Some styles put an accelerator in the text: "确定(&O)".
        EXPECT_TRUE(box.button(which)->text().startsWith(QString::fromUtf8(text)))
            << box.button(which)->text().toStdString();
    }
    QDialogButtonBox dialogButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_TRUE(dialogButtons.button(QDialogButtonBox::Cancel)->text().startsWith(QStringLiteral("取消")));

    QCalendarWidget calendar;
    // With page 2026/12, the month button must show December's name.
    calendar.setCurrentPage(2026, 12);
    // This object name is Qt's internal name for the calendar's month button. findChild returns
    // null when no child has it, hence the ASSERT.
    const auto* month = calendar.findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_TRUE(month);
    EXPECT_EQ(month->text(), QStringLiteral("十二月"));
    // In Qt's numbering 1 is Monday, so the short name must be "周一".
    EXPECT_EQ(calendar.locale().dayName(1, QLocale::ShortFormat), QStringLiteral("周一"));
    // A directory that does not exist must give an empty name, the same value InstallOrFail treats
    // as a missing catalogue.
    EXPECT_EQ(Translations::QtCatalogueFile(QStringLiteral("/proc/kx-no-such")), QString());
}

TEST(MessageBoxWidth, ALongCaptionIsNeverClipped)
{
    const QString caption = QStringLiteral("KestrixCargodex 下载升级文件完成后的提示");
    // CaptionWidth is the width a caption needs. The long caption must need more than the
    // two-character "提示".
    const int wanted = AppMessage::CaptionWidth(caption);
    EXPECT_GT(wanted, AppMessage::CaptionWidth(QStringLiteral("提示")));

    QMessageBox box;
    box.setWindowTitle(caption);
    box.setText(QStringLiteral("好"));
    box.setStandardButtons(QMessageBox::Ok);
    // A second box gets the same content but no FitToCaption. It is shown so it has a real width.
    // If it were already wide enough, the final check would pass without FitToCaption doing
    // anything.
    const auto plainWidth = [&] {
        QMessageBox plain;
        plain.setWindowTitle(caption);
        plain.setText(QStringLiteral("好"));
        plain.setStandardButtons(QMessageBox::Ok);
        plain.show();
        return plain.width();
    }();
    ASSERT_LT(plainWidth, wanted) << "the fixture no longer shows a box narrower than its caption";
    // The fit is applied before show, and the width is read after show, as with plainWidth.
    AppMessage::FitToCaption(box);
    box.show();
    EXPECT_GE(box.width(), wanted);
}

TEST(Captions, LoginWindowHasItsCaptionAndOnlyACloseButton)
{
    InstallOrFail();
    TLoginForm login;
    EXPECT_EQ(login.windowTitle(), QStringLiteral("登录"));
    // The flags must keep the title and close button and drop both minimise and maximise.
    const Qt::WindowFlags flags = login.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // No application display name, which the window system would append to every caption.
    EXPECT_TRUE(QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName() ||
                QGuiApplication::applicationDisplayName().isEmpty());

    TFrmArea map;
    EXPECT_EQ(map.windowTitle(), QStringLiteral("中国地图"));
    TFrmProvince province;
    EXPECT_EQ(province.windowTitle(), QStringLiteral("选择地区"));
    province.ProvinceName = QStringLiteral("河北");
    // Caption joins "选择地区" and the province name with a full-width colon: "河北" gives "选择地区：河北".
    EXPECT_EQ(TFrmProvince::Caption(province.ProvinceName), QStringLiteral("选择地区：河北"));
}

class WindowCaptions : public AccountListFixture {};

// Every window the main window opens by name comes up with a caption of its own, in Chinese.
TEST_F(WindowCaptions, EveryRegisteredWindowHasAChineseCaption)
{
    // Captions are only Chinese once the catalogue is installed. InstallOnce must run before Has
    // and Open are used.
    InstallOrFail();
    WindowOpeners::InstallOnce();
    // Each entry pairs a class name with the values passed to Open. Detail windows get a record id
    // and a publisher id, both "0"; the two manage windows also get a caption value.
    const std::pair<const char*, QVariantMap> windows[] = {
        {"TFrmSourceDetail", {{"RecordId", "0"}, {"PublisherUserId", "0"}}},
        {"TFrmCarSourceDetail", {{"RecordId", "0"}, {"PublisherUserId", "0"}}},
        {"TFrmSpeciaDetail", {{"RecordId", "0"}, {"PublisherUserId", "0"}}},
        {"TEditSourceform", {{"RecordId", "0"}}},
        {"TEditCarform", {{"RecordId", "0"}}},
        {"TEditSpecialform", {{"RecordId", "0"}}},
        {"TCarManageform", {{"InfoKind", "1"}, {"Caption", QStringLiteral("货源管理")}}},
        {"TfrmOrderManage", {{"OrderType", "0"}, {"Caption", QStringLiteral("线路订制")}}},
        {"TFrmSMSDataInfo", {{"InfoKey", "1"}, {"InforId", "0"}, {"SendMode", "0"}}},
        {"TFrmSystemSet", {}},
        {"TfrmMySearchRecord", {}},
        {"TfrmMyOrderInfo", {}},
        {"TfrmMySiteSMSInfo", {}},
        {"TfrmMyCollectionInfo", {}},
        {"TFrmUserInfo", {}},
        {"TfrmMyAddCentRecord", {}},
        {"TFrmServiceSearch", {}},
        {"TFrmTariffSearch", {}},
        {"TFrmOutbox", {}},
    };
    QWidget owner;
    // This returns true if any character lies in U+4E00..U+9FFF, the CJK Unified Ideographs block.
    // "登录" gives true; "TFrmOutbox" gives false.
    const auto chinese = [](const QString& caption) {
        for (const QChar c : caption)
            if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff) return true;
        return false;
    };
    // The caption of the modal window `open` brings up; the window is closed at once.
    const auto captionOf = [](const std::function<void()>& open, const char* what) {
        QString caption;
        // The predicate picks a top-level widget. The action records its title and closes it so
        // the modal window ends and open() can return. `seen` keeps the action alive for the whole
        // call.
        const auto seen = TModalAction([](QWidget* w) { return w->isWindow(); },
                                       [&caption](QWidget* w) {
                                           caption = w->windowTitle();
                                           w->close();
                                       },
                                       what);
        // If no window came up, caption stays empty, and the loop flags that.
        open();
        return caption;
    };
    for (const auto& [name, values] : windows) {
        const QString windowClass = QLatin1String(name);
        ASSERT_TRUE(WindowOpeners::Has(windowClass)) << name;
        const QString caption =
            captionOf([&, &values = values] { WindowOpeners::Open(windowClass, &owner, values); }, name);
        EXPECT_FALSE(caption.isEmpty()) << name;
        // The caption must not be just the class name, e.g. "TFrmOutbox", nor the name without its
        // first letter, "FrmOutbox".
        EXPECT_NE(caption, windowClass) << name;
        EXPECT_NE(caption, windowClass.mid(1)) << name;
        EXPECT_TRUE(chinese(caption)) << name << ": " << caption.toStdString();
    }

    // The search dialog, opened through its own runner.
    ASSERT_TRUE(WindowOpeners::HasSearchRunner());
    const QString caption =
        captionOf([&] { WindowOpeners::RunSearch(&owner, QStringLiteral("1"), QString(), QString()); },
                  "search dialog");
    EXPECT_TRUE(chinese(caption)) << caption.toStdString();
}
