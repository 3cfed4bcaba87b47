#pragma once
// The event-driven TCP client socket that carries the message channel.
//
// TBCustomWinSocket wraps one IPv4 stream socket. Its notifications (connect, read, write, close)
// and its events run on the thread that created it (the main thread), driven by QSocketNotifier;
// host names are looked up asynchronously. SendBuf, ReceiveBuf, ReceiveLength, LocalAddress,
// WaitReadable and CloseFromAnyThread may be called from any thread and serialise on the socket's
// lock. A failure noticed on another thread shuts the connection down there; the error and
// disconnect events still follow on the main thread.
//
// Like the platform socket it stands for, read and write notifications are edge-like: a read
// notification is not repeated until the pending bytes have been read, a write notification comes
// after connecting and after a send that would have blocked.
#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

class QSocketNotifier;

enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };
enum TSocketEvent { seLookup, seConnecting, seConnect, seDisconnect, seListen, seAccept, seWrite, seRead };
enum TClientType { ctNonBlocking, ctBlocking };

class ESocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TBCustomWinSocket : public QObject {
public:
    using TSocketEventProc = std::function<void(TBCustomWinSocket* socket, TSocketEvent event)>;
    using TSocketErrorProc =
        std::function<void(TBCustomWinSocket* socket, TErrorEvent event, int& errorCode)>;

    // Receive buffer of the handles this socket creates.
    static constexpr int kReceiveBufferBytes = 32768;

    TBCustomWinSocket();
    ~TBCustomWinSocket() override;  // closes gracefully, without events

    // Bytes sent; -1 when the send would block; -2 when not connected or on a hard error.
    int SendBuf(const void* buf, int count);
    // Bytes read; 0 when not connected (or the peer closed); -1 when the read would block or failed.
    int ReceiveBuf(void* buf, int count);
    // Bytes waiting; 0 when not connected; -2 when the count cannot be read.
    int ReceiveLength();
    // Local IPv4 address as dotted text; empty when there is none.
    std::string LocalAddress();
    // Waits up to ms for bytes (or the peer's close) to be readable; true when ready.
    bool WaitReadable(int ms);
    // Shuts the connection down from any thread; the close and its events follow on the main thread.
    void CloseFromAnyThread();

    bool Connected() const { return m_connected.load(); }
    int SocketHandle() const;
    bool IsOpen() const;

    // Main thread. Graceful close: lingering off. Cancels a pending lookup, fires the disconnect
    // event when a handle is open, closes the handle, forgets the address, drops pending sends.
    void Close();
    // Main thread. Reset close: lingering on with time-out 0, so the connection is reset at once.
    void ResetClose();

    TSocketEventProc OnSocketEvent;
    TSocketErrorProc OnErrorEvent;

protected:
    // Notifications, in slot order.
    virtual void Accept();
    virtual void Connect();
    virtual void Disconnect();
    virtual void Read();
    virtual void Write();

    void Event(TSocketEvent event);
    // Gives the error to the handler; true when the handler left the code nonzero.
    bool Error(TErrorEvent event, int& errorCode);
    void DoClose(bool reset, bool fireEvent);
    // Creates the handle: IPv4 stream, no-delay, receive buffer.
    void CreateHandle(bool blocking);
    void WatchHandle();  // notifiers, non-blocking sockets only
    void StartConnect(const std::string& address, int port);
    void HardError(TErrorEvent event, int code, const char* api);
    void RearmRead();
    void RearmWrite();
    void ReadActivated();
    void WriteActivated();
    bool OnMainThread() const;

    mutable std::mutex m_lock;
    int m_fd = -1;
    std::atomic<bool> m_connected{false};
    bool m_connecting = false;
    bool m_shutDown = false;  // shut down from another thread, close pending
    std::atomic<bool> m_readDisarmed{false};
    std::atomic<bool> m_writeArmPosted{false};
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    int m_lookupId = -1;
    std::string m_address;
    std::string m_pendingSend;
};

class TBClientWinSocket : public TBCustomWinSocket {
public:
    TClientType ClientType() const { return m_clientType; }
    void SetClientType(TClientType type);
    // Main thread. Throws ESocketError "Socket already open", "Can't create new socket",
    // "No address specified", and for a blocking socket the connect failure.
    void Open(const std::string& host, const std::string& address, const std::string& service, int port);

protected:
    void Connect() override;

private:
    void LookupDone(int error, const std::string& address, const std::string& service, int port);

    TClientType m_clientType = ctNonBlocking;
};

// Component base: Active, host, address, port, service.
class TBAbstractSocket : public QObject {
public:
    using QObject::QObject;

    bool Active() const { return m_active; }
    // Opens or closes (reset close). Opening may throw ESocketError.
    void SetActive(bool active);
    std::string Host() const { return m_host; }
    void SetHost(const std::string& host) { m_host = host; }
    std::string Address() const { return m_address; }
    void SetAddress(const std::string& address) { m_address = address; }
    int Port() const { return m_port; }
    void SetPort(int port) { m_port = port; }
    std::string Service() const { return m_service; }
    void SetService(const std::string& service) { m_service = service; }

protected:
    virtual void Event(TBCustomWinSocket* socket, TSocketEvent event) = 0;
    virtual void Error(TBCustomWinSocket* socket, TErrorEvent event, int& errorCode) = 0;
    virtual void DoActivate(bool active) = 0;

    bool m_active = false;
    std::string m_host;
    std::string m_address;
    int m_port = 0;
    std::string m_service;
};

class TBCustomSocket : public TBAbstractSocket {
public:
    using TSocketNotifyEvent = std::function<void(QObject* sender, TBCustomWinSocket* socket)>;
    using TSocketErrorEvent =
        std::function<void(QObject* sender, TBCustomWinSocket* socket, TErrorEvent event, int& errorCode)>;
    using TBAbstractSocket::TBAbstractSocket;

    TSocketNotifyEvent OnLookup;
    TSocketNotifyEvent OnConnecting;
    TSocketNotifyEvent OnConnect;
    TSocketNotifyEvent OnDisconnect;
    TSocketNotifyEvent OnRead;
    TSocketNotifyEvent OnWrite;
    TSocketErrorEvent OnError;

protected:
    void Event(TBCustomWinSocket* socket, TSocketEvent event) override;
    void Error(TBCustomWinSocket* socket, TErrorEvent event, int& errorCode) override;
};

class TBClientSocket : public TBCustomSocket {
public:
    explicit TBClientSocket(QObject* owner = nullptr);
    ~TBClientSocket() override;

    TBClientWinSocket* Socket() const { return m_clientSocket; }
    TClientType ClientType() const { return m_clientSocket->ClientType(); }
    // Throws ESocketError "Can't change value while socket is active".
    void SetClientType(TClientType type);

protected:
    void DoActivate(bool active) override;

private:
    TBClientWinSocket* m_clientSocket;
};
