/*
 * Checks the scripted HTTP server by talking to it through Qt's own network client. Each test
 * makes a server of its own, scripts answers by path, sends requests and compares what the client
 * received or what the server recorded. The exchanges advance only while the event loop turns,
 * which happens inside await and the QTRY macros.
 */
#include "support/httpserver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int kWaitMs = 5000;

// Values copied out of a reply, so that they outlive it.
struct Got {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// Takes the reply over: it is scheduled for deletion here and the caller must not use it
// afterwards.
Got await(QNetworkReply *reply)
{
    QSignalSpy done(reply, &QNetworkReply::finished);
    // A finished reply does not send its signal again, so waiting for it would use up the whole
    // limit.
    if (!reply->isFinished())
        done.wait(kWaitMs);
    Got got;
    // Stays 0 when no HTTP answer came, since the attribute is then invalid.
    got.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    got.error = reply->error();
    got.body = reply->readAll();
    reply->deleteLater();
    return got;
}

} // namespace

// The fixture itself: other tests trust what it records and how it answers.
class TestHttpServer : public QObject
{
    Q_OBJECT

private slots:
    void recordsPostsAndHeaders();
    void answersByBody();
    void servesSeveralRequestsOnOneConnection();
    void unscriptedPathIs404();
    void delayedAnswerKeepsOrder();
};

void TestHttpServer::recordsPostsAndHeaders()
{
    HttpServer server;
    server.serve("/collect", HttpServer::ok("", "text/plain"));
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(server.url("/collect?x=1&y=a%20b")));
    req.setRawHeader("X-Test", "yes");
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const Got got = await(nam.post(req, QByteArray("v=1&tid=UA-1")));
    QCOMPARE(got.status, 200);
    QCOMPARE(server.requests().size(), 1);
    const HttpServer::Request r = server.requests().first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QString("/collect"));
    // The query is recorded as sent, with %20 not decoded.
    QCOMPARE(r.query, QString("x=1&y=a%20b"));
    // Sent as "X-Test" and asked for in lower case: header names are matched without regard to
    // case.
    QCOMPARE(r.header("x-test"), QByteArray("yes"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(r.body, QByteArray("v=1&tid=UA-1"));
    QVERIFY(!r.hasHeader("X-Absent"));
}

void TestHttpServer::answersByBody()
{
    HttpServer server;
    server.serve("/collect", HttpServer::ok("plain"));
    // Shares its path with the plain answer and wins only when the body contains the text; "ea=A"
    // falls back to 200.
    server.serveWhenBodyContains("/collect", "ea=B", HttpServer::error(503, "Busy", "later"));
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(server.url("/collect")));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    QCOMPARE(await(nam.post(req, QByteArray("ea=A"))).status, 200);
    QCOMPARE(await(nam.post(req, QByteArray("ea=B"))).status, 503);
}

void TestHttpServer::servesSeveralRequestsOnOneConnection()
{
    HttpServer server;
    server.serve("/a", HttpServer::ok("first"));
    server.serve("/b", HttpServer::ok("second"));
    QNetworkAccessManager nam;
    QCOMPARE(await(nam.get(QNetworkRequest(QUrl(server.url("/a"))))).body, QByteArray("first"));
    QCOMPARE(await(nam.get(QNetworkRequest(QUrl(server.url("/b"))))).body, QByteArray("second"));
    // Each reply is awaited before the next request, so the client can reuse its open connection.
    // Requests sent together could open a second one.
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(server.requests().size(), 2);
}

void TestHttpServer::unscriptedPathIs404()
{
    HttpServer server;
    QNetworkAccessManager nam;
    const Got got = await(nam.get(QNetworkRequest(QUrl(server.url("/nothing")))));
    QCOMPARE(got.status, 404);
    QCOMPARE(got.error, QNetworkReply::ContentNotFoundError);
}

void TestHttpServer::delayedAnswerKeepsOrder()
{
    HttpServer server;
    // Held far longer than the test waits, so a slow machine cannot let it
    // come first; it is given up once the later request has its answer.
    server.serve("/late", HttpServer::delayed(HttpServer::ok("late"), 10 * kWaitMs));
    server.serve("/soon", HttpServer::ok("soon"));
    QNetworkAccessManager nam;
    QStringList order;
    QNetworkReply *late = nam.get(QNetworkRequest(QUrl(server.url("/late"))));
    // Makes sure the server has the first request before the second is sent.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, kWaitMs);
    QNetworkReply *soon = nam.get(QNetworkRequest(QUrl(server.url("/soon"))));
    connect(late, &QNetworkReply::finished, this, [&] { order << "late"; });
    connect(soon, &QNetworkReply::finished, this, [&] { order << "soon"; });
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 1, kWaitMs);
    QCOMPARE(order, QStringList({"soon"}));
    QCOMPARE(soon->readAll(), QByteArray("soon"));
    QVERIFY(!late->isFinished());
    // abort() emits finished at once, so the handler adds "late" here, after the order was
    // compared and while the list still exists.
    late->abort();
    late->deleteLater();
    soon->deleteLater();
}

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
