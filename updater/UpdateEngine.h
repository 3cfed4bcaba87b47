#pragma once

// The network side of the updater: fetches the manifest and compares it with the local record, and
// fetches one file at a time into the program directory, recording it on success. Everything runs
// on the thread that owns the engine, through its event loop; results arrive as signals, never
// from within the call that started the work.

#include "UpdateManifest.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

struct CheckResult {
    bool manifestFetched = false;
    ManifestComparison comparison;
};

class UpdateEngine : public QObject {
    Q_OBJECT
public:
    // programDirectory ends with "/"; tmp.ini, update.ini and the downloaded files go there.
    UpdateEngine(QString programDirectory, QUrl manifestUrl, QObject* parent = nullptr);
    ~UpdateEngine() override;

    QString ManifestPath() const { return m_programDirectory + QStringLiteral("tmp.ini"); }
    QString RecordPath() const { return m_programDirectory + QStringLiteral("update.ini"); }
    QString TargetPath(const UpdateItem& item) const { return m_programDirectory + item.name; }

    // One transfer at a time: a call while busy is refused with false and no signal.
    bool Check();
    bool Fetch(const UpdateItem& item);
    bool IsBusy() const { return m_busy; }
    // Why the last transfer failed (which file or address, and the reason); empty after a success.
    const QString& LastError() const { return m_lastError; }
    // The same reason in a few words for the file list ("HTTP 404", "连接被拒绝", "校验值不符", ...);
    // empty after a success.
    const QString& LastReason() const { return m_lastReason; }
    // Whether that was a file of the program directory that could not be written (a full disk),
    // rather than the network.
    bool FileFailed() const { return m_fileFailed; }

signals:
    // Progress of the current transfer, manifest or file. max is 0 when the size is not known.
    void WorkBegin(qint64 max);
    void Work(qint64 count);
    void WorkEnd();

    void CheckFinished(const CheckResult& result);
    void FetchFinished(bool ok);

private:
    using Done = std::function<void(bool ok)>;
    // GET url; on success the bytes replace fileName whole, never a part of them.
    void DownloadToFile(const QUrl& url, const QString& fileName, const QString& sha256, Done done);
    void Finish(Done done, bool ok);
    void Fail(const QString& reason, const QString& detail);
    void FailFile(const class TSafeFile& file);
    bool ApplyExecutable(const QString& fileName, bool executable);

    QString m_programDirectory;
    QUrl m_manifestUrl;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    bool m_busy = false;
    QString m_lastError;
    QString m_lastReason;
    bool m_fileFailed = false;
};
