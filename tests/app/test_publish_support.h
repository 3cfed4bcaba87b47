#pragma once
// Shared by the publishing suites: a private copy of the delivered cache file, and a way to act
// on a modal window once its own event loop runs.
#include "CacheDb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline QString PublishBinDir()
{
    const QString bin = qEnvironmentVariable("KX_BIN_DIR");
    return bin.isEmpty() ? QCoreApplication::applicationDirPath() : bin;
}

// The delivered CustDateFile.db, copied, as the process's cache for the fixture's lifetime.
class TCacheCopy {
public:
    TCacheCopy()
    {
        m_path = m_dir.filePath(QStringLiteral("CustDateFile.db"));
        m_ok = m_dir.isValid() && QFile::copy(PublishBinDir() + QStringLiteral("/CustDateFile.db"), m_path);
        CloseCacheDb();
        SetCacheDbPath(m_path.toStdString());
    }
    ~TCacheCopy() { CloseCacheDb(); }
    TCacheCopy(const TCacheCopy&) = delete;
    TCacheCopy& operator=(const TCacheCopy&) = delete;

    bool Ok() const { return m_ok; }
    const QTemporaryDir& Dir() const { return m_dir; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_ok = false;
};

// Runs `action` on the first visible modal window of type T other than `except`, from within its
// event loop. A window that never comes fails the test after a few seconds; whatever modal window
// is up then is closed, so that a broken flow ends instead of hanging.
template <class T>
void OnModal(std::function<void(T*)> action, QWidget* except = nullptr)
{
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(5000);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, action, except] {
        QWidget* modal = QApplication::activeModalWidget();
        T* window = dynamic_cast<T*>(modal);
        if (window && window != except && window->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(window);
            return;
        }
        if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the expected modal window did not come";
            if (modal) modal->close();
        }
    });
    timer->start(5);
}
