/*
 * Serves the node's three TCP ports (addressing, task, message) from one epoll loop, with worker
 * threads that run task requests on their own database handles. The loop admits connections under
 * per-port and per-peer limits, buffers bytes under a node-wide budget and cuts frames. Addressing
 * and message frames are answered on the loop; a task frame goes to the fair queue and its
 * connection stays busy until the answer returns. Workers hand back answers and pushes under
 * m_doneMutex and wake the loop through the eventfd. Failing connections are only flagged dead,
 * and Run closes them at the end of each round.
 */
#include "NodeServer.h"

#include "NodeText.h"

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
#include <new>
#include <optional>

#include "FrameCutter.h"
#include "NodeLog.h"
#include "NodeProtocol.h"
#include "VxParcel.h"
#include "WireProtocol.h"

namespace {

using namespace NodeProtocol;
using Clock = std::chrono::steady_clock;

// Tags in epoll's u64 data for descriptors that are not connections; the listeners take 4, 5 and 6
// by port index (0 addressing, 1 task, 2 message). Connection serials share the same space, so Run
// tests these tags before looking a serial up.
constexpr std::uint64_t kWakeSerial = 1;
constexpr std::uint64_t kSignalSerial = 2;
constexpr std::uint64_t kListenerSerial = 4;  // + port index

// Example: a 5-byte image "hello" becomes "5\rhello": the length as decimal text, a CR, then the
// image.
std::string FrameOf(const std::string& image)
{
    return std::to_string(image.size()) + "\r" + image;
}

}  // namespace

// One accepted socket, owned by m_conns under its serial. Only the loop thread touches it; workers
// refer to it by serial alone, so a connection closed while its task ran is simply not found when
// the answer comes back.
struct TNodeServer::Conn {
    std::uint64_t serial = 0;
    int fd = -1;
    Kind kind = Kind::Task;
    std::string peer;  // the peer's address
    std::string in;
    // Capacity rather than size is counted, so memory reserved ahead of the bytes is charged to
    // the budget too.
    std::size_t accounted = 0;     // in.capacity() as counted in m_buffered
    std::size_t outAccounted = 0;  // out.capacity() as counted in m_output
    // Set by Buffer when `in` was empty and reset by Process when leftover bytes start the next
    // frame; Sweep drops a connection whose partial frame is older than frameTimeout.
    Clock::time_point frameStart;  // when the first byte of the frame in `in` arrived
    std::string out;
    // Bytes of `out` already sent; the front is erased only when everything is sent or more than 1
    // MiB has gone.
    std::size_t outPos = 0;
    // While set, Process cuts no further frame on a task connection, so each task connection has
    // at most one request on a worker.
    bool busy = false;     // a task of this connection is on a worker
    bool closing = false;  // close once the output is written
    // Handlers only set this flag; Run closes every dead connection at the end of its round, so no
    // reference to a Conn dies in the middle of handling it.
    bool dead = false;     // to be closed by the loop
    // Mirrors whether EPOLLOUT is registered, so WatchOutput calls epoll_ctl only when the wanted
    // state changes.
    bool watchingOut = false;
    Clock::time_point lastActivity;
    // Set only for message channels; m_byConnectionId maps it back to the serial for pushes and
    // supplanting.
    std::int64_t connectionId = 0;
    std::string localAddress;
};

// Examples: 4 workers and limit 2 give min(2, 3) = 2; 1 worker gives min(2, 0) = 0, raised to 1; 2
// workers and limit 5 give 1.
int TNodeServer::TasksInFlightPerUser(int workers, int limit)
{
    return std::max(1, std::min(limit, workers - 1));
}

TNodeServer::TNodeServer(TNodeShared& shared)
    : m_shared(shared),
      m_limits(shared.config.limits),
      m_handler(shared),
      m_queue(TasksInFlightPerUser(shared.config.workers, shared.config.limits.tasksInFlightPerUser))
{
}

