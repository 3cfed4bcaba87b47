// TMsgReceiver: activation, the typed event of every pushed message, the order of events on the
// push path, the decoded rows of a plug-in message, stored message ids. Messages reach it through
// the connection's dispatcher, injected or over the socket.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "MsgReceiver.h"
#include "RecordSet.h"
#include "ScriptedSessionTest.h"
#include "UserConnection.h"
#include "VxMisc.h"
#include "VxParcel.h"

using namespace std::chrono_literals;

namespace {

// The fixture builds a receiver on the scripted connection and turns every event into one text
// line in events, so each test compares plain strings in the order the events fired.
class Receiver : public ScriptedSessionTest {
protected:
    Receiver()
    {
        TMsgReceiverTimings timings;
        timings.backupMs = 10;
        // The timings are fixed at construction; only backupMs is changed from its default here.
        receiver = std::make_unique<TMsgReceiver>(nullptr, timings);
        receiver->SetUserConnection(conn.get());
        receiver->SetTaskTimeout(2);
        Record();
    }
    ~Receiver() override
    {
        // The receiver is destroyed before the connection it was attached to.
        receiver.reset();
        conn.reset();
    }

    void Log(const std::string& line)
    {
        // Every event must be raised on the application's main thread; a handler called from any
        // other thread fails the test with the line it would have logged.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread()) << line;
        events.push_back(line);
    }
    // Every event writes one line: its name and its arguments; a parcel shows its "Text" item.
    void Record()
    {
        TMsgReceiver& r = *receiver;
        // Each factory takes the event's name and returns a handler for one argument shape, so a
        // node update logs, for example, "NodeUpdated n1#china n2#china".
        const auto parcelEvent = [this](std::string name) {
            return [this, name](const TVxParcel& p, const std::string& from) {
                Log(name + " " + p.GetCodePageString("Text") + " " + from);
            };
        };
        const auto idEvent = [this](std::string name) {
            return [this, name](const std::string& id) { Log(name + " " + id); };
        };
        const auto pairEvent = [this](std::string name) {
            return
                [this, name](const std::string& a, const std::string& b) { Log(name + " " + a + " " + b); };
        };
        const auto idParcelEvent = [this](std::string name) {
            return [this, name](const std::string& id, const TVxParcel& p) {
                Log(name + " " + id + " " + p.GetCodePageString("Text"));
            };
        };
        r.OnOneUserMessage = parcelEvent("OneUser");
        r.OnOneUserLargeMessage = pairEvent("OneUserLarge");
        r.OnMultiUserMessage = parcelEvent("MultiUser");
        r.OnNodeRegistered = idEvent("NodeRegistered");
        r.OnNodeUpdated = pairEvent("NodeUpdated");
        r.OnNodeRemoved = idEvent("NodeRemoved");
        // Comparing the sender with the receiver checks that these argument-less events pass the
        // receiver itself; any other sender logs "?".
        r.OnRootNodeDropped = [this](QObject* sender) {
            Log(sender == receiver.get() ? "RootDropped" : "?");
        };
        r.OnNodeOffline = idEvent("NodeOffline");
        r.OnRootNodeConnected = [this](QObject* sender) {
            Log(sender == receiver.get() ? "RootConnected" : "?");
        };
        r.OnMsgSourceUpdated = pairEvent("SourceUpdated");
        r.OnMsgSourceRemoved = idEvent("SourceRemoved");
        r.OnUserGroupUpdated = pairEvent("GroupUpdated");
        r.OnUserGroupRemoved = idEvent("GroupRemoved");
        r.OnGroupMemberJoin = [this](const std::string& g, const std::string& u, const std::string& n) {
            Log("Join " + g + " " + u + " " + n);
        };
        r.OnGroupMemberQuit = pairEvent("Quit");
        r.OnMsgSourceMessage = idParcelEvent("SourceMessage");
        r.OnUserGroupMessage = idParcelEvent("GroupMessage");
        r.OnUserGroupLargeMessage = pairEvent("GroupLarge");
        r.OnPluginMessage = [this](const TVxParcel& p, const std::string& dll, std::int32_t type) {
            // The item count is that of the parcel passed to the handler, so a push without a body
            // logs "items=0" and a body with only Text logs "items=1".
            Log("Plugin " + p.GetCodePageString("Text") + " " + dll + " " + std::to_string(type) +
                " items=" + std::to_string(p.ItemCount()));
        };
        r.OnAllConnectionsMessage = parcelEvent("All");
        r.OnOneConnectionMessage = parcelEvent("OneConnection");
        r.OnIntPropConnectionsMessage = parcelEvent("IntProp");
        r.OnStrPropConnectionsMessage = parcelEvent("StrProp");
        r.OnBackupMessages = [this](const std::vector<std::string>& ids) {
            std::string line = "Backup";
            // Ids are joined with single spaces, so the list m1, m2 logs "Backup m1 m2".
            for (const auto& id : ids) line += " " + id;
            Log(line);
        };
    }
    std::string Body(const std::string& text) const
    {
        auto body = node.NewParcel();
        body->PutCodePageString("Text", text);
        // The serialized parcel is the payload that the receiver decodes from a MessageBody item.
        return body->SaveToString();
    }
    void Inject(int responseId, const std::function<void(TVxParcel&)>& fill)
    {
        auto p = node.NewParcel();
        p->PutInteger("ResponseId", responseId);
        fill(*p);
        // The parcel goes straight into the connection's dispatcher, skipping the socket, so these
        // tests need neither a connect nor a login.
        conn->InjectResponse(std::move(p));
    }
    bool WaitForEvents(std::size_t n)
    {
        // The wait keeps processing events for at most three seconds, until at least n lines have
        // been logged.
        return WaitProcessingMessagesUntil([&] { return events.size() >= n; }, 3000);
    }

