#pragma once
// A site login (a T_User row with the client's password digest) written straight into a running
// node's LDB, as the web site creates one: a user who is not a middleware user yet.
#include <sqlite3.h>

#include <string>

#include "NodeProcess.h"
#include "SiteLogin.h"

// The new row's UserId, or empty when it could not be written.
inline std::string AddSiteLogin(const TNodeProcess& node, const std::string& name,
                                const std::string& password)
{
    sqlite3* db = nullptr;
    std::string id;
    if (sqlite3_open(node.DatabasePath().c_str(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* add = nullptr;
        sqlite3_prepare_v2(
            db, "INSERT INTO T_User (LoginName, LoginPassWord, UserName, UserGradeId) VALUES (?,?,?,2)", -1,
            &add, nullptr);
        const std::string digest = SiteLogin::PasswordDigest(password);
        sqlite3_bind_text(add, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(add, 2, digest.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(add, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(add) == SQLITE_DONE) id = std::to_string(sqlite3_last_insert_rowid(db));
        sqlite3_finalize(add);
    }
    sqlite3_close(db);
    return id;
}

// The client's login look-up of a site login: the one statement the service account may run, so
// the one a test sends to see that the node still serves an anonymous caller.
inline std::string LoginLookupSql(const std::string& name, const std::string& password)
{
    return "SELECT top 1 * FROM [T_User] WHERE LoginName='" + name + "' AND LoginPassWord='" +
           SiteLogin::PasswordDigest(password) + "'";
}
