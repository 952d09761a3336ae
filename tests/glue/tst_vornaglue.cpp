// The radio glue end to end: the real library over the Uart transport, the
// simulated unit's controller carrying the radio's bytes to and from the
// fake radio, and the worker's pass-through calls, poll items, radio
// tracing and radio upgrade on top.
#include "gluefixture.h"

#include "radio/abltypes.h"
#include "radio/readerthread.h"
#include "radio/rirbuilder.h"
#include "sim/waittally.h"

#include <QTemporaryDir>

namespace {

// Ids as the fake radio logs them in commands(), so one constant serves to set an answer, to send
// a command and to find it again in the log.
constexpr quint16 kApiTraceLevel = 0x3EF;
constexpr quint16 kApiRegionRead = 0x57;
constexpr quint16 kApiRegionWrite = 0x58;
constexpr quint16 kApiMaxRange = 0x14E;
constexpr quint16 kApiOsdNameRead = 0x15A;

int count(const QList<quint8> &ids, quint8 id)
{
    // std::count returns a signed difference type; the cast lets QCOMPARE take the result beside a
    // plain int literal.
    return int(std::count(ids.begin(), ids.end(), id));
}

// A glue whose version read reports a chosen number of fields.
class FieldsGlue : public VornaGlue
{
public:
    // Set by the test before the call; 3 is the complete version, and a smaller number makes a
    // short reply that still reports success.
    int fields = 3;
    int vorna_get_version(UsbHandle, quint8 *bytes, int *n) override
    {
        // Fills 7, 8, 9 in order and stops at the caller's capacity in *n. With fields = 2 and *n
        // = 3 it writes 7 and 8, sets *n to 2 and returns 0, so the caller can tell the short
        // reply only by the count, not by the status.
        for (int i = 0; i < fields && i < *n; ++i)
            bytes[i] = quint8(7 + i);
        *n = fields;
        return 0;
    }
    // Fails without touching the side; the two command calls below fail the same way, with a
    // non-zero status and no output written.
    int vorna_get_side(UsbHandle, int *) override { return 1; }
    int vorna_write_cmd(UsbHandle, quint16, const quint8 *, quint64, const QByteArray &, const QByteArray &) override
    {
        return 1;
    }
    int vorna_read_cmd(UsbHandle, quint16, const quint8 *, quint64, quint8 *, quint64 *, const QByteArray &,
                       const QByteArray &) override
    {
        return 1;
    }
};

QByteArray image(int size, int seed)
{
    // Repeatable contents that expose misplaced data. i * 31 alone repeats every 256 bytes, so i
    // >> 8 is mixed in to make neighbouring 256-byte stretches differ: with seed 1, byte 0 is 7
    // and byte 256 is 7 ^ 1 = 6. The seed shifts the whole pattern, so images with different seeds
    // don't match each other.
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7) ^ (i >> 8));
    return bytes;
}

// Installs a clock for one test and gives the fixture's back as it ends.
struct ClockSwap {
    // Not owned. The caller names the clock to put back; it is not read from the current instance.
    Clock *back;
    ClockSwap(Clock *clock, Clock *restore) : back(restore) { Clock::setInstance(clock); }
    // Runs on early exits too, which matters because a failing QVERIFY or QCOMPARE returns from
    // the test function at once. Declare the swap after the fixture: it is then destroyed first,
    // and the fixture is torn down with its own clock installed.
    ~ClockSwap() { Clock::setInstance(back); }
    // A copy would put the old clock back a second time, possibly while the test still relies on
    // the swapped one.
    ClockSwap(const ClockSwap &) = delete;
    ClockSwap &operator=(const ClockSwap &) = delete;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The file is flushed and closed as out leaves scope, so the code under test can open it by
    // path right after this returns.
    QFile out(path);
    // QVERIFY returns from this helper only, which is why the helper is void. After a failed open
    // the test is marked as failed, but its function carries on without the file.
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

} // namespace

class TestVornaGlue : public QObject
{
    Q_OBJECT

private slots:
    // Points QStandardPaths at test locations, so that settings or files stored through it don't
    // mix with the user's own. It has to happen before the first fixture is built.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void readCommandOverSplitReads_data()
    {
        // The largest number of bytes the transport hands over per read; 0 means no cutting. One
        // and seven make frame headers and payloads break at different places.
        QTest::addColumn<int>("split");
        QTest::newRow("one read per frame") << 0;
        QTest::newRow("one byte per read") << 1;
        QTest::newRow("seven bytes per read") << 7;
    }
    void readCommandOverSplitReads()
    {
        QFETCH(int, split);
        GlueFixture f;
        // A reply cut into single-byte reads needs many passes of the reader,
        // each a hand-off between threads that a loaded machine can stretch
        // to a scheduler slice: time runs at its real pace here, so the
        // command's time-out is the product's own.
        ClockSwap swap(nullptr, &f.clock);
        // Checked before and after the command: the call binds the transport itself and has to let
        // go of it again, since no tracing keeps it open.
        QVERIFY(!vorna_uart().IsOpen());
        f.radio->setReadSplit(split);
        f.radio->radio().setReadAnswer(kApiOsdNameRead, "Camera-1");
        quint8 out[kVornaReplyBytes] = {};
        quint64 outLen = 0;
        QCOMPARE(vorna_read_cmd(f.handle, kApiOsdNameRead, nullptr, 0, out, &outLen, nullptr, nullptr), 0);
        // outLen limits the comparison to the bytes the call reported; the rest of the buffer is
        // just room for the longest reply.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), int(outLen)), QByteArray("Camera-1"));
        // The radio got the command inside 0x95 frames; the transport ends unbound.
        QVERIFY(!f.radio->radioWrites().isEmpty());
        QCOMPARE(f.radio->radio().commands().last().id, kApiOsdNameRead);
        QVERIFY(!vorna_uart().IsOpen());
        // The simulated unit collects what it found wrong with the controller traffic; joining the
        // entries puts them in the failure message.
        QVERIFY2(f.unit->protocolErrors().isEmpty(), qPrintable(f.unit->protocolErrors().join("; ")));
    }

