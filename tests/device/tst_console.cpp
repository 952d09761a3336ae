// The maintenance console of the real worker against the simulated unit: the
// controller-mode console with the frame radio behind pass-through and the
// library radio for apicmd, and the radio-USB-mode console.
#include "radio/vorna_glue.h"

#include "device/vornaglue.h"
#include "sim/simradio.h"
#include "sim/simradiomodule.h"
#include "workerfixture.h"

namespace {

constexpr int kWaitMs = 20000;
// The model passed to identify() decides which side the worker takes the unit for: with 2541
// radioside answers TX and a storage write is committed, with 2542 neither the commit nor a
// controller-mode name change happens.
constexpr DOSK_MODEL kTxModel = 2541;
constexpr DOSK_MODEL kRxModel = 2542;

QString reply(const char *text)
{
    return QString::fromUtf8(text);
}

// Controller commands the console uses and the unit does not answer on its
// own, each answered with these bytes (a handler records nothing itself).
void answerCommands(SimulatedUnit &unit, const QHash<quint8, QByteArray> &replies)
{
    // Each handler captures its own copy of the bytes, because the hash is a temporary at the call
    // sites and is gone by the time a command arrives.
    for (auto it = replies.begin(); it != replies.end(); ++it) {
        const QByteArray data = it.value();
        unit.setHandler(it.key(), [data](quint8, const QByteArray &) { return SimulatedUnit::Reply{true, data}; });
    }
}

} // namespace

// Each test starts with a fresh simulated unit, both radio simulators and a worker whose thread is
// not running. Most tests call the console directly on the test's own thread, so the messages and
// the recorded traffic can be compared as soon as the call returns. The last test replaces all
// this with a worker that runs.
class TestConsole : public QObject
{
    Q_OBJECT
private slots:
    // The fixture comes first because both simulators are built on its unit, and the glue is
    // installed before the worker that is to use it. The spy is attached last, so it holds console
    // output and nothing that opening the device may have printed.
    void init()
    {
        f.reset(new WorkerFixture);
        frames.reset(new SimRadio(f->unit));
        module.reset(new SimRadioModule(f->unit));
        vorna_install_glue();
        worker.reset(new TestWorker);
        m_pDoskCommsThread = worker.get();
        handle = f->open(*worker);
        QVERIFY(!handle.isNull());
        WorkerFixture::identify(*worker, 0, 0, XmegaVer{2, 40, 0}, kTxModel);
        // The unit reports the same version the worker was told: 0x28 is 40, hence 2,40,0. The
        // explicit length keeps the closing zero byte, which a plain C string would drop.
        f->unit->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        // The byte behind 0x1B is what "apicmd 0" prints as 2a. The others answer with no data,
        // which is enough for the console to count the command as done.
        answerCommands(*f->unit, {{0x08, {}}, {0x1A, {}}, {0x1B, QByteArray("\x2A", 1)}, {0x27, {}}, {0x73, {}}});
        debug.reset(new QSignalSpy(worker.get(), &DoskCommsThread::sendDebugOutput));
    }
    // Takes things down in reverse: the spy before the worker it watches, the global pointer
    // before the worker it points to, the unit after everything built on it. Running it twice does
    // no harm, since resetting an empty pointer does nothing; servedByTheSettingsPass() depends on
    // that.
    void cleanup()
    {
        debug.reset();
        m_pDoskCommsThread = nullptr;
        worker.reset();
        VornaGlue::setInstance(nullptr);
        module.reset();
        frames.reset();
        f.reset();
    }

