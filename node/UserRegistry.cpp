/*
 * Keeps middleware users in memory, keyed by the lower-cased id, and mirrors each change to the
 * SQLite table kx_MiddlewareUser. Open loads the table once. Add, Update and Ensure build a new
 * entry with a fresh 16-byte random salt and a SHA-256 digest of salt plus password. They write
 * the entry in a transaction and change the map only after the write succeeds. One mutex guards
 * the map and the database, and Verify copies the entry under it but hashes outside it.
 */
#include "UserRegistry.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cctype>
#include <random>

namespace {

std::string Digest(const std::string& saltHex, const std::string& password)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    // The salt is stored as hex and decoded back to its raw bytes before hashing; the digest
    // returned is 64 hex characters.
    const QByteArray salt = QByteArray::fromHex(QByteArray::fromStdString(saltHex));
    h.addData(salt);
    h.addData(QByteArrayView(password.data(), static_cast<qsizetype>(password.size())));
    return h.result().toHex().toStdString();
}

bool SameText(const std::string& a, const std::string& b)
{
    // Length is public (fixed-size digests); the bytes are compared without an early exit.
    if (a.size() != b.size()) return false;
    unsigned diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string Column(sqlite3_stmt* s, int c)
{
    // A NULL column reads as an empty string; taking the byte count keeps any embedded zero bytes.
    const unsigned char* p = sqlite3_column_text(s, c);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(s, c)) : std::string();
}

void Bind(sqlite3_stmt* s, int i, const std::string& v)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the statement.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::string TUserRegistry::Key(const std::string& id)
{
    std::string k = id;
    // Letters are lower-cased byte by byte, so "Ann" and "ANN" share one key and cannot both be
    // registered.
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
    return k;
}

TUserRegistry::Entry TUserRegistry::MakeEntry(const TMiddlewareUser& user, const std::string& password)
{
    // There is one generator per thread, seeded once from random_device.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    QByteArray salt(16, '\0');
    // Each of the 16 salt bytes takes the low byte of one 64-bit draw.
    for (auto& b : salt) b = static_cast<char>(rng());
    Entry e{user, salt.toHex().toStdString(), {}};
    e.digest = Digest(e.salt, password);
    return e;
}

bool TUserRegistry::Open(const std::string& databasePath, std::string& error)
{
    std::lock_guard lock(m_mutex);
    if (!m_db.Open(databasePath) ||
        !m_db.Exec(
            "CREATE TABLE IF NOT EXISTS kx_MiddlewareUser (IdKey TEXT PRIMARY KEY, Id TEXT, Name TEXT, "
            "Type INTEGER, Attr TEXT, Descr TEXT, Salt TEXT, Digest TEXT)")) {
        error = m_db.LastError();
        return false;
    }
    TLdbStatement s = m_db.Prepare("SELECT Id, Name, Type, Attr, Descr, Salt, Digest FROM kx_MiddlewareUser");
    if (!s) {
        error = m_db.LastError();
        return false;
    }
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        Entry e;
        e.user.id = Column(s.get(), 0);
        e.user.name = Column(s.get(), 1);
        e.user.type = sqlite3_column_int(s.get(), 2);
        e.user.attr = Column(s.get(), 3);
        e.user.desc = Column(s.get(), 4);
        e.salt = Column(s.get(), 5);
        e.digest = Column(s.get(), 6);
        // Rows are loaded into the map under their id's key; a later row with the same key
        // replaces an earlier one.
        m_users[Key(e.user.id)] = std::move(e);
    }
    return true;
}

bool TUserRegistry::Store(const Entry& e, const std::string& oldKey)
{
    if (!m_db.Begin()) return false;
    // With an old key, the old row is deleted in the same transaction as the insert, so a rename
    // commits the deletion and the new row together.
    if (!oldKey.empty()) {
        TLdbStatement del = m_db.Prepare("DELETE FROM kx_MiddlewareUser WHERE IdKey = ?");
        if (!del) return m_db.Rollback(), false;
        Bind(del.get(), 1, oldKey);
        sqlite3_step(del.get());
    }
    TLdbStatement s = m_db.Prepare(
        "INSERT OR REPLACE INTO kx_MiddlewareUser (IdKey, Id, Name, Type, Attr, Descr, Salt, Digest) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (!s) return m_db.Rollback(), false;
    Bind(s.get(), 1, Key(e.user.id));
    Bind(s.get(), 2, e.user.id);
    Bind(s.get(), 3, e.user.name);
    sqlite3_bind_int(s.get(), 4, e.user.type);
    Bind(s.get(), 5, e.user.attr);
    Bind(s.get(), 6, e.user.desc);
    Bind(s.get(), 7, e.salt);
    Bind(s.get(), 8, e.digest);
    // Any failure after Begin rolls back and returns false; updating the map is left to the
    // callers.
    if (sqlite3_step(s.get()) != SQLITE_DONE) return m_db.Rollback(), false;
    return m_db.Commit();
}

bool TUserRegistry::Ensure(const TMiddlewareUser& user, const std::string& password)
{
    std::lock_guard lock(m_mutex);
    // The user is written whether or not he already exists, replacing his row and his password.
    Entry e = MakeEntry(user, password);
    if (!Store(e, {})) return false;
    m_users[Key(user.id)] = std::move(e);
    return true;
}

TUserRegistry::AddResult TUserRegistry::Add(const TMiddlewareUser& user, const std::string& password)
{
    std::lock_guard lock(m_mutex);
    if (user.id.empty()) return AddResult::Failed;
    if (m_users.count(Key(user.id))) return AddResult::Exists;
    Entry e = MakeEntry(user, password);
    if (!Store(e, {})) return AddResult::Failed;
    m_users[Key(user.id)] = std::move(e);
    return AddResult::Added;
}

bool TUserRegistry::Update(const std::string& oldId, const TMiddlewareUser& user, const std::string& password)
{
    std::lock_guard lock(m_mutex);
    const std::string oldKey = Key(oldId), newKey = Key(user.id);
    if (user.id.empty() || !m_users.count(oldKey)) return false;
    // An empty new id, a missing old user, or a new key held by another user is refused. The same
    // id in a different case keeps its key and is written over its own row.
    if (newKey != oldKey && m_users.count(newKey)) return false;
    Entry e = MakeEntry(user, password);
    if (!Store(e, oldKey)) return false;
    m_users.erase(oldKey);
    m_users[newKey] = std::move(e);
    return true;
}

std::optional<TMiddlewareUser> TUserRegistry::Find(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_users.find(Key(id));
    if (it == m_users.end()) return std::nullopt;
    return it->second.user;
}

std::optional<TMiddlewareUser> TUserRegistry::Verify(const std::string& id, const std::string& password) const
{
    // The entry is copied under the lock and hashed outside it, so other callers do not wait on
    // the digest; an unknown id returns nothing without hashing.
    Entry e;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_users.find(Key(id));
        if (it == m_users.end()) return std::nullopt;
        e = it->second;
    }
    if (!SameText(Digest(e.salt, password), e.digest)) return std::nullopt;
    return e.user;
}
