/*
 * Tests the analytics client against a local HTTP server: how an event becomes a form body, when
 * an undelivered hit goes to the cache file, and how that file is replayed at launch. Each test
 * starts with cleared settings, no cache file and a new server entered as the host; some switch to
 * a port that refuses connections or have chosen requests delayed or dropped. hitsInFlight is the
 * common meeting point: tests wait for it to drain, then compare the requests received and the
 * bytes in the cache. The flag replayingCache ties the two halves together, as it decides whether
 * a failed hit is written at once or held.
 */
#include "analytics/analyticsacceptdialog.h"
#include "analytics/googleanalytics.h"
#include "support/httpserver.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Longest wait for a condition; it must stay well above the delays the tests give the server, the
// longest of which is 2000 ms.
constexpr int kWaitMs = 5000;

QSettings storeSettings()
{
    return QSettings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
}

// Uses a QSettings of its own, whose destructor flushes the value; a client in the same process
// sees it under the same two names.
void setSetting(const QString &key, const QVariant &value)
{
    QSettings s(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    s.beginGroup(QStringLiteral("Settings"));
    s.setValue(key, value);
}

QVariant setting(const QString &key)
{
    QSettings s(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    s.beginGroup(QStringLiteral("Settings"));
    return s.value(key);
}

QString cachePath()
{
    return QDir::homePath() + QStringLiteral("/Library/Application Support/DoskManager/analyticsCacheFile.txt");
}

// Gives an empty array both for a missing file and for an empty one, so tests that must tell them
// apart check QFile::exists.
QByteArray readCache()
{
    QFile f(cachePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole file. A failing QVERIFY marks the test as failed but returns from this helper
// alone, so the caller carries on.
void writeCache(const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(cachePath()).path());
    QFile f(cachePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The defaults stand for "no label" and "no value": an empty label and the value -1 add no pair to
// the body.
analyticsEventInfo makeEvent(const QByteArray &category, const QByteArray &action, const QByteArray &label = {},
                         qint32 value = -1)
{
    analyticsEventInfo e;
    e.category = category;
    e.action = action;
    e.label = label;
    e.value = value;
    return e;
}

// Keeps the order of arrival. Callers turn the result into a set, because hits posted together may
// arrive in either order.
QList<QByteArray> bodies(const QList<HttpServer::Request> &requests)
{
    QList<QByteArray> out;
    for (const auto &r : requests)
        out.append(r.body);
    return out;
}

} // namespace

class TestGoogleAnalytics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void bodyPairs_data();
    void bodyPairs();
    void postsOneHitPerEvent();
    void clientIdIsCreatedOnceAndReplacedWhenEmpty();
    void versionText_data();
    void versionText();
    void defaultsAreTheCollectorAndProperty();

    void undeliveredHitsAreCachedOnce();
    void httpErrorIsNotCached();
    void successDoesNotDiscardHitsInFlight();
    void replaySendsEachLineAndDeletesTheFile();
    void failedReplayKeepsTheFileWithoutDuplicates();
    void failureDuringReplayOutlivesTheDeletedFile();
    void tabChangeDuringReplayKeepsTheFile();
    void replayWithoutFile();
    void heldFailuresAreWrittenAtDestruction();
    void cacheKeepsOnlyTheNewestHits();
    void replayPostsInSmallBatches();

private:
    std::unique_ptr<HttpServer> server;
    QString refusedHost;
    // -1 means no socket is open, which cleanupTestCase checks before closing.
    int refusedSocket = -1;
};

void TestGoogleAnalytics::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // A port that refuses connections: the collector is unreachable. The
    // socket stays bound but never listens for the whole run, so no other
    // test's server (ctest runs them side by side) can take the port.
    refusedSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(refusedSocket >= 0);
    // Zeroed, so sin_port is 0 and the kernel picks a free port at bind; getsockname then reads
    // back which one it took.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(refusedSocket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    QCOMPARE(::getsockname(refusedSocket, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // sin_port is in network byte order and has to be converted before it is printed.
    refusedHost = QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
}

void TestGoogleAnalytics::cleanupTestCase()
{
    if (refusedSocket >= 0)
        ::close(refusedSocket);
}

void TestGoogleAnalytics::init()
{
    QSettings s(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    s.clear();
    s.sync();
    QFile::remove(cachePath());
    server = std::make_unique<HttpServer>();
    // A failure in init makes QtTest skip the test itself, so no test runs against a server that
    // is not listening.
    QVERIFY(server->isListening());
    server->serve("/collect", HttpServer::ok("", "image/gif"));
    // Comes after the clear, which would remove it. Tests that need the refusing port overwrite it
    // before they create their client.
    setSetting(googleAnalytics::kHostKey, server->hostAndPort());
}

void TestGoogleAnalytics::bodyPairs_data()
{
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("tail");
    QTest::newRow("no label, no value") << QByteArray("Firmware Upgrade") << QByteArray("Upgrade") << QByteArray()
                                        << -1 << QByteArray("&ec=Firmware%20Upgrade&ea=Upgrade");
    QTest::newRow("label") << QByteArray("Top Level Info") << QByteArray("Active Tab") << QByteArray("Status") << -1
                           << QByteArray("&ec=Top%20Level%20Info&ea=Active%20Tab&el=Status");
    // Zero is a real value and is sent. Just -1 means none; the next row shows that -2 goes out as
    // well.
    QTest::newRow("value 0") << QByteArray("c") << QByteArray("a") << QByteArray() << 0
                             << QByteArray("&ec=c&ea=a&ev=0");
    QTest::newRow("value -2") << QByteArray("c") << QByteArray("a") << QByteArray("l") << -2
                              << QByteArray("&ec=c&ea=a&el=l&ev=-2");
    QTest::newRow("value 57") << QByteArray("Firmware Upgrade") << QByteArray("Error") << QByteArray("Controller")
                              << 57 << QByteArray("&ec=Firmware%20Upgrade&ea=Error&el=Controller&ev=57");
    // Category and action keep their pairs even when empty, unlike label and value, which are left
    // out.
    QTest::newRow("empty category and action") << QByteArray() << QByteArray() << QByteArray() << -1
                                                << QByteArray("&ec=&ea=");
    // Fully encoded: separators, "+", "/", "%" and non-ASCII cannot change
    // what the collector reads.
    QTest::newRow("reserved and non-ASCII") << QByteArray("a&b=c") << QByteArray("x+y/z%") << QByteArray("Stra\xc3\x9f" "e #1")
                                            << -1 << QByteArray("&ec=a%26b%3Dc&ea=x%2By%2Fz%25&el=Stra%C3%9Fe%20%231");
}

void TestGoogleAnalytics::bodyPairs()
{
    QFETCH(QByteArray, category);
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, label);
    QFETCH(int, value);
    QFETCH(QByteArray, tail);
    googleAnalytics client(nullptr);
    // The ID is created and stored on first use, so the body built next carries the same one.
    const QString cid = client.getClientID();
    const QByteArray body = client.buildBody(makeEvent(category, action, label, value));
    const QByteArray head = "v=1&tid=UA-42137790-3&cid=" + QUrl::toPercentEncoding(cid) + "&t=event";
    // Compares the whole body, which also fixes the order of the pairs. In the last row "a&b=c"
    // has to come out as a%26b%3Dc, so its & cannot start a new pair.
    QCOMPARE(body, head + tail);
}

void TestGoogleAnalytics::postsOneHitPerEvent()
{
    googleAnalytics client(nullptr);
    // Only category and action are filled in afterwards. The comparison with makeEvent further
    // down therefore also proves that clearing leaves an empty label and the value -1.
    client.clearEventInfo();
    client.eventInfo.category = "Firmware Upgrade";
    client.eventInfo.action = "Load from PC";
    client.make_request(client.eventInfo);
    client.make_request(makeEvent("Configuration", "Edit Region", "USA"));
    QTRY_COMPARE_WITH_TIMEOUT(client.hitsInFlight(), 0, kWaitMs);

    const QList<HttpServer::Request> reqs = server->requestsFor("/collect");
    QCOMPARE(reqs.size(), 2);
    // A set, because the two posts may arrive in either order.
    QSet<QByteArray> got;
    for (const HttpServer::Request &r : reqs) {
        QCOMPARE(r.method, QByteArray("POST"));
        // The data travels in the body alone, not in the URL.
        QVERIFY(r.query.isEmpty());
        QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        const QString ua = QString::fromUtf8(r.header("User-Agent"));
        // Locale and Qt version are read at run time, so the expected text follows the machine;
        // the word Linux is fixed.
        QCOMPARE(ua, QStringLiteral("DoskManager/2.1.0 (Linux; %1) GAnalytics/1.0 (Qt/%2)")
                         .arg(QLocale::system().name(), QString::fromLatin1(qVersion())));
        got.insert(r.body);
    }
    QVERIFY(got.contains(client.buildBody(makeEvent("Firmware Upgrade", "Load from PC"))));
    QVERIFY(got.contains(client.buildBody(makeEvent("Configuration", "Edit Region", "USA"))));
    QVERIFY(!QFile::exists(cachePath()));
}

void TestGoogleAnalytics::clientIdIsCreatedOnceAndReplacedWhenEmpty()
{
    googleAnalytics client(nullptr);
    QVERIFY(!setting("AnalyticsClientID").isValid());
    const QString id = client.getClientID();
    // The pattern is a version 4 UUID in braces and lower case: the third group starts with 4 and
    // the fourth with 8, 9, a or b.
    const QRegularExpression braced(
        QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}$"));
    QVERIFY2(braced.match(id).hasMatch(), qPrintable(id));
    QCOMPARE(setting("AnalyticsClientID").toString(), id);
    QCOMPARE(client.getClientID(), id);

    // An ID stored as an empty string counts as missing, so a new one is made and stored in its
    // place.
    setSetting("AnalyticsClientID", QString());
    const QString replaced = client.getClientID();
    QVERIFY(braced.match(replaced).hasMatch());
    QVERIFY(replaced != id);
    QCOMPARE(setting("AnalyticsClientID").toString(), replaced);

    QString kept = "untouched";
    // No group is opened on this temporary, so the key has to spell out the "Settings/" prefix.
    QSettings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager")).remove("Settings/AnalyticsClientID");
    // With the key gone, the function must leave its argument as it was.
    analyticsRetrieveClientID(kept);
    QCOMPARE(kept, QString("untouched"));
}

// At most the first three dot-separated parts are kept, after trimming white space. Empty parts
// count: "1..2.3" splits into "1", "", "2" and "3" and gives "1..2".
void TestGoogleAnalytics::versionText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("version");
    QTest::newRow("three parts and a line feed") << QByteArray("1.0.12\n") << "1.0.12";
    QTest::newRow("four parts") << QByteArray("2.1.0.7") << "2.1.0";
    QTest::newRow("white space") << QByteArray("  3.4 \r\n") << "3.4";
    QTest::newRow("empty parts kept") << QByteArray("1..2.3") << "1..2";
    QTest::newRow("absent") << QByteArray() << "";
}

void TestGoogleAnalytics::versionText()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, version);
    QCOMPARE(googleAnalytics::versionFromText(text), version);
}

