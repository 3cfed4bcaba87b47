#include "SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace {

// Starts the job and waits for it; taken(job) runs when it finishes in time. The job deletes itself
// when it finishes, also after a time-out: the loop it would have woken is gone by then, and with it
// the connection, so nothing of this call is touched late.
TSecretStore::TResult Run(QKeychain::Job* job, int timeoutMs,
                          const std::function<void(QKeychain::Job*)>& taken = {})
{
    if (!QCoreApplication::instance()) {
        delete job;
        return TSecretStore::TResult::Unavailable;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        finished = true;
        error = done->error();
        if (taken && error == QKeychain::NoError) taken(done);
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) return TSecretStore::TResult::Unavailable;
    switch (error) {
        case QKeychain::NoError:
            return TSecretStore::TResult::Ok;
        case QKeychain::EntryNotFound:
            return TSecretStore::TResult::NotFound;
        default:
            return TSecretStore::TResult::Unavailable;
    }
}

}  // namespace

TSecretStore& TSecretStore::System()
{
    static TKeychainSecretStore store(QStringLiteral("KestrixCargodex"));
    return store;
}

TKeychainSecretStore::TKeychainSecretStore(QString service, int timeoutMs)
    : m_service(std::move(service)), m_timeoutMs(timeoutMs)
{
}

TSecretStore::TResult TKeychainSecretStore::Read(const QString& key, QString& secret)
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    // The text is taken while the job still exists: it deletes itself right after finishing.
    return Run(job, m_timeoutMs, [&secret](QKeychain::Job* done) {
        secret = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
    });
}

TSecretStore::TResult TKeychainSecretStore::Write(const QString& key, const QString& secret)
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(secret);
    const TResult result = Run(job, m_timeoutMs);
    return result == TResult::NotFound ? TResult::Unavailable : result;
}

TSecretStore::TResult TKeychainSecretStore::Remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const TResult result = Run(job, m_timeoutMs);
    return result == TResult::NotFound ? TResult::Ok : result;
}
