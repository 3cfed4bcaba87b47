// What the lists remember per user: contacted entries across runs, old marks dropped, the
// duplicate-collapse choice.
#include "UserListStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

// Marks are made eight and nine days back to pin the age limit: after reloading, the eight-day
// mark stays and the nine-day one is gone.
TEST(UserListStore, ContactedEntriesSurviveARestartPerUser)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDate today(2024, 5, 3);
    {
        TUserListStore store(dir.path(), QStringLiteral("501"), today);
        EXPECT_FALSE(store.Contacted(QStringLiteral("1"), QStringLiteral("12")));
        EXPECT_TRUE(store.MarkContacted(QStringLiteral("1"), QStringLiteral("12"), today));
        EXPECT_TRUE(store.MarkContacted(QStringLiteral("3"), QStringLiteral("7"), today.addDays(-8)));
        EXPECT_TRUE(store.MarkContacted(QStringLiteral("2"), QStringLiteral("5"), today.addDays(-9)));
        // An empty second value is refused and nothing is stored.
        EXPECT_FALSE(store.MarkContacted(QStringLiteral("2"), QString(), today));
        EXPECT_TRUE(store.Contacted(QStringLiteral("1"), QStringLiteral("12")));
    }
    // A fresh store on the same directory proves the marks were saved to the file, not just kept
    // in memory.
    const TUserListStore again(dir.path(), QStringLiteral("501"), today);
    EXPECT_TRUE(again.Contacted(QStringLiteral("1"), QStringLiteral("12")));
    EXPECT_FALSE(again.Contacted(QStringLiteral("2"), QStringLiteral("12")));  // the kind counts
    EXPECT_TRUE(again.Contacted(QStringLiteral("3"), QStringLiteral("7")));
    EXPECT_FALSE(again.Contacted(QStringLiteral("2"), QStringLiteral("5")));  // too old: dropped
    // The store is keyed by user, so user 502 sees none of 501's marks.
    EXPECT_FALSE(TUserListStore(dir.path(), QStringLiteral("502"), today)
                     .Contacted(QStringLiteral("1"), QStringLiteral("12")));  // another user's
    // The file must not be readable by group or others.
    EXPECT_EQ(QFile(dir.filePath(QLatin1String(TUserListStore::kFileName))).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

// Each line builds a new store, so each read comes from the saved file; turning collapse off for
// 501 leaves 502 at the default of on.
TEST(UserListStore, CollapseIsOnUntilTurnedOff)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDate today(2024, 5, 3);
    EXPECT_TRUE(TUserListStore(dir.path(), QStringLiteral("501"), today).CollapseDuplicates());
    EXPECT_TRUE(TUserListStore(dir.path(), QStringLiteral("501"), today).SetCollapseDuplicates(false));
    EXPECT_FALSE(TUserListStore(dir.path(), QStringLiteral("501"), today).CollapseDuplicates());
    EXPECT_TRUE(TUserListStore(dir.path(), QStringLiteral("502"), today).CollapseDuplicates());
}
