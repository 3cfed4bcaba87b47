#include "UpdateEngine.h"

#include "SafeFile.h"
#include "UpdateText.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

UpdateEngine::UpdateEngine(QString programDirectory, QUrl manifestUrl, QObject* parent)
    : QObject(parent),
      m_programDirectory(std::move(programDirectory)),
      m_manifestUrl(std::move(manifestUrl)),
      m_network(new QNetworkAccessManager(this))
{
    m_network->setProxy(QNetworkProxy::NoProxy);
}

UpdateEngine::~UpdateEngine()
{
    // Leaving without a result: the unfinished file is thrown away with the reply.
    if (m_reply) {
        m_reply->disconnect();
        delete m_reply;
    }
}

bool UpdateEngine::Check()
{
    if (m_busy) return false;
    m_busy = true;
    DownloadToFile(m_manifestUrl, ManifestPath(), QString(), [this](bool ok) {
        CheckResult result;
        result.manifestFetched = ok;
        if (ok)
            result.comparison = CompareManifest(ManifestPath(), RecordPath(), QDateTime::currentDateTime());
        emit CheckFinished(result);
    });
    return true;
}

bool UpdateEngine::Fetch(const UpdateItem& item)
{
    if (m_busy) return false;
    m_busy = true;
    const auto done = [this, item](bool ok) {
        QString error;
        if (ok && !RecordDownload(RecordPath(), item.name, item.dateText, &error)) {
            ok = false;
            m_lastError = QStringLiteral("%1 未能写入（%2）").arg(RecordPath(), error);
            m_fileFailed = true;
        }
        emit FetchFinished(ok);
    };
    if (!IsSafeFileName(item.name)) {
        Finish(done, false);
        return true;
    }
    DownloadToFile(QUrl(item.url, QUrl::TolerantMode), TargetPath(item), item.sha256, done);
    return true;
}

QString UpdateEngine::FileError(const TSafeFile& file)
{
    return QStringLiteral("%1 未能写入（%2），原文件保持不变").arg(file.FileName(), file.ErrorText());
}

void UpdateEngine::Finish(Done done, bool ok)
{
    // Always from the event loop, so a caller that starts the next transfer from the result handler
    // does not recurse.
    QTimer::singleShot(0, this, [this, done = std::move(done), ok] {
        m_busy = false;
        done(ok);
    });
}

void UpdateEngine::DownloadToFile(const QUrl& url, const QString& fileName, const QString& sha256, Done done)
{
    const QString scheme = url.scheme().toLower();
    m_lastError.clear();
    m_fileFailed = false;
    auto file = std::make_shared<TSafeFile>(fileName);
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        m_lastError = QStringLiteral("%1: 地址无效").arg(url.toString());
        Finish(std::move(done), false);
        return;
    }
    if (!file->Open()) {
        m_lastError = FileError(*file);
        m_fileFailed = true;
        Finish(std::move(done), false);
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/html"));
    request.setRawHeader("Accept", "text/html, */*");
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;

    auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
    auto begun = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [reply, file, hash] {
        const QByteArray bytes = reply->readAll();
        hash->addData(bytes);
        if (!file->Write(bytes)) reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, begun](qint64 received, qint64 total) {
        if (!*begun) {
            *begun = true;
            emit WorkBegin(total < 0 ? 0 : total);
        }
        emit Work(received);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, hash, begun, sha256, done] {
        reply->deleteLater();
        m_reply = nullptr;
        if (*begun) emit WorkEnd();
        bool ok = reply->error() == QNetworkReply::NoError;
        if (ok) {
            const QByteArray rest = reply->readAll();
            hash->addData(rest);
            ok = file->Write(rest);
        } else if (file->ErrorText().isEmpty()) {
            // A write failure aborts the reply too; then the file's reason is the one to tell.
            m_lastError = reply->url().toString() + QStringLiteral(": ") + reply->errorString();
        }
        if (ok && !sha256.isEmpty() && hash->result().toHex() != sha256.trimmed().toLower().toLatin1()) {
            ok = false;
            m_lastError = QStringLiteral("%1: 校验值不符").arg(reply->url().toString());
        }
        if (ok) {
            ok = file->Commit();
        } else {
            file->Cancel();
        }
        if (!file->ErrorText().isEmpty()) {
            m_lastError = FileError(*file);
            m_fileFailed = true;
        }
        Finish(done, ok);
    });
}
