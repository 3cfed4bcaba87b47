// Soak of kestrix-node over loopback: many logged-in message channels, each heartbeating and
// tagged for pushes, held for minutes while one publisher adds an entry at a steady rate. Every
// push must reach every channel: the program counts each channel's pushes by their sequence
// number, reports push latency (median, p99, max) and the node's memory and open files before
// and after, and exits non-zero when any push was lost, doubled or a channel dropped.
//
//   bench_soak [--minutes N] [--sessions N] [--rate PUSHES_PER_SECOND]
//
// Defaults: 10 minutes, 1,000 sessions, 10 pushes a second. The channels speak the wire directly
// (the node tests' wire helpers on one epoll thread) rather than through the client library's
// user connection, which runs timer threads of its own per connection and is not meant to be
// held a thousand times in one process. Starts its own node with the demo data set and removes
// it (process and data folder) on every way out, Ctrl-C included; not part of the tests.
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FrameCutter.h"
#include "NodeTestClient.h"
#include "WireProtocol.h"

namespace {

using TClock = std::chrono::steady_clock;

std::atomic<bool> g_stop{false};

void OnSignal(int)
{
    g_stop = true;
}

struct TOptions {
    double minutes = 10;
    int sessions = 1000;
    double rate = 10;
};

bool ParseOptions(int argc, char** argv, TOptions& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        char* end = nullptr;
        const double number = std::strtod(value, &end);
        if (end == value || *end != '\0' || number <= 0) return false;
        if (arg == "--minutes")
            o.minutes = number;
        else if (arg == "--sessions" && number >= 1 && number <= 100000)
            o.sessions = static_cast<int>(number);
        else if (arg == "--rate" && number <= 1000)
            o.rate = number;
        else
            return false;
    }
    return true;
}

// The soft limit of open files raised to the hard one; false when even that is too low for
// `needed` descriptors.
bool RaiseFileLimit(rlim_t needed)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    }
    std::printf("open-file limit: %llu (needed about %llu)\n",
                static_cast<unsigned long long>(limit.rlim_cur), static_cast<unsigned long long>(needed));
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed;
}

struct TProcessUse {
    long rssKb = -1;
    long fds = -1;
};

TProcessUse UseOf(int pid)
{
    TProcessUse use;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) use.rssKb = std::atol(line.c_str() + 6);
    std::error_code ec;
    long count = 0;
    for (std::filesystem::directory_iterator it(dir + "/fd", ec), end; !ec && it != end; it.increment(ec))
        ++count;
    if (!ec) use.fds = count;
    return use;
}

void PrintUse(const char* when, const TProcessUse& use)
{
    std::printf("node %s: RSS %.1f MiB, %ld open files\n", when, use.rssKb / 1024.0, use.fds);
}

std::string SourceOf(int group)
{
    return "127.0.0." + std::to_string(10 + group % 200);
}

constexpr const char* kLinePrefix = "soak ";

// One channel's state on the reader thread.
struct TChannel {
    std::unique_ptr<TTestSession> session;
    std::string buffer;
    std::string heartbeatFrame;
    std::vector<std::uint8_t> got;  // pushes seen, by sequence number
    long pushes = 0;
    long doubled = 0;
    long strangers = 0;  // pushes of no sequence number this run published
    long heartbeatsOk = 0;
    long heartbeatsRefused = 0;
    bool closed = false;
};

