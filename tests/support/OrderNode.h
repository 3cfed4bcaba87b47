#pragma once
// A demo kestrix-node with the data module logged in as "demo" (grade 3, 100 coins, two line
// subscriptions of the demo set), a private program directory with a copy of the delivered cache,
// recorded message boxes, and direct access to the node's database to arrange and check rows.
#include "DataHelpers.h"
#include "DemoLoginTest.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

class OrderNode : public BoxedDemoLoginTest {
protected:
    static void SetUpTestSuite() { StartAndLogIn(); }

    void SetUp() override
    {
        BoxedDemoLoginTest::SetUp();
        SessionGradeId = "3";
    }

    // A subscription of the demo user; returns its ID.
    static std::string AddSubscription(const std::string& type, const std::string& start,
                                       const std::string& arrived, int object = 4, int way = 6, int round = 0,
                                       int updateNumber = 0,
                                       const std::string& addTime = "2024-05-03 09:05:07.000")
    {
        NodeExec(
            "INSERT INTO T_OrderCondition (UserID, StartArea, ArrivedArea, Type, BeginTime, EndTime, "
            "OrderObject, "
            "OrderWay, UpdateNumber, SMoney, Status, UpdateTime, IsRound, AddTime) VALUES (" +
            SessionUserId + "," + start + "," + arrived + "," + type + ",'" + addTime + "','" + addTime +
            "'," + std::to_string(object) + "," + std::to_string(way) + "," + std::to_string(updateNumber) +
            ",'',0,'" + addTime + "'," + std::to_string(round) + ",'" + addTime + "')");
        return NodeValue("SELECT max(ID) FROM T_OrderCondition");
    }

    // A server time text of n days ago.
    static std::string DemoTimeDaysAgo(int days)
    {
        return QDateTime::currentDateTime()
            .addDays(-days)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
            .toStdString();
    }

    static void ClearSubscriptions()
    {
        NodeExec("DELETE FROM T_OrderCondition WHERE UserID=" + SessionUserId);
    }

    static QString TodaysLog()
    {
        QFile file(s_dir->filePath(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                                   QStringLiteral(".txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};
