// The upgrade batch of the real worker, driven through its request operations
// against the simulated unit: order, framing, reconnects, results and codes.
#include "workerfixture.h"

#include "device/clock.h"
#include "device/vornaglue.h"
#include "sim/simradio.h"
#include "sim/simupgrades.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr XmegaVer kNewFirmware{2, 40, 1};
constexpr XmegaVer kLpcFirmware{2, 34, 0};
// The unit is away this long while it restarts after an upgrade step.
constexpr qint64 kRestartAbsentMs = 3000;
constexpr qint64 kDeviceInfoControllerType = 0x80000000000ll;

QByteArray patterned(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + seed) & 0x7F);
    return b;
}

// The commands that frame and delimit the steps, without the pieces.
QList<quint8> framing(const QList<quint8> &ids)
{
    static const QList<quint8> kept{0x14, 0x15, 0x11, 0x13, 0x21, 0x23, 0x41, 0x43, 0x10, 0x03, 0xFE};
    QList<quint8> out;
    for (quint8 id : ids)
        if (kept.contains(id))
            out.append(id);
    return out;
}

QList<QList<QVariant>> finished(const QSignalSpy &spy)
{
    QList<QList<QVariant>> out;
    for (const QList<QVariant> &args : spy)
        out.append(args);
    return out;
}

QList<QVariant> result(bool ok, int id, int code)
{
    return {ok, id, code, 0};
}

// A radio glue whose trace handle is open; records the trace switches.
class TracingGlue : public VornaGlue
{
public:
    int vorna_get_version(UsbHandle, quint8 *, int *) override { return 1; }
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
    int vorna_set_trace_mode(UsbHandle, bool on, const QByteArray &, const QByteArray &) override
    {
        switches.append(on);
        return 0;
    }
    bool traceHandleOpen() override { return true; }
    int traceHandleWrite(const quint8 *, int length) override { return length; }

    QList<bool> switches;
};

} // namespace

class BatchWorker : public TestWorker
{
public:
    using DoskCommsThread::batchRunning;
    using DoskCommsThread::connectAttempts;
    using DoskCommsThread::runRadioModeUpgradeBatch;
    using DoskCommsThread::runUpgradeBatch;
    using DoskCommsThread::traceModeActive;
};