// The queue is stopped and the workers joined before any descriptor closes, because a worker
// writes to m_wake after each job.
TNodeServer::~TNodeServer()
{
    m_queue.Stop();
    for (std::thread& t : m_workers) t.join();
    for (auto& [serial, c] : m_conns) ::close(c->fd);
    for (int fd : m_listeners) {
        if (fd >= 0) ::close(fd);
    }
    if (m_signals >= 0) ::close(m_signals);
    if (m_wake >= 0) ::close(m_wake);
    if (m_epoll >= 0) ::close(m_epoll);
}

// Port 0 lets the kernel choose; getsockname reads the chosen port back into m_ports, so the
// published port is always the real one.
bool TNodeServer::Listen(int index, int port, std::string& error)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // Only a numeric IPv4 address is accepted here; a host name fails with "bad listen address".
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

// Sets up the eventfd and signalfd first, then binds the three ports in index order, and starts
// the workers last, only once every port is bound. On failure it returns false and leaves whatever
// was opened for the destructor to close.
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
    // The task and message ports are stored as bound, so BalanceQuery reports the real ports even
    // when the settings ask for 0.
    m_shared.taskPort = m_ports[1];
    m_shared.messagePort = m_ports[2];
    for (int i = 0; i < c.workers; ++i) m_workers.emplace_back([this] { WorkerLoop(); });
    m_lastSweep = Clock::now();
    return true;
}

// Writing the eventfd makes a blocked epoll_wait return at once, so Run sees the flag without
// waiting for its sweep timeout; a failed write is ignored because any nonzero count wakes the
// loop.
void TNodeServer::Stop()
{
    m_stop = true;
    const std::uint64_t one = 1;
    const ssize_t n = ::write(m_wake, &one, sizeof one);
    (void)n;
}

// The local address the peer reached, which the answers embed in node lists; if getsockname fails
// it stays 127.0.0.1.
std::string TNodeServer::LocalAddress(int fd) const
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    char text[INET_ADDRSTRLEN] = "127.0.0.1";
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

// The per-peer limit is checked first and is never bypassed by eviction. Only when the port's
// total is reached does the loop look for a task or addressing connection with no task running, no
// partial input and no unsent output, and close the longest idle one. Example: a full task port
// and a peer under its own limit: the oldest idle task socket is closed, and the newcomer takes
// its slot.
bool TNodeServer::Admit(int index, const std::string& peer)
{
    // Both arrays are indexed like the listeners and Kind: 0 addressing, 1 task, 2 message.
    const int totals[3] = {m_limits.maxAddressingConnections, m_limits.maxTaskConnections,
                           m_limits.maxMessageChannels};
    const int perPeer[3] = {m_limits.maxAddressingPerPeer, m_limits.maxTaskPerPeer,
                            m_limits.maxMessagePerPeer};
    const auto it = m_peers.find(peer);
    if (it != m_peers.end() && it->second.counts[index] >= perPeer[index]) return false;
    if (m_counts[index] < totals[index]) return true;
    // The port is full. A task or addressing connection that is idle holds nothing for anyone:
    // the longest idle one makes room, so idle connections never lock new clients out. (A
    // pooled client socket closed this way is simply opened again.) Message channels are
    // sessions and are never taken away.
    if (static_cast<Kind>(index) == Kind::Message) return false;
    Conn* oldest = nullptr;
    for (auto& [serial, conn] : m_conns) {
        Conn& c = *conn;
        if (c.kind != static_cast<Kind>(index) || c.dead || c.busy || !c.in.empty() ||
            c.outPos < c.out.size())
            continue;
        if (!oldest || c.lastActivity < oldest->lastActivity) oldest = &c;
    }
    if (!oldest) return false;
    ++m_evicted;
    // Closed right away, not merely flagged dead, so m_counts drops before Accept counts the
    // newcomer.
    Close(oldest->serial, nullptr);
    return true;
}

