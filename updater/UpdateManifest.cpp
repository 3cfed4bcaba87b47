/*
 * Turns the manifest and the local record into the list of files to fetch, and records a finished
 * download. Both dates pass through DataFormatUtility and ParseDateText before they are compared.
 * The record keeps the manifest's date text verbatim, so the next check compares like with like.
 */
#include "UpdateManifest.h"

#include "IniProfile.h"
#include "UpdateText.h"

namespace {

const QString kFileDate = QStringLiteral("fileDate");

std::optional<QDateTime> ReadDate(const QString& text)
{
    QString normalised;
    if (!DataFormatUtility(text, normalised)) return std::nullopt;
    return ParseDateText(normalised);
}

// "1"/"true"/"yes" and "0"/"false"/"no"; anything else counts as not given.
std::optional<bool> ReadFlag(const IniProfile& manifest, const QString& section, const QString& key)
{
    // Case and surrounding spaces are ignored, so " Yes " is true, while "maybe" gives no value
    // and leaves the file's mode alone.
    const QString value = manifest.ReadString(section, key, QString()).trimmed().toLower();
    if (value == u"1" || value == u"true" || value == u"yes") return true;
    if (value == u"0" || value == u"false" || value == u"no") return false;
    return std::nullopt;
}

QString DateError(const QString& text)
{
    return QStringLiteral("“%1”不是有效的日期时间").arg(text);
}

}  // namespace

ManifestComparison CompareManifest(const QString& manifestPath, const QString& recordPath,
                                   const QDateTime& now)
{
    const IniProfile manifest(manifestPath);
    const IniProfile record(recordPath);
    ManifestComparison result;
    for (const QString& section : manifest.ReadSections()) {
        UpdateItem item;
        item.name = manifest.ReadString(section, QStringLiteral("Name"), QString());
        item.size = manifest.ReadString(section, QStringLiteral("Size"), QString());
        item.url = manifest.ReadString(section, QStringLiteral("URL"), QString());
        item.sha256 = manifest.ReadString(section, QStringLiteral("SHA256"), QString());
        item.executable = ReadFlag(manifest, section, QStringLiteral("Executable"));
        // Unsafe names stay in the comparison and may be listed; Fetch refuses them later.
        item.refused = !IsSafeFileName(item.name);
        if (manifest.ValueExists(section, kFileDate)) {
            item.dateText = manifest.ReadString(section, kFileDate, QString());
        } else {
            // A missing fileDate takes the current time, so the file is listed whenever its record
            // is older than now.
            DataFormatUtility(DateTimeText(now), item.dateText);
        }
        const QString localText =
            record.ReadString(RecordSection(item.name), kFileDate, QString::fromLatin1(kDefaultRecordDate));

        const auto remote = ReadDate(item.dateText);
        // The manifest date is checked before the record's, so when both are unreadable the
        // manifest's is the one reported.
        if (!remote) {
            result.error = DateError(item.dateText);
            return result;
        }
        const auto local = ReadDate(localText);
        if (!local) {
            result.error = DateError(localText);
            return result;
        }
        // The comparison is strict, so a record equal to the manifest date counts as up to date.
        if (*local < *remote) result.items << item;
    }
    return result;
}

bool RecordDownload(const QString& recordPath, const QString& name, const QString& dateText, QString* error)
{
    IniProfile record(recordPath);
    const bool ok = record.WriteString(RecordSection(name), kFileDate, dateText);
    if (!ok && error) *error = record.LastError();
    return ok;
}
