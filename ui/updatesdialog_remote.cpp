// The remote-command path: a local program sends length-prefixed messages
// over TCP, the window hands each one to the worker and writes the reply
// back. Commands reach the unit unfiltered, so the server exists only when
// the user's settings name a port, and it listens on the loopback address
// unless they name another.

#include "ui/updatesdialog.h"

#include "catalogue/cdosk.h"
#include "device/doskcommsthread.h"
#include "ui/remotecommandreader.h"

#include <QDebug>
#include <QHostAddress>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const char *const kPortKey = "RemoteCommandPort";
const char *const kAddressKey = "RemoteCommandAddress";

constexpr quint8 kControllerClass = 0x11;
constexpr quint8 kRadioClass = 0x12;

// The reply of a message that was not executed: its class's error text.
QByteArray errorReplyOf(const QByteArray &body)
{
    const quint8 cls = body.isEmpty() ? 0 : quint8(body.at(0));
    if (cls == kControllerClass)
        return QByteArrayLiteral("Error Executing cmd\n");
    if (cls == kRadioClass)
        return QByteArrayLiteral("Error Executing cmd");
    return QByteArray();
}

void debugLine(const char *text, QTcpSocket *socket = nullptr)
{
    if (socket)
        qDebug().noquote() << QString::asprintf(text, int(socket->socketDescriptor()));
    else
        qDebug().noquote() << text;
}

} // namespace

void updatesdialog::startRemoteCommandServer()
{
    QSettings settings(QString::fromLatin1(CDosk::kSettingsOrganisation),
                       QString::fromLatin1(CDosk::kSettingsApplication));
    settings.beginGroup(QString::fromLatin1(CDosk::kSettingsGroup));
    const QVariant portSetting = settings.value(QString::fromLatin1(kPortKey));
    if (!portSetting.isValid())
        return;
    bool isNumber = false;
    const int port = portSetting.toString().trimmed().toInt(&isNumber);
    if (!isNumber || port < 0 || port > 65535) {
        outputDebugString(QStringLiteral("Remote Command - The setting %1 is not a port number: %2\n")
                              .arg(QLatin1String(kPortKey), portSetting.toString()));
        return;
    }
    QHostAddress address(QHostAddress::LocalHost);
    const QString addressText = settings.value(QString::fromLatin1(kAddressKey)).toString().trimmed();
    if (!addressText.isEmpty() && !address.setAddress(addressText)) {
        outputDebugString(QStringLiteral("Remote Command - The setting %1 is not an address: %2\n")
                              .arg(QLatin1String(kAddressKey), addressText));
        return;
    }

    tcpServer = new QTcpServer(this);
    connect(tcpServer, &QTcpServer::newConnection, this, &updatesdialog::onNewConnection);
    if (!tcpServer->listen(address, quint16(port))) {
        outputDebugString(QStringLiteral("Remote Command - Cannot listen on %1 port %2: %3\n")
                              .arg(address.toString())
                              .arg(port)
                              .arg(tcpServer->errorString()));
        delete tcpServer;
        tcpServer = nullptr;
    }
}

void updatesdialog::stopRemoteCommandServer()
{
    // Sockets closing while the window is taken down must not reach its slots.
    for (QTcpSocket *socket : qAsConst(tcpSockets))
        disconnect(socket, nullptr, this, nullptr);
    tcpSockets.clear();
    tcpReaders.clear();
    remoteQueue.clear();
    delete tcpServer;
    tcpServer = nullptr;
}

void updatesdialog::onNewConnection()
{
    debugLine("Detected new client connection!\n");
    while (QTcpSocket *socket = tcpServer->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, &updatesdialog::onReadyRead);
        connect(socket, &QTcpSocket::stateChanged, this, &updatesdialog::onSocketStateChanged);
        tcpSockets.append(socket);
        tcpReaders.insert(socket, RemoteCommandReader());
        const QByteArray line = socket->peerAddress().toString().toLatin1() + " connected to server!\n";
        for (QTcpSocket *each : qAsConst(tcpSockets))
            each->write(line);
    }
}

