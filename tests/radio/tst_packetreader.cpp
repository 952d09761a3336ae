// The stream reader: cutting, CRC checks, resynchronisation and the order in
// which the two listeners hear of each packet.
#include "radio/packetreader.h"

#include "radio/fakeradio.h"

#include <QStringList>
#include <QtTest>

namespace {

// Filled by captureDebug while that is installed as Qt's message handler; init() empties it so
// that one test's lines cannot satisfy another's check.
QStringList g_debugLines;

void captureDebug(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_debugLines.append(text);
}

// Does nothing itself: passing a non-null print function is what turns the diagnostics on, and
// their text is then collected through Qt's message handler.
void printOn(const char *) {}

// Gives lower-case hex, two digits per byte, the same form as QByteArray::toHex() in the expected
// rows, so log entries compare as plain strings.
QString hex(const ByteArray &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.GetData()), int(bytes.GetSize())).toHex();
}

// Both listeners in one, logging "listener:kind:hex" in arrival order.
class Recorder : public ApplicationPacketListenerInterface, public BootloaderPacketListenerInterface
{
public:
    // The two interfaces share three callback names and signatures, so one class overriding them
    // directly could not tell which listener was called. Two member objects keep the roles apart
    // and write to one shared log, which makes their relative order visible.
    struct App : ApplicationPacketListenerInterface {
        Recorder *r;
        void OnApplicationPacket(const ApplicationPacket &p) override { r->log << "app:frame:" + hex(p.GetData()); }
        void OnAcknowledgePacket(const AckPacket &p) override { r->log << "app:ack:" + hex(p.GetData()); }
        void OnNotAcknowledgePacket(const NackPacket &p) override { r->log << "app:nack:" + hex(p.GetData()); }
    } app;
    struct Boot : BootloaderPacketListenerInterface {
        Recorder *r;
        void OnDataPacket(const DataPacket &p) override { r->log << "boot:data:" + hex(p.GetData()); }
        void OnApplicationPacket(const ApplicationPacket &p) override { r->log << "boot:frame:" + hex(p.GetData()); }
        void OnShortWritePacket(const ShortWritePacket &p) override { r->log << "boot:short:" + hex(p.GetData()); }
        void OnAcknowledgePacket(const AckPacket &p) override { r->log << "boot:ack:" + hex(p.GetData()); }
        void OnNotAcknowledgePacket(const NackPacket &p) override { r->log << "boot:nack:" + hex(p.GetData()); }
    } boot;
    // Both members point back at this object, so a Recorder must stay where it was built: the app
    // and boot of a copy would still log into the original.
    Recorder()
    {
        app.r = this;
        boot.r = this;
    }
    void OnApplicationPacket(const ApplicationPacket &) override {}
    void OnAcknowledgePacket(const AckPacket &) override {}
    void OnNotAcknowledgePacket(const NackPacket &) override {}
    void OnDataPacket(const DataPacket &) override {}
    void OnShortWritePacket(const ShortWritePacket &) override {}
    QStringList log;
};

QByteArray frame(const QByteArray &payload)
{
    return FakeRadio::applicationFrame(3, payload);
}

} // namespace

class TestPacketReader : public QObject
{
    Q_OBJECT

    void feed(PacketReader &reader, const QByteArray &chunk)
    {
        reader.ReceivePacket(reinterpret_cast<const u8 *>(chunk.constData()), size_t(chunk.size()));
    }

private slots:
    void init() { g_debugLines.clear(); }

