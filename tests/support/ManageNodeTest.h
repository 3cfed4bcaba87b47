#pragma once
// Shared by the management and message suites: a demo kestrix-node, a program directory with a
// copy of the delivered cache, a data module logged in as one of the demo accounts, message boxes
// answered by the test, and direct access to the node's database for seeding and checking.
#include "DemoLoginTest.h"

#include <gtest/gtest.h>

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
