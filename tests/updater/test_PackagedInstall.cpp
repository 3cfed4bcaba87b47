#include "PackagedInstall.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PackagedInstall, OnlyTheSystemTreeIsThePackageManagers)
{
    struct Case {
        const char* dir;
        bool packaged;
    };
    const Case cases[] = {
        {"/usr/lib/kestrix-cargodex", true},
        {"/usr/lib/kestrix-cargodex/", true},
        {"/usr/bin", true},
        {"/usr/lib/../lib/kestrix-cargodex", true},
        {"/usr/local/bin", false},
        {"/usr/local/lib/kestrix-cargodex", false},
        {"/usr/src/kestrix/build/bin", false},
        {"/usr2/bin", false},
        {"/usrlocal", false},
        {"/opt/kestrix-cargodex", false},
        {"/home/user/KestrixCargodex", false},
        {"/tmp/usr/lib/kestrix-cargodex", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPackagedInstall(QString::fromUtf8(c.dir)), c.packaged) << c.dir;
}

TEST(PackagedInstall, ALinkIntoTheSystemTreeCountsWhereItLeads)
{
    // A portable copy reached through a link under /usr is still portable, and the reverse holds
    // too: what counts is where the executable really lies.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString toSystem = tmp.filePath(QStringLiteral("to-usr-bin"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin"), toSystem));
    EXPECT_TRUE(IsPackagedInstall(toSystem));
    EXPECT_FALSE(IsPackagedInstall(tmp.path()));
}

}  // namespace
