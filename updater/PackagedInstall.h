#pragma once
// Whether Updrake belongs to a package-manager installation. There the package manager owns the
// program's files and brings its updates; the updater must not write into them. A build folder or
// a copied (portable) installation keeps the manifest updater.
#include <QString>

// True when `executableDirectory` (symbolic links resolved) lies in the system's own tree /usr,
// outside /usr/local and /usr/src, where self-built and hand-installed copies live.
bool IsPackagedInstall(const QString& executableDirectory);

// What the updater tells the user instead of checking for updates.
QString PackagedInstallNotice();
