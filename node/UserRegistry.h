#pragma once
// The middleware's own user registry: who may log in on the message channel and authenticate
// tasks. Ids compare case-insensitively. Passwords are kept only as salted SHA-256 digests.
// Persisted in the LDB file in a table that client SQL cannot reach. Thread-safe.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "Ldb.h"

struct TMiddlewareUser {
    std::string id;
    std::string name;
    std::int32_t type = 1;
    std::string attr;
    std::string desc;
};

class TUserRegistry {
public:
    bool Open(const std::string& databasePath, std::string& error);

    // Adds the user or, when present, sets his password and profile (the service account).
    bool Ensure(const TMiddlewareUser& user, const std::string& password);
    enum class AddResult { Added, Exists, Failed };
    AddResult Add(const TMiddlewareUser& user, const std::string& password);
    // Renames (user.id may differ from oldId) and changes password and profile; false when oldId
    // is unknown or the new id belongs to someone else.
    bool Update(const std::string& oldId, const TMiddlewareUser& user, const std::string& password);
    std::optional<TMiddlewareUser> Find(const std::string& id) const;
    // The user when the password is his.
    std::optional<TMiddlewareUser> Verify(const std::string& id, const std::string& password) const;

private:
    struct Entry {
        TMiddlewareUser user;
        std::string salt;    // hex
        std::string digest;  // hex SHA-256 of salt bytes + password bytes
    };
    static std::string Key(const std::string& id);
    static Entry MakeEntry(const TMiddlewareUser& user, const std::string& password);
    bool Store(const Entry& e, const std::string& oldKey);

    mutable std::mutex m_mutex;
    TLdb m_db;
    std::unordered_map<std::string, Entry> m_users;
};
