// The program entry of the client.
#include "AppMessage.h"
#include "DataModuleCell.h"
#include "WindowManagerCell.h"
#include "main.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrixCargodex"));
    QApplication::setApplicationDisplayName(QStringLiteral("KestrixCargodex"));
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
