// The radio application, MAC and storage upgrades of the real worker against
// the simulated radio behind the controller's pass-through.
#include "workerfixture.h"

#include "device/radiorefreshimages.h"
#include "sim/simradio.h"
#include "support/radioimages.h"

#include <QSignalSpy>

// Runs the worker's radio upgrade steps against a simulated radio and judges them by what the
// radio received, what it stored and which signals the worker emitted. Each test row starts from a
// new fixture, radio and worker, sets up cells, versions or faults on the radio, then calls one
// step directly; the batch test instead queues the three steps and runs them together. Small
// helpers turn recorded frames and signal arguments into strings and number lists, so an expected
// order of events fits into one table cell. Most tests also check that pass-through is off again
// afterwards, on failure as well as on success.
Q_DECLARE_METATYPE(SimRadio::EraseReport)

namespace {

// A controller firmware that carries radio frames inside pass-through.
constexpr XmegaVer kPassThroughFirmware{2, 29, 0};
// The upper half, 0x0801, does not fit a hex record's 16-bit address, so an image at this base
// needs an extended-address record. extendedAddressPerImage() depends on that.
constexpr quint32 kAppBase = 0x08010000;

// The bytes depend on the arguments alone, so a test can rebuild the expected flash content from
// the length it passed to appImage(). The 0x33 differs from the 0x21 and 0x42 of the refresh
// images, which keeps the two kinds apart in a comparison.
QByteArray appData(int bytes)
{
    return RadioImages::refreshImageData(bytes, 0x33);
}

// With the default 100 bytes the upload takes 7 data frames: six records of 16 bytes and one of 4.
// eraseReport() counts on that number.
QByteArray appImage(int bytes = 100)
{
    return RadioImages::hexImage(kAppBase, appData(bytes));
}

// The radio's storage, restart and upload-start frames in order, as
// "cmd" or "cmd:payload" (storage frames), upload starts as "upload".
QString storageTrace(const QList<SimRadio::Frame> &frames)
{
    // With no matching frame the result is an empty string, which is what the "empty script" row
    // of the storage test expects.
    QStringList out;
    for (const SimRadio::Frame &f : frames) {
        // Frames with other commands, such as the 0x8E data frames, are left out, so a trace does
        // not change with the image's length. A 0x8B frame with payload 05 00 01 becomes
        // "8b:050001"; 0x8A and 0xFF lose their payload.
        if (f.cmd == 0x92)
            out << QStringLiteral("upload");
        else if (f.cmd == 0xD2 || f.cmd == 0x8B)
            out << QStringLiteral("%1:%2").arg(f.cmd, 2, 16, QLatin1Char('0')).arg(QString::fromLatin1(f.payload.toHex()));
        else if (f.cmd == 0x8A || f.cmd == 0xFF)
            out << QString::number(f.cmd, 16);
    }
    return out.join(QLatin1Char(' '));
}

// One signal carries the progress of several steps; its third argument tells them apart and its
// first is the amount done. The order of emission is kept, which the sorted checks need. Callers
// that use first() or last() rely on at least one match.
QList<qint64> progressOf(const QSignalSpy &spy, int fileId)
{
    QList<qint64> done;
    for (const QList<QVariant> &args : spy) {
        if (args.at(2).toInt() == fileId)
            done.append(args.at(0).toLongLong());
    }
    return done;
}

// Repeated texts stay in the list, so a test can tell one failed attempt from two.
QStringList lines(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

// The cast is there because QCOMPARE wants both sides to have the same type, and the expected
// counts are plain ints.
int countOf(const QList<quint8> &ids, quint8 id)
{
    return int(std::count(ids.begin(), ids.end(), id));
}

} // namespace

// The using-declarations make these members public here, so a test can call a single step without
// the batch and can set or read the version flags.
class RadioUpgradeWorker : public TestWorker
{
public:
    using DoskCommsThread::macVersionRead;
    using DoskCommsThread::radioVersionRead;
    using DoskCommsThread::runUpgradeBatch;
    using DoskCommsThread::dude_radio_app_upgrade;
    using DoskCommsThread::dude_radio_mac_upgrade;
    using DoskCommsThread::dude_radio_storage_write_ini_string;
    using DoskCommsThread::dosk_radio_storage_write_ini_string;
};

// Qt Test runs the private slots; a slot whose name ends in _data fills the rows for the slot of
// the same name, and init() and cleanup() surround every row. No state of the three members passes
// from one row to the next.
class TestRadioUpgrades : public QObject
{
    Q_OBJECT
private slots:
    // The order matters: the radio is built on the fixture's unit, and the worker must have opened
    // the unit before it is given an identity. A QVERIFY that fails here keeps the test body from
    // running.
    void init()
    {
        f.reset(new WorkerFixture);
        radio.reset(new SimRadio(f->unit));
        worker.reset(new RadioUpgradeWorker);
        QVERIFY(!f->open(*worker).isNull());
        WorkerFixture::identify(*worker, DOSK_CONTROLLER_MK22_512KB, DOSK_FIRMWARE_FPGA_BB3, kPassThroughFirmware);
        // The unit runs the same firmware: the radio hears only what comes inside pass-through.
        f->unit->setControllerInfo(DOSK_CONTROLLER_MK22_512KB, DOSK_FIRMWARE_FPGA_BB3);
        // The bytes 02 1d 00 are 2, 29 and 0, the same version as kPassThroughFirmware. Change the
        // two together, or the worker and the unit disagree about the firmware.
        f->unit->setXmegaVersion(QByteArray::fromHex("021d00"));
        // Tests that call a step directly queue nothing, so the mask is set by hand. batch()
        // clears it again before it queues its own steps.
        worker->upgradeRequestMask = UPGRADE_RADIO_APP | UPGRADE_RADIO_MAC | UPGRADE_RADIO_STORAGE;
        // These images are set through a static call and outlive the fixture, which is why
        // cleanup() has to reset them.
        RadioRefreshImages::setForTest(RadioImages::refreshImageRx(), RadioImages::refreshImageTx());
    }
    void cleanup()
    {
        // The teardown runs opposite to init(): the worker goes first, then the radio, and last
        // the fixture that owns the unit the radio was built on.
        RadioRefreshImages::setForTest(QByteArray(), QByteArray());
        worker.reset();
        radio.reset();
        f.reset();
    }

