// Remote commands over TCP on the real window, worker and simulated unit:
// loopback clients against the server the settings ask for, with messages
// whole, cut, joined, malformed and oversize, several clients, a client that
// leaves, a full queue and a command lost with the unit.

#include "windowfixture.h"

#include "radio/vorna_glue.h"
#include "sim/simradiomodule.h"

#include "device/vornaglue.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>

using namespace windowtest;

namespace {

// Upper limit for each wait. The waits end as soon as their condition holds, so the size of this
// value costs time only when a test is about to fail.
constexpr int kWaitMs = 20000;
constexpr quint8 kEchoCommand = 0x73;   // answered with kEchoAnswer
constexpr quint8 kSilentCommand = 0x74; // never answered
constexpr quint8 kGatedCommand = 0x75;  // answered once the test opens the gate
constexpr quint8 kAudioPhaseCommand = 0x04; // its write (one byte) is gated too
const char kEchoAnswer = '\xA5';

// Builds the length field: four bytes, least significant first, whatever the host's byte order. 9
// gives 09 00 00 00 and 1000000 (0x0F4240) gives 40 42 0F 00.
QByteArray header(quint32 length)
{
    QByteArray h(4, '\0');
    for (int i = 0; i < 4; ++i)
        h[i] = char(length >> (8 * i));
    return h;
}

// The length counts its own four bytes, so a body of two bytes is sent with length 6. Malformed
// rows call header() directly to state a length that doesn't fit.
QByteArray message(const QByteArray &body)
{
    return header(quint32(body.size() + 4)) + body;
}

// Takes ints so that values above 0x7F and zero bytes can be listed as they are. A string literal
// without a size would end at its first zero.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

// On the wire this is 06 00 00 00 10 01. Tests also send it as a probe: if its reply comes next,
// nothing else was sent and the stream is in step.
const QByteArray kHello = message(bytes({0x10, 0x01}));
// Replies carry no length field, so a test has to take exactly as many bytes as it expects.
const QByteArray kHelloReply = bytes({0x10, 0x01, 0x00});
const QByteArray kSizeText("Failed size of data check\n");
const QByteArray kProtocolText("Failed DoskManager Protocol\n");
// The error for class 0x11 ends in a newline and the one for class 0x12 does not. Tests compare
// joined replies byte for byte, so the two can't be swapped.
const QByteArray kControllerError("Error Executing cmd\n");
const QByteArray kRadioError("Error Executing cmd");
const QByteArray kConnectedLine("127.0.0.1 connected to server!\n");

// Waits until n bytes are there and takes them.
QByteArray take(QTcpSocket &socket, int n)
{
    // qWait runs the event loop that the window, living in this same thread, needs to read the
    // request and write the reply. A blocking wait on the client socket would stall both. With n
    // of 0 the loop is skipped.
    QElapsedTimer t;
    t.start();
    while (socket.bytesAvailable() < n && t.elapsed() < kWaitMs)
        QTest::qWait(5);
    // After a timeout this returns fewer than n bytes, so the caller's comparison fails instead of
    // hanging. Surplus bytes stay in the socket, where a later bytesAvailable() check finds them.
    return socket.read(n);
}

void send(QTcpSocket &socket, const QByteArray &data)
{
    // write() only fills Qt's buffer. flush() passes it to the system and the wait covers what
    // flush() could not pass on. Its result is ignored because it is also false when nothing was
    // left to write.
    socket.write(data);
    socket.flush();
    socket.waitForBytesWritten(kWaitMs);
    // Lets the window read this piece before the next one is written.
    QTest::qWait(1);
}

} // namespace