class TestBatch : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        f.reset(new WorkerFixture);
        sim.reset(new SimUpgrades(f->unit));
        worker.reset(new BatchWorker);
        QVERIFY(!f->open(*worker).isNull());
        WorkerFixture::identify(*worker, DOSK_CONTROLLER_MK22_512KB, DOSK_FIRMWARE_FPGA_BB3, kNewFirmware);
        // Opened by its serial number, as detection leaves it.
        worker->connectAttempts = 0;
        worker->writeSharedStamp(0);
        m_pDoskCommsThread = worker.get();
    }
    void cleanup()
    {
        m_pDoskCommsThread = nullptr;
        worker.reset();
        sim.reset();
        f.reset();
    }

    // Controller, video processor and USB bridge in one batch: the unit
    // restarts after the first two and is found again each time.
    void wholeBatch()
    {
        const QByteArray controller = patterned(3000, 1);
        const QByteArray fpga = patterned(20000, 2);
        const QByteArray fx3 = patterned(5000, 3);
        const QString name = QStringLiteral("controller.bin");
        sim->restartAfterUpgrade(kRestartAbsentMs);
        QSignalSpy progress(worker.get(), &DoskCommsThread::upgradeProgess);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        QSignalSpy info(worker.get(), &DoskCommsThread::deviceInfoChanged);
        QSignalSpy connection(worker.get(), &DoskCommsThread::connectionChange);
        const int generation = f->unit->generation();

        // Posted as the window posts a batch: whole, with one wake.
        QSignalSpy wakes(worker.get(), &DoskCommsThread::killTaskWait);
        DoskCommsThread::UpgradeRequest c{UPGRADE_XMEGA, controller, name};
        DoskCommsThread::UpgradeRequest v{UPGRADE_FPGA, fpga};
        DoskCommsThread::UpgradeRequest u{UPGRADE_FX3, fx3};
        worker->upgradeBatch({c, v, u});
        QCOMPARE(wakes.count(), 1);
        QCOMPARE(worker->getUpgradeActionsPending(), quint32(0x7));
        worker->runUpgradeBatch();

        QCOMPARE(finished(done), (QList<QList<QVariant>>{result(true, UPGRADE_XMEGA, 0), result(true, UPGRADE_FPGA, 0),
                                                        result(true, UPGRADE_FX3, 0)}));
        QCOMPARE(framing(f->unit->commandIds()),
                 (QList<quint8>{0x14, 0x11, 0x13, 0x15,   // controller, then it restarts
                                0x10, 0x03, 0x14,         // found again, re-read, batch again
                                0x21, 0x23, 0x15,         // video processor, restart
                                0x10, 0x03, 0x14, 0x41, 0x43, 0x15}));
        QCOMPARE(sim->upload(SimUpgrades::Component::Mk22).image, controller);
        QCOMPARE(sim->upload(SimUpgrades::Component::Fpga).image, fpga);
        QCOMPARE(sim->upload(SimUpgrades::Component::Fx3).image, fx3);
        // Back after each of the two restarts on the way.
        QVERIFY(f->unit->generation() >= generation + 2);
        QCOMPARE(worker->getUpgradeActionsPending(), quint32(0));
        QVERIFY(worker->isConnected());
        QVERIFY(!worker->batchRunning);
        // The reconnects are quiet; the re-reads are reported.
        QCOMPARE(connection.count(), 0);
        int rereads = 0;
        for (const QList<QVariant> &args : info)
            rereads += args.at(0).toLongLong() == kDeviceInfoControllerType;
        QVERIFY(rereads >= 2);
        // Progress of each component rises to its total.
        for (int id : {int(UPGRADE_XMEGA), int(UPGRADE_FPGA), int(UPGRADE_FX3)}) {
            qint64 last = -1;
            QList<QVariant> final;
            for (const QList<QVariant> &args : progress) {
                if (args.at(2).toInt() != id)
                    continue;
                QVERIFY(args.at(0).toLongLong() >= last);
                last = args.at(0).toLongLong();
                final = args;
            }
            QVERIFY(!final.isEmpty());
            QCOMPARE(final.at(0), final.at(1));
            QVERIFY(final.at(0).toLongLong() > 0);
        }
        // The batch leaves its stamp, so no instance opens the restarting unit.
        QVERIFY(worker->readSharedStamp() != 0);
        QVERIFY(f->unit->protocolErrors().isEmpty());
    }

    // A second unit on the bus while the first restarts slowly after its
    // controller upgrade: the batch waits for its own unit by serial number
    // and never writes to the other, even once the tries by serial of an
    // ordinary reopen would have run out.
    void reconnectKeepsToItsUnit_data()
    {
        QTest::addColumn<qint64>("absentMs");
        QTest::addColumn<QList<QVariant>>("last");
        QTest::newRow("back at the ninth try") << qint64(17000) << result(true, UPGRADE_FPGA, 0);
        QTest::newRow("never back") << qint64(-1) << result(false, UPGRADE_RECONNECT, 11);
    }
    void reconnectKeepsToItsUnit()
    {
        QFETCH(qint64, absentMs);
        QFETCH(QList<QVariant>, last);
        const std::shared_ptr<SimulatedUnit> other = f->bus.addUnit(2542, 43);
        sim->restartAfterUpgrade(absentMs);
        const QByteArray controller = patterned(600, 13);
        const QByteArray fpga = patterned(2000, 14);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        worker->upgradeXmega(&controller, nullptr);
        worker->upgradeFpga(&fpga);
        worker->runUpgradeBatch();
        QCOMPARE(finished(done), (QList<QList<QVariant>>{result(true, UPGRADE_XMEGA, 0), last}));
        // The other unit was only asked who it is.
        for (quint8 id : other->commandIds())
            QVERIFY2(id == 0x32 || id == 0x02, qPrintable(QString::number(id, 16)));
        QCOMPARE(worker->modelInfo.serialNumber, f->unit->serialNumber());
        if (absentMs >= 0)
            QCOMPARE(sim->upload(SimUpgrades::Component::Fpga).image, fpga);
        else
            QVERIFY(!worker->isConnected());
    }

    // A failed step clears the queue; the batch still finishes.
    void failedStep_data()
    {
        QTest::addColumn<quint8>("refused");
        QTest::addColumn<QList<QVariant>>("report");
        QTest::addColumn<QList<quint8>>("commands");
        QTest::newRow("controller") << quint8(0x12) << result(false, UPGRADE_XMEGA, 10)
                                    << QList<quint8>{0x14, 0x11, 0x15};
        QTest::newRow("video processor") << quint8(0x21) << result(false, UPGRADE_FPGA, 12)
                                         << QList<quint8>{0x14, 0x21, 0x15};
        QTest::newRow("USB bridge") << quint8(0x43) << result(false, UPGRADE_FX3, 14)
                                    << QList<quint8>{0x14, 0x41, 0x43, 0x15};
    }
    void failedStep()
    {
        QFETCH(quint8, refused);
        QFETCH(QList<QVariant>, report);
        QFETCH(QList<quint8>, commands);
        sim->setStatusOnce(refused, 0x05);
        const QByteArray image = patterned(600, 4);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        const quint64 first = refused < 0x20 ? UPGRADE_XMEGA : refused < 0x40 ? UPGRADE_FPGA : UPGRADE_FX3;
        if (first == UPGRADE_XMEGA)
            worker->upgradeXmega(&image, nullptr);
        if (first != UPGRADE_FX3)
            worker->upgradeFpga(&image);
        worker->upgradeFx3(&image);
        worker->runUpgradeBatch();
        QCOMPARE(finished(done), QList<QList<QVariant>>{report});
        QCOMPARE(framing(f->unit->commandIds()), commands);
        QCOMPARE(worker->getUpgradeActionsPending(), quint32(0));
        // The stamp follows even a failed video-processor upgrade.
        QVERIFY(worker->readSharedStamp() != 0);
    }

    // A unit that does not come back: nine tries, then the loss is reported
    // and no batch finish follows.
    void unitDoesNotReturn_data()
    {
        QTest::addColumn<bool>("afterController");
        QTest::addColumn<int>("code");
        QTest::newRow("after the controller") << true << 11;
        QTest::newRow("after the video processor") << false << 13;
    }
    void unitDoesNotReturn()
    {
        QFETCH(bool, afterController);
        QFETCH(int, code);
        sim->restartAfterUpgrade(-1);
        const QByteArray image = patterned(600, 5);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        QSignalSpy connection(worker.get(), &DoskCommsThread::connectionChange);
        if (afterController)
            worker->upgradeXmega(&image, nullptr);
        worker->upgradeFpga(&image);
        worker->upgradeFx3(&image);
        worker->runUpgradeBatch();
        const int step = afterController ? UPGRADE_XMEGA : UPGRADE_FPGA;
        QCOMPARE(finished(done), (QList<QList<QVariant>>{result(true, step, 0), result(false, UPGRADE_RECONNECT, code)}));
        QCOMPARE(connection.count(), 1);
        QCOMPARE(connection.first(), (QList<QVariant>{false, int(USB_COMMS_CONTROLLER)}));
        QCOMPARE(f->unit->commandIds().last(), quint8(0x15));
        QCOMPARE(f->unit->commandIds().count(0x15), 1);
        QVERIFY(!worker->isConnected());
        QCOMPARE(worker->getUpgradeActionsPending(), quint32(0));
    }

    void cancelDuringUpload()
    {
        const QByteArray image = patterned(3000, 6);
        int pieces = 0;
        sim->setCommandHook([this, &pieces](quint8 cmd) {
            if (cmd == 0x22 && ++pieces == 2)
                worker->cancelUpgrade();
        });
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        worker->upgradeFpga(&image);
        worker->upgradeFx3(&image);
        worker->runUpgradeBatch();
        QCOMPARE(finished(done), QList<QList<QVariant>>{result(false, UPGRADE_FPGA, 12)});
        QCOMPARE(framing(f->unit->commandIds()), (QList<quint8>{0x14, 0x21, 0x15}));
        // The finish that the cancel asked for is the batch's own.
        f->unit->clearRecords();
        worker->runUpgradeBatch();
        QCOMPARE(f->unit->commandIds(), QList<quint8>{});
    }

    void cancelWithNothingQueued()
    {
        worker->cancelUpgrade();
        worker->runUpgradeBatch();
        QCOMPARE(f->unit->commandIds(), QList<quint8>{0x15});
        worker->runUpgradeBatch();
        QCOMPARE(f->unit->commandIds(), QList<quint8>{0x15});
    }

    // An LPC controller goes to its HID bootloader once the stamp is old enough.
    void lpcController()
    {
        WorkerFixture::identify(*worker, DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3, kLpcFirmware);
        f->unit->setControllerInfo(DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3);
        // Another instance sent a unit to its bootloader 2 s ago.
        const quint32 stamped = quint32(Clock::instance().epochSeconds()) - 2;
        worker->writeSharedStamp(stamped);
        const QByteArray image = patterned(1000, 7);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        QSignalSpy hide(worker.get(), &DoskCommsThread::hide_recoveryUpgradeBtn);
        QSignalSpy hide2(worker.get(), &DoskCommsThread::hide_recoveryUpgradeBtn_2);
        worker->upgradeXmega(&image, nullptr);
        worker->runUpgradeBatch();
        QCOMPARE(finished(done), QList<QList<QVariant>>{result(true, UPGRADE_XMEGA, 0)});
        QCOMPARE(hide.count(), 1);
        QCOMPARE(hide2.count(), 1);
        QCOMPARE(f->unit->lpcImage(), image);
        QCOMPARE(f->unit->commandIds().mid(0, 2), (QList<quint8>{0x14, 0xFE}));
        // It waited for the other instance's stamp to age before its own.
        QVERIFY(worker->readSharedStamp() >= stamped + 5);
    }

    void lpcControllerRefused()
    {
        WorkerFixture::identify(*worker, DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3, kLpcFirmware);
        f->unit->setControllerInfo(DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3);
        f->unit->addFault(Fault::LpcRejectImage);
        const QByteArray image = patterned(1000, 8);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        QSignalSpy refresh(worker.get(), &DoskCommsThread::updateFirmwareUpgradeForLPCBootloader);
        worker->upgradeXmega(&image, nullptr);
        worker->upgradeFpga(&image);
        worker->runUpgradeBatch();
        QCOMPARE(finished(done), QList<QList<QVariant>>{result(false, UPGRADE_XMEGA, 10)});
        QCOMPARE(refresh.count(), 1);
        // The unit sits erased in its bootloader: the next attempt starts with
        // the recovery reset, and the video processor was not asked for.
        QCOMPARE(f->unit->form(), SimulatedUnit::Form::LpcBootloader);
        QVERIFY(f->unit->lpcErased());
        QVERIFY(worker->isRecoveryUpgradeLpcBeingHandled());
        QVERIFY(!worker->isLpcBootloaderConnected());
        QVERIFY(!f->unit->commandIds().contains(0x21));
        QCOMPARE(worker->getUpgradeActionsPending(), quint32(0));
    }

    // An image larger than the erase region would be written past it: it is
    // refused before the unit is sent anywhere or anything is erased.
    void lpcImageTooLarge_data()
    {
        QTest::addColumn<bool>("foundInBootloader");
        QTest::newRow("through its controller") << false;
        QTest::newRow("found in its bootloader") << true;
    }
    void lpcImageTooLarge()
    {
        QFETCH(bool, foundInBootloader);
        WorkerFixture::identify(*worker, DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3, kLpcFirmware);
        f->unit->setControllerInfo(DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3);
        if (foundInBootloader) {
            f->unit->replug(SimulatedUnit::Form::LpcBootloader);
            worker->connected = false;
            QVERIFY(worker->open_NXP_bootloader_device(true));
        }
        f->unit->clearRecords();
        const int reportsBefore = f->unit->hidReports().size();
        const QByteArray image = patterned(0x60001, 11);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        QSignalSpy status(worker.get(), &DoskCommsThread::sendDebugOutput);
        worker->upgradeXmega(&image, nullptr);
        worker->runUpgradeBatch();
        QCOMPARE(finished(done), QList<QList<QVariant>>{result(false, UPGRADE_XMEGA, 10)});
        QVERIFY(!f->unit->lpcErased());
        QCOMPARE(f->unit->hidReports().size(), reportsBefore);
        QVERIFY(!f->unit->commandIds().contains(0xFE));
        QStringList lines;
        for (const QList<QVariant> &args : status)
            lines << args.at(0).toString();
        QVERIFY2(lines.contains(QStringLiteral("Upgrade Status - LPC image too large for the controller's flash\n")),
                 qPrintable(lines.join(QString())));
    }

    // An MK22 controller that restarts into its new firmware before it
    // answers the finish command: the finish's outcome is not examined.
    void mk22RestartsBeforeFinishReply()
    {
        f->unit->restartAfter(0x13, SimulatedUnit::Form::Controller, kRestartAbsentMs);
        f->unit->addFault(Fault::DropReply, 1, 0x13);
        const QByteArray image = patterned(3000, 12);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        worker->upgradeXmega(&image, nullptr);
        worker->runUpgradeBatch();
        QCOMPARE(finished(done), QList<QList<QVariant>>{result(true, UPGRADE_XMEGA, 0)});
        QCOMPARE(sim->upload(SimUpgrades::Component::Mk22).image, image);
    }

    // A unit found only as its LPC bootloader: no batch framing and no 0xFE,
    // the recovery reset, then the write.
    void lpcUnitFoundInItsBootloader()
    {
        f->unit->replug(SimulatedUnit::Form::LpcBootloader);
        f->unit->restartAfter(0x0B, SimulatedUnit::Form::LpcBootloader);
        worker->connected = false;
        QVERIFY(worker->open_NXP_bootloader_device(true));
        f->unit->clearRecords();
        const QByteArray image = patterned(1000, 10);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        QSignalSpy hide(worker.get(), &DoskCommsThread::hide_recoveryUpgradeBtn);
        worker->upgradeXmega(&image, nullptr);
        worker->runUpgradeBatch();
        QCOMPARE(finished(done), QList<QList<QVariant>>{result(true, UPGRADE_XMEGA, 0)});
        QCOMPARE(hide.count(), 1);
        QCOMPARE(f->unit->lpcImage(), image);
        QVERIFY(f->unit->commandIds().isEmpty());
        // The reset came before the erase of the write.
        QList<quint8> commandTags;
        for (const QByteArray &r : f->unit->hidReports())
            if (r.size() > 4 && r.at(0) == 1)
                commandTags.append(quint8(r.at(4)));
        QCOMPARE(commandTags, (QList<quint8>{0x03, 0x0B, 0x02, 0x04, 0x0B}));
        QVERIFY(!worker->LpcDevice_useBrickedDeviceUI());
        QVERIFY(!worker->isLpcBootloaderConnected());
    }

    // A pending recovery whose reset the bootloader never acknowledges fails
    // as the controller upgrade (10), writes nothing and stays pending.
    void lpcRecoveryResetRefused()
    {
        WorkerFixture::identify(*worker, DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3, kLpcFirmware);
        worker->lpcRecoveryPending = true;
        f->unit->replug(SimulatedUnit::Form::LpcBootloader);
        f->unit->addFault(Fault::LpcBadResetAck, kFaultForever);
        const QByteArray image = patterned(1000, 9);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        QSignalSpy refresh(worker.get(), &DoskCommsThread::updateFirmwareUpgradeForLPCBootloader);
        worker->upgradeXmega(&image, nullptr);
        worker->runUpgradeBatch();
        QCOMPARE(finished(done), QList<QList<QVariant>>{result(false, UPGRADE_XMEGA, 10)});
        QCOMPARE(refresh.count(), 1);
        QVERIFY(f->unit->lpcImage().isEmpty());
        QVERIFY(worker->isRecoveryUpgradeLpcBeingHandled());
        QVERIFY(!worker->isLpcBootloaderConnected());
    }

    // The Vorna radio step runs in its place, after the USB bridge and
    // before the storage script, and reports itself.
    void vornaRadioInItsPlace()
    {
        const QByteArray image = patterned(600, 11);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        worker->upgradeFx3(&image);
        worker->upgradeRadioDual(QStringLiteral("/nonexistent/radio.rir"), &image);
        worker->upgradeRadioStorage(&image);
        worker->runUpgradeBatch();
        // Without a radio glue the radio upgrade cannot run; the storage step after it does not.
        QCOMPARE(done.count(), 2);
        QCOMPARE(done.at(0), result(true, UPGRADE_FX3, 0));
        QCOMPARE(done.at(1).at(0).toBool(), false);
        QCOMPARE(done.at(1).at(1).toInt(), int(UPGRADE_RADIO_DUAL));
        QCOMPARE(worker->getUpgradeActionsPending(), quint32(0));
        QCOMPARE(f->unit->commandIds().last(), quint8(0x15));
    }

    // Tracing is switched off around the video processor's upgrade and on
    // again after it; the end of the batch ends it.
    void tracingAroundTheUpgrade()
    {
        TracingGlue glue;
        VornaGlue::setInstance(&glue);
        f->unit->setHandler(0x37, [](quint8, const QByteArray &) { return SimulatedUnit::Reply{}; });
        worker->traceModeActive = true;
        const QByteArray image = patterned(600, 10);
        worker->upgradeFpga(&image);
        worker->runUpgradeBatch();
        VornaGlue::setInstance(nullptr);
        QCOMPARE(glue.switches, (QList<bool>{false, true, false}));
        QCOMPARE(framing(f->unit->commandIds()).mid(0, 3), (QList<quint8>{0x14, 0x21, 0x23}));
        const QList<quint8> ids = f->unit->commandIds();
        QVERIFY(ids.indexOf(0x37) < ids.indexOf(0x21));
        QCOMPARE(ids.mid(ids.size() - 2), (QList<quint8>{0x37, 0x15}));
        QVERIFY(!worker->traceModeActive);
    }

    // The user restarts the unit into its DFU bootloader; after programming
    // it comes back as a controller (or not) and the batch goes on.
    void dfuPath_data()
    {
        QTest::addColumn<QByteArray>("failStep");
        QTest::addColumn<bool>("comesBack");
        QTest::addColumn<QList<QList<QVariant>>>("reports");
        QTest::addColumn<QList<quint8>>("commands");
        QTest::newRow("programmed, back")
            << QByteArray() << true << QList<QList<QVariant>>{result(true, UPGRADE_XMEGA_DFU, 0)}
            << QList<quint8>{0x14, 0x14, 0x15};
        QTest::newRow("flash fails") << QByteArray("flash") << true
                                     << QList<QList<QVariant>>{result(false, UPGRADE_XMEGA_DFU, 3)}
                                     << QList<quint8>{0x14};
        QTest::newRow("programmed, never back")
            << QByteArray() << false
            << QList<QList<QVariant>>{result(true, UPGRADE_XMEGA_DFU, 0), result(false, UPGRADE_RECONNECT, 6)}
            << QList<quint8>{0x14};
    }
    void dfuPath()
    {
        QFETCH(QByteArray, failStep);
        QFETCH(bool, comesBack);
        QFETCH(QList<QList<QVariant>>, reports);
        QFETCH(QList<quint8>, commands);
        DfuStandIn tool(failStep);
        QVERIFY(tool.ok);

        // Restarted by the user while the worker waits, 5 s after it let go.
        f->unit->restartAfter(0x14, SimulatedUnit::Form::DfuBootloader, 5000);
        const QByteArray hex(":020000040000FA\n:00000001FF\n");
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        QSignalSpy connection(worker.get(), &DoskCommsThread::connectionChange);
        connect(worker.get(), &DoskCommsThread::upgradeProgess, this, [&](qlonglong d, qlonglong t, int id) {
            if (id == UPGRADE_XMEGA_DFU && d == t && comesBack) {
                f->unit->clearRestarts();
                f->unit->replug(SimulatedUnit::Form::Controller);
            }
        });
        worker->upgradeXmegaWithDFUProgrammer(&hex);
        worker->runUpgradeBatch();
        disconnect(worker.get(), &DoskCommsThread::upgradeProgess, this, nullptr);

        QCOMPARE(finished(done), reports);
        QCOMPARE(framing(f->unit->commandIds()), commands);
        QCOMPARE(worker->isConnected(), comesBack && failStep.isEmpty());
        QCOMPARE(connection.count(), comesBack ? 0 : 1);
    }

    void dfuBootloaderNeverAppears()
    {
        const QByteArray hex(":00000001FF\n");
        QSignalSpy progress(worker.get(), &DoskCommsThread::upgradeProgess);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        worker->upgradeXmegaWithDFUProgrammer(&hex);
        worker->upgradeFpga(&hex);
        worker->runUpgradeBatch();
        QCOMPARE(progress.first(), (QList<QVariant>{qlonglong(-1), qlonglong(hex.size()), int(UPGRADE_XMEGA_DFU)}));
        QCOMPARE(finished(done), QList<QList<QVariant>>{result(false, UPGRADE_XMEGA_DFU, 5)});
        // The batch was given up: no batch finish.
        QCOMPARE(f->unit->commandIds(), QList<quint8>{0x14});
        QCOMPARE(worker->getUpgradeActionsPending(), quint32(0));
    }

    // In radio USB mode the controller's steps wait for a controller; the
    // pass ends with a restart of the radio module.
    void radioModeWaitsForController()
    {
        SimRadio radio(f->unit);
        worker->disconnectFromDosk(true, true);
        f->unit->replug(SimulatedUnit::Form::RadioUsb);
        QVERIFY(worker->open_device_with_vid_pid_radio());
        worker->connected = true;
        worker->usbCommsMode = USB_COMMS_RADIO;
        const QByteArray image = patterned(600, 9);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        worker->upgradeXmega(&image, nullptr);
        worker->upgradeFpga(&image);
        worker->upgradeFx3(&image);
        // Pass after pass: steps that need the controller are no work for
        // this mode, so the radio is not restarted for them every time.
        for (int pass = 0; pass < 3; ++pass)
            worker->runRadioModeUpgradeBatch();
        QCOMPARE(done.count(), 0);
        QVERIFY2(radio.restarts() <= 1, qPrintable(QString::number(radio.restarts())));
        QCOMPARE(worker->getUpgradeActionsPending(), quint32(UPGRADE_XMEGA | UPGRADE_FPGA | UPGRADE_FX3));
        QVERIFY(worker->isConnected());
    }

    void radioModeDfuNeverAppears()
    {
        SimRadio radio(f->unit);
        worker->disconnectFromDosk(true, true);
        f->unit->replug(SimulatedUnit::Form::RadioUsb);
        QVERIFY(worker->open_device_with_vid_pid_radio());
        worker->connected = true;
        worker->usbCommsMode = USB_COMMS_RADIO;
        const QByteArray hex(":00000001FF\n");
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        QSignalSpy connection(worker.get(), &DoskCommsThread::connectionChange);
        worker->upgradeXmegaWithDFUProgrammer(&hex);
        worker->runRadioModeUpgradeBatch();
        QCOMPARE(finished(done), QList<QList<QVariant>>{result(false, UPGRADE_XMEGA_DFU, 5)});
        // The module was let go and nothing restarts it.
        QVERIFY(!worker->isConnected());
        QCOMPARE(radio.restarts(), 0);
        QCOMPARE(connection.count(), 0);
    }

private:
    std::unique_ptr<WorkerFixture> f;
    std::unique_ptr<SimUpgrades> sim;
    std::unique_ptr<BatchWorker> worker;
};

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