    // ---- the application upgrade

    // The script's lines around the upload, in file order.
    void appScript_data()
    {
        // In a trace, a storage payload starts with the cell's key as two bytes, low byte first,
        // and the values follow. Key 5 with value 1 is therefore 05 00 01.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("trace");
        // Without an "upgradeapp=" line the upload comes after the script's other lines; with one,
        // it happens where that line stands.
        QTest::newRow("no script") << QString() << "upload ff";
        QTest::newRow("comments and sections only") << "[radio]\n;x=1\n; storageread=1\n" << "upload ff";
        // The write-back sends what was read before the upload: 05 from cell 1, and aa bb, which
        // appScript() puts into cell 2.
        QTest::newRow("read, upload, write back")
            << "storageread=1,2\nupgradeapp=\nstoragewriteback=1,2" << "d2:0100 d2:0200 upload ff 8b:010005 8b:0200aabb";
        // 300 is 0x12c, so its low byte 2c is sent. The x adds no byte, and the values around it
        // are still used.
        QTest::newRow("given bytes, low byte kept, x skipped") << "5=1,2,300,x" << "8b:050001022c upload ff";
        // 70000 does not fit 16 bits and produces no write at all, while the read key is reduced:
        // 70001 - 65536 = 4465 = 0x1171, sent as 71 11. The read request is expected twice,
        // without a status line.
        QTest::newRow("key too large, read key wraps") << "70000=1\nstorageread=70001" << "d2:7111 d2:7111 upload ff";
        // The "[s]=1" line contains an equals sign and still sends nothing, because it counts as a
        // section.
        QTest::newRow("keywords in any case, CR LF lines")
            << "RadioRestart=\r\nRADIORESTORE=x\r\n[s]=1" << "ff 8a upload ff";
        QTest::newRow("two uploads") << "upgradeapp=\nupgradeapp=" << "upload ff upload ff";
        // If the bare keyword were accepted, the upload would come before the write of cell 2. The
        // expected trace has it at the end, as for a script without the keyword.
        QTest::newRow("upload keyword needs its =") << "upgradeapp\n2=7" << "8b:020007 upload ff";
    }
    void appScript()
    {
        QFETCH(QString, script);
        QFETCH(QString, trace);
        // Must be in place before the step runs, since the write-back row expects these two bytes
        // to come back.
        radio->setStorageCell(2, QByteArray::fromHex("aabb"));
        QSignalSpy status(worker.get(), &DoskCommsThread::sendDebugOutput);
        const QByteArray image = appImage();
        QCOMPARE(worker->dude_radio_app_upgrade(image.constData(), image.size(), script), 0);
        QCOMPARE(storageTrace(radio->frames()), trace);
        QVERIFY(radio->protocolErrors().isEmpty());
        QVERIFY(!f->unit->passThroughOn());
        // A step that succeeds says nothing on this signal, so even one stray message fails the
        // row.
        QVERIFY(status.isEmpty());
        // last() is used because the "two uploads" row stores the image twice.
        QCOMPARE(radio->storedImages().last(), RadioImages::flashOf(kAppBase, appData(100)));
    }

    // A cell whose read fails twice is not written back; a cell whose write
    // fails twice fails the step once the script has run to its end.
    void appScriptFailures_data()
    {
        // The trace shows the retry as a repeated frame, and the line is the status text expected
        // for the failing cell.
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("failCmd");
        QTest::addColumn<int>("failKey");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QString>("line");
        // Cell 2 is requested twice and then dropped, so only cell 1 is written back. The result
        // is still 0: a failed read does not fail the step.
        QTest::newRow("read fails twice") << "storageread=1,2\nupgradeapp=\nstoragewriteback=1,2" << 0xD2 << 2 << 0
                                          << "d2:0100 d2:0200 d2:0200 upload ff 8b:010005"
                                          << "Radio 1 Upgrade Status - \"dosk_storage_get(2)\": failed\n";
        // Cell 6 and the upload still follow the two failed writes of cell 5; only the result
        // turns to 1.
        QTest::newRow("given cell lost") << "5=1\n6=2" << 0x8B << 5 << 1 << "8b:050001 8b:050001 8b:060002 upload ff"
                                         << "Radio 1 Upgrade Status - \"dosk_storage_set(5)\": failed\n";
        // Here the writes fail after the upload, so the step returns 1 although the new
        // application is already stored.
        QTest::newRow("saved cell lost") << "storageread=1\nupgradeapp=\nstoragewriteback=1" << 0x8B << 1 << 1
                                         << "d2:0100 upload ff 8b:010005 8b:010005"
                                         << "Radio 1 Upgrade Status - \"dosk_storage_set(1)\": failed\n";
    }
    void appScriptFailures()
    {
        QFETCH(QString, script);
        QFETCH(int, failCmd);
        QFETCH(int, failKey);
        QFETCH(int, result);
        QFETCH(QString, trace);
        QFETCH(QString, line);
        radio->setStorageCell(2, QByteArray::fromHex("aabb"));
        // The count of 2 covers the first try and the retry. With 1, the retry would succeed and
        // no row would see its failure.
        radio->addStorageFault(quint8(failCmd), quint16(failKey), 2);
        QSignalSpy status(worker.get(), &DoskCommsThread::sendDebugOutput);
        const QByteArray image = appImage();
        QCOMPARE(worker->dude_radio_app_upgrade(image.constData(), image.size(), script), result);
        QCOMPARE(storageTrace(radio->frames()), trace);
        // Each failed attempt reports its own line, so the same text is expected twice.
        QCOMPARE(lines(status), (QStringList{line, line}));
        QCOMPARE(radio->storedImages().size(), 1);
        QVERIFY(!f->unit->passThroughOn());
    }

