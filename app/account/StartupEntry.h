#pragma once
// Starting with the system: an XDG autostart entry "softv2.desktop" whose Exec is the program's
// full path in double quotes. It goes into the system-wide autostart folder when that folder is
// writable, else into the user's ($XDG_CONFIG_HOME or ~/.config)/autostart, which is created when
// missing. The folders and the program path are injectable for tests.
#include <QString>

class TStartupEntry {
public:
    static constexpr const char* kFileName = "softv2.desktop";

    enum class TResult {
        Done,
        NoFolder,  // no folder could be used: nothing was done
        Failed,    // the entry could not be written or removed
    };

    // Defaults: /etc/xdg/autostart, the user's autostart folder, the running executable.
    TStartupEntry();
    TStartupEntry(QString systemFolder, QString userFolder, QString programPath);

    // Writes (on) or removes (off) the entry. Removing also takes away a user entry left from a
    // time when the system folder could not be written, so that no copy keeps starting the program.
    TResult Apply(bool on) const;

    // The folder the entry goes to; empty when neither can be used.
    QString TargetFolder() const;
    // The entry's text for a program path; empty when the path cannot stand in an Exec line.
    static QString EntryText(const QString& programPath);
    // The path quoted for an Exec line of a desktop entry file.
    static QString QuotedExec(const QString& programPath);

private:
    QString m_systemFolder;
    QString m_userFolder;
    QString m_programPath;
};