void updatesdialog::onReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || !tcpSockets.contains(socket))
        return;
    RemoteCommandReader &reader = tcpReaders[socket];
    QList<RemoteCommandReader::Result> results;
    char chunk[4096];
    qint64 n;
    while ((n = socket->read(chunk, sizeof chunk)) > 0)
        reader.feed(chunk, int(n), &results);
    if (n < 0)
        debugLine("Timeout for receiving data from Client\n");

    for (const auto &r : qAsConst(results)) {
        if (r.kind == RemoteCommandReader::Result::Message) {
            hasReceivedData(socket, r.body.constData(), int(r.body.size()));
            continue;
        }
        socket->write(RemoteCommandReader::textOf(r.kind));
        debugLine(r.kind == RemoteCommandReader::Result::SizeError
                      ? "Client (id=%d) - Protocol error: Failed size of data check\n"
                      : "Client (id=%d) - Protocol error: Failed DoskManager protocol\n",
                  socket);
    }
}

void updatesdialog::onSocketStateChanged(QAbstractSocket::SocketState socketState)
{
    if (socketState != QAbstractSocket::UnconnectedState)
        return;
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || !tcpSockets.removeOne(socket))
        return;
    debugLine("Detected closed connection with Client\n");
    tcpReaders.remove(socket);
    // Its waiting messages go; the one at the worker stays until its reply,
    // which is then dropped.
    for (int i = remoteRequestAtWorker ? 1 : 0; i < remoteQueue.size();) {
        if (remoteQueue.at(i).socket == socket)
            remoteQueue.removeAt(i);
        else
            ++i;
    }
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

bool updatesdialog::isMessageValid(char *message, int length)
{
    return RemoteCommandReader::isMessageValid(message, length);
}

bool updatesdialog::hasReceivedData(QTcpSocket *socket, const char *data, int length)
{
    const QByteArray body(data, length);
    if (length > RemoteCommandReader::kMaxBodyBytes || remoteQueue.size() >= kRemoteQueueLength) {
        socket->write(errorReplyOf(body));
        return false;
    }
    remoteQueue.append({socket, body});
    sendNextRemoteRequest();
    return true;
}

void updatesdialog::sendNextRemoteRequest()
{
    while (!remoteRequestAtWorker && !remoteQueue.isEmpty()) {
        RemoteRequest &next = remoteQueue.first();
        // The worker serves a command only through a unit's controller and
        // would otherwise hold it, and the queue, until one is plugged in.
        if (!worker->isConnected() || worker->getUsbCommsMode() != USB_COMMS_CONTROLLER) {
            answerRemoteRequest(errorReplyOf(next.body));
            continue;
        }
        remoteRequestAtWorker = worker->setTcpClientRequest(
            next.socket, reinterpret_cast<unsigned char *>(next.body.data()), quint16(next.body.size()));
        if (!remoteRequestAtWorker)
            answerRemoteRequest(errorReplyOf(next.body));
    }
}

void updatesdialog::answerRemoteRequest(const QByteArray &reply)
{
    const RemoteRequest request = remoteQueue.takeFirst();
    // Only to a connection the window still holds: a socket that closed
    // while its command waited or ran is gone.
    if (request.socket && tcpSockets.contains(request.socket))
        request.socket->write(reply);
}

void updatesdialog::onReplyWrite(QTcpSocket *socket, const QByteArray &data)
{
    // The worker holds one command at a time, the queue's first: the reply
    // is its own, even when its socket has closed since (socket is then
    // only an old address).
    Q_UNUSED(socket)
    if (!remoteRequestAtWorker || remoteQueue.isEmpty())
        return;
    remoteRequestAtWorker = false;
    answerRemoteRequest(data);
    sendNextRemoteRequest();
}

void updatesdialog::remoteRequestLost()
{
    if (!remoteRequestAtWorker || remoteQueue.isEmpty())
        return;
    remoteRequestAtWorker = false;
    answerRemoteRequest(errorReplyOf(remoteQueue.first().body));
    sendNextRemoteRequest();
}
