/*
 * Finds the directory that holds the program's per-install files and loads the settings from its
 * configuration file; both are computed once and cached in file-level state. The directory comes
 * from an environment variable, or from the executable's own directory when it is writable and
 * holds the delivered files, or else from a per-user data directory seeded with copies of the
 * delivered files. LoadSettings checks every stored value against two key tables, keeps the
 * built-in value for anything missing or invalid, reports each problem, and writes all missing
 * keys back at once.
 */
#include "Settings.h"

#include "DataHelpers.h"
#include "IniProfile.h"
#include "SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

std::optional<QString> g_programDir;
std::optional<TAppSettings> g_settings;
QStringList g_problems;

QString WithSlash(QString dir)
{
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

// Write and search permission together are needed to create files in the directory; access checks
// them for the real user.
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
        // Owner-only rather than the source's mode, which in a read-only installation is read-only;
        // whole or not at all, so a full disk leaves no truncated cache or refresh date behind.
        if (!QFileInfo::exists(target) && QFileInfo::exists(source))
            TSafeFile::CopyWhole(source, target, TSafeFile::Create::OwnerOnly);
    }
}

QString ResolveProgramDirectory()
{
    // A directory named in the environment is created if needed and seeded like the per-user one,
    // but its mode is left alone.
    const QByteArray fromEnv = qgetenv("KX_PROGRAM_DIR");
    if (!fromEnv.isEmpty()) {
        const QString dir = WithSlash(QFile::decodeName(fromEnv));
        QDir().mkpath(dir);
        CopyDeliveredFiles(Settings::DeliveredDirectory(), dir);
        return dir;
    }
    const QString exeDir = Settings::ExecutableDirectory();
    // An installed copy keeps its delivered files apart (share/kestrix-cargodex): its executable's
    // directory is the package manager's, also for root, who may write there.
    if (DirWritable(exeDir) && Settings::DeliveredDirectory() == exeDir) return exeDir;
    const QString userDir = UserDataDirectory();
    QDir().mkpath(userDir);
    // It holds the user's cache, logs and remembered logins: his alone.
    ::chmod(QFile::encodeName(userDir).constData(), 0700);
    CopyDeliveredFiles(Settings::DeliveredDirectory(), userDir);
    return userDir;
}

// Each row ties an INI section and key to a member of TAppSettings through a member pointer, so
// one loop reads every text value and another reads every number.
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
    // Every Web key except HotLine counts as a site address: it gets a trailing slash and must be
    // http or https.
    return qstrcmp(k.section, "Web") == 0 && qstrcmp(k.key, "HotLine") != 0;
}

bool IsSecretKey(const TextKey& k)
{
    // Values of these keys are never echoed into a problem report, and the value kept in use is
    // named without being shown.
    return k.field == &TAppSettings::TransferKey || k.field == &TAppSettings::ServicePassword;
}

bool IsAddressKey(const TextKey& k)
{
    return k.field == &TAppSettings::RootNodeAddress || k.field == &TAppSettings::UserNodeAddress;
}

// Why a present text value cannot be used; empty when it can.
QString TextFault(const TextKey& k, const QString& value)
{
    if (value.isEmpty()) return QStringLiteral("为空");
    if (IsAddressKey(k)) {
        // A host name or an IPv4/IPv6 address: no blanks, no scheme, no path.
        static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9._:-]+$"));
        if (!host.match(value).hasMatch()) return QStringLiteral("不是有效的地址");
    }
    if (IsSiteKey(k) || k.field == &TAppSettings::ManifestUrl) {
        // StrictMode rejects malformed input instead of repairing it. A bare host/path without a
        // scheme parses with no host and an empty scheme, so it fails.
        const QUrl url(value, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
            return QStringLiteral("不是有效的 http/https 地址");
    }
    return {};
}

class TProblems {
public:
    TProblems(QString dir, QString fileName, QStringList* out)
        : m_dir(std::move(dir)), m_fileName(std::move(fileName)), m_out(out)
    {
    }

    // Each problem goes to three places: the warning output, the text log in the program
    // directory, and the caller's list when one was given.
    void Add(const QString& text)
    {
        const QString message = m_fileName + QStringLiteral("：") + text;
        qWarning("%s", qUtf8Printable(message));
        WriteTextLogIn(m_dir.toStdString(), DateTimeText() + ":" + message.toStdString());
        if (m_out) m_out->append(message);
    }

private:
    QString m_dir, m_fileName;
    QStringList* m_out;
};

}  // namespace