void TestGoogleAnalytics::defaultsAreTheCollectorAndProperty()
{
    QCOMPARE(QByteArray(googleAnalytics::kDefaultHost), QByteArray("www.google-analytics.com"));
    QCOMPARE(QByteArray(googleAnalytics::kDefaultPropertyId), QByteArray("UA-42137790-3"));
    // A stored property ID takes the place of the default in the tid pair.
    setSetting(googleAnalytics::kPropertyIdKey, "UA-1-2");
    googleAnalytics client(nullptr);
    QVERIFY(client.buildBody(makeEvent("c", "a")).startsWith("v=1&tid=UA-1-2&cid="));
    QCOMPARE(client.appName, QString("DoskManager"));
    QCOMPARE(client.appVersion, QString("2.1.0"));
    QCOMPARE(client.cacheFile(), cachePath());
    QVERIFY(QDir(QFileInfo(cachePath()).path()).exists());
}

void TestGoogleAnalytics::undeliveredHitsAreCachedOnce()
{
    // Overrides the host from init, so both posts fail to connect.
    setSetting(googleAnalytics::kHostKey, refusedHost);
    googleAnalytics client(nullptr);
    // While a replay is on, failed hits are held back; with the flag down they are appended to the
    // file at once.
    client.replayingCache = false;
    const analyticsEventInfo a = makeEvent("Firmware Upgrade", "Upgrade");
    const analyticsEventInfo b = makeEvent("Firmware Upgrade", "Components", "FPGA");
    client.make_request(a);
    client.make_request(b);
    QTRY_COMPARE_WITH_TIMEOUT(client.hitsInFlight(), 0, kWaitMs);
    const QList<QByteArray> lines = readCache().split('\n');
    // Two lines that each end in a line feed split into three pieces, the last one empty.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.last(), QByteArray());
    QCOMPARE(QSet<QByteArray>({lines.at(0), lines.at(1)}), QSet<QByteArray>({client.buildBody(a), client.buildBody(b)}));
}