// The tests share one window, unit and server and run in the order they are declared.
// lostWithTheUnit unplugs the unit for good and serverSetting replaces the fixture, so tests that
// need the unit must stand before these two.
class TstWindowRemote : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    std::shared_ptr<SimulatedUnit> unit;
    std::unique_ptr<SimRadioModule> radio;
    quint16 port = 0;
    // Starts with no permits, so a gated handler blocks until a test releases one. Each gated call
    // uses up one permit.
    QSemaphore gate;
    // Raised by the gated handler before it blocks. Tests wait for the value 1, so a test that
    // used the gate sets it back to 0 for the next one.
    QAtomicInt gatedCalls;
    // When not 0, the gated handler unplugs the unit after the gate opens instead of answering.
    QAtomicInt unplugAtGate;

    // Looked up at each call because the window is replaced during the run. It is null when the
    // settings ask for no server, so windowSockets() must only be used while one exists.
    QTcpServer *server() const { return f->window->findChild<QTcpServer *>(); }
    // Qt makes accepted sockets children of their server, so this counts the connections the
    // window still holds.
    int windowSockets() const { return server()->findChildren<QTcpSocket *>().size(); }

    // A client that is connected and has read its own connection line.
    std::unique_ptr<QTcpSocket> connectClient()
    {
        // The system may complete a connection before the window has accepted it. Reading the
        // connection line proves that the window knows the client. A failure is returned as null,
        // which each caller checks with QVERIFY.
        auto c = std::make_unique<QTcpSocket>();
        c->connectToHost(QHostAddress::LocalHost, port);
        if (!c->waitForConnected(kWaitMs) || take(*c, kConnectedLine.size()) != kConnectedLine)
            return nullptr;
        return c;
    }

    // Waits until the window holds no socket at all, so it suits only the last client of a test.
    // Leaving one behind would send it the next client's connection line and upset later socket
    // counts.
    void closeClient(std::unique_ptr<QTcpSocket> &c)
    {
        c->abort();
        c.reset();
        QTRY_COMPARE_WITH_TIMEOUT(windowSockets(), 0, kWaitMs);
    }

    // n is the total since the counter was last set to 0. Once this returns, the worker is stuck
    // in the handler and later messages pile up behind it.
    void waitForGatedCall(int n)
    {
        QTRY_COMPARE_WITH_TIMEOUT(gatedCalls.loadAcquire(), n, kWaitMs);
    }