namespace Settings {

QString ExecutableDirectory()
{
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (dir.isEmpty()) dir = QDir::currentPath();
    return WithSlash(dir);
}

QString DeliveredDirectory()
{
    return DeliveredDirectoryOf(ExecutableDirectory());
}

QString DeliveredDirectoryOf(const QString& executableDirectory)
{
    const QString exeDir = WithSlash(executableDirectory);
    // /usr/lib/kestrix-cargodex/ or /usr/bin/ → /usr/share/kestrix-cargodex/
    for (const char* relative : {".", "../share/kestrix-cargodex", "../../share/kestrix-cargodex"}) {
        const QString dir = WithSlash(QDir::cleanPath(exeDir + QLatin1String(relative)));
        if (QFileInfo::exists(dir + QLatin1String(kCacheFileName))) return dir;
    }
    return exeDir;
}

QString ProgramDirectory()
{
    // Resolved on first use only; later calls return the cached path until SetProgramDirectory
    // changes or clears it.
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
    // An empty name drops the override, so the next call resolves the directory again. Either way
    // the cached settings and their problems are dropped and reload from the new directory.
    if (dir.isEmpty()) {
        g_programDir.reset();
    } else {
        QDir().mkpath(dir);
        g_programDir = WithSlash(dir);
    }
    g_settings.reset();
    g_problems.clear();
}

}  // namespace Settings

TAppSettings LoadSettings(const QString& programDir, QStringList* problems)
{
    const QString fileName = WithSlash(programDir) + QLatin1String(Settings::kConfFileName);
    IniProfile conf(fileName, IniProfile::Create::OwnerOnly);
    TProblems report(programDir, fileName, problems);
    TAppSettings settings;
    // A file that exists but cannot be read leaves every value at its default, and the function
    // returns before any missing key is written back.
    if (QFileInfo::exists(fileName) && !QFileInfo(fileName).isReadable()) {
        report.Add(QStringLiteral("文件无法读取，本次全部使用默认设置"));
        return settings;
    }
    std::vector<IniProfile::Entry> missing;  // added in one write, after the reading

    for (const TextKey& k : kTextKeys) {
        const QString section = QLatin1String(k.section), key = QLatin1String(k.key);
        QString& value = settings.*k.field;
        if (!conf.ValueExists(section, key)) {
            // A missing key is queued with the built-in value it keeps, so the file gains every
            // absent key together with its default.
            missing.push_back({section, key, value});
            continue;
        }
        QString stored = conf.ReadString(section, key, value).trimmed();
        if (IsSiteKey(k) && !stored.isEmpty() && !stored.endsWith(u'/')) stored += u'/';
        if (const QString fault = TextFault(k, stored); !fault.isEmpty()) {
            const QString shown = IsSecretKey(k) ? QString() : QStringLiteral("“%1”").arg(stored);
            const QString inUse =
                IsSecretKey(k) ? QStringLiteral("内置值") : QStringLiteral("“%1”").arg(value);
            report.Add(QStringLiteral("[%1] %2 的值%3%4，本次使用%5，文件未改动")
                           .arg(section, key, shown, fault, inUse));
            continue;
        }
        value = stored;
    }
    for (const NumberKey& k : kNumberKeys) {
        const QString section = QLatin1String(k.section), key = QLatin1String(k.key);
        int& value = settings.*k.field;
        if (!conf.ValueExists(section, key)) {
            missing.push_back({section, key, QString::number(value)});
            continue;
        }
        // The value is trimmed before toInt, so surrounding blanks are allowed. TaskTimeout 0 or
        // 301 falls outside 1–300 and keeps the built-in value.
        const QString stored = conf.ReadString(section, key, QString()).trimmed();
        bool ok = false;
        const int number = stored.toInt(&ok);
        if (!ok || number < k.min || number > k.max) {
            report.Add(QStringLiteral("[%1] %2 的值“%3”无效（应为 %4–%5 的整数），本次使用 %6，文件未改动")
                           .arg(section, key, stored)
                           .arg(k.min)
                           .arg(k.max)
                           .arg(value));
            continue;
        }
        value = number;
    }
    // Missing keys are written only after all reading is done; a failed write is reported, and the
    // built-in values stay in use.
    if (!missing.empty() && !conf.WriteEntries(missing))
        report.Add(QStringLiteral("缺少的设置未能补写（%1），本次使用默认值").arg(conf.LastError()));
    return settings;
}

const TAppSettings& AppSettings()
{
    // Loaded once into the cache. The problem list is cleared first so it holds only this load's
    // reports.
    if (!g_settings) {
        g_problems.clear();
        g_settings = LoadSettings(Settings::ProgramDirectory(), &g_problems);
    }
    return *g_settings;
}

const QStringList& SettingsProblems()
{
    // Called for its side effect: the first load is what fills the problem list.
    AppSettings();
    return g_problems;
}