    std::unique_ptr<TMsgReceiver> receiver;
    std::vector<std::string> events;
};

}  // namespace

TEST_F(Receiver, ActivatingWithoutAConnectionThrowsAndStaysInactive)
{
    TMsgReceiver lone;
    try {
        // Activation needs a connection; without one it throws EMsgReceiverError and the receiver
        // stays inactive.
        lone.SetActive(true);
        FAIL() << "no exception";
    } catch (const EMsgReceiverError& e) {
        EXPECT_STREQ(e.what(), "Operation fails before connected.");
    }
    EXPECT_FALSE(lone.Active());
    // 30 is the task timeout a receiver has when none was set.
    EXPECT_EQ(lone.TaskTimeout(), 30);
}

TEST_F(Receiver, EveryPushedMessageFiresItsEvent)
{
    receiver->SetActive(true);
    // Activation attaches the receiver to the connection as its message receiver; pushes reach it
    // only through that hook.
    EXPECT_EQ(conn->MessageReceiver(), receiver.get());
    const auto secure = [](std::vector<std::pair<std::string, std::string>> items) {
        return [items](TVxParcel& p) {
            for (const auto& [name, value] : items) p.PutSecureString(name, value);
        };
    };
    const auto text = [](const char* from, const char* value) {
        return [from, value](TVxParcel& p) {
            p.PutSecureString("FromUserId", from);
            p.PutCodePageString("Text", value);
        };
    };
    struct Case {
        int responseId;
        std::function<void(TVxParcel&)> fill;
        std::string expected;  // empty: no event
    } cases[] = {
        {4, text("bob", "你好"), "OneUser 你好 bob"},
        {4,
         [](TVxParcel& p) {
             p.PutSecureString("FromUserId", "bob");
             p.PutSecureString("Sys_Msg_Id", "m9");
         },
         "OneUserLarge m9 bob"},
        {5, text("carol", "hi all"), "MultiUser hi all carol"},
        {6, secure({{"NodeId", "n1#china"}}), "NodeRegistered n1#china"},
        {7, secure({{"OldNodeId", "n1#china"}, {"NodeId", "n2#china"}}), "NodeUpdated n1#china n2#china"},
        {8, secure({{"NodeId", "n2#china"}}), "NodeRemoved n2#china"},
        {9, [](TVxParcel&) {}, "RootDropped"},
        {10, secure({{"OfflineNodeId", "n3#china"}}), "NodeOffline n3#china"},
        {11, [](TVxParcel&) {}, "RootConnected"},
        {13, secure({{"OldSourceId", "s1"}, {"NewSourceId", "s2"}}), "SourceUpdated s1 s2"},
        {14, secure({{"SourceId", "s2"}}), "SourceRemoved s2"},
        {15, secure({{"OldGroupId", "g1"}, {"NewGroupId", "g2"}}), "GroupUpdated g1 g2"},
        {16, secure({{"GroupId", "g2"}}), "GroupRemoved g2"},
        {17, secure({{"GroupId", "g2"}, {"JoinUserId", "dan"}, {"JoinUserName", "丹"}}), "Join g2 dan 丹"},
        {18, secure({{"GroupId", "g2"}, {"QuitUserId", "dan"}}), "Quit g2 dan"},
        {19,
         [](TVxParcel& p) {
             p.PutSecureString("SourceId", "s2");
             p.PutCodePageString("Text", "news");
         },
         "SourceMessage s2 news"},
        {20,
         [&](TVxParcel& p) {
             p.PutSecureString("GroupId", "g2");
             p.PutBinary("MessageBody", Body("组"));
         },
         "GroupMessage g2 组"},
        {20,
         [](TVxParcel& p) {
             // A MessageBody that does not load as a parcel fires no event at all.
             p.PutSecureString("GroupId", "g2");
             p.PutBinary("MessageBody", "broken");
         },
         ""},
        {20, secure({{"GroupId", "g2"}, {"LargeMessageId", "L1"}}), "GroupLarge g2 L1"},
        {21,
         [&](TVxParcel& p) {
             p.PutSecureString("FromPluginId", "CargoPlugin");
             p.PutInteger("PluginMsgType", 3);
             p.PutBinary("MessageBody", Body("新货源"));
         },
         "Plugin 新货源 CargoPlugin 3 items=1"},
        {21, [](TVxParcel& p) { p.PutSecureString("FromPluginId", "CargoPlugin"); },
         "Plugin  CargoPlugin 0 items=0"},
        {22, text("x", "a"), "All a x"},
        {23, text("x", "b"), "OneConnection b x"},
        {24, text("x", "c"), "IntProp c x"},
        {25, text("x", "d"), "StrProp d x"},
        {99, [](TVxParcel&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.responseId) + " " + c.expected);
        events.clear();
        Inject(c.responseId, c.fill);
        if (c.expected.empty()) {
            // For a case that must fire nothing, events are processed for 60 ms and the log must
            // still be empty, which also covers the unknown ResponseId 99.
            WaitProcessingMessages(60);
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_TRUE(WaitForEvents(1));
            EXPECT_EQ(events, std::vector<std::string>{c.expected});
        }
    }
}

