// Plug-in functions, pushes, the server dialect and paged queries of a running kestrix-node.
#include <gtest/gtest.h>

#include "DemoNodeSuite.h"
#include "NodeTestClient.h"
#include "SiteLogin.h"
#include "VxZlibExGz.h"

namespace {

// Fixture for every test below. It starts from the suite's node options. Before each test it logs
// in the first demo account as m_user and looks up that account's UserId, which the tests splice
// into their SQL.
class NodePlugin : public DemoNodeSuite<NodePlugin> {
public:
    // Shadows the base's static Options and extends it. The two changes below set the timing that
    // the paged-query test sleeps against and the row cap that the whole-result test runs into.
    static TNodeOptions Options()
    {
        TNodeOptions options = DemoNodeSuite::Options();
        // PagedQueryPagesKeepsAliveAndExpires sends a heartbeat every 300 ms, well inside this
        // expiry, then waits 1000 ms, past it. A different expiry would need those sleeps changed
        // too.
        options.queryExpiry = "900ms";
        // Far fewer rows than the demo board holds: a paged query is never read whole.
        options.extraArgs.insert(options.extraArgs.end(), {"--sql-max-result-rows", "100"});
        return options;
    }

protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp ends the test before its body runs, so no body runs against a
        // node that did not start.
        ASSERT_TRUE(s_node->Started()) << s_node->Error();
        const auto& a = s_node->DemoAccounts().at(0);
        m_user = m_client.LogIn(a.loginName, a.password);
        ASSERT_TRUE(m_user);
        TRecordSet rows;
        // The account's UserId is read through its own session. Later tests judge which rows count
        // as this user's own against this value.
        ASSERT_TRUE(m_client.Select(m_user.get(),
                                    "select UserId from T_User where LoginName='" + a.loginName + "'", rows));
        // Kept as text so it can be spliced into statements both quoted and bare, as the tests
        // below do.
        m_userId = rows.FieldByName("UserId").AsText();
    }

    // A cargo-source INSERT as the publishing window writes it.
    std::string CargoInsert(const std::string& goods) const
    {
        // goods is pasted between quotes without escaping, so an apostrophe in it ends the literal
        // early and the statement fails, which the add test expects. The fixed Addtime '2030-1-2
        // 3:04:05' is what later reads back as 2030-01-02 03:04:05.000.
        return "INSERT INTO [T_SourceInformation] "
               "([StartArea],[ArrivedArea],[FoodName],[ContartName],[InforNote],"
               "[UserId],[Addtime],[Phone],[Mobile],[InsertTime],[RefreshTime],[RefreshNum])VALUES('110100','"
               "310100','" +
               goods + "','张先生','急走','" + m_userId +
               "','2030-1-2 3:04:05','0571','138','2030-1-2 3:04:05','1301','10')";
    }

    // Built on the shared node once per test, since gtest creates a fresh fixture object for each
    // test.
    TNodeTestClient m_client{*s_node};
    std::unique_ptr<TTestSession> m_user;
    std::string m_userId;
};

// The login lookup runs without a session. A matching name and digest give exactly this account's
// row, and a wrong digest gives none.
TEST_F(NodePlugin, LoginQueryFindsTheUserAndHidesThePasswordDigest)
{
    const auto& a = s_node->DemoAccounts().at(0);
    TRecordSet rows;
    std::string error;
    // A null session means no logged-in user. Only the digest from SiteLogin::PasswordDigest goes
    // into the WHERE clause, never the password itself.
    ASSERT_TRUE(m_client.Select(nullptr,
                                "SELECT top 1 * FROM [T_User] WHERE LoginName='" + a.loginName +
                                    "' AND LoginPassWord='" + SiteLogin::PasswordDigest(a.password) + "'",
                                rows, &error))
        << error;
    ASSERT_EQ(rows.RowCount(), 1);
    EXPECT_EQ(rows.FieldByName("UserId").AsText(), m_userId);
    EXPECT_FALSE(rows.FieldByName("UserGradeId").IsNull());
    // The row matched on LoginPassWord, yet that column arrives null, so filtering on the digest
    // works while reading it back does not.
    EXPECT_TRUE(rows.FieldByName("LoginPassWord").IsNull());
    ASSERT_TRUE(m_client.Select(
        nullptr, "SELECT top 1 * FROM [T_User] WHERE LoginName='" + a.loginName + "' AND LoginPassWord='00'",
        rows));
    EXPECT_EQ(rows.RowCount(), 0);
}

