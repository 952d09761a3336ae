// The controller stream as the radio glue sees it: the frame and MAC-record
// parsers byte by byte, and the Uart transport's bytes on the wire.
#include "radio/streamparser.h"
#include "radio/uart.h"

#include "device/clock.h"
#include "sim/simulatedbus.h"

#include <QtTest>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the test strings
// only group fields for the reader: "1234 01" and "123401" give the same three bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

struct StreamResult {
    QList<QByteArray> payloads;
    QByteArray traceBytes;
};

// Feeds one byte per call, so the parser has to carry its position in a frame from call to call.
// Payloads arrive whole through the first callback and are copied out; trace bytes arrive singly
// through the second and are joined here across frames, so the trace column holds no frame
// borders.
StreamResult parseStream(const QByteArray &bytes)
{
    StreamResult r;
    VornaStreamParser parser(
        [&](const uint8_t *p, size_t n) { r.payloads.append(QByteArray(reinterpret_cast<const char *>(p), int(n))); },
        [&](uint8_t b) { r.traceBytes.append(char(b)); });
    for (char c : bytes)
        parser.Feed(uint8_t(c));
    return r;
}

// Nothing is flushed after the last byte, so a record the parser has not yet seen the end of is
// missing from the result. The "no B7 yet" row relies on this.
QList<QByteArray> parseRecords(const QByteArray &bytes)
{
    QList<QByteArray> records;
    Bb2TraceParser parser(
        [&](const uint8_t *p, size_t n) { records.append(QByteArray(reinterpret_cast<const char *>(p), int(n))); });
    for (char c : bytes)
        parser.Feed(uint8_t(c));
    return records;
}

// A transport whose IN transfers time out after delivering some bytes, as
// libusb reports a transfer cut by its time-out.
class TimingOutTransport : public UsbTransport
{
public:
    // Bytes waiting to be read. Each IN transfer takes from the front, so bytes that do not fit
    // one buffer remain for the next.
    QByteArray pending;
    int init() override { return 0; }
    void exit() override {}
    int enumerate(QVector<UsbDeviceInfo> *) override { return 0; }
    int open(const UsbDeviceInfo &, UsbHandle *) override { return UsbError::NotFound; }
    void close(UsbHandle) override {}
    int kernelDriverActive(UsbHandle, int) override { return 0; }
    int detachKernelDriver(UsbHandle, int) override { return 0; }
    int claimInterface(UsbHandle, int) override { return 0; }
    int releaseInterface(UsbHandle, int) override { return 0; }
    int resetDevice(UsbHandle) override { return 0; }
    // Copies what is pending and sets the count, yet still returns Timeout, so a caller that
    // trusts the result code alone would lose the bytes. Endpoints without bit 7 (0x80) are OUT
    // endpoints and fail with Io. With nothing pending the count is 0.
    int bulkTransfer(UsbHandle, quint8 endpoint, quint8 *data, int length, int *transferred, unsigned) override
    {
        if (!(endpoint & 0x80))
            return UsbError::Io;
        const int n = qMin(length, pending.size());
        memcpy(data, pending.constData(), size_t(n));
        pending.remove(0, n);
        if (transferred)
            *transferred = n;
        return UsbError::Timeout;
    }
    HidHandle hidOpen(quint16, quint16) override { return HidHandle{}; }
    int hidWrite(HidHandle, const quint8 *, std::size_t) override { return -1; }
    int hidRead(HidHandle, quint8 *, std::size_t, int) override { return -1; }
    void hidClose(HidHandle) override {}
};

// A unit opened and claimed on the simulated bus. The clock and the bus are installed as the
// global instances before the unit is added and opened. Tests that need another controller type
// set it on the unit afterwards, before they write.
struct BusFixture {
    ScaledClock clock{100};
    SimulatedBus bus;
    std::shared_ptr<SimulatedUnit> unit;
    UsbHandle handle;

    BusFixture()
    {
        Clock::setInstance(&clock);
        UsbTransport::setInstance(&bus);
        unit = bus.addUnit(2541, 42);
        // 0x95 is the command writeOnTheWire expects around wrapped radio bytes; it gets a reply
        // without data.
        unit->setHandler(0x95, [](quint8, const QByteArray &) { return SimulatedUnit::Reply{false, {}}; });
        bus.init();
        QVector<UsbDeviceInfo> devices;
        bus.enumerate(&devices);
        if (!devices.isEmpty() && bus.open(devices.first(), &handle) == 0)
            bus.claimInterface(handle, 1);
    }
    ~BusFixture()
    {
        // The handle is closed while its bus is still installed. The global pointers are then
        // cleared before the members they point to are destroyed.
        bus.close(handle);
        bus.exit();
        UsbTransport::setInstance(nullptr);
        Clock::setInstance(nullptr);
    }
};