    // Parsing and the answers of the controller-mode console, line by line.
    void answers_data()
    {
        QTest::addColumn<QString>("line");
        // The whole output in order, not just its last message, so a row also fails when the
        // console prints something extra.
        QTest::addColumn<QStringList>("expected");
        const auto row = [](const char *name, const char *line, QStringList expected) {
            QTest::newRow(name) << QString::fromUtf8(line) << expected;
        };
        row("any case", "STORAGE 5", {reply("Send Message - \"storage 5\": successful response = 7,8\n")});
        row("lower case only: osdname", "OSDNAME",
            {reply("Send Message - \"OSDNAME\": Unrecognized request!\n")});
        row("lower case only: storagerx2tx", "StorageRx2Tx 5",
            {reply("Send Message - \"StorageRx2Tx 5\": Unrecognized request!\n")});
        row("items that are no number are skipped", "storage 5,x,7",
            {reply("Send Message - \"storage 5\": successful response = 7,8\n"),
             reply("Send Message - \"storage 7\": successful response = 9\n")});
        row("blanks vanish from the arguments", "  storage 5 , 7 ",
            {reply("Send Message - \"storage 5\": successful response = 7,8\n"),
             reply("Send Message - \"storage 7\": successful response = 9\n")});
        row("no number at all", "storage x", {reply("Send Message - \"storage x\": Unrecognized request!\n")});
        // A read reduces the key instead of refusing it: 70000 - 65536 = 4464, and the report
        // names the reduced key.
        row("a key by its low 16 bits", "storage 70000",
            {reply("Send Message - \"storage 4464\": successful response = 1\n")});
        // A write is stricter than the read above: reducing the key here would quietly overwrite
        // cell 4464.
        row("a target beyond 16 bits", "storage 70000=1",
            {reply("Send Message - \"storage 70000=1\": Unrecognized request!\n")});
        row("a write without values", "storage 5=x",
            {reply("Send Message - \"storage 5=x\": Unrecognized request!\n")});
        row("an empty cell", "storage 9", {reply("Send Message - \"storage 9\": successful response\n")});
        row("a failed read", "storage 11", {reply("Send Message - \"storage 11\": failed to respond!\n")});
        // The lower bound 9 lies above 5, so no cell is visited, yet the opening and closing
        // messages still appear.
        row("empty range", "storagereadrange =9,5",
            {reply("Send Message - \"storagereadrange =9,5\": starting...\n\n"),
             reply("\nSend Message - \"storagereadrange =9,5\": finished!\n")});
        // Both bounds are inclusive. 65535 is the highest 16-bit key, so a 16-bit loop counter
        // would wrap to 0 after it and the walk would not end.
        row("range at the top ends", "storagereadrange =65534,65535",
            {reply("Send Message - \"storagereadrange =65534,65535\": starting...\n\n"),
             reply(" - Cell 65534 = 3\n"), reply(" - Cell 65535 = 4,5\n"),
             reply("\nSend Message - \"storagereadrange =65534,65535\": finished!\n")});
        row("range: empty cells say nothing, failed ones say so", "storagereadrange =9,11",
            {reply("Send Message - \"storagereadrange =9,11\": starting...\n\n"),
             reply(" - Cell 11 = failed to read\n"),
             reply("\nSend Message - \"storagereadrange =9,11\": finished!\n")});
        row("range without =", "storagereadrange 5,9",
            {reply("Send Message - \"storagereadrange 5,9\": Unrecognized request!\n")});
        row("range with one bound", "storagereadrange =5",
            {reply("Send Message - \"storagereadrange =5\": Unrecognized request!\n")});
        row("range with a bound that is no number", "storagereadrange =5,x",
            {reply("Send Message - \"storagereadrange =5,x\": Unrecognized request!\n")});
        // The same bytes, 0A FF, lie behind this row and the maccmd one below; only the base
        // differs, 0a,ff here and 10,255 there.
        row("apicmd prints hexadecimal", "apicmd 361",
            {reply("Send Message - \"apicmd 361\": successful response = 0a,ff\n")});
        row("apicmd 0 through the controller", "apicmd 0",
            {reply("Send Message - \"apicmd 0\": successful response = 2a\n")});
        row("maccmd prints decimal and names apicmd", "maccmd 361",
            {reply("Send Message - \"apicmd 361\": successful response = 10,255\n")});
        row("maccmd without a number", "maccmd",
            {reply("Send Message - \"maccmd\": Unrecognized request!\n")});
        row("fpgareset", "fpgareset", {reply("Send Message - \"fpgareset\": successful response\n")});
        row("radioside", "radioside", {reply("Send Message - \"radioside\": successful response = TX\n")});
        row("arguments to a keyword without any are ignored", "RadioSide now",
            {reply("Send Message - \"radioside\": successful response = TX\n")});
        // The stored name is padded with zero bytes, and the answer ends at the first of them.
        row("osdname read", "osdname", {reply("Send Message - \"osdname\": successful response = Cam-7\n")});
        row("an empty line", "", {reply("Send Message - \"\": Unrecognized request!\n")});
        row("a blank line", "   ", {reply("Send Message - \"   \": Unrecognized request!\n")});
        row("an unknown keyword", "storages 5",
            {reply("Send Message - \"storages 5\": Unrecognized request!\n")});
        // Percent signs typed by the user must come back unchanged. Were the line used as a format
        // string, these fields would be replaced or would read arguments that do not exist.
        row("format fields are quoted as data", "%s%n %d",
            {reply("Send Message - \"%s%n %d\": Unrecognized request!\n")});
        row("the line is quoted as given", "osdname = 100%s",
            {reply("Send Message - \"osdname = 100%s\": successful response\n")});
    }
    void answers()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        // Every row sees the same contents. Cell 9 exists but is empty, cell 10 is not set, and
        // cell 11 carries a read fault; the rows for empty and failed cells rest on this
        // difference.
        frames->setStorageCell(5, QByteArray("\x07\x08", 2));
        frames->setStorageCell(7, QByteArray("\x09", 1));
        frames->setStorageCell(4464, QByteArray("\x01", 1));
        frames->setStorageCell(9, QByteArray());
        frames->addStorageFault(0xD2, 11, 100);
        frames->setStorageCell(65534, QByteArray("\x03", 1));
        frames->setStorageCell(65535, QByteArray("\x04\x05", 2));
        // Id 361 gets the same value in the frame radio and in the library radio, so the rows can
        // expect the same bytes whichever of the two a command goes through.
        frames->setApiValue(361, QByteArray("\x0A\xFF", 2));
        module->radio().setReadAnswer(361, QByteArray("\x0A\xFF", 2));
        frames->setMemory(0x3050, QByteArray("Cam-7\0\0\0", 8));
        worker->sendStringCommand(line);
        QCOMPARE(lines(), expected);
    }

    // What goes on the wire for the writes and the relay.
    void writes()
    {
        // storage 127=1,2 on a TX: the table is written, then committed with
        // 0x08 even when the write found no answer.
        frames->addStorageFault(0x8B, 127, 100);
        run("storage 127=1,2");
        QCOMPARE(lines().last(), reply("Send Message - \"storage 127=1,2\": failed to respond!\n"));
        // Comparing the whole list also shows that the commit went out exactly once.
        QCOMPARE(commandsOf(0x08), QList<QByteArray>{QByteArray("\x08\x00", 2)});

        // On an RX no commit follows; values are used by their low 8 bits.
        WorkerFixture::identify(*worker, 0, 0, XmegaVer{2, 40, 0}, kRxModel);
        run("storage 1=300,x,2");
        QCOMPARE(lines().last(), reply("Send Message - \"storage 1=300,x,2\": successful response\n"));
        // 300 is 0x12C and keeps its low byte 0x2C, x is skipped as no number, and 2 follows, so
        // two bytes are stored.
        QCOMPARE(frames->storageCell(1), QByteArray("\x2C\x02", 2));
        // Recorded commands add up over the test, so a count still at 1 is the commit of the TX
        // write above and shows that the RX write added none.
        QCOMPARE(commandsOf(0x08).size(), 1);

        // apicmd's own joining of its arguments, in hexadecimal.
        run("apicmd 360 = 1 2 1a");
        QCOMPARE(lines().last(), reply("Send Message - \"apicmd 360 = 1 2 1a\": successful response\n"));
        // Blanks separate values here, whereas storage drops them from its arguments: "1 2 1a"
        // becomes the three bytes 01 02 1A.
        QCOMPARE(libraryParams(360).last(), QByteArray("\x01\x02\x1A", 3));
        // Ids 0 and 1300 are carried by controller commands of their own, 0x1A and 0x73, so they
        // are looked up in the unit's record and not in the library radio's.
        run("apicmd 0=1A");
        QCOMPARE(commandsOf(0x1A), QList<QByteArray>{QByteArray("\x1A", 1)});
        run("apicmd 1300=5,6");
        QCOMPARE(commandsOf(0x73), QList<QByteArray>{QByteArray("\x05\x06", 2)});
        // A comma after the id introduces values just as = does, so this is a write with the one
        // byte 07 and not a read of two ids.
        run("apicmd 361,7");
        QCOMPARE(libraryParams(361).last(), QByteArray("\x07", 1));

        // maccmd writes in decimal and resets the video processor whatever came of it.
        const int resets = commandsOf(0x27).size();
        run("maccmd 361=10,x");
        // Compared with the count taken just before, because earlier commands in this test may
        // have caused resets as well.
        QCOMPARE(commandsOf(0x27).size(), resets + 1);
    }

    // The relay to the TX through command 0x06.
    void relay_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("answer");
        // The exact data expected with command 0x06. An empty value means that the command must
        // not be sent at all.
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("expected");
        // Key 44 is 0x2C, the third byte. The relayed read is reported as "storage 44", not under
        // the keyword that was typed.
        QTest::newRow("read") << QStringLiteral("storagerx2tx 44") << QByteArray("\x03\x04", 2) << QByteArray::fromHex("02002c0100")
                              << reply("Send Message - \"storage 44\": successful response = 3,4\n");
        QTest::newRow("keys above 255 are refused") << QStringLiteral("storagerx2tx 300") << QByteArray() << QByteArray()
                                                    << reply("Send Message - \"storagerx2tx 300\": Unrecognized request!\n");
        // After the key come the count 02 and the values 01 02. The answer has a third byte, 09,
        // and still passes: only as many bytes as were written are compared.
        QTest::newRow("write echoed") << QStringLiteral("storagerx2tx 44=1,2") << QByteArray("\x01\x02\x09", 3)
                                      << QByteArray::fromHex("01012c020102")
                                      << reply("Send Message - \"storagerx2tx 44=1,2\": successful response\n");
        // The second byte comes back as 5 instead of 2, so the report shows what the cell holds
        // instead of quoting the line.
        QTest::newRow("write answered otherwise") << QStringLiteral("storagerx2tx 44=1,2") << QByteArray("\x01\x05", 2)
                                                  << QByteArray::fromHex("01012c020102")
                                                  << reply("Send Message - Wrong response! Data in Cell 44: 1,5\n");
        // The key has one byte in the relay frame. 256 cut to that byte would be 0, and the write
        // would land in another cell, so the line is refused.
        QTest::newRow("write to a key above 255") << QStringLiteral("storagerx2tx 256=1") << QByteArray() << QByteArray()
                                                  << reply("Send Message - \"storagerx2tx 256=1\": Unrecognized request!\n");
        // 256 values are one more than a count byte can express; the count would wrap to 0.
        QString many = QStringLiteral("storagerx2tx 4=");
        for (int i = 0; i < 256; ++i)
            many += QStringLiteral("1,");
        QTest::newRow("more values than the count byte holds")
            << many << QByteArray() << QByteArray()
            << QStringLiteral("Send Message - \"%1\": Unrecognized request!\n").arg(many);
    }
    void relay()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, sent);
        QFETCH(QString, expected);
        answerCommands(*f->unit, {{0x06, answer}});
        run(line);
        QCOMPARE(lines(), QStringList{expected});
        // For the refused rows this checks that nothing reached the unit, although a handler for
        // 0x06 was ready to answer.
        QCOMPARE(commandsOf(0x06), sent.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{sent});
    }

    // Writes the radio frame could not carry are refused before anything is sent.
    void storageValueLimit()
    {
        // Each round adds one value and a comma. The comma left at the end yields an empty item,
        // which is skipped as no number, so the line carries 254 values.
        QString line = QStringLiteral("storage 5=");
        for (int i = 0; i < 254; ++i)
            line += QStringLiteral("1,");
        run(line);
        QCOMPARE(lines(), QStringList{QStringLiteral("Send Message - \"%1\": Unrecognized request!\n").arg(line)});
        QVERIFY(frames->frames().isEmpty());
        // Removes the last "1,", leaving 253 values, the largest number that is still accepted.
        // The two runs together fix the limit from both sides.
        line.chop(2);
        run(line);
        QCOMPARE(frames->storageCell(5), QByteArray(253, '\1'));
    }

    // The name: set on a TX only, cut at 29 bytes without splitting a character.
    void osdName()
    {
        run("osdname = My Cam");
        QCOMPARE(lines().last(), reply("Send Message - \"osdname = My Cam\": successful response\n"));
        // The blank inside the name is lost as well, because blanks vanish from the arguments. The
        // 5 letters are followed by 25 zero bytes, so the whole 30-byte field is written and no
        // rest of a longer name stays behind.
        QCOMPARE(frames->memory(0x3050, 30), QByteArray("MyCam").append(QByteArray(25, '\0')));

        // 28 letters and an é of two UTF-8 bytes make 30. A cut at 29 would keep half of the é, so
        // the whole character goes and two zero bytes follow the letters.
        const QString long_ = QStringLiteral("osdname = ") + QString(28, QLatin1Char('a')) + QString::fromUtf8("é");
        run(long_);
        QCOMPARE(frames->memory(0x3050, 30), QByteArray(28, 'a').append(QByteArray(2, '\0')));

        // A name that fills all 30 bytes is read back without running past them.
        frames->setMemory(0x3050, QByteArray(30, 'b') + "cd");
        run("osdname");
        QCOMPARE(lines().last(),
                 QStringLiteral("Send Message - \"osdname\": successful response = %1\n").arg(QString(30, 'b')));

        WorkerFixture::identify(*worker, 0, 0, XmegaVer{2, 40, 0}, kRxModel);
        // Drops the frames of the TX part, so the closing check covers just the two refused
        // requests on the RX.
        frames->clearRecords();
        run("osdname = My Cam");
        QCOMPARE(lines().last(), reply("Send Message - \"osdname = My Cam\": failed to respond!\n"));
        run("osdname");
        QCOMPARE(lines().last(), reply("Send Message - \"osdname\": failed to respond!\n"));
        QVERIFY(frames->frames().isEmpty());
    }

    // Trace output: 1 switches it off, 0 on, and a failed write says so.
    void trace()
    {
        run("traceoff");
        QCOMPARE(lines().last(), reply("Send Message - \"traceoff\": successful response\n"));
        // The two payloads differ in the fourth byte alone: 01 for off here, 00 for on below.
        QCOMPARE(frames->frames().last().payload.toHex(), QByteArray("0169010100"));
        // The keyword is matched in any case, and the report gives it in lower case.
        run("TraceOn");
        QCOMPARE(lines().last(), reply("Send Message - \"traceon\": successful response\n"));
        QCOMPARE(frames->frames().last().payload.toHex(), QByteArray("0169010000"));
        frames->addFault(SimRadio::RadioFault::Nak, 2000, 0x03);
        run("traceon");
        QCOMPARE(lines().last(), reply("Send Message - \"traceon\": failed to respond!\n"));
    }

    // A unit that stops answering ends a long range walk at once.
    void rangeEndsWhenTheUnitIsGone()
    {
        // A firmware that switches pass-through, so the switch can fail.
        WorkerFixture::identify(*worker, 0, DOSK_FIRMWARE_FPGA_BB3, XmegaVer{2, 29, 0}, kTxModel);
        f->unit->setControllerInfo(0, DOSK_FIRMWARE_FPGA_BB3);
        // 0x1D is 29, so the unit reports the version 2,29,0 that the worker was given above.
        f->unit->setXmegaVersion(QByteArray::fromHex("021d00"));
        // Command 0x31 is the pass-through switch. With its reply missing the worker cannot reach
        // the radio, which the walk has to take as the end of the unit and not as one bad cell.
        f->unit->addFault(Fault::DropReply, 1000, 0x31, 1);
        run("storagereadrange =0,65535");
        // Cell 0 is empty and prints nothing, cell 1 reports the failure, and the closing message
        // follows at once. Going on would mean a failed attempt for each of the remaining 65534
        // cells.
        QCOMPARE(lines(), QStringList({reply("Send Message - \"storagereadrange =0,65535\": starting...\n\n"),
                                       reply(" - Cell 1 = failed to read\n"),
                                       reply("\nSend Message - \"storagereadrange =0,65535\": finished!\n")}));
    }

    // The radio-USB-mode console: six keywords, straight to the module.
    void radioMode_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // These keywords work in controller mode but are refused here, even when their arguments
        // would be valid there.
        for (const char *other : {"traceoff", "traceon", "storagerx2tx 5", "apicmd 361", "maccmd 361", "fpgareset"})
            QTest::newRow(other) << QString::fromLatin1(other)
                                 << QStringLiteral("Send Message - \"%1\": Unrecognized request!\n").arg(other);
        QTest::newRow("radioside") << QStringLiteral("RADIOSIDE") << reply("Send Message - \"radioside\": successful response = RX\n");
        QTest::newRow("storage") << QStringLiteral("storage 5") << reply("Send Message - \"storage 5\": successful response = 7\n");
        QTest::newRow("storage write") << QStringLiteral("storage 1=3") << reply("Send Message - \"storage 1=3\": successful response\n");
        QTest::newRow("osdname on an RX") << QStringLiteral("osdname") << reply("Send Message - \"osdname\": successful response = Rx\n");
        // Unlike the controller-mode console, which fails this request on an RX, the console in
        // this mode accepts it.
        QTest::newRow("osdname set on an RX") << QStringLiteral("osdname =Q")
                                              << reply("Send Message - \"osdname =Q\": successful response\n");
        QTest::newRow("restore") << QStringLiteral("storagerestore") << reply("Send Message - \"storagerestore\": successful response\n");
        // Only the last message is compared in this test, so the row names the closing line and
        // not the cell printed before it.
        QTest::newRow("range") << QStringLiteral("storagereadrange =5,5")
                               << reply("\nSend Message - \"storagereadrange =5,5\": finished!\n");
    }
    void radioMode()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        WorkerFixture::identify(*worker, 0, 0, XmegaVer{2, 40, 0}, kRxModel);
        frames->setSide(2);
        frames->setStorageCell(5, QByteArray("\x07", 1));
        frames->setMemory(0x3050, QByteArray("Rx\0", 3));
        // The controller connection is given up before the unit comes back in its other USB form,
        // and only then can the radio be opened. The thread that would normally keep the
        // connection state is not running, so the flag and the mode are set by hand.
        worker->disconnectFromDosk(true, true);
        f->unit->replug(SimulatedUnit::Form::RadioUsb);
        QVERIFY(worker->open_device_with_vid_pid_radio());
        worker->connected = true;
        worker->usbCommsMode = USB_COMMS_RADIO;
        // Forgets what setting up sent to the unit, so the two checks at the end judge the console
        // line alone.
        f->unit->clearRecords();
        worker->doskSendStringCommand(line);
        QCOMPARE(lines().last(), expected);
        // No pass-through, and no commit of a region write.
        QVERIFY(!f->unit->commandIds().contains(0x31));
        QVERIFY(!f->unit->commandIds().contains(0x08));
    }

    // Through the settings pass: each line is followed by its success report.
    void servedByTheSettingsPass()
    {
        // Releases what init() built, so the worker and the unit created below do not share the
        // global pointer or the glue with a second set. The framework calls cleanup() again after
        // the test, which then finds empty pointers.
        cleanup();
        WorkerFixture fixture;
        SimRadio radio(fixture.unit);
        radio.setStorageCell(5, QByteArray("\x06", 1));
        RunningWorker run;
        // Both spies are attached before the thread starts, so no signal is missed.
        QSignalSpy finished(&run.worker, &DoskCommsThread::setFinished);
        QSignalSpy lines(&run.worker, &DoskCommsThread::sendDebugOutput);
        run.worker.startThread();
        QTRY_VERIFY_WITH_TIMEOUT(run.worker.isConnected(), kWaitMs);
        for (const char *line : {"storage 5", "nonsense"}) {
            // The next line is handed over only after the count has grown by one, so each report
            // can be matched to its request.
            const int before = finished.size();
            QVERIFY(run.worker.setSendStringCommand(QString::fromLatin1(line)));
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), before + 1, kWaitMs);
            // True for "nonsense" too: the flag says that the request was served, not that the
            // console understood the line.
            QCOMPARE(finished.last().at(0).toBool(), true);
            QCOMPARE(finished.last().at(1).toLongLong(), qlonglong(SETTINGS_REQUEST_SEND_STRING));
        }
        QStringList texts;
        for (const QList<QVariant> &args : lines)
            texts << args.at(0).toString();
        // The running worker may print other messages as well, so the texts are searched for
        // instead of comparing the whole list.
        QVERIFY(texts.contains(reply("Send Message - \"storage 5\": successful response = 6\n")));
        QVERIFY(texts.contains(reply("Send Message - \"nonsense\": Unrecognized request!\n")));
        QVERIFY(run.stop());
    }

