/*
 * Serves the regular files under one folder over minimal HTTP: a single GET or HEAD per
 * connection, answered and then closed. One thread accepts connections and hands each to its own
 * detached thread, after checking the total and per-address connection limits in TShared under its
 * mutex. TShared is held by shared_ptr so those threads keep it alive. Stop wakes the acceptor
 * through a pipe, shuts down every open socket and waits until the last connection thread has
 * removed its descriptor.
 */
#include "HttpRoot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>

#include "NodeLog.h"

namespace HttpRoot {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// False for a bad escape or an escaped NUL.
bool PercentDecode(std::string_view in, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // A '%' needs two characters after it: "%4" at the end fails, while "%41" decodes to 'A'.
        if (i + 2 >= in.size()) return false;
        const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
        // "%00" is refused so that no NUL reaches the path given to the file system.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

}  // namespace

// status 0 means the request may go on to Resolve; 400 and 405 end it with an error answer.
TRequest ParseHead(std::string_view head)
{
    TRequest r;
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // The request line must hold exactly two spaces, separating method, target and version.
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        r.status = 400;
        return r;
    }
    const std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (version != "HTTP/1.0" && version != "HTTP/1.1") {
        r.status = 400;
        return r;
    }
    // Only the origin form: an absolute URL, "*" or an empty target names nothing of the folder.
    if (target.empty() || target[0] != '/') {
        r.status = 400;
        return r;
    }
    for (const char c : target) {
        // Space, control bytes and DEL are rejected in the raw target, before any decoding.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            r.status = 400;
            return r;
        }
    }
    // The query and fragment are dropped before decoding, so an escaped "%3F" stays part of the
    // file name.
    target = target.substr(0, target.find_first_of("?#"));
    if (!PercentDecode(target, r.path)) {
        r.status = 400;
        return r;
    }
    // An unknown method still has its path parsed, but the 405 status stops it before Resolve.
    if (method == "HEAD")
        r.head = true;
    else if (method != "GET")
        r.status = 405;
    return r;
}

int Resolve(const std::string& realRoot, const std::string& path, std::string& file)
{
    std::string relative;
    std::size_t start = 0;
    // The loop runs while start <= size, so a trailing slash yields a final empty segment. Empty
    // and "." segments are dropped, and "/a//./b" becomes "/a/b".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view segment(path.data() + start, end - start);
        // The path is already percent-decoded here, so an encoded "%2e%2e" is also caught.
        if (segment == "..") return 400;
        if (!segment.empty() && segment != ".") {
            relative += '/';
            relative += segment;
        }
        start = end + 1;
    }
    if (relative.empty()) return 404;  // the folder itself: never listed
    char real[PATH_MAX];
    if (!::realpath((realRoot + relative).c_str(), real)) return 404;
    const std::string resolved(real);
    // A symbolic link may point anywhere: what counts is where the file really is.
    if (resolved.compare(0, realRoot.size() + 1, realRoot + "/") != 0) return 404;
    struct stat st {};
    // Directories and special files are answered as not found, so no folder is ever listed.
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 404;
    file = resolved;
    return 0;
}

}  // namespace HttpRoot