TEST_F(Receiver, TwoMessagesPushedTogetherFireInOrderEvenWhenAHandlerWaits)
{
    // This test goes through the socket, so it needs a real connect and login.
    ASSERT_TRUE(conn->Connect() && conn->Login());
    receiver->SetActive(true);
    // The handler keeps the event loop running, as the main window's does while it stores rows:
    // the second message must still wait for the first handler to finish.
    receiver->OnPluginMessage = [&](const TVxParcel& p, const std::string&, std::int32_t) {
        const std::string text = p.GetCodePageString("Text");
        events.push_back(text + " begins");
        // While this handler processes events for 100 ms, the second message is already buffered,
        // yet its handler must not begin until this one returns.
        WaitProcessingMessages(100);
        events.push_back(text + " ends");
    };
    const auto push = [&](const char* text) {
        return node.FrameOf([&](TVxParcel& p) {
            p.PutInteger("ResponseId", 21);
            p.PutSecureString("FromPluginId", "CargoPlugin");
            p.PutBinary("MessageBody", Body(text));
        });
    };
    // Both frames go out in one write, so they arrive together.
    node.messagePort.Send(push("first") + push("second"));
    ASSERT_TRUE(WaitForEvents(4));
    EXPECT_EQ(events,
              (std::vector<std::string>{"first begins", "first ends", "second begins", "second ends"}));
}

