/*
 * Runs the whole cache catch-up (RunCacheSync) on one worker thread and reports back on the
 * object's own thread through queued calls: progress while it loads, and finished with the result
 * once it ends. Start during a run asks for exactly one more run once the current one ends; Stop
 * and the destructor set the stop flag the loader polls between batches, then join the worker.
 * RepairCacheFile separately replaces a damaged cache file with the delivered copy and keeps the
 * notice for the user.
 */
#include "CacheSync.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "Settings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

// A Qt resource path; DeliveredCacheSource prefers this built-in copy and falls back to the
// delivered directory only when it is absent.
constexpr const char* kBuiltInCache = ":/kestrix/CustDateFile.db";

// Moves `from` aside to `to`, with SQLite's log files beside it: a log left behind would be
// replayed into the fresh copy.
bool SetAside(const QString& from, const QString& to)
{
    // A log that cannot be moved is deleted instead; only the main file's rename decides the
    // result.
    for (const char* tail : {"-wal", "-shm", "-journal"}) {
        const QString log = from + QLatin1String(tail);
        if (QFileInfo::exists(log) && !QFile::rename(log, to + QLatin1String(tail))) QFile::remove(log);
    }
    return QFile::rename(from, to);
}

// The delivered copy put in place whole: copied beside the target first, then renamed over it.
bool PutDeliveredCopy(const QString& source, const QString& target, QString& why)
{
    const QString part = target + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a leftover part file from an earlier attempt would make
    // the copy fail.
    QFile::remove(part);
    if (!QFile::copy(source, part)) {
        why = QStringLiteral("cannot copy %1").arg(source);
        return false;
    }
    // Makes the copy writable even when its source, such as a resource file, is read-only.
    QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile::rename does not replace an existing file, so the target must already be gone;
    // RepairCacheFile sets it aside first.
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        why = QStringLiteral("cannot rename %1").arg(part);
        return false;
    }
    return true;
}

}  // namespace

QString DeliveredCacheSource()
{
    if (QFileInfo::exists(QLatin1String(kBuiltInCache))) return QLatin1String(kBuiltInCache);
    return Settings::DeliveredDirectory() + QLatin1String(Settings::kCacheFileName);
}

TCacheSync::TCacheSync(QObject* parent) : QObject(parent) {}

TCacheSync::~TCacheSync()
{
    // Setting the flag before joining lets a running load end after its batch in hand instead of
    // finishing the whole sync.
    m_stop = true;
    Join();
}

void TCacheSync::SetEnvironment(const TCacheLoadEnv& env, const std::string& appConfigPath)
{
    m_env = env;
    m_appConfig = appConfigPath;
}

void TCacheSync::Start()
{
    // Repeated calls during a run collapse into a single follow-up run.
    if (m_running) {
        m_again = true;
        return;
    }
    Launch();
}

void TCacheSync::Stop()
{
    // Clearing the request keeps the queued Finish from launching again after this stop.
    m_again = false;
    m_stop = true;
    Join();
}

void TCacheSync::Join()
{
    if (m_worker.joinable()) m_worker.join();
}

void TCacheSync::Launch()
{
    // Reaps a previous worker that has ended; the stop flag is cleared because Stop or an earlier
    // stop left it set.
    Join();
    m_stop = false;
    m_running = true;
    TCacheLoadEnv env = m_env;
    env.Stop = &m_stop;
    // Progress runs on the loading thread, so the text is built there and emitted on this object's
    // thread.
    env.Progress = [this](TCacheKind kind, int rows) {
        const QString text = ProgressText(kind, rows);
        QMetaObject::invokeMethod(
            this, [this, text] { emit progress(text); }, Qt::QueuedConnection);
    };
    emit progress(QStringLiteral("正在同步信息…"));
    // The thread works on its own copies of the environment and config path, so SetEnvironment
    // during a run does not touch it.
    m_worker = std::thread([this, env = std::move(env), appConfig = m_appConfig] {
        TCacheSyncReport report;
        try {
            report = RunCacheSync(appConfig, env);
        } catch (const std::exception& error) {
            WriteTextLog(DateTimeText() + ":CacheSync " + error.what());
            // With every kind left incomplete, Finish logs each one and SummaryText reports the
            // sync as unfinished.
            report.Enabled = true;
            report.Complete = false;
        }
        QMetaObject::invokeMethod(
            this, [this, report] { Finish(report); }, Qt::QueuedConnection);
    });
}

void TCacheSync::Finish(const TCacheSyncReport& report)
{
    m_running = false;
    m_report = report;
    if (report.Enabled && !report.Complete) {
        for (const TCacheKind kind : kCacheKinds) {
            const TCacheLoadResult& r = report.Of(kind);
            if (!r.Complete)
                WriteTextLog(DateTimeText() + ":CacheSync " + CacheKindTable(kind) + " incomplete after " +
                             std::to_string(r.Read) + " rows: " + r.Error);
        }
    }
    emit finished(report.Complete);
    // Launch joins the worker, which by now only returns from its queued call.
    if (m_again) {
        m_again = false;
        Launch();
    }
}

QString TCacheSync::ProgressText(TCacheKind kind, int rows)
{
    return QStringLiteral("正在同步信息… %1 %2 条").arg(QString::fromUtf8(CacheKindLabel(kind))).arg(rows);
}

QString TCacheSync::SummaryText(const TCacheSyncReport& report)
{
    if (!report.Enabled) return {};
    if (report.Complete) return QStringLiteral("信息已同步");
    QStringList missing;
    for (const TCacheKind kind : kCacheKinds)
        if (!report.Of(kind).Complete) missing << QString::fromUtf8(CacheKindLabel(kind));
    return QStringLiteral("信息同步未完成（%1），下次连接时继续").arg(missing.join(QStringLiteral("、")));
}

QString TCacheSync::RepairCacheFile(const std::string& cachePath)
{
    std::string detail;
    // Any other state leaves the file and the notice untouched and returns an empty text.
    if (::CheckCacheFile(cachePath, &detail) != TCacheFileState::Damaged) return {};
    // Closes the program's cache connection before its file is moved.
    CloseCacheDb();
    const QString path = QString::fromStdString(cachePath);
    const QString aside = path + QStringLiteral(".damaged-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString why;
    const bool setAside = SetAside(path, aside);
    // Restoring is tried only after the damaged file is out of the way; why then holds the copy's
    // or rename's failure.
    const bool restored = setAside && PutDeliveredCopy(DeliveredCacheSource(), path, why);
    if (!setAside) why = QStringLiteral("cannot rename it");
    WriteTextLog(DateTimeText() + ":CustDateFile.db damaged (" + detail + "); " +
                 (restored ? "set aside as " + aside.toStdString() + ", the delivered copy restored"
                           : "not restored: " + why.toStdString()));
    m_notice = restored
                   ? QStringLiteral("本地信息文件已损坏，已另存为 %1，并换用安装时的文件；信息将重新下载。")
                         .arg(QFileInfo(aside).fileName())
                   : QStringLiteral("本地信息文件已损坏，无法恢复（%1）。请重新安装本程序。").arg(why);
    return m_notice;
}
