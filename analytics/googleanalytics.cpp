#include "analytics/googleanalytics.h"

#include "analytics/analyticsacceptdialog.h"
#include "app/brand.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>
#include <QtGlobal>

namespace {

constexpr const char *kClientIdKey = "AnalyticsClientID";

QString settingsText(const char *key, const char *fallback)
{
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    settings.beginGroup(QStringLiteral("Settings"));
    const QString value = settings.value(QLatin1String(key)).toString().trimmed();
    settings.endGroup();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

// Errors that mean the hit never reached the collector (no name, no route,
// refused, dropped, proxy trouble); a collector that answered with an error
// status has seen the hit and would refuse it again.
bool notDelivered(QNetworkReply::NetworkError error)
{
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

void pair(QByteArray &body, const char *key, const QByteArray &value)
{
    if (!body.isEmpty())
        body += '&';
    body += key;
    body += '=';
    body += QUrl::toPercentEncoding(QString::fromUtf8(value));
}

} // namespace

void analyticsSaveClientID(QString &id)
{
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    settings.beginGroup(QStringLiteral("Settings"));
    settings.setValue(QLatin1String(kClientIdKey), id);
    settings.endGroup();
}

void analyticsRetrieveClientID(QString &id)
{
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    settings.beginGroup(QStringLiteral("Settings"));
    if (settings.contains(QLatin1String(kClientIdKey)))
        id = settings.value(QLatin1String(kClientIdKey)).toString();
    settings.endGroup();
}

googleAnalytics::googleAnalytics(QObject *parent) : QObject(parent)
{
    url = "http://" + settingsText(kHostKey, kDefaultHost).toUtf8() + "/collect";

    const QString folder = supportFolder();
    QDir().mkpath(folder);
    cacheFilePath = QFile::encodeName(folder + QStringLiteral("/analyticsCacheFile.txt"));

    appName = QStringLiteral("DoskManager");
    QFile resource(QStringLiteral(":/myresources/") + brandVersionResource);
    if (resource.open(QIODevice::ReadOnly))
        appVersion = versionFromText(resource.readAll());

    request.setUrl(QUrl(QString::fromUtf8(url)));
    // The collector reads the body as a form.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, getUserAgent());

    connect(&manager, &QNetworkAccessManager::finished, this, &googleAnalytics::finished);
}

googleAnalytics::~googleAnalytics()
{
    // Hits still in flight are abandoned with the manager; failed hits held
    // back for the end of the replay must not be lost.
    for (auto it = inFlight.begin(); it != inFlight.end(); ++it)
        it.key()->disconnect(this);
    manager.disconnect(this);
    flushPendingLog();
}

QString googleAnalytics::supportFolder()
{
    return QDir::homePath() + QStringLiteral("/Library/Application Support/DoskManager");
}

QString googleAnalytics::versionFromText(const QByteArray &text)
{
    const QStringList parts = QString::fromUtf8(text).simplified().split(QLatin1Char('.'));
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

QString googleAnalytics::getUserAgent()
{
    return QStringLiteral("%1/%2 (%3; %4) GAnalytics/1.0 (Qt/%5)")
        .arg(appName, appVersion, QStringLiteral("Linux"), QLocale::system().name(),
             QString::fromLatin1(qVersion()));
}

QString googleAnalytics::getSystemInfo()
{
    // Nothing calls this; the user agent names "Linux" on every platform.
#ifdef Q_OS_MACOS
    const int code = QSysInfo::macVersion();
#else
    const int code = 0;
#endif
    if (code == 0)
        return QStringLiteral("Macintosh; Mac OS unknown");
    if (code == 1)
        return QStringLiteral("Macintosh; Mac OS 9");
    if (code >= 2 && code <= 11)
        return QStringLiteral("Macintosh; Mac OS 10.%1").arg(code - 2);
    return QStringLiteral("Macintosh");
}

QString googleAnalytics::getClientID()
{
    QString id;
    analyticsRetrieveClientID(id);
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithBraces).toLower();
        analyticsSaveClientID(id);
    }
    return id;
}

void googleAnalytics::clearEventInfo()
{
    eventInfo.category.clear();
    eventInfo.action.clear();
    eventInfo.label.clear();
    eventInfo.value = -1;
}

QByteArray googleAnalytics::buildBody(const analyticsEventInfo &info)
{
    QByteArray body;
    pair(body, "v", "1");
    pair(body, "tid", settingsText(kPropertyIdKey, kDefaultPropertyId).toUtf8());
    pair(body, "cid", getClientID().toUtf8());
    pair(body, "t", "event");
    pair(body, "ec", info.category);
    pair(body, "ea", info.action);
    if (!info.label.isEmpty())
        pair(body, "el", info.label);
    if (info.value != -1)
        pair(body, "ev", QByteArray::number(info.value));
    return body;
}

void googleAnalytics::make_request(analyticsEventInfo info)
{
    postData = buildBody(info);
    post(postData, false);
    postData.clear();
}

void googleAnalytics::sendEvent(const analyticsacceptDialog *consent, const QByteArray &category,
                                const QByteArray &action, const QByteArray &label, qint32 value)
{
    clearEventInfo();
    eventInfo.category = category;
    eventInfo.action = action;
    eventInfo.label = label;
    eventInfo.value = value;
    if (consent && consent->enabled)
        make_request(eventInfo);
}

void googleAnalytics::post(const QByteArray &body, bool replayed)
{
    QNetworkReply *reply = manager.post(request, body);
    inFlight.insert(reply, {body, replayed});
}

void googleAnalytics::finished(QNetworkReply *reply)
{
    const auto it = inFlight.find(reply);
    if (it == inFlight.end())
        return;
    const InFlight hit = it.value();
    inFlight.erase(it);
    const QNetworkReply::NetworkError error = reply->error();
    reply->deleteLater();

    if (hit.replayed) {
        ++cacheAnswered;
        if (error == QNetworkReply::NoError)
            ++cacheAcked;
        if (cacheAnswered == cacheSent)
            postNextReplayBatch();
        // A replayed hit that failed is still a line of the cache file.
        if (!replayRunning())
            endReplay();
        return;
    }

    if (error == QNetworkReply::NoError || !notDelivered(error))
        return;
    pendingLog += hit.body + '\n';
    if (!replayRunning())
        flushPendingLog();
}

void googleAnalytics::endReplay()
{
    if (replayingCache && cacheAcked == cacheSent)
        QFile::remove(QFile::decodeName(cacheFilePath));
    replayingCache = false;
    flushPendingLog();
}

void googleAnalytics::flushPendingLog()
{
    if (pendingLog.isEmpty())
        return;
    storeReqInCache(pendingLog);
    pendingLog.clear();
}

QList<QByteArray> googleAnalytics::readCachedHits(bool *opened) const
{
    QList<QByteArray> lines;
    QFile file(QFile::decodeName(cacheFilePath));
    *opened = file.open(QIODevice::ReadOnly);
    if (!*opened)
        return lines;
    while (!file.atEnd()) {
        QByteArray line = file.readLine(kMaxCachedLineBytes + 2);
        if (!line.endsWith('\n') && !file.atEnd()) {
            // Longer than any hit we write: skip the rest of it.
            while (!file.atEnd() && !file.readLine(kMaxCachedLineBytes + 2).endsWith('\n')) {
            }
            continue;
        }
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(line);
        // Only the newest hits are kept, so the list never grows past the cap.
        if (lines.size() > kMaxCachedHits)
            lines.removeFirst();
    }
    return lines;
}

bool googleAnalytics::storeReqInCache(const QByteArray &bodies)
{
    bool opened = false;
    QList<QByteArray> hits = readCachedHits(&opened);
    for (const QByteArray &body : bodies.split('\n'))
        if (!body.isEmpty())
            hits.append(body);
    while (hits.size() > kMaxCachedHits)
        hits.removeFirst();
    // Written aside and renamed over the old file, so a crash never leaves
    // half a cache.
    QSaveFile file(QFile::decodeName(cacheFilePath));
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug("Can't open file %s\n", cacheFilePath.constData());
        return false;
    }
    for (const QByteArray &hit : hits)
        file.write(hit + '\n');
    return file.commit();
}

bool googleAnalytics::sendCacheonAppLaunch()
{
    bool opened = false;
    const QList<QByteArray> lines = readCachedHits(&opened);
    if (!opened) {
        qDebug("Can't open file %s\n", cacheFilePath.constData());
        replayingCache = false;
        return false;
    }
    replayQueue += lines;
    if (cacheAnswered == cacheSent)
        postNextReplayBatch();
    if (!replayRunning())
        endReplay();
    postData.clear();
    return true;
}

void googleAnalytics::postNextReplayBatch()
{
    // A tab change ended the replay: the file stays whole for the next
    // start, and what is not sent yet is not sent twice.
    if (!replayingCache)
        replayQueue.clear();
    const int n = qMin(int(kReplayBatchHits), replayQueue.size());
    cacheSent += n;
    for (int i = 0; i < n; ++i)
        post(replayQueue.takeFirst(), true);
}

QString googleAnalytics::cacheFile() const
{
    return QFile::decodeName(cacheFilePath);
}
