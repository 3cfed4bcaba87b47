/*
 * Runs one task exchange on an already connected socket. The request frame is written in pieces,
 * then the reply is read until its length prefix, parsed by CutFrame, says the image is complete.
 * Execute turns the outcome into the exchange's error code. RunTaskExchange calls it on the
 * caller's thread, while TTaskCommonThread can run it on its own thread, joined by WaitFor or the
 * destructor. Both loops give up on the time-out or once channelUp reports false.
 */
#include "TaskThreadUnit.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>

#include "FrameCutter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole elapsed seconds, rounded, have reached the time-out.
bool TimedOut(Clock::time_point start, int timeoutSec)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Example: with a 5 s time-out, 4.5 s elapsed rounds to 5 and already counts; a time-out of 0
    // or less fails at once.
    return std::lround(seconds) >= timeoutSec;
}

bool Send(TTaskExchange& x)
{
    const auto start = Clock::now();
    std::size_t sent = 0;
    const std::string& frame = x.requestData;
    while (sent < frame.size()) {
        if (TimedOut(start, x.timeoutSec) || (x.channelUp && !x.channelUp())) return false;
        const std::size_t piece = std::min<std::size_t>(TTaskCommonThread::kSendPiece, frame.size() - sent);
        // MSG_NOSIGNAL turns a peer reset into an error return instead of SIGPIPE; a short send
        // just advances the offset.
        const ssize_t n = ::send(x.socket, frame.data() + sent, piece, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool Receive(TTaskExchange& x)
{
    const TFrameLimits limits{TTaskCommonThread::kMaxPrefixWithoutCr, TTaskCommonThread::kMaxResponse, true};
    const auto start = Clock::now();
    std::string buffer;
    std::size_t imageLength = 0;
    bool lengthKnown = false;
    int wait = 5;  // the node needs a moment before anything can be there
    for (;;) {
        if (TimedOut(start, x.timeoutSec) || (x.channelUp && !x.channelUp())) return false;
        pollfd p{x.socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        // Only the first poll waits 5 ms; later rounds wait 1 ms, so the time-out and channelUp
        // are checked about every millisecond.
        wait = 1;
        if (ready < 0 && errno != EINTR) return false;
        int pending = 0;
        if (::ioctl(x.socket, FIONREAD, &pending) != 0) return false;
        if (pending == 0) {
            // Readable with nothing pending: the node closed the connection, nothing more will come.
            if (ready > 0) return false;
            continue;
        }
        const std::size_t old = buffer.size();
        buffer.resize(old + static_cast<std::size_t>(pending));
        const ssize_t n = ::recv(x.socket, buffer.data() + old, static_cast<std::size_t>(pending), 0);
        // A read shorter than the pending count is treated as a failure.
        if (n < pending) return false;

        if (!lengthKnown) {
            const TFrameCut cut = CutFrame(buffer, limits);
            if (cut.status == TFrameStatus::Bad) return false;
            if (cut.prefixLength == 0) continue;  // no CR yet
            lengthKnown = true;
            imageLength = cut.imageLength;
            // The prefix is removed, so the buffer holds only image bytes and can be compared with
            // imageLength.
            buffer.erase(0, cut.prefixLength);
            buffer.reserve(imageLength);
        }
        if (buffer.size() >= imageLength) {
            buffer.resize(imageLength);  // anything after the frame is not ours
            x.responseData = std::move(buffer);
            return true;
        }
    }
}

}  // namespace

TTaskCommonThread::~TTaskCommonThread()
{
    // Joining here keeps the thread from running past the object whose m_exchange it writes.
    WaitFor();
}

void TTaskCommonThread::Start()
{
    m_thread = std::thread([this] { Execute(m_exchange); });
}

void TTaskCommonThread::WaitFor()
{
    if (m_thread.joinable()) m_thread.join();
}

void TTaskCommonThread::Execute(TTaskExchange& x)
{
    try {
        x.responseData.clear();
        if (!Send(x)) {
            x.errorCode = TTaskExchange::SendFailed;
            return;
        }
        x.errorCode = Receive(x) ? TTaskExchange::Ok : TTaskExchange::ReceiveFailed;
    } catch (const std::exception&) {
        x.responseData.clear();
        x.errorCode = TTaskExchange::Exception;
    }
}

int RunTaskExchange(TTaskExchange& exchange)
{
    TTaskCommonThread::Execute(exchange);
    return exchange.errorCode;
}