// The failure frame is sent without blocking and at most once; whatever the socket does not take
// is lost. m_refused only feeds the summary line Sweep logs.
void TNodeServer::Refuse(int fd, int index)
{
    // Task and addressing clients read an answer before anything else: they get the reason.
    // A message client expects the address book first, so its channel just closes.
    if (static_cast<Kind>(index) != Kind::Message) {
        const std::string frame = FailureFrame(kErrTooManyConnections);
        const ssize_t n = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)n;
        ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
    ++m_refused;
}

// Accepts until the listener has nothing pending (EAGAIN), so one epoll event takes every waiting
// connection; EINTR and ECONNABORTED only skip to the next attempt.
void TNodeServer::Accept(int index)
{
    for (;;) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        const int fd = ::accept4(m_listeners[index], reinterpret_cast<sockaddr*>(&addr), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                NodeLog(std::string("accept: ") + std::strerror(errno));
            return;
        }
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        // The peer key is the IPv4 address without the port, so all connections from one host or
        // one NAT address share the per-peer counts.
        const std::string peer = text;
        if (!Admit(index, peer)) {
            Refuse(fd, index);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_unique<Conn>();
        Conn& c = *conn;
        c.serial = m_nextSerial++;
        c.fd = fd;
        c.kind = static_cast<Kind>(index);
        c.peer = peer;
        c.lastActivity = Clock::now();
        c.localAddress = LocalAddress(fd);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = c.serial;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        ++m_counts[index];
        ++m_peers[peer].counts[index];
        // `c` stays valid after the move because the map takes the unique_ptr, not the Conn it
        // points to.
        m_conns.emplace(c.serial, std::move(conn));
        // A message channel opens its session slot and gets the address book straight away, before
        // the client sends anything.
        if (c.kind == Kind::Message) {
            c.connectionId = m_shared.sessions.OpenChannel();
            m_byConnectionId[c.connectionId] = c.serial;
            Send(c, AddressBookFrame(c));
        }
    }
}

// Does nothing for an unknown serial. Otherwise it undoes every count Accept, Buffer and
// AccountOutput made: the port total, the peer's count (its entry is erased once all three counts
// reach zero), buffered and unsent bytes, and the channel's session. A busy task's image bytes are
// not touched here; DrainQueues releases them when the answer arrives.
void TNodeServer::Close(std::uint64_t serial, const char* why)
{
    const auto it = m_conns.find(serial);
    if (it == m_conns.end()) return;
    Conn& c = *it->second;
    if (why) NodeLog(std::string("closing a connection: ") + why);
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    const int index = static_cast<int>(c.kind);
    --m_counts[index];
    const auto peer = m_peers.find(c.peer);
    if (peer != m_peers.end() && --peer->second.counts[index] == 0 && peer->second.counts[0] == 0 &&
        peer->second.counts[1] == 0 && peer->second.counts[2] == 0)
        m_peers.erase(peer);
    m_buffered -= c.accounted;
    m_output -= c.outAccounted;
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

// Checks the connection's own pending limit, then the node-wide one. The direct send is tried only
// when nothing is pending, so frames never overtake or interleave. Example: 100 KiB pending plus a
// 50 KiB frame is still within the 256 KiB frameAllowance, so it is queued even when the node's
// total output budget is spent.
void TNodeServer::Send(Conn& c, std::string_view frame)
{
    if (c.dead) return;
    const std::size_t pending = c.out.size() - c.outPos;
    if (pending + frame.size() > m_limits.maxPendingOutput) {
        Drop(c, "does not read its answers");
        return;
    }
    // Like incoming frames, unsent output has a budget in all; a peer within its allowance is
    // always answered.
    if (pending + frame.size() > m_limits.frameAllowance &&
        m_output + frame.size() > m_limits.maxPendingOutputTotal) {
        Drop(c, "does not read its answers while the node's output memory is exhausted");
        return;
    }
    if (pending == 0) {
        // The common case: the socket takes the whole frame at once, no copy.
        const ssize_t n = ::send(c.fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A hard send error marks the connection dead without a log line; EAGAIN and EINTR count
        // as nothing sent.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            c.dead = true;
            return;
        }
        const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (sent == frame.size()) {
            // A closing connection whose last frame went out whole is finished.
            if (c.closing) c.dead = true;
            return;
        }
        // Only the unsent tail is copied into `out`.
        c.out.assign(frame.substr(sent));
        c.outPos = 0;
    } else {
        c.out.append(frame);
    }
    AccountOutput(c);
    WatchOutput(c, true);
}

void TNodeServer::AccountOutput(Conn& c)
{
    // Like m_buffered, m_output counts capacities: the connection's old share is swapped for the
    // new one.
    m_output = m_output - c.outAccounted + c.out.capacity();
    c.outAccounted = c.out.capacity();
}

// Sends until the socket refuses with EAGAIN or the output is gone. When everything is sent,
// watching for EPOLLOUT stops and a closing connection becomes dead; a buffer larger than
// frameAllowance is released rather than kept.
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
        // A large answer's buffer is not kept for the next small one.
        if (c.out.capacity() > m_limits.frameAllowance)
            c.out = std::string();
        else
            c.out.clear();
        c.outPos = 0;
        WatchOutput(c, false);
        if (c.closing) c.dead = true;
    } else if (c.outPos > (1u << 20)) {
        c.out.erase(0, c.outPos);
        c.outPos = 0;
    }
    AccountOutput(c);
}

