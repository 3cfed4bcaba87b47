#pragma once
// Shared by the management and message suites: a demo kestrix-node, a program directory with a
// copy of the delivered cache, a data module logged in as one of the demo accounts, message boxes
// answered by the test, and direct access to the node's database for seeding and checking.
#include "AppMessage.h"
#include "CacheDb.h"
#include "DataModuleCell.h"
#include "IniProfile.h"
#include "Login.h"
#include "NodeProcess.h"
#include "Settings.h"
#include "test_publish_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

class ManageNodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TNodeOptions options;
        options.demo = true;
        s_node = new TNodeProcess(options);
        if (!s_node->Started()) return;
        s_dir = new QTemporaryDir;
        IniProfile conf(s_dir->filePath(QLatin1String(Settings::kConfFileName)),
                        IniProfile::Create::OwnerOnly);
        conf.WriteInteger("Connection", "UserNodeMsgPort", s_node->MessagePort());
        conf.WriteInteger("Connection", "UserNodeTaskPort", s_node->TaskPort());
        conf.WriteInteger("Connection", "RootNodeAddressingPort", s_node->AddressingPort());
        QFile::copy(PublishBinDir() + QStringLiteral("/CustDateFile.db"),
                    s_dir->filePath(QStringLiteral("CustDateFile.db")));
        Settings::SetProgramDirectory(s_dir->path());
        AppMessage::SetHandler([](const AppMessage::Box& box) {
            s_boxes.push_back(box);
            return s_answer;
        });
        s_module = new TDataModule1;
        DataModule1 = s_module;
        s_module->DataModuleCreate();
        s_ready = LoginAs("demo", "demo123");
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

    void SetUp() override
    {
        ASSERT_TRUE(s_ready) << s_node->Error() << s_node->Log();
        s_boxes.clear();
        s_answer = true;
    }

    // Both login steps through the data module; the session values then name this user.
    static bool LoginAs(const std::string& name, const std::string& password)
    {
        if (!s_module) return false;
        if (s_module->conUserConn) s_module->UserConnLogout();
        return LoginResult::IsSuccess(s_module->CheckUserInfo(name, password)) &&
               LoginResult::IsSuccess(s_module->UserConnLogin(name, password));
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

    static inline TNodeProcess* s_node = nullptr;
    static inline QTemporaryDir* s_dir = nullptr;
    static inline TDataModule1* s_module = nullptr;
    static inline bool s_ready = false;
    static inline std::vector<AppMessage::Box> s_boxes;
    static inline bool s_answer = true;
};
