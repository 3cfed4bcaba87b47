/*
 * Settles where the updater writes its files and reads the manifest address from the configuration
 * kept in that directory.
 */
#include "UpdateSettings.h"

#include "IniProfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString ProgramDirectory(const QString& executableDirectory)
{
    QString directory = executableDirectory;
    // A read-only executable directory sends all of the updater's files to the per-user data
    // directory instead.
    if (!QFileInfo(directory).isWritable()) {
        directory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                    QStringLiteral("/KestrixCargodex");
        QDir().mkpath(directory);
    }
    return directory.endsWith(u'/') ? directory : directory + u'/';
}

QUrl ManifestUrl(const QString& programDirectory)
{
    const QString section = QStringLiteral("Update");
    const QString key = QStringLiteral("ManifestUrl");
    IniProfile conf(programDirectory + QStringLiteral("KestrixCargodex.conf"), IniProfile::Create::OwnerOnly);
    if (!conf.ValueExists(section, key))
        conf.WriteString(section, key, QString::fromLatin1(kDefaultManifestUrl));
    // TolerantMode accepts a hand-edited address with common mistakes, such as unescaped spaces,
    // corrected.
    return QUrl(conf.ReadString(section, key, QString::fromLatin1(kDefaultManifestUrl)), QUrl::TolerantMode);
}
