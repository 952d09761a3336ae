#include "catalogue/downloadmanager.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QMetaObject>
#include <QSaveFile>

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("DoskManager");

bool isHttpScheme(const QUrl &target)
{
    const QString scheme = target.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

DownloadManager::DownloadManager(QObject *parent) : QObject(parent) {}

DownloadManager::~DownloadManager()
{
    // The reply belongs to the manager, which goes with us; make sure it can
    // no longer call back into a half-destroyed object.
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
        reply = nullptr;
    }
}

bool DownloadManager::downloadSetup(const QString &newUrl)
{
    if (status == DM_STATUS_DOWNLOADING)
        return false;
    status = DM_STATUS_READY;
    url = newUrl;
    toFilename.clear();
    data.clear();
    downloadTo = 1;
    return true;
}

bool DownloadManager::downloadSetup(const QString &newUrl, const QString &newToFilename, bool alsoInMemory)
{
    if (status == DM_STATUS_DOWNLOADING)
        return false;
    status = DM_STATUS_READY;
    url = newUrl;
    toFilename = newToFilename;
    data.clear();
    downloadTo = alsoInMemory ? 2 : 0;
    return true;
}

bool DownloadManager::downloadStart(DM_PACKAGE extDmPackage)
{
    if (status == DM_STATUS_DOWNLOADING)
        return false;
    status = DM_STATUS_DOWNLOADING;
    package = extDmPackage;
    redirectCount = 0;
    cancelled = false;
    data.clear();
    const QUrl target(url, QUrl::TolerantMode);
    if (!target.isValid() || !isHttpScheme(target)) {
        // The address may come from the server's catalogue: never read a
        // local file or resource in place of a download. Reported from the
        // event loop, like every other end.
        QMetaObject::invokeMethod(
            this, [this] { finish(DM_STATUS_FAILED); }, Qt::QueuedConnection);
        return true;
    }
    sendGet(target, true);
    return true;
}

void DownloadManager::sendGet(const QUrl &target, bool withUserAgent)
{
    QNetworkRequest request(target);
    // Redirects are ours to follow, so that their number and their schemes
    // can be checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(stallTimeoutMs);
    if (withUserAgent)
        request.setRawHeader("User-Agent", kUserAgent);
    reply = manager.get(request);
    connect(reply, &QNetworkReply::finished, this, &DownloadManager::downloadFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, &DownloadManager::downloadProgress);
}

void DownloadManager::downloadCancel()
{
    if (reply && status == DM_STATUS_DOWNLOADING) {
        cancelled = true;
        reply->abort();
    }
}

void DownloadManager::downloadProgress(qlonglong bytesRead, qlonglong totalBytes)
{
    emit signalDownloadProgress(bytesRead, totalBytes);
    if (reply && (bytesRead > sizeLimit || totalBytes > sizeLimit)) {
        cancelled = true;
        reply->abort();
    }
}

void DownloadManager::downloadFinished()
{
    QNetworkReply *done = reply;
    if (!done) {
        finish(DM_STATUS_FAILED);
        return;
    }
    if ((sender() && sender() != done) || !done->isFinished())
        return; // a reply already let go, or a call before the end
    reply = nullptr;
    done->disconnect(this);
    done->deleteLater();

    const bool ok = !cancelled && done->error() == QNetworkReply::NoError;
    const QVariant redirect = done->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (ok && redirect.isValid()) {
        const QUrl target = done->url().resolved(redirect.toUrl());
        if (++redirectCount > kMaxRedirects || !target.isValid() || !isHttpScheme(target)) {
            finish(DM_STATUS_FAILED);
            return;
        }
        // The header is not carried over a redirect.
        sendGet(target, false);
        return;
    }

    const int httpStatus = done->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!ok || httpStatus < 200 || httpStatus > 299) {
        finish(DM_STATUS_FAILED);
        return;
    }

    const QByteArray body = done->readAll();
    if (body.size() > sizeLimit) {
        finish(DM_STATUS_FAILED);
        return;
    }
    // The network layer does not always flag a connection closed before the
    // announced length arrived; a short body is a failed download.
    const QVariant announced = done->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = done->rawHeader("Content-Encoding").trimmed().toLower();
    if (announced.isValid() && (encoding.isEmpty() || encoding == "identity")
        && announced.toLongLong() != body.size()) {
        finish(DM_STATUS_FAILED);
        return;
    }

    DM_STATUS result = DM_STATUS_FINISHED;
    switch (downloadTo) {
    case 1:
        data = body;
        break;
    case 2:
        data = body;
        if (!writeTargetFile(body))
            result = DM_STATUS_FAILED;
        break;
    default:
        if (!writeTargetFile(body))
            result = DM_STATUS_FAILED;
        break;
    }
    finish(result);
}

bool DownloadManager::writeTargetFile(const QByteArray &bytes)
{
    if (toFilename.isEmpty())
        return false;
    // Written aside and renamed over the old file only when complete, so a
    // failed write never leaves a partial file where a good one was.
    QSaveFile file(toFilename);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void DownloadManager::finish(DM_STATUS result)
{
    status = result;
    emit signalDownloadFinished(status, package);
}
