/*
 * Reads and writes a profile file kept as a list of parsed lines, each holding its original text,
 * so a write reproduces every line it does not interpret. Lines() is the only read path: it
 * compares the file's stat stamp with the stamp of the last load and reparses only when the
 * device, inode, size or modification time differ. Each write copies the cached lines, edits the
 * copy through Put or erase, and hands it to Save. Save writes the whole file through TSafeFile
 * and adopts the copy and a fresh stamp only when the write succeeds. FindSection and FindKey find
 * names without regard to case, within a Span.
 */
#include "IniProfile.h"

#include "SafeFile.h"

#include <QFile>

#include <sys/stat.h>

namespace {

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

}  // namespace

IniProfile::IniProfile(QString fileName, Create create) : m_fileName(std::move(fileName)), m_create(create) {}

IniProfile::Stamp IniProfile::StampOf(const QString& fileName)
{
    Stamp stamp;
    struct stat st {};
    // When stat fails the default stamp is returned, with a size of -1; that is how a missing file
    // is told apart from an empty one.
    if (::stat(QFile::encodeName(fileName).constData(), &st) == 0) {
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.mtimeSec = st.st_mtim.tv_sec;
        stamp.mtimeNsec = st.st_mtim.tv_nsec;
    }
    return stamp;
}

const std::vector<IniProfile::Line>& IniProfile::Lines() const
{
    const Stamp now = StampOf(m_fileName);
    // A file replaced by a rename gets a new inode, so it is reloaded even when its size and time
    // match.
    if (m_stamp && *m_stamp == now) return m_lines;

    m_lines.clear();
    m_stamp = now;
    QFile file(m_fileName);
    // Only a file that exists (size 0 or more) but will not open is marked unreadable; a missing
    // file leaves the flag false so that the first write can create it. The flag is recomputed on
    // every reload.
    m_unreadable = now.size >= 0 && !file.open(QIODevice::ReadOnly);
    if (!file.isOpen()) return m_lines;
    QByteArray bytes = file.readAll();
    // The three-byte prefix is dropped so it does not become part of the first line's name.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);

    // Splitting on '\n' and chopping a trailing '\r' reads both line-ending styles. Save writes
    // '\n' only.
    const QStringList texts = QString::fromUtf8(bytes).split(u'\n');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QString text = texts[i];
        if (text.endsWith(u'\r')) text.chop(1);
        // A final line break does not start another line.
        if (i == texts.size() - 1 && text.isEmpty()) break;

        Line line;
        line.text = text;
        const QString trimmed = text.trimmed();
        // A header needs a ']' after its first character, so "[]" is a section with an empty name
        // and "[abc" is not a section. An entry needs a non-blank name before its first '='. For
        // example, "  Port = 80 " gives name "Port" and value "80", while "=x" stays an unparsed
        // line.
        const qsizetype close = trimmed.indexOf(u']');
        const qsizetype equals = trimmed.indexOf(u'=');
        if (trimmed.startsWith(u';')) {
            // comment
        } else if (trimmed.startsWith(u'[') && close > 0) {
            line.kind = Line::Section;
            line.name = trimmed.mid(1, close - 1).trimmed();
        } else if (equals > 0 && !trimmed.left(equals).trimmed().isEmpty()) {
            line.kind = Line::Entry;
            line.name = trimmed.left(equals).trimmed();
            line.value = trimmed.mid(equals + 1).trimmed();
        }
        m_lines.push_back(std::move(line));
    }
    return m_lines;
}

bool IniProfile::Save(std::vector<Line> lines)
{
    // Rewriting a file we could not read would throw its contents away.
    if (m_unreadable) {
        m_lastError = QStringLiteral("the file could not be read, so it is not rewritten");
        return false;
    }

    // Every line gets a line break, the last one too, and Lines() drops the empty piece that break
    // leaves when the file is read back.
    QByteArray bytes;
    for (const Line& line : lines) {
        bytes += line.text.toUtf8();
        bytes += '\n';
    }

    TSafeFile file(m_fileName,
                   m_create == Create::OwnerOnly ? TSafeFile::Create::OwnerOnly : TSafeFile::Create::Default);
    // The steps run in order and stop at the first failure, whose text becomes LastError.
    if (!(file.Open() && file.Write(bytes) && file.Commit())) {
        m_lastError = file.ErrorText();
        return false;
    }
    m_lastError.clear();

    // Adopting the saved lines together with the new stamp lets the next read use the cache
    // instead of reparsing this write.
    m_lines = std::move(lines);
    m_stamp = StampOf(m_fileName);
    return true;
}

IniProfile::Span IniProfile::FindSection(const std::vector<Line>& lines, const QString& section)
{
    const QString wanted = section.trimmed();
    Span span;
    // The span runs from the first header that matches to the next header of any name, or to the
    // end of the file. For example, with "[a]", "x=1", "[b]", "y=2", FindSection "B" gives header
    // 2 and end 4. A later header with the same name is not part of the span.
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (lines[i].kind != Line::Section) continue;
        if (span.header >= 0) {
            span.end = i;
            return span;
        }
        if (SameName(lines[i].name, wanted)) span.header = i;
    }
    if (span.header >= 0) span.end = static_cast<int>(lines.size());
    return span;
}

int IniProfile::FindKey(const std::vector<Line>& lines, Span span, const QString& key)
{
    const QString wanted = key.trimmed();
    // Returns the first matching entry in the span, so a duplicate key further down is neither
    // read nor changed.
    for (int i = span.header + 1; i < span.end; ++i) {
        if (lines[i].kind == Line::Entry && SameName(lines[i].name, wanted)) return i;
    }
    return -1;
}

