#pragma once
// Shared by the management and message suites: a demo kestrix-node, a program directory with a
// copy of the delivered cache, a data module logged in as one of the demo accounts, message boxes
// answered by the test, and direct access to the node's database for seeding and checking.
#include "test_demo_login_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

class ManageNodeTest : public DemoLoginTest {
protected:
    static void SetUpTestSuite()
    {
        if (!StartDemoNode([](const AppMessage::Box& box) {
                s_boxes.push_back(box);
                return s_answer;
            }))
            return;
        s_ready = LoginAs("demo", "demo123");
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_ready) << s_node->Error() << s_node->Log();
        s_boxes.clear();
        s_answer = true;
    }

    // ---- The node's database

    static bool NodeExec(const std::string& sql, std::string* key = nullptr)
    {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(s_node->DatabasePath().c_str(), &db) == SQLITE_OK;
        if (ok) {
            sqlite3_busy_timeout(db, 5000);
            ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
            if (ok && key) *key = std::to_string(sqlite3_last_insert_rowid(db));
        }
        sqlite3_close(db);
        return ok;
    }

    // The first column of the first row as text; "" when there is none.
    static std::string NodeValue(const std::string& sql)
    {
        sqlite3* db = nullptr;
        std::string value;
        if (sqlite3_open(s_node->DatabasePath().c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
                value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return value;
    }

    static std::string UserIdOf(const std::string& loginName)
    {
        return NodeValue("SELECT UserId FROM T_User WHERE LoginName='" + loginName + "'");
    }

    static int CacheCount(const std::string& query)
    {
        const auto table = QueryCacheTable(query);
        return table ? std::stoi(table->Field(0)) : -1;
    }

    static QStringList Texts()
    {
        QStringList texts;
        for (const AppMessage::Box& box : s_boxes) texts << box.text;
        return texts;
    }

    static inline bool s_ready = false;
    static inline std::vector<AppMessage::Box> s_boxes;
    static inline bool s_answer = true;
};
