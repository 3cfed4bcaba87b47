#include "StartupEntry.h"

#include "SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

bool WritableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    return !folder.isEmpty() && info.isDir() && info.isWritable();
}

bool RemoveIfPresent(const QString& fileName)
{
    return !QFileInfo::exists(fileName) || QFile::remove(fileName);
}

}  // namespace

TStartupEntry::TStartupEntry()
    : TStartupEntry(QStringLiteral("/etc/xdg/autostart"),
                    QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/autostart"),
                    QCoreApplication::applicationFilePath())
{
}

TStartupEntry::TStartupEntry(QString systemFolder, QString userFolder, QString programPath)
    : m_systemFolder(std::move(systemFolder)),
      m_userFolder(std::move(userFolder)),
      m_programPath(std::move(programPath))
{
}

QString TStartupEntry::TargetFolder() const
{
    if (WritableFolder(m_systemFolder)) return m_systemFolder;
    if (m_userFolder.isEmpty() || !QDir().mkpath(m_userFolder)) return {};
    return WritableFolder(m_userFolder) ? m_userFolder : QString();
}

QString TStartupEntry::QuotedExec(const QString& programPath)
{
    // Inside a quoted argument ", `, $ and \ take a backslash; the file's own string escaping then
    // doubles every backslash, and % is the field-code escape.
    QString quoted;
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
    const QString folder = TargetFolder();
    if (folder.isEmpty()) return TResult::NoFolder;
    const QString fileName = folder + u'/' + QLatin1String(kFileName);
    if (!on) {
        bool removed = RemoveIfPresent(fileName);
        if (folder != m_userFolder && !m_userFolder.isEmpty())
            removed = RemoveIfPresent(m_userFolder + u'/' + QLatin1String(kFileName)) && removed;
        return removed ? TResult::Done : TResult::Failed;
    }
    const QString text = EntryText(m_programPath);
    if (text.isEmpty()) return TResult::Failed;
    return TSafeFile::WriteWhole(fileName, text.toUtf8()) ? TResult::Done : TResult::Failed;
}
