/*
 * One demo node is started for the whole suite in SetUpTestSuite and deleted in TearDownTestSuite.
 * Each test's SetUp asserts that the node started and clears the four session globals, so no login
 * carries over between tests. StartWithNode hands the node's three ports to
 * LoginFixture::StartModule. The other helpers arrange site users and passwords in the node's own
 * database.
 */
#pragma once
// LoginFixture with one demo kestrix-node for the whole suite.
#include "LoginFixture.h"
#include "NodeProcess.h"
#include "SiteUsers.h"

#include "DataHelpers.h"

#include <sqlite3.h>

class LoginNodeFixture : public LoginFixture {
protected:
    static void SetUpTestSuite()
    {
        TNodeOptions options;
        options.demo = true;
        s_node = new TNodeProcess(options);
    }
    static void TearDownTestSuite()
    {
        delete s_node;
        s_node = nullptr;
    }

    void SetUp() override
    {
        // If SetUpTestSuite did not run or the node failed, the message carries the node's error
        // text.
        ASSERT_TRUE(s_node && s_node->Started()) << (s_node ? s_node->Error() : std::string());
        SessionLoginName.clear();
        SessionUserId.clear();
        SessionPassword.clear();
        SessionGradeId.clear();
    }

    void StartWithNode(const QByteArray& appConfig = {})
    {
        StartModule(static_cast<quint16>(s_node->MessagePort()), static_cast<quint16>(s_node->TaskPort()),
                    static_cast<quint16>(s_node->AddressingPort()), appConfig);
    }

    // A site user (a T_User row) who is not a middleware user yet. Returns his UserId.
    static std::string AddSiteUser(const std::string& name, const std::string& password)
    {
        // AddSiteLogin writes the row in the node's database.
        return AddSiteLogin(*s_node, name, password);
    }

    // The site changes a login's password (its T_User digest).
    static bool SetSitePassword(const std::string& name, const std::string& password)
    {
        sqlite3* db = nullptr;
        bool ok = false;
        // sqlite3_close below also runs when the open failed, and it accepts a null handle.
        if (sqlite3_open(s_node->DatabasePath().c_str(), &db) == SQLITE_OK) {
            // Waits up to 5000 ms if the running node holds a lock on the file.
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* set = nullptr;
            sqlite3_prepare_v2(db, "UPDATE T_User SET LoginPassWord = ? WHERE LoginName = ?", -1, &set,
                               nullptr);
            // The column holds an MD5 hex digest of the password, not the password itself.
            const std::string digest = Md5Hex(password);
            sqlite3_bind_text(set, 1, digest.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(set, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            // A name that matches no row changes nothing, so the result is false.
            ok = sqlite3_step(set) == SQLITE_DONE && sqlite3_changes(db) == 1;
            sqlite3_finalize(set);
        }
        sqlite3_close(db);
        return ok;
    }

    // at() throws std::out_of_range for an index outside the demo accounts.
    static const TNodeProcess::Account& Demo(int i) { return s_node->DemoAccounts().at(i); }

    // Types into the window and presses "登录".
    static void Type(TLoginForm& form, const std::string& name, const std::string& password)
    {
        form.edtName->setText(QString::fromStdString(name));
        form.bsknpswrdt->setText(QString::fromStdString(password));
    }

    static inline TNodeProcess* s_node = nullptr;
};
