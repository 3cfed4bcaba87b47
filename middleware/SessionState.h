#pragma once
// TSessionState: what the user connection knows of its session at run time: whether the message
// channel is up and the user logged in, the ids the server gave (session, public session,
// connection), the user's details from the login reply, the node address actually used and the
// hardware address of the adapter under the channel.
//
// Threads: written on the main thread (the flags also by the socket's event handling there); read
// from any thread. Flags and ids are atomic; texts are kept under the state's lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "ConnectionEvents.h"

// The user's details from a login reply.
struct TUserDetails {
    std::string userName;
    std::string userAttr;
    std::string userDesc;
    std::int32_t userType = 0;
};

class TSessionState {
public:
    std::atomic<bool> connected{false};
    std::atomic<bool> loggedIn{false};
    std::atomic<std::int64_t> sessionId{0};
    std::atomic<std::int64_t> publicSessionId{0};
    std::atomic<std::int64_t> connectionId{0};
    // What the user sees; set by the session on the main thread, read anywhere (callers may
    // refuse work at once while it is not Online).
    std::atomic<TConnectionState> state{TConnectionState::Offline};
    // The last failed login was refused by the server's reply (not lost, not unanswered).
    std::atomic<bool> lastLoginRefused{false};
    // The automatic re-login was refused; the reconnect stopped until the user logs in again.
    std::atomic<bool> reloginRefused{false};
    // The node said this channel's user logged in elsewhere. Set by the receiver thread as the
    // message arrives, so that a close noticed before it is dispatched never reconnects.
    std::atomic<bool> supplantArrived{false};

    TUserDetails UserDetails() const;
    void SetUserDetails(TUserDetails details);
    std::string ResolvedUserNodeAddress() const;
    void SetResolvedUserNodeAddress(const std::string& address);
    std::string AdapterAddress() const;
    void SetAdapterAddress(const std::string& address);
    // The server's ids are forgotten once the channel is gone.
    void ForgetIds();

private:
    mutable std::mutex m_lock;
    TUserDetails m_user;
    std::string m_resolvedUserNodeAddress;
    std::string m_adapterAddress;
};