// Three sessions take part. m_user publishes. listener is tagged 1 and must receive each board
// push. untagged is tagged 88 and must receive none.
TEST_F(NodePlugin, AddEditDeletePushToTaggedChannelsOnly)
{
    const auto& other = s_node->DemoAccounts().at(1);
    auto listener = m_client.LogIn(other.loginName, other.password);
    auto untagged =
        m_client.LogIn(s_node->DemoAccounts().at(2).loginName, s_node->DemoAccounts().at(2).password);
    ASSERT_TRUE(listener && untagged);
    ASSERT_TRUE(m_client.SetIntProp(*listener, 1));
    ASSERT_TRUE(m_client.SetIntProp(*untagged, 88));

    // Reads the next message on listener's channel under response code 21, checks its sender and
    // message type, and unpacks the nested MessageBody parcel into body. It returns false when
    // ReceiveResponse does.
    auto nextPush = [&](TVxParcel& body) {
        TVxParcel msg;
        if (!listener->channel.ReceiveResponse(21, msg)) return false;
        EXPECT_EQ(msg.GetSecureString("FromPluginId"), "CSPlugin");
        EXPECT_EQ(msg.GetInteger("PluginMsgType"), 1);
        return msg.GetParcel("MessageBody", body);
    };

    // Add: the key comes back, the new row goes out with its server columns.
    TVxParcel in, out, body;
    in.PutString("TargetNodeId", "china");
    in.PutInteger("TargetUserType", 0);
    in.PutInteger("BroadcastMode", 1);
    in.PutCodePageString("strSQL", CargoInsert("钢材 O'Neil"));
    std::string error;
    // The failed add must push nothing. If it did, nextPush below would read that push first, and
    // the key and FoodName checks would fail.
    EXPECT_FALSE(m_client.Plugin(m_user.get(), "CSPlugin_Add", in, out, &error));  // the quote breaks it
    in.PutCodePageString("strSQL", CargoInsert("钢材"));
    ASSERT_TRUE(m_client.Plugin(m_user.get(), "CSPlugin_Add", in, out, &error)) << error;
    // resultValue carries the new row's InforId, which the push must name as well.
    const std::string key = out.GetCodePageString("resultValue");
    ASSERT_FALSE(key.empty());
    ASSERT_TRUE(nextPush(body));
    EXPECT_EQ(body.GetCodePageString("MessageBody"), "1");
    // An add push carries no delete statement. The edit push below carries one, and the delete
    // push carries one without a row list.
    EXPECT_FALSE(body.ItemExists("GetDelStrSQl"));
    TRecordSet rows;
    ASSERT_TRUE(body.GetDataSet("CustomerList", rows));
    ASSERT_EQ(rows.RowCount(), 1);
    EXPECT_EQ(rows.FieldByName("InforId").AsText(), key);
    EXPECT_EQ(rows.FieldByName("FoodName").AsText(), "钢材");
    // Written as '2030-1-2 3:04:05', the time comes back zero-padded and with milliseconds.
    EXPECT_EQ(rows.FieldByName("AddTime").AsText(), "2030-01-02 03:04:05.000");
    EXPECT_TRUE(rows.HasColumn("ContartName"));

    // Edit: the old row goes, the new one comes, in one push.
    TVxParcel edit;
    edit.PutString("TargetNodeId", "china");
    // Sent as a single-key '=' delete; the push rewrites it into an 'in (...)' list, as checked
    // below.
    edit.PutCodePageString("DelStrSQl", "delete from T_SourceInformation where InforId = " + key);
    edit.PutCodePageString("InsertStrSQL", CargoInsert("水泥"));
    ASSERT_TRUE(m_client.Plugin(m_user.get(), "CSPlugin_Edit", edit, out, &error)) << error;
    ASSERT_TRUE(nextPush(body));
    EXPECT_EQ(body.GetCodePageString("GetDelStrSQl"),
              "delete from T_SourceInformation where InforId in (" + key + ")");
    ASSERT_TRUE(body.GetDataSet("CustomerList", rows));
    ASSERT_EQ(rows.RowCount(), 1);
    const std::string newKey = rows.FieldByName("InforId").AsText();
    // The insert half creates a fresh row, so its key must differ from the deleted one.
    EXPECT_NE(newKey, key);
    EXPECT_EQ(rows.FieldByName("FoodName").AsText(), "水泥");

    // An edit whose insert fails changes nothing: the old row is still there.
    edit.PutCodePageString("DelStrSQl", "delete from T_SourceInformation where InforId = " + newKey);
    edit.PutCodePageString("InsertStrSQL", "insert into T_SourceInformation(NoSuchColumn) values(1)");
    // The delete half of this edit targets a row that exists. Finding that row still present
    // afterwards shows the failed insert undid the delete too.
    EXPECT_FALSE(m_client.Plugin(m_user.get(), "CSPlugin_Edit", edit, out, &error));
    ASSERT_TRUE(
        m_client.Select(m_user.get(), "select * from T_SourceInformation where InforId=" + newKey, rows));
    EXPECT_EQ(rows.RowCount(), 1);

    // Delete.
    TVxParcel del;
    del.PutString("TargetNodeId", "china");
    del.PutCodePageString("DelStrSQl", "delete from T_SourceInformation where InforId=" + newKey);
    ASSERT_TRUE(m_client.Plugin(m_user.get(), "CSPlugin_Del", del, out, &error)) << error;
    ASSERT_TRUE(nextPush(body));
    EXPECT_EQ(body.GetCodePageString("GetDelStrSQl"),
              "delete from T_SourceInformation where InforId in (" + newKey + ")");
    EXPECT_FALSE(body.ItemExists("CustomerList"));

    // Nothing reached the channel tagged with another value.
    TVxParcel stray;
    // Checked only after all three pushes, with a 300 ms wait, so this one wait covers every push
    // sent to the channel tagged 88.
    EXPECT_FALSE(untagged->channel.ReceiveResponse(21, stray, 300));

    // A message that does not concern published information announces nothing.
    TVxParcel sms;
    // CSPlugin_Add still runs an insert into T_SendOther and returns a key. The 300 ms wait on
    // listener below shows that no push follows it.
    sms.PutCodePageString("strSQL",
                          " INSERT INTO [T_SendOther] ([UserId],[SendPhone],[SendContent],[Status],[SMoney]) "
                          "VALUES ('" +
                              m_userId + "','13800000000','你好',0,0)");
    ASSERT_TRUE(m_client.Plugin(m_user.get(), "CSPlugin_Add", sms, out, &error)) << error;
    EXPECT_FALSE(out.GetCodePageString("resultValue").empty());
    EXPECT_FALSE(listener->channel.ReceiveResponse(21, stray, 300));
}