private:
    // Passes on a local copy that the worker may change, so the caller's line stays as it was for
    // building the expected message.
    void run(const QString &line)
    {
        QString text = line;
        worker->sendStringCommand(text);
    }
    // Returns every message since init(), not just those of the latest run. Tests that run several
    // lines therefore look at last(), which must not be called while the list is empty.
    QStringList lines() const
    {
        QStringList out;
        for (const QList<QVariant> &args : *debug)
            out.append(args.at(0).toString());
        return out;
    }
    // The data of each recorded command with this id, in the order of the unit's record. The list
    // grows until the record is cleared.
    QList<QByteArray> commandsOf(quint8 cmd) const
    {
        QList<QByteArray> out;
        for (const SimulatedUnit::Command &c : f->unit->commands())
            if (c.cmd == cmd)
                out.append(c.data);
        return out;
    }
    // The counterpart of commandsOf() for the library radio. What went out through the frame radio
    // does not show up here; frames holds that record.
    QList<QByteArray> libraryParams(quint16 id) const
    {
        QList<QByteArray> out;
        for (const FakeRadio::Received &r : module->radio().commands())
            if (r.id == id)
                out.append(r.params);
        return out;
    }

    // Declared in the order of construction. Should cleanup() not run, the members are destroyed
    // in reverse, so the spy and the worker still go before the simulators, and the unit after
    // them.
    std::unique_ptr<WorkerFixture> f;
    std::unique_ptr<SimRadio> frames;
    std::unique_ptr<SimRadioModule> module;
    std::unique_ptr<TestWorker> worker;
    std::unique_ptr<QSignalSpy> debug;
    UsbHandle handle;
};

QTEST_GUILESS_MAIN(TestConsole)
#include "tst_console.moc"