// Captures its arguments by value, so the returned source stays usable after this call ends. The
// model is fixed to 2541, the one BusFixture adds to the bus.
Uart::IdentitySource identity(int controllerType, int firmwareType, XmegaVer version)
{
    return [=](DoskModelInfo *info, XmegaVer *v) {
        info->model = 2541;
        info->controllerType = controllerType;
        info->firmwareType = firmwareType;
        *v = version;
    };
}

} // namespace

class TestVornaStream : public QObject
{
    Q_OBJECT

private slots:
    // The rows use this layout: 12 34, a type byte, a two-byte length with the high byte first,
    // then the payload. In 12 34 00 00 05 the type is 0 and five payload bytes follow.
    void streamFrames_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("payloads");
        QTest::addColumn<QByteArray>("trace");
        const QByteArray none;
        QTest::newRow("five bytes") << hex("1234000005 0102030405 0000") << QList<QByteArray>{hex("0102030405")} << none;
        // 0x0200 is 512, one more than the 0x01FF accepted by the row for 511. After the refusal
        // aa bb is not taken as payload, and the search for 12 34 goes on.
        QTest::newRow("length 512 is dropped, the next frame found")
            << hex("1234000200 aabb 12340000 01cc 0000") << QList<QByteArray>{hex("cc")} << none;
        QTest::newRow("length 0 is dropped") << hex("1234000000 1234000001dd") << QList<QByteArray>{hex("dd")} << none;
        QTest::newRow("after 0x12 everything up to 0x34 is skipped")
            << hex("12 5566 12 34 000002 abcd") << QList<QByteArray>{hex("abcd")} << none;
        QTest::newRow("length 511 passes")
            << hex("12340001ff") + QByteArray(511, 'x') << QList<QByteArray>{QByteArray(511, 'x')} << none;
        QTest::newRow("garbage and closing bytes between frames")
            << hex("ffee 1234000001 11 0000 99 1234000002 2233 0000")
            << QList<QByteArray>{hex("11"), hex("2233")} << none;
        // Type 1 sends its three bytes to the trace callback and yields no payload. The type 0
        // frame after it shows that the parser returns to normal frames.
        QTest::newRow("other types carry MAC trace bytes")
            << hex("1234010003 b7bb01 0000 1234000001 44") << QList<QByteArray>{hex("44")} << hex("b7bb01");
    }
    void streamFrames()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, payloads);
        QFETCH(QByteArray, trace);
        const StreamResult r = parseStream(stream);
        QCOMPARE(r.payloads, payloads);
        QCOMPARE(r.traceBytes, trace);
    }

    // A record is B7, a frame byte (BB or AA here), a channel byte, the data, then D9. Since D9
    // may also occur as data, it ends the record only when B7 follows. Only the data is reported:
    // b7 bb 01 41 42 d9 b7 gives 41 42.
    void macRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::newRow("one record, emitted by the next B7") << hex("b7bb014142d9b7") << QList<QByteArray>{hex("4142")};
        QTest::newRow("no B7 yet: nothing") << hex("b7bb014142d9") << QList<QByteArray>{};
        QTest::newRow("D9 43 inside a record is data")
            << hex("b7aa0041d94344d9b7") << QList<QByteArray>{hex("41d94344")};
        QTest::newRow("bad frame byte") << hex("b7cc014142d9b7") << QList<QByteArray>{};
        QTest::newRow("channel 4 is refused") << hex("b7bb044142d9b7") << QList<QByteArray>{};
        // The B7 that confirms the end of the first record is also the start of the second, so it
        // must not be swallowed.
        QTest::newRow("two records")
            << hex("b7bb0001d9b7aa0302d9b7") << QList<QByteArray>{hex("01"), hex("02")};
        QTest::newRow("512 record bytes are kept")
            << hex("b7bb00") + QByteArray(512, 'r') + hex("d9b7") << QList<QByteArray>{QByteArray(512, 'r')};
        QTest::newRow("a 513th byte drops the record")
            << hex("b7bb00") + QByteArray(513, 'r') + hex("d9b7") << QList<QByteArray>{};
        // 511 bytes are stored when D9 arrives. The 41 after it proves that D9 was data, and 511 +
        // 2 = 513 exceeds the limit of 512.
        QTest::newRow("a D9 that no longer fits drops the record")
            << hex("b7bb00") + QByteArray(511, 'r') + hex("d9 41 d9b7") << QList<QByteArray>{};
    }
    void macRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, records);
        QCOMPARE(parseRecords(bytes), records);
    }

    // Wrapping adds 7 bytes, and the result is cut into packets of at most 64. For controller type
    // 3 the total is also padded to a multiple of 8: 100 + 7 = 107 becomes 112, sent as 64 and 48,
    // where type 0 sends 64 and 43.
    void writeOnTheWire_data()
    {
        QTest::addColumn<int>("controllerType");
        QTest::addColumn<int>("firmwareType");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<int>>("packetSizes");
        QTest::addColumn<int>("wrappedCommand");
        // Data that already starts with 12 34 is not wrapped again. Its 7 bytes are only padded to
        // 8, and the unit sees command 0x00.
        QTest::newRow("controller frame to an LPC55: one 8-byte chunk")
            << 3 << 0 << hex("12340000000000") << QList<int>{8} << 0x00;
        // 57 + 7 fills a 64-byte packet exactly. A bulk transfer ends with a packet shorter than
        // the maximum, so an empty one has to follow.
        QTest::newRow("57 bytes wrapped: 64 on the wire and a zero-length packet")
            << 0 << 0 << QByteArray(57, 'a') << QList<int>{64, 0} << 0x95;
        QTest::newRow("100 bytes wrapped: 64 and 43") << 0 << 0 << QByteArray(100, 'b') << QList<int>{64, 43} << 0x95;
        QTest::newRow("100 bytes wrapped to an LPC55: 64 and 48") << 3 << 0 << QByteArray(100, 'b')
                                                                  << QList<int>{64, 48} << 0x95;
    }
    // The identity source and the unit are given the same controller type, so that Uart formats
    // its packets the way the unit expects them. Write has to return the caller's byte count,
    // without the wrapping and padding that packets() shows.
    void writeOnTheWire()
    {
        QFETCH(int, controllerType);
        QFETCH(int, firmwareType);
        QFETCH(QByteArray, data);
        QFETCH(QList<int>, packetSizes);
        QFETCH(int, wrappedCommand);
        BusFixture f;
        f.unit->setControllerInfo(quint8(controllerType), quint8(firmwareType));
        Uart uart;
        uart.SetIdentitySource(identity(controllerType, firmwareType, XmegaVer{2, 40, 0}));
        uart.Bind(f.handle);
        QCOMPARE(uart.Write(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size())), data.size());
        QList<int> sizes;
        for (const QByteArray &p : f.unit->packets())
            sizes.append(p.size());
        QCOMPARE(sizes, packetSizes);
        QVERIFY2(f.unit->protocolErrors().isEmpty(), qPrintable(f.unit->protocolErrors().join("; ")));
        QCOMPARE(f.unit->commands().size(), 1);
        QCOMPARE(int(f.unit->commands().first().cmd), wrappedCommand);
        // Compares the unwrapped data with the input, which also shows that padding is not counted
        // as data. The row with a ready frame is left out because there the input is the command
        // itself.
        if (wrappedCommand == 0x95)
            QCOMPARE(f.unit->commands().first().data, data);
    }

    // Follows one Uart through its three states. Before Bind and after Close, Write returns 0; in
    // between, version 2.20.0 makes the 20 bytes leave as one unchanged packet, where the 2.40.0
    // of the other tests wraps them.
    void radioModeAndClosedTransportSendAsIs()
    {
        BusFixture f;
        Uart uart;
        // An older controller that carries the radio's bytes unwrapped.
        uart.SetIdentitySource(identity(0, 0, XmegaVer{2, 20, 0}));
        const QByteArray data(20, 'z');
        const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
        QCOMPARE(uart.Write(bytes, size_t(data.size())), 0);
        QVERIFY(f.unit->packets().isEmpty());
        uart.Bind(f.handle);
        QCOMPARE(uart.Write(bytes, size_t(data.size())), data.size());
        QCOMPARE(f.unit->packets(), QList<QByteArray>{data});
        uart.Close();
        QVERIFY(!uart.IsOpen());
        QCOMPARE(uart.Write(bytes, size_t(data.size())), 0);
        uint8_t buffer[16];
        QCOMPARE(uart.Read(buffer, sizeof buffer), 0);
    }

    // The unit is unplugged after Bind, so Uart still holds a handle and the transfer itself
    // fails. The caller learns of it only through a count below 10.
    void failedTransferIsAShortWrite()
    {
        BusFixture f;
        Uart uart;
        uart.SetIdentitySource(identity(0, 0, XmegaVer{2, 40, 0}));
        uart.Bind(f.handle);
        f.unit->unplug();
        const QByteArray data(10, 'q');
        QVERIFY(uart.Write(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size())) < data.size());
    }

    void readKeepsBytesOfATimedOutTransfer()
    {
        TimingOutTransport transport;
        UsbTransport::setInstance(&transport);
        transport.pending = hex("1234000001aa0000");
        Uart uart;
        // The value 7 is arbitrary, as TimingOutTransport ignores its handles.
        uart.Bind(UsbHandle{7});
        uint8_t buffer[128] = {};
        QCOMPARE(uart.Read(buffer, sizeof buffer), 8);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 8), hex("1234000001aa0000"));
        // The first read emptied the transport, so this time-out brings no bytes and must give 0
        // rather than the old ones again.
        QCOMPARE(uart.Read(buffer, sizeof buffer), 0);
        UsbTransport::setInstance(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestVornaStream)
#include "tst_vornastream.moc"
