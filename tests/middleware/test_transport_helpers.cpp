// Pure pieces of the transport: address checks, node-id rules, node and balance lists, the task
// envelope, message-channel frame cutting, the thread timer and the sleep inhibitor without a bus.
#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <thread>

#include "SysCritical.h"
#include "TaskCommon.h"
#include "ThreadTimer.h"
#include "UserResponse.h"
#include "VxMisc.h"
#include "VxNetUtils.h"
#include "VxParcel.h"

using namespace std::chrono_literals;

// Per these cases, an address has four dot-separated decimal parts, each 0 to 255 with no sign or
// blank. It is refused when it is all zeros, has a part of four digits, has an empty part, has
// letters, or has a trailing space.
TEST(TransportHelpers, IsIPv4Address)
{
    for (const char* good : {"10.0.0.1", "255.255.255.255", "1.2.3.4", "127.0.0.1"})
        EXPECT_TRUE(IsIPv4Address(good)) << good;
    for (const char* bad : {"0.0.0.0", "1.2.3", "1.2.3.999", "11.22.333", "1..2.3", "1.2.3.4.5", "a.b.c.d",
                            "", "1.2.3.4 ", "0001.2.3.4", "1.2.3.-4"})
        EXPECT_FALSE(IsIPv4Address(bad)) << bad;
}

TEST(TransportHelpers, NodeIdRules)
{
    struct Case {
        const char* nodeId;
        TNodeKind kind;
    } cases[] = {
        {"china", TNodeKind::UserNode},    {"CHINA", TNodeKind::UserNode},
        {"root", TNodeKind::RootNode},     {"n1#root", TNodeKind::TableNode},
        {"n1#ROOT", TNodeKind::TableNode}, {"#root", TNodeKind::Unknown},
        {"n1#other", TNodeKind::Unknown},  {"beijing", TNodeKind::Unknown},
        {"n1#root#x", TNodeKind::Unknown}, {"", TNodeKind::Unknown},
    };
    // With user node "china" and root "root", matching ignores case. The exact user id gives
    // UserNode and the exact root id gives RootNode. A non-empty name plus "#root" gives
    // TableNode. An empty name, another suffix, a second '#' or an empty id gives Unknown.
    for (const Case& c : cases) EXPECT_EQ(ClassifyNodeId(c.nodeId, "china", "root"), c.kind) << c.nodeId;
}

TEST(TransportHelpers, NodeListMerge)
{
    TNodeTable table;
    const auto now = TTaskClock::now();
    // Records are tab-separated and CR-terminated: id, name, a third field, address, message port,
    // task port. Text with no CR adds nothing.
    table.MergeNodeList("n1#root\tOne\t2\t10.0.0.1\t5882\t5881", now);  // no CR: nothing
    EXPECT_TRUE(table.Snapshot().empty());

    // Only n1 is kept. The "bad\tline" record, the n2 record (non-numeric third field, empty
    // address) and the unterminated "tail" are all skipped.
    table.MergeNodeList("n1#root\tOne\t2\t10.0.0.1\t5882\t5881\rbad\tline\rn2#root\tTwo\tx\t\t1\t2\rtail",
                        now);
    ASSERT_EQ(table.Snapshot().size(), 1u);  // the bad lines and the piece without CR are skipped
    // Lookup ignores case.
    auto n1 = table.Find("N1#ROOT");
    ASSERT_TRUE(n1);
    EXPECT_EQ(n1->nodeName, "One");
    EXPECT_EQ(n1->nodeAddress, "10.0.0.1");
    EXPECT_EQ(n1->msgPort, 5882);
    EXPECT_EQ(n1->taskPort, 5881);
    EXPECT_EQ(n1->resolvedAddress, "0.0.0.0");
    EXPECT_LE(n1->resolvedTime, now - 23h);

    // A known node takes the new name and ports; a changed address resets its resolution.
    TNodeAddressRecord resolved = *n1;
    resolved.resolvedAddress = "10.0.0.1";
    resolved.resolvedTime = now;
    table.AddNode(resolved);
    table.MergeNodeList("n1#root\tUno\t3\t10.0.0.1\t6882\t6881\r", now);
    n1 = table.Find("n1#root");
    EXPECT_EQ(n1->nodeName, "Uno");
    EXPECT_EQ(n1->taskPort, 6881);
    EXPECT_EQ(n1->resolvedAddress, "10.0.0.1");
    table.MergeNodeList("n1#root\tUno\t3\t10.0.0.9\t6882\t6881\r", now);
    EXPECT_EQ(table.Find("n1#root")->resolvedAddress, "0.0.0.0");

    // Unaddressed nodes resolved long ago go when the root node drops; addressed ones stay.
    table.MergeNodeList("n3#root\tThree\t1\t0.0.0.0\t1\t2\r", now);
    table.RemoveUnaddressed(now, 180s);
    EXPECT_FALSE(table.Find("n3#root"));
    EXPECT_TRUE(table.Find("n1#root"));
}

