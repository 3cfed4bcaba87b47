/*
 * Turns starting with the desktop session on or off by writing or removing a desktop entry named
 * kFileName in the user's XDG autostart folder. Apply first removes our older copy from the
 * system-wide autostart folder when that folder is writable. It then creates the user folder if
 * needed and writes the text built by EntryText and QuotedExec. The folders and the program path
 * are constructor arguments; the default constructor fills them from the environment and the
 * running program.
 */
#include "StartupEntry.h"

#include "SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool WritableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    return !folder.isEmpty() && info.isDir() && info.isWritable();
}

bool RemoveIfPresent(const QString& fileName)
{
    // An absent file already counts as removed.
    return !QFileInfo::exists(fileName) || QFile::remove(fileName);
}

QString UserAutostartFolder()
{
    // XDG_CONFIG_HOME when set and absolute, else ~/.config (what the desktop's session reads).
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base-directory rules require.
    const QString base = !configHome.isEmpty() && QDir::isAbsolutePath(configHome)
                             ? configHome
                             : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

}  // namespace

TStartupEntry::TStartupEntry()
    : TStartupEntry(UserAutostartFolder(), QStringLiteral("/etc/xdg/autostart"),
                    QCoreApplication::applicationFilePath())
{
}

TStartupEntry::TStartupEntry(QString userFolder, QString legacySystemFolder, QString programPath)
    : m_userFolder(std::move(userFolder)),
      m_legacySystemFolder(std::move(legacySystemFolder)),
      m_programPath(std::move(programPath))
{
}

QString TStartupEntry::TargetFolder() const
{
    // mkpath also succeeds when the folder already exists; the writability check still follows.
    if (m_userFolder.isEmpty() || !QDir().mkpath(m_userFolder)) return {};
    return WritableFolder(m_userFolder) ? m_userFolder : QString();
}

void TStartupEntry::RemoveLegacySystemEntry() const
{
    // Only ours, and only where this user may: an unprivileged user leaves it to the administrator.
    if (!WritableFolder(m_legacySystemFolder)) return;
    const QString fileName = m_legacySystemFolder + u'/' + QLatin1String(kFileName);
    QFile legacy(fileName);
    // Only the first 64 KiB are read. The entry is recognised by the Name line that EntryText
    // writes, which follows a newline in such a file.
    if (legacy.open(QIODevice::ReadOnly) && legacy.read(64 * 1024).contains("\nName=KestrixCargodex\n")) {
        legacy.close();
        QFile::remove(fileName);
    }
}

QString TStartupEntry::QuotedExec(const QString& programPath)
{
    // Inside a quoted argument ", `, $ and \ take a backslash; the file's own string escaping then
    // doubles every backslash, and % is the field-code escape.
    QString quoted;
    // Example: a$b%c becomes "a\\$b%%c" in the file. String unescaping turns the two backslashes
    // into one, Exec quoting turns \$ into $, and %% stands for one %.
    for (const QChar c : programPath) {
        if (c == u'"' || c == u'`' || c == u'$')
            quoted += QStringLiteral("\\\\") + c;
        else if (c == u'\\')
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == u'%')
            quoted += QStringLiteral("%%");
        else
            quoted += c;
    }
    return u'"' + quoted + u'"';
}

QString TStartupEntry::EntryText(const QString& programPath)
{
    // A line break or NUL in the path would end the Exec line or the text early. Such a path
    // yields no text, and Apply then reports Failed.
    if (programPath.isEmpty() || programPath.contains(u'\n') || programPath.contains(u'\r') ||
        programPath.contains(QChar(0)))
        return {};
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=KestrixCargodex\n"
               "Exec=") +
           QuotedExec(programPath) +
           QStringLiteral(
               "\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n");
}

TStartupEntry::TResult TStartupEntry::Apply(bool on) const
{
    // Runs for both on and off, so either choice clears the system-wide copy.
    RemoveLegacySystemEntry();
    if (!on) {
        // Off with no user folder has nothing to remove and counts as done.
        if (m_userFolder.isEmpty()) return TResult::Done;
        return RemoveIfPresent(m_userFolder + u'/' + QLatin1String(kFileName)) ? TResult::Done
                                                                               : TResult::Failed;
    }
    const QString folder = TargetFolder();
    if (folder.isEmpty()) return TResult::NoFolder;
    const QString fileName = folder + u'/' + QLatin1String(kFileName);
    const QString text = EntryText(m_programPath);
    if (text.isEmpty()) return TResult::Failed;
    return TSafeFile::WriteWhole(fileName, text.toUtf8()) ? TResult::Done : TResult::Failed;
}
