#pragma once
// The program speaks Chinese whatever the system's language: Qt's own texts (standard buttons,
// dialog buttons, calendar month and day names) come from Qt's zh_CN catalogues in the
// translations folder Qt was built with, and the default locale is Chinese (China), so dates and
// numbers read as a Chinese user expects. Shared by the client and the updater.
#include <QString>

class QCoreApplication;

namespace Translations {

// The default locale of every program of the suite.
void SetChineseLocale();

// Installs Qt's zh_CN catalogue into `app` (the translator lives as long as the application) and
// sets the Chinese locale. Returns the loaded file, or an empty text when no catalogue was found:
// the program then still runs, with Qt's English texts on its standard buttons.
QString InstallChinese(QCoreApplication& app);

// The catalogue file InstallChinese loads from `folder` (by default the translations folder
// QLibraryInfo names); empty when there is none.
QString QtCatalogueFile(const QString& folder = {});

}  // namespace Translations
