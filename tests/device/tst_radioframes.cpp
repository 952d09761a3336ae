// The radio frame protocol of the real worker against the simulated radio,
// through the controller's pass-through and in the radio's own USB mode.
#include "workerfixture.h"

#include "device/vornaglue.h"
#include "sim/simradio.h"

#include <QSignalSpy>

#include <functional>

// The QTest data tables hold their cells by meta type, so the fault column of faultsOnTheWire()
// compiles only with this registration.
Q_DECLARE_METATYPE(SimRadio::RadioFault)

namespace {

// A controller firmware that carries radio frames inside pass-through.
constexpr XmegaVer kPassThroughFirmware{2, 29, 0};

using Op = std::function<int(DoskCommsThread &, UsbHandle)>;

QByteArray frameBytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

// The macro specialises a Qt template, so it must stand at global scope, after the unnamed
// namespace has closed.
Q_DECLARE_METATYPE(Op)

class RadioWorker : public TestWorker
{
public:
    using DoskCommsThread::clearReadFlagsLocked;
};

// QtTest runs init() and cleanup() around each test function and each data row, so faults, stored
// values and recorded frames do not carry over. A test prepares the simulated radio, calls a
// method of the real worker, then checks the return code, the caller's buffer and what arrived:
// radio->frames() and radio->commandIds() for the radio, f->unit->commandIds() for the controller.
// The dosk_ calls address the radio directly, while the dude_ radio calls put the same requests
// between 0x31 and 0x32.
class TestRadioFrames : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The order matters: the radio attaches to the fixture's unit, and the worker can only
        // open a handle once that unit exists.
        f.reset(new WorkerFixture);
        radio.reset(new SimRadio(f->unit));
        worker.reset(new RadioWorker);
        handle = f->open(*worker);
        QVERIFY(!handle.isNull());
    }
    void cleanup()
    {
        // Taken down in reverse order, so the unit and the radio are still there while the worker
        // is being destroyed.
        worker.reset();
        radio.reset();
        f.reset();
    }

    // The exact bytes of each request.
    void requestBytes_data()
    {
        // A request is aa bb, the command, the payload length, the payload and one check byte, the
        // XOR of all bytes before it. For the side request aa^bb = 11, 11^7a = 6b, and the length
        // 00 leaves it at 6b.
        QTest::addColumn<Op>("op");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("side") << Op([](DoskCommsThread &w, UsbHandle) {
            DoskSide_e s;
            return w.dosk_get_side(&s);
        }) << frameBytes("aabb7a006b");
        QTest::newRow("application version") << Op([](DoskCommsThread &w, UsbHandle h) {
            quint8 out[8];
            quint64 n = sizeof out;
            return w.dosk_radio_app_get(h, out, &n);
        }) << frameBytes("aabbe200f3");
        // The payload 50 30 1e 00 is the address 0x3050 and the count 30, both low byte first.
        // nameRoundTrip() finds the written name at the same address.
        QTest::newRow("name read") << Op([](DoskCommsThread &w, UsbHandle) {
            quint8 out[30];
            quint64 n = 30;
            return w.dosk_radio_name_get(out, &n);
        }) << frameBytes("aabb1d0450301e0076");
        // The address goes out low byte first, 0x0102 as 02 01. Two different bytes are used so
        // that a swapped order would show.
        QTest::newRow("storage read of 0x0102") << Op([](DoskCommsThread &w, UsbHandle) {
            quint8 out[4];
            quint64 n = sizeof out;
            return w.dosk_storage_get(0x0102, out, &n);
        }) << frameBytes("aabbd2020201c2");
        // The length 07 covers ff to 15; the key code is the last payload byte and d4 is the check
        // byte.
        QTest::newRow("IR key 0x15") << Op([](DoskCommsThread &w, UsbHandle) { return w.dosk_send_ir_command(0x15); })
                                     << frameBytes("aabb2007ff000000080015d4");
        QTest::newRow("MAC version, four bytes") << Op([](DoskCommsThread &w, UsbHandle) {
            quint8 out[4];
            quint64 n = sizeof out;
            return w.dosk_radio_mac_get(out, &n, true);
        }) << frameBytes("aabb1d04100004001c");
        // The fourth payload byte is 00 for on. Switching off sends 01 there, as the last check of
        // passThroughSwitchFailures() shows, so the wire value is the inverse of the argument.
        QTest::newRow("debug on") << Op([](DoskCommsThread &w, UsbHandle h) { return w.dosk_debug_set(h, true); })
                                  << frameBytes("aabb030501690100007e");
        QTest::newRow("restart") << Op([](DoskCommsThread &w, UsbHandle h) {
            return w.dosk_radio_system_restart(h, false);
        }) << frameBytes("aabbff00ee");
    }
    void requestBytes()
    {
        QFETCH(Op, op);
        QFETCH(QByteArray, wire);
        // The call has to succeed as well, so the simulated radio must have accepted the request
        // and answered it, not merely received it.
        QCOMPARE(op(*worker, handle), 0);
        QVERIFY(!radio->frames().isEmpty());
        // Compared as hex so that a mismatch prints readable bytes.
        QCOMPARE(radio->frames().first().wire.toHex(), wire.toHex());
        QVERIFY(radio->protocolErrors().isEmpty());
    }

    // What the scanner makes of the reads that answer one request.
    void scanner_data()
    {
        QTest::addColumn<quint8>("cmd");
        QTest::addColumn<QList<QByteArray>>("reads");
        // The room is what the caller passes in through the length pointer; the length column is
        // what the same variable holds after the call.
        QTest::addColumn<quint64>("room");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("delivered");
        QTest::addColumn<quint64>("length");
        const QByteArray reply = SimRadio::replyFrame(0xD2, "abcde");
        QTest::newRow("plain") << quint8(0xD2) << QList<QByteArray>{reply} << quint64(128) << 0
                               << QByteArray("abcde") << quint64(5);
        // The header is eight bytes, with the command at index 5 and the payload length at index
        // 7. A length of 0x8E here counts as an empty reply: the call succeeds and reports 0 bytes
        // instead of waiting for 142.
        QTest::newRow("length 0x8E is no payload")
            << quint8(0xD2) << QList<QByteArray>{frameBytes("0024010100d2008e")} << quint64(128)
            << 0 << QByteArray() << quint64(0);
        QTest::newRow("header, then payload") << quint8(0xD2) << QList<QByteArray>{reply.left(8), reply.mid(8)}
                                              << quint64(128) << 0 << QByteArray("abcde") << quint64(5);
        // The first read holds a single byte, so the scanner has to keep an incomplete header
        // until the next read arrives.
        QTest::newRow("split inside the header") << quint8(0xD2) << QList<QByteArray>{reply.left(1), reply.mid(1)}
                                                 << quint64(128) << 0 << QByteArray("abcde") << quint64(5);
        // The length still reports the 5 payload bytes of the frame although only 2 were copied. A
        // caller of dosk_recv_cmd() must not take it as the number of valid bytes in its buffer.
        QTest::newRow("cut to the room") << quint8(0xD2) << QList<QByteArray>{reply} << quint64(2) << 0
                                         << QByteArray("ab") << quint64(5);
        QTest::newRow("two reports first, one read")
            << quint8(0xD2) << QList<QByteArray>{SimRadio::report(1) + SimRadio::report(3) + reply} << quint64(128)
            << 0 << QByteArray("abcde") << quint64(5);
        QTest::newRow("report split over reads")
            << quint8(0xD2) << QList<QByteArray>{SimRadio::report(2).left(5), SimRadio::report(2).mid(5) + reply}
            << quint64(128) << 0 << QByteArray("abcde") << quint64(5);
        QTest::newRow("reply to another command skipped")
            << quint8(0xD2) << QList<QByteArray>{SimRadio::replyFrame(0x7A, "\x01") + reply} << quint64(128) << 0
            << QByteArray("abcde") << quint64(5);
        // The junk contains 00 and 24, bytes that also open the header in the 0x8E row, but not
        // next to each other. The scanner must not lock on to them.
        QTest::newRow("junk before") << quint8(0xD2) << QList<QByteArray>{frameBytes("5500aa24") + reply}
                                     << quint64(128) << 0 << QByteArray("abcde") << quint64(5);
        // The NAK names 0x7A while 0xD2 is awaited and still ends the wait with -1. On failure the
        // length variable keeps the 128 it came in with.
        QTest::newRow("NAK") << quint8(0xD2) << QList<QByteArray>{SimRadio::nakFrame(0x7A)} << quint64(128) << -1
                             << QByteArray() << quint64(128);
        QTest::newRow("no reply") << quint8(0xD2) << QList<QByteArray>{} << quint64(128) << -1 << QByteArray()
                                  << quint64(128);
        const QByteArray upgrade = SimRadio::replyFrame(0x8C, "xy");
        const QByteArray next = SimRadio::replyFrame(0x01, "12345678");
        // The result is the four bytes at offset 13 of the joined stream, which lie beyond the
        // 0x8C frame's own payload "xy". The length is therefore 4, not 2.
        QTest::newRow("0x8C takes its result from the next frame")
            << quint8(0x8C) << QList<QByteArray>{upgrade + next} << quint64(128) << 0 << (upgrade + next).mid(13, 4)
            << quint64(4);
        // Fewer bytes follow than the result needs: no read past them.
        QTest::newRow("0x8C followed by too little")
            << quint8(0x8C) << QList<QByteArray>{SimRadio::replyFrame(0x8C, "") + frameBytes("010203")}
            << quint64(128) << 0 << QByteArray() << quint64(0);
        // As with an ordinary reply, the room limits only the copy: one byte arrives and the
        // length still says 4.
        QTest::newRow("0x8C result cut to the room")
            << quint8(0x8C) << QList<QByteArray>{upgrade + next} << quint64(1) << 0 << (upgrade + next).mid(13, 1)
            << quint64(4);
    }
    void scanner()
    {
        QFETCH(quint8, cmd);
        QFETCH(QList<QByteArray>, reads);
        QFETCH(quint64, room);
        QFETCH(int, result);
        QFETCH(QByteArray, delivered);
        QFETCH(quint64, length);
        // The expectation must be set before the call. QtTest also fails a test whose expected
        // message does not appear, so it is set for this row only.
        if (QByteArray(QTest::currentDataTag()) == "NAK")
            QTest::ignoreMessage(QtDebugMsg, "NAK response");
        // No request is sent in this test; the replies are queued directly on the unit, one entry
        // per read, so the splits in the table reach the scanner as they are.
        for (const QByteArray &r : reads)
            f->unit->pushIn(r);
        QByteArray buf(130, char(0x5A));
        // dosk_recv_cmd() takes the awaited command from the first byte of the buffer that it
        // later fills with the payload.
        buf[0] = char(cmd);
        quint64 len = room;
        QCOMPARE(worker->dosk_recv_cmd(handle, reinterpret_cast<quint8 *>(buf.data()), &len, 3), result);
        QCOMPARE(len, length);
        // After a failure the buffer contents are left unspecified; only the return code and the
        // length are checked.
        if (result == 0) {
            QCOMPARE(buf.left(delivered.size()).toHex(), delivered.toHex());
            // Nothing beyond the room was touched.
            if (room < 128)
                QCOMPARE(buf.at(int(room)), char(0x5A));
        }
    }

    void faultsOnTheWire_data()
    {
        // These are the scanner's cases again, but produced by the radio in answer to a real
        // request. The storage call turns the scanner's -1 into 1.
        QTest::addColumn<SimRadio::RadioFault>("fault");
        QTest::addColumn<int>("result");
        QTest::newRow("reports first") << SimRadio::RadioFault::ReportsBefore << 0;
        QTest::newRow("split reply") << SimRadio::RadioFault::SplitReply << 0;
        QTest::newRow("split header") << SimRadio::RadioFault::SplitHeader << 0;
        QTest::newRow("foreign reply") << SimRadio::RadioFault::ForeignReply << 0;
        QTest::newRow("NAK") << SimRadio::RadioFault::Nak << 1;
        QTest::newRow("no reply") << SimRadio::RadioFault::DropReply << 1;
    }
    void faultsOnTheWire()
    {
        QFETCH(SimRadio::RadioFault, fault);
        QFETCH(int, result);
        if (fault == SimRadio::RadioFault::Nak)
            QTest::ignoreMessage(QtDebugMsg, "NAK response");
        radio->setStorageCell(0x76, QByteArray(28, '\x33'));
        // The fault strikes one 0xD2 request. Since a single NAK or lost reply is enough for
        // result 1, dosk_storage_get() does not repeat the request by itself.
        radio->addFault(fault, 1, 0xD2);
        quint8 out[28] = {};
        quint64 n = sizeof out;
        QCOMPARE(worker->dosk_storage_get(0x76, out, &n), result);
        if (result == 0) {
            QCOMPARE(n, quint64(28));
            QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 28), QByteArray(28, '\x33'));
        }
    }

    // With its eight header bytes the 255-byte payload makes a frame of at least 263 bytes. It
    // comes in two reads, so the limit has to hold for the accumulated bytes and not just for one
    // read.
    void nameScannerOverflow()
    {
        // A reply longer than the name scanner's 256 bytes fails.
        radio->setRawAnswer(0x1D, {SimRadio::replyFrame(0x1E, QByteArray(255, 'a')).left(128),
                                   SimRadio::replyFrame(0x1E, QByteArray(255, 'a')).mid(128)});
        quint8 out[30];
        quint64 n = 30;
        QCOMPARE(worker->dosk_radio_name_get(out, &n), 1);
    }

    void nameFromTheTwelfthRead_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<int>("result");
        QTest::addColumn<quint64>("length");
        // The name begins after four leading bytes, the last of which is 1e, or 30. The zero bytes
        // that pad "Studio A" to 30 are accepted and counted, so the length is 30 and not 8.
        QTest::newRow("printable") << (frameBytes("0000001e") + QByteArray("Studio A").leftJustified(30, '\0')) << 0
                                   << quint64(30);
        // One control byte among the characters rejects the whole name. The length in this row is
        // not compared, because the result is not 0.
        QTest::newRow("control byte") << (frameBytes("0000001e") + QByteArray("Bad\x07").leftJustified(30, '\0'))
                                      << 1 << quint64(0);
        // Five bytes ending in 1c count as success with an empty name, so callers must look at the
        // length as well as the result.
        QTest::newRow("acknowledgement") << frameBytes("000000001c") << 0 << quint64(0);
    }
    void nameFromTheTwelfthRead()
    {
        QFETCH(QByteArray, read);
        QFETCH(int, result);
        QFETCH(quint64, length);
        QList<QByteArray> reads;
        // Eleven reads without a usable answer come first, so the name is found only if the
        // scanner goes on to a twelfth read.
        for (int i = 0; i < 11; ++i)
            reads.append(frameBytes("5555"));
        reads.append(read);
        radio->setRawAnswer(0x1D, reads);
        quint8 out[30] = {};
        quint64 n = sizeof(out);
        QCOMPARE(worker->dosk_radio_name_get(out, &n), result);
        if (result == 0) {
            QCOMPARE(n, length);
            QCOMPARE(QByteArray(reinterpret_cast<char *>(out), int(n)), read.mid(4, int(n)));
        }
    }

    void nameRoundTrip()
    {
        // The text has 37 characters, 7 more than the 30 that a name may have.
        QByteArray name("Camera 7 with a name that is too long");
        QCOMPARE(worker->dosk_radio_name_set(reinterpret_cast<quint8 *>(name.data()), quint64(name.size())), 0);
        // The 39 bytes are 5 of framing, 4 payload bytes ahead of the name and 30 of the name.
        // Uncut, the frame would have 46.
        QCOMPARE(radio->frames().last().wire.size(), 39);
        QCOMPARE(radio->memory(0x3050, 30), name.left(30));
        quint8 out[30];
        quint64 n = sizeof(out);
        QCOMPARE(worker->dosk_radio_name_get(out, &n), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), int(n)), name.left(30));

        // The room given in n bounds what is written.
        quint8 small[9];
        // The ninth byte is a guard: the call is told about 8 bytes only, so a write past them
        // would change the 0x5A.
        memset(small, 0x5A, sizeof(small));
        n = 8;
        QCOMPARE(worker->dosk_radio_name_get(small, &n), 0);
        QCOMPARE(n, quint64(8));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(small), 8), name.left(8));
        QCOMPARE(small[8], quint8(0x5A));
    }

    void side_data()
    {
        QTest::addColumn<int>("zeroAnswers");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("side");
        QTest::newRow("at once") << 0 << 0 << 2;
        // Zero means that the radio does not know its side yet, so dosk_get_side() asks again,
        // five times at most. After four zeros the fifth request brings the 2.
        QTest::newRow("after four zeros") << 4 << 0 << 2;
        // The fifth zero uses up the last attempt. The call returns 1 and sets the variable to 0
        // instead of leaving DOSK_SIDE_TX in it.
        QTest::newRow("five zeros") << 5 << 1 << 0;
    }
    void side()
    {
        QFETCH(int, zeroAnswers);
        QFETCH(int, result);
        QFETCH(int, side);
        radio->setSide(2);
        radio->setSideZeroAnswers(zeroAnswers);
        DoskSide_e s = DOSK_SIDE_TX;
        QCOMPARE(worker->dosk_get_side(&s), result);
        QCOMPARE(int(s), side);
        // One request per zero answer plus the one that succeeds, capped at five: 0 gives 1, while
        // 4 and 5 both give 5.
        QCOMPARE(radio->frames().size(), qMin(zeroAnswers + 1, 5));
    }

    // A reply that is not one byte is no side, whatever the caller's variable held.
    void sideOfTheWrongLength()
    {
        radio->setRawAnswer(0x7A, {SimRadio::replyFrame(0x7A, "\x01\x02")});
        DoskSide_e s = DOSK_SIDE_TX;
        QCOMPARE(worker->dosk_get_side(&s), 1);
        QCOMPARE(int(s), int(DOSK_SIDE_UNKNOWN));
        // A reply of the wrong length uses up an attempt just as a zero does, so all five requests
        // go out before the call gives up.
        QCOMPARE(radio->frames().size(), 5);
    }

    // Lengths the radio reports never exceed what the caller has room for.
    void readsBoundedByRoom()
    {
        radio->setStorageCell(0x7F, QByteArray(28, '\x44'));
        // The second byte is a guard behind a room of one; the radio offers 28 bytes for this
        // cell.
        quint8 cell[2] = {0, 0x77};
        quint64 n = 1;
        QCOMPARE(worker->dosk_storage_get(0x7F, cell, &n), 0);
        // Unlike dosk_recv_cmd(), which reports the full payload length, the storage read reports
        // the clamped count. The caller can use n directly as the number of valid bytes.
        QCOMPARE(n, quint64(1));
        QCOMPARE(cell[1], quint8(0x77));

        radio->setApiValue(0x0120, QByteArray(100, '\x21'));
        quint8 api[11];
        api[10] = 0x77;
        n = 10;
        QCOMPARE(worker->dosk_api_read(handle, 0x0120, nullptr, 0, api, &n), 0);
        QCOMPARE(n, quint64(10));
        QCOMPARE(api[10], quint8(0x77));

        // A reply shorter than its three leading bytes delivers nothing.
        radio->setRawAnswer(0x03, {SimRadio::replyFrame(0x03, "\x02\x20")});
        n = 10;
        // The call still returns 0, so an empty result is told apart by n alone.
        QCOMPARE(worker->dosk_api_read(handle, 0x0120, nullptr, 0, api, &n), 0);
        QCOMPARE(n, quint64(0));

        // The version of a larger reply than the room: what fits.
        radio->setAppVersion(QByteArray("\x07\x08\x0d\x01\x02", 5));
        quint8 version[4] = {0, 0, 0, 0x77};
        // The radio now reports five version bytes. Three fit, and the 0x77 behind them must
        // survive.
        n = 3;
        QCOMPARE(worker->dosk_radio_app_get(handle, version, &n), 0);
        QCOMPARE(n, quint64(3));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(version), 4), QByteArray("\x07\x08\x0d\x77", 4));
    }

    void writes()
    {
        quint8 channels[28];
        memset(channels, 0x12, sizeof channels);
        QCOMPARE(worker->dosk_storage_set(0x76, channels, sizeof channels), 0);
        QCOMPARE(radio->storageCell(0x76), QByteArray(28, '\x12'));
        // n + 2 must fit the length byte.
        QByteArray big(254, 'x');
        // 254 + 2 is 256, one more than a length byte can hold, so the call refuses with 1. The
        // largest size that passes this rule is 253.
        QCOMPARE(worker->dosk_storage_set(0x76, reinterpret_cast<quint8 *>(big.data()), 254), 1);
        QCOMPARE(worker->dosk_storage_restore(), 0);

        // Drops the storage requests recorded so far, so that the list compared below holds the
        // API writes alone.
        radio->clearRecords();
        quint8 data[2] = {1, 0};
        // The text must match exactly; the two spaces come from the one in the message and the one
        // that qDebug() puts between its arguments.
        QTest::ignoreMessage(QtDebugMsg, "Sending again  0");
        QTest::ignoreMessage(QtDebugMsg, "Sending again  1");
        QCOMPARE(worker->dosk_api_write_repeat(handle, 0x0150, data, 2, 2), 0);
        // The last argument counts repeats after the first send: 2 repeats give three 0x03
        // requests.
        QCOMPARE(radio->commandIds(), (QList<quint8>{0x03, 0x03, 0x03}));
    }

    // Stale replies are drained before a request; a radio that never stops
    // sending holds the drain only for a bounded time.
    void draining()
    {
        radio->setStorageCell(0x01, QByteArray(1, '\x09'));
        // The stale reply carries the same command as the coming request, so the scanner could not
        // tell it from the real answer. Without the drain the region would read 0x03 instead of
        // 0x09.
        f->unit->pushIn(SimRadio::replyFrame(0xD2, "\x03"));
        quint8 region = 0;
        quint64 n = 1;
        QCOMPARE(worker->dosk_storage_get(0x01, &region, &n), 0);
        QCOMPARE(region, quint8(0x09));

        f->unit->setBabbling(true);
        // Reaching the next line at all is part of the check, since a drain that waited for
        // silence would hang here.
        QCOMPARE(worker->dosk_clear_cmd(), 0);
        n = 1;
        QCOMPARE(worker->dosk_storage_get(0x01, &region, &n), 0);
        QCOMPARE(region, quint8(0x09));
        f->unit->setBabbling(false);
    }

    void passThrough()
    {
        usePassThroughFirmware();
        radio->setSide(1);
        DoskSide_e s = DOSK_SIDE_UNKNOWN;
        // dude_pass_through() runs the callable between the two controller commands. The side is
        // captured by reference and so stays available after the switch back.
        const int rc = worker->dude_pass_through(handle, [&] { return worker->dosk_get_side(&s); });
        QCOMPARE(rc, 0);
        QCOMPARE(int(s), 1);
        // The controller's list holds only its own commands; the radio request appears in the
        // radio's list.
        QCOMPARE(f->unit->commandIds(), (QList<quint8>{0x31, 0x32}));
        QCOMPARE(radio->commandIds(), QList<quint8>{0x7A});
        QVERIFY(f->unit->protocolErrors().isEmpty());
    }

    // Every member of the pass-through family sends its radio request
    // between 0x31 and 0x32 and nothing else.
    void passThroughFamily_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QList<quint8>>("radioCmds");
        QTest::newRow("side") << Op([](DoskCommsThread &w, UsbHandle) {
            DoskSide_e s = DOSK_SIDE_UNKNOWN;
            return w.dude_get_side(&s);
        }) << QList<quint8>{0x7A};
        QTest::newRow("storage get") << Op([](DoskCommsThread &w, UsbHandle) {
            quint8 b = 0;
            quint64 n = 1;
            return w.dude_radio_storage_get(0x01, &b, &n);
        }) << QList<quint8>{0xD2};
        QTest::newRow("storage set") << Op([](DoskCommsThread &w, UsbHandle) {
            quint8 b = 3;
            return w.dude_radio_storage_set(0x01, &b, 1);
        }) << QList<quint8>{0x8B};
        QTest::newRow("storage restore")
            << Op([](DoskCommsThread &w, UsbHandle) { return w.dude_radio_storage_restore(); })
            << QList<quint8>{0x8A};
        QTest::newRow("name set") << Op([](DoskCommsThread &w, UsbHandle) {
            quint8 name[4] = {'A', 'b', 'c', 'd'};
            return w.dude_radio_name_set(name, 4);
        }) << QList<quint8>{0x1C};
        QTest::newRow("ir key")
            << Op([](DoskCommsThread &w, UsbHandle) { return w.dude_send_ir_command(IR_CMD(0x11)); })
            << QList<quint8>{0x20};
        QTest::newRow("debug set")
            << Op([](DoskCommsThread &w, UsbHandle h) { return w.dude_radio_debug_set(h, true); })
            << QList<quint8>{0x03};
        // One repeat means two sends, and both belong inside the same 0x31 and 0x32 pair.
        QTest::newRow("api write repeated") << Op([](DoskCommsThread &w, UsbHandle h) {
            quint8 b[2] = {1, 0};
            return w.dude_api_write_repeat(h, 0x150, b, 2, 1);
        }) << QList<quint8>{0x03, 0x03};
        QTest::newRow("restart")
            << Op([](DoskCommsThread &w, UsbHandle h) { return w.dude_radio_system_restart(h, false); })
            << QList<quint8>{0xFF};
    }
    void passThroughFamily()
    {
        QFETCH(Op, op);
        QFETCH(QList<quint8>, radioCmds);
        usePassThroughFirmware();
        // Gives the "storage get" row a cell to read; the other rows do not depend on it.
        radio->setStorageCell(0x01, QByteArray(1, '\x09'));
        QCOMPARE(op(*worker, handle), 0);
        QCOMPARE(f->unit->commandIds(), (QList<quint8>{0x31, 0x32}));
        QCOMPARE(radio->commandIds(), radioCmds);
        QVERIFY(radio->protocolErrors().isEmpty());
    }

    void passThroughVersions()
    {
        usePassThroughFirmware();
        radio->setAppVersion(QByteArray("\x07\x08\x0d", 3));
        radio->setMemory(0x0010, QByteArray("\x01\x02\x03\x04", 4));
        RadioAppVer app;
        QCOMPARE(worker->dude_read_version_radio_app(handle, &app), 0);
        // The first byte on the wire ends up lowest: 07 08 0d packs to 0x0D0807.
        QCOMPARE(app.packed(), quint32(0x0D0807));
        RadioMacVer mac;
        QCOMPARE(worker->dude_read_version_radio_mac(&mac), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(mac.v), 4), QByteArray("\x01\x02\x03\x04", 4));
        // The MAC is read in its four-byte form.
        QCOMPARE(radio->frames().last().payload, QByteArray("\x10\x00\x04\x00", 4));

        // A failed read leaves no stale version standing.
        radio->addFault(SimRadio::RadioFault::DropReply, 1, 0xE2);
        // app still holds the version from the successful read above, so the zero checked next
        // shows that the failed call cleared it. One lost reply is enough to fail, so this read is
        // not retried.
        QVERIFY(worker->dude_read_version_radio_app(handle, &app) != 0);
        QCOMPARE(app.packed(), quint32(0));
        radio->addFault(SimRadio::RadioFault::DropReply, 1, 0x1D);
        QVERIFY(worker->dude_read_version_radio_mac(&mac) != 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(mac.v), 4), QByteArray(4, '\0'));
    }

    // A refused 0x31 ends the call with its result and sends nothing more; a
    // refused 0x32 counts, except where the read's own result stands.
    void passThroughSwitchFailures()
    {
        usePassThroughFirmware();
        radio->setAppVersion(QByteArray("\x07\x08\x0d", 3));
        // Starts with a nonzero version, so that the zero afterwards proves the reset even though
        // the radio was not asked.
        RadioAppVer app{9, 9, 9};
        f->unit->addFault(Fault::DropReply, 1, 0x31);
        QCOMPARE(worker->dude_read_version_radio_app(handle, &app), int(UsbError::Timeout));
        QCOMPARE(app.packed(), quint32(0));
        // Without a confirmed 0x31 there is no switch back either: 0x32 is absent from the list.
        QCOMPARE(f->unit->commandIds(), QList<quint8>{0x31});
        QVERIFY(radio->commandIds().isEmpty());

        f->unit->addFault(Fault::DropReply, 1, 0x32);
        DoskSide_e s = DOSK_SIDE_UNKNOWN;
        // The radio did answer, yet the caller sees the timeout of the switch back. The version
        // read further down returns 0 in the same situation and keeps its value.
        QCOMPARE(worker->dude_get_side(&s), int(UsbError::Timeout));
        f->unit->addFault(Fault::DropReply, 1, 0x32);
        QCOMPARE(worker->dude_read_version_radio_app(handle, &app), 0);
        QCOMPARE(app.packed(), quint32(0x0D0807));

        // Debug switching reports the switch back, not the radio write.
        radio->addFault(SimRadio::RadioFault::DropReply, 1, 0x03);
        // The lost reply to the 0x03 write does not show in the result, so 0 here does not prove
        // that the radio took the setting.
        QCOMPARE(worker->dude_radio_debug_set_repeat(handle, false, 0), 0);
        f->unit->addFault(Fault::DropReply, 1, 0x32);
        QCOMPARE(worker->dude_radio_debug_set_repeat(handle, false, 0), int(UsbError::Timeout));
        QCOMPARE(radio->frames().last().payload, QByteArray("\x01\x69\x01\x01\x00", 5));
    }

    void passThroughNameAttempts_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("result");
        QTest::newRow("fourth attempt") << 3 << 0;
        QTest::newRow("all four fail") << 4 << 1;
    }
    void passThroughNameAttempts()
    {
        QFETCH(int, failures);
        QFETCH(int, result);
        usePassThroughFirmware();
        radio->setMemory(0x3050, QByteArray("Studio TX"));
        // The fault covers as many 0x1D requests as the row says: with 3 the fourth attempt gets
        // through, with 4 none does.
        radio->addFault(SimRadio::RadioFault::DropReply, failures, 0x1D);
        quint8 name[DoskCommsThread::kOsdNameBytes] = {};
        quint64 n = sizeof name;
        QCOMPARE(worker->dude_radio_name_get(name, &n), result);
        QCOMPARE(radio->commandIds().size(), qMin(failures + 1, 4));
        // All attempts share one pass-through session; a new 0x31 and 0x32 for each attempt would
        // lengthen this list.
        QCOMPARE(f->unit->commandIds(), (QList<quint8>{0x31, 0x32}));
        // The comparison reads the buffer as a C string and stops at the first zero byte, so
        // padding behind the name does not count.
        if (result == 0)
            QCOMPARE(QByteArray(reinterpret_cast<char *>(name)), QByteArray("Studio TX"));
    }

    // Radio API requests of Vorna units carry the data wrapped as 12 34 01 n
    // data; a failed first exchange is made once more.
    void passThroughApiWrapped()
    {
        usePassThroughFirmware();
        radio->setApiValue(0x0120, QByteArray("\x05\x06", 2));
        quint8 arg[2] = {0xAA, 0xBB};
        quint8 out[8] = {};
        quint64 n = sizeof out;
        radio->addFault(SimRadio::RadioFault::DropReply, 1, 0x03);
        QCOMPARE(worker->dude_api_read(handle, 0x0120, arg, 2, out, &n), 0);
        QCOMPARE(n, quint64(2));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 2), QByteArray("\x05\x06", 2));
        QCOMPARE(radio->commandIds(), (QList<quint8>{0x03, 0x03}));
        // The payload is 02, the address 0x0120 low byte first, then 12 34 01 00, the count 02 and
        // the data aa bb. The retry must carry the wrapper as well, since this is the second of
        // the two frames.
        QCOMPARE(radio->frames().last().payload, QByteArray::fromHex("0220011234010002aabb"));

        radio->clearRecords();
        // A write without data still sends the wrapper, with a count of 00 and nothing after it.
        // Its first payload byte is 01 where the read has 02.
        QCOMPARE(worker->dude_api_write(handle, 0x0150, nullptr, 0), 0);
        QCOMPARE(radio->frames().last().payload, QByteArray::fromHex("0150011234010000"));
        // Two calls give two pairs: the read's failed exchange and its retry ran inside one
        // session.
        QCOMPARE(f->unit->commandIds(), (QList<quint8>{0x31, 0x32, 0x31, 0x32}));
    }

    // While the trace handle owns the endpoint, controller frames go out
    // through its transport, and nothing goes out without one.
    void controllerFrameThroughTraceHandle()
    {
        // Stands in for the trace side. The vorna_ methods just return 1, because only
        // traceHandleOpen() and traceHandleWrite() matter for this test.
        struct TraceGlue : VornaGlue
        {
            int vorna_get_version(UsbHandle, quint8 *, int *) override { return 1; }
            int vorna_get_side(UsbHandle, int *) override { return 1; }
            int vorna_write_cmd(UsbHandle, quint16, const quint8 *, quint64, const QByteArray &,
                                const QByteArray &) override
            {
                return 1;
            }
            int vorna_read_cmd(UsbHandle, quint16, const quint8 *, quint64, quint8 *, quint64 *,
                               const QByteArray &, const QByteArray &) override
            {
                return 1;
            }
            bool traceHandleOpen() override { return open; }
            int traceHandleWrite(const quint8 *bytes, int n) override
            {
                // The bytes are recorded before the outcome is decided, so a write that is then
                // refused still appears in the list.
                written.append(QByteArray(reinterpret_cast<const char *>(bytes), n));
                return accepted < 0 ? n : accepted;
            }
            bool open = true;
            // A negative value accepts the whole write; any other value is returned as the number
            // of bytes taken.
            int accepted = -1;
            QList<QByteArray> written;
        } glue;

        quint8 data[1] = {0x05};
        // No glue is installed yet, so there is no transport and the send fails.
        QCOMPARE(worker->vorna_dude_send_cmd(handle, 0x36, nullptr, 0), 1);
        VornaGlue::setInstance(&glue);
        QCOMPARE(worker->vorna_dude_send_cmd(handle, 0x36, nullptr, 0), 0);
        QCOMPARE(worker->vorna_dude_send_cmd(handle, 0x06, data, 1), 0);
        // Zero bytes taken must count as a failed send, not as success.
        glue.accepted = 0;
        QCOMPARE(worker->vorna_dude_send_cmd(handle, 0x37, nullptr, 0), 1);
        // With the trace handle closed the send fails before it reaches traceHandleWrite(), so
        // 0x37 is in the list once although it was sent twice.
        glue.open = false;
        QCOMPARE(worker->vorna_dude_send_cmd(handle, 0x37, nullptr, 0), 1);
        VornaGlue::setInstance(nullptr);
        // A controller frame is 12 34, the command in two bytes low byte first, the data length,
        // the data and two closing bytes, which are zero in these frames. Without data that makes
        // 7 bytes, with one data byte 8.
        QCOMPARE(glue.written, (QList<QByteArray>{QByteArray::fromHex("12343600000000"),
                                                  QByteArray::fromHex("1234060001050000"),
                                                  QByteArray::fromHex("12343700000000")}));
        // Nothing fell back to the worker's own USB path, not even the sends that failed.
        QVERIFY(f->unit->commandIds().isEmpty());
    }

    void restartThroughController()
    {
        QCOMPARE(worker->dosk_radio_system_restart(handle, true), 0);
        QCOMPARE(radio->restarts(), 1);
        // Behind the controller the USB device stays on the bus while the radio restarts, so the
        // connection is kept and no reopening is needed.
        QVERIFY(worker->connected);
    }

    // In its own USB mode the module leaves the bus and is opened again.
    void restartInRadioMode_data()
    {
        QTest::addColumn<qint64>("absentMs");
        QTest::addColumn<int>("result");
        QTest::newRow("back after 3 s") << qint64(3000) << 0;
        // An absence of -1 means that the module does not return.
        QTest::newRow("never back") << qint64(-1) << 1;
    }
    void restartInRadioMode()
    {
        QFETCH(qint64, absentMs);
        QFETCH(int, result);
        openRadioMode();
        radio->setRestartAbsence(absentMs);
        QSignalSpy progress(worker.get(), &DoskCommsThread::upgradeProgess);
        // Uses the worker's current handle; the one from init() belongs to the connection that
        // openRadioMode() gave up.
        QCOMPARE(worker->dosk_radio_system_restart(worker->usbHandle, true), result);
        QCOMPARE(radio->restarts(), 1);
        QCOMPARE(progress.count(), 1);
        // The third signal argument carries the upgrade state. It is announced once, whether or
        // not the module comes back.
        QCOMPARE(progress.first().at(2).toInt(), int(UPGRADE_RADIO_RESTART));
        QCOMPARE(bool(worker->connected), result == 0);
        if (result == 0) {
            // The reopened module answers.
            DoskSide_e s = DOSK_SIDE_UNKNOWN;
            QCOMPARE(worker->dosk_get_side(&s), 0);
        } else {
            // After a failed reopen the old handle must be closed too; otherwise it would stay
            // open for a device that has left the bus.
            QCOMPARE(f->bus.openHandleCount(), 0);
        }
    }

    void radioModeExchange()
    {
        openRadioMode();
        radio->setAppVersion(QByteArray("\x07\x08\x0d", 3));
        // Reports ahead of the reply have to be skipped in radio mode just as they are through the
        // controller.
        radio->addFault(SimRadio::RadioFault::ReportsBefore, 1, 0xE2);
        quint8 v[3];
        quint64 n = 3;
        QCOMPARE(worker->dosk_radio_app_get(worker->usbHandle, v, &n), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(v), 3), QByteArray("\x07\x08\x0d", 3));
        // A raw write of 64 bytes gets no zero-length packet outside controller mode.
        QByteArray raw(64, 'r');
        // 64 bytes fill a full-speed USB packet exactly, the size at which a closing empty packet
        // would matter. rawInPassThroughEndsWithZlp() sends the same block and expects two
        // transfers.
        QCOMPARE(worker->dosk_send_raw(reinterpret_cast<quint8 *>(raw.data()), 64, 1), 0);
        QCOMPARE(radio->rawTransfers().size(), 1);
    }

    // On a firmware with pass-through the radio hears nothing outside it.
    void radioDeafOutsidePassThrough()
    {
        usePassThroughFirmware();
        DoskSide_e s = DOSK_SIDE_UNKNOWN;
        QVERIFY(worker->dosk_get_side(&s) != 0);
        // The failed call alone could also mean a lost reply; the empty list shows that no request
        // reached the radio.
        QVERIFY(radio->frames().isEmpty());
        QCOMPARE(worker->dude_pass_through(handle, [&] { return worker->dosk_get_side(&s); }), 0);
        QCOMPARE(radio->commandIds(), QList<quint8>{0x7A});
    }

    void rawInPassThroughEndsWithZlp()
    {
        usePassThroughFirmware();
        QByteArray raw(64, 'r');
        const int rc = worker->dude_pass_through(
            handle, [&] { return worker->dosk_send_raw(reinterpret_cast<quint8 *>(raw.data()), 64, 1); });
        QCOMPARE(rc, 0);
        QCOMPARE(radio->rawTransfers().size(), 2);
        // The second transfer is the empty packet. It marks the end of a block that fills its last
        // packet, which the receiver could not otherwise tell from one that continues.
        QCOMPARE(radio->rawTransfers().at(1).size(), 0);
    }

