#pragma once

#include <QByteArray>
#include <QDesktopServices>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// An HTTP/1.1 server on 127.0.0.1 and an ephemeral port that answers each
// path from a script and records every request it receives. It runs on the
// thread that created it, so a test spins its event loop (QSignalSpy::wait,
// QTRY_*) while the code under test talks to it.
class HttpServer : public QObject
{
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QString path;  // without the query
        QString query; // after "?", as sent (still percent-encoded)
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The value of the first header of that name (case-insensitive);
        // empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    struct Answer {
        enum class Kind {
            Whole,        // with Content-Length, connection kept
            NoLength,     // no Content-Length; the end of the body is the close
            Slow,         // Content-Length given, body sent chunkBytes every intervalMs
            CloseMidBody, // Content-Length of the whole body, only cutAt bytes sent, then closed
            Drop,         // connection closed without any answer
        };
        Kind kind = Kind::Whole;
        int status = 200;
        QByteArray reason = "OK";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int chunkBytes = 0;
        int intervalMs = 0;
        int cutAt = 0;
        int delayMs = 0; // answer only after this long
    };

    static Answer ok(const QByteArray &body, const QByteArray &contentType = "application/octet-stream");
    static Answer okWithoutLength(const QByteArray &body);
    static Answer redirect(int status, const QByteArray &location);
    static Answer error(int status, const QByteArray &reason, const QByteArray &body);
    static Answer notFound(const QByteArray &body = "Not Found");
    static Answer slow(const QByteArray &body, int chunkBytes, int intervalMs);
    static Answer closedMidBody(const QByteArray &body, int cutAt);
    static Answer dropped();
    static Answer delayed(Answer answer, int delayMs);

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    bool isListening() const { return server.isListening(); }
    quint16 port() const { return server.serverPort(); }
    // "127.0.0.1:<port>", the form a host setting takes.
    QString hostAndPort() const;
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    QString url(const QString &pathAndQuery) const;

    // Answers every request for path (no query) with answer; replaces an
    // earlier answer of the same path. Unscripted paths get a 404.
    void serve(const QString &path, const Answer &answer);
    // Answers requests for path whose body contains bodyPart; takes
    // precedence over serve() for those requests.
    void serveWhenBodyContains(const QString &path, const QByteArray &bodyPart, const Answer &answer);
    // Two paths that redirect to each other for ever.
    void serveRedirectLoop(const QString &pathA, const QString &pathB);

    QList<Request> requests() const { return received; }
    QList<Request> requestsFor(const QString &path) const;
    void clearRequests() { received.clear(); }
    // Connections opened by clients (a kept-alive connection counts once).
    int connectionCount() const { return connections; }
    // Sockets still open, for tests that a client let a connection go.
    int openSockets() const;

signals:
    void requestReceived(const HttpServer::Request &request);

private:
    struct Rule {
        QString path;
        QByteArray bodyPart;
        bool byBody = false;
        Answer answer;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    bool takeRequest(QTcpSocket *socket, QByteArray &buffer);
    Answer answerFor(const Request &request) const;
    void sendAnswer(QTcpSocket *socket, const Answer &answer);
    void sendSlowly(QTcpSocket *socket, const QByteArray &body, int chunkBytes, int intervalMs);

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> buffers;
    QList<Rule> rules;
    QList<Request> received;
    int connections = 0;
};

// Stands in for the desktop's browser: while it lives, every URL of scheme
// handed to QDesktopServices::openUrl is recorded instead of opened. (Kept
// with the server, the other stand-in for what the product reaches over the
// network.)
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    explicit UrlCatcher(const QString &scheme = QStringLiteral("http")) : m_scheme(scheme)
    {
        QDesktopServices::setUrlHandler(m_scheme, this, "open");
    }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(m_scheme); }

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }

private:
    QString m_scheme;
};