// Route subscriptions end to end. B stores a subscription, A publishes on the same route, only B
// is told, and only B can read the resulting site message. Both rows are deleted at the end.
TEST_F(NodePlugin, SubscriberOfTheRouteIsToldAndReadsTheSiteMessage)
{
    // B subscribes to cargo from 南京 to 广州 (ids of the delivered area file), notified by site message.
    const auto& b = s_node->DemoAccounts().at(1);
    auto subscriber = m_client.LogIn(b.loginName, b.password);
    ASSERT_TRUE(subscriber);
    TRecordSet rows;
    ASSERT_TRUE(m_client.Select(subscriber.get(),
                                "select UserId from T_User where LoginName='" + b.loginName + "'", rows));
    const std::string bId = rows.FieldByName("UserId").AsText();
    TVxParcel in, out;
    std::string error;
    in.PutCodePageString(
        "strSQL",
        "INSERT INTO T_OrderCondition (UserID,StartArea,ArrivedArea,Type,BeginTime,EndTime,"
        "OrderObject,OrderWay,UpdateNumber,SMoney,Status,UpdateTime,IsRound,AddTime) VALUES ('" +
            bId +
            "',320100,440100,'0','2020-1-1 0:00:00','2020-1-1 0:00:00',1,3,0,'',0,"
            "'2020-1-1 0:00:00',1,'2020-1-1 0:00:00')");
    ASSERT_TRUE(m_client.Plugin(subscriber.get(), "ExeSQLToConn", in, out, &error)) << error;
    // The subscription is taken as the highest ID, which assumes no other T_OrderCondition row was
    // inserted between these two calls.
    ASSERT_TRUE(m_client.Select(subscriber.get(), "select max(ID) as S from T_OrderCondition", rows));
    const std::string subscription = rows.FieldByName("S").AsText();

    // A publishes exactly that route; only B's channel is told, with the entry and the message row.
    in.PutCodePageString("strSQL",
                         "INSERT INTO [T_SourceInformation] ([StartArea],[ArrivedArea],[FoodName],"
                         "[UserId],[Addtime]) VALUES (320100,440100,'钢材','" +
                             m_userId + "','2030-1-2 3:04:05')");
    // Only the columns needed are given. StartArea and ArrivedArea equal B's subscription exactly.
    ASSERT_TRUE(m_client.Plugin(m_user.get(), "CSPlugin_Add", in, out, &error)) << error;
    const std::string key = out.GetCodePageString("resultValue");
    TVxParcel msg, body;
    ASSERT_TRUE(subscriber->channel.ReceiveResponse(21, msg));
    ASSERT_TRUE(msg.GetParcel("MessageBody", body));
    // The board push has kind "1" and carries CustomerList. This push has kind "4" and instead
    // names the entry and a T_Activity row.
    EXPECT_EQ(body.GetCodePageString("MessageBody"), "4");
    EXPECT_EQ(body.GetCodePageString("InfoKind"), "1");
    EXPECT_EQ(body.GetCodePageString("InforId"), key);
    EXPECT_FALSE(body.ItemExists("CustomerList"));
    const std::string activity = body.GetCodePageString("ActivityId");
    TVxParcel stray;
    // The publisher's own channel gets nothing, though A stays logged in throughout.
    EXPECT_FALSE(m_user->channel.ReceiveResponse(21, stray, 300));

    // B reads it as his site messages are read; A, its sender's publisher, does not.
    ASSERT_TRUE(m_client.Select(
        subscriber.get(),
        "select * from T_Activity where TypeID=191 and FromUid='" + bId + "' order by AddTime desc, ID desc",
        rows));
    ASSERT_GE(rows.RowCount(), 1);
    // Ordered by AddTime, then ID descending, the first row is B's newest message, which must be
    // the one the push named.
    EXPECT_EQ(rows.FieldByName("ID").AsText(), activity);
    EXPECT_EQ(rows.FieldByName("isRed").AsText(), "0");
    EXPECT_NE(rows.FieldByName("Title").AsText().find("南京"), std::string::npos);
    ASSERT_TRUE(m_client.Select(m_user.get(), "select * from T_Activity where ID=" + activity, rows));
    // The same ID selected through A's session returns no rows, so T_Activity rows are filtered by
    // who reads them.
    EXPECT_EQ(rows.RowCount(), 0);

    in.PutCodePageString("strSQL", "delete T_OrderCondition where ID='" + subscription + "'");
    // EXPECT rather than ASSERT, so the activity delete still runs when the subscription delete
    // fails.
    EXPECT_TRUE(m_client.Plugin(subscriber.get(), "ExeSQLToConn", in, out, &error)) << error;
    in.PutCodePageString("strSQL", "delete T_Activity where ID=" + activity);
    EXPECT_TRUE(m_client.Plugin(subscriber.get(), "ExeSQLToConn", in, out, &error)) << error;
}

