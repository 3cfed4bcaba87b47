#pragma once

// A profile (INI) file with the semantics the programs grew up with: section and key names compare
// without regard to case, a missing key yields the caller's default, sections enumerate in file
// order, and every write goes to disk at once. Text is UTF-8.
//
// Reads see the file as it is on disk (the parsed contents are cached and reloaded when the file
// changes). A write rewrites the whole file through TSafeFile: a reader never sees a half-written
// profile, a failed write (a full disk) leaves the original as it was, and the failure is reported
// with the file's name; the original's permissions are kept.
// Lines the profile does not understand (comments, blanks) survive writes.
//
// One instance must not be used from two threads at once; separate instances may be.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class IniProfile {
public:
    enum class Create {
        Default,    // a new file gets the usual permissions (0666 less the umask)
        OwnerOnly,  // a new file gets mode 0600; an existing file keeps its own
    };

    explicit IniProfile(QString fileName, Create create = Create::Default);

    const QString& FileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // A number other than 0 is true; "true"/"false" are understood too; anything else is the default.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Writes return false when the file cannot be written or when a name or value cannot be stored
    // in a profile line (a line break anywhere, "]" in a section name, "=" in a key, an empty key).
    // Leading and trailing blanks of a value do not survive a round trip.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    // Several values in one write of the file: all of them are stored, or none.
    struct Entry {
        QString section, key, value;
    };
    bool WriteEntries(const std::vector<Entry>& entries);
    // Why the last write failed; empty after a successful one.
    const QString& LastError() const { return m_lastError; }

    QStringList ReadSections() const;                       // in file order, each name once
    QStringList ReadSection(const QString& section) const;  // the section's keys, in file order
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    // Both succeed when there is nothing to remove.
    bool EraseSection(const QString& section);
    bool DeleteKey(const QString& section, const QString& key);

private:
    struct Line {
        enum Kind { Other, Section, Entry } kind = Other;
        QString text;  // the line as read or as written
        QString name;  // section name or key, trimmed
        QString value;
    };
    struct Stamp {
        quint64 device = 0, inode = 0;
        qint64 size = -1, mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const Stamp&) const = default;
    };

    const std::vector<Line>& Lines() const;
    bool Save(std::vector<Line> lines);
    static Stamp StampOf(const QString& fileName);  // all zero but size -1 when there is no file

    // Index of the section header, and one past the section's last line.
    struct Span {
        int header = -1, end = -1;
    };
    // Sets the value in lines; false when a name or the value cannot be stored.
    static bool Put(std::vector<Line>& lines, const QString& section, const QString& key,
                    const QString& value);
    static Span FindSection(const std::vector<Line>& lines, const QString& section);
    static int FindKey(const std::vector<Line>& lines, Span span, const QString& key);

    QString m_fileName;
    Create m_create;
    mutable std::vector<Line> m_lines;
    mutable bool m_unreadable = false;
    mutable std::optional<Stamp> m_stamp;  // of the file m_lines came from; empty before the first read
    QString m_lastError;
};
