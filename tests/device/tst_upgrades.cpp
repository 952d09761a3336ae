// The MK22, FPGA and FX3 upgrades of the real worker against the simulated
// unit's upgrade commands.
#include "workerfixture.h"

#include "sim/simupgrades.h"

#include <QSignalSpy>

namespace {

constexpr XmegaVer kNewFirmware{2, 40, 1};
// This version goes with the LPC55 identity in the tests that raise the unit's packet size to 512
// bytes.
constexpr XmegaVer kLpcLargePackets{2, 34, 1};

// The mask keeps each byte between 0 and 127, so none equals 0xFF and no upload trims them as
// erased flash; tests that want erased bytes put them in themselves. The run 3, 10, 17 and so on
// repeats only after 128 bytes, so two neighbouring 57-byte pieces in the wrong order make the
// comparison fail.
QByteArray patterned(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + 3) & 0x7F);
    return b;
}

// The progress values of one component, in order.
QList<qint64> progressOf(const QSignalSpy &spy, int fileId, QList<qint64> *totals = nullptr)
{
    QList<qint64> done;
    for (const QList<QVariant> &args : spy) {
        // The signal carries the bytes done, the total and the component id, in that order;
        // reports of another component are passed over.
        if (args.at(2).toInt() != fileId)
            continue;
        done.append(args.at(0).toLongLong());
        // Totals are appended in step with the returned list, so the same index in both belongs to
        // one report.
        if (totals)
            totals->append(args.at(1).toLongLong());
    }
    return done;
}

} // namespace

class UpgradeWorker : public TestWorker
{
public:
    using DoskCommsThread::timerProgressTicks;
};

// Each test calls an upload method of the worker directly on the test's own thread, so the call
// returns only when the upload has ended. The result is then checked from three sides: the return
// code, what the simulated unit recorded, and the progress signals.
class TestUpgrades : public QObject
{
    Q_OBJECT
private slots:
    // The order matters: the simulated upgrade commands attach to the fixture's unit, and the
    // worker then opens that unit. The identity is set by hand, because no polling loop runs here
    // to read it.
    void init()
    {
        f.reset(new WorkerFixture);
        sim.reset(new SimUpgrades(f->unit));
        worker.reset(new UpgradeWorker);
        QVERIFY(!f->open(*worker).isNull());
        WorkerFixture::identify(*worker, DOSK_CONTROLLER_MK22_512KB, DOSK_FIRMWARE_FPGA_BB3, kNewFirmware);
        // The uploads stop when the queue empties (a cancel).
        worker->upgradeRequestMask = UPGRADE_XMEGA | UPGRADE_FPGA | UPGRADE_FX3;
    }
    // Taken down in the reverse order of init, so the worker goes while the unit it has open still
    // exists.
    void cleanup()
    {
        worker.reset();
        sim.reset();
        f.reset();
    }

    // Erased bytes come off the end in whole blocks of 256, counted back from the end of the image
    // and not from a multiple of 256.
    void trimming_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("length");
        QByteArray a = patterned(1000);
        a.replace(512, 488, QByteArray(488, char(0xFF)));
        // The 488 erased bytes hold one whole block, 744 to 999, which goes. The 232 left over,
        // 512 to 743, are less than a block and stay, giving 1000 - 256 = 744.
        QTest::newRow("last 488 bytes erased") << a << 744;
        // An image with no data at all keeps its full length instead of shrinking to nothing.
        QTest::newRow("all erased") << QByteArray(1000, char(0xFF)) << 1000;
        QByteArray b(200, char(0xFF));
        b[0] = 1;
        // The image is shorter than one block, so its 199 erased bytes stay.
        QTest::newRow("200 bytes, data at the start") << b << 200;
        QByteArray c = patterned(768);
        c.replace(512, 256, QByteArray(256, char(0xFF)));
        QTest::newRow("one whole erased block") << c << 512;
        QByteArray d = patterned(513);
        d[512] = char(0xFF);
        QTest::newRow("erased tail shorter than a block") << d << 513;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void trimming()
    {
        QFETCH(QByteArray, image);
        QFETCH(int, length);
        QCOMPARE(DoskCommsThread::dude_fpga_get_size(image.constData(), image.size()), length);
    }

    void mk22Check()
    {
        // 0xBB3D is the published check value of CRC-16/ARC for these nine digits, which ties the
        // check to a known algorithm and not merely to the simulator's own copy of it.
        QCOMPARE(DoskCommsThread::mk22ImageCheck("123456789", 9, false), quint16(0xBB3D));
        // 65536 bytes get no padding; 65535 get one 0xFF.
        const QByteArray full = patterned(65536);
        QCOMPARE(DoskCommsThread::mk22ImageCheck(full.constData(), full.size(), true),
                 DoskCommsThread::mk22ImageCheck(full.constData(), full.size(), false));
        // One byte short of 65536, the padded check must equal the check of the same bytes with a
        // real 0xFF appended.
        const QByteArray short1 = full.left(65535);
        QCOMPARE(DoskCommsThread::mk22ImageCheck(short1.constData(), short1.size(), true),
                 DoskCommsThread::mk22ImageCheck((short1 + char(0xFF)).constData(), 65536, false));
    }