// Replies and pushes that arrive together come out in arrival order: connection events and
// receiver events from the one dispatch, with nothing held back in a second queue.
TEST_F(Receiver, SessionRepliesAndPushesKeepTheirArrivalOrder)
{
    ASSERT_TRUE(conn->Connect() && conn->Login());
    receiver->SetActive(true);
    // The heartbeat reply (ResponseId 2) is handled by the connection, not the receiver, so its
    // line shows how the two kinds of event interleave.
    conn->OnHeartbeatOk = [this](QObject*) { Log("HeartbeatOk"); };
    const auto plugin = [&](const char* text) {
        return node.FrameOf([&](TVxParcel& p) {
            p.PutInteger("ResponseId", 21);
            p.PutSecureString("FromPluginId", "CSPlugin");
            p.PutInteger("PluginMsgType", 1);
            p.PutBinary("MessageBody", Body(text));
        });
    };
    const std::string heartbeat = node.FrameOf([](TVxParcel& p) {
        p.PutInteger("ResponseId", 2);
        p.PutBoolean("ProcessResult", true);
    });
    const std::string user = node.FrameOf([](TVxParcel& p) {
        p.PutInteger("ResponseId", 4);
        p.PutSecureString("FromUserId", "bob");
        p.PutCodePageString("Text", "hi");
    });
    // The four frames arrive in one write; the expected log keeps exactly that order.
    node.messagePort.Send(plugin("A") + heartbeat + user + plugin("B"));
    ASSERT_TRUE(WaitForEvents(4));
    EXPECT_EQ(events, (std::vector<std::string>{"Plugin A CSPlugin 1 items=1", "HeartbeatOk",
                                                "OneUser hi bob", "Plugin B CSPlugin 1 items=1"}));
}