// Reads every channel, counts pushes and heartbeat answers, and sends each channel's heartbeat
// in turn, spread over the interval. Runs until told to stop.
class TSoakReader {
public:
    TSoakReader(std::vector<TChannel>& channels, const std::vector<std::atomic<std::int64_t>>& sentAt,
                std::chrono::milliseconds heartbeatEvery)
        : m_channels(channels), m_sentAt(sentAt), m_heartbeatEvery(heartbeatEvery)
    {
        m_epoll = epoll_create1(0);
        for (std::size_t i = 0; i < channels.size(); ++i) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, channels[i].session->channel.Fd(), &ev);
        }
        m_latenciesUs.reserve(std::min<std::size_t>(channels.size() * sentAt.size(), 64u << 20));
    }
    ~TSoakReader() { close(m_epoll); }

    void Run(const std::atomic<bool>& done)
    {
        epoll_event events[256];
        TFrameLimits limits;
        limits.maxLength = 64 * 1024 * 1024;
        const auto start = TClock::now();
        std::size_t nextHeartbeat = 0;
        while (!done) {
            const int n = epoll_wait(m_epoll, events, 256, 20);
            const auto now = TClock::now();
            for (int e = 0; e < n; ++e) ReadChannel(events[e].data.u64, limits, now);
            SendHeartbeats(start, now, nextHeartbeat);
        }
    }

    std::vector<std::uint32_t>& Latencies() { return m_latenciesUs; }
    // Pushes counted so far over all channels (any thread).
    long Delivered() const { return m_delivered.load(std::memory_order_relaxed); }

private:
    void ReadChannel(std::size_t i, const TFrameLimits& limits, TClock::time_point now)
    {
        TChannel& c = m_channels[i];
        char buf[65536];
        const ssize_t r = recv(c.session->channel.Fd(), buf, sizeof buf, 0);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) return;
            c.closed = true;
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.session->channel.Fd(), nullptr);
            return;
        }
        c.buffer.append(buf, static_cast<std::size_t>(r));
        for (;;) {
            const TFrameCut cut = CutFrame(c.buffer, limits);
            if (cut.status != TFrameStatus::Complete) break;
            TVxParcel p;
            p.SetTransferKey(TNodeProcess::kTransferKey);
            p.LoadFromString(std::string_view(c.buffer).substr(cut.prefixLength, cut.imageLength));
            c.buffer.erase(0, cut.FrameEnd());
            const std::int32_t id = p.GetInteger("ResponseId");
            if (id == ResponseId::PluginMessage)
                CountPush(c, p, now);
            else if (id == RequestId::Heartbeat)
                ++(p.GetBoolean("ProcessResult") ? c.heartbeatsOk : c.heartbeatsRefused);
        }
    }

    void CountPush(TChannel& c, const TVxParcel& message, TClock::time_point now)
    {
        TVxParcel body;
        TRecordSet rows;
        long seq = -1;
        if (message.GetParcel(PluginContract::kItemMessageBody, body) &&
            body.GetDataSet(PluginContract::kItemCustomerList, rows) && rows.RowCount() == 1) {
            const std::string name = rows.FieldByName("LineName").AsText();
            if (name.rfind(kLinePrefix, 0) == 0)
                seq = std::atol(name.c_str() + std::char_traits<char>::length(kLinePrefix));
        }
        if (seq < 0 || static_cast<std::size_t>(seq) >= c.got.size()) {
            ++c.strangers;
            return;
        }
        if (c.got[seq]) {
            ++c.doubled;
            return;
        }
        c.got[seq] = 1;
        ++c.pushes;
        m_delivered.fetch_add(1, std::memory_order_relaxed);
        const std::int64_t sent = m_sentAt[seq].load(std::memory_order_acquire);
        if (sent > 0 && m_latenciesUs.size() < m_latenciesUs.capacity()) {
            const std::int64_t us =
                std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() - sent;
            m_latenciesUs.push_back(static_cast<std::uint32_t>(std::max<std::int64_t>(us, 0)));
        }
    }

    // Channel i's heartbeat is due at start + i * interval / n + k * interval.
    void SendHeartbeats(TClock::time_point start, TClock::time_point now, std::size_t& next)
    {
        const auto n = m_channels.size();
        const auto elapsed = now - start;
        const auto due = static_cast<std::size_t>(elapsed * n / m_heartbeatEvery);
        for (; next < due; ++next) {
            TChannel& c = m_channels[next % n];
            if (!c.closed) c.session->channel.SendRaw(c.heartbeatFrame);
        }
    }

    std::vector<TChannel>& m_channels;
    const std::vector<std::atomic<std::int64_t>>& m_sentAt;
    std::chrono::milliseconds m_heartbeatEvery;
    std::vector<std::uint32_t> m_latenciesUs;
    std::atomic<long> m_delivered{0};
    int m_epoll = -1;
};

