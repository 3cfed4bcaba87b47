#pragma once
// A private copy of the delivered cache file for the windows under test.
#include "CacheDb.h"
#include "QtPrint.h"
#include "TestBinDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

// The delivered CustDateFile.db, copied, as the process's cache for the fixture's lifetime.
class TCacheCopy {
public:
    TCacheCopy()
    {
        m_path = m_dir.filePath(QStringLiteral("CustDateFile.db"));
        m_ok = m_dir.isValid() && QFile::copy(DeliveredCacheFile(), m_path);
        CloseCacheDb();
        SetCacheDbPath(m_path.toStdString());
    }
    ~TCacheCopy() { CloseCacheDb(); }
    TCacheCopy(const TCacheCopy&) = delete;
    TCacheCopy& operator=(const TCacheCopy&) = delete;

    bool Ok() const { return m_ok; }
    const QTemporaryDir& Dir() const { return m_dir; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_ok = false;
};
