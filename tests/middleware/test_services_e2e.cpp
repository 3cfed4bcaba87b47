// The service components against a running kestrix-node with its demo data: a plug-in query of
// real rows, a paged query read page by page, a user added, fetched and updated, and a pushed
// plug-in message reaching the message receiver.
#include <gtest/gtest.h>

#include <set>

#include "DbAccessor.h"
#include "DemoNodeSuite.h"
#include "DllPlugin.h"
#include "MsgReceiver.h"
#include "NodePlugin.h"
#include "RecordSet.h"
#include "SiteUsers.h"
#include "UserConnection.h"
#include "UserManage.h"
#include "VxMisc.h"
#include "VxParcel.h"

namespace {

class ServicesEndToEnd : public DemoNodeSuite<ServicesEndToEnd> {
protected:
    // Connected and logged in, as the data module sets the connection up.
    static std::unique_ptr<TUserConnection> LoggedIn(const std::string& user, const std::string& password)
    {
        auto c = std::make_unique<TUserConnection>();
        PointAtNode(*c, *s_node);
        c->SetUserId(user);
        c->SetUserPassword(password);
        EXPECT_TRUE(c->Connect() && c->Login()) << user;
        return c;
    }
    static std::unique_ptr<TUserConnection> Service()
    {
        return LoggedIn(TNodeProcess::kServiceUser, TNodeProcess::kServicePassword);
    }
    // A demo user's session: the board is read under a user's own session, never the service's.
    static std::unique_ptr<TUserConnection> DemoUser()
    {
        const auto& account = s_node->DemoAccounts().at(0);
        return LoggedIn(account.loginName, account.password);
    }
    static std::unique_ptr<TDllPlugin> Plugin(TUserConnection& c) { return NodePlugin(c); }
    static std::string ErrorOf(TDllPlugin& p) { return PluginError(p); }
};

}  // namespace

TEST_F(ServicesEndToEnd, GetDetailReturnsRealRows)
{
    auto conn = DemoUser();
    auto plugin = Plugin(*conn);
    TVxParcel in, out;
    in.PutCodePageString(
        "StrSql", "select top 30 InforId, FoodName, Weight from T_SourceInformation order by InforId desc");
    ASSERT_TRUE(plugin->BinaryRPC("GetDetail", "", in, out)) << ErrorOf(*plugin);
    TRecordSet rows;
    ASSERT_TRUE(out.GetDataSet("CustomerList", rows));
    ASSERT_EQ(rows.RowCount(), 30);
    EXPECT_TRUE(rows.HasColumn("FoodName"));
    EXPECT_GT(rows.FieldByName("InforId").AsInteger(), 0);
    EXPECT_FALSE(rows.FieldByName("Weight").AsText().empty());
}

TEST_F(ServicesEndToEnd, PagedQueryIsReadPageByPage)
{
    auto conn = DemoUser();
    TDBAccessor accessor;
    accessor.SetUserConnection(conn.get());
    accessor.SetTargetNodeId(TNodeProcess::kNodeId);
    accessor.SetTargetDatabaseId("LDB");
    accessor.SetTaskTimeout(10);
    std::int32_t id = 0, session = 0, all = 0;
    ASSERT_TRUE(accessor.OpenPageQuery("select InforId, FoodName from T_SourceInformation order by InforId",
                                       id, session, all));
    ASSERT_GT(all, 27);
    const int pages = all / 27 + (all % 27 ? 1 : 0);
    std::set<std::int64_t> seen;
    for (int page = 0; page < pages; ++page) {
        TRecordSet rows;
        ASSERT_TRUE(accessor.FetchPage(id, session, 27, page, rows)) << page;
        EXPECT_EQ(rows.RowCount(), page + 1 < pages ? 27 : all - 27 * (pages - 1)) << page;
        for (rows.First(); !rows.Eof(); rows.Next()) seen.insert(rows.FieldByName("InforId").AsInteger());
    }
    EXPECT_EQ(static_cast<int>(seen.size()), all);  // every row once, none repeated across pages
}

