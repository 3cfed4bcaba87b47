#include "NodeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>

#include "FrameCutter.h"
#include "NodeLog.h"
#include "NodeProtocol.h"
#include "VxParcel.h"
#include "WireProtocol.h"

namespace {

using namespace NodeProtocol;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kWakeSerial = 1;
constexpr std::uint64_t kSignalSerial = 2;
constexpr std::uint64_t kListenerSerial = 4;  // + port index

bool IEq(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string FrameOf(const std::string& image)
{
    return std::to_string(image.size()) + "\r" + image;
}

}  // namespace

struct TNodeServer::Conn {
    std::uint64_t serial = 0;
    int fd = -1;
    Kind kind = Kind::Task;
    std::string in;
    std::string out;
    std::size_t outPos = 0;
    bool busy = false;     // a task of this connection is on a worker
    bool closing = false;  // close once the output is written
    bool dead = false;     // to be closed by the loop
    bool watchingOut = false;
    Clock::time_point lastActivity;
    std::int64_t connectionId = 0;
    std::string localAddress;
};

TNodeServer::TNodeServer(TNodeShared& shared) : m_shared(shared), m_handler(shared) {}

TNodeServer::~TNodeServer()
{
    {
        std::lock_guard lock(m_jobMutex);
        m_workersStop = true;
    }
    m_jobReady.notify_all();
    for (std::thread& t : m_workers) t.join();
    for (auto& [serial, c] : m_conns) ::close(c->fd);
    for (int fd : m_listeners) {
        if (fd >= 0) ::close(fd);
    }
    if (m_signals >= 0) ::close(m_signals);
    if (m_wake >= 0) ::close(m_wake);
    if (m_epoll >= 0) ::close(m_epoll);
}

bool TNodeServer::Listen(int index, int port, std::string& error)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, m_shared.config.listenAddress.c_str(), &addr.sin_addr) != 1) {
        error = "bad listen address " + m_shared.config.listenAddress;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 1024) != 0) {
        error = "cannot listen on " + m_shared.config.listenAddress + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_listeners[index] = fd;
    m_ports[index] = ntohs(addr.sin_port);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenerSerial + index;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
    return true;
}

bool TNodeServer::Start(std::string& error)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    m_signals = ::signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_epoll < 0 || m_wake < 0 || m_signals < 0) {
        error = std::string("cannot set up the event loop: ") + std::strerror(errno);
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeSerial;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
    ev.data.u64 = kSignalSerial;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_signals, &ev);

    const TNodeConfig& c = m_shared.config;
    if (!Listen(0, c.addressingPort, error) || !Listen(1, c.taskPort, error) ||
        !Listen(2, c.messagePort, error))
        return false;
    m_shared.taskPort = m_ports[1];
    m_shared.messagePort = m_ports[2];
    for (int i = 0; i < c.workers; ++i) m_workers.emplace_back([this] { WorkerLoop(); });
    m_lastSweep = Clock::now();
    return true;
}

void TNodeServer::Stop()
{
    m_stop = true;
    const std::uint64_t one = 1;
    const ssize_t n = ::write(m_wake, &one, sizeof one);
    (void)n;
}

std::string TNodeServer::LocalAddress(int fd) const
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    char text[INET_ADDRSTRLEN] = "127.0.0.1";
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

