// The node's trust model over the wire, attack by attack: the anonymous service account, other
// users' private rows, the password digest, REPLACE, and statements built to exhaust the node.
// After each attack the node still answers.
#include <gtest/gtest.h>

#include "DemoNodeSuite.h"
#include "NodeLimits.h"
#include "NodeProtocol.h"
#include "NodeTestClient.h"
#include "SiteLogin.h"
#include "SiteUsers.h"

namespace {

// Fixture on the shared demo node. Its helpers send the attacks, and ExpectAnswering confirms the
// node still serves afterwards.
class NodeTrust : public DemoNodeSuite<NodeTrust> {
protected:
    // at() throws if the node has fewer demo accounts than i + 1.
    const TNodeProcess::Account& Demo(int i) const { return s_node->DemoAccounts().at(i); }

    // The parts of a reply the trust tests compare: ProcessResult, ErrorCode and ErrorText.
    struct Outcome {
        bool ok = false;
        std::string code;
        std::string text;
    };
    // Task 2 or 3 for `id` with `password`, from `s` (null: the service account).
    Outcome UserTask(const TTestSession* s, int task, const std::string& id, const std::string& password,
                     const std::string& oldId = "")
    {
        TVxParcel request, response;
        TNodeTestClient::TaskRequest(request, s, task);
        if (task == 3) request.PutSecureString("OldUserId", oldId.empty() ? id : oldId);
        request.PutSecureString("UserId", id);
        request.PutSecureString("UserName", "this is " + id);
        request.PutSecureString("UserPassword", password);
        request.PutInteger("UserType", 1);
        request.PutSecureString("UserAttr", "");
        request.PutSecureString("UserDesc", "");
        EXPECT_TRUE(m_client.Task(request, response));
        return {response.GetBoolean("ProcessResult"), response.GetSecureString("ErrorCode"),
                response.GetSecureString("ErrorText")};
    }

    // Looks the id up through the given session, so it sees only what that session is allowed to
    // see.
    std::string UserId(const TTestSession* s, const std::string& login)
    {
        TRecordSet rows;
        EXPECT_TRUE(m_client.Select(s, "select UserId from T_User where LoginName='" + login + "'", rows));
        return rows.FieldByName("UserId").AsText();
    }

    // The node still serves: a user reads, and the client's login look-up answers.
    void ExpectAnswering()
    {
        auto s = m_client.LogIn(Demo(1).loginName, Demo(1).password);
        ASSERT_TRUE(s);
        TRecordSet rows;
        EXPECT_TRUE(m_client.Select(s.get(), "select count(*) as n from T_SpecialLine", rows));
        EXPECT_TRUE(m_client.Select(nullptr,
                                    "SELECT top 1 * FROM [T_User] WHERE LoginName='" + Demo(1).loginName +
                                        "' AND LoginPassWord='" +
                                        SiteLogin::PasswordDigest(Demo(1).password) + "'",
                                    rows));
        EXPECT_EQ(rows.RowCount(), 1);
    }

    TNodeTestClient m_client{*s_node};
};

// The service account (null session) may run only the exact login look-up. The refused list covers
// a whole-table read, the user id by name, the look-up with a tautology appended, private tables,
// a join reaching T_User, and 30,000-deep nesting. Even the accepted look-up returns its row with
// the digest column nulled. Writes, delete plugins and paged queries are refused too.
TEST_F(NodeTrust, TheServiceAccountRunsTheLoginLookupOnly)
{
    const auto& victim = Demo(0);
    const std::string lookup = "SELECT top 1 * FROM [T_User] WHERE LoginName='" + victim.loginName +
                               "' AND LoginPassWord='" + SiteLogin::PasswordDigest(victim.password) + "'";
    const std::string refused[] = {
        "select * from T_User",
        "select UserId from T_User where LoginName='" + victim.loginName + "'",
        "SELECT top 1 * FROM [T_User] WHERE LoginName='" + victim.loginName +
            "' AND LoginPassWord='x' or 1=1",
        "select * from T_Activity",
        "select * from T_OrderCondition",
        "select * from T_UserInfo",
        "select s.InforId from T_SourceInformation s join T_User u on u.UserId=s.UserId",
        // The statement that killed the node: 30,000 nested parentheses.
        "select " + std::string(30000, '(') + "1" + std::string(30000, ')'),
    };
    for (const std::string& sql : refused) {
        TRecordSet rows;
        std::string error;
        EXPECT_FALSE(m_client.Select(nullptr, sql, rows, &error)) << sql.substr(0, 80);
        // Each refusal must carry an error, not just return nothing.
        EXPECT_FALSE(error.empty());
    }
    // Not even the freight board: the client fills its cache under the user's own session.
    TRecordSet board;
    std::string error;
    EXPECT_FALSE(m_client.Select(
        nullptr, "select top 30 * from T_SourceInformation where Addtime>'2000-01-01' order by Addtime",
        board, &error));
    EXPECT_FALSE(error.empty());
    TRecordSet rows;
    ASSERT_TRUE(m_client.Select(nullptr, lookup, rows));
    ASSERT_EQ(rows.RowCount(), 1);
    EXPECT_TRUE(rows.FieldByName("LoginPassWord").IsNull());

    // Writes and paged queries: refused.
    EXPECT_FALSE(m_client.Execute(nullptr, "delete from T_SourceInformation", &error));
    TVxParcel in, out;
    in.PutCodePageString("DelStrSQl", "delete T_SourceInformation where UserId=2");
    EXPECT_FALSE(m_client.Plugin(nullptr, "CSPlugin_Del", in, out, &error));
    TVxParcel open, response;
    // Task 70 is a paged query carrying DatabaseId and SQLCommand. It is refused for the service
    // account before any rows are counted.
    TNodeTestClient::TaskRequest(open, nullptr, 70);
    open.PutSecureString("DatabaseId", "LDB");
    open.PutCodePageString("SQLCommand", "select * from T_User");
    ASSERT_TRUE(m_client.Task(open, response));
    EXPECT_FALSE(response.GetBoolean("ProcessResult"));
    ExpectAnswering();
}

TEST_F(NodeTrust, TheServiceAccountRegistersAndUpdatesOnlyWithTheSiteLoginsPassword)
{
    // The attack: reset another user's middleware password, then log in as him.
    const auto& victim = Demo(0);
    // A null session means the service account. Without proof of the site login's password, the
    // update fails with kErrNoSiteProof and the victim's password is unchanged, as the two logins
    // confirm.
    Outcome r = UserTask(nullptr, 3, victim.loginName, "stolen");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, NodeProtocol::kErrNoSiteProof.code);
    EXPECT_FALSE(m_client.LogIn(victim.loginName, "stolen"));
    EXPECT_TRUE(m_client.LogIn(victim.loginName, victim.password));

