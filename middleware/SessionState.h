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
