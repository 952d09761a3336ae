/*
 * A scripted HTTP server on the loopback interface for tests. Arriving bytes collect in one buffer
 * per socket until a full request can be cut off its front; the request is then recorded,
 * announced by signal and matched against the rules, and the chosen answer is written at once or
 * after a delay. Answers are plain values built by the static functions, and their kind decides
 * how the body is sent and how the connection ends. There is no locking: everything runs from the
 * event loop of the object's thread, so a test has to keep that loop running.
 */
#include "httpserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// Requests larger than this are a test fault, not something to buffer.
constexpr int kMaxRequestBytes = 16 * 1024 * 1024;

QByteArray statusLine(int status, const QByteArray &reason)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
}

} // namespace

// The first match wins, whatever its case. A missing header and an empty one both give an empty
// value; hasHeader tells them apart.
QByteArray HttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

bool HttpServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpServer::Answer HttpServer::ok(const QByteArray &body, const QByteArray &contentType)
{
    Answer a;
    a.body = body;
    a.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(contentType)));
    return a;
}

HttpServer::Answer HttpServer::okWithoutLength(const QByteArray &body)
{
    Answer a = ok(body);
    a.kind = Answer::Kind::NoLength;
    return a;
}

HttpServer::Answer HttpServer::redirect(int status, const QByteArray &location)
{
    Answer a;
    a.status = status;
    a.reason = status == 301 ? "Moved Permanently" : "Found";
    a.headers.append(qMakePair(QByteArray("Location"), QByteArray(location)));
    return a;
}

HttpServer::Answer HttpServer::error(int status, const QByteArray &reason, const QByteArray &body)
{
    Answer a;
    a.status = status;
    a.reason = reason;
    a.body = body;
    a.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    return a;
}

HttpServer::Answer HttpServer::notFound(const QByteArray &body)
{
    return error(404, "Not Found", body);
}

HttpServer::Answer HttpServer::slow(const QByteArray &body, int chunkBytes, int intervalMs)
{
    Answer a = ok(body);
    a.kind = Answer::Kind::Slow;
    // At least one byte per tick, or the offset in sendSlowly would never reach the end of the
    // body.
    a.chunkBytes = qMax(1, chunkBytes);
    a.intervalMs = qMax(0, intervalMs);
    return a;
}

HttpServer::Answer HttpServer::closedMidBody(const QByteArray &body, int cutAt)
{
    Answer a = ok(body);
    a.kind = Answer::Kind::CloseMidBody;
    a.cutAt = qBound(0, cutAt, body.size());
    return a;
}

HttpServer::Answer HttpServer::dropped()
{
    Answer a;
    a.kind = Answer::Kind::Drop;
    return a;
}

HttpServer::Answer HttpServer::delayed(Answer answer, int delayMs)
{
    answer.delayMs = delayMs;
    return answer;
}

HttpServer::HttpServer(QObject *parent) : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    // Port 0 lets the system pick a free port, so servers running side by side don't collide;
    // port() tells which one it is.
    server.listen(QHostAddress::LocalHost, 0);
}

HttpServer::~HttpServer()
{
    // keys() returns a copy, and disconnecting first keeps abort() from calling back into this
    // half-destroyed object through the disconnected handler.
    for (QTcpSocket *socket : buffers.keys()) {
        socket->disconnect(this);
        socket->abort();
    }
}

QString HttpServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QString HttpServer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://") + hostAndPort() + pathAndQuery;
}

void HttpServer::serve(const QString &path, const Answer &answer)
{
    // Serving a path again replaces its plain answer in place, so a test can change it between
    // requests. Rules bound to a body part stay as they are.
    for (Rule &r : rules) {
        if (!r.byBody && r.path == path) {
            r.answer = answer;
            return;
        }
    }
    rules.append({path, {}, false, answer});
}

void HttpServer::serveWhenBodyContains(const QString &path, const QByteArray &bodyPart, const Answer &answer)
{
    // Put in front because answerFor takes the first match: a body rule has to be tried before the
    // plain rule for the same path, and the newest body rule before older ones.
    rules.prepend({path, bodyPart, true, answer});
}

void HttpServer::serveRedirectLoop(const QString &pathA, const QString &pathB)
{
    serve(pathA, redirect(302, pathB.toUtf8()));
    serve(pathB, redirect(302, pathA.toUtf8()));
}

QList<HttpServer::Request> HttpServer::requestsFor(const QString &path) const
{
    QList<Request> out;
    for (const Request &r : received) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

int HttpServer::openSockets() const
{
    return buffers.size();
}

void HttpServer::onNewConnection()
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        ++connections;
        // The entry exists from connection to disconnection, even while no bytes wait, which is
        // why openSockets can count the buffers.
        buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers.remove(socket);
            // Deferred, since the socket is still emitting the signal that runs this handler.
            socket->deleteLater();
        });
    }
}

