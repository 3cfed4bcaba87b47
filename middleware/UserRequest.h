#pragma once
// The message channel's outgoing side: the request queue (64 slots; producers the main thread and
// the heartbeat thread, consumer the sender thread) and the sender thread, which frames each
// request in place and writes it to the socket in pieces of at most 32768 bytes. A request that
// cannot be sent is dropped. Every request carries the secure "SystemFlag" "Message_Request" and
// its "RequestId" (WireProtocol.h).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ParcelQueue.h"
#include "WireProtocol.h"

class TVxParcel;
class TBCustomWinSocket;

// A message-channel request: keyed with transferKey, "SystemFlag" and "RequestId" put; the
// request's own items follow. Throws only what TVxParcel's Put... throws.
std::unique_ptr<TVxParcel> NewMessageRequest(std::int32_t requestId, const std::string& transferKey);

class TRequestQueue : public TParcelQueue {
public:
    using TParcelQueue::TParcelQueue;
};

class TSendRequestThread {
public:
    static constexpr int kSendPiece = 32768;
    static constexpr int kIdleWaitMs = 50;

    // connectionUp: the connection's Connected flag.
    TSendRequestThread(TRequestQueue& queue, TBCustomWinSocket& socket, std::function<bool()> connectionUp);
    ~TSendRequestThread();  // terminates and waits

    void Start();
    void Terminate();
    void WaitFor();

private:
    void Execute();
    void Send(TVxParcel& request);

    TRequestQueue& m_queue;
    TBCustomWinSocket& m_socket;
    std::function<bool()> m_connectionUp;
    std::atomic<bool> m_terminated{false};
    std::thread m_thread;
};
