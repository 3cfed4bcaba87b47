/*
 * Implements an event-driven IPv4 TCP client on Qt. TBCustomWinSocket owns one descriptor under
 * m_lock and turns QSocketNotifier activations into the Connect, Read, Write and Disconnect
 * notifications, which reach OnSocketEvent as events; errors go to OnErrorEvent, whose handler can
 * clear the code. TBClientWinSocket::Open either connects in the call (blocking) or looks the name
 * up with QHostInfo and starts a connect whose outcome arrives as a write notification. Data calls
 * may run on any thread; a failure there shuts the socket down under the lock and posts the error
 * and Close to the object's thread. TBClientSocket forwards its socket's events into
 * TBCustomSocket's handlers and tracks Active.
 */
#include "TapirSocket.h"

#include <QHostInfo>
#include <QSocketNotifier>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "VxMisc.h"
#include "VxNetUtils.h"

namespace {

// Carries strerror text, the number and the API name; used both for thrown ESocketError and for
// logged warnings.
std::string SocketErrorText(int code, const char* api)
{
    return "Windows socket error: " + std::string(std::strerror(code)) + " (" + std::to_string(code) +
           "), on API '" + api + "'";
}

// An error the handler did not clear, noticed inside a notification: it cannot be thrown through
// the event loop, so it is logged instead.
void ReportUnhandled(const std::string& text)
{
    qWarning("%s", text.c_str());
}

// On sets l_onoff 1 with l_linger 0, so close resets the connection; off gives an ordinary close.
void SetLinger(int fd, bool on)
{
    linger value{};
    value.l_onoff = on ? 1 : 0;
    value.l_linger = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

// EINTR counts as "try again", so an interrupted call returns -1 instead of becoming a hard error.
bool WouldBlock(int code)
{
    return code == EAGAIN || code == EWOULDBLOCK || code == EINTR;
}

}  // namespace

// ---------------------------------------------------------------- TBCustomWinSocket

TBCustomWinSocket::TBCustomWinSocket() = default;

TBCustomWinSocket::~TBCustomWinSocket()
{
    // Handlers are dropped first, and DoClose fires no disconnect event here.
    OnSocketEvent = nullptr;
    OnErrorEvent = nullptr;
    DoClose(false, false);
}

bool TBCustomWinSocket::OnMainThread() const
{
    // thread() is the object's own thread, where its notifiers live.
    return QThread::currentThread() == thread();
}

int TBCustomWinSocket::SocketHandle() const
{
    std::lock_guard lock(m_lock);
    return m_fd;
}

bool TBCustomWinSocket::IsOpen() const
{
    std::lock_guard lock(m_lock);
    return m_fd >= 0;
}

void TBCustomWinSocket::CreateHandle(bool blocking)
{
    int type = SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK);
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) throw ESocketError("Can't create new socket");
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int receive = kReceiveBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
    // A new handle starts not shut down.
    std::lock_guard lock(m_lock);
    m_fd = fd;
    m_shutDown = false;
}

void TBCustomWinSocket::WatchHandle()
{
    const int fd = SocketHandle();
    // Both notifiers are children of this socket; write is armed by StartConnect and read by
    // Connect.
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // Reads are watched from the connect on; until then a failed connect would show up as one too.
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { ReadActivated(); });
    QObject::connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { WriteActivated(); });
    // RearmRead does nothing until ReadActivated disarms reads again.
    m_readDisarmed = false;
}

