/*
 * Gives the order suites one logged-in demo node per suite and raw SQLite access to that node's
 * database. SetUpTestSuite starts the node with a box handler that records every message box in
 * s_boxes and returns s_answer, then logs in. SetUp ends each test at once if that login failed,
 * and it resets the recorded boxes, the answer and the session grade. NodeExec, NodeRows and
 * NodeValue each open their own connection to the node's database file and close it after one
 * statement. AddSubscription and ClearSubscriptions build on them for the T_OrderCondition rows of
 * the logged-in user.
 */
#pragma once
// A demo kestrix-node with the data module logged in as "demo" (grade 3, 100 coins, two line
// subscriptions of the demo set), a private program directory with a copy of the delivered cache,
// recorded message boxes, and direct access to the node's database to arrange and check rows.
#include "DataHelpers.h"
#include "test_demo_login_fixture.h"

#include <sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

class OrderNode : public DemoLoginTest {
protected:
    static void SetUpTestSuite()
    {
        // If the node does not start, s_loggedIn stays false, and every test then fails in SetUp
        // with the node's error and log appended.
        if (!StartDemoNode([](const AppMessage::Box& box) {
                s_boxes.push_back(box);
                // The handler's return value is the answer the code under test gets from the box,
                // so a test sets s_answer to false to take the negative answer.
                return s_answer;
            }))
            return;
        s_loggedIn = LoginAs("demo", "demo123");
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_loggedIn) << (s_node ? s_node->Error() + s_node->Log() : std::string());
        s_boxes.clear();
        s_answer = true;
        // Reset before each test because a test may change the session grade; the demo user is
        // logged in with grade 3.
        SessionGradeId = "3";
    }

    // One statement on the node's database, beside the node.
    static bool NodeExec(const std::string& sql)
    {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(s_node->DatabasePath().c_str(), &db) == SQLITE_OK;
        if (ok) {
            // Waits up to five seconds for a lock held by the running node instead of failing at
            // once with SQLITE_BUSY.
            sqlite3_busy_timeout(db, 5000);
            char* error = nullptr;
            ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
            // A failed statement fails the running test, but the connection is still closed and
            // false is returned.
            if (!ok) ADD_FAILURE() << sql << ": " << (error ? error : "");
            sqlite3_free(error);
        }
        // Runs on every path: a failed open can still hand back a handle that needs closing, and
        // closing a null handle does nothing.
        sqlite3_close(db);
        return ok;
    }

    // The rows of a query on the node's database, each row's columns joined by "|".
    static std::vector<std::string> NodeRows(const std::string& sql)
    {
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open(s_node->DatabasePath().c_str(), &db) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
                while (sqlite3_step(s) == SQLITE_ROW) {
                    std::string row;
                    for (int c = 0; c < sqlite3_column_count(s); ++c) {
                        // A NULL column adds nothing between its separators, so a row of 5, NULL
                        // and 'a' reads "5||a".
                        if (c) row += "|";
                        const unsigned char* text = sqlite3_column_text(s, c);
                        if (text) row += reinterpret_cast<const char*>(text);
                    }
                    rows.push_back(row);
                }
            } else {
                ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
            }
            // A failed prepare leaves s null, and finalizing a null statement does nothing.
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return rows;
    }

    // First row of the query, joined as in NodeRows, or an empty string when there is no row; used
    // for single values such as max(ID).
    static std::string NodeValue(const std::string& sql)
    {
        const auto rows = NodeRows(sql);
        return rows.empty() ? std::string() : rows.front();
    }

    // A subscription of the demo user; returns its ID.
    static std::string AddSubscription(const std::string& type, const std::string& start,
                                       const std::string& arrived, int object = 4, int way = 6, int round = 0,
                                       int updateNumber = 0,
                                       const std::string& addTime = "2024-05-03 09:05:07.000")
    {
        // type, start and arrived are pasted into the SQL unquoted, so they must be numbers or SQL
        // literals; addTime fills BeginTime, EndTime, UpdateTime and AddTime alike.
        NodeExec(
            "INSERT INTO T_OrderCondition (UserID, StartArea, ArrivedArea, Type, BeginTime, EndTime, "
            "OrderObject, "
            "OrderWay, UpdateNumber, SMoney, Status, UpdateTime, IsRound, AddTime) VALUES (" +
            SessionUserId + "," + start + "," + arrived + "," + type + ",'" + addTime + "','" + addTime +
            "'," + std::to_string(object) + "," + std::to_string(way) + "," + std::to_string(updateNumber) +
            ",'',0,'" + addTime + "'," + std::to_string(round) + ",'" + addTime + "')");
        // The largest ID is taken as the new row's, which holds only while nothing else inserts
        // into T_OrderCondition between the two statements.
        return NodeValue("SELECT max(ID) FROM T_OrderCondition");
    }

    // A server time text of n days ago.
    static std::string DemoTimeDaysAgo(int days)
    {
        // Local clock, formatted with milliseconds like the addTime default of AddSubscription.
        return QDateTime::currentDateTime()
            .addDays(-days)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
            .toStdString();
    }

    static void ClearSubscriptions()
    {
        NodeExec("DELETE FROM T_OrderCondition WHERE UserID=" + SessionUserId);
    }

    static QStringList Texts()
    {
        QStringList texts;
        for (const AppMessage::Box& box : s_boxes) texts << box.text;
        return texts;
    }

    static QString TodaysLog()
    {
        // The day's log lies in the private program directory, named by the local date plus .txt;
        // a missing or unreadable file gives an empty string.
        QFile file(s_dir->filePath(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                                   QStringLiteral(".txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Set once per suite by SetUpTestSuite and checked by every SetUp.
    static inline bool s_loggedIn = false;
    // Every box shown since the last SetUp, in order; Texts() lists their texts.
    static inline std::vector<AppMessage::Box> s_boxes;
    static inline bool s_answer = true;
};