private slots:
    void initTestCase()
    {
        prepareProcess();
        // Must be set before the window is built. Port 0 lets the system choose a free port, which
        // is read back from the server below.
        setDoskSetting("RemoteCommandPort", 0);
        setDoskSetting("RemoteCommandAddress", QVariant());
        f.reset(new WindowFixture);
        // A Vorna unit whose radio the poll reads through the radio library.
        vorna_install_glue();
        unit = std::make_shared<SimulatedUnit>(2541, 42);
        unit->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        unit->setBleVersion(QByteArray("\x01\x05", 2));
        radio = std::make_unique<SimRadioModule>(unit);
        radio->radio().side = DOSK_SIDE_TX;
        radio->radio().setReadAnswer(1002, QByteArray("\x07\x08\x0D", 3));
        unit->setHandler(kEchoCommand, [](quint8, const QByteArray &) {
            return SimulatedUnit::Reply{true, QByteArray(1, kEchoAnswer)};
        });
        unit->setHandler(kSilentCommand, [](quint8, const QByteArray &) { return SimulatedUnit::Reply{false, {}}; });
        // Runs in the worker's thread, not the test's; otherwise acquire() would block the very
        // code that has to open the gate. Counting comes first so that a test can tell the worker
        // has arrived.
        const auto gated = [this](quint8, const QByteArray &) {
            gatedCalls.fetchAndAddRelease(1);
            gate.acquire();
            // Read after the gate opens, so a test may set the flag at any time before its
            // release().
            if (unplugAtGate.loadAcquire()) {
                unit->unplug();
                return SimulatedUnit::Reply{false, {}};
            }
            return SimulatedUnit::Reply{true, QByteArray(1, '\x01')};
        };
        unit->setHandler(kGatedCommand, gated);
        // An empty request is a read and is answered at once with 0, so ordinary polling never
        // hangs at the gate. Only a write, which carries data, is held.
        unit->setHandler(kAudioPhaseCommand, [gated](quint8 cmd, const QByteArray &data) {
            return data.isEmpty() ? SimulatedUnit::Reply{true, QByteArray(1, '\0')} : gated(cmd, data);
        });
        f->build();
        f->bus.addUnit(unit);
        // A side other than 0 shows that the worker has connected and read the radio, so the tests
        // start with a unit that is ready.
        QTRY_VERIFY_WITH_TIMEOUT(f->window->commsWorker()->getDoskSide() != 0, kWaitMs);
        QVERIFY(server() && server()->isListening());
        QCOMPARE(server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
        port = server()->serverPort();
    }
    void cleanupTestCase()
    {
        // Frees a handler that a failed test left at the gate, since a worker still blocked there
        // could keep the window from closing. The window then goes before the radio module and the
        // glue.
        gate.release(100);
        f.reset();
        radio.reset();
        VornaGlue::setInstance(nullptr);
        setDoskSetting("RemoteCommandPort", QVariant());
    }

    // Each row's pieces are written one after another; the replies must be
    // exactly reply, and a hello sent afterwards is answered next, so nothing
    // else came and the stream is still read from a message's start.
    void messages_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("unitGot"); // data of kEchoCommand, when sent

        // Sent as 09 00 00 00 11 73 00 01 02. The unit receives only the data 01 02, and the reply
        // repeats the first three body bytes before the unit's answer: 11 73 00 A5.
        const QByteArray echo = message(bytes({0x11, kEchoCommand, 0x00, 0x01, 0x02}));
        const QByteArray echoReply = bytes({0x11, kEchoCommand, 0x00}) + kEchoAnswer;
        const QByteArray echoData = bytes({0x01, 0x02});
        QByteArrayList byteByByte;
        for (char c : echo)
            byteByByte << QByteArray(1, c);
        // A body of 129 bytes, one more than the limit of 128, sent with length 133.
        const QByteArray oversize = header(4 + 129) + char(0x11) + QByteArray(128, '\x10');

        QTest::newRow("hello with 1 is answered") << QByteArrayList{kHello} << kHelloReply << QByteArray();
        QTest::newRow("hello with 2 gets nothing")
            << QByteArrayList{message(bytes({0x10, 0x02}))} << QByteArray() << QByteArray();
        QTest::newRow("a controller command reaches the unit") << QByteArrayList{echo} << echoReply << echoData;
        QTest::newRow("a controller command the unit leaves unanswered")
            << QByteArrayList{message(bytes({0x11, kSilentCommand, 0x00}))} << kControllerError << QByteArray();
        QTest::newRow("length 5") << QByteArrayList{header(5) + char(0x10)} << kProtocolText << QByteArray();
        // Length 4 means an empty body. The hello behind it in the same piece must vanish: if it
        // were read, its reply would follow the error text.
        QTest::newRow("length 4, the rest of its piece dropped")
            << QByteArrayList{header(4) + kHello} << kSizeText << QByteArray();
        // Only two bytes of the announced body are sent, yet the probe hello that follows is
        // answered, so the window does not wait for the missing bytes here.
        QTest::newRow("length 1000000") << QByteArrayList{header(1000000) + bytes({0x10, 0x01})} << kSizeText
                                        << QByteArray();
        QTest::newRow("class 0x13 is not handed over")
            << QByteArrayList{message(bytes({0x13, 0x00, 0x00}))} << kProtocolText << QByteArray();
        QTest::newRow("two messages in one piece, in order")
            << QByteArrayList{kHello + echo} << kHelloReply + echoReply << echoData;
        QTest::newRow("a message cut into single bytes is answered once") << byteByByte << echoReply << echoData;
        // The pieces are 2, 3 and 4 bytes long. The second one completes the length field and
        // brings the first body byte.
        QTest::newRow("a cut inside the length field")
            << QByteArrayList{echo.left(2), echo.mid(2, 3), echo.mid(5)} << echoReply << echoData;
        // The 133 bytes arrive as 3, 60 and 70, with the next message joined to the last piece.
        // The error text must come once, not once per piece.
        QTest::newRow("a body over 128 bytes, then the next message")
            << QByteArrayList{oversize.left(3), oversize.mid(3, 60), oversize.mid(63) + echo}
            << kSizeText + echoReply << echoData;
        // 25 hellos of 6 bytes make exactly the 150 bytes announced. If one of them were taken for
        // a message, its reply would appear before the echo's.
        QTest::newRow("an oversize body that looks like messages is passed over")
            << QByteArrayList{header(4 + 150) + kHello.repeated(25), echo} << kSizeText + echoReply << echoData;
    }
    void messages()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, unitGot);
        auto client = connectClient();
        QVERIFY(client);
        unit->clearRecords();

        for (const QByteArray &piece : pieces)
            send(*client, piece);
        QCOMPARE(take(*client, reply.size()), reply);
        // For a row that expects no reply, the take() above returns at once. This probe is what
        // proves the silence.
        send(*client, kHello);
        QCOMPARE(take(*client, kHelloReply.size()), kHelloReply);
        QCOMPARE(client->bytesAvailable(), 0);

        QByteArrayList sent;
        // The worker's own requests are recorded as well, so only the echo command is picked out.
        // Keeping a list also catches a command delivered twice.
        for (const auto &c : unit->commands())
            if (c.cmd == kEchoCommand)
                sent << c.data;
        QCOMPARE(sent, unitGot.isEmpty() ? QByteArrayList() : QByteArrayList{unitGot});
        QCOMPARE(f->window->remoteRequestsQueued(), 0);
        closeClient(client);
    }

    // Radio API commands reach the radio module through the radio library:
    // id from a and b's low 7 bits, b's top bit for a write.
    void radioCommand_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QByteArray>("reply");
        // 0x34 is the low byte and 0x01 the high one, giving id 0x0134. The top bit of 0x01 is
        // clear, so this is a read and the reply ends with the radio's answer.
        QTest::newRow("read with parameters") << bytes({0x12, 0x34, 0x01, 0x05, 0x06}) << 0x0134 << bytes({0x05, 0x06})
                                              << bytes({0x12, 0x34, 0x01, 0xAB, 0xCD});
        // 0x81 has its top bit set, so this is a write, and its low 7 bits give id 0x0101. The
        // reply returns that byte as 0x01, without the write bit, followed by 0.
        QTest::newRow("write") << bytes({0x12, 0x01, 0x81, 0x09}) << 0x0101 << bytes({0x09})
                               << bytes({0x12, 0x01, 0x01, 0x00});
        QTest::newRow("refused by the radio") << bytes({0x12, 0x35, 0x01}) << 0x0135 << QByteArray() << kRadioError;
    }
    void radioCommand()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, id);
        QFETCH(QByteArray, params);
        QFETCH(QByteArray, reply);
        radio->radio().setReadAnswer(0x0134, bytes({0xAB, 0xCD}));
        radio->radio().refuse(0x0135, FakeRadio::Refusal::Nack);
        auto client = connectClient();
        QVERIFY(client);
        // The radio has already been polled, so only commands received after this point are looked
        // at.
        const int before = radio->radio().commands().size();
        send(*client, message(body));
        QCOMPARE(take(*client, reply.size()), reply);
        const QList<FakeRadio::Received> got = radio->radio().commands().mid(before);
        QVERIFY(!got.isEmpty());
        QCOMPARE(int(got.last().id), id);
        QCOMPARE(got.last().params, params);
        closeClient(client);
    }

    void clientsGetTheirOwnReplies()
    {
        auto a = connectClient();
        QVERIFY(a);
        auto b = connectClient();
        QVERIFY(b);
        // The first client hears of the second.
        QCOMPARE(take(*a, kConnectedLine.size()), kConnectedLine);

        // a's command holds the worker while b's hello waits behind it.
        send(*a, message(bytes({0x11, kGatedCommand, 0x00})));
        waitForGatedCall(1);
        send(*b, kHello);
        // The count includes the command held at the worker: that one plus b's hello makes 2.
        QTRY_COMPARE_WITH_TIMEOUT(f->window->remoteRequestsQueued(), 2, kWaitMs);
        QCOMPARE(b->bytesAvailable(), 0);
        gate.release();
        QCOMPARE(take(*a, 4), bytes({0x11, kGatedCommand, 0x00, 0x01}));
        QCOMPARE(take(*b, 3), kHelloReply);
        QCOMPARE(a->bytesAvailable(), 0);
        QCOMPARE(b->bytesAvailable(), 0);

        // Dropped without waiting, because closeClient() below waits for the number of sockets to
        // reach 0.
        a->abort();
        a.reset();
        closeClient(b);
        gatedCalls.storeRelease(0);
    }

    void closedClientIsRemovedAndItsReplyDropped()
    {
        auto a = connectClient();
        QVERIFY(a);
        auto b = connectClient();
        QVERIFY(b);
        send(*a, message(bytes({0x11, kGatedCommand, 0x00})));
        waitForGatedCall(1);
        // Waiting messages of a closed client go with it.
        send(*a, kHello);
        send(*b, kHello);
        QTRY_COMPARE_WITH_TIMEOUT(f->window->remoteRequestsQueued(), 3, kWaitMs);

        a->abort();
        a.reset();
        QTRY_COMPARE_WITH_TIMEOUT(windowSockets(), 1, kWaitMs);
        // Of the three requests, a's waiting hello went with its client. The command already at
        // the worker can't be withdrawn and still counts, next to b's hello.
        QCOMPARE(f->window->remoteRequestsQueued(), 2);
        gate.release();
        // The worker's reply to the closed client is dropped and b's hello follows.
        QCOMPARE(take(*b, 3), kHelloReply);
        QTRY_COMPARE_WITH_TIMEOUT(f->window->remoteRequestsQueued(), 0, kWaitMs);
        closeClient(b);
        gatedCalls.storeRelease(0);
    }

    // Sixteen messages wait at most (the one at the worker included); one
    // more is answered at once with its class's error text.
    void fullQueue()
    {
        auto c = connectClient();
        QVERIFY(c);
        send(*c, message(bytes({0x11, kGatedCommand, 0x00})));
        waitForGatedCall(1);
        send(*c, kHello.repeated(15));
        QTRY_COMPARE_WITH_TIMEOUT(f->window->remoteRequestsQueued(), 16, kWaitMs);
        // Three messages over the limit. The hello is dropped without a word, while the other two
        // get their error texts ahead of the sixteen that still wait.
        send(*c, kHello + message(bytes({0x11, kEchoCommand, 0x00})) + message(bytes({0x12, 0x01, 0x00})));
        QCOMPARE(take(*c, kControllerError.size() + kRadioError.size()), kControllerError + kRadioError);
        QCOMPARE(f->window->remoteRequestsQueued(), 16);
        gate.release();
        // 4 bytes for the gated command and 15 times 3 for the hellos, 49 in all. The refused
        // messages leave no trace in the order.
        QCOMPARE(take(*c, 4 + 15 * 3), bytes({0x11, kGatedCommand, 0x00, 0x01}) + kHelloReply.repeated(15));
        QTRY_COMPARE_WITH_TIMEOUT(f->window->remoteRequestsQueued(), 0, kWaitMs);
        closeClient(c);
        gatedCalls.storeRelease(0);
    }

    // A command still pending when the unit goes: an earlier request fails
    // as the unit leaves, the command is kept and answered by the disconnect
    // report, and without a unit a command is refused at once.
    void lostWithTheUnit()
    {
        auto c = connectClient();
        QVERIFY(c);
        unplugAtGate.storeRelease(1);
        unsigned char phase = 1;
        // This write comes from the test and not from a client, so it holds the worker without
        // counting as a remote request. The echo sent next is therefore the only one queued.
        f->window->commsWorker()->setAudioPhase(&phase);
        waitForGatedCall(1);
        send(*c, message(bytes({0x11, kEchoCommand, 0x00})));
        QTRY_COMPARE_WITH_TIMEOUT(f->window->remoteRequestsQueued(), 1, kWaitMs);
        gate.release();
        QCOMPARE(take(*c, kControllerError.size()), kControllerError);
        QTRY_COMPARE_WITH_TIMEOUT(f->window->remoteRequestsQueued(), 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!f->window->commsWorker()->isConnected(), kWaitMs);

        // Without a unit the hello in the middle gets no reply, so the two error texts arrive
        // directly one after the other.
        send(*c, message(bytes({0x12, 0x01, 0x00})) + kHello + message(bytes({0x11, kEchoCommand, 0x00})));
        QCOMPARE(take(*c, kRadioError.size() + kControllerError.size()), kRadioError + kControllerError);
        QCOMPARE(f->window->remoteRequestsQueued(), 0);
        QCOMPARE(c->bytesAvailable(), 0);
        closeClient(c);
    }

    // The server exists only when the settings name a port, and listens on
    // the loopback address unless they name another.
    void serverSetting_data()
    {
        QTest::addColumn<QVariant>("port");
        QTest::addColumn<QVariant>("address");
        QTest::addColumn<QString>("listensOn"); // empty: no server
        QTest::addColumn<QString>("line");

        QTest::newRow("no setting: no server") << QVariant() << QVariant() << QString() << QString();
        QTest::newRow("a port: loopback") << QVariant(0) << QVariant() << "127.0.0.1" << QString();
        QTest::newRow("a port and an address") << QVariant(0) << QVariant("127.0.0.2") << "127.0.0.2" << QString();
        QTest::newRow("not a port") << QVariant("http") << QVariant() << QString()
                                    << "Remote Command - The setting RemoteCommandPort is not a port number: http\n";
        QTest::newRow("a port out of range")
            << QVariant(70000) << QVariant() << QString()
            << "Remote Command - The setting RemoteCommandPort is not a port number: 70000\n";
        // A host name is refused and not looked up; the setting has to be a numeric address.
        QTest::newRow("not an address") << QVariant(0) << QVariant("localhost.example") << QString()
                                        << "Remote Command - The setting RemoteCommandAddress is not an address: "
                                           "localhost.example\n";
    }
    void serverSetting()
    {
        // Hides the member of the same name. The member still holds the port of the first window's
        // server, which is of no use here.
        QFETCH(QVariant, port);
        QFETCH(QVariant, address);
        QFETCH(QString, listensOn);
        QFETCH(QString, line);
        f.reset();
        radio.reset();
        setDoskSetting("RemoteCommandPort", port);
        setDoskSetting("RemoteCommandAddress", address);
        f.reset(new WindowFixture);
        // Made directly and without a unit, since only the start-up with these settings is tested.
        f->window.reset(new updatesdialog);
        // Waiting for a line known to come gives the start-up its time, so that a missing server
        // or message below is not just a late one.
        QTRY_VERIFY_WITH_TIMEOUT(f->statusPage().contains(QLatin1String("Could not check for a newer application")),
                                 kWaitMs);
        auto *s = f->window->findChild<QTcpServer *>();
        if (listensOn.isEmpty()) {
            QVERIFY(!s);
        } else {
            QVERIFY(s && s->isListening());
            QCOMPARE(s->serverAddress().toString(), listensOn);
        }
        if (!line.isEmpty())
            QVERIFY2(f->statusPage().contains(line), qPrintable(f->statusPage()));
        else
            QVERIFY(!f->statusPage().contains(QLatin1String("Remote Command")));
    }
};

QTEST_MAIN(TstWindowRemote)
#include "tst_window_remote.moc"
