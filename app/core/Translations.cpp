/*
 * Makes Chinese (China) the default locale and loads Qt's own zh_CN catalogue into the
 * application, from a given folder or from Qt's translations folder.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

const QLocale& Chinese()
{
    static const QLocale locale(QLocale::Chinese, QLocale::China);
    return locale;
}

}  // namespace

namespace Translations {

void SetChineseLocale()
{
    QLocale::setDefault(Chinese());
}

QString QtCatalogueFile(const QString& folder)
{
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // qtbase holds the widgets' texts; the "qt_" catalogue only refers to it and its siblings.
    for (const char* name : {"qtbase_zh_CN.qm", "qt_zh_CN.qm"}) {
        const QString file = dir + u'/' + QLatin1String(name);
        if (QFileInfo(file).isFile()) return file;
    }
    return {};
}

QString InstallChinese(QCoreApplication& app)
{
    SetChineseLocale();
    // The locale is already set at this point, so dates and numbers read as Chinese even when no
    // catalogue is found.
    const QString file = QtCatalogueFile();
    if (file.isEmpty()) return {};
    auto* translator = new QTranslator(&app);
    // The translator is parented to app; when it cannot be loaded or installed it is deleted at
    // once and no file is reported.
    if (!translator->load(file) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return {};
    }
    return file;
}

}  // namespace Translations
