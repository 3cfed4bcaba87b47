// The program entry of the client.
#include "DataModuleCell.h"
#include "WindowManagerCell.h"
#include "main.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrixCargodex"));
    QApplication::setApplicationDisplayName(QStringLiteral("KestrixCargodex"));

    TDataModule1 dataModule;
    DataModule1 = &dataModule;
    dataModule.DataModuleCreate();
    app.setStyleSheet(dataModule.StyleSheet());

    WindowManager::SetMainWindowFactory([] { return new TMainForm; });
    WindowManager::SetStartMode("0");
    WindowManager::Start();

    DataModule1 = nullptr;
    return 0;
}