    // Claiming a site login that has no middleware user yet needs its password.
    ASSERT_FALSE(AddSiteLogin(*s_node, "newcomer", "pw1").empty());
    // Both a wrong password for an existing site login and a login that does not exist at all fail
    // the same way, with kErrNoSiteProof.
    r = UserTask(nullptr, 2, "newcomer", "guess");
    EXPECT_EQ(r.code, NodeProtocol::kErrNoSiteProof.code);
    r = UserTask(nullptr, 2, "no-such-login", "x");
    EXPECT_EQ(r.code, NodeProtocol::kErrNoSiteProof.code);
    // The service's own T_User row has no password; the service's id is reserved.
    r = UserTask(nullptr, 2, "kestrix-service", "");
    EXPECT_FALSE(r.ok);
    r = UserTask(nullptr, 2, TNodeProcess::kServiceUser, TNodeProcess::kServicePassword);
    EXPECT_EQ(r.code, NodeProtocol::kErrReservedUser.code);
    r = UserTask(nullptr, 3, TNodeProcess::kServiceUser, "other");
    EXPECT_EQ(r.code, NodeProtocol::kErrReservedUser.code);

    // The client's first login: proved, registered, logged in.
    r = UserTask(nullptr, 2, "newcomer", "pw1");
    EXPECT_TRUE(r.ok) << r.text;
    auto s = m_client.LogIn("newcomer", "pw1");
    ASSERT_TRUE(s);

    // No renaming one's own id, nor anyone else's.
    r = UserTask(s.get(), 3, "renamed", "pw1", "newcomer");
    EXPECT_EQ(r.code, NodeProtocol::kErrNoRename.code);
    r = UserTask(nullptr, 3, "renamed", "pw1", "newcomer");
    EXPECT_EQ(r.code, NodeProtocol::kErrNoRename.code);
    EXPECT_TRUE(m_client.LogIn("newcomer", "pw1"));
    ExpectAnswering();
}

