/*
 * Stands in for a node in client tests. A TScriptedPeer listens on a loopback port and runs one
 * thread that accepts connections, cuts incoming frames, and answers each from queued replies or
 * else from a responder. The same thread delivers bytes scheduled by Send and SendPieces. The test
 * thread and the peer thread share State under one recursive mutex, with an eventfd to wake the
 * poll loop and a condition variable for the Wait calls. TScriptedNode wraps a message peer and a
 * task peer, builds parcels with its key, and points a TUserConnection at them.
 */
#include "ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "FrameCutter.h"
#include "UserConnection.h"
#include "UserRequest.h"
#include "VxParcel.h"

namespace {
using Clock = std::chrono::steady_clock;
}

// Returns a loopback port that the kernel just picked for port 0 and that now has no listener, for
// tests of a refused connect.
int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    ::close(fd);
    return ntohs(at.sin_port);
}

struct TScriptedPeer::State {
    struct Connection {
        int fd = -1;
        std::string in;
        std::string out;
        // Set when a reply is sent while closeAfterReply is on; Flush then closes the socket once
        // `out` is empty.
        bool closeWhenFlushed = false;
    };
    // Bytes due on a connection at a given time. SendPieces appends them in rising due order, so
    // Run looks only at the front.
    struct Timed {
        Clock::time_point due;
        int connection;
        std::string bytes;
    };

    int listener = -1;
    int wake = -1;
    std::thread thread;
    mutable std::recursive_mutex lock;  // a responder may call back into the peer
    // Notified on each accepted connection, received frame and closed connection; WaitForFrames
    // and WaitForConnections wait on it.
    mutable std::condition_variable_any changed;
    bool stopping = false;
    std::string greeting;
    TResponder responder;
    std::deque<std::string> replies;
    bool closeAfterReply = false;
    std::vector<Connection> connections;  // index = accept order; fd -1 once closed
    std::vector<std::string> received;
    std::deque<Timed> timed;
    bool closeAll = false;

    // Adding 1 to the eventfd counter makes it readable and ends the thread's poll early; a failed
    // write is ignored.
    void Wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }

    // A negative index means the newest connection: with three accepted, -1 resolves to 2. With
    // none accepted it gives -1, and Run drops those bytes when they come due.
    int Resolve(int connection) const
    {
        return connection < 0 ? static_cast<int>(connections.size()) - 1 : connection;
    }

    void Run();
    void Flush(Connection& c);
    void Cut(int index);
};

void TScriptedPeer::State::Flush(Connection& c)
{
    // Sends as much as the non-blocking socket takes. EAGAIN leaves the rest for a later round;
    // any other failure, or a zero return, closes the connection and marks it with fd -1.
    while (c.fd >= 0 && !c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            ::close(c.fd);
            c.fd = -1;
            return;
        }
        c.out.erase(0, static_cast<std::size_t>(n));
    }
    if (c.fd >= 0 && c.out.empty() && c.closeWhenFlushed) {
        ::close(c.fd);
        c.fd = -1;
    }
}

// Called with the lock held; the responder runs under it too.
void TScriptedPeer::State::Cut(int index)
{
    Connection& c = connections[static_cast<std::size_t>(index)];
    const TFrameLimits limits{64, 0, true};
    for (;;) {
        // Loops because one read may hold several frames. Each complete frame is removed from `in`
        // and answered in turn, an incomplete one waits for more bytes, and a bad frame drops the
        // whole buffer.
        const TFrameCut cut = CutFrame(c.in, limits);
        if (cut.status == TFrameStatus::Bad) {
            c.in.clear();
            return;
        }
        if (cut.status != TFrameStatus::Complete) return;
        std::string image = c.in.substr(cut.prefixLength, cut.imageLength);
        c.in.erase(0, cut.FrameEnd());
        received.push_back(image);
        std::string answer;
        // A queued reply takes precedence over the responder and is used up by this one frame; an
        // empty answer sends nothing.
        if (!replies.empty()) {
            answer = std::move(replies.front());
            replies.pop_front();
        } else if (responder) {
            answer = responder(image, index);
        }
        if (!answer.empty()) {
            c.out += answer;
            if (closeAfterReply) c.closeWhenFlushed = true;
        }
        changed.notify_all();
    }
}

