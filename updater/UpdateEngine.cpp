/*
 * Runs each transfer as one GET streamed into a TSafeFile. Check and Fetch both go through
 * DownloadToFile under the m_busy guard. Every outcome, early refusals included, reaches its Done
 * callback through Finish on a later event-loop turn, and Finish clears m_busy first. A failure
 * leaves a short reason, a detail and whether a local file was at fault, and all three are reset
 * when the next download starts.
 */
#include "UpdateEngine.h"

#include "SafeFile.h"
#include "UpdateText.h"

#include <QCryptographicHash>
#include <QFile>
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
        // Disconnecting first keeps the reply's handlers, which use this engine, from running
        // while the reply is deleted.
        m_reply->disconnect();
        delete m_reply;
    }
}

bool UpdateEngine::Check()
{
    if (m_busy) return false;
    m_busy = true;
    // The manifest carries no checksum, so the empty sha256 skips the hash test, and only a
    // manifest that was actually fetched is compared.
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
    // The item is copied in because this runs after Fetch has returned. Execute bits are set only
    // after the commit, and the record is written last, so a file whose mode could not be set is
    // not recorded as downloaded.
    const auto done = [this, item](bool ok) {
        if (ok && item.executable && !ApplyExecutable(TargetPath(item), *item.executable)) ok = false;
        QString error;
        if (ok && !RecordDownload(RecordPath(), item.name, item.dateText, &error)) {
            ok = false;
            Fail(QStringLiteral("无法写入"), QStringLiteral("%1 未能写入（%2）").arg(RecordPath(), error));
            m_fileFailed = true;
        }
        emit FetchFinished(ok);
    };
    // A refused name still answers with FetchFinished(false) on a later turn, just like a failed
    // transfer, so true is returned.
    if (item.refused || !IsSafeFileName(item.name)) {
        Fail(QStringLiteral("文件名不安全"), QStringLiteral("“%1”不是单纯的文件名，不予下载").arg(item.name));
        Finish(done, false);
        return true;
    }
    DownloadToFile(QUrl(item.url, QUrl::TolerantMode), TargetPath(item), item.sha256, done);
    return true;
}

namespace {

// A few words on why a transfer failed, for the file list.
QString NetworkReason(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status outside 2xx wins over the transport error, so a 404 reads "HTTP 404"; otherwise the
    // error kind is named, and kinds not listed are shown by their number.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300))
        return QStringLiteral("HTTP %1").arg(status.toInt());
    switch (reply.error()) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("连接被拒绝");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("找不到服务器");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("连接超时");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("连接中断");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("安全连接失败");
        default:
            return QStringLiteral("网络错误（%1）").arg(int(reply.error()));
    }
}

}  // namespace

void UpdateEngine::Fail(const QString& reason, const QString& detail)
{
    m_lastReason = reason;
    m_lastError = detail;
}

void UpdateEngine::FailFile(const TSafeFile& file)
{
    Fail(QStringLiteral("无法写入"),
         QStringLiteral("%1 未能写入（%2），原文件保持不变").arg(file.FileName(), file.ErrorText()));
    m_fileFailed = true;
}

bool UpdateEngine::ApplyExecutable(const QString& fileName, bool executable)
{
    // Execute wherever read is allowed, so whoever may read the file may run it and nobody else.
    QFileDevice::Permissions mode = QFile::permissions(fileName);
    // All execute bits are cleared first, so false removes them. True restores each one only where
    // reading is allowed, so rw-r----- becomes rwxr-x---.
    mode &= ~(QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    if (executable) {
        if (mode & QFileDevice::ReadOwner) mode |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
        if (mode & QFileDevice::ReadGroup) mode |= QFileDevice::ExeGroup;
        if (mode & QFileDevice::ReadOther) mode |= QFileDevice::ExeOther;
    }
    if (QFile::setPermissions(fileName, mode)) return true;
    Fail(QStringLiteral("无法设置执行权限"), QStringLiteral("%1 的执行权限未能设置").arg(fileName));
    m_fileFailed = true;
    return false;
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
    m_lastReason.clear();
    m_fileFailed = false;
    auto file = std::make_shared<TSafeFile>(fileName);
    // Only http and https addresses with a host are fetched, and this is checked before the target
    // file is opened.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        Fail(QStringLiteral("地址无效"), QStringLiteral("%1: 地址无效").arg(url.toString()));
        Finish(std::move(done), false);
        return;
    }
    if (!file->Open()) {
        FailFile(*file);
        Finish(std::move(done), false);
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/html"));
    request.setRawHeader("Accept", "text/html, */*");
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;

    // Shared pointers let the separate handlers below update one hash, one byte count and one
    // begun flag.
    auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
    auto received = std::make_shared<qint64>(0);
    auto begun = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [reply, file, hash, received] {
        const QByteArray bytes = reply->readAll();
        hash->addData(bytes);
        *received += bytes.size();
        // A write failure aborts the reply, which then finishes with an error and takes the
        // failure branch below.
        if (!file->Write(bytes)) reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, begun](qint64 count, qint64 total) {
        if (!*begun) {
            *begun = true;
            // This is sent once, on the first progress report; an unknown size, which Qt reports
            // as -1, goes out as 0.
            emit WorkBegin(total < 0 ? 0 : total);
        }
        emit Work(count);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, hash, received, begun, sha256, done] {
        // deleteLater is used because this runs inside the reply's own signal; the reply stays
        // readable until the handler returns.
        reply->deleteLater();
        m_reply = nullptr;
        if (*begun) emit WorkEnd();
        bool ok = reply->error() == QNetworkReply::NoError;
        if (ok) {
            const QByteArray rest = reply->readAll();
            hash->addData(rest);
            *received += rest.size();
            ok = file->Write(rest);
        } else if (file->ErrorText().isEmpty()) {
            // A write failure aborts the reply too; then the file's reason is the one to tell.
            Fail(NetworkReason(*reply),
                 reply->url().toString() + QStringLiteral(": ") + reply->errorString());
        }
        // A body cut short without an error from the transport is still not the whole file.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // For example, a Content-Length of 1000 with only 600 bytes received fails here; without
        // that header, any length passes.
        if (ok && length.isValid() && length.toLongLong() != *received) {
            ok = false;
            Fail(QStringLiteral("大小不符"), QStringLiteral("%1: 收到 %2 字节，应为 %3 字节")
                                                 .arg(reply->url().toString())
                                                 .arg(*received)
                                                 .arg(length.toLongLong()));
        }
        // The expected value is trimmed and lowered, so a manifest value in capitals or with
        // spaces around it still matches the lowercase hex digest.
        if (ok && !sha256.isEmpty() && hash->result().toHex() != sha256.trimmed().toLower().toLatin1()) {
            ok = false;
            Fail(QStringLiteral("校验值不符"), QStringLiteral("%1: 校验值不符").arg(reply->url().toString()));
        }
        if (ok) {
            ok = file->Commit();
        } else {
            file->Cancel();
        }
        // A file error from the write, the commit or the cancel is reported last, so it replaces
        // any network, size or checksum reason set above.
        if (!file->ErrorText().isEmpty()) FailFile(*file);
        Finish(done, ok);
    });
}
