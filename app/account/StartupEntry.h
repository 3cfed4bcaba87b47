#pragma once
// Starting with the system: an XDG autostart entry "softv2.desktop" in the user's own autostart
// folder ($XDG_CONFIG_HOME or ~/.config, then /autostart; created when missing), whose Exec is the
// program's full path in double quotes. The entry starts the program for this user only; an entry
// an older version wrote into the system-wide folder (/etc/xdg/autostart), which started it for
// every user of the machine, is taken away whenever the setting is applied and that folder lets
// us. The folders and the program path are injectable for tests.
#include <QString>

class TStartupEntry {
public:
    static constexpr const char* kFileName = "softv2.desktop";

    enum class TResult {
        Done,
        NoFolder,  // the user's folder could not be made: nothing was done
        Failed,    // the entry could not be written or removed
    };

    // Defaults: the user's autostart folder, /etc/xdg/autostart, the running executable.
    TStartupEntry();
    TStartupEntry(QString userFolder, QString legacySystemFolder, QString programPath);

    // Writes (on) or removes (off) the user's entry.
    TResult Apply(bool on) const;

    // The folder the entry goes to; empty when it cannot be used.
    QString TargetFolder() const;
    // The entry's text for a program path; empty when the path cannot stand in an Exec line.
    static QString EntryText(const QString& programPath);
    // The path quoted for an Exec line of a desktop entry file.
    static QString QuotedExec(const QString& programPath);

private:
    void RemoveLegacySystemEntry() const;

    QString m_userFolder;
    QString m_legacySystemFolder;
    QString m_programPath;
};