void TScriptedPeer::State::Run()
{
    std::unique_lock guard(lock);
    // The lock is held except across poll, so calls from the test thread take effect between
    // rounds and are picked up after Wake.
    while (!stopping) {
        if (closeAll) {
            for (Connection& c : connections)
                if (c.fd >= 0) {
                    ::close(c.fd);
                    c.fd = -1;
                }
            closeAll = false;
        }
        int timeout = -1;
        const auto now = Clock::now();
        // Moves each due entry into its connection's out buffer; an index outside the accepted
        // connections drops the bytes.
        while (!timed.empty() && timed.front().due <= now) {
            Timed t = std::move(timed.front());
            timed.pop_front();
            if (t.connection >= 0 && t.connection < static_cast<int>(connections.size())) {
                connections[static_cast<std::size_t>(t.connection)].out += t.bytes;
            }
        }
        // Poll sleeps until the next due entry plus 1 ms, so rounding down to whole milliseconds
        // cannot wake it just early. With nothing timed, it waits for the eventfd or a socket.
        if (!timed.empty())
            timeout = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(timed.front().due - now).count() + 1);

        // Slots 0 and 1 are the listener and the eventfd; `owners` maps each later slot back to
        // its connection index.
        std::vector<pollfd> fds{{listener, POLLIN, 0}, {wake, POLLIN, 0}};
        std::vector<int> owners{-1, -1};
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            Flush(c);
            if (c.fd < 0) continue;
            // POLLOUT is requested only while output is pending, since an idle writable socket
            // would end every poll at once.
            fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
            owners.push_back(static_cast<int>(i));
        }
        guard.unlock();
        ::poll(fds.data(), fds.size(), timeout);
        guard.lock();
        if (fds[1].revents & POLLIN) {
            uint64_t value;
            [[maybe_unused]] ssize_t n = ::read(wake, &value, sizeof value);
        }
        if (fds[0].revents & POLLIN) {
            // A new connection starts with the greeting in its out buffer, which the next round
            // sends; TCP_NODELAY keeps small frames from being held back.
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                Connection c;
                c.fd = fd;
                c.out = greeting;
                connections.push_back(std::move(c));
                changed.notify_all();
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const int index = owners[i];
            Connection& c = connections[static_cast<std::size_t>(index)];
            // POLLHUP and POLLERR also lead to the recv below, which then sees the close or error
            // and closes the connection.
            if (c.fd != fds[i].fd || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[65536];
            const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                c.in.append(chunk, static_cast<std::size_t>(n));
                Cut(index);
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::close(c.fd);
                c.fd = -1;
                changed.notify_all();
            }
        }
    }
    // On stop, open connections are closed here; the destructor closes the listener and eventfd
    // after joining the thread.
    for (Connection& c : connections)
        if (c.fd >= 0) ::close(c.fd);
}

