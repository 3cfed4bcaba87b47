#pragma once
// Secrets kept outside the program's own files, in the desktop's keyring (Secret Service or
// KWallet). Behind an interface, so that the login store can fall back to its own file when no
// keyring answers and tests can put a fake in its place.
//
// The keyring's calls are asynchronous; these wait for them in a local event loop, at most
// kTimeoutMs, so an unresponsive keyring costs the user a short pause and never a hang. A keyring
// that does not answer in time counts as none.

#include <QString>

class TSecretStore {
public:
    enum class TResult {
        Ok,
        NotFound,     // the keyring answered and holds nothing under the key
        Unavailable,  // no keyring, access refused, or no answer in time
    };

    virtual ~TSecretStore() = default;

    virtual TResult Read(const QString& key, QString& secret) = 0;
    virtual TResult Write(const QString& key, const QString& secret) = 0;
    // Nothing under the key counts as removed (Ok).
    virtual TResult Remove(const QString& key) = 0;

    // The desktop keyring under the program's service name, for the whole process.
    static TSecretStore& System();
};

// The desktop keyring through QtKeychain.
class TKeychainSecretStore : public TSecretStore {
public:
    static constexpr int kTimeoutMs = 2000;

    explicit TKeychainSecretStore(QString service, int timeoutMs = kTimeoutMs);

    TResult Read(const QString& key, QString& secret) override;
    TResult Write(const QString& key, const QString& secret) override;
    TResult Remove(const QString& key) override;

private:
    QString m_service;
    int m_timeoutMs;
};
