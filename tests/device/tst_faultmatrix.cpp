// Every upgrade path of the worker under the faults a cable and a unit can
// give: the cable pulled at the first, a middle and the last piece of the
// transfer, and a garbled reply (junk before the frame, an oversize length,
// babble) on each upgrade command. Each row runs the upgrade through the
// batch as the window posts it, with a second unit on the bus, and checks
// the outcome, the time spent waiting, the one result reported, that the
// other unit saw no upgrade, that the worker is clean for the next unit, and
// that the unit is found again once it is back.
#include "workerfixture.h"

#include "device/lpchid.h"
#include "sim/simupgrades.h"
#include "sim/waittally.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr XmegaVer kNewFirmware{2, 40, 1};
constexpr XmegaVer kLpcFirmware{2, 34, 0};
// 600 bytes: eleven pieces of 57 bytes on each controller path.
constexpr int kImageBytes = 600;
constexpr int kPieces = 11;
// The loop's passes, a wait apart, within which a unit that is back is
// found: by serial at first, then (once no instance has sent a unit to a
// bootloader for a while) in any form.
constexpr int kPassesToFindTheUnit = 30;
// The batch's own waits beside the failing command's time-out: the pause
// after a video-processor upgrade, and some room.
constexpr qint64 kAfterFpgaWaitMs = 2000;
constexpr qint64 kSlackMs = 1000;
// The time-out of 0xFE, which sends an LPC controller to its bootloader.
constexpr qint64 kLpcBootloaderMs = 1000;

QByteArray patterned(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 11 + seed) & 0x7F);
    return b;
}

struct Path
{
    const char *name;
    SimUpgrades::Component component;
    int fileId;
    int errorCode;
    quint8 start, piece, finish;
    qint64 startMs, pieceMs, finishMs;
    qint64 afterMs; // the batch's wait after the step, whatever its outcome
};

const Path kPaths[] = {
    {"MK22", SimUpgrades::Component::Mk22, UPGRADE_XMEGA, UPGRADE_ERROR_XMEGA, 0x11, 0x12, 0x13, 8000, 3000, 2000, 0},
    {"FPGA", SimUpgrades::Component::Fpga, UPGRADE_FPGA, UPGRADE_ERROR_FPGA, 0x21, 0x22, 0x23, 90000, 3000, 2000,
     kAfterFpgaWaitMs},
    {"FX3", SimUpgrades::Component::Fx3, UPGRADE_FX3, UPGRADE_ERROR_FX3, 0x41, 0x42, 0x43, 60000, 2000, 1000, 0},
};

// The commands of any upgrade, which no other unit may see.
const QList<quint8> kUpgradeCommands{0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x41, 0x42, 0x43, 0x14, 0x15, 0xFE};

bool sawUpgrade(const SimulatedUnit &unit)
{
    for (quint8 id : unit.commandIds())
        if (kUpgradeCommands.contains(id))
            return true;
    return !unit.hidReports().isEmpty();
}

// The unit is away this long while the user restarts it into its DFU
// bootloader.
constexpr qint64 kDfuRestartMs = 5000;
constexpr qint64 kDfuWaitStepMs = 1000;
constexpr qint64 kDfuPauseBeforeStartMs = 1000;
constexpr qint64 kReconnectWaitMs = 2000;
constexpr int kReconnectTriesAfterDfu = 5;

} // namespace

class MatrixWorker : public TestWorker
{
public:
    using DoskCommsThread::batchRunning;
    using DoskCommsThread::lpcBootloaderOpen;
    using DoskCommsThread::runPass;
    using DoskCommsThread::runUpgradeBatch;
};

