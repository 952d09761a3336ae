#pragma once

#include <QByteArray>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

class QNetworkReply;
class analyticsacceptDialog;

// One usage event. An empty label and a value of -1 mean "none".
struct analyticsEventInfo {
    QByteArray category;
    QByteArray action;
    QByteArray label;
    qint32 value = -1;
};

// The client id under "AnalyticsClientID" (organisation "Vantrel",
// application "DoskManager", group "Settings"). Retrieve leaves id unchanged
// when the key is absent.
void analyticsSaveClientID(QString &id);
void analyticsRetrieveClientID(QString &id);

// Sends usage events as Measurement Protocol (v1) hits by HTTP POST to
// "http://<host>/collect". Hits that cannot reach the collector go to a cache
// file and are posted again by sendCacheonAppLaunch() at the next start.
//
// Each reply is matched to the hit it answers: a success acknowledges only
// that hit, and a failed hit is written to the cache once. A hit replayed
// from the cache that fails again stays in the file, which is kept.
//
// Consent is the caller's test: make_request() sends whatever it is given;
// sendEvent() tests the consent dialog first.
class googleAnalytics : public QObject
{
    Q_OBJECT

public:
    // Settings (organisation "Vantrel", application "DoskManager", group
    // "Settings") with the values used when absent.
    static constexpr const char *kHostKey = "AnalyticsHost";
    static constexpr const char *kDefaultHost = "www.google-analytics.com";
    static constexpr const char *kPropertyIdKey = "AnalyticsPropertyID";
    static constexpr const char *kDefaultPropertyId = "UA-42137790-3";

    // A cached line longer than this is not a hit we wrote; it is skipped.
    static constexpr int kMaxCachedLineBytes = 8192;
    // The cache file keeps at most this many hits, the oldest dropped first,
    // so a machine that is never online does not fill its disk.
    static constexpr int kMaxCachedHits = 500;
    // The launch replay posts this many hits at a time, the next batch once
    // every hit of the last one is answered.
    static constexpr int kReplayBatchHits = 10;

    explicit googleAnalytics(QObject *parent);
    ~googleAnalytics() override;

    void make_request(analyticsEventInfo info);
    void clearEventInfo();
    QString getClientID();
    QString getUserAgent();
    bool storeReqInCache(const QByteArray &bodies);
    bool sendCacheonAppLaunch();
    QString getSystemInfo();

    // Clears eventInfo, fills it and sends a copy, only when consent holds.
    void sendEvent(const analyticsacceptDialog *consent, const QByteArray &category, const QByteArray &action,
                   const QByteArray &label = QByteArray(), qint32 value = -1);

    // Hits posted and not yet answered.
    int hitsInFlight() const { return inFlight.size(); }
    QString cacheFile() const;

    // The body of one hit, fully URL-encoded (also used by tests).
    QByteArray buildBody(const analyticsEventInfo &info);
    // "1.0.12\n" gives "1.0.12"; "2.1.0.7" gives "2.1.0".
    static QString versionFromText(const QByteArray &text);
    // "<home>/Library/Application Support/DoskManager".
    static QString supportFolder();

    // Scratch record that senders clear, fill and copy into make_request.
    analyticsEventInfo eventInfo;
    QString appName;
    QString appVersion;
    // Set until the launch replay is over; the main window clears it at
    // every tab change. While it is set the cache file may be deleted once
    // every replayed hit is acknowledged.
    bool replayingCache = true;

public slots:
    void finished(QNetworkReply *reply);

signals:
    void sendDebugOutput(QString qsDebugOutput);

private:
    struct InFlight {
        QByteArray body;
        bool replayed = false;
    };

    void post(const QByteArray &body, bool replayed);
    bool replayRunning() const { return cacheAnswered < cacheSent || !replayQueue.isEmpty(); }
    void postNextReplayBatch();
    void endReplay();
    void flushPendingLog();
    // The cache file's hits, oldest first, each at most kMaxCachedLineBytes.
    QList<QByteArray> readCachedHits(bool *opened) const;

    // Cached hits not posted yet by the launch replay.
    QList<QByteArray> replayQueue;

    QByteArray postData;
    // Failed hits waiting for the replay to end before they are cached, so
    // that the end of the replay cannot delete them with the file.
    QByteArray pendingLog;
    QNetworkAccessManager manager;
    QHash<QNetworkReply *, InFlight> inFlight;
    qint32 cacheSent = 0;
    qint32 cacheAcked = 0;
    qint32 cacheAnswered = 0;
    QByteArray cacheFilePath;
    QByteArray url;
    QNetworkRequest request;
};
