#pragma once
// Where the suites find the programs and the delivered files: the build's bin directory, unless
// KX_BIN_DIR names another.
#include <QFile>
#include <QString>
#include <QtGlobal>

inline QString TestBinDir()
{
    const QString bin = qEnvironmentVariable("KX_BIN_DIR");
    return bin.isEmpty() ? QStringLiteral(KX_TEST_BIN_DIR) : bin;
}

// The delivered CustDateFile.db (built by the custdatefile target) as generated, not the bin
// directory's copy: a client run from the bin directory fills that one as its cache. With
// KX_BIN_DIR set, the file beside those programs.
inline QString DeliveredCacheFile()
{
    const QString bin = qEnvironmentVariable("KX_BIN_DIR");
    return (bin.isEmpty() ? QStringLiteral(KX_TEST_DELIVERED_DIR) : bin) + QStringLiteral("/CustDateFile.db");
}

// A private copy of the delivered cache at `path`, writable by its owner only, as the program
// keeps it. False when there is nothing to copy (build the custdatefile target first).
inline bool CopyDeliveredCache(const QString& path)
{
    return QFile::copy(DeliveredCacheFile(), path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}