void TestGoogleAnalytics::httpErrorIsNotCached()
{
    // A 400 is still an answer, so the hit counts as delivered. Only hits that got no answer
    // belong in the cache; otherwise a rejected one would be sent again at each start.
    server->serve("/collect", HttpServer::error(400, "Bad Request", "no"));
    googleAnalytics client(nullptr);
    client.replayingCache = false;
    client.make_request(makeEvent("c", "a"));
    QTRY_COMPARE_WITH_TIMEOUT(client.hitsInFlight(), 0, kWaitMs);
    QVERIFY(!QFile::exists(cachePath()));
}

void TestGoogleAnalytics::successDoesNotDiscardHitsInFlight()
{
    // A is answered late by a dropped connection, B at once: B's success
    // must not take A with it.
    server->serveWhenBodyContains("/collect", "ea=A", HttpServer::delayed(HttpServer::dropped(), 100));
    googleAnalytics client(nullptr);
    client.replayingCache = false;
    client.make_request(makeEvent("c", "A"));
    client.make_request(makeEvent("c", "B"));
    QTRY_COMPARE_WITH_TIMEOUT(client.hitsInFlight(), 0, kWaitMs);
    // Exactly one line: B was answered, and A failed about 100 ms later while still known to the
    // client.
    QCOMPARE(readCache(), client.buildBody(makeEvent("c", "A")) + '\n');
}