void TBCustomWinSocket::StartConnect(const std::string& address, int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    // A bad address is reported at once as EINVAL, then the socket is closed.
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
        int code = EINVAL;
        if (Error(eeConnect, code)) ReportUnhandled("Asynchronous socket error " + std::to_string(code));
        Close();
        return;
    }
    m_address = address;
    Event(seConnecting);
    int fd = SocketHandle();
    // The connecting handler may have closed the socket.
    if (fd < 0) return;  // closed by the connecting handler
    m_connecting = true;
    // Immediate success and EINPROGRESS alike wait for the write notification, where
    // WriteActivated reads SO_ERROR.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS) {
        // The outcome comes as a write notification, like every other connect.
        if (m_writeNotifier) m_writeNotifier->setEnabled(true);
        return;
    }
    const int code = errno;
    m_connecting = false;
    // Any other failure is reported through a queued call, so StartConnect returns first.
    QMetaObject::invokeMethod(
        this,
        [this, code, fd] {
            // The error is dropped if the socket was closed or reopened meanwhile.
            if (SocketHandle() != fd) return;
            int c = code;
            if (Error(eeConnect, c)) ReportUnhandled("Asynchronous socket error " + std::to_string(c));
        },
        Qt::QueuedConnection);
}

void TBCustomWinSocket::ReadActivated()
{
    char probe;
    ssize_t n;
    {
        std::lock_guard lock(m_lock);
        if (m_fd < 0) return;
        // Peeking one byte tells apart pending data (n > 0), an orderly close by the peer (n == 0)
        // and an error, without consuming anything.
        n = ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    }
    const int code = errno;
    if (n > 0) {
        // Not repeated until someone reads.
        if (m_readNotifier) m_readNotifier->setEnabled(false);
        m_readDisarmed = true;
        Read();
        return;
    }
    // A spurious activation: nothing is readable yet.
    if (n < 0 && WouldBlock(code)) return;
    if (n == 0) {
        Disconnect();
        return;
    }
    int c = code;
    if (Error(eeDisconnect, c)) ReportUnhandled("Asynchronous socket error " + std::to_string(c));
    // The error handler may already have closed it.
    if (IsOpen()) Close();
}

void TBCustomWinSocket::WriteActivated()
{
    if (!m_writeNotifier) return;
    // One-shot: RearmWrite re-enables it after a send that would block, and clearing
    // m_writeArmPosted lets other threads post again.
    m_writeNotifier->setEnabled(false);
    m_writeArmPosted = false;
    if (m_connecting) {
        m_connecting = false;
        int code = 0;
        socklen_t len = sizeof code;
        {
            std::lock_guard lock(m_lock);
            if (m_fd < 0) return;
            // SO_ERROR holds the asynchronous connect result; if it cannot be read, errno stands
            // in.
            if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &code, &len) != 0) code = errno;
        }
        if (code == 0) {
            Connect();
            return;
        }
        if (Error(eeConnect, code)) ReportUnhandled("Asynchronous socket error " + std::to_string(code));
        return;
    }
    Write();
}

void TBCustomWinSocket::RearmRead()
{
    // exchange makes one rearm per disarm, and none when reads were never disarmed.
    if (!m_readDisarmed.exchange(false)) return;
    // Notifiers are touched only on their own thread; other threads queue the change.
    if (OnMainThread()) {
        if (m_readNotifier) m_readNotifier->setEnabled(true);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The socket may close before this runs, leaving m_readNotifier null.
            if (m_readNotifier && IsOpen()) m_readNotifier->setEnabled(true);
        },
        Qt::QueuedConnection);
}

void TBCustomWinSocket::RearmWrite()
{
    if (OnMainThread()) {
        if (m_writeNotifier) m_writeNotifier->setEnabled(true);
        return;
    }
    // Repeated would-block sends from other threads collapse into one queued rearm until
    // WriteActivated clears the flag.
    if (m_writeArmPosted.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_writeNotifier && IsOpen()) m_writeNotifier->setEnabled(true);
        },
        Qt::QueuedConnection);
}

