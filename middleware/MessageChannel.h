#pragma once
// TMessageChannel: the user connection's message channel itself: the client socket to the user
// node's message port, the request queue with the sender thread that writes it, and the receiver
// thread that cuts frames and hands every parcel to the connection's dispatcher.
//
// Threads: created, opened, closed and destroyed on the main thread, where the socket reports
// connect, disconnect and error. Queue and CloseFromAnyThread may be called from any thread (the
// heartbeat thread uses them). The socket is owned here; a replaced or cleaned-up socket is
// deleted later, since its own event may be what is running.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "UserResponse.h"

class TBClientSocket;
class TRequestQueue;
class TSendRequestThread;
class TVxParcel;

class TMessageChannel {
public:
    static constexpr int kRequestQueueSlots = 64;
    // Largest frame accepted on the message channel.
    static constexpr std::int64_t kMaxMessageFrame = 33554432;

    struct THandlers {
        std::function<void()> connected;
        std::function<void()> disconnected;
        std::function<void()> failed;  // socket error; the error counts as handled
    };

    // owner: parent of the socket; connectionUp: the connection's Connected flag, read by the
    // workers; transferKey: the key received parcels get; deliver: the dispatcher's entry, called
    // on the receiver thread.
    TMessageChannel(QObject& owner, std::function<bool()> connectionUp,
                    std::function<std::string()> transferKey, TReceiveResponseThread::TDeliver deliver);
    ~TMessageChannel();
    TMessageChannel(const TMessageChannel&) = delete;
    TMessageChannel& operator=(const TMessageChannel&) = delete;

    // Drops a socket left from before, then creates one and starts connecting to address:port.
    // False when the socket refused at once (the handlers then never hear of it).
    bool Open(const std::string& address, int port, THandlers handlers);
    // Closes the socket; errors while closing are only logged.
    void Close();
    // Detaches the handlers and closes the socket without raising anything: a connect attempt
    // given up.
    void Abandon();
    // Stops the workers, detaches, closes and deletes the socket (later).
    void Drop();
    bool HasSocket() const { return m_socket != nullptr; }
    // The socket's local IPv4 address; empty without a socket.
    std::string LocalAddress() const;
    // Any thread: closes the socket; the disconnect handling follows on the main thread.
    void CloseFromAnyThread();

    // The socket connected: start the sender and receiver threads.
    void StartWorkers();
    void StopWorkers();

    // Any thread. False when 64 requests wait; the request is then freed.
    bool Queue(std::unique_ptr<TVxParcel> request);
    void ClearRequests();

private:
    void Detach();

    QObject& m_owner;
    std::function<bool()> m_connectionUp;
    std::function<std::string()> m_transferKey;
    TReceiveResponseThread::TDeliver m_deliver;
    std::unique_ptr<TRequestQueue> m_requests;
    TBClientSocket* m_socket = nullptr;
    std::unique_ptr<TSendRequestThread> m_sender;
    std::unique_ptr<TReceiveResponseThread> m_receiver;
};