void TestGoogleAnalytics::replaySendsEachLineAndDeletesTheFile()
{
    // The third line is longer than the 512-byte pieces a line was once
    // read in; it goes as one hit.
    const QByteArray longLine = "v=1&t=event&ec=c&ea=" + QByteArray(600, 'x');
    // The long line has 20 + 600 = 620 bytes.
    writeCache("v=1&t=event&ec=c&ea=1\nv=1&t=event&ec=c&ea=2\n" + longLine + "\n");
    googleAnalytics client(nullptr);
    QVERIFY(client.sendCacheonAppLaunch());
    QTRY_COMPARE_WITH_TIMEOUT(client.hitsInFlight(), 0, kWaitMs);
    QCOMPARE(QSet<QByteArray>::fromList(bodies(server->requestsFor("/collect"))),
             QSet<QByteArray>({"v=1&t=event&ec=c&ea=1", "v=1&t=event&ec=c&ea=2", longLine}));
    // The set above hides duplicates, so the count has to be checked as well.
    QCOMPARE(server->requestsFor("/collect").size(), 3);
    QVERIFY(!QFile::exists(cachePath()));
    QVERIFY(!client.replayingCache);

    // Later undelivered hits start a new file.
    server->serveWhenBodyContains("/collect", "ea=later", HttpServer::dropped());
    client.make_request(makeEvent("c", "later"));
    QTRY_COMPARE_WITH_TIMEOUT(client.hitsInFlight(), 0, kWaitMs);
    // Holds the new hit alone, which shows that no replayed line found its way back into the file.
    QCOMPARE(readCache(), client.buildBody(makeEvent("c", "later")) + '\n');
}

void TestGoogleAnalytics::failedReplayKeepsTheFileWithoutDuplicates()
{
    const QByteArray cache = "v=1&t=event&ec=c&ea=1\nv=1&t=event&ec=c&ea=2\nv=1&t=event&ec=c&ea=3\n";
    writeCache(cache);
    // Matching is by substring, so this drops the second cached line and, later in the test, the
    // live event with the action "2" too.
    server->serveWhenBodyContains("/collect", "ea=2", HttpServer::dropped());
    googleAnalytics client(nullptr);
    QVERIFY(client.sendCacheonAppLaunch());
    QTRY_COMPARE_WITH_TIMEOUT(client.hitsInFlight(), 0, kWaitMs);
    // Kept whole for the next start, and the failed line not appended again.
    QCOMPARE(readCache(), cache);
    QVERIFY(!client.replayingCache);

    // Now an undelivered live hit is appended at once.
    client.make_request(makeEvent("c", "2"));
    QTRY_COMPARE_WITH_TIMEOUT(client.hitsInFlight(), 0, kWaitMs);
    QCOMPARE(readCache(), cache + client.buildBody(makeEvent("c", "2")) + '\n');
}

