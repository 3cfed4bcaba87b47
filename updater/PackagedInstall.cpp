/*
 * Tells from the executable's directory whether the package manager owns this installation, and
 * gives the notice shown instead of an update check.
 */
#include "PackagedInstall.h"

#include <QDir>
#include <QFileInfo>

bool IsPackagedInstall(const QString& executableDirectory)
{
    QString dir = QFileInfo(executableDirectory).canonicalFilePath();
    if (dir.isEmpty()) dir = QDir::cleanPath(executableDirectory);
    // The added slash makes "/usr" itself match and keeps "/usrlib" out, while "/usr/local/bin/"
    // is then rejected below.
    dir += u'/';
    if (!dir.startsWith(QLatin1String("/usr/"))) return false;
    for (const char* own : {"/usr/local/", "/usr/src/"})
        if (dir.startsWith(QLatin1String(own))) return false;
    return true;
}

QString PackagedInstallNotice()
{
    return QStringLiteral(
        "本程序由系统的软件包管理器安装，升级也由它完成（例如：sudo apt update && sudo apt upgrade）。\n"
        "Updrake 不会修改已安装的程序文件。");
}
