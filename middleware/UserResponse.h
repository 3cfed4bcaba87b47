#pragma once
// The message channel's incoming side: the receiver thread cuts frames out of the bytes that
// arrive and hands each non-empty parcel over; the response queue (512 slots) keeps them for the
// dispatcher on the main thread.
//
// Cutting rules: a decimal length up to the first CR (trimmed; empty, not a number, not positive or
// above the limit is a bad frame), then exactly that many bytes; more than 32 bytes without a CR is
// a bad frame. A bad frame discards the whole receive buffer, including any bytes after it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ParcelQueue.h"

class TVxParcel;
class TBCustomWinSocket;

class TResponseQueue : public TParcelQueue {
public:
    using TParcelQueue::TParcelQueue;
};

// Takes every complete frame from the front of buffer and appends its image to images. A bad frame
// clears the buffer and returns false; bytes of an incomplete frame stay.
bool CutMessageFrames(std::string& buffer, std::vector<std::string>& images, std::int64_t maxLength);

class TReceiveResponseThread {
public:
    static constexpr int kIdleWaitMs = 30;
    static constexpr int kFrameWaitMs = 1;

    using TDeliver = std::function<void(std::unique_ptr<TVxParcel> parcel)>;
    // connectionUp: the connection's Connected flag; transferKey: the key parcels are keyed with;
    // deliver: called on this thread with every parcel that has items.
    TReceiveResponseThread(TBCustomWinSocket& socket, std::function<bool()> connectionUp,
                           std::function<std::string()> transferKey, TDeliver deliver,
                           std::int64_t maxLength);
    ~TReceiveResponseThread();  // terminates and waits

    void Start();
    void Terminate();
    void WaitFor();

private:
    void Execute();
    void DeliverFrames();
    bool ReadPending();
    void WaitForBytes(int ms);

    TBCustomWinSocket& m_socket;
    std::function<bool()> m_connectionUp;
    std::function<std::string()> m_transferKey;
    TDeliver m_deliver;
    std::int64_t m_maxLength;
    std::string m_buffer;
    std::atomic<bool> m_terminated{false};
    std::thread m_thread;
};