    void mk22Upload()
    {
        // 114 is exactly two pieces of 57, so the upload ends on a full packet and no short last
        // piece hides a mistake at the boundary.
        const QByteArray image = patterned(114);
        QSignalSpy progress(worker.get(), &DoskCommsThread::upgradeProgess);
        QCOMPARE(worker->dude_xmega_upgrade(image.constData(), image.size()), 0);
        const SimUpgrades::Upload u = sim->upload(SimUpgrades::Component::Mk22);
        QCOMPARE(u.image, image);
        QCOMPARE(u.pieceSizes, (QList<int>{57, 57}));
        QVERIFY(u.finished);
        // The check travels high byte first.
        const quint16 check = SimUpgrades::mk22Check(image);
        QCOMPARE(f->unit->commands().first().data, QByteArray{} + char(check >> 8) + char(check & 0xFF));
        // Each piece is one 64-byte packet followed by a zero-length packet.
        QList<int> sizes;
        for (const QByteArray &p : f->unit->packets())
            sizes.append(p.size());
        // The framing takes 7 bytes. The start carries the 2-byte check, 7 + 2 = 9; a piece fills
        // its packet, 7 + 57 = 64, and needs the empty packet to mark the end of the transfer; the
        // finish has no data and is 7 bytes.
        QCOMPARE(sizes, (QList<int>{9, 64, 0, 64, 0, 7}));
        // The opening report has a total of 0, which is why the progress test accepts that value
        // as well.
        QCOMPARE(progress.first(), (QList<QVariant>{qlonglong(0), qlonglong(0), int(UPGRADE_XMEGA)}));
        QCOMPARE(progress.last(), (QList<QVariant>{qlonglong(114), qlonglong(114), int(UPGRADE_XMEGA)}));
        QVERIFY(f->unit->protocolErrors().isEmpty());
    }

    // A status other than 0 from any command of the three uploads fails it.
    void refusals_data()
    {
        QTest::addColumn<int>("component");
        QTest::addColumn<quint8>("cmd");
        // In each group the three commands are the start, a data piece and the finish, in the
        // order the upload sends them.
        for (quint8 cmd : {0x11, 0x12, 0x13})
            QTest::addRow("MK22 0x%02x", cmd) << int(SimUpgrades::Component::Mk22) << cmd;
        for (quint8 cmd : {0x21, 0x22, 0x23})
            QTest::addRow("FPGA 0x%02x", cmd) << int(SimUpgrades::Component::Fpga) << cmd;
        for (quint8 cmd : {0x41, 0x42, 0x43})
            QTest::addRow("FX3 0x%02x", cmd) << int(SimUpgrades::Component::Fx3) << cmd;
    }
    void refusals()
    {
        QFETCH(int, component);
        QFETCH(quint8, cmd);
        // The status is given once only, so a worker that ignored it would get normal answers
        // afterwards and run on to the finish command.
        sim->setStatusOnce(cmd, 0x07);
        QCOMPARE(run(SimUpgrades::Component(component), patterned(300)), 1);
        // Nothing is sent after the refused command.
        QCOMPARE(f->unit->commandIds().last(), cmd);
    }

    // A lost reply is not reported alike everywhere: in the rows marked true the upload returns
    // the USB error itself, while a lost FPGA piece is flattened to the general failure code 1.
    void failedExchange_data()
    {
        QTest::addColumn<int>("component");
        QTest::addColumn<quint8>("cmd");
        QTest::addColumn<bool>("codePassedOn");
        QTest::newRow("MK22 piece") << int(SimUpgrades::Component::Mk22) << quint8(0x12) << true;
        QTest::newRow("FPGA piece") << int(SimUpgrades::Component::Fpga) << quint8(0x22) << false;
        QTest::newRow("FX3 start") << int(SimUpgrades::Component::Fx3) << quint8(0x41) << true;
        QTest::newRow("FX3 finish") << int(SimUpgrades::Component::Fx3) << quint8(0x43) << true;
    }
    void failedExchange()
    {
        QFETCH(int, component);
        QFETCH(quint8, cmd);
        QFETCH(bool, codePassedOn);
        f->unit->addFault(Fault::DropReply, 1, cmd);
        QCOMPARE(run(SimUpgrades::Component(component), patterned(300)), codePassedOn ? UsbError::Timeout : 1);
    }

