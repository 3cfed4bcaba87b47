#include "Settings.h"

#include "IniProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

std::optional<QString> g_programDir;
std::optional<TAppSettings> g_settings;

QString WithSlash(QString dir)
{
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

bool DirWritable(const QString& dir)
{
    return ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

QString UserDataDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return WithSlash(base + QStringLiteral("/KestrixCargodex"));
}

// The delivered files a fresh per-user directory needs; what exists already is left alone.
void CopyDeliveredFiles(const QString& from, const QString& to)
{
    for (const char* name : {Settings::kCacheFileName, Settings::kAppConfigFileName}) {
        const QString target = to + QLatin1String(name);
        const QString source = from + QLatin1String(name);
        // A copy keeps the source's mode, which in a read-only installation is read-only.
        if (!QFileInfo::exists(target) && QFileInfo::exists(source) && QFile::copy(source, target))
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

QString ResolveProgramDirectory()
{
    const QByteArray fromEnv = qgetenv("KX_PROGRAM_DIR");
    if (!fromEnv.isEmpty()) {
        const QString dir = WithSlash(QFile::decodeName(fromEnv));
        QDir().mkpath(dir);
        CopyDeliveredFiles(Settings::ExecutableDirectory(), dir);
        return dir;
    }
    const QString exeDir = Settings::ExecutableDirectory();
    if (DirWritable(exeDir)) return exeDir;
    const QString userDir = UserDataDirectory();
    QDir().mkpath(userDir);
    // It holds the user's cache, logs and remembered logins: his alone.
    ::chmod(QFile::encodeName(userDir).constData(), 0700);
    CopyDeliveredFiles(exeDir, userDir);
    return userDir;
}

struct TextKey {
    const char* section;
    const char* key;
    QString TAppSettings::*field;
};
struct NumberKey {
    const char* section;
    const char* key;
    int TAppSettings::*field;
    int min, max;
};

const TextKey kTextKeys[] = {
    {"Connection", "TransferKey", &TAppSettings::TransferKey},
    {"Connection", "RootNodeId", &TAppSettings::RootNodeId},
    {"Connection", "RootNodeAddress", &TAppSettings::RootNodeAddress},
    {"Connection", "UserNodeId", &TAppSettings::UserNodeId},
    {"Connection", "UserNodeAddress", &TAppSettings::UserNodeAddress},
    {"Connection", "TargetDatabaseId", &TAppSettings::TargetDatabaseId},
    {"Service", "UserId", &TAppSettings::ServiceUserId},
    {"Service", "Password", &TAppSettings::ServicePassword},
    {"Web", "MainSite", &TAppSettings::MainSite},
    {"Web", "HelpSite", &TAppSettings::HelpSite},
    {"Web", "NewsSite", &TAppSettings::NewsSite},
    {"Web", "CompanySite", &TAppSettings::CompanySite},
    {"Web", "ToolsSite", &TAppSettings::ToolsSite},
    {"Web", "HotLine", &TAppSettings::HotLine},
    {"Update", "ManifestUrl", &TAppSettings::ManifestUrl},
};
const NumberKey kNumberKeys[] = {
    {"Connection", "RootNodeAddressingPort", &TAppSettings::RootNodeAddressingPort, 1, 65535},
    {"Connection", "UserNodeMsgPort", &TAppSettings::UserNodeMsgPort, 1, 65535},
    {"Connection", "UserNodeTaskPort", &TAppSettings::UserNodeTaskPort, 1, 65535},
    {"Connection", "UserHeartbeatInterval", &TAppSettings::UserHeartbeatInterval, 15, 300},
    {"Connection", "TaskTimeout", &TAppSettings::TaskTimeout, 1, 300},
};

bool IsSiteKey(const TextKey& k)
{
    return qstrcmp(k.section, "Web") == 0 && qstrcmp(k.key, "HotLine") != 0;
}

}  // namespace

namespace Settings {

QString ExecutableDirectory()
{
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (dir.isEmpty()) dir = QDir::currentPath();
    return WithSlash(dir);
}

QString ProgramDirectory()
{
    if (!g_programDir) g_programDir = ResolveProgramDirectory();
    return *g_programDir;
}

void MakeCacheFileOwnerOnly(const QString& dir)
{
    const QString cacheFile = WithSlash(dir) + QLatin1String(kCacheFileName);
    if (QFileInfo::exists(cacheFile))
        QFile::setPermissions(cacheFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void SetProgramDirectory(const QString& dir)
{
    if (dir.isEmpty()) {
        g_programDir.reset();
    } else {
        QDir().mkpath(dir);
        g_programDir = WithSlash(dir);
    }
    g_settings.reset();
}

}  // namespace Settings

TAppSettings LoadSettings(const QString& programDir)
{
    IniProfile conf(WithSlash(programDir) + QLatin1String(Settings::kConfFileName),
                    IniProfile::Create::OwnerOnly);
    TAppSettings settings;
    for (const TextKey& k : kTextKeys) {
        const QString section = QLatin1String(k.section), key = QLatin1String(k.key);
        QString& value = settings.*k.field;
        if (!conf.ValueExists(section, key)) {
            conf.WriteString(section, key, value);
            continue;
        }
        const QString stored = conf.ReadString(section, key, value).trimmed();
        // An emptied value means "use the built-in one" rather than a connection that cannot work.
        if (!stored.isEmpty()) value = stored;
        if (IsSiteKey(k) && !value.endsWith(u'/')) value += u'/';
    }
    for (const NumberKey& k : kNumberKeys) {
        const QString section = QLatin1String(k.section), key = QLatin1String(k.key);
        int& value = settings.*k.field;
        if (!conf.ValueExists(section, key)) {
            conf.WriteInteger(section, key, value);
            continue;
        }
        const int stored = conf.ReadInteger(section, key, value);
        if (stored >= k.min && stored <= k.max) value = stored;
    }
    return settings;
}

const TAppSettings& AppSettings()
{
    if (!g_settings) g_settings = LoadSettings(Settings::ProgramDirectory());
    return *g_settings;
}
