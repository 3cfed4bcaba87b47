// kestrix-node under load, over loopback: task-53 "GetDetail" calls per second from 1 and 8
// concurrent clients, and the time one push takes to reach 500 logged-in message channels.
// Starts its own node with the demo data set; needs nothing else running.
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FrameCutter.h"
#include "NodeTestClient.h"
#include "VxZlibExGz.h"
#include "WireProtocol.h"

namespace {

TNodeProcess& Node()
{
    static TNodeProcess* node = [] {
        TNodeOptions options;
        options.demo = true;
        options.extraArgs = {"--workers", "4"};
        return new TNodeProcess(options);
    }();
    return *node;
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
    TNodeProcess& node = Node();
    if (!node.Started()) {
        state.SkipWithError(node.Error().c_str());
        return;
    }
    // Each client thread: its own service-account session and one pooled task connection.
    TNodeTestClient client(node);
    auto session = client.LogIn(TNodeProcess::kServiceUser, TNodeProcess::kServicePassword);
    TWireClient task(TNodeProcess::kTransferKey);
    if (!session || !task.Connect(node.TaskPort())) {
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
BENCHMARK(BM_GetDetail)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);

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
    TNodeProcess& node = Node();
    if (!node.Started()) {
        state.SkipWithError(node.Error().c_str());
        return;
    }
    TNodeTestClient client(node);
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<TTestSession>> channels;
    for (int i = 0; i < count; ++i) {
        auto s = client.LogIn(TNodeProcess::kServiceUser, TNodeProcess::kServicePassword);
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
BENCHMARK(BM_PushTo500Channels)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