void TestGoogleAnalytics::failureDuringReplayOutlivesTheDeletedFile()
{
    writeCache("v=1&t=event&ec=c&ea=old1\nv=1&t=event&ec=c&ea=old2\n");
    // Both old lines are answered after 150 ms while the live hit is dropped at once, so the live
    // hit fails in the middle of the replay. It has to be held until the file is deleted; appended
    // earlier, it would be deleted along with it.
    server->serveWhenBodyContains("/collect", "ea=old", HttpServer::delayed(HttpServer::ok(""), 150));
    server->serveWhenBodyContains("/collect", "ea=live", HttpServer::dropped());
    googleAnalytics client(nullptr);
    QVERIFY(client.sendCacheonAppLaunch());
    client.make_request(makeEvent("c", "live"));
    QTRY_COMPARE_WITH_TIMEOUT(client.hitsInFlight(), 0, kWaitMs);
    QCOMPARE(readCache(), client.buildBody(makeEvent("c", "live")) + '\n');
}

void TestGoogleAnalytics::tabChangeDuringReplayKeepsTheFile()
{
    const QByteArray cache = "v=1&t=event&ec=c&ea=old1\nv=1&t=event&ec=c&ea=old2\n";
    writeCache(cache);
    server->serveWhenBodyContains("/collect", "ea=old", HttpServer::delayed(HttpServer::ok(""), 100));
    googleAnalytics client(nullptr);
    QVERIFY(client.sendCacheonAppLaunch());
    // Cleared while the answers are still about 100 ms away. The replay then no longer deletes the
    // file, even though both lines are answered with success.
    client.replayingCache = false; // the main window's tab change
    QTRY_COMPARE_WITH_TIMEOUT(client.hitsInFlight(), 0, kWaitMs);
    QCOMPARE(readCache(), cache);
}

void TestGoogleAnalytics::replayWithoutFile()
{
    googleAnalytics client(nullptr);
    // ignoreMessage also makes the test fail if the message never appears.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Can't open file .*analyticsCacheFile.txt"));
    QVERIFY(!client.sendCacheonAppLaunch());
    QCOMPARE(client.hitsInFlight(), 0);
    QVERIFY(!client.replayingCache);
    QVERIFY(server->requests().isEmpty());

    // An empty file posts nothing and is tidied away.
    writeCache("");
    googleAnalytics second(nullptr);
    // An empty file still counts as a successful start. It is deleted within the call, as the
    // checks below run without waiting.
    QVERIFY(second.sendCacheonAppLaunch());
    QCOMPARE(second.hitsInFlight(), 0);
    QVERIFY(!QFile::exists(cachePath()));
}

void TestGoogleAnalytics::heldFailuresAreWrittenAtDestruction()
{
    writeCache("v=1&t=event&ec=c&ea=old\n");
    // Two seconds keep the replay open long enough for the live hit to fail and the client to be
    // destroyed.
    server->serveWhenBodyContains("/collect", "ea=old", HttpServer::delayed(HttpServer::ok(""), 2000));
    server->serveWhenBodyContains("/collect", "ea=live", HttpServer::dropped());
    // Held by pointer so that the client can be destroyed in the middle of the test.
    auto client = std::make_unique<googleAnalytics>(nullptr);
    // Built now, because no client is left to build it once the pointer has been reset.
    const QByteArray live = client->buildBody(makeEvent("c", "live"));
    QVERIFY(client->sendCacheonAppLaunch());
    client->make_request(makeEvent("c", "live"));
    // Waits for one, not zero: the live hit has failed and the replayed one is still unanswered.
    QTRY_COMPARE_WITH_TIMEOUT(client->hitsInFlight(), 1, kWaitMs);
    // The replay is still running, so the failed hit is held back ...
    QCOMPARE(readCache(), QByteArray("v=1&t=event&ec=c&ea=old\n"));
    // Destruction abandons the replay, so the old line must stay in the file, once, with the held
    // hit added after it.
    client.reset();
    // ... and not lost when the application quits first.
    QCOMPARE(readCache(), QByteArray("v=1&t=event&ec=c&ea=old\n") + live + '\n');
}

