#pragma once
// The message channel's outgoing side: the request queue (64 slots; producers the main thread and
// the heartbeat thread, consumer the sender thread) and the sender thread, which frames each
// request in place and writes it to the socket in pieces of at most 32768 bytes. A request that
// cannot be sent is dropped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "ParcelQueue.h"

class TVxParcel;
class TBCustomWinSocket;

// "RequestId" of the message-channel requests; every one also carries the secure "SystemFlag"
// "Message_Request".
namespace RequestId {
constexpr std::int32_t Login = 1;
constexpr std::int32_t Heartbeat = 2;
constexpr std::int32_t Logout = 3;
constexpr std::int32_t BalanceQuery = 8888;
constexpr std::int32_t AddressBook = 9999;
}  // namespace RequestId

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