QString IniProfile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const auto& lines = Lines();
    const Span span = FindSection(lines, section);
    if (span.header < 0) return defaultValue;
    const int at = FindKey(lines, span, key);
    return at < 0 ? defaultValue : lines[at].value;
}

int IniProfile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    bool ok = false;
    // A missing key reads as an empty string, which fails toInt, so the default is returned. "12"
    // gives 12, while "12a" gives the default.
    const int value = ReadString(section, key, QString()).toInt(&ok);
    return ok ? value : defaultValue;
}

bool IniProfile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    const QString text = ReadString(section, key, QString());
    bool ok = false;
    // Numbers are tried first, so "2" is true and "0" is false. Then "TRUE" is true in any case,
    // and any other text such as "yes" gives the default.
    const qlonglong number = text.toLongLong(&ok);
    if (ok) return number != 0;
    if (SameName(text, QStringLiteral("true"))) return true;
    if (SameName(text, QStringLiteral("false"))) return false;
    return defaultValue;
}

bool IniProfile::Put(std::vector<Line>& lines, const QString& section, const QString& key,
                     const QString& value)
{
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    // All checks run before lines is touched, so a refused name leaves the copy unchanged. Names
    // are stored trimmed: " Net " becomes "Net".
    if (sectionName.isEmpty() || sectionName.contains(u']') || HasLineBreak(sectionName)) return false;
    if (keyName.isEmpty() || keyName.contains(u'=') || keyName.startsWith(u'[') || keyName.startsWith(u';') ||
        HasLineBreak(keyName) || HasLineBreak(value)) {
        return false;
    }

    Line entry{Line::Entry, keyName + u'=' + value.trimmed(), keyName, value.trimmed()};
    const Span span = FindSection(lines, sectionName);
    if (span.header < 0) {
        // A new section goes at the end, after one blank separator line unless the file is empty
        // or already ends with a blank line.
        if (!lines.empty() && !lines.back().text.trimmed().isEmpty()) lines.push_back(Line{});
        lines.push_back(Line{Line::Section, u'[' + sectionName + u']', sectionName, QString()});
        lines.push_back(std::move(entry));
        return true;
    }

    const int at = FindKey(lines, span, keyName);
    if (at >= 0) {
        entry.name = lines[at].name;  // keep the spelling the file already uses
        entry.text = entry.name + u'=' + entry.value;
        lines[at] = std::move(entry);
    } else {
        // After the section's last entry, so blank lines and comments before the next section stay there.
        int insertAt = span.header + 1;
        // If the section has no entries yet, insertAt stays just after the header.
        for (int i = span.header + 1; i < span.end; ++i) {
            if (lines[i].kind == Line::Entry) insertAt = i + 1;
        }
        lines.insert(lines.begin() + insertAt, std::move(entry));
    }
    return true;
}

bool IniProfile::WriteString(const QString& section, const QString& key, const QString& value)
{
    return WriteEntries({{section, key, value}});
}

bool IniProfile::WriteEntries(const std::vector<Entry>& entries)
{
    // Working on a copy means a Put that fails part-way leaves the cache as it was, and Save runs
    // only after every entry has been placed.
    std::vector<Line> lines = Lines();
    for (const Entry& entry : entries) {
        if (!Put(lines, entry.section, entry.key, entry.value)) {
            m_lastError = QStringLiteral("a name or value cannot be stored in a profile line");
            return false;
        }
    }
    return Save(std::move(lines));
}

bool IniProfile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool IniProfile::WriteBool(const QString& section, const QString& key, bool value)
{
    // Writing "1" and "0" gives values that ReadBool reads back as numbers.
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList IniProfile::ReadSections() const
{
    QStringList names;
    for (const Line& line : Lines()) {
        // Names that repeat, in any case, are listed once, in the spelling of their first
        // appearance.
        if (line.kind == Line::Section && !names.contains(line.name, Qt::CaseInsensitive)) names << line.name;
    }
    return names;
}

QStringList IniProfile::ReadSection(const QString& section) const
{
    const auto& lines = Lines();
    const Span span = FindSection(lines, section);
    QStringList keys;
    // The header test in the loop condition makes a missing section, whose header is -1, yield an
    // empty list.
    for (int i = span.header + 1; span.header >= 0 && i < span.end; ++i) {
        if (lines[i].kind == Line::Entry && !keys.contains(lines[i].name, Qt::CaseInsensitive)) {
            keys << lines[i].name;
        }
    }
    return keys;
}

bool IniProfile::SectionExists(const QString& section) const
{
    return FindSection(Lines(), section).header >= 0;
}

bool IniProfile::ValueExists(const QString& section, const QString& key) const
{
    const auto& lines = Lines();
    const Span span = FindSection(lines, section);
    return span.header >= 0 && FindKey(lines, span, key) >= 0;
}

bool IniProfile::EraseSection(const QString& section)
{
    std::vector<Line> lines = Lines();
    bool erased = false;
    // Every header of that name goes, in case the file repeats one.
    for (Span span = FindSection(lines, section); span.header >= 0; span = FindSection(lines, section)) {
        // Each pass removes one header together with its body, up to the next header. The loop
        // ends when FindSection finds no more.
        lines.erase(lines.begin() + span.header, lines.begin() + span.end);
        erased = true;
    }
    // When nothing matched, the call reports success without rewriting the file.
    return !erased || Save(std::move(lines));
}

bool IniProfile::DeleteKey(const QString& section, const QString& key)
{
    std::vector<Line> lines = Lines();
    const Span span = FindSection(lines, section);
    // A missing section or key is success with no write. Only the first entry with a matching name
    // is removed.
    if (span.header < 0) return true;
    const int at = FindKey(lines, span, key);
    if (at < 0) return true;
    lines.erase(lines.begin() + at);
    return Save(std::move(lines));
}