// Each case is a statement, function or item name the node must refuse. The T_SpecialLine row
// count taken before and after shows that none of the refused writes took effect.
TEST_F(NodePlugin, StatementsThatDoNotFitAreRefusedAndNotRun)
{
    struct Case {
        const char* function;
        const char* item;
        std::string sql;
    };
    const std::string before = "select count(*) as H from T_SpecialLine";
    TRecordSet rows;
    ASSERT_TRUE(m_client.Select(m_user.get(), before, rows));
    const std::string count = rows.FieldByName("H").AsText();

    const Case cases[] = {
        {"GetDetail", "StrSql", "delete from T_SpecialLine"},
        {"GetDetail", "StrSql", "select * from sqlite_master"},
        {"GetDetail", "StrSql", "select * from kx_MiddlewareUser"},
        {"GetDetail", "StrSql", "select 1; delete from T_SpecialLine"},
        {"GetDetail", "StrSql",
         "with recursive r(n) as (select 1 union all select n+1 from r) select count(*) from r"},
        {"ExeSQLToConn", "strSQL", "select * from T_SpecialLine"},
        {"ExeSQLToConn", "strSQL", "drop table T_SpecialLine"},
        {"ExeSQLToConn", "strSQL", "pragma writable_schema=1"},
        {"ExeSQLToConn", "strSQL", "attach database '/tmp/x.db' as x"},
        {"ExeSQLToConn", "strSQL", "update T_User set coin=999999 where UserId=" + m_userId},
        {"ExeSQLToConn", "strSQL", "delete from T_User"},
        {"ExeSQLToConn", "strSQL", "update T_SpecialLine set LineName='x'; delete from T_SpecialLine"},
        {"CSPlugin_Add", "strSQL", "delete from T_SpecialLine"},
        {"CSPlugin_Add", "strSQL", "update T_SpecialLine set LineName='x'"},
        {"CSPlugin_Del", "DelStrSQl", "insert into T_SpecialLine(LineName) values('x')"},
        {"CSPlugin_Del", "DelStrSQl", "delete from T_SpecialLine where Sid=('"},
        {"GetDetail", "StrSql", "select no_such_column from T_SpecialLine"},
        {"NoSuchFunction", "StrSql", "select 1"},
        {"GetDetail", "Other", "select 1"},
    };
    for (const Case& c : cases) {
        TVxParcel in, out;
        in.PutCodePageString(c.item, c.sql);
        std::string error;
        EXPECT_FALSE(m_client.Plugin(m_user.get(), c.function, in, out, &error))
            << c.function << ": " << c.sql;
        // A refusal must explain itself. An empty or near-empty error text fails here even when
        // the call is refused.
        EXPECT_GT(error.size(), 8u) << c.sql;
    }
    ASSERT_TRUE(m_client.Select(m_user.get(), before, rows));
    EXPECT_EQ(rows.FieldByName("H").AsText(), count);

    // The service account's password is public: it reads, it never writes.
    std::string error;
    // With a null session the statement runs as the service account, which is refused any write.
    // The error text must carry the code checked below.
    EXPECT_FALSE(m_client.Execute(nullptr, "update T_SpecialLine set LineName='x'", &error));
    EXPECT_NE(error.find("0100104"), std::string::npos);
}

