#pragma once
// The program directory and the client's settings file.
//
// "The program directory" holds CustDateFile.db, AppConfig.ini, myini.ini, KestrixCargodex.conf
// and the daily text logs. It is the executable's directory when that is writable and holds the
// delivered files itself (not an installed copy, see DeliveredDirectory()); otherwise the
// per-user data directory, into which the delivered CustDateFile.db and AppConfig.ini are copied
// from DeliveredDirectory() on first use. KX_PROGRAM_DIR in the environment or
// SetProgramDirectory (tests) override it.
//
// KestrixCargodex.conf (INI, owner-only) carries what would otherwise be fixed in the build. It
// is written with the built-in defaults when it is missing; a key missing from an existing file
// is added with its default. A value that is present but unusable (empty, not a number, out of
// range, not an address) is never rewritten: the file stays as the user left it, the built-in
// value stands in for this run, and the problem is reported (a line in the day's text log and a
// text in SettingsProblems() for a message). Secrets (TransferKey, ServicePassword) are never
// logged or shown.

#include <QString>
#include <QStringList>

namespace Settings {

// With a trailing '/'. Worked out once, on first use, unless set.
QString ProgramDirectory();
void SetProgramDirectory(const QString& dir);  // an empty dir forgets the choice

// The executable's own directory (with a trailing '/'), where the updater lies.
QString ExecutableDirectory();

// Where the files the program is delivered with lie (CustDateFile.db, AppConfig.ini, the map's
// picture), with a trailing '/': the executable's directory when it holds the cache file (a build
// folder, a portable copy), otherwise the installed data folder share/kestrix-cargodex of the
// executable's prefix (/usr/share/kestrix-cargodex for /usr/lib/kestrix-cargodex or /usr/bin).
QString DeliveredDirectory();
QString DeliveredDirectoryOf(const QString& executableDirectory);

// Makes the cache file in `dir` owner-only when it exists: once the user has logged in it holds
// his own rows, also when an older copy was left readable to others.
void MakeCacheFileOwnerOnly(const QString& dir);

inline constexpr const char* kConfFileName = "KestrixCargodex.conf";
inline constexpr const char* kCacheFileName = "CustDateFile.db";
inline constexpr const char* kAppConfigFileName = "AppConfig.ini";

}  // namespace Settings

struct TAppSettings {
    // [Connection]
    QString TransferKey = QStringLiteral("q4m!2x7k~3_8vb11h#-ptr");
    QString RootNodeId = QStringLiteral("china");
    QString RootNodeAddress = QStringLiteral("127.0.0.1");
    int RootNodeAddressingPort = 5880;
    QString UserNodeId = QStringLiteral("china");
    QString UserNodeAddress = QStringLiteral("127.0.0.1");
    int UserNodeMsgPort = 5882;
    int UserNodeTaskPort = 5881;
    int UserHeartbeatInterval = 150;
    int TaskTimeout = 10;
    QString TargetDatabaseId = QStringLiteral("LDB");
    // [Service] the middleware account under which the client works until the user logged in
    QString ServiceUserId = QStringLiteral("admin");
    QString ServicePassword = QStringLiteral("947");
    // [Web] site addresses, each ending in '/', to which page paths are appended
    QString MainSite = QStringLiteral("https://www.kestrixcargodex.com/");
    QString HelpSite = QStringLiteral("https://help.kestrixcargodex.com/");
    QString NewsSite = QStringLiteral("https://news.kestrixcargodex.com/");
    QString CompanySite = QStringLiteral("https://company.kestrixcargodex.com/");
    QString ToolsSite = QStringLiteral("https://tools.kestrixcargodex.com/");
    QString HotLine = QStringLiteral("400-880-5880");
    // [Update]
    QString ManifestUrl = QStringLiteral("http://127.0.0.1:8080/update.ini");  // shared with Updrake
};

// Reads <dir>/KestrixCargodex.conf, writing the defaults of what is missing. Every problem (a bad
// value, a file that cannot be read or written) is logged in <dir> and, when problems is given,
// appended there as a message naming the file, the key and the value in use.
TAppSettings LoadSettings(const QString& programDir, QStringList* problems = nullptr);

// The settings of the program directory, loaded on first use (and again after
// SetProgramDirectory).
const TAppSettings& AppSettings();
// The problems found when AppSettings() loaded the file; empty when it was sound. The start
// sequence shows them to the user once.
const QStringList& SettingsProblems();