// Logs once per connection, since a dead connection is ignored; the peer address and reason go
// through NodeLog's escaping.
void TNodeServer::Drop(Conn& c, const std::string& why)
{
    if (c.dead) return;
    c.dead = true;
    NodeLog("dropping a peer at " + c.peer + " that " + why);
}

void TNodeServer::Account(Conn& c)
{
    m_buffered = m_buffered - c.accounted + c.in.capacity();
    c.accounted = c.in.capacity();
}

// Caps what a connection may hold at one frame plus 32 bytes for its length text and CR. Growth
// example: capacity 64 KiB holding 60 KiB, 10 KiB arrive: want 70 KiB and grown max(70, 96) = 96
// KiB. If the others' bytes plus 96 KiB exceed maxBufferedTotal, grown falls to 70 KiB; the peer
// is dropped only if that still does not fit and want exceeds frameAllowance (256 KiB), so a 70
// KiB want is always taken.
bool TNodeServer::Buffer(Conn& c, const char* bytes, std::size_t n)
{
    // One frame and its length text at most; more unread bytes while a task is busy means the
    // peer does not wait for its answers.
    const std::size_t want = c.in.size() + n;
    if (want > static_cast<std::size_t>(m_limits.maxFrameBytes) + 32) {
        Drop(c, "sends more than one frame can hold");
        return false;
    }
    // Memory grows with the bytes that arrived, by half again at a time, never to an announced
    // length; every byte of it is counted against the node's budget before it is taken.
    if (want > c.in.capacity()) {
        const std::size_t others = m_buffered - c.accounted;
        std::size_t grown = std::max(want, c.in.capacity() + c.in.capacity() / 2);
        if (others + grown > m_limits.maxBufferedTotal) grown = want;  // no slack when the budget is tight
        if (want > m_limits.frameAllowance && others + grown > m_limits.maxBufferedTotal) {
            Drop(c, "sends a frame while the node's frame memory is exhausted");
            return false;
        }
        c.in.reserve(grown);
    }
    if (c.in.empty()) c.frameStart = Clock::now();
    c.in.append(bytes, n);
    // reserve may allocate more than asked; Account charges the real capacity afterwards.
    Account(c);
    return true;
}

// At most 16 reads of 64 KiB, 1 MiB per event per connection, so one sender cannot hold the loop;
// epoll reports what is left on the next round. A zero read is the peer closing. EPOLLHUP and
// EPOLLERR also land here, where recv reports the end or the error.
void TNodeServer::OnReadable(Conn& c)
{
    // Frames are cut as the bytes come, so a burst of small frames never counts as one large
    // one. A fast sender gets a bounded turn; epoll reports the rest on the next round.
    char buf[65536];
    for (int turn = 0; turn < 16 && !c.dead; ++turn) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.lastActivity = Clock::now();
            if (!Buffer(c, buf, static_cast<std::size_t>(n))) return;
            // Frames are removed after every read, before further bytes count against the
            // one-frame cap in Buffer.
            Process(c);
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
}