// The rows of a plug-in message are decoded once, by the receiver, and that set is what the
// handler gets; OnPluginMessage still fires first with the body.
TEST_F(Receiver, PluginDataCarriesTheDecodedRowsAfterThePluginMessage)
{
    receiver->SetActive(true);
    TRecordSet rows;
    rows.AddColumn("InforId", TFieldKind::Integer);
    rows.AddColumn("FoodName", TFieldKind::Text);
    // Three rows with InforId 11 to 13 and FoodName 货1 to 货3, as the expected line for the "rows"
    // case shows.
    for (int i = 1; i <= 3; ++i) {
        rows.AppendRow();
        rows.SetValue(0, TFieldValue::Integer(10 + i));
        rows.SetValue(1, TFieldValue::Text("货" + std::to_string(i)));
    }
    const auto pushWith = [&](const std::function<void(TVxParcel&)>& fillBody) {
        auto body = node.NewParcel();
        // The body's own MessageBody item, "1", is what OnPluginData logs, showing that the
        // handler gets the decoded body.
        body->PutCodePageString("MessageBody", "1");
        fillBody(*body);
        Inject(21, [&](TVxParcel& p) {
            p.PutSecureString("FromPluginId", "CSPlugin");
            p.PutInteger("PluginMsgType", 1);
            p.PutBinary("MessageBody", body->SaveToString());
        });
    };
    // The set is null both when the body has no CustomerList and when that item does not decode as
    // rows.
    receiver->OnPluginData = [this](const TVxParcel& body, TRecordSet* set, const std::string& dll,
                                    std::int32_t type) {
        std::string line =
            "Data " + body.GetCodePageString("MessageBody") + " " + dll + " " + std::to_string(type);
        if (!set) {
            line += " none";
        } else {
            for (set->First(); !set->Eof(); set->Next())
                line +=
                    " " + set->FieldByName("InforId").AsText() + ":" + set->FieldByName("FoodName").AsText();
        }
        Log(line);
    };

    struct Case {
        const char* name;
        std::function<void(TVxParcel&)> fillBody;
        int items;  // of the body
        std::string data;
    } cases[] = {
        {"rows", [&](TVxParcel& b) { b.PutBinary("CustomerList", rows.SaveToBytes()); }, 2,
         "Data 1 CSPlugin 1 11:货1 12:货2 13:货3"},
        {"no rows", [](TVxParcel&) {}, 1, "Data 1 CSPlugin 1 none"},
        {"broken rows", [](TVxParcel& b) { b.PutBinary("CustomerList", "broken"); }, 2,
         "Data 1 CSPlugin 1 none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        pushWith(c.fillBody);
        ASSERT_TRUE(WaitForEvents(2));
        ASSERT_EQ(events.size(), 2u);
        // The body has no Text item, hence the double space, and it counts CustomerList whenever
        // that item is present: 2 items even for broken rows, 1 without them.
        EXPECT_EQ(events[0], "Plugin  CSPlugin 1 items=" + std::to_string(c.items));
        EXPECT_EQ(events[1], c.data);
    }
}

TEST_F(Receiver, StoredMessageIdsAreReportedOnceAfterActivation)
{
    std::mutex lock;
    std::vector<std::string> seen;
    node.SetTaskHandler([&](const TVxParcel& request, TVxParcel& response) {
        std::lock_guard guard(lock);
        seen = {std::to_string(request.GetInteger("TaskId")), request.GetSecureString("RequestUserId"),
                std::to_string(request.GetInt64("SessionId"))};
        // The ids come as one string ending in CRLF; the expected "Backup m1 m2" shows that the
        // trailing separator adds no empty id.
        response.PutSecureString("MessageIdList", "m1\r\nm2\r\n");
    });
    ASSERT_TRUE(conn->Connect() && conn->Login());
    receiver->SetActive(true);
    ASSERT_TRUE(WaitForEvents(1));
    // The extra wait shows that the stored ids are reported once, not again.
    WaitProcessingMessages(50);
    EXPECT_EQ(events, std::vector<std::string>{"Backup m1 m2"});
    std::lock_guard guard(lock);
    // The fetch is task 7, sent under the logged-in user and session.
    EXPECT_EQ(seen, (std::vector<std::string>{"7", "alice@china", "8001"}));
}

TEST_F(Receiver, NoStoredIdsWithoutLoginOrOnFailure)
{
    node.SetTaskHandler([](const TVxParcel&, TVxParcel& response) {
        response.PutBoolean("ProcessResult", false);
        response.PutSecureString("MessageIdList", "m1\r\n");
    });
    ASSERT_TRUE(conn->Connect());  // connected, not logged in: nothing is fetched
    receiver->SetActive(true);
    // Connected but not logged in, activation sends no request for stored ids.
    EXPECT_TRUE(node.taskPort.Received().empty());

    receiver->SetActive(false);
    ASSERT_TRUE(conn->Login());
    // Deactivating and reactivating after login sends exactly one fetch; since the server answers
    // with ProcessResult false, its MessageIdList is ignored and no event fires.
    receiver->SetActive(true);  // fetched, refused by the server
    EXPECT_EQ(node.taskPort.Received().size(), 1u);
    WaitProcessingMessages(60);
    EXPECT_TRUE(events.empty());
}

// The one queue on the push path is the connection's: 512 messages wait at most, more are
// dropped, and every one that waited fires its event.
TEST_F(Receiver, AtMost512PushesWaitAndDetachingClearsTheHook)
{
    receiver->SetActive(true);
    for (int i = 0; i < 600; ++i) {
        Inject(22, [](TVxParcel& p) {
            p.PutSecureString("FromUserId", "x");
            p.PutCodePageString("Text", "flood");
        });
    }
    // 600 pushes are injected but only 512 can wait in the connection's queue; the other 88 are
    // dropped and never fire.
    ASSERT_TRUE(WaitForEvents(512));
    // The extra wait confirms that no more than the 512 events arrive later.
    WaitProcessingMessages(100);
    EXPECT_EQ(events.size(), 512u);

    receiver->SetActive(false);
    // Deactivating detaches the receiver from the connection.
    EXPECT_EQ(conn->MessageReceiver(), nullptr);
    receiver->SetActive(true);
    receiver.reset();  // destroying an active receiver detaches it too
    EXPECT_EQ(conn->MessageReceiver(), nullptr);
}