void TNodeServer::Accept(int index)
{
    static constexpr int kLimits[3] = {kMaxAddressingConnections, kMaxTaskConnections, kMaxMessageChannels};
    for (;;) {
        const int fd = ::accept4(m_listeners[index], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                NodeLog(std::string("accept: ") + std::strerror(errno));
            return;
        }
        if (m_counts[index] >= kLimits[index]) {
            ::close(fd);
            NodeLog("connection limit reached; a new connection was refused");
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_unique<Conn>();
        Conn& c = *conn;
        c.serial = m_nextSerial++;
        c.fd = fd;
        c.kind = static_cast<Kind>(index);
        c.lastActivity = Clock::now();
        c.localAddress = LocalAddress(fd);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = c.serial;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        ++m_counts[index];
        m_conns.emplace(c.serial, std::move(conn));
        if (c.kind == Kind::Message) {
            c.connectionId = m_shared.sessions.OpenChannel();
            m_byConnectionId[c.connectionId] = c.serial;
            Send(c, AddressBookFrame(c));
        }
    }
}

void TNodeServer::Close(std::uint64_t serial, const char* why)
{
    const auto it = m_conns.find(serial);
    if (it == m_conns.end()) return;
    Conn& c = *it->second;
    if (why) NodeLog(std::string("closing a connection: ") + why);
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    --m_counts[static_cast<int>(c.kind)];
    if (c.kind == Kind::Message) {
        m_shared.sessions.CloseChannel(c.connectionId);
        m_byConnectionId.erase(c.connectionId);
    }
    m_conns.erase(it);
}

void TNodeServer::WatchOutput(Conn& c, bool on)
{
    if (c.watchingOut == on) return;
    c.watchingOut = on;
    epoll_event ev{};
    ev.events = on ? (EPOLLIN | EPOLLOUT) : EPOLLIN;
    ev.data.u64 = c.serial;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
}

void TNodeServer::Send(Conn& c, std::string_view frame)
{
    if (c.dead) return;
    const std::size_t pending = c.out.size() - c.outPos;
    if (pending + frame.size() > kMaxPendingOutput) {
        c.dead = true;
        NodeLog("dropping a peer that does not read its answers");
        return;
    }
    if (pending == 0) {
        // The common case: the socket takes the whole frame at once, no copy.
        const ssize_t n = ::send(c.fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            c.dead = true;
            return;
        }
        const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (sent == frame.size()) {
            if (c.closing) c.dead = true;
            return;
        }
        c.out.assign(frame.substr(sent));
        c.outPos = 0;
    } else {
        c.out.append(frame);
    }
    WatchOutput(c, true);
}

void TNodeServer::Flush(Conn& c)
{
    while (c.outPos < c.out.size() && !c.dead) {
        const ssize_t n =
            ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.outPos += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            c.dead = true;
        }
    }
    if (c.outPos == c.out.size()) {
        c.out.clear();
        c.outPos = 0;
        WatchOutput(c, false);
        if (c.closing) c.dead = true;
    } else if (c.outPos > (1u << 20)) {
        c.out.erase(0, c.outPos);
        c.outPos = 0;
    }
}

void TNodeServer::OnReadable(Conn& c)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            // A frame is at most its length text, a CR and 32 MiB; more unread bytes than that
            // while a task is busy means the peer does not wait for answers.
            if (c.in.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxFrameBytes) + 64) {
                c.dead = true;
                NodeLog("dropping a peer that sends more than one frame can hold");
                return;
            }
            c.in.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            c.dead = true;
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;
        break;
    }
    c.lastActivity = Clock::now();
    Process(c);
}

void TNodeServer::Process(Conn& c)
{
    TFrameLimits limits;
    limits.maxLength = kMaxFrameBytes;
    limits.maxPrefixWithoutCr = c.kind == Kind::Message ? 32 : 20;
    limits.crFirstIsBad = true;
    while (!c.dead && !c.closing && !(c.kind == Kind::Task && c.busy)) {
        const TFrameCut cut = CutFrame(c.in, limits);
        if (cut.status == TFrameStatus::NeedMore) return;
        if (cut.status == TFrameStatus::Bad) {
            c.dead = true;
            NodeLog("dropping a peer that sent a malformed frame");
            return;
        }
        std::string image = c.in.substr(cut.prefixLength, cut.imageLength);
        c.in.erase(0, cut.FrameEnd());
        switch (c.kind) {
            case Kind::Addressing:
                Send(c, FrameOf(m_handler.HandleAddressing(image, c.localAddress)));
                break;
            case Kind::Task: {
                c.busy = true;
                {
                    std::lock_guard lock(m_jobMutex);
                    m_jobs.push_back({c.serial, std::move(image)});
                }
                m_jobReady.notify_one();
                return;
            }
            case Kind::Message:
                OnMessage(c, image);
                break;
        }
    }
}

std::string TNodeServer::ReplyFrame(TVxParcel& reply)
{
    std::string frame;
    reply.SaveToFrame(frame);
    return frame;
}

std::string TNodeServer::AddressBookFrame(Conn& c)
{
    TVxParcel r;
    r.SetTransferKey(m_shared.config.transferKey);
    r.PutInteger("ResponseId", ResponseId::AddressBook);
    r.PutBoolean("ProcessResult", true);
    r.PutInt64("ConnectionId", c.connectionId);
    r.PutInt64("PublicSessionId", m_shared.sessions.PublicSessionId(c.connectionId));
    r.PutBinary("NodeList", m_handler.NodeList(c.localAddress));
    return ReplyFrame(r);
}