void TBCustomWinSocket::HardError(TErrorEvent event, int code, const char* api)
{
    if (OnMainThread()) {
        int c = code;
        const bool unhandled = Error(event, c);
        if (IsOpen()) Close();
        // Thrown after the close, with the original code even if the handler changed c to another
        // nonzero value.
        if (unhandled) throw ESocketError(SocketErrorText(code, api));
        return;
    }
    // Another thread: stop the connection here, report and close on the main thread.
    int fd;
    {
        std::lock_guard lock(m_lock);
        fd = m_fd;
        // Shutdown under the lock makes other threads' calls see m_shutDown and return; the
        // descriptor stays open until Close, so its number cannot be reused by another socket
        // meanwhile.
        if (fd >= 0 && !m_shutDown) ::shutdown(fd, SHUT_RDWR);
        m_shutDown = true;
    }
    const std::string text = SocketErrorText(code, api);
    QMetaObject::invokeMethod(
        this,
        [this, event, code, fd, text] {
            // Only the same, still-open handle gets the error.
            if (fd < 0 || SocketHandle() != fd) return;
            int c = code;
            if (Error(event, c)) ReportUnhandled(text);
            // The handler may itself have closed the socket.
            if (SocketHandle() == fd) Close();
        },
        Qt::QueuedConnection);
}

void TBCustomWinSocket::CloseFromAnyThread()
{
    if (OnMainThread()) {
        Close();
        return;
    }
    int fd;
    {
        std::lock_guard lock(m_lock);
        fd = m_fd;
        if (fd < 0) return;
        if (!m_shutDown) ::shutdown(fd, SHUT_RDWR);
        m_shutDown = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this, fd] {
            if (SocketHandle() == fd) Close();
        },
        Qt::QueuedConnection);
}

int TBCustomWinSocket::SendBuf(const void* buf, int count)
{
    ssize_t n;
    int code;
    {
        std::lock_guard lock(m_lock);
        if (m_fd < 0 || m_shutDown || !m_connected) return -2;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; MSG_DONTWAIT keeps even a
        // blocking socket from waiting here.
        n = ::send(m_fd, buf, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
        code = errno;
    }
    if (n >= 0) return static_cast<int>(n);
    if (WouldBlock(code)) {
        // The next write notification calls Write, which flushes pending bytes or raises seWrite.
        RearmWrite();
        return -1;
    }
    HardError(eeSend, code, "send");
    return -2;
}

int TBCustomWinSocket::ReceiveBuf(void* buf, int count)
{
    ssize_t n;
    int code;
    {
        std::lock_guard lock(m_lock);
        if (m_fd < 0 || m_shutDown || !m_connected) return 0;
        n = ::recv(m_fd, buf, static_cast<size_t>(count), MSG_DONTWAIT);
        code = errno;
    }
    // Every read attempt, even one that would block, lets read notifications resume after a
    // disarm.
    RearmRead();
    if (n >= 0) return static_cast<int>(n);
    if (WouldBlock(code)) return -1;
    HardError(eeReceive, code, "recv");
    return -1;
}

int TBCustomWinSocket::ReceiveLength()
{
    std::lock_guard lock(m_lock);
    if (m_fd < 0 || m_shutDown || !m_connected) return 0;
    int pending = 0;
    // FIONREAD gives the bytes queued for receiving.
    if (::ioctl(m_fd, FIONREAD, &pending) != 0) return -2;
    return pending;
}

std::string TBCustomWinSocket::LocalAddress()
{
    std::lock_guard lock(m_lock);
    if (m_fd < 0) return {};
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET)
        return {};
    if (local.sin_addr.s_addr == 0) return {};
    char text[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) ? std::string(text) : std::string();
}

bool TBCustomWinSocket::WaitReadable(int ms)
{
    const int fd = SocketHandle();
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A time-out or poll error gives false; a peer's close counts as readable.
    return ::poll(&p, 1, ms) > 0;
}

void TBCustomWinSocket::Close()
{
    DoClose(false, true);
}

void TBCustomWinSocket::ResetClose()
{
    DoClose(true, true);
}

void TBCustomWinSocket::DoClose(bool reset, bool fireEvent)
{
    // A pending lookup is aborted even when no handle is open.
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (!IsOpen()) return;
    if (fireEvent) Event(seDisconnect);
    // Notifiers may be on the call stack (this can run from their own activation).
    for (QSocketNotifier* n : {m_readNotifier, m_writeNotifier}) {
        if (!n) continue;
        n->setEnabled(false);
        n->deleteLater();
    }
    m_readNotifier = m_writeNotifier = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (m_fd >= 0) {
            // reset true makes close send a reset instead of an orderly close.
            SetLinger(m_fd, reset);
            ::close(m_fd);
        }
        m_fd = -1;
        m_shutDown = false;
        m_connected = false;
    }
    m_connecting = false;
    m_address.clear();
    m_pendingSend.clear();
}