TEST_F(ServicesEndToEnd, UserIsAddedFetchedAndUpdated)
{
    // A site login that is no middleware user yet: the service account registers it with the
    // login's own password, as the client's first login does.
    ASSERT_FALSE(AddSiteLogin(*s_node, "e2e_user", "pw1").empty());
    auto conn = Service();
    TUserManage users;
    users.SetUserConnection(conn.get());
    users.SetTargetNodeId(TNodeProcess::kNodeId);
    users.SetTaskTimeout(10);
    ASSERT_TRUE(users.AddUser("e2e_user", "第一", "pw1", 1, "a", "d"));
    std::unique_ptr<TVxParcel> user;
    ASSERT_TRUE(users.GetUser("e2e_user", user));
    EXPECT_EQ(user->GetSecureString("UserName"), "第一");

    EXPECT_FALSE(users.AddUser("e2e_user", "again", "pw1", 1, "", ""));
    std::string code, text;
    users.GetLastError(code, text);
    EXPECT_EQ(text, "UserId already exists.");

    // The user changes his own entry under his own session.
    auto own = LoggedIn("e2e_user", "pw1");
    ASSERT_TRUE(own->LoggedIn());
    TUserManage mine;
    mine.SetUserConnection(own.get());
    mine.SetTargetNodeId(TNodeProcess::kNodeId);
    mine.SetTaskTimeout(10);
    ASSERT_TRUE(mine.UpdateUser("e2e_user", "第二", "pw2", 1, "a", "d"));
    ASSERT_TRUE(mine.GetUser("e2e_user", user));
    EXPECT_EQ(user->GetSecureString("UserName"), "第二");

    // The new password is the one the message channel accepts.
    auto renewed = LoggedIn("e2e_user", "pw2");
    EXPECT_TRUE(renewed->LoggedIn());
}

TEST_F(ServicesEndToEnd, PushedPluginMessageReachesTheReceiver)
{
    const auto& listenerAccount = s_node->DemoAccounts().at(0);
    const auto& publisherAccount = s_node->DemoAccounts().at(1);
    auto listener = LoggedIn(listenerAccount.loginName, listenerAccount.password);
    ASSERT_TRUE(listener->SetConnectionIntProp(1));
    TMsgReceiver receiver;
    receiver.SetUserConnection(listener.get());
    receiver.SetTaskTimeout(15);
    std::string kind, from;
    int pushedRows = -1;
    receiver.OnPluginMessage = [&](const TVxParcel& msg, const std::string& dll, std::int32_t) {
        kind = msg.GetCodePageString("MessageBody");
        from = dll;
        TRecordSet rows;
        pushedRows = msg.GetDataSet("CustomerList", rows) ? rows.RowCount() : 0;
    };
    receiver.SetActive(true);

    auto publisher = LoggedIn(publisherAccount.loginName, publisherAccount.password);
    auto plugin = Plugin(*publisher);
    TVxParcel in, out;
    in.PutCodePageString("StrSql",
                         "select UserId from T_User where LoginName='" + publisherAccount.loginName + "'");
    ASSERT_TRUE(plugin->BinaryRPC("GetDetail", "", in, out)) << ErrorOf(*plugin);
    TRecordSet me;
    ASSERT_TRUE(out.GetDataSet("CustomerList", me));
    TVxParcel result;
    ASSERT_TRUE(PublishCargo(*plugin, me.FieldByName("UserId").AsText(), "钢材", result)) << ErrorOf(*plugin);
    EXPECT_FALSE(result.GetCodePageString("resultValue").empty());

    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return !kind.empty(); }, 5000));
    EXPECT_EQ(kind, "1");
    EXPECT_EQ(from, "CSPlugin");
    EXPECT_EQ(pushedRows, 1);
}
