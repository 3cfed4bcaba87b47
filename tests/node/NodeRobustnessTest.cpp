// What a running kestrix-node does with bad input and silent peers: each is answered or its
// connection closed, and the node keeps serving.
#include <gtest/gtest.h>

#include <thread>

#include "DemoNodeSuite.h"
#include "NodeTestClient.h"
#include "SiteUsers.h"
#include "VxZlibExGz.h"

namespace {

// Fixture that shares the suite's running demo node and shortens its heartbeat. After every test
// it checks that the node still answers a well-formed request.
class NodeRobustness : public DemoNodeSuite<NodeRobustness> {
public:
    // Starts from the suite's defaults and changes only the heartbeat.
    // SilentChannelsAreDroppedBeatingOnesStay depends on it: the beating channel sends every 200
    // ms, inside the 300 ms period, while the silent channel goes past the 900 ms limit.
    static TNodeOptions Options()
    {
        TNodeOptions options = DemoNodeSuite::Options();
        options.heartbeat = "300ms";  // channels silent for 900 ms are dropped
        return options;
    }

protected:
    // Runs after each test body, so a test that leaves the node stopped or stuck fails here even
    // if its own checks passed. Two paths are probed. The service-account login look-up, sent with
    // a null session, exercises the task port. A fresh Connect exercises the message port.
    void TearDown() override
    {
        // Whatever happened, the node still answers a good request.
        ASSERT_TRUE(s_node->Running());
        TRecordSet rows;
        std::string error;
        const auto& account = s_node->DemoAccounts().at(0);
        EXPECT_TRUE(
            m_client.Select(nullptr, LoginLookupSql(account.loginName, account.password), rows, &error))
            << error;
        EXPECT_EQ(rows.RowCount(), 1);
        EXPECT_TRUE(m_client.Connect());
    }

