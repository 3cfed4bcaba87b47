// The task exchange on a pooled socket: the response frame's limits, split and trailing bytes, the
// time-out, and the message channel dropping while an exchange waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ScriptedPeer.h"
#include "SocketPool.h"
#include "TaskThreadUnit.h"

using namespace std::chrono_literals;

namespace {

// Each test gets its own scripted peer standing in for the node and its own socket pool, so queued
// replies and pooled sockets never carry over.
class TaskExchange : public ::testing::Test {
protected:
    TaskExchange()
    {
        TSocketPool::TOptions o;
        o.reaperInterval = 0ms;
        pool = std::make_unique<TSocketPool>(o);
    }

    // One exchange of "request" against the node; the node's answer is whatever the test queued.
    TTaskExchange Run(int timeoutSec = 2, std::function<bool()> channelUp = {})
    {
        TTaskExchange x;
        x.socket = pool->Acquire("127.0.0.1", node.Port(), 8);
        EXPECT_GE(x.socket, 0);
        x.requestData = TScriptedPeer::Frame("request");
        x.timeoutSec = timeoutSec;
        x.channelUp = std::move(channelUp);
        RunTaskExchange(x);
        // Only a clean exchange returns the socket for reuse; after any failure the stream may
        // hold part of a frame, so it goes back through ReleaseBroken.
        if (x.errorCode == TTaskExchange::Ok)
            pool->Release(x.socket);
        else
            pool->ReleaseBroken(x.socket);
        return x;
    }

    TScriptedPeer node;
    std::unique_ptr<TSocketPool> pool;
};

}  // namespace

TEST_F(TaskExchange, OneFrameEachWay)
{
    // Bytes after the announced payload are ignored, and the peer must have seen exactly one
    // request payload with its frame stripped.
    node.QueueReply(TScriptedPeer::Frame("response") + "trailing bytes are not ours");
    const TTaskExchange x = Run();
    EXPECT_EQ(x.errorCode, TTaskExchange::Ok);
    EXPECT_EQ(x.responseData, "response");
    ASSERT_EQ(node.Received().size(), 1u);
    EXPECT_EQ(node.Received()[0], "request");
}

TEST_F(TaskExchange, ResponseInPieces)
{
    node.SetResponder([this](const std::string&, int) {
        // Sent in three pieces 30 apart: the length field 10 is itself split, then its ten bytes
        // arrive over two pieces; the empty return adds nothing.
        node.SendPieces({"1", "0\r01234", "56789"}, 30);
        return std::string();
    });
    const TTaskExchange x = Run();
    EXPECT_EQ(x.errorCode, TTaskExchange::Ok);
    EXPECT_EQ(x.responseData, "0123456789");
}

TEST_F(TaskExchange, RefusedResponses)
{
    struct Case {
        const char* name;
        std::string reply;
    } cases[] = {
        {"announced 40000000 bytes", "40000000\r" + std::string(100, 'x')},
        {"21 digits without CR", std::string(21, '1')},
        {"21 digits with CR", std::string(21, '1') + "\rxx"},
        {"CR first", "\r5\rhello"},
        {"length not a number", "12a\rhello"},
        {"zero length", "0\r"},
    };
    // Each case queues one reply for its own exchange with a five-second time-out, which it must
    // fail well before.
    for (const Case& c : cases) {
        node.QueueReply(c.reply);
        const auto start = std::chrono::steady_clock::now();
        const TTaskExchange x = Run(5);
        EXPECT_EQ(x.errorCode, TTaskExchange::ReceiveFailed) << c.name;
        // Refused as soon as the bytes are seen, not at the time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.name;
    }
}

TEST_F(TaskExchange, LargestAllowedLengthIsAccepted)
{
    // Exactly 33554432 bytes, the size the test name takes as the largest allowed, with ten
    // seconds to arrive.
    const std::string image(33554432, 'z');
    node.QueueReply(TScriptedPeer::Frame(image));
    const TTaskExchange x = Run(10);
    EXPECT_EQ(x.errorCode, TTaskExchange::Ok);
    EXPECT_EQ(x.responseData.size(), image.size());
}

TEST_F(TaskExchange, NoAnswerTimesOutAndClosedConnectionFailsAtOnce)
{
    auto start = std::chrono::steady_clock::now();
    // Nothing is queued, so the one-second time-out is what ends the exchange; the bounds allow
    // for timer slack either way.
    EXPECT_EQ(Run(1).errorCode, TTaskExchange::ReceiveFailed);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 3s);

    node.SetCloseAfterReply(true);
    node.QueueReply("5\rab");  // then the node closes: the rest never comes
    start = std::chrono::steady_clock::now();
    // The frame announces five bytes but only two come before the close, which must fail at once,
    // not after five seconds.
    EXPECT_EQ(Run(5).errorCode, TTaskExchange::ReceiveFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(TaskExchange, DroppedMessageChannelStopsTheExchange)
{
    std::atomic<bool> up{true};
    // Drops the channel 150 ms into an exchange that would otherwise wait ten seconds; the
    // exchange must notice through channelUp.
    std::thread dropper([&] {
        std::this_thread::sleep_for(150ms);
        up = false;
    });
    const auto start = std::chrono::steady_clock::now();
    const TTaskExchange x = Run(10, [&] { return up.load(); });
    dropper.join();
    EXPECT_EQ(x.errorCode, TTaskExchange::ReceiveFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    // Already down: not even sent.
    const TTaskExchange y = Run(10, [] { return false; });
    EXPECT_EQ(y.errorCode, TTaskExchange::SendFailed);
}
