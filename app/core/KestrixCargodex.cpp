// The program entry of the client.
#include "DataModuleCell.h"
#include "WindowManagerCell.h"

#include <QApplication>

#ifdef KX_HAVE_MAIN_WINDOW
#include "main.h"
#endif

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrixCargodex"));
    QApplication::setApplicationDisplayName(QStringLiteral("KestrixCargodex"));

    TDataModule1 dataModule;
    DataModule1 = &dataModule;
    dataModule.DataModuleCreate();
    app.setStyleSheet(dataModule.StyleSheet());

#ifdef KX_HAVE_MAIN_WINDOW
    WindowManager::SetMainWindowFactory([] { return new TMainForm; });
#endif
    WindowManager::SetStartMode("0");
    WindowManager::Start();

    DataModule1 = nullptr;
    return 0;
}