// The fixture's user first finds a T_SpecialLine row owned by someone else. Then every write that
// would touch, claim, create or hand away another user's row must fail with an "own rows" message.
TEST_F(NodePlugin, UsersWriteOnlyTheirOwnRows)
{
    TRecordSet rows;
    ASSERT_TRUE(
        m_client.Select(m_user.get(), "select top 1 Sid from T_SpecialLine where UserId<>" + m_userId, rows));
    ASSERT_EQ(rows.RowCount(), 1);
    const std::string foreign = rows.FieldByName("Sid").AsText();
    std::string error;
    // Ownership is judged by the resulting value. m_userId+1 in an insert, and UserId=UserId+1 on
    // the user's own rows, are refused although the statement text names the user's own id.
    const std::string refused[] = {
        "update T_SpecialLine set LineName='mine now' where Sid=" + foreign,
        "update T_SpecialLine set UserId=" + m_userId + " where Sid=" + foreign,
        "delete from T_SpecialLine where Sid=" + foreign,
        "insert into T_SpecialLine(UserId, LineName) values(" + m_userId + "+1, 'forged')",
        "update T_User set UserEmail='x@y' where UserId<>" + m_userId,
        "update T_SpecialLine set UserId=UserId+1 where UserId=" + m_userId,
    };
    for (const std::string& sql : refused) {
        EXPECT_FALSE(m_client.Execute(m_user.get(), sql, &error)) << sql;
        EXPECT_NE(error.find("own rows"), std::string::npos) << error;
    }
    ASSERT_TRUE(
        m_client.Select(m_user.get(), "select count(*) as H from T_SpecialLine where Sid=" + foreign, rows));
    // The foreign row is still there, so the refused delete did not run.
    EXPECT_EQ(rows.FieldByName("H").AsText(), "1");

    EXPECT_TRUE(m_client.Execute(
        m_user.get(), "update T_User set UserEmail='me@example.com' where UserId=" + m_userId, &error))
        << error;
    // This insert succeeds with FromUid set to the foreign row's Sid, while Uid carries the user's
    // own id.
    EXPECT_TRUE(
        m_client.Execute(m_user.get(),
                         "INSERT INTO [T_Activity]([Title],[Contents],[Uid],[AddTime],[TypeID],[Url],[isRed],"
                         "[FromUid]) VALUES('t','c','" +
                             m_userId + "','2030-1-1',191,'',0," + foreign + ")",
                         &error))
        << error;
}