    void fpgaUpload_data()
    {
        QTest::addColumn<bool>("largePackets");
        QTest::addColumn<int>("piece");
        // The piece is the packet size less the 7 bytes of framing: 64 - 7 = 57 and 512 - 7 = 505.
        QTest::newRow("64-byte packets") << false << 57;
        QTest::newRow("512-byte packets") << true << 505;
    }
    void fpgaUpload()
    {
        QFETCH(bool, largePackets);
        QFETCH(int, piece);
        if (largePackets) {
            // This replaces the identity from init. The worker's view, the unit's own controller
            // info and the unit's packet size are changed together so that both sides agree on 512
            // bytes.
            WorkerFixture::identify(*worker, DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3, kLpcLargePackets);
            f->unit->setControllerInfo(DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3);
            f->unit->setPacketSize(512);
        }
        QByteArray image = patterned(3000);
        // 600 erased bytes hold two whole blocks of 256; the other 88 stay in the upload, so the
        // expected image ends in 0xFF bytes.
        image.append(600, char(0xFF));
        QSignalSpy byTimer(worker.get(), &DoskCommsThread::upgradeProgressByTimer);
        QCOMPARE(worker->dude_fpga_upgrade(image.constData(), image.size()), 0);
        const SimUpgrades::Upload u = sim->upload(SimUpgrades::Component::Fpga);
        // 3600 bytes less the two erased blocks at the end.
        QCOMPARE(u.announced, quint32(3088));
        QCOMPARE(u.image, image.left(3088));
        QCOMPARE(u.pieceSizes.first(), piece);
        // Division rounded up, so the short last piece counts: 3088 bytes make 55 pieces of 57 or
        // 7 pieces of 505.
        QCOMPARE(u.pieceSizes.size(), (3088 + piece - 1) / piece);
        QVERIFY(u.finished);
        // The timer-driven progress is switched on once and off once; a missing second signal
        // would leave it running after the upload.
        QCOMPARE(byTimer.count(), 2);
        QCOMPARE(byTimer.at(0), (QList<QVariant>{true, int(UPGRADE_FPGA)}));
        QCOMPARE(byTimer.at(1), (QList<QVariant>{false, int(UPGRADE_FPGA)}));
        QVERIFY(f->unit->protocolErrors().isEmpty());
    }

    // Progress runs on from the simulated erase progress, rises, stays within
    // the total and ends at it, for small images and for large ones whose
    // products of sizes need 64 bits.
    void progress_data()
    {
        QTest::addColumn<int>("component");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("eraseTicks");
        QTest::newRow("FPGA, 10 bytes") << int(SimUpgrades::Component::Fpga) << 10 << 0;
        QTest::newRow("FPGA, 4 MiB") << int(SimUpgrades::Component::Fpga) << 4 * 1024 * 1024 << 100;
        QTest::newRow("FPGA, erase timer ran long") << int(SimUpgrades::Component::Fpga) << 20000 << 1000;
        QTest::newRow("FX3, 100 bytes") << int(SimUpgrades::Component::Fx3) << 100 << 0;
        QTest::newRow("FX3, 300 KiB") << int(SimUpgrades::Component::Fx3) << 300 * 1024 << 30;
        QTest::newRow("MK22, 20 bytes") << int(SimUpgrades::Component::Mk22) << 20 << 0;
        QTest::newRow("MK22, 256 KiB") << int(SimUpgrades::Component::Mk22) << 256 * 1024 << 0;
    }
    void progress()
    {
        QFETCH(int, component);
        QFETCH(int, size);
        QFETCH(int, eraseTicks);
        const auto c = SimUpgrades::Component(component);
        const int id = c == SimUpgrades::Component::Mk22 ? UPGRADE_XMEGA
                       : c == SimUpgrades::Component::Fpga ? UPGRADE_FPGA
                                                           : UPGRADE_FX3;
        // With 505-byte pieces the 4 MiB image takes 8306 exchanges; with 57-byte pieces it would
        // take 73585.
        if (c == SimUpgrades::Component::Fpga && size > 1000000) {
            WorkerFixture::identify(*worker, DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3, kLpcLargePackets);
            f->unit->setControllerInfo(DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3);
            f->unit->setPacketSize(512);
        }
        // Stands in for the window's timer: the ticks pass while the unit handles the start
        // command of the FPGA or FX3, before any data is sent. The MK22 start is not matched, and
        // its rows have 0 ticks.
        sim->setCommandHook([this, eraseTicks](quint8 cmd) {
            if (cmd == 0x21 || cmd == 0x41)
                for (int i = 0; i < eraseTicks; ++i)
                    worker->advanceTimerProgressTicks();
        });
        QSignalSpy spy(worker.get(), &DoskCommsThread::upgradeProgess);
        QCOMPARE(run(c, patterned(size)), 0);
        QList<qint64> totals;
        const QList<qint64> done = progressOf(spy, id, &totals);
        QVERIFY(!done.isEmpty());
        // The pattern has no erased bytes, so nothing is trimmed and the last report must reach
        // the full size.
        QCOMPARE(done.last(), qint64(size));
        for (int i = 1; i < done.size(); ++i) {
            QVERIFY2(done[i] >= done[i - 1], qPrintable(QString::number(i)));
            QVERIFY(done[i] <= totals[i] || totals[i] == 0);
        }
        // Thinned to at most about a thousand reports per image.
        QVERIFY(done.size() <= 1000 + 3);
        if (c == SimUpgrades::Component::Fpga && eraseTicks > 0) {
            // Each tick stands for 1/375 of the image, rounded down. For 4 MiB and 100 ticks that
            // is 100 * 11184 = 1118400; for 20000 bytes and 1000 ticks, 53000 is cut to 20000. The
            // first report after the opening one may not fall below this, or the bar would jump
            // back.
            const qint64 base = qMin<qint64>(size, qint64(eraseTicks) * (size / 375));
            QVERIFY(done.size() < 3 || done[1] >= base);
        }
    }

