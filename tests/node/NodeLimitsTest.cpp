// kestrix-node under the abuse its limits exist for, over loopback: each attack is refused or
// dropped while a client on another address (another loopback address stands in for another
// machine) keeps getting its answers. The node runs with its limits shrunk so that the tests
// are quick; the defaults are the same code with larger numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "DemoNodeSuite.h"
#include "NodeTestClient.h"
#include "SiteUsers.h"
#include "VxZlibExGz.h"

namespace {

using namespace std::chrono_literals;

// Error codes the node answers with (NodeProtocol.h).
constexpr const char* kLoginFailed = "0100001";
constexpr const char* kLoginThrottled = "0100002";
constexpr const char* kNotAuthenticated = "0100101";
constexpr const char* kTooManyConnections = "0100109";
constexpr const char* kQueryTooLarge = "0107103";
constexpr const char* kQueriesFull = "0107104";

class NodeLimits : public DemoNodeSuite<NodeLimits> {
public:
    static TNodeOptions Options()
    {
        TNodeOptions options = DemoNodeSuite::Options();
        const std::pair<const char*, const char*> limits[] = {
            {"--frame-timeout", "1500ms"},        {"--task-idle", "3000ms"},
            {"--addressing-idle", "1000ms"},      {"--max-task-per-peer", "20"},
            {"--max-task-connections", "40"},     {"--max-addressing-per-peer", "8"},
            {"--max-buffered-total", "24m"},      {"--frame-allowance", "256k"},
            {"--max-pending-output-total", "4m"}, {"--max-query-bytes-per-user", "50k"},
            {"--max-query-bytes-total", "70k"},   {"--login-free-per-peer", "6"},
            {"--login-free-per-pair", "3"},       {"--login-free-per-login", "4"},
            {"--login-delay-base", "2"},          {"--login-delay-cap", "20"},
        };
        for (const auto& [name, value] : limits)
            options.extraArgs.insert(options.extraArgs.end(), {name, value});
        return options;
    }

protected:
    void TearDown() override
    {
        ASSERT_TRUE(s_node->Running());
        ExpectServed("after the test");
    }

    // A well-behaved client on its own address, checking that it is still served.
    void ExpectServed(const char* when)
    {
        TRecordSet rows;
        std::string error;
        const auto& account = s_node->DemoAccounts().at(0);
        EXPECT_TRUE(
            m_client.Select(nullptr, LoginLookupSql(account.loginName, account.password), rows, &error))
            << when << ": " << error;
        TWireClient addressing(TNodeProcess::kTransferKey);
        TVxParcel request, reply;
        request.SetTransferKey(TNodeProcess::kTransferKey);
        request.PutSecureString("SystemFlag", "Addressing_Request");
        request.PutInteger("TaskId", 1);
        request.PutSecureString("NodeId", TNodeProcess::kNodeId);
        EXPECT_TRUE(addressing.Connect(s_node->AddressingPort(), "127.0.0.2") &&
                    addressing.Exchange(request, reply) && reply.GetBoolean("ProcessResult"))
            << when << ": addressing";
    }