    // The bootloader's version decides the refresh, compared as a version
    // pair; the side picks the refresh image.
    void bootloaderRefresh_data()
    {
        // The major number is the first byte and the minor number the third: 02 00 06 is 2.6, the
        // lowest version in the table that is kept.
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("2.6 current") << QByteArray::fromHex("020006") << 1 << false;
        QTest::newRow("2.5 refreshed, TX") << QByteArray::fromHex("020005") << 1 << true;
        QTest::newRow("2.5 refreshed, RX") << QByteArray::fromHex("020005") << 2 << true;
        // The minor number 9 is above 6, so a comparison of minor numbers alone would wrongly skip
        // the refresh here.
        QTest::newRow("1.9 refreshed") << QByteArray::fromHex("010009") << 1 << true;
        // Without a third byte the version does not count as 2.6, although the bytes read 02 06.
        QTest::newRow("two bytes refreshed") << QByteArray::fromHex("0206") << 2 << true;
        // The opposite trap to 1.9: the minor number 0 is below 6, but the higher major number
        // decides.
        QTest::newRow("3.0 newer, kept") << QByteArray::fromHex("030000") << 1 << false;
    }
    void bootloaderRefresh()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, side);
        QFETCH(bool, refreshed);
        radio->setBootloaderVersion(version);
        radio->setSide(quint8(side));
        // Takes effect with the upload, so reading this version back at the end shows that the new
        // application answers.
        radio->setAppVersionAfterUpload(QByteArray::fromHex("030201"));
        QSignalSpy progress(worker.get(), &DoskCommsThread::upgradeProgess);
        const QByteArray image = appImage(300);
        QCOMPARE(upload(image),
                 0);
        const QList<QMap<quint32, quint8>> images = radio->storedImages();
        // A refresh is an upload of its own with its own erase, so both counts go from 1 to 2.
        QCOMPARE(images.size(), refreshed ? 2 : 1);
        QCOMPARE(radio->erases(), refreshed ? 2 : 1);
        if (refreshed) {
            // Side 2 takes the 3886-byte image and side 1 the 4350-byte one. Lengths and seeds
            // differ, so a swapped pair cannot pass.
            const QByteArray data = side == 2 ? RadioImages::refreshImageData(3886, 0x21)
                                              : RadioImages::refreshImageData(4350, 0x42);
            // The refresh has to be stored first, at an address below the application's base.
            QCOMPARE(images.first(), RadioImages::flashOf(0x08005800, data));
        }
        QCOMPARE(images.last(), RadioImages::flashOf(kAppBase, appData(300)));
        QVERIFY(radio->protocolErrors().isEmpty());
        QVERIFY(!radio->inBootloader());
        QCOMPARE(radio->frames().last().cmd, quint8(0xFF));
        // Progress rises to the image's size, per mille, never back.
        const QList<qint64> done = progressOf(progress, UPGRADE_RADIO_APP);
        QCOMPARE(done.first(), qint64(0));
        // Progress is counted in bytes of the hex text, not in the 300 data bytes it encodes.
        QCOMPARE(done.last(), qint64(image.size()));
        QVERIFY(std::is_sorted(done.begin(), done.end()));
        // The value at 400 per mille is reported only when a refresh ran, so its presence must
        // match the flag.
        QCOMPARE(done.contains(qint64(image.size()) * 400 / 1000), refreshed);
        quint8 v[3] = {};
        quint64 n = 3;
        // upload() has already closed its pass-through, so this read needs one of its own to reach
        // the radio.
        QCOMPARE(worker->dude_pass_through(worker->usbHandle,
                                           [&] { return worker->dosk_radio_app_get(worker->usbHandle, v, &n); }),
                 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(v), 3), QByteArray::fromHex("030201"));
    }

    // A build without refresh images stops before the erase and restarts the
    // radio into its application.
    void noRefreshImage()
    {
        RadioRefreshImages::setForTest(QByteArray(), QByteArray());
        // Version 1.9 makes the refresh necessary. With a current bootloader the upload would not
        // need the image that was just taken away.
        radio->setBootloaderVersion(QByteArray::fromHex("010009"));
        QSignalSpy status(worker.get(), &DoskCommsThread::sendDebugOutput);
        const QByteArray image = appImage();
        QString script;
        QCOMPARE(worker->dude_radio_app_upgrade(image.constData(), image.size(), script), 1);
        // No erase means that the application already on the radio is still there to be restarted.
        QCOMPARE(radio->erases(), 0);
        QVERIFY(!radio->inBootloader());
        QVERIFY(lines(status).contains(
            QStringLiteral("Radio 1 Upgrade Status - no bootloader refresh image in this build\n")));
        QVERIFY(!f->unit->passThroughOn());
    }

    // The erase-done report after the reply to 0x8C, in every way it comes.
    void eraseReport_data()
    {
        // QFETCH can only carry this enum because it is registered as a metatype at the top.
        QTest::addColumn<SimRadio::EraseReport>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("same read") << SimRadio::EraseReport::SameRead << 0;
        QTest::newRow("later read") << SimRadio::EraseReport::LaterRead << 0;
        QTest::newRow("split across reads") << SimRadio::EraseReport::SplitAcrossReads << 0;
        // Without the report the upload must give up instead of sending data to flash that may not
        // be erased yet.
        QTest::newRow("never") << SimRadio::EraseReport::Never << 1;
    }
    void eraseReport()
    {
        QFETCH(SimRadio::EraseReport, how);
        QFETCH(int, result);
        radio->setEraseReport(how);
        const QByteArray image = appImage();
        QCOMPARE(upload(image),
                 result);
        QCOMPARE(radio->storedImages().size(), result == 0 ? 1 : 0);
        // 100 bytes in records of 16 make 7 data frames. When the report never comes, not one may
        // be sent.
        QCOMPARE(countOf(radio->commandIds(), 0x8E), result == 0 ? 7 : 0);
    }

    // Images the upload must refuse before anything reaches the radio, and
    // forms it accepts.
    void imageForms_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("result");
        // 40 bytes give two records of 16 and one of 8, and the rows below damage or extend this
        // valid text.
        const QByteArray good = appImage(40);
        QByteArray badSum = good;
        // Finds the first line feed from index 20 on and changes the character before it, the last
        // checksum digit of that record. A '0' becomes '1' and anything else becomes '0', so the
        // digit is sure to change.
        badSum[badSum.indexOf('\n', 20) - 1] = badSum[badSum.indexOf('\n', 20) - 1] == '0' ? '1' : '0';
        QByteArray nonHex = good;
        nonHex[20] = 'G';
        QTest::newRow("first line empty") << QByteArray("\n" + good) << 1;
        // The good image follows the unsupported record, so the row passes only if that record
        // makes the whole image fail instead of being skipped.
        QTest::newRow("type 2 record")
            << QByteArray(RadioImages::hexRecord(2, 0, QByteArray::fromHex("1000")) + "\n" + good) << 1;
        QTest::newRow("type 6 record") << QByteArray(good).insert(0, RadioImages::hexRecord(6, 0, {}) + "\n") << 1;
        QTest::newRow("bad checksum") << badSum << 1;
        QTest::newRow("non-hex digit") << nonHex << 1;
        // Built without an end record or final line feed, so the three characters removed come
        // from the last data record itself.
        QTest::newRow("record cut by the end") << RadioImages::hexImage(kAppBase, appData(40), 16, false, false).chopped(3) << 1;
        // 0x81 is 129, one above the limit. The 260 zeros are enough digits for 129 data bytes and
        // a checksum, so the record is not too short.
        QTest::newRow("byte count over 128") << QByteArray(":81000000" + QByteArray(260, '0') + "\n") << 1;
        QTest::newRow("no data") << RadioImages::hexImage(kAppBase, QByteArray()) << 1;
        QTest::newRow("empty") << QByteArray() << 1;
        QTest::newRow("no end record, no final LF")
            << RadioImages::hexImage(kAppBase, appData(40), 16, false, false) << 0;
        QTest::newRow("CR LF lines") << QByteArray(good).replace("\n", "\r\n") << 0;
        // Reading stops at the end record, so what follows it is not checked.
        QTest::newRow("bad line after the end record") << QByteArray(good + "garbage\n") << 0;
    }
    void imageForms()
    {
        QFETCH(QByteArray, image);
        QFETCH(int, result);
        QString script;
        QCOMPARE(worker->dude_radio_app_upgrade(image.constData(), image.size(), script), result);
        if (result != 0) {
            // A refusal has to come before any traffic: no frame at the radio, and no 0x31 command
            // at the controller either.
            QVERIFY(radio->frames().isEmpty());
            QVERIFY(!f->unit->commandIds().contains(0x31));
        } else {
            QCOMPARE(radio->storedImages().last(), RadioImages::flashOf(kAppBase, appData(40)));
        }
    }

    // One data frame per record: AA BB 8E n+8 words 00 00 00, the address
    // little-endian with its upper half, the data and the XOR.
    void dataFrameBytes()
    {
        // The first data record has 16 bytes and the second 5, to cover a length that is not a
        // multiple of four.
        const QByteArray data = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray image = RadioImages::hexRecord(4, 0, QByteArray::fromHex("0800")) + "\n"
                                 + RadioImages::hexRecord(0, 0x1234, data) + "\n"
                                 + RadioImages::hexRecord(0, 0x1244, data.left(5)) + "\n"
                                 + RadioImages::hexRecord(1, 0, {}) + "\n";
        QCOMPARE(upload(image),
                 0);
        QList<QByteArray> wires;
        for (const SimRadio::Frame &fr : radio->frames()) {
            if (fr.cmd == 0x8E)
                wires << fr.wire;
        }
        QCOMPARE(wires.size(), 2);
        // For n = 16 the length byte is 16 + 8 = 0x18 and the word count 16 / 4 = 4. Upper half
        // 0x0800 and record address 0x1234 make 0x08001234, sent as 34 12 00 08.
        QByteArray expected = QByteArray::fromHex("aabb8e180400000034120008") + data;
        char x = 0;
        // The XOR runs over the whole frame, the leading AA BB included.
        for (char c : expected)
            x ^= c;
        QCOMPARE(wires.at(0), expected + x);
        // For 5 bytes the length byte is 13 = 0x0d and the word count is rounded up to 2. The
        // comparison skips AA BB and ends before the data.
        QCOMPARE(wires.at(1).mid(2, 10), QByteArray::fromHex("8e0d02000000441200 08").replace(' ', ""));
    }

    // The upper address lives for one image: an image without a type-4
    // record lands at the base, whatever image came before.
    void extendedAddressPerImage()
    {
        QString script;
        const QByteArray first = appImage(20);
        QCOMPARE(worker->dude_radio_app_upgrade(first.constData(), first.size(), script), 0);
        // If the upper half 0x0801 of the first image were kept, this one would land at 0x08010100
        // instead of 0x100.
        const QByteArray second = RadioImages::hexImage(0x100, appData(20));
        QCOMPARE(worker->dude_radio_app_upgrade(second.constData(), second.size(), script), 0);
        QCOMPARE(radio->storedImages().last(), RadioImages::flashOf(0x100, appData(20)));
    }

    // A cancel is seen at the next record boundary.
    void appCancel()
    {
        // The hook cancels at the second data frame of ten, since 160 bytes make ten records. That
        // frame is completed, the third is not sent, and neither is 0x8F.
        radio->setDataHook(2, [this] { worker->cancelUpgrade(); });
        const QByteArray image = appImage(160);
        QString script;
        QCOMPARE(worker->dude_radio_app_upgrade(image.constData(), image.size(), script), 1);
        QCOMPARE(countOf(radio->commandIds(), 0x8E), 2);
        QVERIFY(!radio->commandIds().contains(0x8F));
        QVERIFY(!f->unit->passThroughOn());
    }

    // Missing replies: 0x92 is forgiven; the others fail the upload.
    void missingReplies_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<int>("result");
        QTest::newRow("0x92") << 0x92 << 0;
        QTest::newRow("0x8D") << 0x8D << 1;
        QTest::newRow("0x8C") << 0x8C << 1;
        QTest::newRow("0x8E") << 0x8E << 1;
        QTest::newRow("0x8F") << 0x8F << 1;
        QTest::newRow("0x90") << 0x90 << 1;
    }
    void missingReplies()
    {
        QFETCH(int, cmd);
        QFETCH(int, result);
        // Only one reply is dropped, so a row with result 1 shows that a single missing reply is
        // enough to fail the upload.
        radio->addFault(SimRadio::RadioFault::DropReply, 1, cmd);
        const QByteArray image = appImage(40);
        QString script;
        QCOMPARE(worker->dude_radio_app_upgrade(image.constData(), image.size(), script), result);
        QVERIFY(!f->unit->passThroughOn());
    }

    // ---- the MAC upgrade

    // The radio pulls the daemon header, the daemon body and its side's
    // section, each answered with exactly the bytes asked for.
    void macPull_data()
    {
        // The zlps column counts the zero-length packets after answers that fill whole 64-byte
        // packets. With requests of 64, the 250-byte body has 3 full answers and a rest of 58; the
        // TX section of 100 adds 1 and the RX section of 150 adds 2.
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("l3");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("zlps");
        QTest::newRow("TX, requests of 64") << 1 << 250 << 64 << 3 + 1;
        QTest::newRow("RX, requests of 64") << 2 << 250 << 64 << 3 + 2;
        // Answers of 63 or 65 bytes end in a short packet by themselves, and so do the remainders,
        // so no zero-length packet is expected.
        QTest::newRow("TX, requests of 63") << 1 << 250 << 63 << 0;
        QTest::newRow("RX, requests of 65") << 2 << 250 << 65 << 0;
        QTest::newRow("empty daemon body") << 1 << 0 << 64 << 1;
    }
    void macPull()
    {
        QFETCH(int, side);
        QFETCH(int, l3);
        QFETCH(int, request);
        QFETCH(int, zlps);
        // The two lengths differ so that taking the wrong side's section shows up in both size and
        // content.
        const quint32 l1 = 100;
        const quint32 l2 = 150;
        const QByteArray image = RadioImages::macImage(l1, l2, l3);
        radio->setSide(quint8(side));
        radio->setMacImage(image);
        radio->setMacRequestBytes(request);
        QSignalSpy status(worker.get(), &DoskCommsThread::sendDebugOutput);
        QCOMPARE(worker->dude_radio_mac_upgrade(image.constData(), image.size()), 0);
        QVERIFY2(radio->protocolErrors().isEmpty(), qPrintable(radio->protocolErrors().join('\n')));
        QVERIFY(radio->macComplete());
        // The image is a 33-byte header and the L1 section, another 33-byte header and the L2
        // section, then the daemon header and body. With 100 and 150 the daemon header starts at
        // 66 + 250 = 316 and the body at 349.
        const qint64 header = 66 + l1 + l2;
        QCOMPARE(radio->macServed(0), image.mid(int(header), 33));
        QCOMPARE(radio->macServed(1), image.mid(int(header) + 33));
        // Side 2 is served the L2 section, from 66 + 100 = 166, and side 1 the L1 section, from
        // 33.
        QCOMPARE(radio->macServed(2), side == 2 ? image.mid(66 + int(l1), int(l2)) : image.mid(33, int(l1)));
        const QByteArray start = radio->frames().at(radio->commandIds().indexOf(0x7B)).wire;
        QCOMPARE(start.size(), 34);
        // The start frame carries the section header without its first 6 bytes, which leaves 27 of
        // the 33. The second header begins at 33 + L1, so for side 2 the copy starts at 39 + L1 =
        // 139.
        QCOMPARE(start.mid(6, 27), image.mid(side == 2 ? 39 + int(l1) : 6, 27));
        QCOMPARE(radio->macZeroLengthPackets(), zlps);
        QCOMPARE(lines(status), QStringList{QStringLiteral("MAC side is %1\n").arg(side)});
        QCOMPARE(radio->frames().last().cmd, quint8(0xFF));
        QVERIFY(!f->unit->passThroughOn());
    }

    // Pins the progress steps while the daemon is pulled. A 1000-byte body in requests of 100
    // gives ten steps of 20 per mille, from 120 to 300.
    void macDaemonProgress()
    {
        const QByteArray image = RadioImages::macImage(10, 10, 1000);
        radio->setMacImage(image);
        radio->setMacRequestBytes(100);
        QSignalSpy progress(worker.get(), &DoskCommsThread::upgradeProgess);
        QCOMPARE(worker->dude_radio_mac_upgrade(image.constData(), image.size()), 0);
        QList<qint64> expected;
        // The image has 99 + 10 + 10 + 1000 = 1119 bytes, so 120 per mille is 134 after integer
        // division. The step must round down the same way.
        for (qint64 permille : {0, 50, 120, 140, 160, 180, 200, 220, 240, 260, 280, 300, 900, 1000})
            expected << permille * image.size() / 1000;
        const QList<qint64> done = progressOf(progress, UPGRADE_RADIO_MAC);
        // The first twelve values and the last two are fixed. The values between them, from 300 to
        // 900 per mille, are left open.
        QCOMPARE(done.mid(0, 12), expected.mid(0, 12));
        QCOMPARE(done.mid(done.size() - 2), expected.mid(12));
    }

    // Images whose declared lengths do not fit fail before anything is sent.
    void macLayoutFaults_data()
    {
        QTest::addColumn<QByteArray>("image");
        QByteArray wrap = RadioImages::macImage(100, 150, 20);
        // Offset 25 of the first header holds L1 in little-endian order. In 32 bits, 33 +
        // 0xFFFFFFFF wraps to 32, which would look like a position inside the image.
        qToLittleEndian<quint32>(0xFFFFFFFFu, wrap.data() + 25);
        QByteArray wrap2 = RadioImages::macImage(100, 150, 20);
        // The same field of the second header, at 33 + 100 + 25 = 158. Here 166 + 0xFFFFFFD0 wraps
        // to 118, again inside the image.
        qToLittleEndian<quint32>(0xFFFFFFD0u, wrap2.data() + 58 + 100);
        // With an empty body the image ends with the daemon header, so one byte less leaves 32 of
        // its 33.
        QTest::newRow("one byte short") << RadioImages::macImage(100, 150, 0).chopped(1);
        QTest::newRow("L1 past the end") << RadioImages::macImage(100, 150, 20).left(150);
        QTest::newRow("L1 that would wrap") << wrap;
        QTest::newRow("L2 that would wrap") << wrap2;
        QTest::newRow("empty") << QByteArray();
    }
    void macLayoutFaults()
    {
        QFETCH(QByteArray, image);
        QCOMPARE(worker->dude_radio_mac_upgrade(image.constData(), image.size()), 1);
        // 0x7B is the frame that starts the pull, so its absence shows that the lengths were
        // checked first.
        QVERIFY(!radio->commandIds().contains(0x7B));
        QVERIFY(!f->unit->passThroughOn());
    }

    // The pull's failures, each with its Status line.
    void macFailures_data()
    {
        // The fault is a name that macFailures() turns into a radio setting. The texts are
        // compared exactly, so the double space in one of them counts.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("line");
        QTest::newRow("no 0xF5") << "noStart" << "Failing in Bootloader started cmd recv\n";
        QTest::newRow("no first request") << "stop0" << "Failing in received data cmd recv\n";
        QTest::newRow("no request in the daemon body") << "stop2" << "Failing in  do recv\n";
        QTest::newRow("requests for nothing") << "zero" << "Failing in MAC upgrade: the radio asks for no data\n";
        QTest::newRow("restart fails") << "restart" << "Failing in system restart\n";
        // A cancel returns 1 like the failures but adds no line; the empty string stands for that.
        QTest::newRow("cancel") << "cancel" << "";
    }
    void macFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, line);
        const QByteArray image = RadioImages::macImage(100, 150, 300);
        radio->setMacImage(image);
        if (fault == "noStart")
            radio->addFault(SimRadio::RadioFault::DropReply, 1, 0x7B);
        if (fault == "stop0")
            radio->setMacFault(SimRadio::MacFault::StopRequesting, 0);
        if (fault == "stop2")
            radio->setMacFault(SimRadio::MacFault::StopRequesting, 2);
        if (fault == "zero")
            radio->setMacFault(SimRadio::MacFault::ZeroRequests);
        if (fault == "restart")
            radio->addFault(SimRadio::RadioFault::WriteFails, 1, 0xFF);
        // The hook cancels from inside the transfer, so the step is already under way when the
        // flag is set.
        if (fault == "cancel")
            radio->setDataHook(2, [this] { worker->cancelUpgrade(); });
        QSignalSpy status(worker.get(), &DoskCommsThread::sendDebugOutput);
        QCOMPARE(worker->dude_radio_mac_upgrade(image.constData(), image.size()), 1);
        // The side is reported before the pull starts, so this line comes first in each row.
        QStringList expected{QStringLiteral("MAC side is 1\n")};
        if (!line.isEmpty())
            expected << line;
        QCOMPARE(lines(status), expected);
        if (fault == "zero")
            QCOMPARE(radio->macServed(1), QByteArray());
        // The request being answered is completed: 100 bytes of the 300-byte body were served
        // before the cancel took effect.
        if (fault == "cancel")
            QCOMPARE(radio->macServed(1).size(), 100);
        QVERIFY(!f->unit->passThroughOn());
    }

    // A last request past the image's end is answered up to the end.
    void macRequestPastEnd()
    {
        // The body is the last part of the image. Of its 250 bytes, two requests of 100 leave 50,
        // so the final answer must stop after those.
        const QByteArray image = RadioImages::macImage(100, 150, 250);
        radio->setMacImage(image);
        radio->setMacRequestBytes(100);
        radio->setMacFault(SimRadio::MacFault::RequestPastEnd);
        QCOMPARE(worker->dude_radio_mac_upgrade(image.constData(), image.size()), 0);
        QVERIFY2(radio->protocolErrors().isEmpty(), qPrintable(radio->protocolErrors().join('\n')));
        QCOMPARE(radio->macServed(1), image.right(250));
    }

    // ---- the storage upgrade

    // Progress per line, and the run's result: any line that failed on its
    // retry fails it, after every line has run.
    void storageScript_data()
    {
        // A failKey of -1 means that no fault is set. Otherwise both the write and its retry for
        // that key fail.
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("failKey");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("trace");
        QTest::newRow("empty script") << QString() << -1 << 0 << "";
        QTest::newRow("four lines") << "1=1\n2=2\nstorageread=2\n[x]" << -1 << 0 << "8b:010001 8b:020002 d2:0200";
        QTest::newRow("last write fails twice") << "1=1\n2=2" << 2 << 1 << "8b:010001 8b:020002 8b:020002";
        // The later success of cell 1 must not hide the failure of cell 2 in the result.
        QTest::newRow("failed write before a good one") << "2=2\n1=1" << 2 << 1 << "8b:020002 8b:020002 8b:010001";
        // A storage run has no image to upload, so the keyword sends nothing and the next line
        // runs as usual.
        QTest::newRow("upgradeapp ignored") << "upgradeapp=\n1=3" << -1 << 0 << "8b:010003";
        QTest::newRow("restart and restore") << "radiorestart=\nradiorestore=" << -1 << 0 << "ff 8a";
    }
    void storageScript()
    {
        QFETCH(QString, script);
        QFETCH(int, failKey);
        QFETCH(int, result);
        QFETCH(QString, trace);
        if (failKey >= 0)
            radio->addStorageFault(0x8B, quint16(failKey), 2);
        QSignalSpy progress(worker.get(), &DoskCommsThread::upgradeProgess);
        // Only zero against non-zero is compared, so the row does not fix the exact failure code.
        QCOMPARE(worker->dude_radio_storage_write_ini_string(script) != 0, result != 0);
        QCOMPARE(storageTrace(radio->frames()), trace);
        QVERIFY(!radio->commandIds().contains(0x92));
        QVERIFY(!f->unit->passThroughOn());
        const qint64 length = script.size();
        const int n = script.isEmpty() ? 1 : script.count('\n') + 1;
        QList<qint64> expected{0, 0};
        // One value per line, reported by the line's index. For "radiorestart=\nradiorestore=" the
        // length is 27 and n is 2, so the whole list is 0, 0, 0, 13, 27, 27.
        for (int i = 0; i < n; ++i)
            expected << i * length / n;
        expected << length;
        // The wrapper's full length only after a run that succeeded.
        if (result == 0)
            expected << length;
        QCOMPARE(progressOf(progress, UPGRADE_RADIO_STORAGE), expected);
    }

    // In radio USB mode the script goes to the radio directly.
    void storageInRadioMode()
    {
        // The worker has to let go of the unit before it comes back in another USB form; the new
        // device is then opened by its own ids.
        worker->disconnectFromDosk(true, true);
        f->unit->replug(SimulatedUnit::Form::RadioUsb);
        QVERIFY(worker->open_device_with_vid_pid_radio());
        // The connection state and mode are set by hand here, before the script runs.
        worker->connected = true;
        worker->usbCommsMode = USB_COMMS_RADIO;
        QString script = QStringLiteral("7=1,2\nstorageread=7");
        // This is the variant that talks to the radio without pass-through. The frames are the
        // same as through the controller, with key 7 sent as 07 00.
        QCOMPARE(worker->dosk_radio_storage_write_ini_string(script), 0);
        QCOMPARE(storageTrace(radio->frames()), QStringLiteral("8b:07000102 d2:0700"));
        QCOMPARE(radio->storageCell(7), QByteArray::fromHex("0102"));
    }

    // The cancel is set before the run, yet the first line is still sent. The flag is looked at
    // after a line, not before the first, and the step does not clear it on entry.
    void storageCancel()
    {
        QString script = QStringLiteral("1=1\n2=2\n3=3");
        worker->cancelUpgrade();
        QCOMPARE(worker->dude_radio_storage_write_ini_string(script), 1);
        QVERIFY(!f->unit->passThroughOn());
        QCOMPARE(storageTrace(radio->frames()), QStringLiteral("8b:010001"));
    }

    // ---- the three steps through the batch

    void batch_data()
    {
        // The failing row shows how a middle step's failure affects the steps on either side of
        // it.
        QTest::addColumn<bool>("macFails");
        QTest::newRow("all succeed") << false;
        QTest::newRow("MAC fails") << true;
    }
    void batch()
    {
        QFETCH(bool, macFails);
        // Drops the mask from init(), so that only the three queued steps are pending.
        worker->upgradeRequestMask = 0;
        // Both flags start as true so that a reset by the batch can be seen. A completed step
        // clears its flag, which forces the version to be read again.
        worker->radioVersionRead = true;
        worker->macVersionRead = true;
        const QByteArray app = appImage(200);
        const QByteArray appScriptBytes("storageread=1\nupgradeapp=\nstoragewriteback=1\n");
        const QByteArray mac = RadioImages::macImage(100, 150, 300);
        const QByteArray storage("9=4,5\n");
        radio->setMacImage(mac);
        if (macFails)
            radio->addFault(SimRadio::RadioFault::DropReply, 1, 0x7B);
        worker->upgradeRadioApp(&app, &appScriptBytes);
        worker->upgradeRadioMac(&mac);
        worker->upgradeRadioStorage(&storage);
        QSignalSpy progress(worker.get(), &DoskCommsThread::upgradeProgess);
        QList<QList<QVariant>> finished;
        QList<bool> passThroughAtEnd;
        // The slot runs during the emission, because sender and receiver are in the same thread
        // here. That lets it record whether pass-through was still on at the moment a step was
        // reported as finished.
        connect(worker.get(), &DoskCommsThread::upgradeFinished, this,
                [&](bool ok, int id, int code, int usb) {
                    finished.append({ok, id, code, usb});
                    passThroughAtEnd.append(f->unit->passThroughOn());
                });
        worker->runUpgradeBatch();

        const QList<QVariant> appDone{true, int(UPGRADE_RADIO_APP), 0, 0};
        if (macFails) {
            // The application keeps its success, the MAC step reports code 8, and the storage step
            // is neither run nor reported: cell 9 stays empty.
            QCOMPARE(finished, (QList<QList<QVariant>>{appDone, {false, int(UPGRADE_RADIO_MAC), 8, 0}}));
            QVERIFY(radio->storageCell(9).isEmpty());
            // The failed MAC step leaves its flag alone, while radioVersionRead is cleared in both
            // rows.
            QVERIFY(worker->macVersionRead);
        } else {
            QCOMPARE(finished, (QList<QList<QVariant>>{appDone,
                                                       {true, int(UPGRADE_RADIO_MAC), 0, 0},
                                                       {true, int(UPGRADE_RADIO_STORAGE), 0, 0}}));
            QCOMPARE(radio->storageCell(9), QByteArray::fromHex("0405"));
            QVERIFY(!worker->macVersionRead);
            QCOMPARE(progressOf(progress, UPGRADE_RADIO_MAC).last(), qint64(mac.size()));
            QCOMPARE(progressOf(progress, UPGRADE_RADIO_STORAGE).last(), qint64(storage.size()));
        }
        // Each step has to close pass-through before it reports its end, not just by the end of
        // the batch.
        QVERIFY(!passThroughAtEnd.contains(true));
        QVERIFY(!worker->radioVersionRead);
        QCOMPARE(progressOf(progress, UPGRADE_RADIO_APP).last(), qint64(app.size()));
        for (int id : {int(UPGRADE_RADIO_APP), int(UPGRADE_RADIO_MAC), int(UPGRADE_RADIO_STORAGE)}) {
            const QList<qint64> done = progressOf(progress, id);
            QVERIFY(std::is_sorted(done.begin(), done.end()));
        }
        // The pending mask is empty after a failure too, so the skipped storage step does not
        // linger for a later batch.
        QCOMPARE(worker->getUpgradeActionsPending(), quint32(0));
        // The unit sees 0x14 first and 0x15 last in both rows, so a failed step must not skip the
        // closing command.
        QCOMPARE(f->unit->commandIds().first(), quint8(0x14));
        QCOMPARE(f->unit->commandIds().last(), quint8(0x15));
        QVERIFY(radio->protocolErrors().isEmpty());
    }

private:
    // The bare upload, inside pass-through as the step runs it.
    int upload(const QByteArray &image)
    {
        // Goes around the script handling of dude_radio_app_upgrade(), so a test sees only the
        // upload's own frames and result. The lambda's return value comes back as the result of
        // the pass-through call.
        return worker->dude_pass_through(worker->usbHandle, [&] {
            return worker->dosk_update_app_array(reinterpret_cast<const unsigned char *>(image.constData()),
                                                 unsigned(image.size()));
        });
    }

    // The declaration order matches the dependencies: members are destroyed in reverse, so even
    // without cleanup() the worker and the radio go before the fixture.
    std::unique_ptr<WorkerFixture> f;
    std::unique_ptr<SimRadio> radio;
    std::unique_ptr<RadioUpgradeWorker> worker;
};

// Runs with a core application only, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRadioUpgrades)
#include "tst_radioupgrades.moc"