    void cancelDuringData_data()
    {
        QTest::addColumn<int>("component");
        QTest::newRow("FPGA") << int(SimUpgrades::Component::Fpga);
        QTest::newRow("FX3") << int(SimUpgrades::Component::Fx3);
    }
    void cancelDuringData()
    {
        QFETCH(int, component);
        int pieces = 0;
        // The counter is a local captured by reference, so the hook must not run after this
        // function returns; cleanup drops the simulator that holds it.
        sim->setCommandHook([this, &pieces](quint8 cmd) {
            if ((cmd == 0x22 || cmd == 0x42) && ++pieces == 3)
                worker->cancelUpgrade();
        });
        // At 57 bytes a piece the FPGA image would need 36 pieces, so a cancel at the third comes
        // well before the natural end.
        QCOMPARE(run(SimUpgrades::Component(component), patterned(2000)), 1);
        // The upload stops after the current piece; no finish follows.
        QCOMPARE(sim->upload(SimUpgrades::Component(component)).pieceSizes.size(), 3);
        QCOMPARE(sim->upload(SimUpgrades::Component(component)).finishes, 0);
    }

    void fx3Upload()
    {
        QByteArray image = patterned(1000);
        // Exactly two erased blocks, which are trimmed away completely.
        image.append(512, char(0xFF));
        QSignalSpy spy(worker.get(), &DoskCommsThread::upgradeProgess);
        QCOMPARE(worker->dude_usb3_upgrade(image.constData(), image.size()), 0);
        const SimUpgrades::Upload u = sim->upload(SimUpgrades::Component::Fx3);
        QCOMPARE(u.announced, quint32(1000));
        QCOMPARE(u.image, image.left(1000));
        QVERIFY(u.finished);
        // The first report carries the untrimmed size, the last the trimmed one.
        QCOMPARE(spy.first(), (QList<QVariant>{qlonglong(0), qlonglong(1512), int(UPGRADE_FX3)}));
        QCOMPARE(spy.last(), (QList<QVariant>{qlonglong(1000), qlonglong(1000), int(UPGRADE_FX3)}));

        // An empty image: the finish follows the start.
        f->unit->clearRecords();
        QCOMPARE(worker->dude_usb3_upgrade("", 0), 0);
        QCOMPARE(f->unit->commandIds(), (QList<quint8>{0x41, 0x43}));
    }

private:
    // Lets the data-driven tests choose the upload by component. The result is the worker's own
    // code: 0 for success, 1 for a refusal or cancel, or a USB error.
    int run(SimUpgrades::Component c, const QByteArray &image)
    {
        switch (c) {
        case SimUpgrades::Component::Mk22:
            return worker->dude_xmega_upgrade(image.constData(), image.size());
        case SimUpgrades::Component::Fpga:
            return worker->dude_fpga_upgrade(image.constData(), image.size());
        case SimUpgrades::Component::Fx3:
            return worker->dude_usb3_upgrade(image.constData(), image.size());
        }
        // Reached only for a value outside the enumeration; -1 keeps it apart from success and
        // refusal.
        return -1;
    }

    // Declared in the order of creation, so that destruction without cleanup also takes the worker
    // first and the fixture last.
    std::unique_ptr<WorkerFixture> f;
    std::unique_ptr<SimUpgrades> sim;
    std::unique_ptr<UpgradeWorker> worker;
};

QTEST_GUILESS_MAIN(TestUpgrades)
#include "tst_upgrades.moc"