    void readCommandReplies()
    {
        GlueFixture f;
        quint8 out[kVornaReplyBytes] = {};
        // A marker value, not a length: an empty reply succeeds without writing outLen, so 99 must
        // still be there after the first read. A caller that needs to recognise an empty reply has
        // to preset the length itself.
        quint64 outLen = 99;
        f.radio->radio().setReadAnswer(kApiMaxRange, QByteArray());
        QCOMPARE(vorna_read_cmd(f.handle, kApiMaxRange, nullptr, 0, out, &outLen, nullptr, nullptr), 0);
        QCOMPARE(outLen, quint64(99));
        // 128 bytes is the longest payload accepted; one byte more turns the same call into
        // ABL_FAILED instead of a truncated success.
        f.radio->radio().setReadAnswer(kApiMaxRange, QByteArray(128, 'm'));
        QCOMPARE(vorna_read_cmd(f.handle, kApiMaxRange, nullptr, 0, out, &outLen, nullptr, nullptr), 0);
        QCOMPARE(outLen, quint64(128));
        f.radio->radio().setReadAnswer(kApiMaxRange, QByteArray(129, 'm'));
        QCOMPARE(vorna_read_cmd(f.handle, kApiMaxRange, nullptr, 0, out, &outLen, nullptr, nullptr), int(ABL_FAILED));
        // Comes last because the silence is never lifted in this test; any later command would
        // time out as well.
        f.radio->radio().inject(FakeRadio::Fault::Silence, FakeRadio::kForever);
        QCOMPARE(vorna_write_cmd(f.handle, kApiTraceLevel, out, 1, nullptr, nullptr), int(ABL_TIMEOUT));
    }

    void versionAndSide_data()
    {
        QTest::addColumn<int>("radioSide");
        QTest::newRow("TX") << 1;
        QTest::newRow("RX") << 2;
    }
    void versionAndSide()
    {
        QFETCH(int, radioSide);
        GlueFixture f;
        // Set on the fake before the first command, so the side read back has to come from the
        // radio and not from a default: the RX row expects 2.
        f.radio->radio().side = uint8_t(radioSide);
        f.radio->radio().setReadAnswer(1002, QByteArray("\x0b\x02\x21", 3));
        quint8 bytes[3] = {};
        // In: room in bytes. Out: number of fields read. Both are 3 for a full version.
        int n = 3;
        QCOMPARE(vorna_get_version(f.handle, bytes, &n), 0);
        QCOMPARE(n, 3);
        // The explicit length 3 keeps the comparison on raw bytes, whatever their values.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(bytes), 3), QByteArray("\x0b\x02\x21", 3));
        int side = 0;
        QCOMPARE(vorna_get_side(f.handle, &side), 0);
        QCOMPARE(side, radioSide);
        // The library keeps the side from the last read, so this must agree with the call just
        // made without asking the radio again through the handle.
        QCOMPARE(vorna_radio_side(), radioSide);
        // A radio that stops answering makes the side read fail with -1, even though a side was
        // read successfully a moment ago.
        f.radio->radio().inject(FakeRadio::Fault::Silence, FakeRadio::kForever);
        QCOMPARE(vorna_get_side(f.handle, &side), -1);
    }

    // The worker's framed call: 0x31, the radio's traffic, 0x32 on a unit
    // whose controller needs pass-through; wrapped frames and no switches
    // on one that does not.
    void passThroughFraming_data()
    {
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("switches");
        QTest::newRow("pass-through controller") << 20 << true;
        QTest::newRow("wrapping controller") << 40 << false;
    }
    void passThroughFraming()
    {
        QFETCH(int, minor);
        QFETCH(bool, switches);
        GlueFixture f;
        // The version is set twice, in the worker and in the simulated unit, and the two must
        // agree: the worker chooses its framing by one, the unit carries the radio's bytes by the
        // other.
        f.worker.xmegaVersion = XmegaVer{2, quint8(minor), 0};
        // Three bytes, major, minor and a zero: minor 20 gives 02 14 00, that is 2.20. The lengths
        // are given because a zero byte would end a C string.
        f.unit->setXmegaVersion(QByteArray("\x02", 1) + char(minor) + QByteArray(1, '\0'));
        quint8 level = 3;
        QCOMPARE(f.worker.vt_vorna_write_cmd(f.handle, kApiTraceLevel, &level, 1), 0);
        const QList<quint8> ids = f.controllerCommands();
        if (switches) {
            // The whole list is compared, so this also shows the order and that no other
            // controller command slips in between the two switches. Between them the radio's bytes
            // travel bare, which is why no 0x95 write may be recorded.
            QCOMPARE(ids, (QList<quint8>{0x31, 0x32}));
            QVERIFY(f.radio->radioWrites().isEmpty());
        } else {
            // Either switch would be wrong here, so the sum has to be 0; the number of 0x95 frames
            // is left open, as a command may take more than one.
            QCOMPARE(count(ids, 0x31) + count(ids, 0x32), 0);
            QVERIFY(count(ids, 0x95) >= 1);
        }
        // Whatever the framing, the radio must end up with the same command and the same single
        // parameter byte of value 3.
        QCOMPARE(f.radio->radio().commands().last().id, kApiTraceLevel);
        QCOMPARE(f.radio->radio().commands().last().params, QByteArray(1, 3));
        QVERIFY2(f.unit->protocolErrors().isEmpty(), qPrintable(f.unit->protocolErrors().join("; ")));
    }