void TBCustomWinSocket::Accept() {}

void TBCustomWinSocket::Connect()
{
    // Reads are watched only from here on.
    m_connected = true;
    if (m_readNotifier) m_readNotifier->setEnabled(true);
    Event(seConnect);
}

void TBCustomWinSocket::Disconnect()
{
    Close();
}

void TBCustomWinSocket::Read()
{
    Event(seRead);
}

void TBCustomWinSocket::Write()
{
    // With nothing pending, the handler is asked for data through seWrite; otherwise pending bytes
    // are sent and erased until a send returns 0 or less, and a would-block has already rearmed
    // writes for the rest.
    if (m_pendingSend.empty()) {
        Event(seWrite);
        return;
    }
    while (!m_pendingSend.empty()) {
        const int n = SendBuf(m_pendingSend.data(), static_cast<int>(m_pendingSend.size()));
        if (n <= 0) return;
        m_pendingSend.erase(0, static_cast<std::size_t>(n));
    }
}

void TBCustomWinSocket::Event(TSocketEvent event)
{
    if (OnSocketEvent) OnSocketEvent(this, event);
}

bool TBCustomWinSocket::Error(TErrorEvent event, int& errorCode)
{
    // A handler sets the code to 0 to mark the error handled.
    if (OnErrorEvent) OnErrorEvent(this, event, errorCode);
    return errorCode != 0;
}

// ---------------------------------------------------------------- TBClientWinSocket

void TBClientWinSocket::SetClientType(TClientType type)
{
    // Setting the same type is allowed even while open.
    if (type == m_clientType) return;
    if (IsOpen() || Connected()) throw ESocketError("Can't change value while socket is active");
    m_clientType = type;
}