// Runs SQL written in the server dialect against the LDB. It uses bracketed names, top, len,
// isnull, left, + on strings, delete without from, and dates written with slashes or without zero
// padding.
TEST_F(NodePlugin, ServerDialectRunsOnTheLdb)
{
    std::string error;
    // BeginTime uses slashes and EndTime drops the zero padding. Both must read back as the same
    // normalized instant.
    ASSERT_TRUE(m_client.Execute(
        m_user.get(),
        "INSERT INTO [T_OrderCondition]([UserID],[StartArea],[ArrivedArea] ,[Type] ,[BeginTime],"
        "[EndTime],[Addtime]) VALUES(" +
            m_userId +
            ",1,2,'0','2030/3/4 5:06:07','2030-3-4 5:6:7',"
            "'2030-03-04 05:06:07')",
        &error))
        << error;
    TRecordSet rows;
    // isnull(SMoney,'abc') gives 'abc' when SMoney is null, and len of that is 3. left('abcdef',2)
    // is "ab", so T is "ab-x". The AddTime bounds, one without seconds and one with slashes, must
    // still bracket 05:06:07.
    ASSERT_TRUE(m_client.Select(m_user.get(),
                                "select top 1 ID, BeginTime, EndTime, len(isnull(SMoney,'abc')) as L, "
                                "left('abcdef',2)+'-'+'x' as T from T_OrderCondition where UserID='" +
                                    m_userId +
                                    "' and AddTime>'2030-3-4 5:06' and AddTime<'2030/03/04 05:06:08'",
                                rows, &error))
        << error;
    ASSERT_EQ(rows.RowCount(), 1);
    EXPECT_EQ(rows.FieldByName("BeginTime").AsText(), "2030-03-04 05:06:07.000");
    EXPECT_EQ(rows.FieldByName("EndTime").AsText(), "2030-03-04 05:06:07.000");
    EXPECT_EQ(rows.FieldByName("L").AsText(), "3");
    EXPECT_EQ(rows.FieldByName("T").AsText(), "ab-x");
    const std::string id = rows.FieldByName("ID").AsText();
    // A delete without FROM, and with the numeric ID quoted.
    ASSERT_TRUE(m_client.Execute(m_user.get(), "delete T_OrderCondition where ID='" + id + "'", &error))
        << error;
    ASSERT_TRUE(m_client.Select(m_user.get(), "select * from T_OrderCondition where ID=" + id, rows));
    EXPECT_EQ(rows.RowCount(), 0);

    ASSERT_TRUE(m_client.Select(
        m_user.get(), "select top 30 [Sid],[AddTime] from T_SpecialLine where AddTime>'2000-1-1'", rows));
    // top 30 must cap the result at exactly 30 rows. Each AddTime is 23 characters, the width of
    // YYYY-MM-DD HH:MM:SS.mmm.
    EXPECT_EQ(rows.RowCount(), 30);
    EXPECT_EQ(rows.FieldByName("AddTime").AsText().size(), 23u);
}

