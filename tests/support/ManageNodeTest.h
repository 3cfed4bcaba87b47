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

class ManageNodeTest : public BoxedDemoLoginTest {
protected:
    static void SetUpTestSuite() { StartAndLogIn(); }

    static std::string UserIdOf(const std::string& loginName)
    {
        return NodeValue("SELECT UserId FROM T_User WHERE LoginName='" + loginName + "'");
    }
};