// For each of the three demo accounts, queries that count other users' rows in private tables must
// return 0. The count of non-null password digests must also be 0, even though the caller's own
// row has one. The same holds through a paged query. Reading public profile fields of another user
// is still allowed, with the digest nulled.
TEST_F(NodeTrust, PrivateRowsStayWithTheirOwnersAndTheDigestStaysInTheNode)
{
    for (int i = 0; i < 3; ++i) {
        auto s = m_client.LogIn(Demo(i).loginName, Demo(i).password);
        ASSERT_TRUE(s);
        const std::string me = UserId(s.get(), Demo(i).loginName);
        ASSERT_FALSE(me.empty());
        TRecordSet rows;
        const std::string others[] = {
            "select count(*) as n from T_Activity where Uid<>" + me + " and ifnull(FromUid,0)<>" + me,
            "select count(*) as n from T_OrderCondition where UserID<>" + me,
            "select count(*) as n from T_SendOther where UserId<>" + me,
            "select count(*) as n from T_User where coin is not null and UserId<>" + me,
            "select count(*) as n from T_User where LoginPassWord is not null",
        };
        for (const std::string& sql : others) {
            ASSERT_TRUE(m_client.Select(s.get(), sql, rows)) << sql;
            EXPECT_EQ(rows.FieldByName("n").AsText(), "0") << Demo(i).loginName << ": " << sql;
        }
        // Through a paged query as well.
        TVxParcel open, response;
        TNodeTestClient::TaskRequest(open, s.get(), 70);
        open.PutSecureString("DatabaseId", "LDB");
        open.PutCodePageString("SQLCommand",
                               "select LoginPassWord as p, * from T_Activity, T_User where Uid<>" + me +
                                   " and ifnull(FromUid,0)<>" + me);
        ASSERT_TRUE(m_client.Task(open, response));
        ASSERT_TRUE(response.GetBoolean("ProcessResult")) << response.GetSecureString("ErrorText");
        EXPECT_EQ(response.GetInteger("AllRecords"), 0);
        // The messages addressed to the first account are his to read.
        if (i == 0) {
            // Five is the number of T_Activity rows in the demo data with FromUid equal to the
            // first account's UserId.
            ASSERT_TRUE(
                m_client.Select(s.get(), "select count(*) as n from T_Activity where FromUid=" + me, rows));
            EXPECT_EQ(rows.FieldByName("n").AsText(), "5");
        }
        // The publisher's public profile, for the detail view.
        ASSERT_TRUE(m_client.Select(s.get(), "select TOP 1 * from T_User where UserId<>" + me, rows));
        ASSERT_EQ(rows.RowCount(), 1);
        EXPECT_FALSE(rows.FieldByName("LoginName").IsNull());
        EXPECT_TRUE(rows.FieldByName("LoginPassWord").IsNull());
    }
}

TEST_F(NodeTrust, ReplaceAndFloodWritesAreRefusedAndLeaveNoTrace)
{
    auto owner = m_client.LogIn(Demo(1).loginName, Demo(1).password);
    auto attacker = m_client.LogIn(Demo(2).loginName, Demo(2).password);
    ASSERT_TRUE(owner && attacker);
    const std::string ownerId = UserId(owner.get(), Demo(1).loginName);
    const std::string attackerId = UserId(attacker.get(), Demo(2).loginName);
    TRecordSet rows;
    ASSERT_TRUE(m_client.Select(
        owner.get(), "select top 1 InforId from T_SourceInformation where UserId=" + ownerId, rows));
    const std::string entry = rows.FieldByName("InforId").AsText();
    ASSERT_FALSE(entry.empty());
    // Counts through the owner's session, before and after the attacks. An unchanged value means
    // no refused write left rows behind.
    auto count = [&] {
        TRecordSet r;
        EXPECT_TRUE(m_client.Select(owner.get(), "select count(*) as n from T_SourceInformation", r));
        return r.FieldByName("n").AsText();
    };
    const std::string before = count();

    struct Attack {
        const char* function;
        const char* item;
        std::string sql;
    };
    // The first two try to take over the owner's entry through REPLACE, via an insert and via an
    // update. The third is a cross join of the table with itself, which squares its row count.
    const Attack attacks[] = {
        {"CSPlugin_Add", "strSQL",
         "insert or replace into T_SourceInformation(InforId, UserId, FoodName) values(" + entry + "," +
             attackerId + ",'mine')"},
        {"ExeSQLToConn", "strSQL",
         "update or replace T_SourceInformation set InforId=" + entry + " where UserId=" + attackerId},
        // 40,000 rows in one statement, every one pushed to every client.
        {"CSPlugin_Add", "strSQL",
         "insert into T_SourceInformation(UserId, FoodName) select " + attackerId +
             ", a.FoodName from T_SourceInformation a, T_SourceInformation b"},
    };
    for (const Attack& a : attacks) {
        TVxParcel in, out;
        in.PutCodePageString(a.item, a.sql);
        std::string error;
        EXPECT_FALSE(m_client.Plugin(attacker.get(), a.function, in, out, &error)) << a.sql;
        EXPECT_FALSE(error.empty());
    }
    // Unchanged count and unchanged owner: the refused statements were not partly applied.
    EXPECT_EQ(count(), before);
    ASSERT_TRUE(
        m_client.Select(owner.get(), "select UserId from T_SourceInformation where InforId=" + entry, rows));
    EXPECT_EQ(rows.FieldByName("UserId").AsText(), ownerId);

    // Nesting past the limit, as a user: refused, and the node goes on.
    std::string error;
    // The same nesting that the service account is refused, now sent from a user session. The
    // error must name the nesting limit.
    EXPECT_FALSE(m_client.Select(
        attacker.get(), "select " + std::string(30000, '(') + "1" + std::string(30000, ')'), rows, &error));
    EXPECT_NE(error.find(NodeRefusal::kNestedTooDeeply), std::string::npos) << error;
    ExpectAnswering();
}

}  // namespace