// Opens a paged query with task 70 and pages it with task 71. It then checks that another user
// cannot use its ids, and that task 104 heartbeats keep it alive until the expiry set in Options
// passes.
TEST_F(NodePlugin, PagedQueryPagesKeepsAliveAndExpires)
{
    TVxParcel open, response;
    TNodeTestClient::TaskRequest(open, m_user.get(), 70);
    open.PutSecureString("DatabaseId", "LDB");
    open.PutCodePageString(
        "SQLCommand", "select * from T_CarInformation where AddTime > '2000-01-01' order by AddTime desc");
    open.PutBoolean("EnableBCD", false);
    ASSERT_TRUE(m_client.Task(open, response));
    ASSERT_TRUE(response.GetBoolean("ProcessResult")) << response.GetSecureString("ErrorText");
    const int all = response.GetInteger("AllRecords");
    // At least 200 rows, twice the whole-result cap from Options, so paged queries are not bound
    // by that cap.
    EXPECT_GE(all, 200);
    const int id = response.GetInteger("QueryId"), session = response.GetInteger("QuerySessionId");

    // Pages are numbered from zero, and PageData is gzip-compressed record-set bytes. A failed
    // task or a false ProcessResult returns false.
    auto fetch = [&](int page, TRecordSet& rows) {
        TVxParcel request, r;
        TNodeTestClient::TaskRequest(request, m_user.get(), 71);
        request.PutInteger("QueryId", id);
        request.PutInteger("QuerySessionId", session);
        request.PutInteger("PageSize", 27);
        request.PutInteger("PageNumber", page);
        request.PutBoolean("EnableBCD", false);
        if (!m_client.Task(request, r) || !r.GetBoolean("ProcessResult")) return false;
        return rows.LoadFromBytes(GUnzipBytes(r.GetBinary("PageData")));
    };
    TRecordSet rows;
    ASSERT_TRUE(fetch(0, rows));
    EXPECT_EQ(rows.RowCount(), 27);
    // With all = 200, for example, page 200 / 27 = 7 starts at row 189 and holds 200 % 27 = 11
    // rows. A page past the end comes back empty rather than failing.
    ASSERT_TRUE(fetch(all / 27, rows));
    EXPECT_EQ(rows.RowCount(), all % 27);
    ASSERT_TRUE(fetch(all / 27 + 5, rows));
    EXPECT_EQ(rows.RowCount(), 0);

    // Another user cannot read it.
    const auto& other = s_node->DemoAccounts().at(2);
    auto stranger = m_client.LogIn(other.loginName, other.password);
    TVxParcel theirs, r;
    TNodeTestClient::TaskRequest(theirs, stranger.get(), 104);
    theirs.PutInteger("QueryId", id);
    theirs.PutInteger("QuerySessionId", session);
    // The task call itself succeeds; the refusal shows only in ProcessResult.
    ASSERT_TRUE(m_client.Task(theirs, r));
    EXPECT_FALSE(r.GetBoolean("ProcessResult"));

    // Heartbeats keep it; silence past the expiry ends it.
    for (int i = 0; i < 3; ++i) {
        // Each beat comes 300 ms after the last, within the 900 ms expiry. The three together span
        // more than 900 ms since the last fetch, so the query surviving shows that beats restart
        // its expiry.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        TVxParcel beat;
        TNodeTestClient::TaskRequest(beat, m_user.get(), 104);
        beat.PutInteger("QueryId", id);
        beat.PutInteger("QuerySessionId", session);
        ASSERT_TRUE(m_client.Task(beat, r));
        EXPECT_TRUE(r.GetBoolean("ProcessResult"));
    }
    // 1000 ms of silence exceeds the 900 ms expiry, so the next fetch must fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_FALSE(fetch(0, rows));
}

