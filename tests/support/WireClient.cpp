/*
 * Implements the blocking wire client over one POSIX TCP socket. Connect opens the socket,
 * optionally bound to a chosen loopback source. SendRaw and Send write whole frames, and Receive
 * cuts frames out of m_buffer, refilling it through Fill until one is whole or the deadline
 * passes. ReceiveResponse and Exchange build on Receive, and WaitClosed drains until the peer
 * closes. m_buffer carries bytes past one frame into the next Receive, so Close clears it together
 * with the descriptor.
 */
#include "WireClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "FrameCutter.h"

bool TWireClient::Connect(int port, const std::string& source)
{
    // Closing first means a reconnect never keeps the old descriptor or bytes buffered from the
    // old connection.
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
            return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // The destination is always loopback; only the port varies.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

void TWireClient::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
}

bool TWireClient::SendRaw(std::string_view bytes)
{
    while (!bytes.empty()) {
        // send may write only part of the bytes, so the loop resumes from the unsent rest.
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE, so
        // the test gets false rather than being killed.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool TWireClient::Send(const TVxParcel& parcel)
{
    std::string frame;
    return parcel.SaveToFrame(frame) && SendRaw(frame);
}

// Does one poll, then at most one recv. A timeout, an error or an orderly close (recv returns 0)
// gives false; otherwise whatever arrived is appended, which may be less than a whole frame.
bool TWireClient::Fill(int timeoutMs)
{
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    m_buffer.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool TWireClient::Receive(TVxParcel& parcel, int timeoutMs)
{
    // One deadline covers the whole call: each refill waits only for what is left, so several
    // partial reads cannot stretch past timeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    TFrameLimits limits;
    limits.maxLength = 64 * 1024 * 1024;
    for (;;) {
        const TFrameCut cut = CutFrame(m_buffer, limits);
        // A malformed prefix fails at once, since more bytes could not repair it.
        if (cut.status == TFrameStatus::Bad) return false;
        if (cut.status == TFrameStatus::Complete) {
            const bool ok =
                parcel.LoadFromString(std::string_view(m_buffer).substr(cut.prefixLength, cut.imageLength));
            // The frame is removed even when it fails to load, so the next Receive starts at the
            // following frame.
            m_buffer.erase(0, cut.FrameEnd());
            // Every received parcel gets the transfer key the client was built with.
            parcel.SetTransferKey(m_key);
            return ok;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The frame is still incomplete, so this waits for more bytes within the time left; a
        // close or a timeout ends the call with false.
        if (left.count() <= 0 || !Fill(static_cast<int>(left.count()))) return false;
    }
}

bool TWireClient::ReceiveResponse(std::int32_t responseId, TVxParcel& parcel, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Receive(parcel, static_cast<int>(left.count()))) return false;
        // Messages with another ResponseId are dropped. The one deadline covers all of them, so a
        // stream of pushes cannot keep this loop running past timeoutMs.
        if (parcel.GetInteger("ResponseId") == responseId) return true;
    }
}

// Reads and discards any data until recv returns 0 or an error, either of which counts as closed.
// A connection that stays quiet until the deadline gives false.
bool TWireClient::WaitClosed(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
}

bool TWireClient::Exchange(const TVxParcel& request, TVxParcel& response, int timeoutMs)
{
    // The && short-circuits, so a failed send skips the receive. The response is simply the next
    // frame; it is not matched by ResponseId.
    return Send(request) && Receive(response, timeoutMs);
}