TScriptedPeer::TScriptedPeer() : m_state(std::make_unique<State>())
{
    // Binding port 0 on loopback lets the kernel pick the port, which getsockname reads back into
    // m_port.
    m_state->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(m_state->listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (::bind(m_state->listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(m_state->listener, 64) != 0 ||
        ::getsockname(m_state->listener, reinterpret_cast<sockaddr*>(&at), &len) != 0)
        throw std::runtime_error("scripted peer: cannot listen");
    m_port = ntohs(at.sin_port);
    m_state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread keeps the raw State pointer; it stays valid because the destructor joins the
    // thread before m_state is released.
    m_state->thread = std::thread([s = m_state.get()] { s->Run(); });
}

TScriptedPeer::~TScriptedPeer()
{
    {
        std::lock_guard guard(m_state->lock);
        // stopping is set under the lock and then the eventfd is written, so a thread blocked in
        // poll wakes and ends its loop.
        m_state->stopping = true;
    }
    m_state->Wake();
    m_state->thread.join();
    ::close(m_state->listener);
    ::close(m_state->wake);
}

void TScriptedPeer::SetGreeting(std::string bytes)
{
    std::lock_guard guard(m_state->lock);
    m_state->greeting = std::move(bytes);
}

void TScriptedPeer::SetResponder(TResponder responder)
{
    std::lock_guard guard(m_state->lock);
    m_state->responder = std::move(responder);
}

void TScriptedPeer::QueueReply(std::string bytes)
{
    std::lock_guard guard(m_state->lock);
    m_state->replies.push_back(std::move(bytes));
}

void TScriptedPeer::SetCloseAfterReply(bool close)
{
    std::lock_guard guard(m_state->lock);
    m_state->closeAfterReply = close;
}

void TScriptedPeer::Send(std::string bytes, int connection)
{
    SendPieces({std::move(bytes)}, 0, connection);
}

void TScriptedPeer::SendPieces(std::vector<std::string> pieces, int delayMs, int connection)
{
    // For the newest connection, waits up to 5 s for one to be accepted so that the index resolves
    // to a real connection.
    if (connection < 0) WaitForConnections(1, 5000);  // a client's connect may still be in the backlog
    {
        std::lock_guard guard(m_state->lock);
        // The index is fixed now, so a connection accepted later does not receive these pieces.
        const int index = m_state->Resolve(connection);
        auto due = Clock::now();
        for (std::string& piece : pieces) {
            // Pieces are spaced delayMs apart from now: with delayMs 50, three pieces are due at
            // 0, 50 and 100 ms.
            m_state->timed.push_back({due, index, std::move(piece)});
            due += std::chrono::milliseconds(delayMs);
        }
    }
    m_state->Wake();
}

void TScriptedPeer::CloseConnections()
{
    {
        std::lock_guard guard(m_state->lock);
        // The thread closes the sockets itself at the top of its next round, so none is closed
        // while it polls them.
        m_state->closeAll = true;
    }
    m_state->Wake();
}

std::vector<std::string> TScriptedPeer::Received() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->received;
}

int TScriptedPeer::Connections() const
{
    std::lock_guard guard(m_state->lock);
    return static_cast<int>(m_state->connections.size());
}

bool TScriptedPeer::WaitForFrames(std::size_t count, int timeoutMs) const
{
    std::unique_lock guard(m_state->lock);
    // The predicate is rechecked on each notify, and the call returns false only if it still fails
    // when the timeout ends.
    return m_state->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_state->received.size() >= count; });
}

bool TScriptedPeer::WaitForConnections(int count, int timeoutMs) const
{
    std::unique_lock guard(m_state->lock);
    return m_state->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                     [&] { return static_cast<int>(m_state->connections.size()) >= count; });
}

std::string TScriptedPeer::Frame(std::string_view image)
{
    // The frame is the decimal length, a carriage return, then the image, so "abc" becomes
    // "3\rabc".
    return std::to_string(image.size()) + "\r" + std::string(image);
}

std::string TScriptedPeer::Frame(const TVxParcel& parcel)
{
    std::string frame;
    parcel.SaveToFrame(frame);
    return frame;
}

// ---------------------------------------------------------------- scripted node

TScriptedNode::TScriptedNode(std::string transferKey) : key(std::move(transferKey))
{
    // Each answer is built when a frame arrives, so flags the test changes between frames apply to
    // the next request.
    messagePort.SetResponder([this](const std::string& image, int) { return Answer(image); });
    taskPort.SetResponder([this](const std::string& image, int) { return AnswerTask(image); });
}

void TScriptedNode::SetTaskHandler(TTaskHandler handler)
{
    m_taskHandler = std::move(handler);
}

std::unique_ptr<TVxParcel> TScriptedNode::NewParcel() const
{
    auto parcel = std::make_unique<TVxParcel>();
    parcel->SetTransferKey(key);
    return parcel;
}

