#pragma once
// The task exchange on a connected task socket: write the request frame, then read exactly one
// response frame, within the time-out; the caller waits for it.
//
// Limits on the response: more than 20 bytes without CR, a CR first, or a length that is not a
// positive decimal number up to 33554432 end the exchange. Bytes after the frame are discarded.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

struct TTaskExchange {
    enum Error { Ok = 0, SendFailed = 1, ReceiveFailed = 2, Exception = 3 };

    int socket = -1;
    std::string requestData;  // the whole frame
    int timeoutSec = 10;
    // Set for exchanges tied to the message channel: the exchange stops once it returns false.
    std::function<bool()> channelUp;

    int errorCode = Exception;
    std::string responseData;  // the response image, without its length prefix
};

class TTaskCommonThread {
public:
    static constexpr int kSendPiece = 4096;
    static constexpr std::size_t kMaxPrefixWithoutCr = 20;
    static constexpr std::int64_t kMaxResponse = 33554432;

    explicit TTaskCommonThread(TTaskExchange& exchange) : m_exchange(exchange) {}
    ~TTaskCommonThread();
    TTaskCommonThread(const TTaskCommonThread&) = delete;
    TTaskCommonThread& operator=(const TTaskCommonThread&) = delete;

    void Start();
    void WaitFor();

    // The exchange itself, on the calling thread.
    static void Execute(TTaskExchange& exchange);

private:
    TTaskExchange& m_exchange;
    std::thread m_thread;
};

// Runs an exchange and returns its error code. The caller waits for the exchange either way, so it
// runs on the calling thread: a thread per exchange only added its start-up and two wake-ups to
// every round trip. TTaskCommonThread runs one on a thread of its own where that is wanted.
int RunTaskExchange(TTaskExchange& exchange);