void HttpServer::onReadyRead(QTcpSocket *socket)
{
    auto it = buffers.find(socket);
    if (it == buffers.end())
        return;
    it->append(socket->readAll());
    if (it->size() > kMaxRequestBytes) {
        // abort() can run the disconnected handler at once, which removes the buffer, so the
        // iterator must not be used after it.
        socket->abort();
        return;
    }
    // A kept-alive connection may carry several requests.
    while (buffers.contains(socket) && takeRequest(socket, buffers[socket])) {
    }
}

// Cuts one request off the front of buffer and answers it. Returns false, leaving the bytes in
// place, while the head or body is incomplete, and also after refusing a bad length. The buffer
// lives in the socket's map entry, which closing the socket removes, so it must not be touched
// once an abort or an answer may have closed it.
bool HttpServer::takeRequest(QTcpSocket *socket, QByteArray &buffer)
{
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    Request request;
    // Splitting at the line feed leaves a carriage return, which trimmed() removes. value() gives
    // empty parts for a malformed request line instead of failing.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QByteArray target = first.value(1);
    // For /a?x=1 the path is /a and the query x=1; rules are matched against the path alone.
    const int q = target.indexOf('?');
    request.path = QString::fromUtf8(q < 0 ? target : target.left(q));
    request.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    qint64 contentLength = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    if (contentLength < 0 || contentLength > kMaxRequestBytes) {
        socket->abort();
        return false;
    }
    // With headEnd at 40 and a body of 10 bytes the request takes 54 bytes; at 50 it waits for the
    // next readyRead.
    const qint64 total = headEnd + 4 + contentLength;
    if (buffer.size() < total)
        return false;
    request.body = buffer.mid(headEnd + 4, int(contentLength));
    // Removed before the signal and the answer; whatever remains is the start of the next request
    // on this connection.
    buffer.remove(0, int(total));

    received.append(request);
    emit requestReceived(request);

    const Answer answer = answerFor(request);
    if (answer.delayMs > 0) {
        // The client may hang up during the delay: the guard turns null once the socket is
        // deleted, and the state check covers a socket that is closed but not yet deleted.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(answer.delayMs, this, [this, guard, answer] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                sendAnswer(guard, answer);
        });
    } else {
        sendAnswer(socket, answer);
    }
    return true;
}

HttpServer::Answer HttpServer::answerFor(const Request &request) const
{
    for (const Rule &r : rules) {
        if (r.path != request.path)
            continue;
        // A body rule that doesn't match falls through to later rules for the same path, down to
        // the plain one.
        if (!r.byBody || request.body.contains(r.bodyPart))
            return r.answer;
    }
    return notFound("No answer scripted for " + request.path.toUtf8());
}

void HttpServer::sendAnswer(QTcpSocket *socket, const Answer &answer)
{
    if (answer.kind == Answer::Kind::Drop) {
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = statusLine(answer.status, answer.reason);
    for (const auto &h : answer.headers)
        head += h.first + ": " + h.second + "\r\n";
    // Without a length, the closing connection marks the end of the body. The other kinds declare
    // the full size, CloseMidBody too: a body of 1000 bytes cut at 300 still announces 1000, so
    // the client can notice the loss.
    if (answer.kind == Answer::Kind::NoLength)
        head += "Connection: close\r\n";
    else
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);

    switch (answer.kind) {
    case Answer::Kind::Whole:
        socket->write(answer.body);
        break;
    case Answer::Kind::NoLength:
        socket->write(answer.body);
        socket->disconnectFromHost();
        break;
    case Answer::Kind::CloseMidBody:
        socket->write(answer.body.left(answer.cutAt));
        // Closes only after the queued bytes have gone out, where abort() would discard them.
        socket->disconnectFromHost();
        break;
    case Answer::Kind::Slow:
        sendSlowly(socket, answer.body, answer.chunkBytes, answer.intervalMs);
        break;
    case Answer::Kind::Drop:
        break;
    }
}

// Sends one chunk per tick, the first after a full interval: 10 bytes in chunks of 4 go out as 4,
// 4 and 2. The body is captured by value and the offset is shared, because both are needed after
// this function has returned.
void HttpServer::sendSlowly(QTcpSocket *socket, const QByteArray &body, int chunkBytes, int intervalMs)
{
    // The timer is the socket's child: a client that hangs up stops it.
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, chunkBytes, sent] {
        socket->write(body.mid(*sent, chunkBytes));
        *sent += chunkBytes;
        if (*sent >= body.size()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(intervalMs);
}
