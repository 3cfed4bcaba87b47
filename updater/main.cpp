/*
 * Starts the updater. A package-manager installation only gets the notice, and the client is
 * started again. Otherwise the window runs with the directory and manifest address chosen from the
 * settings.
 */
#include "AutoUpdate.h"
#include "PackagedInstall.h"
#include "Translations.h"
#include "UpdateSettings.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Updrake"));
    Translations::InstallChinese(app);

    const QString applicationDirectory = QCoreApplication::applicationDirPath();
    if (IsPackagedInstall(applicationDirectory)) {
        // The notice is also written to stderr, so it can be seen without the dialog.
        std::fprintf(stderr, "Updrake: %s\n", qUtf8Printable(PackagedInstallNotice()));
        QMessageBox::information(nullptr, QStringLiteral("Updrake"), PackagedInstallNotice());
        // As the window's close button does: the client that started the updater has ended.
        QProcess::startDetached(applicationDirectory + QStringLiteral("/KestrixCargodex"), {});
        return 0;
    }
    const QString programDirectory = ProgramDirectory(applicationDirectory);
    // ProgramDirectory runs first, so the configuration is read from the directory that was
    // actually chosen.
    TFrmAutoUpdate window(programDirectory, ManifestUrl(programDirectory), applicationDirectory);
    window.show();
    return app.exec();
}