class TestFaultMatrix : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        f.reset(new WorkerFixture);
        Clock::setInstance(&tally);
        other = f->bus.addUnit(2541, 77);
        sim.reset(new SimUpgrades(f->unit));
        worker.reset(new MatrixWorker);
        QVERIFY(!f->open(*worker).isNull());
        WorkerFixture::identify(*worker, DOSK_CONTROLLER_MK22_512KB, DOSK_FIRMWARE_FPGA_BB3, kNewFirmware);
        worker->connectAttempts = 0;
        worker->writeSharedStamp(0);
        m_pDoskCommsThread = worker.get();
        tally.reset();
    }
    void cleanup()
    {
        m_pDoskCommsThread = nullptr;
        worker.reset();
        sim.reset();
        other.reset();
        f.reset();
    }

    // MK22, FPGA and FX3: the controller's own upgrade commands.
    void controllerPaths_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<qint64>("limitMs");
        for (int p = 0; p < 3; ++p) {
            const Path &path = kPaths[p];
            const qint64 quick = path.afterMs + kSlackMs;
            QTest::addRow("%s unplug at the first piece", path.name)
                << p << int(Fault::Unplug) << int(path.piece) << 0 << false << quick;
            QTest::addRow("%s unplug at a middle piece", path.name)
                << p << int(Fault::Unplug) << int(path.piece) << kPieces / 2 << false << quick;
            QTest::addRow("%s unplug at the last piece", path.name)
                << p << int(Fault::Unplug) << int(path.piece) << kPieces - 1 << false << quick;
            const struct {
                quint8 cmd;
                qint64 timeoutMs;
                const char *what;
            } commands[] = {{path.start, path.startMs, "start"},
                            {path.piece, path.pieceMs, "piece"},
                            {path.finish, path.finishMs, "finish"}};
            for (const auto &c : commands) {
                const qint64 limit = c.timeoutMs + quick;
                // The strict parser skips bytes before a frame: the upgrade
                // goes through whole.
                QTest::addRow("%s junk before the %s reply", path.name, c.what)
                    << p << int(Fault::JunkBeforeFrame) << int(c.cmd) << 0 << true << quick;
                // An MK22 may restart into its new firmware before it answers
                // the finish: an unreadable answer does not fail the upgrade.
                const bool unanswered = c.cmd == 0x13;
                QTest::addRow("%s oversize length in the %s reply", path.name, c.what)
                    << p << int(Fault::OversizeLength) << int(c.cmd) << 0 << unanswered << limit;
                QTest::addRow("%s babble for the %s reply", path.name, c.what)
                    << p << int(Fault::Babble) << int(c.cmd) << 0 << unanswered << limit;
            }
        }
    }
    void controllerPaths()
    {
        QFETCH(int, path);
        QFETCH(int, fault);
        QFETCH(int, cmd);
        QFETCH(int, after);
        QFETCH(bool, succeeds);
        QFETCH(qint64, limitMs);
        const Path &p = kPaths[path];
        f->unit->addFault(Fault(fault), 1, cmd, after);
        const QByteArray image = patterned(kImageBytes, path);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        DoskCommsThread::UpgradeRequest request{p.fileId, image, QStringLiteral("controller.bin")};
        worker->upgradeBatch({request});
        worker->runUpgradeBatch();

        QCOMPARE(done.count(), 1);
        const QList<QVariant> expected{succeeds, p.fileId, succeeds ? 0 : p.errorCode, 0};
        QCOMPARE(done.first(), expected);
        if (succeeds)
            QCOMPARE(sim->upload(p.component).image, image);
        QVERIFY2(tally.totalMs() <= limitMs, qPrintable(QStringLiteral("%1 ms").arg(tally.totalMs())));
        QVERIFY(!sawUpgrade(*other));
        QCOMPARE(worker->getUpgradeActionsPending(), quint32(0));
        QVERIFY(!worker->batchRunning);

        // Plugged back in (or restarted): its controller is found again.
        f->unit->clearFaults();
        f->unit->replug(SimulatedUnit::Form::Controller);
        QVERIFY(foundAgain());
    }

    // An LPC controller: sent to its HID bootloader with 0xFE, then erased
    // and written there. Pulled during the write it comes back in its
    // bootloader with nothing to boot, and is found there.
    void lpcBootloaderPath_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("backInBootloader");
        QTest::addColumn<qint64>("limitMs");
        const int reports = (kImageBytes + LpcHid::kPacketBytes - 1) / LpcHid::kPacketBytes;
        const qint64 quick = LpcHid::kSettleBeforeUpgradeMs + kSlackMs;
        const qint64 reply = kLpcBootloaderMs + quick;
        QTest::newRow("unplug at the first piece")
            << int(Fault::Unplug) << kLpcImageData << 0 << false << true << quick;
        QTest::newRow("unplug at a middle piece")
            << int(Fault::Unplug) << kLpcImageData << reports / 2 << false << true << quick;
        QTest::newRow("unplug at the last piece")
            << int(Fault::Unplug) << kLpcImageData << reports - 1 << false << true << quick;
        // No bootloader ever shows: the client looks for it for its time
        // limit, before the write and again to tell whether the unit is stuck.
        const qint64 bootloaderSought = 2 * (LpcHid::kOpenLimitMs + LpcHid::kOpenPauseMs);
        QTest::newRow("unplug at 0xFE")
            << int(Fault::Unplug) << 0xFE << 0 << false << false << quick + bootloaderSought;
        // The controller goes to its bootloader whatever became of its
        // reply, and the write there goes through.
        QTest::newRow("junk before the 0xFE reply")
            << int(Fault::JunkBeforeFrame) << 0xFE << 0 << true << false << reply;
        QTest::newRow("oversize length in the 0xFE reply")
            << int(Fault::OversizeLength) << 0xFE << 0 << true << false << reply;
        QTest::newRow("babble for the 0xFE reply") << int(Fault::Babble) << 0xFE << 0 << true << false << reply;
    }
    void lpcBootloaderPath()
    {
        QFETCH(int, fault);
        QFETCH(int, cmd);
        QFETCH(int, after);
        QFETCH(bool, succeeds);
        QFETCH(bool, backInBootloader);
        QFETCH(qint64, limitMs);
        WorkerFixture::identify(*worker, DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3, kLpcFirmware);
        f->unit->setControllerInfo(DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3);
        f->unit->addFault(Fault(fault), 1, cmd, after);
        const QByteArray image = patterned(kImageBytes, 7);
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        QSignalSpy recovery(worker.get(), &DoskCommsThread::promptRecoverBrickedBootloaderDevice);
        worker->upgradeBatch({DoskCommsThread::UpgradeRequest{UPGRADE_XMEGA, image, QStringLiteral("lpc.bin")}});
        worker->runUpgradeBatch();

        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first(), (QList<QVariant>{succeeds, int(UPGRADE_XMEGA),
                                                succeeds ? 0 : int(UPGRADE_ERROR_XMEGA), 0}));
        if (succeeds)
            QCOMPARE(f->unit->lpcImage(), image);
        QVERIFY2(tally.totalMs() <= limitMs, qPrintable(QStringLiteral("%1 ms").arg(tally.totalMs())));
        QVERIFY(!sawUpgrade(*other));
        QCOMPARE(worker->getUpgradeActionsPending(), quint32(0));
        QVERIFY(!worker->batchRunning);
        QVERIFY(!worker->lpcBootloaderOpen);

        f->unit->clearFaults();
        if (backInBootloader) {
            // Erased and half written: back in its bootloader, where the
            // worker finds it and offers the recovery.
            f->unit->replug(SimulatedUnit::Form::LpcBootloader);
            QVERIFY(passesUntil([this] { return worker->isLpcBootloaderConnected(); }));
            QVERIFY(worker->LpcDevice_useBrickedDeviceUI());
            QCOMPARE(recovery.count(), 1);
        } else {
            f->unit->replug(SimulatedUnit::Form::Controller);
            QVERIFY(foundAgain());
        }
    }

    // A controller through its DFU bootloader: the user restarts it there,
    // dfu-programmer erases, flashes and starts it. The cable is pulled
    // during each of the three steps. The tool speaks DFU itself, so no
    // reply of ours can be garbled on this path.
    void dfuPath_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<QList<QList<QVariant>>>("reports");
        QTest::addColumn<int>("backAs");
        QTest::addColumn<qint64>("limitMs");
        const qint64 appear = kDfuRestartMs + kDfuWaitStepMs + kSlackMs;
        const QList<QVariant> failed{false, int(UPGRADE_XMEGA_DFU), int(UPGRADE_ERROR_DFU_PROGRAMMING), 0};
        QTest::newRow("unplug at the erase") << QByteArray("erase") << QList<QList<QVariant>>{failed}
                                             << int(SimulatedUnit::Form::DfuBootloader) << appear;
        QTest::newRow("unplug at the flash") << QByteArray("flash") << QList<QList<QVariant>>{failed}
                                             << int(SimulatedUnit::Form::DfuBootloader) << appear;
        // Flashed whole: the start does not decide the upgrade, and the unit
        // that never came back is reported as lost.
        QTest::newRow("unplug at the start")
            << QByteArray("start")
            << QList<QList<QVariant>>{{true, int(UPGRADE_XMEGA_DFU), 0, 0},
                                      {false, int(UPGRADE_RECONNECT), int(UPGRADE_ERROR_NO_RECONNECT_AFTER_DFU), 0}}
            << int(SimulatedUnit::Form::Controller)
            << appear + kDfuPauseBeforeStartMs + kReconnectTriesAfterDfu * kReconnectWaitMs;
    }
    void dfuPath()
    {
        QFETCH(QByteArray, step);
        QFETCH(QList<QList<QVariant>>, reports);
        QFETCH(int, backAs);
        QFETCH(qint64, limitMs);
        DfuStandIn tool(step);
        QVERIFY(tool.ok);

        f->unit->restartAfter(0x14, SimulatedUnit::Form::DfuBootloader, kDfuRestartMs);
        // The cable is pulled as the step begins.
        const QString announced = step == "erase"   ? QStringLiteral("Erasing Controller\n")
                                  : step == "flash" ? QStringLiteral("Flashing Controller\n")
                                                    : QStringLiteral("Starting Controller\n");
        connect(worker.get(), &DoskCommsThread::sendDebugOutput, this, [this, announced](const QString &line) {
            if (line == announced)
                f->unit->unplug();
        });
        QSignalSpy done(worker.get(), &DoskCommsThread::upgradeFinished);
        const QByteArray hex(":020000040000FA\n:00000001FF\n");
        worker->upgradeBatch({DoskCommsThread::UpgradeRequest{UPGRADE_XMEGA_DFU, hex}});
        worker->runUpgradeBatch();
        disconnect(worker.get(), &DoskCommsThread::sendDebugOutput, this, nullptr);

        QList<QList<QVariant>> got;
        for (const QList<QVariant> &args : done)
            got.append(args);
        QCOMPARE(got, reports);
        QVERIFY2(tally.totalMs() <= limitMs, qPrintable(QStringLiteral("%1 ms").arg(tally.totalMs())));
        QVERIFY(!sawUpgrade(*other));
        QCOMPARE(worker->getUpgradeActionsPending(), quint32(0));
        QVERIFY(!worker->batchRunning);

        f->unit->clearRestarts();
        f->unit->replug(SimulatedUnit::Form(backAs));
        if (SimulatedUnit::Form(backAs) == SimulatedUnit::Form::DfuBootloader)
            QVERIFY(passesUntil([this] { return worker->getUsbCommsMode() == USB_COMMS_DFU; }));
        else
            QVERIFY(foundAgain());
    }

private:
    // Passes of the worker loop, as its thread runs them, until found holds.
    bool passesUntil(const std::function<bool()> &found)
    {
        for (int i = 0; i < kPassesToFindTheUnit; ++i) {
            if (found())
                return true;
            worker->runPass();
            Clock::instance().sleepMs(DoskCommsThread::kLoopWaitMs);
        }
        return found();
    }
    // The worker holds the unit's controller again.
    bool foundAgain()
    {
        return passesUntil([this] {
            return worker->isConnected() && f->bus.unitOf(worker->currentUsbHandle()) == f->unit
                   && worker->getUsbCommsMode() == USB_COMMS_CONTROLLER;
        });
    }

    WaitTally tally;
    std::unique_ptr<WorkerFixture> f;
    std::shared_ptr<SimulatedUnit> other;
    std::unique_ptr<SimUpgrades> sim;
    std::unique_ptr<MatrixWorker> worker;
};

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