    TNodeTestClient m_client{*s_node};
};

// Applies the wire framing by hand: decimal byte count, a CR, then the bytes. For example, "abc"
// becomes "3\rabc". The tests use it to send images the parcel encoder would never produce.
std::string Frame(const std::string& image)
{
    return std::to_string(image.size()) + "\r" + image;
}

// Each bad prefix is sent alone to each of the three ports, which makes 18 connections. The node
// must close every one rather than wait for more bytes.
TEST_F(NodeRobustness, BadFramesCloseTheConnection)
{
    const std::string bad[] = {
        "abc\r",                      // not a number
        "0\r",                        // not positive
        "\r12",                       // no length
        "40000000\r",                 // above 32 MiB
        "99999999999999999999999\r",  // overflows
        std::string(40, '7'),         // no CR within the prefix limit
    };
    for (int port : {s_node->TaskPort(), s_node->MessagePort(), s_node->AddressingPort()}) {
        for (const std::string& bytes : bad) {
            // A new client per case, because a closed connection cannot carry the next case.
            TWireClient c(TNodeProcess::kTransferKey);
            ASSERT_TRUE(c.Connect(port));
            ASSERT_TRUE(c.SendRaw(bytes));
            // Only the first 12 bytes are printed, which is enough to tell the cases apart,
            // including the 40-digit one.
            EXPECT_TRUE(c.WaitClosed()) << port << ": " << bytes.substr(0, 12);
        }
    }
}

// Unlike bad framing, a well-framed but bad task parcel must get an error reply and leave the
// connection open. That is why all eight images below share one connection and each must still be
// answered.
TEST_F(NodeRobustness, BadTaskRequestsAreAnswered)
{
    TVxParcel good;
    TNodeTestClient::TaskRequest(good, nullptr, 53);
    good.PutSecureString("PluginId", "GetDetail");
    const std::string image = good.SaveToString();

    TVxParcel badZip, unknownTask, noItems;
    TNodeTestClient::TaskRequest(badZip, nullptr, 53);
    badZip.PutSecureString("PluginId", "GetDetail");
    std::string zipped = GZipBytes("garbage that is not a parcel image");
    badZip.PutBinary("InParcelStream", zipped);
    TNodeTestClient::TaskRequest(unknownTask, nullptr, 4242);

    // The inner parcel is valid. Only its compressed form is damaged, once by truncation and once
    // by a flipped byte.
    TVxParcel truncatedZip;
    TNodeTestClient::TaskRequest(truncatedZip, nullptr, 53);
    truncatedZip.PutSecureString("PluginId", "GetDetail");
    TVxParcel in;
    in.PutCodePageString("StrSql", "select 1");
    std::string packed = GZipBytes(in.SaveToString());
    // Cutting five bytes leaves the gzip trailer incomplete. substr copies, so truncatedZip keeps
    // these bytes even though packed is altered on the next step.
    truncatedZip.PutBinary("InParcelStream", packed.substr(0, packed.size() - 5));

    TVxParcel flipped;
    TNodeTestClient::TaskRequest(flipped, nullptr, 53);
    flipped.PutSecureString("PluginId", "GetDetail");
    // XOR with 0x55 changes the middle byte in place. For a 40-byte archive, that is byte 20.
    packed[packed.size() / 2] ^= 0x55;
    flipped.PutBinary("InParcelStream", packed);

    std::string huge(8, '\0');
    huge[0] = '\x7f';  // claims 127 items with nothing behind them
    const std::string images[] = {
        image.substr(0, image.size() - 3),  // truncated parcel
        "12345678",                         // a header and nothing else
        huge,
        badZip.SaveToString(),
        truncatedZip.SaveToString(),
        flipped.SaveToString(),
        unknownTask.SaveToString(),
        image,  // GetDetail without InParcelStream
    };
    TWireClient c(TNodeProcess::kTransferKey);
    ASSERT_TRUE(c.Connect(s_node->TaskPort()));
    for (const std::string& bytes : images) {
        // All on one pooled connection, as the client reuses its task sockets.
        TVxParcel response;
        ASSERT_TRUE(c.SendRaw(Frame(bytes)));
        ASSERT_TRUE(c.Receive(response));
        // Every case must fail with a non-empty ErrorCode, not just be dropped.
        EXPECT_FALSE(response.GetBoolean("ProcessResult"));
        EXPECT_FALSE(response.GetSecureString("ErrorCode").empty());
    }
}

// 66 MiB of zeros compresses to a small archive, so the framed request stays far below the 32 MiB
// frame limit tested above. Only the unpacked size is over that limit.
TEST_F(NodeRobustness, GzipBombIsRefusedBeforeItIsUnpacked)
{
    TVxParcel request;
    TNodeTestClient::TaskRequest(request, nullptr, 53);
    request.PutSecureString("PluginId", "GetDetail");
    request.PutBinary("InParcelStream", GZipBytes(std::string(66u * 1024 * 1024, '\0')));
    TVxParcel response;
    ASSERT_TRUE(m_client.Task(request, response));
    EXPECT_FALSE(response.GetBoolean("ProcessResult"));
}

// Connect has already consumed the node's first address-book reply (9999). Three bad messages then
// go out: a non-parcel, a parcel carrying the task flag, and an unknown request id. The single
// Receive takes whatever arrives next, so an answer to any of them would appear in place of the
// book's reply.
TEST_F(NodeRobustness, MalformedMessagesAreSkippedAndTheChannelStays)
{
    auto s = m_client.Connect();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->channel.SendRaw(Frame("not a parcel at all")));
    TVxParcel wrongFlag;
    wrongFlag.SetTransferKey(TNodeProcess::kTransferKey);
    wrongFlag.PutSecureString("SystemFlag", "Task_Request");
    wrongFlag.PutInteger("RequestId", 9999);
    ASSERT_TRUE(s->channel.Send(wrongFlag));
    TVxParcel unknown, book, reply;
    TNodeTestClient::MessageRequest(unknown, 4711);
    ASSERT_TRUE(s->channel.Send(unknown));
    TNodeTestClient::MessageRequest(book, 9999);
    ASSERT_TRUE(s->channel.Send(book));
    ASSERT_TRUE(s->channel.Receive(reply));
    EXPECT_EQ(reply.GetInteger("ResponseId"), 9999);  // the first and only answer
}

// The beating channel sends eight heartbeats 200 ms apart, about 1.6 s in all. The silent channel
// sends nothing in that time and must then be closed within a further second.
TEST_F(NodeRobustness, SilentChannelsAreDroppedBeatingOnesStay)
{
    const auto& a = s_node->DemoAccounts().at(0);
    auto silent = m_client.LogIn(a.loginName, a.password);
    const auto& b = s_node->DemoAccounts().at(1);
    auto beating = m_client.LogIn(b.loginName, b.password);
    ASSERT_TRUE(silent && beating);
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        TVxParcel beat;
        TNodeTestClient::MessageRequest(beat, 2);
        beat.PutInt64("SessionId", beating->sessionId);
        ASSERT_TRUE(beating->channel.Send(beat));
    }
    EXPECT_TRUE(silent->channel.WaitClosed(1000));
    TRecordSet rows;
    // The dropped channel's session must no longer be accepted for tasks, while the beating one's
    // still is.
    EXPECT_FALSE(m_client.Select(silent.get(), "select 1 as one", rows));
    EXPECT_TRUE(m_client.Select(beating.get(), "select 1 as one", rows));
}

}  // namespace