std::string HeartbeatFrame(const TTestSession& s)
{
    TVxParcel p;
    TNodeTestClient::MessageRequest(p, RequestId::Heartbeat);
    p.PutInt64("SessionId", s.sessionId);
    std::string frame;
    p.SaveToFrame(frame);
    return frame;
}

double Percentile(std::vector<std::uint32_t>& v, double q)
{
    if (v.empty()) return 0;
    const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k] / 1000.0;
}

int Soak(const TOptions& o)
{
    const long total = std::max(1L, std::lround(o.minutes * 60 * o.rate));
    if (!RaiseFileLimit(static_cast<rlim_t>(o.sessions) + 256)) {
        std::fprintf(stderr, "the open-file limit is too low for %d sessions\n", o.sessions);
        return 2;
    }

    TNodeOptions nodeOptions;
    nodeOptions.demo = true;
    // Channels silent for three intervals are dropped: a short interval proves the heartbeats
    // keep them alive.
    nodeOptions.heartbeat = "20";
    TNodeProcess node(nodeOptions);
    if (!node.Started()) {
        std::fprintf(stderr, "kestrix-node did not start: %s\n", node.Error().c_str());
        return 2;
    }
    PrintUse("before the logins", UseOf(node.Pid()));

    // Fifty channels an address, as behind a few offices' routers.
    const auto loginStart = TClock::now();
    std::vector<TChannel> channels(static_cast<std::size_t>(o.sessions));
    for (int i = 0; i < o.sessions && !g_stop; ++i) {
        TNodeTestClient from(node, SourceOf(i / 50));
        TChannel& c = channels[static_cast<std::size_t>(i)];
        c.session = from.LogIn(TNodeProcess::kServiceUser, TNodeProcess::kServicePassword);
        if (!c.session || !from.SetIntProp(*c.session, PluginContract::kPluginPushIntProp)) {
            std::fprintf(stderr, "session %d did not log in\n", i + 1);
            return 2;
        }
        c.heartbeatFrame = HeartbeatFrame(*c.session);
        c.got.assign(static_cast<std::size_t>(total), 0);
    }
    if (g_stop) return 3;
    std::printf("%d sessions logged in and tagged in %.2f s\n", o.sessions,
                std::chrono::duration<double>(TClock::now() - loginStart).count());
    const TProcessUse before = UseOf(node.Pid());
    PrintUse("at the start", before);

    TNodeTestClient client(node);
    const auto& account = node.DemoAccounts().at(0);
    auto publisher = client.LogIn(account.loginName, account.password);
    TRecordSet rows;
    if (!publisher ||
        !client.Select(publisher.get(),
                       "select UserId from T_User where LoginName='" + account.loginName + "'", rows)) {
        std::fprintf(stderr, "the publisher did not log in\n");
        return 2;
    }
    const std::string userId = rows.FieldByName("UserId").AsText();
    const std::string publisherHeartbeat = HeartbeatFrame(*publisher);

    std::vector<std::atomic<std::int64_t>> sentAt(static_cast<std::size_t>(total));
    std::atomic<bool> readerDone{false};
    TSoakReader reader(channels, sentAt, std::chrono::seconds(5));
    std::thread readerThread([&] { reader.Run(readerDone); });

    // One add every 1/rate seconds, on schedule: a slow answer is made up by the next ones.
    long published = 0, refused = 0;
    const auto period = std::chrono::duration<double>(1.0 / o.rate);
    const auto soakStart = TClock::now();
    auto nextReport = soakStart + std::chrono::minutes(1);
    auto nextPublisherHeartbeat = soakStart;
    for (long seq = 0; seq < total && !g_stop; ++seq) {
        const auto when = soakStart + std::chrono::duration_cast<TClock::duration>(period * seq);
        std::this_thread::sleep_until(when);
        const auto now = TClock::now();
        if (now >= nextPublisherHeartbeat) {
            // Its answers pile up unread on a channel nobody reads: a few bytes every 5 s.
            publisher->channel.SendRaw(publisherHeartbeat);
            nextPublisherHeartbeat = now + std::chrono::seconds(5);
        }
        if (now >= nextReport) {
            std::fprintf(stderr, "%.0f s: %ld published\n",
                         std::chrono::duration<double>(now - soakStart).count(), published);
            nextReport += std::chrono::minutes(1);
        }
        TVxParcel in, out;
        in.PutString("TargetNodeId", TNodeProcess::kNodeId);
        in.PutInteger("TargetUserType", PluginContract::kTargetUserType);
        in.PutInteger("BroadcastMode", PluginContract::kBroadcastMode);
        in.PutCodePageString(
            "strSQL",
            "INSERT INTO [T_SpecialLine]([StartArea],[ArrivedArea],[UserId],[AddTime],[LineName]) "
            "VALUES(1,2," +
                userId + ",getdate(),'" + kLinePrefix + std::to_string(seq) + "')");
        sentAt[static_cast<std::size_t>(seq)].store(
            std::chrono::duration_cast<std::chrono::microseconds>(TClock::now().time_since_epoch()).count(),
            std::memory_order_release);
        std::string error;
        if (client.Plugin(publisher.get(), "CSPlugin_Add", in, out, &error)) {
            ++published;
        } else {
            ++refused;
            std::fprintf(stderr, "publish %ld refused: %s\n", seq, error.c_str());
        }
    }
    const double soakSeconds = std::chrono::duration<double>(TClock::now() - soakStart).count();

    // The last pushes still on their way: wait until every channel has them or 30 s passed.
    const auto settle = TClock::now() + std::chrono::seconds(30);
    while (!g_stop && TClock::now() < settle && reader.Delivered() < published * o.sessions)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    readerDone = true;
    readerThread.join();
    const TProcessUse after = UseOf(node.Pid());

    long delivered = 0, missing = 0, doubled = 0, strangers = 0, closed = 0, hbOk = 0, hbRefused = 0;
    for (const TChannel& c : channels) {
        delivered += c.pushes;
        doubled += c.doubled;
        strangers += c.strangers;
        hbOk += c.heartbeatsOk;
        hbRefused += c.heartbeatsRefused;
        closed += c.closed ? 1 : 0;
        for (long seq = 0; seq < published + refused; ++seq)
            if (!c.got[static_cast<std::size_t>(seq)]) ++missing;
    }
    auto& latencies = reader.Latencies();
    const double p50 = Percentile(latencies, 0.50);
    const double p99 = Percentile(latencies, 0.99);
    const double pmax =
        latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end()) / 1000.0;

    std::printf("soak: %d sessions, %.1f s, %ld pushes published (%.2f/s), %ld refused\n", o.sessions,
                soakSeconds, published, published / soakSeconds, refused);
    std::printf("deliveries: %ld of %ld, missing %ld, doubled %ld, unknown %ld, channels closed %ld\n",
                delivered, published * o.sessions, missing, doubled, strangers, closed);
    std::printf("heartbeats answered: %ld live, %ld refused\n", hbOk, hbRefused);
    std::printf("push latency: median %.2f ms, p99 %.2f ms, max %.2f ms (%zu samples)\n", p50, p99, pmax,
                latencies.size());
    PrintUse("at the start", before);
    PrintUse("at the end", after);

    const bool ok = !g_stop && refused == 0 && missing == 0 && doubled == 0 && strangers == 0 &&
                    closed == 0 && hbRefused == 0 && published == total;
    std::printf("%s\n", ok ? "PASS: every push reached every session" : "FAIL");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--minutes N] [--sessions N] [--rate PUSHES_PER_SECOND]\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress readable while it runs into a file
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    // Every way out of Soak ends the node and removes its data folder (TNodeProcess's destructor).
    const int rc = Soak(options);
    if (g_stop) std::fprintf(stderr, "interrupted\n");
    return rc;
}