void TBClientWinSocket::Open(const std::string& host, const std::string& address, const std::string& service,
                             int port)
{
    if (IsOpen()) throw ESocketError("Socket already open");
    // A non-empty address wins over the host; either is trimmed.
    const std::string name = TrimText(address.empty() ? host : address);
    if (name.empty()) throw ESocketError("No address specified");
    const bool blocking = m_clientType == ctBlocking;
    CreateHandle(blocking);

    if (blocking) {
        std::string dotted = name;
        Event(seLookup);
        // A dotted IPv4 name skips resolution; any other name goes through ResolveHostName in the
        // call.
        if (!IsIPv4Address(name) && !ResolveHostName(name, dotted)) {
            int code = EHOSTUNREACH;
            const bool unhandled = Error(eeLookup, code);
            Close();
            if (unhandled) throw ESocketError(SocketErrorText(EHOSTUNREACH, "gethostbyname"));
            return;
        }
        // Port 0 with a service name takes the port from the tcp service entry.
        if (port == 0 && !service.empty()) {
            if (servent* s = ::getservbyname(service.c_str(), "tcp"))
                port = ntohs(static_cast<uint16_t>(s->s_port));
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, dotted.c_str(), &to.sin_addr);
        m_address = dotted;
        Event(seConnecting);
        // A blocking connect waits in this call; on failure the original errno goes into the
        // exception even if the handler changed code.
        if (::connect(SocketHandle(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            int code = errno;
            const int original = code;
            const bool unhandled = Error(eeConnect, code);
            Close();
            if (unhandled) throw ESocketError(SocketErrorText(original, "connect"));
            return;
        }
        Connect();
        return;
    }

    WatchHandle();
    if (IsIPv4Address(name)) {
        // Dotted input skips the lookup and its seLookup event.
        LookupDone(0, name, service, port);
        return;
    }
    Event(seLookup);
    // m_lookupId lets DoClose abort the lookup; the first IPv4 result is used, and none at all
    // becomes EHOSTUNREACH.
    m_lookupId = QHostInfo::lookupHost(QString::fromStdString(name), this,
                                       [this, service, port](const QHostInfo& info) {
                                           m_lookupId = -1;
                                           std::string found;
                                           for (const QHostAddress& a : info.addresses()) {
                                               if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                                                   found = a.toString().toStdString();
                                                   break;
                                               }
                                           }
                                           LookupDone(found.empty() ? EHOSTUNREACH : 0, found, service, port);
                                       });
}

void TBClientWinSocket::LookupDone(int error, const std::string& address, const std::string& service,
                                   int port)
{
    // Here an unknown service name is a lookup failure.
    if (error == 0 && port == 0 && !service.empty()) {
        if (servent* s = ::getservbyname(service.c_str(), "tcp"))
            port = ntohs(static_cast<uint16_t>(s->s_port));
        else
            error = EHOSTUNREACH;
    }
    if (error != 0) {
        int code = error;
        const bool unhandled = Error(eeLookup, code);
        Close();
        // Logged, not thrown: this can run from the event loop.
        if (unhandled) ReportUnhandled(SocketErrorText(error, "ASync Lookup"));
        return;
    }
    StartConnect(address, port);
}

void TBClientWinSocket::Connect()
{
    TBCustomWinSocket::Connect();
}

// ---------------------------------------------------------------- components

void TBAbstractSocket::SetActive(bool active)
{
    // Closing also ends a connect or a lookup still under way (Active only turns true on connect).
    if (!active || !m_active) DoActivate(active);
}

void TBCustomSocket::Event(TBCustomWinSocket* socket, TSocketEvent event)
{
    switch (event) {
        case seLookup:
            if (OnLookup) OnLookup(this, socket);
            break;
        case seConnecting:
            if (OnConnecting) OnConnecting(this, socket);
            break;
        case seConnect:
            // Active turns true only on connect or listen, and false on disconnect.
            m_active = true;
            if (OnConnect) OnConnect(this, socket);
            break;
        case seListen:
            m_active = true;
            break;
        case seDisconnect:
            m_active = false;
            if (OnDisconnect) OnDisconnect(this, socket);
            break;
        case seAccept:
            break;
        case seWrite:
            if (OnWrite) OnWrite(this, socket);
            break;
        case seRead:
            if (OnRead) OnRead(this, socket);
            break;
    }
}

void TBCustomSocket::Error(TBCustomWinSocket* socket, TErrorEvent event, int& errorCode)
{
    if (OnError) OnError(this, socket, event, errorCode);
}

TBClientSocket::TBClientSocket(QObject* owner) : TBCustomSocket(owner), m_clientSocket(new TBClientWinSocket)
{
    // Parented so Qt deletes it with the component; its handlers forward into this component's
    // Event and Error.
    m_clientSocket->setParent(this);
    m_clientSocket->OnSocketEvent = [this](TBCustomWinSocket* s, TSocketEvent e) { Event(s, e); };
    m_clientSocket->OnErrorEvent = [this](TBCustomWinSocket* s, TErrorEvent e, int& code) {
        Error(s, e, code);
    };
}

TBClientSocket::~TBClientSocket()
{
    // Handlers are detached before the reset close, so no event reaches a component being
    // destroyed.
    m_clientSocket->OnSocketEvent = nullptr;
    m_clientSocket->OnErrorEvent = nullptr;
    m_clientSocket->ResetClose();
}

void TBClientSocket::SetClientType(TClientType type)
{
    // Checked here too, since the component may still be Active.
    if (type != m_clientSocket->ClientType() && (m_active || m_clientSocket->IsOpen()))
        throw ESocketError("Can't change value while socket is active");
    m_clientSocket->SetClientType(type);
}

void TBClientSocket::DoActivate(bool active)
{
    if (active) {
        m_clientSocket->Open(m_host, m_address, m_service, m_port);
        return;
    }
    m_clientSocket->ResetClose();
    // Cleared here as well, since ResetClose fires no disconnect event when no handle was open.
    m_active = false;
}
