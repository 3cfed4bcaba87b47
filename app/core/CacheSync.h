#pragma once
// TCacheSync: keeps the cache's mirror current without making anyone wait. After a login (and
// after every reconnect) Start runs the catch-up (CacheLoader's RunCacheSync) on a worker thread
// with a cache connection of its own, reports its progress as a status text and its end on the
// main thread. The window reads the cache meanwhile.
//
// It also checks the cache file at start: a damaged file is set aside under a dated name and
// replaced by the delivered copy, which the next catch-up fills again.
#include "CacheLoader.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class TCacheSync : public QObject {
    Q_OBJECT
public:
    explicit TCacheSync(QObject* parent = nullptr);
    // Asks a running catch-up to end after its current request and waits for it.
    ~TCacheSync() override;

    // What the worker runs with: the plug-in caller (one of its own: the window uses the data
    // module's at the same time), the connection, the cache and log paths, and AppConfig.ini.
    // Taken by the next Start.
    void SetEnvironment(const TCacheLoadEnv& env, const std::string& appConfigPath);

    // Starts a catch-up on the worker. While one runs, one more is queued to follow it (rows
    // published during the first are then fetched too); further calls add nothing.
    void Start();
    // Ends a running catch-up after its current request and waits for the worker; a queued one
    // is dropped (a Start after this queues one again). finished(false) still arrives for the
    // ended run.
    void Stop();
    bool Running() const { return m_running; }
    // The report of the last run that ended.
    const TCacheSyncReport& LastReport() const { return m_report; }

    // "正在同步信息… 货源 1200 条"
    static QString ProgressText(TCacheKind kind, int rows);
    // The status text of a finished run.
    static QString SummaryText(const TCacheSyncReport& report);

    // The start-up check of the cache file at `cachePath`: a damaged file is renamed with a
    // timestamp (its log files with it) and replaced by the delivered copy; a line goes to the
    // text log. Returns the message for the user, empty when the file was sound (or missing,
    // which is left to the program directory's own copy).
    QString RepairCacheFile(const std::string& cachePath);
    // The message of the last RepairCacheFile that replaced the file (for the main window).
    const QString& CacheFileNotice() const { return m_notice; }

signals:
    void progress(const QString& text);
    void finished(bool complete);

private:
    void Launch();
    void Finish(const TCacheSyncReport& report);
    void Join();

    TCacheLoadEnv m_env;
    std::string m_appConfig;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    bool m_running = false;
    bool m_again = false;
    TCacheSyncReport m_report;
    QString m_notice;
};

// The delivered cache file as it is built into the program; the executable directory's copy
// when the program carries none.
QString DeliveredCacheSource();
