#include "AutoUpdate.h"
#include "Translations.h"
#include "UpdateSettings.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Updrake"));
    Translations::InstallChinese(app);

    const QString applicationDirectory = QCoreApplication::applicationDirPath();
    const QString programDirectory = ProgramDirectory(applicationDirectory);
    TFrmAutoUpdate window(programDirectory, ManifestUrl(programDirectory), applicationDirectory);
    window.show();
    return app.exec();
}