private:
    // Worker and unit agree on a firmware whose controller hands the radio
    // its bytes only in pass-through.
    void usePassThroughFirmware()
    {
        // Sets what the worker believes about the firmware; the two calls below make the unit
        // behave to match. If they disagreed, the worker's requests would not fit what the unit
        // expects.
        WorkerFixture::identify(*worker, 0, DOSK_FIRMWARE_FPGA_BB3, kPassThroughFirmware);
        f->unit->setControllerInfo(0, DOSK_FIRMWARE_FPGA_BB3);
        // The same version as kPassThroughFirmware in bytes: 02, 1d for 29, and 00.
        f->unit->setXmegaVersion(QByteArray::fromHex("021d00"));
    }

    void openRadioMode()
    {
        // The controller connection has to go before the unit is plugged in again in its radio
        // form. From here on the tests use worker->usbHandle instead of the member handle.
        worker->disconnectFromDosk(true, true);
        f->unit->replug(SimulatedUnit::Form::RadioUsb);
        QVERIFY(worker->open_device_with_vid_pid_radio());
        worker->connected = true;
        // Set by hand, as the helper opens the device directly. The mode decides, for example,
        // whether a raw write of 64 bytes is followed by an empty packet.
        worker->usbCommsMode = USB_COMMS_RADIO;
    }

    // Declared in the order of dependence, so that even without cleanup() the worker would be
    // destroyed first and the fixture last.
    std::unique_ptr<WorkerFixture> f;
    std::unique_ptr<SimRadio> radio;
    std::unique_ptr<RadioWorker> worker;
    UsbHandle handle;
};

QTEST_GUILESS_MAIN(TestRadioFrames)
#include "tst_radioframes.moc"