namespace {

using Clock = std::chrono::steady_clock;

const char* Reason(int status)
{
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

std::string Head(int status, std::uint64_t length)
{
    std::string h = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    if (status == 405) h += "Allow: GET, HEAD\r\n";
    // Every file goes out as raw bytes; no type is guessed from the name.
    h += status == 200 ? "Content-Type: application/octet-stream\r\n" : "Content-Type: text/plain\r\n";
    h += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    return h;
}

std::string ErrorAnswer(int status, bool head)
{
    const std::string body = std::to_string(status) + " " + Reason(status) + "\n";
    // A HEAD answer keeps the body's length in Content-Length but leaves out the body itself.
    return Head(status, body.size()) + (head ? std::string() : body);
}

// Waits for the socket until the deadline; false when it passed or the peer went.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    // Hangup or error counts as ready, so the following recv or send is the one that sees the
    // failure; the wait is clamped to INT_MAX milliseconds.
    return ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) == 1 &&
           (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

bool SendAll(int fd, const char* data, std::size_t n, Clock::time_point deadline)
{
    while (n > 0) {
        if (!WaitFor(fd, POLLOUT, deadline)) return false;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the loop goes on after a partial
        // send until all n bytes are out.
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string PeerAddress(int fd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // "?" when the peer cannot be named, and every such connection then shares one per-address
    // count.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "?";
    char text[INET6_ADDRSTRLEN] = "?";
    if (addr.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
    else if (addr.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
    return text;
}

}  // namespace

struct THttpRoot::TShared {
    std::string realRoot;
    TNodeLimits limits;
    std::mutex mutex;
    std::condition_variable idle;
    std::set<int> open;
    std::unordered_map<std::string, int> perPeer;
    bool stopping = false;
};

namespace {

// The whole exchange, reading the head and sending the file, must finish before `deadline`.
void ServeOne(const std::string& realRoot, int fd, Clock::time_point deadline)
{
    std::string head;
    char buffer[64 * 1024];
    std::size_t end = std::string::npos;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        // The head may overshoot the limit by up to one buffer before this test stops reading; the
        // test below then rejects it.
        if (head.size() > HttpRoot::kMaxHeadBytes) break;
        if (!WaitFor(fd, POLLIN, deadline)) return;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0) return;
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return;
        }
        // Bytes after the blank line are read along with the head but never used.
        head.append(buffer, static_cast<std::size_t>(got));
    }
    if (end == std::string::npos || end > HttpRoot::kMaxHeadBytes) {
        const std::string answer = ErrorAnswer(400, false);
        SendAll(fd, answer.data(), answer.size(), deadline);
        return;
    }
    const HttpRoot::TRequest request = HttpRoot::ParseHead(std::string_view(head).substr(0, end));
    std::string file;
    int status = request.status;
    if (status == 0) status = HttpRoot::Resolve(realRoot, request.path, file);
    int in = -1;
    struct stat st {};
    if (status == 0) {
        in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) status = 404;
    }
    if (status != 0) {
        if (in >= 0) ::close(in);
        const std::string answer = ErrorAnswer(status, request.head);
        SendAll(fd, answer.data(), answer.size(), deadline);
        return;
    }
    const std::string answerHead = Head(200, static_cast<std::uint64_t>(st.st_size));
    bool ok = SendAll(fd, answerHead.data(), answerHead.size(), deadline);
    // Exactly the announced length: a file that grows meanwhile is cut, one that shrinks ends
    // the connection early, which the client sees as a short body.
    std::uint64_t left = request.head ? 0 : static_cast<std::uint64_t>(st.st_size);
    while (ok && left > 0) {
        const ssize_t got = ::read(in, buffer, std::min<std::uint64_t>(sizeof buffer, left));
        if (got <= 0) break;
        ok = SendAll(fd, buffer, static_cast<std::size_t>(got), deadline);
        left -= static_cast<std::uint64_t>(got);
    }
    ::close(in);
}

}  // namespace

// Keeps the root as given; it is resolved to a real path only in Start.
THttpRoot::THttpRoot(std::string root, const TNodeLimits& limits)
    : m_root(std::move(root)), m_shared(std::make_shared<TShared>())
{
    m_shared->limits = limits;
}

THttpRoot::~THttpRoot()
{
    Stop();
}

bool THttpRoot::Start(const std::string& address, int port, std::string& error)
{
    char real[PATH_MAX];
    struct stat st {};
    // The resolved folder is what Resolve compares against, so a root given as a symbolic link is
    // followed once, here.
    if (!::realpath(m_root.c_str(), real) || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "the HTTP folder " + m_root + " is not a directory";
        return false;
    }
    m_shared->realRoot = real;
    if (m_shared->realRoot == "/") {
        error = "the HTTP folder must not be the file system's root";
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        error = "bad listen address " + address;
        return false;
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    // Port 0 takes any free port; getsockname then reports the one chosen, which is stored in
    // m_port.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        error =
            "cannot listen for HTTP on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        if (m_listener >= 0) ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

void THttpRoot::AcceptLoop()
{
    // A copy of the shared state for this thread; each connection thread takes its own copy too.
    const std::shared_ptr<TShared> shared = m_shared;
    for (;;) {
        pollfd p[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A byte on the wake pipe means Stop was called, and it wins over any pending connection.
        if (p[1].revents) return;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors, the pending connection stays queued and the listener readable:
            // wait a little (or for Stop) instead of spinning until one is free again.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pollfd wake{m_wake[0], POLLIN, 0};
                if (::poll(&wake, 1, 100) > 0) return;
            }
            continue;
        }
        const std::string peer = PeerAddress(fd);
        {
            std::lock_guard lock(shared->mutex);
            // operator[] creates the entry, so a refused address that had no open connection has
            // its new zero entry erased again.
            int& fromPeer = shared->perPeer[peer];
            if (shared->stopping ||
                static_cast<int>(shared->open.size()) >= shared->limits.maxHttpConnections ||
                fromPeer >= shared->limits.maxHttpPerPeer) {
                if (fromPeer == 0) shared->perPeer.erase(peer);
                // Past a limit: a short answer without waiting for the request.
                const std::string answer = ErrorAnswer(503, false);
                // A single send that never waits; if the socket cannot take it at once, the peer
                // just sees the connection close.
                const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                (void)sent;
                ::close(fd);
                continue;
            }
            ++fromPeer;
            shared->open.insert(fd);
        }
        std::thread([shared, fd, peer] {
            ServeOne(shared->realRoot, fd, Clock::now() + shared->limits.httpTimeout);
            // The socket is closed and erased under the same lock, so the acceptor cannot insert a
            // reused descriptor number before this one is gone from `open`.
            std::lock_guard lock(shared->mutex);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            shared->open.erase(fd);
            if (--shared->perPeer[peer] <= 0) shared->perPeer.erase(peer);
            shared->idle.notify_all();
        }).detach();
    }
}

void THttpRoot::Stop()
{
    // Serialises Stop with itself; the destructor also calls it, and a negative listener means not
    // started or already stopped.
    std::lock_guard stopLock(m_stopMutex);
    if (m_listener < 0) return;
    const char byte = 0;
    const ssize_t written = ::write(m_wake[1], &byte, 1);
    (void)written;
    // Joined before `stopping` is set, so no connection is accepted after the sockets below are
    // shut down.
    if (m_acceptor.joinable()) m_acceptor.join();
    std::unique_lock lock(m_shared->mutex);
    m_shared->stopping = true;
    // Wakes every connection's thread out of its wait; each then closes its own socket.
    for (const int fd : m_shared->open) ::shutdown(fd, SHUT_RDWR);
    // Returns once every connection thread has closed its socket and erased it from `open`.
    m_shared->idle.wait(lock, [this] { return m_shared->open.empty(); });
    lock.unlock();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_listener = -1;
}