    void passThroughRetries_data()
    {
        QTest::addColumn<int>("silentAnswers");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("attempts");
        // At most three attempts are made. Two silent answers leave the third to succeed; three
        // use up all attempts, and the time-out of the last one becomes the result.
        QTest::newRow("first attempt") << 0 << 0 << 1;
        QTest::newRow("third attempt") << 2 << 0 << 3;
        QTest::newRow("three failures") << 3 << int(ABL_TIMEOUT) << 3;
    }
    void passThroughRetries()
    {
        QFETCH(int, silentAnswers);
        QFETCH(int, result);
        QFETCH(int, attempts);
        GlueFixture f;
        // With 0 no fault is set at all, which leaves the first row a plain, undisturbed call.
        if (silentAnswers)
            f.radio->radio().inject(FakeRadio::Fault::Silence, silentAnswers);
        quint8 out[kVornaReplyBytes] = {};
        quint64 outLen = 0;
        QCOMPARE(f.worker.vt_vorna_read_cmd(f.handle, kApiRegionRead, nullptr, 0, out, &outLen), result);
        int sent = 0;
        // Counts just the region reads, so other commands the radio may have logged don't change
        // the number of attempts.
        for (const auto &c : f.radio->radio().commands())
            sent += c.id == kApiRegionRead;
        QCOMPARE(sent, attempts);
    }

    void versionOfFewerFieldsIsAFailure_data()
    {
        QTest::addColumn<int>("fields");
        QTest::addColumn<bool>("ok");
        QTest::newRow("three fields") << 3 << true;
        QTest::newRow("two fields") << 2 << false;
        QTest::newRow("none") << 0 << false;
    }
    void versionOfFewerFieldsIsAFailure()
    {
        QFETCH(int, fields);
        QFETCH(bool, ok);
        GlueFixture f;
        FieldsGlue glue;
        glue.fields = fields;
        VornaGlue::setInstance(&glue);
        // Starts as a non-zero version on purpose: a failed read has to clear it, and an untouched
        // 1.1.1 would fail the last comparison.
        RadioAppVer v{1, 1, 1};
        // Two fields or none come back from the glue with status 0, so the worker must turn the
        // short count into a failure. With three fields the expected version is 7.8.9, the bytes
        // FieldsGlue writes.
        QCOMPARE(f.worker.vt_vorna_get_version(f.handle, &v) == 0, ok);
        const RadioAppVer expected = ok ? RadioAppVer{7, 8, 9} : RadioAppVer{};
        QCOMPARE(v.packed(), expected.packed());
    }

    // Tracing on: one trace handle serves every radio call, the switch
    // frames go through its transport, and traces become log lines.
    void traceMode()
    {
        GlueFixture f;
        QTemporaryDir dir;
        const QString broken = dir.filePath("broken.xml");
        writeFile(broken, "<not a trace table");
        // A definition file that does not load leaves tracing on without it.
        f.worker.appTraceFile = broken;
        QSignalSpy app(&f.worker, &DoskCommsThread::sendAppLogOutput);
        QSignalSpy mac(&f.worker, &DoskCommsThread::sendMacLogOutput);
        QCOMPARE(f.worker.vt_vorna_logging(f.handle, true), 0);
        // Remembered so that the check after the next calls can tell the same handle from one
        // closed and opened anew.
        VornaHandle *traceHandle = vorna_trace_handle();
        QVERIFY(traceHandle);
        // Switching tracing on costs one 0x36, sent once and not repeated by the calls that
        // follow.
        QCOMPARE(count(f.controllerCommands(), 0x36), 1);

        int side = 0;
        QCOMPARE(f.worker.vt_vorna_get_side(f.handle, &side), 0);
        QCOMPARE(side, 1);
        quint8 level = 2;
        QCOMPARE(f.worker.vt_vorna_write_cmd(f.handle, kApiTraceLevel, &level, 1), 0);
        // The two calls above ran on the open trace handle: it is unchanged and the transport is
        // still bound, where an untraced call would have released it. Each was framed on its own,
        // hence two 0x31 and two 0x32.
        QCOMPARE(vorna_trace_handle(), traceHandle);
        QVERIFY(vorna_uart().IsOpen());
        QCOMPARE(count(f.controllerCommands(), 0x31), 2);
        QCOMPARE(count(f.controllerCommands(), 0x32), 2);

        // Three-byte reads cut the pushed traces apart, so they have to be put together again from
        // several reads before a line can appear.
        f.radio->setReadSplit(3);
        f.radio->pushMacTrace(QByteArray::fromHex("b7bb014142d9b7bb0143d9"));
        // Traces arrive on their own and not as the reply to a call, so the test keeps the event
        // loop running until the line turns up or 5 s have gone.
        QTRY_VERIFY_WITH_TIMEOUT(mac.count() >= 1, 5000);
        const QString macLine = mac.first().first().toString();
        // The side read above was 1, which shows in the line as TX.
        QVERIFY2(macLine.startsWith('[') && macLine.contains("] TX MAC: "), qPrintable(macLine));
        // Drops the lines logged so far, so that what is found below was logged after this point.
        app.clear();
        f.radio->pushAppTrace(FakeRadio::textTraceFrame("radio says hello"));
        QTRY_VERIFY_WITH_TIMEOUT(!app.isEmpty(), 5000);
        bool found = false;
        // Looks through all lines received and not just the first, since other output may share
        // the signal.
        for (const auto &args : app)
            found |= args.first().toString().contains("] TX APP: ");
        QVERIFY(found);

        // Switching off undoes all of it: the handle is gone, the transport is unbound and a
        // single 0x37 has been sent.
        QCOMPARE(f.worker.vt_vorna_logging(f.handle, false), 0);
        QVERIFY(!vorna_trace_handle());
        QVERIFY(!vorna_uart().IsOpen());
        QCOMPARE(count(f.controllerCommands(), 0x37), 1);
    }