// A machine that is never online: the cache stays at its cap, the oldest
// hits dropped first, whether the file was written by us or is already
// over the cap.
void TestGoogleAnalytics::cacheKeepsOnlyTheNewestHits()
{
    const int cap = googleAnalytics::kMaxCachedHits;
    QByteArray old;
    // Five lines over the cap. With the two new hits that makes cap + 7, so old0 to old6 have to
    // go and old7 becomes the first line.
    for (int i = 0; i < cap + 5; ++i)
        old += "v=1&t=event&ec=c&ea=old" + QByteArray::number(i) + '\n';
    writeCache(old);
    setSetting(googleAnalytics::kHostKey, refusedHost);
    googleAnalytics client(nullptr);
    client.replayingCache = false;
    client.make_request(makeEvent("c", "new1"));
    client.make_request(makeEvent("c", "new2"));
    QTRY_COMPARE_WITH_TIMEOUT(client.hitsInFlight(), 0, kWaitMs);
    const QList<QByteArray> lines = readCache().split('\n');
    // One more than the cap because of the empty piece after the last line feed.
    QCOMPARE(lines.size(), cap + 1);
    QCOMPARE(lines.last(), QByteArray());
    QCOMPARE(lines.first(), QByteArray("v=1&t=event&ec=c&ea=old7"));
    // The new hits must be the last two lines, in either order, since both were in flight
    // together.
    QCOMPARE(QSet<QByteArray>({lines.at(cap - 2), lines.at(cap - 1)}),
             QSet<QByteArray>({client.buildBody(makeEvent("c", "new1")), client.buildBody(makeEvent("c", "new2"))}));
}

// A long cache is replayed a few hits at a time, each batch once the last
// is answered; all of it arrives and the file goes.
void TestGoogleAnalytics::replayPostsInSmallBatches()
{
    const int batch = googleAnalytics::kReplayBatchHits;
    // Three full batches and two hits over, so the replay must also cope with a remainder.
    const int count = 3 * batch + 2;
    QByteArray cache;
    QSet<QByteArray> expected;
    for (int i = 0; i < count; ++i) {
        const QByteArray line = "v=1&t=event&ec=c&ea=" + QByteArray::number(i);
        cache += line + '\n';
        expected.insert(line);
    }
    writeCache(cache);
    // Replaces the handler from init. The 20 ms delay keeps a batch's hits open together, so that
    // too many at once would show in most.
    server->serve("/collect", HttpServer::delayed(HttpServer::ok("", "image/gif"), 20));
    googleAnalytics client(nullptr);
    int most = 0;
    // Context object for the connection. Declared after client and most, it is destroyed before
    // them, which cuts the connection while the lambda's references are still valid.
    QObject watch;
    connect(server.get(), &HttpServer::requestReceived, &watch,
            [&](const HttpServer::Request &) { most = qMax(most, client.hitsInFlight()); });
    QVERIFY(client.sendCacheonAppLaunch());
    // The first batch is posted inside the call itself, before the event loop runs.
    QCOMPARE(client.hitsInFlight(), batch);
    // The file goes once the last batch is answered, so its absence marks the end of the whole
    // replay.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(cachePath()), kWaitMs);
    QCOMPARE(client.hitsInFlight(), 0);
    QVERIFY(most <= batch);
    // Count and set together show that each line arrived exactly once.
    QCOMPARE(server->requestsFor("/collect").size(), count);
    QCOMPARE(QSet<QByteArray>::fromList(bodies(server->requestsFor("/collect"))), expected);
    QVERIFY(!client.replayingCache);
}

// No widgets are used, so a QCoreApplication is enough; it still provides the event loop that the
// network code needs.
QTEST_GUILESS_MAIN(TestGoogleAnalytics)
#include "tst_googleanalytics.moc"
