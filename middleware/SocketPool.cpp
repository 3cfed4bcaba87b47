/*
 * Pools blocking IPv4 TCP sockets per host and port in one vector of records, with every record
 * guarded by m_lock. Acquire waits on m_returned until fewer than the limit are in use for the
 * target. It then claims a free matching record or appends a fresh one, marks it in use, and
 * connects outside the lock when the record holds no open socket. Release and ReleaseBroken find
 * the record by socket and free it through FreeLocked, which wakes waiters. Reap closes idle free
 * sockets and trims free, closed records from the tail; ReaperTick runs it from the timer, and
 * Acquire switches the timer back on.
 */
#include "SocketPool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ThreadTimer.h"

TSocketPool::TSocketPool() : TSocketPool(TOptions{}) {}

TSocketPool::TSocketPool(TOptions options) : m_options(std::move(options))
{
    if (m_options.reaperInterval.count() > 0)
        m_reaper = std::make_unique<TThreadTimer>(static_cast<int>(m_options.reaperInterval.count()), false,
                                                  0, [this](void*, int) { ReaperTick(); });
}

TSocketPool::~TSocketPool()
{
    // The reaper goes first, before the records it works on are closed and cleared.
    m_reaper.reset();
    std::lock_guard lock(m_lock);
    for (TSocketRecord& r : m_records)
        if (r.open && r.socket >= 0) ::close(r.socket);
    m_records.clear();
}

TSocketPool& TSocketPool::Instance()
{
    // A function-local static, built with default options on the first call; C++ makes that first
    // construction thread-safe.
    static TSocketPool pool;
    return pool;
}

std::chrono::steady_clock::time_point TSocketPool::Now() const
{
    // An injected clock lets tests move time without waiting.
    return m_options.clock ? m_options.clock() : std::chrono::steady_clock::now();
}

void TSocketPool::EnableReaper()
{
    if (m_reaper && !m_reaper->Enabled()) m_reaper->SetEnabled(true);
}

int TSocketPool::InUseLocked(const std::string& host, int port) const
{
    int inUse = 0;
    for (const TSocketRecord& r : m_records)
        if (r.inUse && r.port == port && r.host == host) ++inUse;
    return inUse;
}

void TSocketPool::FreeLocked(TSocketRecord& r)
{
    r.inUse = false;
    r.lastUsed = Now();
    m_returned.notify_all();
}

int TSocketPool::Acquire(const std::string& host, int port, int timeoutSec)
{
    std::size_t index;
    bool open;
    int socket;
    {
        std::unique_lock lock(m_lock);
        // A maxPerTarget of 0 or less still allows one socket per target.
        const int limit = std::max(1, m_options.maxPerTarget);
        // The predicate is rechecked on each notify; if 8 of 8 stay in use for connectTimeout,
        // wait_for returns false and the caller gets -1.
        if (!m_returned.wait_for(lock, m_options.connectTimeout,
                                 [&] { return InUseLocked(host, port) < limit; }))
            return -1;
        const auto now = Now();
        // size() serves as "none found"; it is also the index the fresh record gets from
        // push_back.
        index = m_records.size();
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            const TSocketRecord& r = m_records[i];
            // With the default reuseDelay of 0, any free record for the target matches, whether
            // its socket is open or not.
            if (!r.inUse && r.host == host && r.port == port && now - r.lastUsed >= m_options.reuseDelay) {
                index = i;
                break;
            }
        }
        if (index == m_records.size()) {
            TSocketRecord fresh;
            fresh.host = host;
            fresh.port = port;
            m_records.push_back(fresh);
        }
        TSocketRecord& r = m_records[index];
        r.inUse = true;
        r.lastUsed = now;
        // A pooled connection the node has closed meanwhile, or one holding bytes nobody asked
        // for, is no use: open a new one instead.
        if (r.open && !StillUsable(r.socket)) {
            ::close(r.socket);
            r.open = false;
            r.socket = -1;
        }
        open = r.open;
        socket = r.socket;
    }
    // Any acquire restarts a reaper that switched itself off on an empty list.
    EnableReaper();
    if (open) return socket;

    // Connecting runs unlocked so a slow peer does not stall other callers; the record stays in
    // use, counting against the limit.
    socket = OpenSocket(host, port, timeoutSec, m_options.connectTimeout);
    std::lock_guard lock(m_lock);
    // index is still valid: this record is in use, and Reap pops only free records from the tail,
    // while push_back may move records but keeps their indices.
    TSocketRecord& r = m_records[index];
    if (socket < 0) {
        // A failed connect frees the record closed; a later Acquire reconnects it or Reap drops
        // it.
        FreeLocked(r);
        return -1;
    }
    ++m_opened;
    r.open = true;
    r.socket = socket;
    r.lastUsed = Now();
    return socket;
}

void TSocketPool::Release(int socket)
{
    std::lock_guard lock(m_lock);
    for (TSocketRecord& r : m_records) {
        // A socket that is unknown or not in use is ignored.
        if (r.socket != socket || !r.inUse) continue;
        FreeLocked(r);
        return;
    }
}

void TSocketPool::ReleaseBroken(int socket)
{
    std::lock_guard lock(m_lock);
    for (TSocketRecord& r : m_records) {
        if (r.socket != socket || !r.inUse) continue;
        if (r.open) ::close(r.socket);
        r.socket = -1;
        r.open = false;
        FreeLocked(r);
        return;
    }
}

void TSocketPool::Reap()
{
    std::lock_guard lock(m_lock);
    const auto now = Now();
    for (TSocketRecord& r : m_records) {
        // With idleLimit 30000 ms, a free socket last used 31 s ago is closed, while one used 29 s
        // ago stays.
        if (r.inUse || !r.open || now - r.lastUsed < m_options.idleLimit) continue;
        ::close(r.socket);
        r.socket = -1;
        r.open = false;
    }
    while (!m_records.empty() && !m_records.back().inUse && !m_records.back().open) m_records.pop_back();
}

void TSocketPool::ReaperTick()
{
    // Off during the pass; the timer stays off once the list is empty, until Acquire re-enables
    // it.
    m_reaper->SetEnabled(false);
    Reap();
    bool remain;
    {
        std::lock_guard lock(m_lock);
        remain = !m_records.empty();
    }
    if (remain) m_reaper->SetEnabled(true);
}

std::vector<TSocketRecord> TSocketPool::Records() const
{
    std::lock_guard lock(m_lock);
    return m_records;
}

std::uint64_t TSocketPool::OpenedCount() const
{
    std::lock_guard lock(m_lock);
    return m_opened;
}

bool TSocketPool::StillUsable(int socket)
{
    // A zero time-out makes poll only sample the current state.
    pollfd p{socket, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready == 0) return true;
    if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    // Readable before any request was sent: the node closed it (or left bytes no one will read).
    return false;
}

int TSocketPool::OpenSocket(const std::string& host, int port, int timeoutSec,
                            std::chrono::milliseconds connectTimeout)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    // Only dotted IPv4 text is accepted; there is no name lookup. A port outside 1..65535 fails
    // before any socket is made.
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) return -1;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Lingering on with time 0 makes close reset the connection at once.
    linger off{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval limit{};
    // With timeoutSec 0, the zero timeval means sends and receives never time out.
    limit.tv_sec = timeoutSec;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    // Non-blocking only while connecting, so connectTimeout bounds the connect; blocking mode is
    // restored once it succeeds.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        // The connect result is taken from SO_ERROR once the socket turns writable; a poll that
        // times out returns 0, which counts as failure.
        connected = ::poll(&p, 1, static_cast<int>(connectTimeout.count())) > 0 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    if (!connected) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
