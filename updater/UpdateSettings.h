#pragma once

// Where the updater keeps its files and where it finds the manifest.

#include <QString>
#include <QUrl>

inline constexpr char kDefaultManifestUrl[] = "http://127.0.0.1:8080/update.ini";

// The directory of the program file when it is writable, else the per-user data directory
// (~/.local/share/KestrixCargodex, created when missing). Always ends with "/".
QString ProgramDirectory(const QString& executableDirectory);

// [Update] ManifestUrl of KestrixCargodex.conf in programDirectory. A missing file or key is written
// with the default first; the file is created owner-only, as it also holds the client's secrets.
QUrl ManifestUrl(const QString& programDirectory);
