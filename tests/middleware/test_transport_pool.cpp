// The socket pool: reuse, the bound per target, idle reaping, connect bound, broken release. A fake clock
// replaces waiting; a scripted peer is the node.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ScriptedPeer.h"
#include "SocketPool.h"

using namespace std::chrono_literals;

namespace {

// The pool reads time only through Fn, so tests move time by adding to now without sleeping. The
// returned lambda captures this, so the clock must outlive the pool.
struct FakeClock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    TSocketPool::TClock Fn()
    {
        return [this] { return now; };
    }
};

// Sets reaperInterval to 0 ms; the reaping test calls Reap itself at chosen fake times.
TSocketPool::TOptions Options(FakeClock& clock)
{
    TSocketPool::TOptions o;
    o.reaperInterval = 0ms;
    o.clock = clock.Fn();
    return o;
}

}  // namespace

// Release then Acquire on the same target gives back the same handle 50 times. Only one socket is
// opened, and the node sees a single connection.
TEST(SocketPool, SequentialAcquiresShareOneConnection)
{
    TScriptedPeer node;
    FakeClock clock;
    TSocketPool pool(Options(clock));
    const int first = pool.Acquire("127.0.0.1", node.Port(), 8);
    ASSERT_GE(first, 0);
    for (int i = 0; i < 50; ++i) {
        pool.Release(first);
        EXPECT_EQ(pool.Acquire("127.0.0.1", node.Port(), 8), first);
    }
    EXPECT_EQ(pool.OpenedCount(), 1u);
    ASSERT_TRUE(node.WaitForConnections(1, 2000));
    EXPECT_EQ(node.Connections(), 1);
}

// With maxPerTarget 2 and both sockets in use, a third Acquire returns -1 once the 200 ms
// connectTimeout passes. The bound is per host and port, so another peer still gets a socket.
TEST(SocketPool, AtMostMaxPerTargetInUseAndAWaiterGetsTheNextReleased)
{
    TScriptedPeer node;
    FakeClock clock;
    TSocketPool::TOptions o = Options(clock);
    o.maxPerTarget = 2;
    o.connectTimeout = 200ms;
    TSocketPool pool(o);
    const int a = pool.Acquire("127.0.0.1", node.Port(), 8);
    const int b = pool.Acquire("127.0.0.1", node.Port(), 8);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(pool.Acquire("127.0.0.1", node.Port(), 8), -1);  // both stayed in use
    TScriptedPeer other;                                       // another target has its own bound
    EXPECT_GE(pool.Acquire("127.0.0.1", other.Port(), 8), 0);

    // With a 20 s timeout, the third Acquire blocks until the thread releases d after 50 ms and
    // returns d. No third socket is opened.
    TSocketPool::TOptions patient = o;
    patient.connectTimeout = 20s;
    TSocketPool waiting(patient);
    const int c = waiting.Acquire("127.0.0.1", node.Port(), 8);
    const int d = waiting.Acquire("127.0.0.1", node.Port(), 8);
    ASSERT_GE(c, 0);
    ASSERT_GE(d, 0);
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        waiting.Release(d);
    });
    EXPECT_EQ(waiting.Acquire("127.0.0.1", node.Port(), 8), d);
    releaser.join();
    EXPECT_EQ(waiting.OpenedCount(), 2u);
}

// reuseDelay is 2000 ms. A socket freed 1900 ms ago is passed over and a new one is opened. At
// 2100 ms free, the first one is handed out again.
TEST(SocketPool, AReuseDelayKeepsARecentlyReleasedSocketBack)
{
    TScriptedPeer node;
    FakeClock clock;
    TSocketPool::TOptions o = Options(clock);
    o.reuseDelay = 2000ms;
    TSocketPool pool(o);

    const int first = pool.Acquire("127.0.0.1", node.Port(), 8);
    ASSERT_GE(first, 0);
    pool.Release(first);
    clock.now += 1900ms;
    const int second = pool.Acquire("127.0.0.1", node.Port(), 8);
    ASSERT_GE(second, 0);
    EXPECT_NE(second, first);  // released too recently: a new connection
    EXPECT_TRUE(node.WaitForConnections(2, 2000));

    clock.now += 200ms;  // the first one is now 2.1 s free
    const int third = pool.Acquire("127.0.0.1", node.Port(), 8);
    EXPECT_EQ(third, first);
    EXPECT_EQ(node.Connections(), 2);

    // Another port never shares a record.
    TScriptedPeer other;
    pool.Release(third);
    clock.now += 3s;
    EXPECT_NE(pool.Acquire("127.0.0.1", other.Port(), 8), first);
}

// Idle sockets close at 30 s. b, free for 29 s, stays open; at 30 s it closes. b's record is last,
// so it is dropped. a's record stays while a is in use, and goes once a has been free 30 s.
TEST(SocketPool, ReaperClosesIdleSocketsAndDropsTrailingRecords)
{
    TScriptedPeer node;
    FakeClock clock;
    TSocketPool pool(Options(clock));
    const int a = pool.Acquire("127.0.0.1", node.Port(), 8);
    const int b = pool.Acquire("127.0.0.1", node.Port(), 8);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    pool.Release(b);
    clock.now += 29s;
    pool.Reap();
    EXPECT_EQ(pool.Records().size(), 2u);
    EXPECT_TRUE(pool.Records()[1].open);

    clock.now += 1s;  // b idle for 30 s; a still in use
    pool.Reap();
    ASSERT_EQ(pool.Records().size(), 1u);  // b's record was the last one
    EXPECT_TRUE(pool.Records()[0].inUse);

    pool.Release(a);
    clock.now += 30s;
    pool.Reap();
    EXPECT_TRUE(pool.Records().empty());
}

// This test uses the real clock. A refused connect must fail within 5 s and must not leave a
// record marked in use. A host that is not an address also gives -1.
TEST(SocketPool, ClosedPortFailsWithinConnectBound)
{
    TSocketPool::TOptions o;
    o.reaperInterval = 0ms;
    TSocketPool pool(o);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pool.Acquire("127.0.0.1", ClosedPort(), 8), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(pool.Records().empty() ? pool.Records()[0].inUse : false);
    EXPECT_EQ(pool.Acquire("not-an-address", 80, 8), -1);
}

TEST(SocketPool, BrokenReleaseClosesAndNodeClosedSocketIsReplaced)
{
    TScriptedPeer node;
    FakeClock clock;
    TSocketPool pool(Options(clock));
    const int a = pool.Acquire("127.0.0.1", node.Port(), 8);
    ASSERT_GE(a, 0);
    // A broken release closes the socket and keeps its record, marked neither open nor in use.
    pool.ReleaseBroken(a);
    ASSERT_EQ(pool.Records().size(), 1u);
    EXPECT_FALSE(pool.Records()[0].open);
    EXPECT_FALSE(pool.Records()[0].inUse);

    // A free socket the node has closed meanwhile is not handed out: a new connection is made.
    clock.now += 3s;
    const int b = pool.Acquire("127.0.0.1", node.Port(), 8);
    ASSERT_GE(b, 0);
    pool.Release(b);
    ASSERT_TRUE(node.WaitForConnections(2, 2000));
    node.CloseConnections();
    // The pause lets the node's close reach the client socket, so Acquire sees it closed and opens
    // a third connection.
    std::this_thread::sleep_for(100ms);
    clock.now += 3s;
    const int c = pool.Acquire("127.0.0.1", node.Port(), 8);
    ASSERT_GE(c, 0);
    EXPECT_TRUE(node.WaitForConnections(3, 2000));
}