std::string TScriptedNode::FrameOf(const std::function<void(TVxParcel&)>& fill) const
{
    auto parcel = NewParcel();
    fill(*parcel);
    return TScriptedPeer::Frame(*parcel);
}

std::vector<int> TScriptedNode::RequestIds() const
{
    std::vector<int> ids;
    for (const std::string& image : messagePort.Received()) {
        TVxParcel p;
        p.LoadFromString(image);
        ids.push_back(p.GetInteger("RequestId"));
    }
    return ids;
}

std::string TScriptedNode::Answer(const std::string& image)
{
    TVxParcel request;
    // An image that does not parse gets no answer, as do an unknown RequestId and a message type
    // whose flag is off.
    if (!request.LoadFromString(image)) return {};
    request.SetTransferKey(key);
    switch (request.GetInteger("RequestId")) {
        case RequestId::Login:
            if (!answerLogins) return {};
            return FrameOf([&](TVxParcel& p) {
                p.PutInteger("ResponseId", 1);
                const bool succeeds = loginSucceeds;
                p.PutBoolean("ProcessResult", succeeds);
                if (!succeeds) return;
                p.PutInt64("SessionId", sessionId);
                p.PutInt64("PublicSessionId", publicSessionId);
                p.PutSecureString("UserName", request.GetSecureString("UserId"));
                p.PutInteger("UserType", 1);
            });
        case RequestId::Heartbeat:
            if (!answerHeartbeats) return {};
            return FrameOf([&](TVxParcel& p) {
                p.PutInteger("ResponseId", 2);
                p.PutBoolean("ProcessResult", true);
                p.PutInt64("PublicSessionId", publicSessionId);
            });
        case RequestId::Logout:
            return FrameOf([](TVxParcel& p) { p.PutInteger("ResponseId", 3); });
        case RequestId::BalanceQuery:
            // Without a configured balance list, the query goes unanswered.
            if (balanceNodeList.empty()) return {};
            return FrameOf([&](TVxParcel& p) {
                p.PutInteger("ResponseId", RequestId::BalanceQuery);
                p.PutBoolean("ProcessResult", true);
                p.PutBinary("BalanceNodeList", balanceNodeList);
            });
        case RequestId::AddressBook:
            return FrameOf([&](TVxParcel& p) {
                p.PutInteger("ResponseId", RequestId::AddressBook);
                p.PutBoolean("ProcessResult", true);
            });
        default:
            return {};
    }
}

std::string TScriptedNode::AnswerTask(const std::string& image)
{
    TVxParcel request;
    if (!request.LoadFromString(image)) return {};
    request.SetTransferKey(key);
    // Each parsed task request is answered. ProcessResult starts true, and the handler may
    // overwrite it or add fields.
    return FrameOf([&](TVxParcel& p) {
        p.PutBoolean("ProcessResult", true);
        if (m_taskHandler) m_taskHandler(request, p);
    });
}

void TScriptedNode::Configure(TUserConnection& connection)
{
    // The greeting is read when a connection is accepted, so Configure must run before the client
    // connects.
    messagePort.SetGreeting(!sendAddressBook ? std::string() : FrameOf([this](TVxParcel& p) {
        p.PutInteger("ResponseId", RequestId::AddressBook);
        p.PutBoolean("ProcessResult", true);
        p.PutInt64("ConnectionId", connectionId);
    }));
    connection.SetTransferKey(key);
    connection.SetRootNodeId("china");
    connection.SetUserNodeId("china");
    connection.SetRootNodeAddress("127.0.0.1");
    connection.SetUserNodeMsgPort(messagePort.Port());
    connection.SetUserNodeTaskPort(taskPort.Port());
    TConnectionTimings t = connection.Timings();
    t.loginTimeoutMs = 2000;
    t.logoutTimeoutMs = 1000;
    t.connectWaitMs = 3000;
    t.standbyConnectWaitMs = 1000;
    // Without the greeting, the client waits only 200 ms for the address book.
    t.addressBookWaitMs = sendAddressBook ? 3000 : 200;
    connection.SetTimings(t);
}