std::string TNodeServer::QueueKey(std::string_view image, const std::string& peer) const
{
    // Whose share a task counts against: the user it names, from the address it came from.
    // The name is not checked yet (the worker does that), so the address is part of the key:
    // a peer naming someone else queues only behind himself. The service account is
    // everyone's before login, so it, and a request that names no one, count per address.
    TVxParcel request;
    request.SetTransferKey(m_shared.config.transferKey);
    std::string user;
    if (request.LoadFromString(image)) {
        user = request.ItemExists("SessionId") ? request.GetSecureString("RequestUserId")
                                               : request.GetSecureString("_Admin_Id");
        user = user.substr(0, user.rfind('@'));
    }
    if (user.empty() || IEq(user, m_shared.config.serviceUser)) return peer;
    std::transform(user.begin(), user.end(), user.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return peer + "\n" + user;
}

// A length prefix may run to 32 bytes before its CR on a message channel and to 20 on the other
// ports, and a frame that starts with CR is rejected. The loop stops on a busy task connection or
// a closing one; bytes of further frames stay in `in` until DrainQueues calls Process again after
// the answer.
void TNodeServer::Process(Conn& c)
{
    TFrameLimits limits;
    limits.maxLength = m_limits.maxFrameBytes;
    limits.maxPrefixWithoutCr = c.kind == Kind::Message ? 32 : 20;
    limits.crFirstIsBad = true;
    while (!c.dead && !c.closing && !(c.kind == Kind::Task && c.busy)) {
        const TFrameCut cut = CutFrame(c.in, limits);
        if (cut.status == TFrameStatus::NeedMore) return;
        if (cut.status == TFrameStatus::Bad) {
            Drop(c, "sent a malformed frame");
            return;
        }
        std::string image;
        if (cut.FrameEnd() == c.in.size()) {
            // The usual case, one whole frame: its buffer becomes the image without a copy.
            image = std::move(c.in);
            image.erase(0, cut.prefixLength);
            c.in = std::string();
        } else {
            image = c.in.substr(cut.prefixLength, cut.imageLength);
            c.in.erase(0, cut.FrameEnd());
            // The timer restarts for the leftover bytes, which now begin the next frame.
            c.frameStart = Clock::now();
            // What a large frame left behind is not kept.
            if (c.in.capacity() > 2 * m_limits.frameAllowance && c.in.size() < c.in.capacity() / 4)
                c.in = std::string(c.in);
        }
        // The cut frame has left `in`, so its bytes leave the buffered budget here.
        Account(c);
        switch (c.kind) {
            case Kind::Addressing:
                Send(c, FrameOf(m_handler.HandleAddressing(image, c.localAddress)));
                break;
            case Kind::Task: {
                c.busy = true;
                // A task's image is charged again and stays counted while it waits and runs;
                // DrainQueues subtracts imageBytes when the answer returns.
                m_buffered += image.size();
                std::string key = QueueKey(image, c.peer);
                m_queue.Push({c.serial, std::move(key), std::move(image), c.peer});
                // Returns at once: the connection is busy, and nothing more is cut until its
                // answer has been sent.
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

// Also called from worker threads, when a request runs out of memory.
std::string TNodeServer::FailureFrame(const NodeProtocol::Error& error)
{
    TVxParcel r;
    r.SetTransferKey(m_shared.config.transferKey);
    PutFailure(r, error.code, error.text);
    return ReplyFrame(r);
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

// Frames that are not message requests, and unknown request ids, get no answer at all. Login and
// AddressBook build their own replies; every other id shares the reply built below.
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
            // True only when the given session id belongs to this channel; each heartbeat also
            // carries a fresh node list. Any bytes received, not only heartbeats, keep the channel
            // alive, because OnReadable updates lastActivity.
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

// Steps in order: the node id must match, the throttle's pending wait answers without checking the
// password, the password is verified, the throttle records the outcome, and only then is the
// session opened. A successful non-service login may supplant an older channel of the same user.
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
    // A guesser is answered at once, without his password being checked, until his back-off
    // has passed; the event loop never waits for it.
    TLoginThrottle* throttle = m_shared.throttle;
    if (throttle) {
        const auto wait = throttle->Wait(userId, c.peer);
        if (wait.count() > 0) {
            PutFailure(r, kErrLoginThrottled.code, kErrLoginThrottled.text);
            return Send(c, ReplyFrame(r));
        }
    }
    const auto user = m_shared.users.Verify(userId, request.GetSecureString("UserPassword"));
    if (!user) {
        // Only a failure records a strike; the returned wait is logged so an operator sees the
        // back-off grow.
        const auto wait = throttle ? throttle->Failed(userId, c.peer) : std::chrono::milliseconds(0);
        NodeLog("login refused for user " + userId + " from " + c.peer +
                (wait.count() > 0 ? "; further attempts wait " + std::to_string(wait.count()) + " ms" : ""));
        PutFailure(r, kErrLoginFailed.code, kErrLoginFailed.text);
        return Send(c, ReplyFrame(r));
    }
    if (throttle) throttle->Succeeded(userId, c.peer);
    // Every client works under the service account before its user logs in, so that account
    // is never supplanted.
    const bool service = IEq(user->id, cfg.serviceUser);
    const TSessionTable::Login login = m_shared.sessions.LogIn(c.connectionId, user->id, !service);
    if (login.supplantedConnection) {
        const auto it = m_byConnectionId.find(login.supplantedConnection);
        // The older channel may already be gone, so both maps are checked before it is used.
        if (it != m_byConnectionId.end() && m_conns.count(it->second)) {
            Conn& old = *m_conns.at(it->second);
            TVxParcel s;
            s.SetTransferKey(cfg.transferKey);
            s.PutInteger("ResponseId", ResponseId::UserSupplanted);
            s.PutSecureString("UserId", user->id);
            Send(old, ReplyFrame(s));
            // The old channel reads no more frames and dies once its notice is written; if the
            // notice went out whole, it is dead at once and Run closes it this round.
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

// Each worker opens its own TLdb with the node's limits; a failed open is logged and the worker
// still takes jobs. Pop returns nothing once the queue is stopped, which ends the loop. After each
// job the answer goes to m_done, Done frees the user's in-flight slot, any pushes follow, and the
// eventfd wakes the loop.
void TNodeServer::WorkerLoop()
{
    TLdb db;
    db.SetLimits(m_shared.config.limits);
    if (!db.Open(m_shared.config.DatabasePath()))
        NodeLog("worker cannot open the database: " + db.LastError());
    while (std::optional<TTaskJob> job = m_queue.Pop()) {
        std::vector<TPluginPush> pushes;
        std::string frame;
        try {
            frame = FrameOf(m_handler.Handle(job->image, db, pushes, job->peer));
        } catch (const std::bad_alloc&) {
            // Reading the request ran out of memory: answered, and the worker lives on.
            pushes.clear();
            frame = FailureFrame(kErrBadRequest);
        }
        const std::size_t imageBytes = job->image.size();
        // The image's memory is freed here; its bytes stay charged until the loop subtracts
        // imageBytes.
        job->image = std::string();
        m_queue.Done(job->key);
        {
            std::lock_guard lock(m_doneMutex);
            m_done.push_back({job->serial, std::move(frame), imageBytes});
        }
        if (!pushes.empty()) Publish(pushes);
        const std::uint64_t one = 1;
        const ssize_t n = ::write(m_wake, &one, sizeof one);
        (void)n;
    }
}

// Runs on a worker thread, so parcels are built and encoded off the loop, which only copies bytes
// into sockets. A push whose SaveToFrame fails is left out. An empty toUser means every channel
// that listens for plug-in pushes.
void TNodeServer::Publish(const std::vector<TPluginPush>& pushes)
{
    std::vector<PushFrame> frames;
    for (const TPluginPush& p : pushes) {
        TVxParcel body;
        if (!p.delSql.empty()) body.PutCodePageString(PluginContract::kItemGetDelStrSql, p.delSql);
        body.PutCodePageString(PluginContract::kItemMessageBody, p.kind);
        if (p.rows.RowCount() > 0) body.PutBinary(PluginContract::kItemCustomerList, p.rows.SaveToBytes());
        if (p.kind == PluginContract::kKindSubscriptionMatch) {
            body.PutCodePageString(PluginContract::kItemMatchEntryKind, p.entryKind);
            body.PutCodePageString(PluginContract::kItemMatchEntryKey, std::to_string(p.entryKey));
            body.PutCodePageString(PluginContract::kItemMatchActivityId, std::to_string(p.activityId));
        }
        TVxParcel msg;
        msg.SetTransferKey(m_shared.config.transferKey);
        msg.PutInteger("ResponseId", ResponseId::PluginMessage);
        msg.PutSecureString(PluginContract::kItemFromPluginId, kPluginName);
        msg.PutInteger(PluginContract::kItemPluginMsgType, kPluginMsgInformation);
        msg.PutBinary(PluginContract::kItemMessageBody, body.SaveToString());
        std::string frame;
        if (msg.SaveToFrame(frame)) frames.push_back({p.toUser, std::move(frame)});
    }
    {
        std::lock_guard lock(m_doneMutex);
        for (PushFrame& f : frames) m_pushFrames.push_back(std::move(f));
    }
    const std::uint64_t one = 1;
    const ssize_t n = ::write(m_wake, &one, sizeof one);
    (void)n;
}

// Both lists are swapped out under the lock so it is held only briefly. Each answer releases its
// image bytes even when the connection has gone. The connection becomes free, its answer is sent,
// and Process cuts any frame that arrived meanwhile.
void TNodeServer::DrainQueues()
{
    std::vector<Done> done;
    std::vector<PushFrame> pushes;
    {
        std::lock_guard lock(m_doneMutex);
        done.swap(m_done);
        pushes.swap(m_pushFrames);
    }
    for (Done& d : done) {
        m_buffered -= d.imageBytes;
        const auto it = m_conns.find(d.serial);
        if (it == m_conns.end()) continue;  // the peer left while its task ran
        Conn& c = *it->second;
        c.busy = false;
        c.lastActivity = Clock::now();
        Send(c, d.frame);
        try {
            Process(c);
        } catch (const std::bad_alloc&) {
            Drop(c, "needed memory the machine could not give");
        }
    }
    if (!pushes.empty()) {
        // The listening channels are looked up once per drain and reused for every broadcast in
        // it.
        const std::vector<std::int64_t> listening =
            m_shared.sessions.ChannelsWithIntProp(PluginContract::kPluginPushIntProp);
        // In order: a user's own push follows the broadcast that announced its entry.
        for (const PushFrame& f : pushes) {
            const std::vector<std::int64_t> channels =
                f.toUser.empty() ? listening : m_shared.sessions.ChannelsOfUser(f.toUser);
            for (std::int64_t id : channels) {
                const auto s = m_byConnectionId.find(id);
                if (s == m_byConnectionId.end()) continue;
                const auto it = m_conns.find(s->second);
                if (it == m_conns.end()) continue;
                Send(*it->second, f.frame);
            }
        }
    }
}

// Runs on a timer from Run. For each connection: a partial frame past frameTimeout comes first,
// but not on a task awaiting its answer, whose bytes are not being read. Then come message
// silence, idle task sockets with no task running, and idle addressing connections. Finally it
// expires queries, prunes the throttle and logs one summary of refusals and evictions.
void TNodeServer::Sweep()
{
    const auto now = Clock::now();
    const auto silence = m_shared.config.heartbeatInterval * kSilentHeartbeats;
    for (auto& [serial, conn] : m_conns) {
        Conn& c = *conn;
        const auto idle = now - c.lastActivity;
        const bool waiting = c.kind == Kind::Task && c.busy;
        if (!c.in.empty() && !waiting && now - c.frameStart > m_limits.frameTimeout) {
            Drop(c,
                 "did not complete a frame within " + std::to_string(m_limits.frameTimeout.count()) + " ms");
        } else if (c.kind == Kind::Message && idle > silence) {
            Drop(c, "stayed silent for three heartbeat intervals");
        } else if (c.kind == Kind::Task && !c.busy && idle > m_shared.config.taskIdleExpiry) {
            // Idle task and addressing connections close without a log line, as a normal end.
            c.dead = true;
        } else if (c.kind == Kind::Addressing && idle > m_limits.addressingIdle) {
            c.dead = true;
        }
    }
    m_shared.queries.Expire();
    if (m_shared.throttle) m_shared.throttle->Prune();
    if (m_refused > 0 || m_evicted > 0) {
        // One line per sweep, however many there were: a flood must not flood the log too.
        NodeLog("refused " + std::to_string(m_refused) +
                " connection(s) over the connection limits; closed " + std::to_string(m_evicted) +
                " idle one(s) to make room");
        m_refused = 0;
        m_evicted = 0;
    }
}

// Example with the defaults: heartbeat 150 s, query expiry 300 s, task idle 60 s, frame timeout 30
// s and addressing idle 10 s give a shortest of 10 s. A quarter of that is 2.5 s, clamped to 1000
// ms. The same value is epoll_wait's timeout, so sweeps run even when nothing happens.
void TNodeServer::Run()
{
    const TNodeConfig& cfg = m_shared.config;
    const auto shortest = std::min({cfg.heartbeatInterval, cfg.queryExpiry, cfg.taskIdleExpiry,
                                    m_limits.frameTimeout, m_limits.addressingIdle});
    const auto sweepEvery =
        std::clamp(shortest / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    epoll_event events[256];
    std::vector<std::uint64_t> dead;
    while (!m_stop) {
        const int n = ::epoll_wait(m_epoll, events, 256, static_cast<int>(sweepEvery.count()));
        // On EINTR, n is -1: no event is handled, but draining, sweeping and closing still run.
        if (n < 0 && errno != EINTR) {
            NodeLog(std::string("epoll_wait: ") + std::strerror(errno));
            break;
        }
        for (int i = 0; i < n; ++i) {
            const std::uint64_t serial = events[i].data.u64;
            if (serial == kWakeSerial) {
                std::uint64_t count;
                // The eventfd is read until empty, so it stops reporting readable; the workers'
                // results are taken by DrainQueues after the event loop.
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
            // Listener tags 4 to 6 map back to port index 0 to 2.
            if (serial >= kListenerSerial && serial < kListenerSerial + 3) {
                Accept(static_cast<int>(serial - kListenerSerial));
                continue;
            }
            const auto it = m_conns.find(serial);
            if (it == m_conns.end()) continue;
            Conn& c = *it->second;
            try {
                if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) OnReadable(c);
                // Output is flushed only for a connection the read left alive.
                if (!c.dead && (events[i].events & EPOLLOUT)) Flush(c);
            } catch (const std::bad_alloc&) {
                // The budgets keep this away; should the machine still run short, the one
                // connection that asked goes, not the node.
                Drop(c, "needed memory the machine could not give");
            }
        }
        // Worker results are sent after the round's events, so a wake always leads to a drain in
        // the same round.
        DrainQueues();
        if (Clock::now() - m_lastSweep >= sweepEvery) {
            m_lastSweep = Clock::now();
            Sweep();
        }
        // Dead serials are collected first because Close erases from m_conns, which would break
        // the iteration.
        dead.clear();
        for (auto& [serial, c] : m_conns) {
            if (c->dead) dead.push_back(serial);
        }
        for (std::uint64_t s : dead) Close(s, nullptr);
    }
}
