#pragma once

// The manifest ("tmp.ini": one section per downloadable file, keys Name, fileDate, Size, URL and the
// optional SHA256 and Executable) against
// the local record ("update.ini": section = Name with "." -> "_", key fileDate = the manifest's text
// of the last successful download, verbatim).

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct UpdateItem {
    QString name;      // the local file name and the list caption
    QString size;      // shown, never interpreted
    QString dateText;  // as the manifest has it; recorded after a successful download
    QString url;
    QString sha256;  // optional; when present the downloaded bytes must have this SHA-256 (hex)
    // Optional "Executable": set (true) or clear (false) the execute bits of the file once it is in
    // place. Without it a replaced file keeps its mode and a new one gets the default.
    std::optional<bool> executable;
    // The name is not a plain file name: listed so the user sees it, never fetched.
    bool refused = false;
};

struct ManifestComparison {
    QList<UpdateItem> items;  // the files newer than their record, in manifest order
    // Set when a date text could not be read; items then holds the files listed before it.
    QString error;
};

inline constexpr char kDefaultRecordDate[] = "1999-1-1 00:00:00";

// now stands in for a missing fileDate.
ManifestComparison CompareManifest(const QString& manifestPath, const QString& recordPath,
                                   const QDateTime& now);

// Writes the record of one file at once; false when update.ini cannot be written.
bool RecordDownload(const QString& recordPath, const QString& name, const QString& dateText,
                    QString* error = nullptr);