// A paged query of more rows than any result read whole opens with its count and gives every
// row once, page by page, in the statement's order.
TEST_F(NodePlugin, APagedQueryLargerThanAWholeResultPagesEveryRowInOrder)
{
    // InforId breaks ties between equal AddTime values, so the order is total and the final check
    // can demand a strict one.
    const std::string sql = "select InforId, AddTime from T_CarInformation order by AddTime desc, InforId";
    TRecordSet rows;
    std::string error;
    // The same statement read whole is refused, because the table holds more rows than the 100-row
    // cap from Options.
    EXPECT_FALSE(m_client.Select(m_user.get(), sql, rows, &error));
    EXPECT_NE(error.find("too many rows"), std::string::npos) << error;
    ASSERT_TRUE(m_client.Select(m_user.get(), "select count(*) as n from T_CarInformation", rows, &error))
        << error;
    const int total = static_cast<int>(rows.FieldByName("n").AsInteger());
    ASSERT_GT(total, 100);

    TVxParcel open, response;
    TNodeTestClient::TaskRequest(open, m_user.get(), 70);
    open.PutSecureString("DatabaseId", "LDB");
    open.PutCodePageString("SQLCommand", sql);
    ASSERT_TRUE(m_client.Task(open, response));
    ASSERT_TRUE(response.GetBoolean("ProcessResult")) << response.GetSecureString("ErrorText");
    EXPECT_EQ(response.GetInteger("AllRecords"), total);
    std::vector<std::pair<std::string, std::int64_t>> seen;
    // With total = 150, for example, pages 0 to 5 are fetched, since 5 * 27 = 135 < 150 and 6 * 27
    // = 162 stops the loop. The last page then holds 15 rows.
    for (int page = 0; page * 27 < total; ++page) {
        TVxParcel request, r;
        TNodeTestClient::TaskRequest(request, m_user.get(), 71);
        request.PutInteger("QueryId", response.GetInteger("QueryId"));
        request.PutInteger("QuerySessionId", response.GetInteger("QuerySessionId"));
        request.PutInteger("PageSize", 27);
        request.PutInteger("PageNumber", page);
        ASSERT_TRUE(m_client.Task(request, r));
        ASSERT_TRUE(r.GetBoolean("ProcessResult")) << r.GetSecureString("ErrorText");
        ASSERT_TRUE(rows.LoadFromBytes(GUnzipBytes(r.GetBinary("PageData"))));
        for (rows.First(); !rows.Eof(); rows.Next())
            seen.emplace_back(rows.FieldByName("AddTime").AsText(), rows.FieldByName("InforId").AsInteger());
    }
    // The count matches and the order checked below is strict, so no row repeats. Together these
    // mean every row came exactly once.
    ASSERT_EQ(static_cast<int>(seen.size()), total);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        // AddTime texts have a fixed width, so comparing them as strings follows time order.
        // Within one AddTime, InforId must rise.
        ASSERT_TRUE(seen[i - 1].first > seen[i].first ||
                    (seen[i - 1].first == seen[i].first && seen[i - 1].second < seen[i].second))
            << i;
    }
}

// What the publishing windows store reaches the board as typed; the date-time columns of the
// same statement hold instants.
TEST_F(NodePlugin, PublishedTextsThatLookLikeDatesArriveAsTyped)
{
    // Each text goes into FoodName through CargoInsert and must not be turned into a date, while
    // Addtime in the same statement still normalizes.
    for (const std::string goods : {"2024/05/03 09:05:07", "2024-05-03", "2024-5-3 9:05", "20240503"}) {
        std::string error;
        ASSERT_TRUE(m_client.Execute(m_user.get(), CargoInsert(goods), &error)) << error;
        TRecordSet rows;
        // top 1 by InforId descending picks the row just inserted, even if earlier runs left rows
        // with the same text.
        ASSERT_TRUE(
            m_client.Select(m_user.get(),
                            "select top 1 FoodName, Addtime from T_SourceInformation where FoodName='" +
                                goods + "' order by InforId desc",
                            rows, &error))
            << error;
        ASSERT_EQ(rows.RowCount(), 1) << goods;
        EXPECT_EQ(rows.FieldByName("FoodName").AsText(), goods);
        EXPECT_EQ(rows.FieldByName("Addtime").AsText(), "2030-01-02 03:04:05.000");
    }
}

// Every database error a client is told of is in the node's log too, with the statement, the
// contents of its quoted texts left out.
TEST_F(NodePlugin, DatabaseErrorsSentToClientsAreLogged)
{
    // The statement fails on an unknown column. The log must hold the error text, then the
    // statement up to its opening quote, and nowhere the quoted marker.
    TRecordSet rows;
    std::string error;
    EXPECT_FALSE(m_client.Select(
        m_user.get(), "select NoSuchColumn from T_SpecialLine where LineName='marker-4471'", rows, &error));
    EXPECT_NE(error.find("no such column"), std::string::npos) << error;
    const std::string log = s_node->Log();
    const auto at = log.find("no such column: NoSuchColumn");
    ASSERT_NE(at, std::string::npos) << log;
    // Searched from the error's position, so the statement must be logged at or after the error
    // message.
    EXPECT_NE(log.find("select NoSuchColumn from T_SpecialLine where LineName='", at), std::string::npos)
        << log;
    // Searched over the whole log, so the quoted text must appear nowhere in it, not just near
    // this error.
    EXPECT_EQ(log.find("marker-4471"), std::string::npos);
}

}  // namespace
