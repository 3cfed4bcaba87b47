#pragma once
// A keyring in memory for the login store's suites: it answers or, switched off, behaves like a
// session without one (every call Unavailable, nothing changes).
#include "SecretStore.h"

#include <QHash>

class TFakeSecretStore : public TSecretStore {
public:
    explicit TFakeSecretStore(bool answers = true) : m_answers(answers) {}

    void SetAnswers(bool answers) { m_answers = answers; }
    const QHash<QString, QString>& Entries() const { return m_entries; }

    TResult Read(const QString& key, QString& secret) override
    {
        if (!m_answers) return TResult::Unavailable;
        const auto found = m_entries.constFind(key);
        if (found == m_entries.cend()) return TResult::NotFound;
        secret = *found;
        return TResult::Ok;
    }
    TResult Write(const QString& key, const QString& secret) override
    {
        if (!m_answers) return TResult::Unavailable;
        m_entries.insert(key, secret);
        return TResult::Ok;
    }
    TResult Remove(const QString& key) override
    {
        if (!m_answers) return TResult::Unavailable;
        m_entries.remove(key);
        return TResult::Ok;
    }

private:
    bool m_answers;
    QHash<QString, QString> m_entries;
};