    void cutsTheStream_data()
    {
        // The literal is split because "\x01abc" would be read as one long hex escape.
        const QByteArray a = frame("\xFF\x03\x01\x3C\x01" "abc");
        const QByteArray b = frame(QByteArray("\xFF\x03\x07\x58\x01", 5));
        const QByteArray ack = FakeRadio::bootloaderPacket(0x10, 1, QByteArray(2, 0));
        // The lengths are given explicitly since this payload starts with a zero byte, which would
        // otherwise end the string.
        const QByteArray nack = FakeRadio::bootloaderPacket(0x11, 1, QByteArray("\x00\x00\x05\x00", 4));
        const QByteArray data = FakeRadio::bootloaderPacket(0x04, 16, QByteArray("\x01\x00\x02\xAA\xBB", 5));
        const QByteArray status = FakeRadio::bootloaderPacket(0x02, 4098, QByteArray("\x01\x00", 2));
        QByteArray badClose = a;
        // Flipping one bit of the last byte breaks the closing CRC but leaves the announced length
        // alone, so the reader takes in the whole frame before rejecting it.
        badClose[badClose.size() - 1] = char(badClose.back() ^ 1);
        QByteArray badHeader = a;
        // Index 6 is the header's checksum, the last of the seven header bytes.
        badHeader[6] = char(badHeader[6] ^ 1);

        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("expected");
        const QString A = a.toHex(), B = b.toHex();
        // The cut at 5 falls inside the 7-byte header, so the reader has to keep a partial header
        // between calls.
        QTest::newRow("split over two chunks") << QList<QByteArray>{a.left(5), a.mid(5)}
                                               << QStringList{"boot:frame:" + A, "app:frame:" + A};
        QTest::newRow("two in one chunk") << QList<QByteArray>{a + b}
                                          << QStringList{"boot:frame:" + A, "app:frame:" + A, "boot:frame:" + B,
                                                         "app:frame:" + B};
        QTest::newRow("stray byte before") << QList<QByteArray>{QByteArray("\x55") + a}
                                           << QStringList{"boot:frame:" + A, "app:frame:" + A};
        // The 03 byte must be dropped at once; if the reader waited for a packet behind it, the
        // start of b would be swallowed.
        QTest::newRow("read packet byte rejected") << QList<QByteArray>{QByteArray("\x03") + b}
                                                   << QStringList{"boot:frame:" + B, "app:frame:" + B};
        QTest::newRow("ack to both, boot first") << QList<QByteArray>{ack}
                                                 << QStringList{"boot:ack:" + ack.toHex(), "app:ack:" + ack.toHex()};
        QTest::newRow("nack to both, boot first")
            << QList<QByteArray>{nack} << QStringList{"boot:nack:" + nack.toHex(), "app:nack:" + nack.toHex()};
        QTest::newRow("data packet") << QList<QByteArray>{data} << QStringList{"boot:data:" + data.toHex()};
        QTest::newRow("short write to boot only") << QList<QByteArray>{status}
                                                  << QStringList{"boot:short:" + status.toHex()};
        // One-byte chunks put a boundary between every pair of bytes: inside the acknowledge,
        // inside the frame and where the two join.
        QTest::newRow("byte by byte") << [&] {
            QList<QByteArray> bytes;
            for (char c : ack + b)
                bytes << QByteArray(1, c);
            return bytes;
        }() << QStringList{"boot:ack:" + ack.toHex(), "app:ack:" + ack.toHex(), "boot:frame:" + B, "app:frame:" + B};
        // The bad frame's second byte (A1) is rejected at once when scanned
        // again, and the rest of it goes with it; the next chunk is clean.
        QTest::newRow("bad closing CRC") << QList<QByteArray>{badClose, b}
                                         << QStringList{"boot:frame:" + B, "app:frame:" + B};
        QTest::newRow("bad header CRC") << QList<QByteArray>{badHeader, b}
                                        << QStringList{"boot:frame:" + B, "app:frame:" + B};
    }
    void cutsTheStream()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, expected);
        MemoryManager memory;
        Recorder recorder;
        PacketReader reader(memory, nullptr, recorder.app, recorder.boot);
        for (const QByteArray &chunk : chunks)
            feed(reader, chunk);
        QCOMPARE(recorder.log, expected);
    }

    void diagnosticsOfDamagedFrames()
    {
        MemoryManager memory;
        Recorder recorder;
        PacketReader reader(memory, printOn, recorder.app, recorder.boot);
        QByteArray bad = frame("\xFF\x03\x01\x3C\x01");
        bad[bad.size() - 1] = char(bad.back() ^ 1);
        // The handler is in place only around the two feeds, with no check in between: a failed
        // QVERIFY returns from the function and would leave it installed for later tests.
        qInstallMessageHandler(captureDebug);
        feed(reader, bad);
        // Goes to the same reader, so the first rejected frame must leave nothing behind that
        // would hide the start of this one.
        QByteArray badHeader = frame("\xFF\x03\x01\x3C\x01");
        badHeader[6] = char(badHeader[6] ^ 1);
        // The header is rejected at its 7th byte, before the payload.
        feed(reader, badHeader.left(7));
        qInstallMessageHandler(nullptr);
        QVERIFY(g_debugLines.contains("PacketReader::ReceiveApplicationPacket incorrect payload CRC\n"));
        QVERIFY(g_debugLines.contains("PacketReader::ReceiveApplicationPacket incorrect header checksum\n"));
        QVERIFY(recorder.log.isEmpty());
    }

    void refeedDropsTheRestOfARejectedCandidate()
    {
        // A damaged frame whose rest holds a good acknowledge: the rescan
        // stops at the A1 byte and the acknowledge is dropped with it, while
        // a frame in the same chunk after the damaged one is still found.
        MemoryManager memory;
        Recorder recorder;
        PacketReader reader(memory, nullptr, recorder.app, recorder.boot);
        const QByteArray ack = FakeRadio::bootloaderPacket(0x10, 1, QByteArray(2, 0));
        // The acknowledge is 6 bytes long, so the payload is 11; the flipped last byte then makes
        // the whole carrier fail its closing CRC.
        QByteArray carrier = frame(QByteArray("\xFF\x03\x01\x3C\x01") + ack);
        carrier[carrier.size() - 1] = char(carrier.back() ^ 1);
        const QByteArray b = frame(QByteArray("\xFF\x03\x07\x58\x01", 5));
        feed(reader, carrier + b);
        QCOMPARE(recorder.log, (QStringList{"boot:frame:" + QString(b.toHex()), "app:frame:" + QString(b.toHex())}));
    }

    void lostByteSwallowsUntilTheAnnouncedLength()
    {
        MemoryManager memory;
        Recorder recorder;
        PacketReader reader(memory, nullptr, recorder.app, recorder.boot);
        QByteArray a = frame("\xFF\x03\x01\x3C\x01" "abcdef");
        // Index 9 is the third payload byte. The header still passes its check and announces a
        // frame of 19 bytes where 18 are left, so the first byte of the next chunk is taken as the
        // closing CRC.
        a.remove(9, 1);
        const QByteArray b = frame(QByteArray("\xFF\x03\x07\x58\x01", 5));
        feed(reader, a);
        feed(reader, b);
        feed(reader, b);
        // The first copy of b completes (and fails) the damaged candidate;
        // scanning resumes inside it and the second copy comes through.
        QVERIFY(!recorder.log.isEmpty());
        // Only the last entry is fixed; the test leaves open whether the first copy of b is
        // reported too.
        QCOMPARE(recorder.log.last(), "app:frame:" + QString(b.toHex()));
    }
};

// Runs without a GUI application. The .moc include below is needed because a Q_OBJECT class is
// defined in this .cpp.
QTEST_GUILESS_MAIN(TestPacketReader)
#include "tst_packetreader.moc"
