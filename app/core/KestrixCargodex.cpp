// The program entry of the client.
#include "AppMessage.h"
#include "DataModuleCell.h"
#include "Settings.h"
#include "Translations.h"
#include "WindowManagerCell.h"
#include "main.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// --check-install: where this installation keeps the user's files, for an installer's or a
// package's check; succeeds when the delivered cache file is in place there.
int CheckInstall()
{
    const QString programDir = Settings::ProgramDirectory();
    std::printf("program directory: %s\ndelivered files: %s\n", qUtf8Printable(programDir),
                qUtf8Printable(Settings::DeliveredDirectory()));
    return QFileInfo::exists(programDir + QLatin1String(Settings::kCacheFileName)) ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrixCargodex"));
    // No application display name: the window system would append it to every caption
    // ("登录 — KestrixCargodex"), and each window carries its own.
    if (QApplication::arguments().contains(QStringLiteral("--check-install"))) return CheckInstall();
    Translations::InstallChinese(app);
    // A file the program cannot write whole is named to the user, whichever thread wrote it.
    AppMessage::ReportFileFailures();

    TDataModule1 dataModule;
    DataModule1 = &dataModule;
    dataModule.DataModuleCreate();
    app.setStyleSheet(dataModule.StyleSheet());
    // Before the login window: a bad node address must not go unnoticed.
    AppMessage::WarnSettingsProblems(nullptr);

    WindowManager::SetMainWindowFactory([] { return new TMainForm; });
    WindowManager::SetStartMode("0");
    WindowManager::Start();

    DataModule1 = nullptr;
    return 0;
}
