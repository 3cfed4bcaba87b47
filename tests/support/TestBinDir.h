#pragma once
// Where the suites find the programs and the delivered files: the build's bin directory, unless
// KX_BIN_DIR names another.
#include <QString>
#include <QtGlobal>

inline QString TestBinDir()
{
    const QString bin = qEnvironmentVariable("KX_BIN_DIR");
    return bin.isEmpty() ? QStringLiteral(KX_TEST_BIN_DIR) : bin;
}

// The delivered CustDateFile.db (built by the custdatefile target).
inline QString DeliveredCacheFile()
{
    return TestBinDir() + QStringLiteral("/CustDateFile.db");
}