    // A definition file that fails to load costs its formatting, not the call.
    void brokenTraceFileDoesNotBlockCalls()
    {
        GlueFixture f;
        QTemporaryDir dir;
        const QString broken = dir.filePath("mac.xml");
        writeFile(broken, QByteArray(64, '\xff'));
        // One file exists but is not a trace table, the other does not exist at all; the write
        // below must succeed in spite of both.
        f.worker.macTraceFile = broken;
        f.worker.appTraceFile = dir.filePath("missing.xml");
        QSignalSpy status(&f.worker, &DoskCommsThread::sendDebugOutput);
        quint8 level = 3;
        QCOMPARE(f.worker.vt_vorna_write_cmd(f.handle, kApiTraceLevel, &level, 1), 0);
        int code = 0;
        // Called without an image path but with the broken trace file: the code must name the
        // absent image, so the definitions that did not load must not hide the real reason.
        QCOMPARE(vorna_upgrade_all(f.handle, nullptr, broken.toUtf8().constData(), nullptr, &code), -1);
        QCOMPARE(code, int(kVornaUpgradeNoFile));
        // The user hears of it once, not at every radio call.
        QCOMPARE(status.count(), 1);
        // The one message names the file that exists and did not load; the file that does not
        // exist gets no message here.
        QCOMPARE(status.first().first().toString(),
                 QStringLiteral("Setting Status - Radio trace definitions %1 did not load\n").arg(broken));
    }

