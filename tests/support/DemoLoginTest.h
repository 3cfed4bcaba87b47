#pragma once
// Base of the suites that run the client against a demo kestrix-node: the node, a private
// program directory pointing at it with a copy of the delivered cache, message boxes handed to
// the suite, and the data module (DataModule1) created there. A suite starts it in its
// SetUpTestSuite and logs in with LoginAs; the inherited TearDownTestSuite takes it all down.
#include "AppMessage.h"
#include "CacheCopy.h"
#include "CacheDb.h"
#include "DataModuleCell.h"
#include "IniProfile.h"
#include "Login.h"
#include "NodeDatabase.h"
#include "NodeProcess.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

class DemoLoginTest : public ::testing::Test {
protected:
    // False when the node did not start (or `usable` refuses it); nothing else is set up then.
    static bool StartDemoNode(AppMessage::Handler boxes,
                              const std::function<bool(const TNodeProcess&)>& usable = {})
    {
        TNodeOptions options;
        options.demo = true;
        s_node = new TNodeProcess(options);
        if (!s_node->Started() || (usable && !usable(*s_node))) return false;
        s_dir = new QTemporaryDir;
        IniProfile conf(s_dir->filePath(QLatin1String(Settings::kConfFileName)),
                        IniProfile::Create::OwnerOnly);
        conf.WriteInteger("Connection", "UserNodeMsgPort", s_node->MessagePort());
        conf.WriteInteger("Connection", "UserNodeTaskPort", s_node->TaskPort());
        conf.WriteInteger("Connection", "RootNodeAddressingPort", s_node->AddressingPort());
        QFile::copy(DeliveredCacheFile(), s_dir->filePath(QStringLiteral("CustDateFile.db")));
        Settings::SetProgramDirectory(s_dir->path());
        AppMessage::SetHandler(std::move(boxes));
        s_module = new TDataModule1;
        DataModule1 = s_module;
        s_module->DataModuleCreate();
        return true;
    }

    static void TearDownTestSuite()
    {
        if (s_module) s_module->UserConnLogout();
        CloseCacheDb();
        DataModule1 = nullptr;
        delete s_module;
        s_module = nullptr;
        AppMessage::SetHandler({});
        Settings::SetProgramDirectory({});
        delete s_dir;
        s_dir = nullptr;
        delete s_node;
        s_node = nullptr;
    }

    // Both login steps through the data module, as "更改用户" does: the session of the previous
    // user ends first. The session values then name this user.
    static bool LoginAs(const std::string& name, const std::string& password)
    {
        if (!s_module) return false;
        if (s_module->conUserConn) s_module->UserConnLogout();
        return LoginResult::IsSuccess(s_module->CheckUserInfo(name, password)) &&
               LoginResult::IsSuccess(s_module->UserConnLogin(name, password));
    }

    // The node's database, beside the node: arranging rows and checking what the windows wrote.
    static TNodeDatabase NodeDb() { return TNodeDatabase(s_node->DatabasePath()); }
    static bool NodeExec(const std::string& sql, std::string* newKey = nullptr)
    {
        return NodeDb().Exec(sql, newKey);
    }
    static std::vector<std::string> NodeRows(const std::string& sql) { return NodeDb().Rows(sql); }
    // The first row's columns joined by "|"; "" when there is none.
    static std::string NodeValue(const std::string& sql) { return NodeDb().Value(sql); }

    static inline TNodeProcess* s_node = nullptr;
    static inline QTemporaryDir* s_dir = nullptr;
    static inline TDataModule1* s_module = nullptr;
};

// A demo node and the demo user "demo" logged in, with every message box recorded and answered by
// the test (s_answer, yes unless a test says otherwise). The window suites share it.
class BoxedDemoLoginTest : public DemoLoginTest {
protected:
    // `seed` writes a suite's own rows into the node's database before the login.
    static void StartAndLogIn(const std::function<bool()>& seed = {})
    {
        if (!StartDemoNode([](const AppMessage::Box& box) {
                s_boxes.push_back(box);
                return s_answer;
            }))
            return;
        s_loggedIn = (!seed || seed()) && LoginAs("demo", "demo123");
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_loggedIn) << (s_node ? s_node->Error() + s_node->Log() : std::string());
        s_boxes.clear();
        s_answer = true;
    }

    static QStringList Texts()
    {
        QStringList texts;
        for (const AppMessage::Box& box : s_boxes) texts << box.text;
        return texts;
    }

    static int CacheCount(const std::string& query)
    {
        const auto table = QueryCacheTable(query);
        return table ? std::stoi(table->Field(0)) : -1;
    }

    static inline bool s_loggedIn = false;
    static inline std::vector<AppMessage::Box> s_boxes;
    static inline bool s_answer = true;
};
