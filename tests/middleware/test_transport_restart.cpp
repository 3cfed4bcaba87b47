// A signed-in user connection while its kestrix-node is killed and started again: it goes
// reconnecting, comes back within seconds under the same user with its tag, so pushes arrive
// again and plug-in calls work; a supplant still ends it for good. Each test has a node of its
// own, since it kills it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DemoNodeSuite.h"
#include "DllPlugin.h"
#include "MsgReceiver.h"
#include "NodePlugin.h"
#include "NodeProcess.h"
#include "RecordSet.h"
#include "UserConnection.h"
#include "VxMisc.h"
#include "VxParcel.h"
#include "WireProtocol.h"

namespace {

using namespace std::chrono_literals;

class NodeRestart : public ::testing::Test {
protected:
    void SetUp() override
    {
        TNodeOptions options;
        options.demo = true;
        node = std::make_unique<TNodeProcess>(options);
        ASSERT_TRUE(node->Started()) << node->Error();
        ASSERT_GE(node->DemoAccounts().size(), 2u);
    }

    std::unique_ptr<TUserConnection> LoggedIn(const TNodeProcess::Account& account)
    {
        auto c = std::make_unique<TUserConnection>();
        PointAtNode(*c, *node);
        c->SetUserId(account.loginName);
        c->SetUserPassword(account.password);
        EXPECT_TRUE(c->Connect() && c->Login()) << account.loginName;
        return c;
    }
    static std::unique_ptr<TDllPlugin> Plugin(TUserConnection& c) { return NodePlugin(c); }
    static std::string ErrorOf(TDllPlugin& p) { return PluginError(p); }
    // The UserId of a login name, read through the plug-in.
    static std::string UserIdOf(TDllPlugin& plugin, const std::string& loginName)
    {
        TVxParcel in, out;
        in.PutCodePageString("StrSql", "select UserId from T_User where LoginName='" + loginName + "'");
        if (!plugin.BinaryRPC("GetDetail", "", in, out)) return {};
        TRecordSet rows;
        if (!out.GetDataSet("CustomerList", rows) || rows.IsEmpty()) return {};
        rows.First();
        return rows.FieldByName("UserId").AsText();
    }
    // A cargo entry published as a user would, which the node pushes to every tagged connection.
    static bool Publish(TDllPlugin& plugin, const std::string& userId, const std::string& goods)
    {
        TVxParcel result;
        return PublishCargo(plugin, userId, goods, result);
    }

    std::unique_ptr<TNodeProcess> node;
};

TEST_F(NodeRestart, SignedInConnectionComesBackWithItsPushes)
{
    const auto& listenerAccount = node->DemoAccounts().at(0);
    const auto& publisherAccount = node->DemoAccounts().at(1);
    auto listener = LoggedIn(listenerAccount);
    ASSERT_TRUE(listener->LoggedIn());
    ASSERT_TRUE(listener->SetConnectionIntProp(PluginContract::kPluginPushIntProp));
    std::vector<TConnectionState> states;
    int reconnects = 0;
    listener->OnStateChange = [&](QObject*) { states.push_back(listener->State()); };
    listener->OnReconnect = [&](QObject*) { ++reconnects; };

    TMsgReceiver receiver;
    receiver.SetUserConnection(listener.get());
    receiver.SetTaskTimeout(15);
    std::vector<std::string> pushed;
    receiver.OnPluginMessage = [&](const TVxParcel& msg, const std::string&, std::int32_t) {
        TRecordSet rows;
        if (msg.GetDataSet("CustomerList", rows) && !rows.IsEmpty()) {
            rows.First();
            pushed.push_back(rows.FieldByName("FoodName").AsText());
        }
    };
    receiver.SetActive(true);

    ASSERT_TRUE(node->Restart()) << node->Error();
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return reconnects == 1; }, 30000)) << node->Log();
    const auto took = std::chrono::steady_clock::now() - restarted;
    EXPECT_LT(took, 15s) << "the first attempts come within a few seconds";
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), TConnectionState::Reconnecting);
    EXPECT_EQ(states.back(), TConnectionState::Online);
    EXPECT_TRUE(listener->LoggedIn());
    EXPECT_NE(listener->SessionId(), 0);

    // The listener's own calls work again (no socket or session left from the old node).
    auto listenerPlugin = Plugin(*listener);
    EXPECT_FALSE(UserIdOf(*listenerPlugin, listenerAccount.loginName).empty()) << ErrorOf(*listenerPlugin);

    // And what another user publishes is pushed to it: the tag was set again.
    auto publisher = LoggedIn(publisherAccount);
    auto plugin = Plugin(*publisher);
    const std::string publisherId = UserIdOf(*plugin, publisherAccount.loginName);
    ASSERT_FALSE(publisherId.empty()) << ErrorOf(*plugin);
    ASSERT_TRUE(Publish(*plugin, publisherId, "重启后的钢材")) << ErrorOf(*plugin);
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return !pushed.empty(); }, 10000));
    EXPECT_EQ(pushed.front(), "重启后的钢材");
}

TEST_F(NodeRestart, KeepsTryingWhileTheNodeIsDown)
{
    auto conn = LoggedIn(node->DemoAccounts().at(0));
    TConnectionTimings t = conn->Timings();
    t.reconnectFirstDelayMs = 200;
    t.reconnectMaxDelayMs = 400;
    conn->SetTimings(t);
    node->Kill();
    ASSERT_TRUE(
        WaitProcessingMessagesUntil([&] { return conn->State() == TConnectionState::Reconnecting; }, 10000));
    // Several attempts fail against the closed port; the state holds.
    WaitProcessingMessages(1500);
    EXPECT_EQ(conn->State(), TConnectionState::Reconnecting);
    EXPECT_FALSE(conn->LoggedIn());

    ASSERT_TRUE(node->Restart()) << node->Error();
    ASSERT_TRUE(
        WaitProcessingMessagesUntil([&] { return conn->State() == TConnectionState::Online; }, 20000));
    EXPECT_TRUE(conn->LoggedIn());
}

TEST_F(NodeRestart, SupplantAfterAReconnectStillEndsTheSession)
{
    const auto& account = node->DemoAccounts().at(0);
    auto first = LoggedIn(account);
    int supplants = 0, reconnects = 0;
    first->OnUserSupplant = [&](QObject*) { ++supplants; };
    first->OnReconnect = [&](QObject*) { ++reconnects; };
    ASSERT_TRUE(node->Restart()) << node->Error();
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return reconnects == 1; }, 30000));

    auto second = LoggedIn(account);  // the same user elsewhere
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return supplants == 1; }, 10000));
    ASSERT_TRUE(
        WaitProcessingMessagesUntil([&] { return first->State() == TConnectionState::Offline; }, 10000));
    WaitProcessingMessages(1500);  // past the first pauses: nothing comes back
    EXPECT_EQ(first->State(), TConnectionState::Offline);
    EXPECT_FALSE(first->LoggedIn());
    EXPECT_EQ(reconnects, 1);
    EXPECT_TRUE(second->LoggedIn());
}

}  // namespace