    // Definitions out of index order load, but their lookups miss: every
    // trace would be a hex dump without the user knowing why.
    void unsortedTraceFileIsReported()
    {
        GlueFixture f;
        QTemporaryDir dir;
        const QString unsorted = dir.filePath("app.xml");
        // Index 9 before index 2. The MAC file holds the same two entries in ascending order and
        // acts as the control: it must not be reported.
        writeFile(unsorted, "<root><trace><index>9</index><string>nine</string></trace>"
                            "<trace><index>2</index><string>two</string></trace></root>");
        const QString sorted = dir.filePath("mac.xml");
        writeFile(sorted, "<root><trace><index>2</index><string>two</string></trace>"
                          "<trace><index>9</index><string>nine</string></trace></root>");
        f.worker.appTraceFile = unsorted;
        f.worker.macTraceFile = sorted;
        QSignalSpy status(&f.worker, &DoskCommsThread::sendDebugOutput);
        // Tracing still starts; the wrong order costs readable text, not the call.
        QCOMPARE(f.worker.vt_vorna_logging(f.handle, true), 0);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.first().first().toString(),
                 QStringLiteral("Setting Status - Radio trace definitions %1 are not in index order; "
                                "their traces show as bytes\n")
                     .arg(unsorted));
        QCOMPARE(f.worker.vt_vorna_logging(f.handle, false), 0);
    }

    // The trace-mode request: traceModeActive follows the trace handle, also
    // when the handle cannot be opened, and stopping ends it.
    void traceModeRequest()
    {
        GlueFixture f;
        // Differs from the usual level 3, so the two are told apart below: 5 must be the first
        // command the radio gets, and 3 the last once tracing is switched off.
        f.worker.traceLevel = 5;
        f.worker.traceModeRequested = true;
        QCOMPARE(f.worker.runTraceModeRequest(f.handle), 0);
        QVERIFY(f.worker.traceModeActive);
        QVERIFY(vorna_trace_handle());
        QCOMPARE(f.radio->radio().commands().first().params, QByteArray(1, 5));

        f.worker.traceModeRequested = false;
        QCOMPARE(f.worker.runTraceModeRequest(f.handle), 0);
        QVERIFY(!f.worker.traceModeActive);
        QVERIFY(!vorna_trace_handle());
        QCOMPARE(f.radio->radio().commands().last().params, QByteArray(1, 3));

        // A glue that cannot open a trace handle leaves tracing off.
        FieldsGlue none;
        // Replaces the real glue, so the request fails with -1. traceModeRequested stays true, and
        // only the outcome, traceModeActive, may say that tracing is off.
        VornaGlue::setInstance(&none);
        f.worker.traceModeRequested = true;
        QCOMPARE(f.worker.runTraceModeRequest(f.handle), -1);
        QVERIFY(!f.worker.traceModeActive);
        // The real glue has to be back before the next request, which then succeeds with the same
        // flag still set.
        vorna_install_glue();

        QCOMPARE(f.worker.runTraceModeRequest(f.handle), 0);
        // Ends tracing but leaves the request standing, so the run after it can open tracing again
        // and give shutdownRadioTracing, which takes no handle, something to close.
        f.worker.endRadioTracing(f.handle);
        QVERIFY(!f.worker.traceModeActive && !vorna_trace_handle());
        QCOMPARE(f.worker.runTraceModeRequest(f.handle), 0);
        f.worker.shutdownRadioTracing();
        QVERIFY(!f.worker.traceModeActive && !vorna_trace_handle());
        QVERIFY(!vorna_uart().IsOpen());
    }

    void traceOffRetriesItsCommand()
    {
        GlueFixture f;
        // The fault swallows one reply to 0x37. The command is sent a second time and that answer
        // counts: two 0x37 on record and a result of 0. Tracing was never on here, so 0x37 goes
        // out regardless.
        f.unit->addFault(Fault::DropReply, 1, 0x37);
        QCOMPARE(f.worker.vt_vorna_logging(f.handle, false), 0);
        QCOMPARE(count(f.controllerCommands(), 0x37), 2);
        // With both replies lost the call gives up and returns an error, which sets the limit at
        // two attempts.
        f.unit->addFault(Fault::DropReply, 2, 0x37);
        QVERIFY(f.worker.vt_vorna_logging(f.handle, false) != 0);
    }

    // The poll's radio items with the radio behind the controller.
    void pollReadsRadioItems()
    {
        GlueFixture f;
        f.worker.modelInfoRead = true;
        f.radio->radio().setReadAnswer(kApiRegionRead, QByteArray(1, 4));
        QByteArray range(50, 0);
        // The range sits in the last two of the 50 bytes, low byte first: 0x2C + 0x01 * 256 = 44 +
        // 256 = 300, the value getMaxRange must give.
        range[48] = char(0x2C);
        range[49] = char(0x01);
        f.radio->radio().setReadAnswer(kApiMaxRange, range);
        // A tab inside the name and more text after it, to see how characters that cannot be shown
        // are stored.
        f.radio->radio().setReadAnswer(kApiOsdNameRead, "Cam\tera-1-XYZ");
        QSignalSpy info(&f.worker, &DoskCommsThread::deviceInfoChanged);
        QVERIFY(f.worker.pollController());
        // The changes may be spread over several signals, so their bits are joined before each
        // expected one is looked for.
        qlonglong mask = 0;
        for (const auto &args : info)
            mask |= args.first().toLongLong();
        for (qlonglong bit : {DEVICE_INFO_VORNA_VERSION, DEVICE_INFO_SIDE, DEVICE_INFO_REGION, DEVICE_INFO_MAX_RANGE,
                              DEVICE_INFO_OSD_NAME, DEVICE_INFO_RADIO_MAC_VERSION})
            QVERIFY2(mask & bit, qPrintable(QString::number(bit, 16)));
        // The low 24 bits hold the three version fields; anything above them is left out of the
        // comparison. 1.2.3 is what the fake radio answers unless told otherwise.
        QCOMPARE(f.worker.getRadioVersion() & 0xFFFFFF, qint64(RadioAppVer{1, 2, 3}.packed()));
        QCOMPARE(f.worker.getDoskSide(), 1);
        signed char region = 0;
        QVERIFY(f.worker.getRegion(&region));
        QCOMPARE(int(region), 4);
        short range16 = 0;
        QVERIFY(f.worker.getMaxRange(&range16));
        QCOMPARE(range16, short(300));
        char name[DoskCommsThread::kOsdNameBytes + 1] = {};
        QVERIFY(f.worker.getApiTxOsdName(name));
        // The tab at index 3 reads back as a zero byte, so the C string ends after "Cam". The text
        // behind it is kept in place from index 4, which the next line checks.
        QCOMPARE(QByteArray(name), QByteArray("Cam"));
        QCOMPARE(QByteArray(name + 4, 6), QByteArray("era-1-"));
        // The trace level went to 3 once the version was read.
        bool levelSent = false;
        for (const auto &c : f.radio->radio().commands())
            levelSent |= c.id == kApiTraceLevel && c.params == QByteArray(1, 3);
        QVERIFY(levelSent);
        // A second poll with unchanged answers must succeed without signalling: deviceInfoChanged
        // stands for a change, not for a read.
        info.clear();
        QVERIFY(f.worker.pollController());
        QVERIFY(info.isEmpty());
    }

    void progressBytes()
    {
        // Percent of the total in bytes: 33 of 600 is 33 * 600 / 100 = 198. A percentage above 100
        // is held at the total, so 250 gives 600 and not 1500.
        QCOMPARE(VornaProgressBytes(50, 600), 300LL);
        QCOMPARE(VornaProgressBytes(33, 600), 198LL);
        QCOMPARE(VornaProgressBytes(100, 600), 600LL);
        QCOMPARE(VornaProgressBytes(0, 600), 0LL);
        QCOMPARE(VornaProgressBytes(250, 600), 600LL);
    }

    void radioUpgrade_data()
    {
        QTest::addColumn<QByteArray>("controllerVersion");
        QTest::addColumn<bool>("wrapped");
        // Versions 2.40 and 2.29. The first wraps the radio's bytes, the second passes them on as
        // they are.
        QTest::newRow("bytes wrapped in 0x95 frames") << QByteArray("\x02\x28\x00", 3) << true;
        // Older controller firmware forwards the radio's bytes as they are.
        QTest::newRow("bytes forwarded unwrapped") << QByteArray("\x02\x1d\x00", 3) << false;
    }
    void radioUpgrade()
    {
        QFETCH(QByteArray, controllerVersion);
        QFETCH(bool, wrapped);
        GlueFixture f;
        f.unit->setXmegaVersion(controllerVersion);
        f.worker.xmegaVersion = XmegaVer{quint8(controllerVersion[0]), quint8(controllerVersion[1]), 0};
        QTemporaryDir dir;
        RirBuilder rir;
        // The arguments are section type, radio side and data. The fake radio is side 1, so these
        // two images and the cells added next are what it should receive.
        rir.add(0, 1, image(3000, 1)).add(1, 1, image(2000, 2));
        // A hexadecimal cell indented and over several lines.
        rir.add(4, 1, configurationXml(cellXml(5, "1 2 3") + cellXml(6, "\n    0x0a 0x0b\n    0x0c\n  ")));
        // The sections for side 2 differ in size and seed, so burning one of them by mistake would
        // fail the image checks below.
        rir.add(0, 2, image(2500, 3)).add(1, 2, image(1800, 4));
        rir.add(4, 2, configurationXml(cellXml(7, "9 9")));
        const QByteArray file = rir.build();
        const QString path = dir.filePath("RadioDualUpgradeTempFile.rir");
        writeFile(path, file);
        f.worker.radioDualPath = path;
        f.worker.radioDualImageSize = file.size();
        f.worker.upgradeRequestMask = UPGRADE_RADIO_DUAL;
        // Set so that the clearing can be seen: after an upgrade the stored version is stale and
        // has to be read again.
        f.worker.radioVersionRead = true;
        QSignalSpy progress(&f.worker, &DoskCommsThread::upgradeProgess);
        QSignalSpy finished(&f.worker, &DoskCommsThread::upgradeFinished);
        QVERIFY(f.worker.runRadioDualUpgradeStep());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(finished.first().at(1).toInt(), int(UPGRADE_RADIO_DUAL));
        QCOMPARE(f.worker.upgradeRequestMask, quint64(0));
        QVERIFY(!f.worker.radioVersionRead);
        QVERIFY(!f.worker.dualUpgradeRunning);
        QCOMPARE(f.radio->radio().rirVersion(), rir.version);
        // The numbers cross over: the type 1 section, second in the file, goes to quick-burn image
        // 0, and the type 0 section, first in the file, to image 1.
        QCOMPARE(f.radio->radio().quickBurnImage(0), rir.sections[1].data);
        QCOMPARE(f.radio->radio().quickBurnImage(1), rir.sections[0].data);
        QCOMPARE(f.radio->radio().cells().value(5), QByteArray("\x01\x02\x03", 3));
        // The line breaks and indentation around the values are dropped: three hexadecimal numbers
        // make exactly three bytes.
        QCOMPARE(f.radio->radio().cells().value(6), QByteArray("\x0a\x0b\x0c", 3));
        QCOMPARE(f.radio->radioWrites().isEmpty(), !wrapped);
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 2000);
        for (const auto &args : progress) {
            // Each signal carries bytes done, bytes in total and the kind of upgrade. The total is
            // the size of the whole file, other side's sections included, and the bytes done may
            // not exceed it.
            QCOMPARE(args.at(1).toLongLong(), qlonglong(file.size()));
            QCOMPARE(args.at(2).toInt(), int(UPGRADE_RADIO_DUAL));
            QVERIFY(args.at(0).toLongLong() <= file.size());
        }
        const QList<quint8> ids = f.controllerCommands();
        QVERIFY(ids.indexOf(0x3E) >= 0);
        // The radio answered after 0x3E, so the second way of restarting it, 0x33, was not needed.
        QCOMPARE(count(ids, 0x33), 0);
        // The link starts at 115200 baud; quick burn switches it up and back.
        QVERIFY(ids.indexOf(0x81) > ids.indexOf(0x3E));
        QVERIFY(count(ids, 0x80) >= 1);
        // 0x34 leaves the radio-upgrade state and has to be the last word to the controller.
        QCOMPARE(ids.last(), quint8(0x34));
        QVERIFY(!vorna_uart().IsOpen());
    }

    // From the worker's request operation through the batch: framed by batch
    // start and finish, the radio image's bytes as the progress total.
    void radioUpgradeRequest()
    {
        GlueFixture f;
        QTemporaryDir dir;
        RirBuilder rir;
        rir.add(0, 1, image(2000, 5)).add(1, 1, image(1500, 6));
        rir.add(0, 2, image(1000, 7)).add(1, 2, image(900, 8));
        const QByteArray file = rir.build();
        const QString path = dir.filePath("RadioDualUpgradeTempFile.rir");
        writeFile(path, file);
        QSignalSpy progress(&f.worker, &DoskCommsThread::upgradeProgess);
        QSignalSpy finished(&f.worker, &DoskCommsThread::upgradeFinished);
        // Sets just the request; the work is done by runUpgradeBatch, so the pending action must
        // be visible in between.
        f.worker.upgradeRadioDual(path, &file);
        QCOMPARE(f.worker.getUpgradeActionsPending(), quint32(UPGRADE_RADIO_DUAL));
        f.worker.runUpgradeBatch();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(finished.first().at(1).toInt(), int(UPGRADE_RADIO_DUAL));
        QCOMPARE(f.radio->radio().rirVersion(), rir.version);
        // Starts below 0 so that a first report of 0 bytes passes. The reports may not go
        // backwards and must end on the full file size; with no report at all last stays -1 and
        // the final check fails.
        qlonglong last = -1;
        for (const auto &args : progress) {
            QCOMPARE(args.at(1).toLongLong(), qlonglong(file.size()));
            QVERIFY(args.at(0).toLongLong() >= last);
            last = args.at(0).toLongLong();
        }
        QCOMPARE(last, qlonglong(file.size()));
        const QList<quint8> ids = f.controllerCommands();
        // The batch frames the radio's own sequence: 0x14 comes before 0x3E and 0x15 after 0x34.
        QCOMPARE(ids.first(), quint8(0x14));
        QCOMPARE(ids.last(), quint8(0x15));
        QVERIFY(ids.indexOf(0x3E) < ids.indexOf(0x34));
    }

    void radioUpgradeFailures_data()
    {
        QTest::addColumn<QString>("fault");
        // The code is the third argument of upgradeFinished. The first three rows fail while the
        // radio is being restarted, the next two on the file, and the rows with 24 once the file
        // has been opened and its header accepted.
        QTest::addColumn<int>("code");
        QTest::newRow("0x3E refused") << "start" << 16;
        QTest::newRow("0x33 refused") << "alt" << 17;
        QTest::newRow("radio never answers") << "silent" << 18;
        QTest::newRow("RIR file missing") << "nofile" << 20;
        QTest::newRow("damaged RIR header") << "badfile" << 21;
        // Nothing in the file for the radio's side: not an upgrade.
        QTest::newRow("file for the other side") << "otherside" << 24;
        QTest::newRow("image beyond the quick-burn block numbers") << "huge" << 24;
        QTest::newRow("cell value above 0xFF") << "cell" << 24;
        QTest::newRow("cell mismatch, verify refused") << "verify" << 24;
    }
    void radioUpgradeFailures()
    {
        QFETCH(QString, fault);
        QFETCH(int, code);
        GlueFixture f;
        QTemporaryDir dir;
        const QString path = dir.filePath("RadioDualUpgradeTempFile.rir");
        if (fault == "otherside") {
            RirBuilder rir;
            rir.add(0, 2, image(500, 1)).add(1, 2, image(400, 2)).add(4, 2, configurationXml(cellXml(7, "9")));
            // A section for the radio's own side, but of a type that is not burnt: its presence
            // must not make the file count as an upgrade.
            rir.add(2, 1, "not burnt");
            writeFile(path, rir.build());
        } else if (fault == "huge" || fault == "cell" || fault == "verify") {
            RirBuilder rir;
            rir.add(0, 1, image(500, 1)).add(1, 2, "a").add(0, 2, "b").add(4, 2, "c");
            if (fault == "huge") {
                // Just the declared size is raised, to 65531 * 256 = 16775936 bytes; the data
                // stays at 500 bytes, so no huge file has to be written.
                rir.sections[0].declaredSize = 0xFFFBu * 256;
            } else {
                // Turns the image into a configuration section with a single cell. 0x1ff is 511
                // and does not fit a byte; the plain 7 of the verify row is valid, so that row
                // gets as far as writing the cell.
                rir.sections[0].type = 4;
                rir.sections[0].data = configurationXml(cellXml(5, fault == "cell" ? "0x01 0x1ff" : "7"));
            }
            if (fault == "verify") {
                // One cell write is stored wrongly and the verify command is refused, so the
                // mismatch cannot be settled and the upgrade has to fail.
                f.radio->radio().corruptCellWrites = 1;
                f.radio->radio().verifySupported = false;
            }
            writeFile(path, rir.build());
        } else if (fault != "nofile") {
            // No valid header, which gives code 21 if it is read. The rows for the restart use the
            // same contents and must report their own codes, since they fail before the file
            // matters.
            writeFile(path, QByteArray(300, 'x'));
        }
        if (fault == "start")
            f.unit->addFault(Fault::DropReply, 1, 0x3E);
        // The alt row needs the radio silent after 0x3E too: 0x33 is tried only when the first
        // restart brings no answer, and only then can its reply be dropped.
        if (fault == "alt" || fault == "silent") {
            f.radio->setSilentAfter(0x3E, true);
            f.radio->setSilentAfter(0x33, true);
        }
        if (fault == "alt")
            f.unit->addFault(Fault::DropReply, 1, 0x33);
        f.worker.radioDualPath = path;
        f.worker.radioDualImageSize = 300;
        // A second radio request is pending as well; the failure must clear both bits, or the
        // other upgrade would go on with a radio that has just failed.
        f.worker.upgradeRequestMask = UPGRADE_RADIO_DUAL | UPGRADE_RADIO_STORAGE;
        QSignalSpy finished(&f.worker, &DoskCommsThread::upgradeFinished);
        QVERIFY(!f.worker.runRadioDualUpgradeStep());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(2).toInt(), code);
        QVERIFY(finished.first().at(3).toInt() != 0);
        QCOMPARE(f.worker.upgradeRequestMask, quint64(0));
        // Once the controller entered the radio-upgrade state it is always left.
        const QList<quint8> ids = f.controllerCommands();
        // Code 16 means 0x3E itself was refused, so there is no state to leave and 0x34 must not
        // be sent; in the other rows it is sent exactly once.
        QCOMPARE(count(ids, 0x34), code == 16 ? 0 : 1);
        QVERIFY(!vorna_uart().IsOpen());
        // The radio's version never claims the new file: a file with nothing
        // for it leaves the version as it was, a burn that failed leaves it cleared.
        const bool burnFailed = code == 24 && fault != "otherside";
        QCOMPARE(f.radio->radio().rirVersion(),
                 burnFailed ? QByteArray(4, char(0xFF)) : QByteArray("\x01\x02\x03\x04", 4));
    }

    // 0x3E, about 5 s of queries, 0x33, about 5 s more, then code 18.
    void deadRadioIsReportedAfterTheRestartWaits()
    {
        GlueFixture f;
        WaitTally tally;
        // The tally adds up the waits asked for, so the limits below hold for the product's
        // waiting and not for the speed of the machine.
        ClockSwap swap(&tally, &f.clock);
        QTemporaryDir dir;
        const QString path = dir.filePath("RadioDualUpgradeTempFile.rir");
        writeFile(path, QByteArray(300, 'x'));
        f.radio->setSilentAfter(0x3E, true);
        f.radio->setSilentAfter(0x33, true);
        f.worker.radioDualPath = path;
        f.worker.radioDualImageSize = 300;
        f.worker.upgradeRequestMask = UPGRADE_RADIO_DUAL;
        QSignalSpy finished(&f.worker, &DoskCommsThread::upgradeFinished);
        QVERIFY(!f.worker.runRadioDualUpgradeStep());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(2).toInt(), 18);
        const qint64 waited = tally.totalMs();
        // Two rounds of about 5 s come to 10 s. Under 9 s one round would have been cut short;
        // over 12 s something would have waited in addition.
        QVERIFY2(waited >= 9000 && waited <= 12000, qPrintable(QString("%1 ms").arg(waited)));
    }

    void regionConversion_data()
    {
        QTest::addColumn<bool>("accepts");
        QTest::addColumn<int>("writes");
        // Each write is followed by a read-back. A match ends the conversion after one write;
        // without one it is tried three times in all.
        QTest::newRow("radio takes the region") << true << 1;
        QTest::newRow("read-back never matches") << false << 3;
    }
    void regionConversion()
    {
        QFETCH(bool, accepts);
        QFETCH(int, writes);
        GlueFixture f;
        QByteArray stored(1, 2);
        // A refusing radio still answers the write normally and just keeps its old region 2, so
        // the failure shows in the read-back alone. stored is captured by reference to let the
        // read handler see what the write handler put there.
        f.radio->radio().setHandler(kApiRegionWrite, [&, accepts](const FakeRadio::Received &r) {
            if (accepts)
                stored = r.params;
            return FakeRadio::Answer{};
        });
        f.radio->radio().setHandler(kApiRegionRead,
                                    [&](const FakeRadio::Received &) { return FakeRadio::Answer{stored}; });
        QTemporaryDir dir;
        RirBuilder rir;
        // A single cell for side 1 is enough to make this an upgrade for the radio; the other
        // sections are small fillers for side 2.
        rir.add(4, 1, configurationXml(cellXml(5, "1"))).add(0, 2, "a").add(1, 2, "b").add(4, 2, "c");
        const QString path = dir.filePath("RadioDualUpgradeTempFile.rir");
        writeFile(path, rir.build());
        f.worker.radioDualPath = path;
        f.worker.wantedRegion = 9;
        f.worker.settingsRequestMask = SETTINGS_REQUEST_REGION_VIA_API;
        f.worker.upgradeRequestMask = UPGRADE_RADIO_DUAL;
        QSignalSpy debug(&f.worker, &DoskCommsThread::sendDebugOutput);
        QSignalSpy finished(&f.worker, &DoskCommsThread::upgradeFinished);
        QCOMPARE(f.worker.runRadioDualUpgradeStep(), accepts);
        QStringList lines;
        for (const auto &args : debug)
            lines << args.first().toString();
        QStringList expected{QStringLiteral("Upgrade Status - Converting Region to UNII5\n")};
        if (!accepts)
            expected << QStringLiteral("Upgrade Status - Region conversion to UNII5 failed\n");
        expected << QStringLiteral("Upgrade Status - starting Radio Dual upgrade\n");
        // The whole list is compared to fix the order: the conversion, and its failure if any, is
        // reported before the upgrade starts.
        QCOMPARE(lines, expected);
        int sent = 0;
        for (const auto &c : f.radio->radio().commands())
            sent += c.id == kApiRegionWrite && c.params == QByteArray(1, 9);
        QCOMPARE(sent, writes);
        // The request is dropped even when the conversion failed, so it is not tried again on a
        // later pass.
        QCOMPARE(f.worker.settingsRequestMask & SETTINGS_REQUEST_REGION_VIA_API, quint64(0));
        // The radio is upgraded either way; a region left unconverted fails the request.
        QCOMPARE(f.radio->radio().rirVersion(), rir.version);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), accepts);
        QCOMPARE(finished.first().at(2).toInt(), accepts ? 0 : int(UPGRADE_ERROR_RADIO_DUAL));
    }

    // Tracing on across the upgrade: off before 0x3E, on again after 0x34.
    void tracingAroundTheUpgrade()
    {
        GlueFixture f;
        QCOMPARE(f.worker.vt_vorna_logging(f.handle, true), 0);
        // Set by hand because tracing was switched on directly here and not through
        // runTraceModeRequest, which would have set it.
        f.worker.traceModeActive = true;
        f.radio->setSilentAfter(0x3E, true);
        f.radio->setSilentAfter(0x33, true);
        f.worker.radioDualPath = QStringLiteral("/nonexistent/file.rir");
        f.worker.upgradeRequestMask = UPGRADE_RADIO_DUAL;
        // Forgets the 0x36 sent by the call above, so that one found below must come from the
        // upgrade step.
        f.unit->clearRecords();
        // The result is not looked at: with a silent radio and a path that does not exist the
        // upgrade fails, and tracing must come back all the same.
        f.worker.runRadioDualUpgradeStep();
        const QList<quint8> ids = f.controllerCommands();
        QVERIFY(ids.indexOf(0x37) >= 0 && ids.indexOf(0x37) < ids.indexOf(0x3E));
        QVERIFY(ids.lastIndexOf(0x36) > ids.lastIndexOf(0x34));
        QVERIFY(vorna_trace_handle());
        QVERIFY(f.worker.traceModeActive);
    }
};

// Runs the tests under a QCoreApplication: an event loop for the signals and timed checks, with no
// display needed.
QTEST_GUILESS_MAIN(TestVornaGlue)
#include "tst_vornaglue.moc"