void TNodeServer::OnMessage(Conn& c, std::string_view image)
{
    TVxParcel request;
    request.SetTransferKey(m_shared.config.transferKey);
    // A malformed parcel, or one that is not a request, is skipped; the channel stays up.
    if (!request.LoadFromString(image) || request.ItemCount() == 0) return;
    if (request.GetSecureString("SystemFlag") != SystemFlag::kMessageRequest) return;
    const std::int32_t id = request.GetInteger("RequestId");
    if (id == RequestId::Login) return Login(c, request);
    if (id == RequestId::AddressBook) return Send(c, AddressBookFrame(c));

    TVxParcel r;
    r.SetTransferKey(m_shared.config.transferKey);
    r.PutInteger("ResponseId", id);
    switch (id) {
        case RequestId::Heartbeat: {
            const bool live = m_shared.sessions.IsSessionOf(c.connectionId, request.GetInt64("SessionId"));
            r.PutBoolean("ProcessResult", live);
            r.PutInt64("PublicSessionId", m_shared.sessions.PublicSessionId(c.connectionId));
            r.PutBinary("NodeList", m_handler.NodeList(c.localAddress));
            break;
        }
        case RequestId::Logout:
            r.PutBoolean("ProcessResult",
                         m_shared.sessions.LogOut(c.connectionId, request.GetInt64("SessionId")));
            break;
        case RequestId::BalanceQuery: {
            const TNodeConfig& cfg = m_shared.config;
            r.PutBoolean("ProcessResult", true);
            r.PutBinary("BalanceNodeList",
                        cfg.nodeId + "\t" + c.localAddress + "\t" + std::to_string(m_shared.messagePort) +
                            "\t" + std::to_string(m_shared.taskPort) + "\t0\t" + cfg.nodeId + "\r");
            break;
        }
        default:
            return;
    }
    Send(c, ReplyFrame(r));
}

void TNodeServer::Login(Conn& c, const TVxParcel& request)
{
    const TNodeConfig& cfg = m_shared.config;
    TVxParcel r;
    r.SetTransferKey(cfg.transferKey);
    r.PutInteger("ResponseId", ResponseId::Login);
    const std::string userId = request.GetSecureString("UserId");
    if (!IEq(request.GetSecureString("NodeId"), cfg.nodeId)) {
        PutFailure(r, kErrUnknownNode.code, kErrUnknownNode.text);
        return Send(c, ReplyFrame(r));
    }
    const auto user = m_shared.users.Verify(userId, request.GetSecureString("UserPassword"));
    if (!user) {
        NodeLog("login refused for user " + userId);
        PutFailure(r, kErrLoginFailed.code, kErrLoginFailed.text);
        return Send(c, ReplyFrame(r));
    }
    // Every client works under the service account before its user logs in, so that account
    // is never supplanted.
    const bool service = IEq(user->id, cfg.serviceUser);
    const TSessionTable::Login login = m_shared.sessions.LogIn(c.connectionId, user->id, !service);
    if (login.supplantedConnection) {
        const auto it = m_byConnectionId.find(login.supplantedConnection);
        if (it != m_byConnectionId.end() && m_conns.count(it->second)) {
            Conn& old = *m_conns.at(it->second);
            TVxParcel s;
            s.SetTransferKey(cfg.transferKey);
            s.PutInteger("ResponseId", ResponseId::UserSupplanted);
            s.PutSecureString("UserId", user->id);
            Send(old, ReplyFrame(s));
            old.closing = true;
            if (old.out.size() == old.outPos) old.dead = true;
            NodeLog("user " + user->id + " logged in elsewhere; the older channel is closed");
        }
    }
    r.PutBoolean("ProcessResult", true);
    r.PutInt64("SessionId", login.sessionId);
    r.PutInt64("PublicSessionId", login.publicSessionId);
    r.PutSecureString("UserName", user->name);
    r.PutInteger("UserType", user->type);
    r.PutSecureString("UserAttr", user->attr);
    r.PutSecureString("UserDesc", user->desc);
    r.PutBinary("NodeList", m_handler.NodeList(c.localAddress));
    Send(c, ReplyFrame(r));
}

void TNodeServer::WorkerLoop()
{
    TLdb db;
    if (!db.Open(m_shared.config.DatabasePath()))
        NodeLog("worker cannot open the database: " + db.LastError());
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_jobMutex);
            m_jobReady.wait(lock, [this] { return m_workersStop || !m_jobs.empty(); });
            if (m_workersStop) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        std::vector<TPluginPush> pushes;
        std::string frame = FrameOf(m_handler.Handle(job.image, db, pushes));
        {
            std::lock_guard lock(m_doneMutex);
            m_done.push_back({job.serial, std::move(frame)});
        }
        if (!pushes.empty()) Publish(pushes);
        const std::uint64_t one = 1;
        const ssize_t n = ::write(m_wake, &one, sizeof one);
        (void)n;
    }
}