TEST(TransportHelpers, BalanceTable)
{
    TBalanceTable table;
    // An empty table yields no pick.
    EXPECT_FALSE(table.PickLeastLoaded());
    // Fields are id, address, a third field, task port, load and token. Fields after the load are
    // joined with tabs into the token, so b's token is "tok\tB". Load "0,25" is read like "0.25",
    // so b and c tie and b comes first.
    table.Rebuild(
        "a\t10.0.0.1\t1\t2\t5.5\ttokA\rb\t10.0.0.2\t1\t3\t0,25\ttok\tB\rc\t10.0.0.3\t1\t4\t0.25\ttokC\r");
    auto pick = table.PickLeastLoaded();
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->nodeId, "b");  // first of the equal loads, comma accepted
    EXPECT_EQ(pick->balanceToken, "tok\tB");
    EXPECT_EQ(pick->taskPort, 3);

    // Text without a CR leaves the previous three entries in place.
    table.Rebuild("no line end");
    EXPECT_EQ(table.Snapshot().size(), 3u);
    table.Rebuild("x\t1.1.1.1\t1\t2\t123456789\tt\r");
    EXPECT_EQ(table.PickLeastLoaded()->nodeId, "x");  // none below the start value: the first
}

TEST(TransportHelpers, TaskEnvelope)
{
    const std::string key = "envelope-key";
    // The fields are logged in, user, password, node, and two session ids: 11 and 22. "CHINA"
    // matches the own node "china" regardless of case, so the envelope carries 11; the other node
    // "n1#china" carries 22.
    TTaskIdentity who{true, "alice", "pw", "china", 11, 22};
    TVxParcel own;
    PutTaskEnvelope(own, key, who, "CHINA", 53);
    TVxParcel other;
    PutTaskEnvelope(other, key, who, "n1#china", 70);
    TVxParcel anonymous;
    who.loggedIn = false;
    PutTaskEnvelope(anonymous, key, who, "china", 2);

    for (TVxParcel* sent : {&own, &other, &anonymous}) {
        TVxParcel p;
        // Each envelope is checked after a save/load round trip. SystemFlag only decodes with the
        // key it was written with.
        ASSERT_TRUE(p.LoadFromString(sent->SaveToString()));
        p.SetTransferKey(key);
        EXPECT_EQ(p.GetSecureString("SystemFlag"), "Task_Request");
        // Secure items are not readable with another key.
        TVxParcel q;
        q.LoadFromString(sent->SaveToString());
        q.SetTransferKey("another key");
        EXPECT_NE(q.GetSecureString("SystemFlag"), "Task_Request");
    }
    TVxParcel p;
    p.LoadFromString(own.SaveToString());
    p.SetTransferKey(key);
    EXPECT_EQ(p.GetSecureString("RequestUserId"), "alice@china");
    EXPECT_EQ(p.GetInt64("SessionId"), 11);
    EXPECT_EQ(p.GetInteger("TaskId"), 53);
    EXPECT_FALSE(p.ItemExists("_Admin_Id"));

    p.LoadFromString(other.SaveToString());
    EXPECT_EQ(p.GetInt64("SessionId"), 22);

    p.LoadFromString(anonymous.SaveToString());
    // A logged-out envelope names the user at Abs_Root_Node, carries the admin id and password,
    // and has no SessionId.
    EXPECT_EQ(p.GetSecureString("RequestUserId"), "alice@Abs_Root_Node");
    EXPECT_EQ(p.GetSecureString("_Admin_Id"), "alice");
    EXPECT_EQ(p.GetSecureString("_Admin_Password"), "pw");
    EXPECT_FALSE(p.ItemExists("SessionId"));
}

