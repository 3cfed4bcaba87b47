// kestrix-node under load, over loopback: task-53 "GetDetail" calls per second from 1 and 8
// concurrent clients, and the time one push takes to reach 500 logged-in message channels.
// Each runs twice in one go: against a node with its default limits and against the same node
// with every limit set out of reach, so the cost of the limits on these normal paths reads off
// side by side (the ".../limits:1" rows against ".../limits:0"). Each client thread connects
// from its own loopback address, as clients on different machines would.
// Starts its own two nodes with the demo data set; needs nothing else running.
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "FrameCutter.h"
#include "NodeTestClient.h"
#include "VxZlibExGz.h"
#include "WireProtocol.h"

namespace {

// Every limit of the node far beyond what the benchmark reaches, as "--name value" pairs.
constexpr const char* kLimitsOff =
    "--max-addressing-connections 1000000 --max-task-connections 1000000 --max-message-channels 1000000 "
    "--max-addressing-per-peer 1000000 --max-task-per-peer 1000000 --max-message-per-peer 1000000 "
    "--addressing-idle 86400 --task-idle 86400 --frame-timeout 86400 --max-buffered-total 1024g "
    "--frame-allowance 1024g --max-pending-output 1024g --max-pending-output-total 1024g "
    "--tasks-in-flight-per-user 1000000 "
    "--max-query-bytes-per-user 1024g --max-query-bytes-total 1024g --login-free-per-peer 1000000000 "
    "--login-free-per-pair 1000000000 --login-free-per-login 1000000000";

std::string DetailFrame(const TTestSession& s, int key);

// Reads every row the GetDetail benchmark reads once, so that neither node is measured with a
// cold database: the two runs then differ in their limits alone.
void WarmUp(TNodeProcess& node)
{
    TNodeTestClient client(node);
    const auto& account = node.DemoAccounts().at(0);
    auto session = client.LogIn(account.loginName, account.password);
    TWireClient task(TNodeProcess::kTransferKey);
    if (!session || !task.Connect(node.TaskPort())) return;
    for (int round = 0; round < 2; ++round) {
        for (int key = 1; key <= 8 * 64; ++key) {
            TVxParcel response;
            if (!task.SendRaw(DetailFrame(*session, key)) || !task.Receive(response)) return;
        }
    }
}

// The two nodes, started on first use and stopped (their data folders removed) by StopNodes
// before the program ends: none is left running behind it.
std::mutex g_nodesMutex;  // the threads of one benchmark all ask at once
std::unique_ptr<TNodeProcess> g_nodes[2];

// limited: the node with its default limits; otherwise with kLimitsOff.
TNodeProcess& Node(bool limited)
{
    std::lock_guard lock(g_nodesMutex);
    std::unique_ptr<TNodeProcess>& node = g_nodes[limited ? 1 : 0];
    if (!node) {
        TNodeOptions options;
        options.demo = true;
        options.extraArgs = {"--workers", "4"};
        if (!limited) {
            std::istringstream words(kLimitsOff);
            for (std::string word; words >> word;) options.extraArgs.push_back(word);
        }
        node = std::make_unique<TNodeProcess>(options);
        if (node->Started()) WarmUp(*node);
    }
    return *node;
}

// One demo user's session per node, shared by the client threads: a second login of the same
// user would supplant the first, and the board is read under a user's session (the service
// account runs the login look-up alone). Each thread still sends from its own address.
std::mutex g_sessionsMutex;
std::map<const TNodeProcess*, std::unique_ptr<TTestSession>> g_sessions;

const TTestSession* SharedSession(TNodeProcess& node)
{
    std::mutex& mutex = g_sessionsMutex;
    auto& sessions = g_sessions;
    std::lock_guard lock(mutex);
    auto& session = sessions[&node];
    if (!session) {
        const auto& account = node.DemoAccounts().at(0);
        session = TNodeTestClient(node).LogIn(account.loginName, account.password);
    }
    return session.get();
}

std::string SourceOf(int client)
{
    return "127.0.0." + std::to_string(10 + client % 200);
}

// A GetDetail request frame under a session, built once per client.
std::string DetailFrame(const TTestSession& s, int key)
{
    TVxParcel in;
    in.PutCodePageString("StrSql",
                         "select top 1 * from T_SourceInformation where InforId=" + std::to_string(key));
    TVxParcel request;
    TNodeTestClient::TaskRequest(request, &s, 53);
    request.PutSecureString("PluginId", "GetDetail");
    request.PutSecureString("PluginPassword", "");
    request.PutSecureString("DatabaseId", "LDB");
    request.PutBinary("InParcelStream", GZipBytes(in.SaveToString()));
    std::string frame;
    request.SaveToFrame(frame);
    return frame;
}

void BM_GetDetail(benchmark::State& state)
{
    TNodeProcess& node = Node(state.range(0) != 0);
    if (!node.Started()) {
        state.SkipWithError(node.Error().c_str());
        return;
    }
    // Each client thread: its own address and pooled task connection, the one shared session.
    TNodeTestClient client(node, SourceOf(state.thread_index()));
    const TTestSession* session = SharedSession(node);
    TWireClient task(TNodeProcess::kTransferKey);
    if (!session || !task.Connect(node.TaskPort(), client.Source())) {
        state.SkipWithError("no session");
        return;
    }
    std::vector<std::string> frames;
    for (int k = 1; k <= 64; ++k) frames.push_back(DetailFrame(*session, k + state.thread_index() * 64));
    std::size_t i = 0;
    for (auto _ : state) {
        TVxParcel response;
        if (!task.SendRaw(frames[i++ % frames.size()]) || !task.Receive(response) ||
            !response.GetBoolean("ProcessResult")) {
            state.SkipWithError("GetDetail failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetDetail)
    ->ArgName("limits")
    ->Arg(1)
    ->Arg(0)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->MinTime(2.0);

// Reads whole frames from many channels at once until each has seen a plug-in message.
class TChannelReader {
public:
    explicit TChannelReader(std::vector<std::unique_ptr<TTestSession>>& channels) : m_channels(channels)
    {
        m_epoll = epoll_create1(0);
        m_buffers.resize(channels.size());
        for (std::size_t i = 0; i < channels.size(); ++i) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, channels[i]->channel.Fd(), &ev);
        }
    }
    ~TChannelReader() { close(m_epoll); }

    // True when every channel received one ResponseId 21 within the time.
    bool AwaitPush(int timeoutMs)
    {
        std::vector<bool> got(m_channels.size(), false);
        std::size_t missing = m_channels.size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        epoll_event events[128];
        TFrameLimits limits;
        limits.maxLength = 64 * 1024 * 1024;
        while (missing > 0 && std::chrono::steady_clock::now() < deadline) {
            const int n = epoll_wait(m_epoll, events, 128, 100);
            for (int e = 0; e < n; ++e) {
                const std::size_t i = events[e].data.u64;
                char buf[65536];
                const ssize_t r = recv(m_channels[i]->channel.Fd(), buf, sizeof buf, 0);
                if (r <= 0) return false;
                std::string& b = m_buffers[i];
                b.append(buf, static_cast<std::size_t>(r));
                for (;;) {
                    const TFrameCut cut = CutFrame(b, limits);
                    if (cut.status != TFrameStatus::Complete) break;
                    TVxParcel p;
                    p.LoadFromString(std::string_view(b).substr(cut.prefixLength, cut.imageLength));
                    b.erase(0, cut.FrameEnd());
                    if (p.GetInteger("ResponseId") == 21 && !got[i]) {
                        got[i] = true;
                        --missing;
                    }
                }
            }
        }
        return missing == 0;
    }

private:
    std::vector<std::unique_ptr<TTestSession>>& m_channels;
    std::vector<std::string> m_buffers;
    int m_epoll = -1;
};

void BM_PushTo500Channels(benchmark::State& state)
{
    TNodeProcess& node = Node(state.range(1) != 0);
    if (!node.Started()) {
        state.SkipWithError(node.Error().c_str());
        return;
    }
    TNodeTestClient client(node);
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<TTestSession>> channels;
    for (int i = 0; i < count; ++i) {
        // Fifty clients an address, as behind a few offices' routers.
        TNodeTestClient from(node, SourceOf(i / 50));
        auto s = from.LogIn(TNodeProcess::kServiceUser, TNodeProcess::kServicePassword);
        if (!s || !client.SetIntProp(*s, PluginContract::kPluginPushIntProp)) {
            state.SkipWithError("cannot open the channels");
            return;
        }
        channels.push_back(std::move(s));
    }
    const auto& account = node.DemoAccounts().at(0);
    auto publisher = client.LogIn(account.loginName, account.password);
    TRecordSet rows;
    if (!publisher ||
        !client.Select(publisher.get(),
                       "select UserId from T_User where LoginName='" + account.loginName + "'", rows)) {
        state.SkipWithError("no publisher");
        return;
    }
    const std::string userId = rows.FieldByName("UserId").AsText();
    TChannelReader reader(channels);
    for (auto _ : state) {
        TVxParcel in, out;
        in.PutString("TargetNodeId", "china");
        in.PutInteger("TargetUserType", 0);
        in.PutInteger("BroadcastMode", 1);
        in.PutCodePageString(
            "strSQL",
            "INSERT INTO [T_SpecialLine]([StartArea],[ArrivedArea],[UserId],[AddTime],[LineName]) "
            "VALUES(1,2," +
                userId + ",getdate(),'基准专线')");
        const auto start = std::chrono::steady_clock::now();
        if (!client.Plugin(publisher.get(), "CSPlugin_Add", in, out) || !reader.AwaitPush(10000)) {
            state.SkipWithError("the push did not reach every channel");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_PushTo500Channels)
    ->ArgNames({"channels", "limits"})
    ->Args({500, 1})
    ->Args({500, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void StopNodes()
{
    g_sessions.clear();
    for (auto& node : g_nodes) node.reset();
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopNodes();
    return 0;
}