void TNodeServer::Publish(const std::vector<TPluginPush>& pushes)
{
    std::vector<std::string> frames;
    for (const TPluginPush& p : pushes) {
        TVxParcel body;
        if (!p.delSql.empty()) body.PutCodePageString(PluginContract::kItemGetDelStrSql, p.delSql);
        body.PutCodePageString(PluginContract::kItemMessageBody, p.kind);
        if (p.rows.RowCount() > 0) body.PutBinary(PluginContract::kItemCustomerList, p.rows.SaveToBytes());
        TVxParcel msg;
        msg.SetTransferKey(m_shared.config.transferKey);
        msg.PutInteger("ResponseId", ResponseId::PluginMessage);
        msg.PutSecureString(PluginContract::kItemFromPluginId, kPluginName);
        msg.PutInteger(PluginContract::kItemPluginMsgType, kPluginMsgInformation);
        msg.PutBinary(PluginContract::kItemMessageBody, body.SaveToString());
        std::string frame;
        if (msg.SaveToFrame(frame)) frames.push_back(std::move(frame));
    }
    {
        std::lock_guard lock(m_doneMutex);
        for (std::string& f : frames) m_pushFrames.push_back(std::move(f));
    }
    const std::uint64_t one = 1;
    const ssize_t n = ::write(m_wake, &one, sizeof one);
    (void)n;
}

void TNodeServer::DrainQueues()
{
    std::vector<Done> done;
    std::vector<std::string> pushes;
    {
        std::lock_guard lock(m_doneMutex);
        done.swap(m_done);
        pushes.swap(m_pushFrames);
    }
    for (Done& d : done) {
        const auto it = m_conns.find(d.serial);
        if (it == m_conns.end()) continue;  // the peer left while its task ran
        Conn& c = *it->second;
        c.busy = false;
        c.lastActivity = Clock::now();
        Send(c, d.frame);
        Process(c);
    }
    if (!pushes.empty()) {
        const std::vector<std::int64_t> channels =
            m_shared.sessions.ChannelsWithIntProp(PluginContract::kPluginPushIntProp);
        for (std::int64_t id : channels) {
            const auto s = m_byConnectionId.find(id);
            if (s == m_byConnectionId.end()) continue;
            const auto it = m_conns.find(s->second);
            if (it == m_conns.end()) continue;
            for (const std::string& f : pushes) Send(*it->second, f);
        }
    }
}

void TNodeServer::Sweep()
{
    const auto now = Clock::now();
    const auto silence = m_shared.config.heartbeatInterval * kSilentHeartbeats;
    for (auto& [serial, conn] : m_conns) {
        Conn& c = *conn;
        const auto idle = now - c.lastActivity;
        if (c.kind == Kind::Message && idle > silence) {
            c.dead = true;
            NodeLog("dropping a message channel silent for three heartbeat intervals");
        } else if (c.kind == Kind::Task && !c.busy && idle > m_shared.config.taskIdleExpiry) {
            c.dead = true;
        } else if (c.kind == Kind::Addressing && idle > kAddressingIdle) {
            c.dead = true;
        }
    }
    m_shared.queries.Expire();
}

void TNodeServer::Run()
{
    const TNodeConfig& cfg = m_shared.config;
    const auto sweepEvery = std::clamp(std::min(cfg.heartbeatInterval, cfg.queryExpiry) / 4,
                                       std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    epoll_event events[256];
    std::vector<std::uint64_t> dead;
    while (!m_stop) {
        const int n = ::epoll_wait(m_epoll, events, 256, static_cast<int>(sweepEvery.count()));
        if (n < 0 && errno != EINTR) {
            NodeLog(std::string("epoll_wait: ") + std::strerror(errno));
            break;
        }
        for (int i = 0; i < n; ++i) {
            const std::uint64_t serial = events[i].data.u64;
            if (serial == kWakeSerial) {
                std::uint64_t count;
                while (::read(m_wake, &count, sizeof count) > 0) {
                }
                continue;
            }
            if (serial == kSignalSerial) {
                signalfd_siginfo info;
                while (::read(m_signals, &info, sizeof info) > 0) {
                }
                NodeLog("stopping on a signal");
                m_stop = true;
                continue;
            }
            if (serial >= kListenerSerial && serial < kListenerSerial + 3) {
                Accept(static_cast<int>(serial - kListenerSerial));
                continue;
            }
            const auto it = m_conns.find(serial);
            if (it == m_conns.end()) continue;
            Conn& c = *it->second;
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) OnReadable(c);
            if (!c.dead && (events[i].events & EPOLLOUT)) Flush(c);
        }
        DrainQueues();
        if (Clock::now() - m_lastSweep >= sweepEvery) {
            m_lastSweep = Clock::now();
            Sweep();
        }
        dead.clear();
        for (auto& [serial, c] : m_conns) {
            if (c->dead) dead.push_back(serial);
        }
        for (std::uint64_t s : dead) Close(s, nullptr);
    }
}
