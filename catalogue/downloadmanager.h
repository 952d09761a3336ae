#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QFile;
class QNetworkReply;

// State of the current or last download.
enum DM_STATUS {
    DM_STATUS_READY = 0,
    DM_STATUS_DOWNLOADING = 1,
    DM_STATUS_FINISHED = 2,
    DM_STATUS_FAILED = 3,
};

// What a download is for; carried to the finished signal untouched.
enum DM_PACKAGE {
    DM_PACKAGE_QSGUIDE = 0,
    DM_PACKAGE_FIRMWARE = 1,
    DM_PACKAGE_FIRMWARE_4K = 2,
    DM_PACKAGE_MANAGER_WIN = 3,
    DM_PACKAGE_MANAGER_OSX = 4,
};

// Fetches one file at a time over HTTP into memory, to a file, or both, and
// reports the end of every download once through signalDownloadFinished.
// Lives on the GUI thread.
//
// Only a download that got a 2xx answer with its whole body ends as
// DM_STATUS_FINISHED; a network error, an HTTP error status, a cancel or a
// failed file write ends as DM_STATUS_FAILED, so callers never take an error
// page or a partial body for the file they asked for.
class DownloadManager : public QObject
{
    Q_OBJECT

public:
    // Redirects followed in a row before the download fails.
    static constexpr int kMaxRedirects = 10;
    // A download larger than this (announced or received) is aborted and
    // fails, so a misbehaving server cannot exhaust memory.
    static constexpr qint64 kMaxDownloadBytes = qint64(512) * 1024 * 1024;

    explicit DownloadManager(QObject *parent = nullptr);
    ~DownloadManager() override;

    // Download to memory only. False (nothing changed) while a download runs.
    bool downloadSetup(const QString &url);
    // Download to toFilename, and also to memory when alsoInMemory.
    bool downloadSetup(const QString &url, const QString &toFilename, bool alsoInMemory);

    void GetQStrFromUrl(QString &outUrl) const { outUrl = url; }
    void GetQStrToFilename(QString &outFilename) const { outFilename = toFilename; }
    DM_STATUS GetStatus() const { return status; }
    int GetDownloadTo() const { return downloadTo; }
    // A download that moves no bytes for this long fails, so a stalled
    // server cannot hold the one download slot for ever (the start-up
    // version check runs without a dialog to cancel it).
    static constexpr int kStallTimeoutMs = 30000;

    // Tests lower the limits to exercise them.
    void setSizeLimit(qint64 bytes) { sizeLimit = bytes; }
    void setStallTimeoutMs(int ms) { stallTimeoutMs = ms; }

    // The downloaded bytes (kept when downloadTo is 1 or 2). Callers may also
    // put bytes here themselves before handing them on.
    QByteArray data;

public slots:
    bool downloadStart(DM_PACKAGE extDmPackage);
    void downloadCancel();
    void downloadFinished();

signals:
    void signalDownloadProgress(qlonglong bytesRead, qlonglong totalBytes);
    void signalDownloadFinished(DM_STATUS status, DM_PACKAGE package);

private slots:
    void downloadProgress(qlonglong bytesRead, qlonglong totalBytes);

private:
    void sendGet(const QUrl &target, bool withUserAgent);
    bool writeTargetFile(const QByteArray &bytes);
    void finish(DM_STATUS result);

    DM_STATUS status = DM_STATUS_READY;
    int downloadTo = 2;
    DM_PACKAGE package = DM_PACKAGE_QSGUIDE;
    QString url;
    QString toFilename;
    QNetworkAccessManager manager;
    QNetworkReply *reply = nullptr;

    int redirectCount = 0;
    bool cancelled = false;
    qint64 sizeLimit = kMaxDownloadBytes;
    int stallTimeoutMs = kStallTimeoutMs;
};