    // Opens `count` connections from `source`; those the node refuses at once are counted.
    static std::vector<std::unique_ptr<TWireClient>> Flood(int port, const std::string& source, int count,
                                                           int& refused)
    {
        std::vector<std::unique_ptr<TWireClient>> conns;
        refused = 0;
        for (int i = 0; i < count; ++i) {
            auto c = std::make_unique<TWireClient>(TNodeProcess::kTransferKey);
            if (!c->Connect(port, source)) {
                ++refused;
                continue;
            }
            conns.push_back(std::move(c));
        }
        // The node accepts in order: once a later connection is answered, every refusal was sent.
        TWireClient probe(TNodeProcess::kTransferKey);
        TVxParcel answer;
        EXPECT_TRUE(probe.Connect(port, "127.0.0.2") && probe.SendRaw("5\rprobe") && probe.Receive(answer));
        // A refused connection is told why, then closed; the rest stay open.
        for (auto it = conns.begin(); it != conns.end();) {
            TVxParcel refusal;
            if ((*it)->Receive(refusal, 50)) {
                EXPECT_EQ(refusal.GetSecureString("ErrorCode"), kTooManyConnections);
                EXPECT_FALSE(refusal.GetSecureString("ErrorText").empty());
                ++refused;
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
        return conns;
    }

    TNodeTestClient m_client{*s_node, "127.0.0.2"};
};

TEST_F(NodeLimits, IdleAndSlowTaskConnectionsAreCappedPerAddressAndDropped)
{
    int refused = 0;
    auto conns = Flood(s_node->TaskPort(), "127.0.0.9", 60, refused);
    EXPECT_EQ(conns.size(), 20u);
    EXPECT_EQ(refused, 40);
    // Half of them announce the largest frame and never send it; half send nothing at all.
    for (std::size_t i = 0; i < conns.size(); i += 2) ASSERT_TRUE(conns[i]->SendRaw("33554432\r"));
    // Another address fills the port (40 in all): idle connections make room for new clients.
    auto more = Flood(s_node->TaskPort(), "127.0.0.12", 20, refused);
    EXPECT_EQ(refused, 0);
    ExpectServed("while the connections are held");
    for (auto& c : more) conns.push_back(std::move(c));
    for (auto& c : conns) EXPECT_TRUE(c->WaitClosed(15000));
    EXPECT_NE(s_node->Log().find("did not complete a frame"), std::string::npos);
    EXPECT_TRUE(std::regex_search(s_node->Log(), std::regex("closed [1-9][0-9]* idle one")));
    ExpectServed("after they were dropped");
}

TEST_F(NodeLimits, HalfSentFramesAreBoundedByTheFrameBudget)
{
    // Eight peers each send 4 MiB of an announced 32 MiB frame: 32 MiB against a 24 MiB budget.
    const std::string chunk(4u * 1024 * 1024, 'x');
    std::vector<std::unique_ptr<TWireClient>> conns;
    for (int i = 0; i < 8; ++i) {
        auto c = std::make_unique<TWireClient>(TNodeProcess::kTransferKey);
        ASSERT_TRUE(c->Connect(s_node->TaskPort(), "127.0.0.10"));
        c->SendRaw("33554432\r" + chunk);  // may fail once the node dropped it
        conns.push_back(std::move(c));
    }
    ExpectServed("while the budget is taken");
    int dropped = 0;
    for (auto& c : conns) dropped += c->WaitClosed(15000) ? 1 : 0;
    EXPECT_EQ(dropped, 8);  // some at once for the budget, the rest by the frame time-out
    EXPECT_NE(s_node->Log().find("frame memory is exhausted"), std::string::npos);
    ExpectServed("after they were dropped");
}

TEST_F(NodeLimits, PeersThatDoNotReadTheirAnswersAreDroppedAtTheOutputBudget)
{
    // Thirty requests for a 1 MB answer each (random bytes: gzip cannot shrink them), sent at
    // once and never read: far more than the socket buffers and the 4 MiB output budget hold.
    TVxParcel in;
    in.PutCodePageString("StrSql", "select randomblob(1000000) as B");
    const auto& account = s_node->DemoAccounts().at(1);
    const auto session = m_client.LogIn(account.loginName, account.password);
    ASSERT_TRUE(session);
    TVxParcel request;
    TNodeTestClient::TaskRequest(request, session.get(), 53);
    request.PutSecureString("PluginId", "GetDetail");
    request.PutSecureString("PluginPassword", "");
    request.PutSecureString("DatabaseId", "LDB");
    request.PutBinary("InParcelStream", GZipBytes(in.SaveToString()));
    std::string frame;
    ASSERT_TRUE(request.SaveToFrame(frame));
    TWireClient greedy(TNodeProcess::kTransferKey);
    ASSERT_TRUE(greedy.Connect(s_node->TaskPort(), "127.0.0.13"));
    std::string frames;
    for (int i = 0; i < 30; ++i) frames += frame;
    ASSERT_TRUE(greedy.SendRaw(frames));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (s_node->Log().find("output memory is exhausted") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(s_node->Log().find("output memory is exhausted"), std::string::npos);
    ExpectServed("after the peer was dropped");
}

TEST_F(NodeLimits, IdleAddressingConnectionsAreCappedPerAddressAndExpire)
{
    int refused = 0;
    auto conns = Flood(s_node->AddressingPort(), "127.0.0.11", 20, refused);
    EXPECT_EQ(conns.size(), 8u);
    EXPECT_EQ(refused, 12);
    ExpectServed("while the addressing connections are held");
    for (auto& c : conns) EXPECT_TRUE(c->WaitClosed(10000));
}

TEST_F(NodeLimits, PasswordGuessesBackOffWithoutLockingTheRealUserOut)
{
    const auto& victim = s_node->DemoAccounts().at(0);
    TNodeTestClient guesser(*s_node, "127.0.0.66");
    auto channel = guesser.Connect();
    ASSERT_TRUE(channel);
    auto attempt = [](TTestSession& s, const std::string& user, const std::string& password) {
        TVxParcel login, reply;
        TNodeTestClient::MessageRequest(login, 1);
        login.PutSecureString("UserId", user);
        login.PutSecureString("UserPassword", password);
        login.PutSecureString("NodeId", TNodeProcess::kNodeId);
        if (!s.channel.Send(login) || !s.channel.ReceiveResponse(1, reply)) return std::string("no answer");
        return reply.GetBoolean("ProcessResult") ? std::string("ok") : reply.GetSecureString("ErrorCode");
    };
    std::vector<std::string> answers;
    for (int i = 0; i < 200; ++i)
        answers.push_back(attempt(*channel, victim.loginName, "guess" + std::to_string(i)));
    // The first guesses are checked; then the guesser is answered at once, unchecked.
    EXPECT_EQ(answers.front(), kLoginFailed);
    EXPECT_EQ(answers.back(), kLoginThrottled);
    EXPECT_LE(std::count(answers.begin(), answers.end(), kLoginFailed), 4);
    // Even the right password is not checked for him now...
    EXPECT_EQ(attempt(*channel, victim.loginName, victim.password), kLoginThrottled);
    // ...while the real user on his own machine logs in at once.
    TNodeTestClient real(*s_node, "127.0.0.67");
    EXPECT_TRUE(real.LogIn(victim.loginName, victim.password));

    // The task port's credentials are throttled the same way.
    TNodeTestClient taskGuesser(*s_node, "127.0.0.68");
    std::vector<std::string> codes;
    for (int i = 0; i < 12; ++i) {
        TVxParcel request, response;
        TNodeTestClient::TaskRequest(request, nullptr, 115, TNodeProcess::kServiceUser,
                                     "guess" + std::to_string(i));
        ASSERT_TRUE(taskGuesser.Task(request, response));
        codes.push_back(response.GetSecureString("ErrorCode"));
    }
    EXPECT_EQ(codes.front(), kNotAuthenticated);
    EXPECT_EQ(codes.back(), kLoginThrottled);
    ExpectServed("during the guessing");
}

TEST_F(NodeLimits, LoggedValuesCannotForgeLinesAndPasswordsAreNeverLogged)
{
    TNodeTestClient client(*s_node, "127.0.0.69");
    auto channel = client.Connect();
    ASSERT_TRUE(channel);
    TVxParcel login, reply;
    TNodeTestClient::MessageRequest(login, 1);
    login.PutSecureString("UserId", "intruder\n2030-01-01 00:00:00.000 kestrix-node: FORGED\x1b[2J");
    login.PutSecureString("UserPassword", "pw-marker-7731");
    login.PutSecureString("NodeId", TNodeProcess::kNodeId);
    ASSERT_TRUE(channel->channel.Send(login) && channel->channel.ReceiveResponse(1, reply));
    EXPECT_FALSE(reply.GetBoolean("ProcessResult"));
    const std::string log = s_node->Log();
    EXPECT_NE(log.find("intruder\\x0a2030-01-01"), std::string::npos) << log;
    EXPECT_EQ(log.find("\n2030-01-01"), std::string::npos);
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find("pw-marker-7731"), std::string::npos);
}

TEST_F(NodeLimits, PagedQueryMemoryIsBoundedPerUserAndInAll)
{
    // A query keeps its statement, not its rows: the statement's length is what is bounded.
    auto open = [&](const TTestSession* s, std::size_t bytes) {
        TVxParcel request, response;
        TNodeTestClient::TaskRequest(request, s, 70);
        request.PutSecureString("DatabaseId", "LDB");
        request.PutCodePageString("SQLCommand",
                                  "select '" + std::string(bytes, 'x') + "' as B from T_CarInformation");
        if (!m_client.Task(request, response)) return std::string("no answer");
        return response.GetBoolean("ProcessResult") ? std::string("ok")
                                                    : response.GetSecureString("ErrorCode");
    };
    const auto& a = s_node->DemoAccounts().at(1);
    const auto& b = s_node->DemoAccounts().at(2);
    auto first = m_client.LogIn(a.loginName, a.password);
    auto second = m_client.LogIn(b.loginName, b.password);
    ASSERT_TRUE(first && second);
    // 50 kB a user, 70 kB in all.
    EXPECT_EQ(open(first.get(), 60'000), kQueryTooLarge);  // more than a user may keep
    EXPECT_EQ(open(first.get(), 30'000), "ok");
    EXPECT_EQ(open(first.get(), 30'000), "ok");           // his older query makes room
    EXPECT_EQ(open(second.get(), 45'000), kQueriesFull);  // the first user's is not evicted for him
    EXPECT_EQ(open(second.get(), 20'000), "ok");
    EXPECT_EQ(open(second.get(), 10'000), "ok");
}

TEST(NodeFiles, PrivateFilesAreOwnerOnlyEvenWhenTheyExistedWider)
{
    // A data directory an older node left readable to others.
    char tmpl[] = "/tmp/kx-files-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const std::string dir = tmpl;
    for (const char* name : {"LDB.db", "LDB.db-wal", "LDB.db-shm", "kestrix-node.conf"}) {
        std::ofstream(dir + "/" + name) << (std::string(name) == "kestrix-node.conf" ? "# older\n" : "");
        ASSERT_EQ(::chmod((dir + "/" + name).c_str(), 0644), 0);
    }
    {
        TNodeOptions options;
        options.extraArgs = {"--data", dir};
        TNodeProcess node(options);
        ASSERT_TRUE(node.Started()) << node.Error();
        TNodeTestClient client(node);
        EXPECT_TRUE(client.LogIn(TNodeProcess::kServiceUser, TNodeProcess::kServicePassword));
        for (const char* name : {"LDB.db", "LDB.db-wal", "LDB.db-shm", "kestrix-node.conf"}) {
            struct stat st {};
            ASSERT_EQ(::stat((dir + "/" + name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
    }
    // A new data directory and everything in it.
    {
        TNodeOptions options;
        options.extraArgs = {"--data", dir + "/new"};
        TNodeProcess node(options);
        ASSERT_TRUE(node.Started()) << node.Error();
        struct stat st {};
        ASSERT_EQ(::stat((dir + "/new").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/new")) {
            ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
        }
    }
    std::filesystem::remove_all(dir);
}

// One user's slow statements against the workers: his wait in his own queue.
class NodeFairness : public DemoNodeSuite<NodeFairness> {};

TEST_F(NodeFairness, OneUsersSlowStatementsDoNotStarveOthers)
{
    // Two workers (the test node's): one user has at most one of them.
    const auto& hog = s_node->DemoAccounts().at(0);
    TNodeTestClient client(*s_node);
    auto session = client.LogIn(hog.loginName, hog.password);
    ASSERT_TRUE(session);
    TVxParcel in;
    in.PutCodePageString(
        "StrSql", "select count(*) as N from T_CarInformation a, T_CarInformation b, T_CarInformation c");
    TVxParcel request;
    TNodeTestClient::TaskRequest(request, session.get(), 53);
    request.PutSecureString("PluginId", "GetDetail");
    request.PutSecureString("PluginPassword", "");
    request.PutSecureString("DatabaseId", "LDB");
    request.PutBinary("InParcelStream", GZipBytes(in.SaveToString()));
    std::vector<std::unique_ptr<TWireClient>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<TWireClient>(TNodeProcess::kTransferKey));
        ASSERT_TRUE(slow.back()->Connect(s_node->TaskPort()) && slow.back()->Send(request));
    }
    // Another user's ordinary call, sent after them, is answered before most of them: it did
    // not queue behind them. (First come, first served it would come after all eight.)
    const auto& other = s_node->DemoAccounts().at(1);
    auto session2 = client.LogIn(other.loginName, other.password);
    ASSERT_TRUE(session2);
    TRecordSet rows;
    std::string error;
    EXPECT_TRUE(client.Select(session2.get(), "select count(*) as H from T_CarInformation", rows, &error))
        << error;
    int answered = 0;
    for (auto& c : slow) {
        TVxParcel reply;
        answered += c->Receive(reply, 1) ? 1 : 0;
    }
    EXPECT_LE(answered, 2);
}

}  // namespace