// Each frame is a decimal length, a CR, then that many bytes. Whole frames are cut out of the
// buffer and an incomplete tail is left in it. Any error empties the buffer and returns false, but
// frames cut before it stay in images. The length text may carry spaces, and it may wait up to 32
// bytes for its CR; 33 bytes without a CR fails. Zero, negative, non-numeric or empty lengths
// fail, as does a length above the limit of 100.
TEST(TransportHelpers, MessageFrameCutting)
{
    struct Case {
        const char* name;
        std::string buffer;
        bool ok;
        std::vector<std::string> images;
        std::string left;
    } cases[] = {
        {"two frames in one read", "3\rabc2\rde", true, {"abc", "de"}, ""},
        {"incomplete tail kept", "3\rabc5\rde", true, {"abc"}, "5\rde"},
        {"length without CR yet", "12", true, {}, "12"},
        {"length trimmed", " 2 \rxy", true, {"xy"}, ""},
        {"zero length drops the rest", "0\rabc3\rabc", false, {}, ""},
        {"text length drops the rest", "abc\r3\rxyz", false, {}, ""},
        {"negative length", "-3\rabc", false, {}, ""},
        {"CR first", "\r3\rabc", false, {}, ""},
        {"33 bytes without CR", std::string(33, '1'), false, {}, ""},
        {"32 bytes without CR wait", std::string(32, '1'), true, {}, std::string(32, '1')},
        {"above the limit", "101\r", false, {}, ""},
        {"good frame then bad", "1\rx0\r", false, {"x"}, ""},
    };
    for (Case& c : cases) {
        std::vector<std::string> images;
        // The limit passed is 100, so "101" fails.
        EXPECT_EQ(CutMessageFrames(c.buffer, images, 100), c.ok) << c.name;
        EXPECT_EQ(images, c.images) << c.name;
        EXPECT_EQ(c.buffer, c.left) << c.name;
    }
}

TEST(TransportHelpers, ThreadTimerFiresOneIntervalAfterEnabling)
{
    std::atomic<int> ticks{0};
    std::atomic<int> tag{-1};
    // Interval 30 ms, created disabled, tag 7. The handler receives the tag as its second
    // argument.
    TThreadTimer timer(30, false, 7, [&](void*, int t) {
        tag = t;
        ++ticks;
    });
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(ticks, 0);  // created disabled
    const auto enabled = std::chrono::steady_clock::now();
    timer.SetEnabled(true);
    while (ticks == 0 && std::chrono::steady_clock::now() - enabled < 2s) std::this_thread::sleep_for(1ms);
    // The first tick comes no sooner than one interval after enabling; 29 ms allows for clock
    // rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - enabled, 29ms);
    EXPECT_EQ(tag, 7);
    timer.SetEnabled(false);
    const int seen = ticks;
    std::this_thread::sleep_for(80ms);
    // After disabling, at most one tick that was already under way may still land.
    EXPECT_LE(ticks, seen + 1);
}

TEST(TransportHelpers, ThreadTimerSwallowsHandlerExceptions)
{
    std::atomic<int> ticks{0};
    // The handler throws on every tick; reaching three ticks shows the timer keeps running.
    TThreadTimer timer(5, false, 0, [&](void*, int) {
        ++ticks;
        throw std::runtime_error("boom");
    });
    timer.SetEnabled(true);
    for (int i = 0; i < 2000 && ticks < 3; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_GE(ticks, 3);
}

TEST(TransportHelpers, LoopbackAdapterAndLookup)
{
    std::string address;
    // ".invalid" is a reserved top-level domain, so that lookup must fail.
    ASSERT_TRUE(ResolveHostName("localhost", address));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_FALSE(ResolveHostName("no-such-host.invalid", address));

    // Loopback has the all-zero hardware address. An address no adapter owns, or text that is not
    // an address, gives an empty string.
    const std::string loopback = AdapterHardwareAddress("127.0.0.1");
    EXPECT_EQ(loopback, "00-00-00-00-00-00");
    EXPECT_TRUE(IsAdapterOperational(loopback));
    EXPECT_EQ(AdapterHardwareAddress("203.0.113.77"), "");
    EXPECT_EQ(AdapterHardwareAddress("not an address"), "");
    // A hardware address that matches no adapter counts as operational.
    EXPECT_TRUE(IsAdapterOperational("DE-AD-BE-EF-00-01"));  // not found counts as up
}

// Without a system bus there is no sleep inhibitor to take: activation is kept as asked, nothing
// is held, and neither taking nor releasing fails or waits.
TEST(TransportHelpers, SleepInhibitorWithoutASystemBusHoldsNothing)
{
    // Before anything in this program opens the system bus, which is opened once per process.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            QByteArrayLiteral("unix:path=/nonexistent/kestrix-test/system_bus_socket"));
    // Without a bus, Active only echoes what was asked and Holding stays false. A repeated
    // SetActive(true) takes nothing either.
    TSystemCritical guard;
    EXPECT_FALSE(guard.Active());
    guard.SetActive(true);
    EXPECT_TRUE(guard.Active());
    EXPECT_FALSE(guard.Holding());
    guard.SetActive(true);
    EXPECT_FALSE(guard.Holding());
    guard.SetActive(false);
    EXPECT_FALSE(guard.Active());
    EXPECT_FALSE(guard.Holding());
}
