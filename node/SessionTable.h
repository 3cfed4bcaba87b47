#pragma once
// Message channels and the sessions logged in on them. A session lives exactly as long as its
// channel stays logged in: logout, supplant or a dropped channel ends it. The event loop changes
// the table; worker threads authenticate tasks against it and set channel properties.
// Thread-safe.
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

class TSessionTable {
public:
    // Registers a new channel; returns its connection id (positive, never reused while live).
    std::int64_t OpenChannel();
    // Ends the channel and its session.
    void CloseChannel(std::int64_t connectionId);
    std::int64_t PublicSessionId(std::int64_t connectionId) const;

    struct Login {
        std::int64_t sessionId = 0;
        std::int64_t publicSessionId = 0;
        std::int64_t supplantedConnection = 0;  // an older channel of the same user, now logged out
    };
    // Logs the channel in as `user` (replacing a session the channel had). When `exclusive`, an
    // older session of the same user on another channel ends.
    Login LogIn(std::int64_t connectionId, const std::string& user, bool exclusive);
    bool LogOut(std::int64_t connectionId, std::int64_t sessionId);
    // The channel is logged in with this session id.
    bool IsSessionOf(std::int64_t connectionId, std::int64_t sessionId) const;

    // True when `user` has a live session whose session id or public session id is `sessionId`;
    // `connectionId` then names its channel.
    bool Authenticate(const std::string& user, std::int64_t sessionId,
                      std::int64_t* connectionId = nullptr) const;
    // Only the channel's own session may tag it.
    bool SetIntProp(std::int64_t connectionId, std::int64_t callerConnection, std::int32_t value);
    std::vector<std::int64_t> ChannelsWithIntProp(std::int32_t value) const;
    // The channels `user` is logged in on.
    std::vector<std::int64_t> ChannelsOfUser(const std::string& user) const;

    std::size_t ChannelCount() const;
    std::size_t SessionCount() const;

private:
    struct Channel {
        std::int64_t publicSessionId = 0;
        std::int64_t sessionId = 0;  // 0 = not logged in
        std::string userKey;         // lower-case user id while logged in
        bool hasIntProp = false;
        std::int32_t intProp = 0;
    };
    std::int64_t NewId();
    static std::string Key(const std::string& user);
    void EndSession(std::int64_t connectionId, Channel& ch);

    mutable std::mutex m_mutex;
    std::mt19937_64 m_rng{std::random_device{}()};
    std::unordered_map<std::int64_t, Channel> m_channels;
    // session id or public session id -> connection id
    std::unordered_map<std::int64_t, std::int64_t> m_bySession;
    // user key -> connection ids of the user's sessions
    std::unordered_multimap<std::string, std::int64_t> m_byUser;
};
