// The worker loop on its own thread against the simulated bus: detection,
// reopening, the shared stamp, disconnects and the device-information poll.
#include "workerfixture.h"

#include "device/vornaglue.h"
#include "sim/simradio.h"

#include <QSignalSpy>

namespace {

// Upper bound in milliseconds for each polled wait. The QTRY macros return as soon as their
// condition holds, so a large value costs time only when a test fails.
constexpr int kWaitMs = 20000;

// The exact mask of the first report when no glue is installed. DEVICE_INFO_CONTROLLER_TYPE is
// also what a disconnect reports by itself, so the tests tell the two apart by comparing whole
// masks.
constexpr qlonglong kControllerItems = DEVICE_INFO_MODEL | DEVICE_INFO_XMEGA_VERSION | DEVICE_INFO_FPGA_VERSION
                                       | DEVICE_INFO_BLE_VERSION | DEVICE_INFO_CONTROLLER_TYPE;
// What the first report adds once a FakeGlue answers. It is compared by equality together with
// kControllerItems, so a new item read in the first pass has to be added to one of the two masks.
constexpr qlonglong kRadioItems = DEVICE_INFO_VORNA_VERSION | DEVICE_INFO_SIDE | DEVICE_INFO_REGION
                                  | DEVICE_INFO_MAX_RANGE | DEVICE_INFO_OSD_NAME | DEVICE_INFO_RADIO_MAC_VERSION;

// A radio reached through the glue, answering from fields.
class FakeGlue : public VornaGlue
{
public:
    // Counts the call before deciding whether to answer, so failed attempts are included in
    // versionCalls. On failure it returns 3 and leaves bytes and count untouched.
    int vorna_get_version(UsbHandle, quint8 *bytes, int *count) override
    {
        QMutexLocker l(&m);
        ++versionCalls;
        if (!answers)
            return 3;
        bytes[0] = 7;
        bytes[1] = 8;
        bytes[2] = 13;
        *count = 3;
        return 0;
    }
    // Takes no lock because it touches none of the shared fields.
    int vorna_get_side(UsbHandle, int *side) override
    {
        *side = 1;
        return 0;
    }
    // Records the id and drops the payload; the tests check which commands were written and how
    // often, not what they carried.
    int vorna_write_cmd(UsbHandle, quint16 id, const quint8 *, quint64, const QByteArray &,
                        const QByteArray &) override
    {
        QMutexLocker l(&m);
        writes.append(id);
        return 0;
    }
    // Looks in replies first, then falls back to the built-in answers. An id known to neither
    // still succeeds, with a length of 0.
    int vorna_read_cmd(UsbHandle, quint16 id, const quint8 *, quint64, quint8 *out, quint64 *outLen,
                       const QByteArray &, const QByteArray &) override
    {
        QMutexLocker l(&m);
        reads.append(id);
        // The choice below rests on contains(), not on the reply being non-empty, so a test can
        // insert an empty QByteArray and have it served in place of the built-in answer.
        QByteArray reply;
        if (replies.contains(id))
            reply = replies.value(id);
        else if (id == 0x57)
            reply = QByteArray("\x05", 1);
        else if (id == 0x14E)
            reply = QByteArray(48, '\0') + QByteArray("\xC4\x09", 2); // 2500
        else if (id == 0x15A)
            reply = QByteArray("Studio\tCam1XYZWV"); // 15 bytes, tab seventh
        // An empty reply copies nothing and sets the length to 0 while the call still returns 0.
        // The short-reply test relies on this: the read succeeds but brings no value.
        memcpy(out, reply.constData(), size_t(reply.size()));
        *outLen = quint64(reply.size());
        return 0;
    }

    // Guards the counters and lists below, which the worker's thread changes while the test thread
    // polls them.
    QMutex m;
    // Cleared by a test before startThread(), while no other thread is using the glue, so that
    // write needs no lock.
    bool answers = true;
    int versionCalls = 0;
    QList<quint16> writes;
    QList<quint16> reads;
    // Replies that replace the built-in ones, by radio API id.
    QHash<quint16, QByteArray> replies;

    // Takes the lock itself so that it can be polled inside a QTRY macro while the worker appends
    // to reads. Calling it with m already held would deadlock, as QMutex is not recursive by
    // default.
    int readsOf(quint16 id)
    {
        QMutexLocker l(&m);
        return reads.count(id);
    }
};

// The item mask is the first argument of deviceInfoChanged. The index must be below spy.count(),
// so callers wait for or check the count first.
qlonglong maskAt(const QSignalSpy &spy, int i)
{
    return spy.at(i).at(0).toLongLong();
}

} // namespace

// Each test attaches its spies before startThread(), so the first emission cannot be missed, and
// then waits on a spy count or on the simulated unit's command record. Checks that depend on
// nothing more arriving come after r.stop(), which itself causes a disconnect and therefore one
// more report when a device was connected.
class TestWorkerLoop : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row, so faults, records and units
    // set up by one row do not reach the next.
    void init() { f.reset(new WorkerFixture); }
    void cleanup()
    {
        // The installed glue is a local of the test that has just returned, so its address must be
        // withdrawn before another worker could call through it.
        VornaGlue::setInstance(nullptr);
        f.reset();
    }

    // Without a glue the first pass yields one report holding the controller's items and nothing
    // about the radio.
    void firstPassReadsTheControllerOnce()
    {
        // The bytes are taken low byte first: 02 28 becomes 0x2802, and the version expected below
        // is 0xFF2802, with 0xFF in the third byte.
        f->unit->setXmegaVersion(QByteArray::fromHex("0228"));
        RunningWorker r;
        QSignalSpy changes(&r.worker, &DoskCommsThread::connectionChange);
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        r.worker.startThread();
        // The connection is announced before the device information, so once the first report is
        // in, the connectionChange count can be compared without another wait.
        QTRY_COMPARE_WITH_TIMEOUT(info.count(), 1, kWaitMs);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(0).toBool(), true);
        QCOMPARE(changes.first().at(1).toInt(), int(USB_COMMS_CONTROLLER));
        QCOMPARE(maskAt(info, 0), kControllerItems);
        // Later passes only ping.
        QTRY_VERIFY_WITH_TIMEOUT(f->unit->commandIds().count(0x00) >= 4, kWaitMs);
        // Stopping first makes the counts below final. A total of two reports then shows that the
        // pinging passes in between emitted none.
        QVERIFY(r.stop());
        QCOMPARE(maskAt(info, 1), qlonglong(DEVICE_INFO_CONTROLLER_TYPE)); // the stop's disconnect
        QCOMPARE(info.count(), 2);
        QVERIFY(!f->unit->commandIds().contains(0x40)); // no USB bridge on these models
        // The values read stay available after the disconnect, which is why the getters can be
        // checked once the worker has stopped.
        QCOMPARE(r.worker.getDoskModelInfo().model, 2541);
        QCOMPARE(r.worker.getXmegaVersion(), 0xFF2802u);
        QCOMPARE(r.worker.getFpgaVersion(), 0x030201u);
        QCOMPARE(r.worker.getBleVersion(), quint16(0x0701));
    }

    void firstPassWithTheRadio()
    {
        // Declared before the worker, as is the device list, so both are destroyed after it and
        // outlive its use of their addresses.
        FakeGlue glue;
        VornaGlue::setInstance(&glue);
        QList<ConnectedDevice> devices;
        RunningWorker r;
        r.worker.connectedDevicesPtr = &devices;
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        QSignalSpy log(&r.worker, &DoskCommsThread::sendDebugOutput);
        r.worker.startThread();
        // Waits for the single report that covers controller and radio together; the mask
        // comparison fails if the radio's items came in a later one.
        QTRY_COMPARE_WITH_TIMEOUT(info.count(), 1, kWaitMs);
        QCOMPARE(maskAt(info, 0), kControllerItems | kRadioItems);
        QCOMPARE(r.worker.getDoskSide(), 1);
        // The version bytes 7, 8, 13 read low byte first give 0x0D0807. That value fills the low
        // 24 bits and appears a second time from bit 24 upwards.
        QCOMPARE(quint64(r.worker.getRadioVersion()), 0x000D0807'0D0807ull);
        short range = 0;
        r.worker.getMaxRange(&range);
        // The range sits at offset 48 of the 0x14E reply, low byte first: 0xC4 + 0x09 * 256 = 196
        // + 2304 = 2500.
        QCOMPARE(range, short(2500));
        char name[31];
        r.worker.getApiTxOsdName(name);
        // The tab at index 6 and the character at index 10 both come back as NUL, so
        // "Studio\tCam1..." turns into the two strings "Studio" and "Cam". Comparing 11 raw bytes
        // checks both terminators, which a C string comparison would not.
        QCOMPARE(QByteArray(name, 11), QByteArray("Studio\0Cam\0", 11));
        {
            // The inner scope releases the mutex before the next wait; held any longer, it would
            // block the worker in its next glue call and the pings would stop.
            QMutexLocker l(&glue.m);
            QCOMPARE(glue.writes, QList<quint16>{0x3EF});
        }
        QTRY_VERIFY_WITH_TIMEOUT(f->unit->commandIds().count(0x00) >= 3, kWaitMs);
        // With every item read in the first pass, the further passes seen through the pings have
        // nothing to report.
        QCOMPARE(info.count(), 1);
        QCOMPARE(log.count(), 1);
        QCOMPARE(log.first().at(0).toString(), QStringLiteral("Wired Pairing: Device Added\n"));
        QVERIFY(r.stop());
        QVERIFY(devices.isEmpty()); // emptied by the disconnect
    }

    // While the version read keeps failing, the worker retries it and asks the radio for nothing
    // else.
    void silentRadioBlocksTheRadioItems()
    {
        FakeGlue glue;
        glue.answers = false;
        VornaGlue::setInstance(&glue);
        RunningWorker r;
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        r.worker.startThread();
        // Seven reports ensure that indices 0 to 5, checked below, all date from before the stop,
        // whose disconnect appends a report with a different mask.
        QTRY_VERIFY_WITH_TIMEOUT(info.count() >= 7, kWaitMs);
        // Copies the counter out under the lock, so the polling below does not hold the mutex
        // between tries.
        const auto versionCalls = [&glue] {
            QMutexLocker l(&glue.m);
            return glue.versionCalls;
        };
        QTRY_VERIFY_WITH_TIMEOUT(versionCalls() >= 5, kWaitMs);
        QVERIFY(r.stop());
        // The version bit is present although the glue returned 3 each time, so in a report it
        // does not mean that a value was obtained.
        QVERIFY(maskAt(info, 0) & DEVICE_INFO_VORNA_VERSION);
        // Retries report early, then again at the end of the pass.
        for (int i = 1; i < 6; ++i)
            QCOMPARE(maskAt(info, i), qlonglong(DEVICE_INFO_VORNA_VERSION));
        QMutexLocker l(&glue.m);
        // Every fifth failed read resets the trace level. On a loaded machine
        // a pass-through switch can time out too, which counts as a failed
        // read without reaching the glue, so there can be more resets.
        QVERIFY(glue.writes.count(0x3EF) >= glue.versionCalls / 5);
        QVERIFY(glue.reads.isEmpty());
    }

    // With an identity supplied from outside, the worker neither reads the identity and type nor
    // turns to the radio, while the three firmware versions are still read.
    void identityOverrideSkipsIdentityAndType()
    {
        FakeGlue glue;
        VornaGlue::setInstance(&glue);
        RunningWorker r;
        DoskModelInfo given;
        given.model = 2541;
        // The full serial number is the model times 100000 plus the unit's own number, here
        // 254100042.
        given.serialNumber = 2541u * 100000u + 42u;
        r.worker.setDoskIdentityOverride(&given, true);
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(info.count(), 1, kWaitMs);
        // The model and controller type bits are missing compared with kControllerItems, because
        // those items were given rather than read.
        QCOMPARE(maskAt(info, 0),
                 qlonglong(DEVICE_INFO_XMEGA_VERSION | DEVICE_INFO_FPGA_VERSION | DEVICE_INFO_BLE_VERSION));
        QVERIFY(r.stop());
        const QList<quint8> ids = f->unit->commandIds();
        QVERIFY(!ids.contains(0x02));
        QVERIFY(!ids.contains(0x03));
        QMutexLocker l(&glue.m);
        // The glue is installed and would have answered, so a count of zero shows that the worker
        // did not ask, not that it had nobody to ask.
        QCOMPARE(glue.versionCalls, 0);
    }

    // Queues two upgrades and two settings, pulls the unit, and expects one combined report for
    // each kind instead of one per queued item.
    void unplugReportsPendingWorkOnce()
    {
        RunningWorker r;
        QSignalSpy changes(&r.worker, &DoskCommsThread::connectionChange);
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        QSignalSpy upgrades(&r.worker, &DoskCommsThread::upgradeFinished);
        QSignalSpy settings(&r.worker, &DoskCommsThread::setFinished);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(info.count(), 1, kWaitMs);
        // The video processor never answers its start, so a step the worker
        // may begin before the unplug cannot succeed.
        f->unit->addFault(Fault::Silence, -1, 0x21);
        const QByteArray image(64, 'i');
        r.worker.upgradeFpga(&image);
        r.worker.upgradeFx3(&image);
        r.worker.unpairAll();
        r.worker.setIrCommand(3);
        f->unit->unplug();
        QTRY_COMPARE_WITH_TIMEOUT(upgrades.count(), 1, kWaitMs);
        // The second argument is the mode that was lost: 1, the controller mode announced when the
        // connection was made.
        QCOMPARE(changes.at(1), (QList<QVariant>{false, 1}));
        // Either the unplug came first and the whole queue is reported lost,
        // or the worker had begun the video processor's step, whose failure
        // then ends the batch: one report either way, never one per item.
        const QList<QVariant> report = upgrades.first();
        QCOMPARE(report.at(0).toBool(), false);
        // 0x6 is the FPGA and FX3 requests combined in one mask, which identifies the case where
        // the unplug came before any step had begun.
        if (report.at(1).toInt() == 0x6) {
            QCOMPARE(report, (QList<QVariant>{false, 0x6, 31, 0}));
        } else {
            QCOMPARE(report.at(1).toInt(), int(UPGRADE_FPGA));
            QVERIFY(report.at(2).toInt() != 0);
        }
        // A second report would come from the worker's thread a little later, so the count is
        // checked again after a pause.
        QTest::qWait(100);
        QCOMPARE(upgrades.count(), 1);
        // Both settings requests are merged into the mask of a single setFinished.
        QCOMPARE(settings.count(), 1);
        QCOMPARE(settings.first().at(1).toLongLong(),
                 qlonglong(SETTINGS_REQUEST_UNPAIR_ALL | SETTINGS_REQUEST_IR_COMMAND));
        QCOMPARE(maskAt(info, info.count() - 1), qlonglong(DEVICE_INFO_CONTROLLER_TYPE));
        QVERIFY(!r.worker.isConnected());
    }

    // After losing an identified unit the worker makes seven attempts to get that same unit back,
    // and then accepts another one.
    void reopensOnlyTheSameUnitSevenTimes()
    {
        RunningWorker r;
        QSignalSpy changes(&r.worker, &DoskCommsThread::connectionChange);
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(info.count(), 1, kWaitMs);
        // Another of the same model is there when the identified unit
        // leaves, so every reopen meets it however slow this thread is.
        auto other = f->bus.addUnit(2541, 43);
        f->bus.removeUnit(f->unit);
        // The first connection is already in the spy, so the condition asks for a later entry that
        // reports a connection.
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() > 1 && changes.last().at(0).toBool(), kWaitMs);
        // The poll after the connection reads the new unit's identity.
        QTRY_COMPARE_WITH_TIMEOUT(r.worker.getDoskModelInfo().serialNumber, 2541u * 100000u + 43u, kWaitMs);
        QVERIFY(r.stop());
        const QList<quint8> ids = other->commandIds();
        const int firstPing = ids.indexOf(0x00);
        // indexOf() gives -1 when no ping was sent and 0 when the ping came first; either would
        // mean that no identity check came before it.
        QVERIFY(firstPing > 0);
        // A reopen reads the identity with 0x02 and turns the unit down without pinging it.
        // Cutting the list at the first ping leaves out the 0x02 sent by the poll after the
        // connection was accepted.
        QCOMPARE(ids.mid(0, firstPing).count(0x02), 7);
    }

    void sameUnitReturnsBySerial()
    {
        RunningWorker r;
        QSignalSpy changes(&r.worker, &DoskCommsThread::connectionChange);
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(info.count(), 1, kWaitMs);
        // Plugged back in on the worker's thread as it reports the loss, so
        // the unit is there for its first reopen however slow this thread is.
        // Once only: the stop's own disconnect must not clear the records.
        bool replugged = false;
        connect(&r.worker, &DoskCommsThread::connectionChange, &r.worker,
                [&](bool on) {
                    if (on || replugged)
                        return;
                    replugged = true;
                    // Cleared before the unit reappears, so the record holds just the commands
                    // sent after its return.
                    f->unit->clearRecords();
                    f->unit->replug(SimulatedUnit::Form::Controller);
                },
                Qt::DirectConnection);
        f->unit->unplug();
        // Three changes are expected: connected, lost, connected again.
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() > 2 && changes.last().at(0).toBool(), kWaitMs);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
        QVERIFY(r.stop());
        // Found by its serial number: no ping before the identity read.
        // (The stop may come before the next pass's ping.)
        const QList<quint8> ids = f->unit->commandIds();
        // This must be checked first: without a 0x02, indexOf() gives -1 and mid(0, -1) takes the
        // whole list, so the next line would test something else.
        QVERIFY(ids.contains(0x02));
        QVERIFY(!ids.mid(0, ids.indexOf(0x02)).contains(0x00));
    }

    // A stamp from the recent past delays the search: no unit may be opened until 24 seconds after
    // it.
    void recentStampKeepsTheSearchBack()
    {
        // Ten seconds in the past on the fixture's clock, so with a start at T the opening may not
        // come before T + 14.
        const qint64 stamp = f->clock.epochSeconds() - 10;
        qint64 openedAt = 0;
        {
            RunningWorker r;
            r.worker.writeSharedStamp(quint32(stamp));
            // The direct connection samples the clock on the worker's thread at the moment of
            // opening. A queued one would add this thread's delay and could let an early opening
            // pass.
            connect(&r.worker, &DoskCommsThread::connectionChange, &r.worker,
                    [&](bool on) {
                        if (on && !openedAt)
                            openedAt = f->clock.epochSeconds();
                    },
                    Qt::DirectConnection);
            r.worker.startThread();
            QTRY_VERIFY_WITH_TIMEOUT(openedAt != 0, kWaitMs);
            QVERIFY(r.stop());
            // Reset once the worker has stopped, so that this stamp does not hold back the search
            // of a worker started later.
            r.worker.writeSharedStamp(0);
        }
        QVERIFY(openedAt >= stamp + 24);
    }

    // A unit whose descriptor cannot be read is passed over, and the search goes on to the next
    // one.
    void unreadableDescriptorHidesNoOtherUnit()
    {
        f->bus.removeUnit(f->unit);
        // Added ahead of the good unit, with a different model, so the model number read at the
        // end tells which of the two was opened.
        auto broken = f->bus.addUnit(2541, 1);
        broken->addFault(Fault::DescriptorUnreadable, kFaultForever);
        auto good = f->bus.addUnit(2571, 2);
        RunningWorker r;
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(info.count(), 1, kWaitMs);
        QVERIFY(r.stop());
        QCOMPARE(r.worker.getDoskModelInfo().model, 2571);
        QVERIFY(broken->commandIds().isEmpty());
    }

    // The claim fails once and a later attempt succeeds. The handle count after the stop covers
    // the failed attempt too, so a handle left open by it would show.
    void claimFailureMovesOn()
    {
        f->unit->addFault(Fault::ClaimFails, 1);
        RunningWorker r;
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(info.count(), 1, kWaitMs);
        QVERIFY(r.stop());
        QCOMPARE(f->bus.openHandleCount(), 0);
        QCOMPARE(f->bus.resetCount(f->unit), 0);
    }

    // Opening never resets a device: a failed claim may be another running
    // instance's unit, and the DFU bootloader (the controller's ids) is the
    // DFU tool's, not a controller to open.
    void openingResetsNothing_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("claimRefused");
        QTest::addColumn<int>("open");
        using Form = SimulatedUnit::Form;
        QTest::newRow("controller, any, claim refused") << int(Form::Controller) << true << 0;
        QTest::newRow("controller, by serial, claim refused") << int(Form::Controller) << true << 1;
        QTest::newRow("DFU bootloader, any") << int(Form::DfuBootloader) << false << 0;
        QTest::newRow("DFU bootloader, by serial") << int(Form::DfuBootloader) << false << 1;
        QTest::newRow("radio module, claim refused") << int(Form::RadioUsb) << true << 2;
    }
    // The open column selects the call: 0 opens any controller, 1 opens by serial number, 2 opens
    // the radio module.
    void openingResetsNothing()
    {
        QFETCH(int, form);
        QFETCH(bool, claimRefused);
        QFETCH(int, open);
        f->unit->replug(SimulatedUnit::Form(form));
        if (claimRefused)
            f->unit->addFault(Fault::ClaimFails, 1);
        // This worker's thread is not started. The open functions run directly on the test thread,
        // so the test brings the bus up itself and shuts it down at the end.
        TestWorker w;
        f->bus.init();
        bool opened = true;
        // The DFU bootloader rows use these same ids, so a match on vendor and product id is not
        // enough to open a device.
        if (open == 0)
            opened = w.open_device_with_vid_pid_any(0x03EB, 0x2FDE);
        else if (open == 1)
            opened = w.open_device_with_vid_pid_serialnumber(0x03EB, 0x2FDE, f->unit->serialNumber());
        else
            opened = w.open_device_with_vid_pid_radio();
        QVERIFY(!opened);
        QCOMPARE(f->bus.resetCount(f->unit), 0);
        QCOMPARE(f->bus.openHandleCount(), 0);
        // An empty record shows that the refusal came before any command was sent.
        QVERIFY(f->unit->commandIds().isEmpty());
        f->bus.exit();
    }

    // Upgrades queued before the start are failed together when the search finds nothing, instead
    // of waiting for a unit to appear.
    void nothingOnTheBusFailsPendingUpgrades()
    {
        f->bus.removeUnit(f->unit);
        RunningWorker r;
        QSignalSpy changes(&r.worker, &DoskCommsThread::connectionChange);
        QSignalSpy upgrades(&r.worker, &DoskCommsThread::upgradeFinished);
        const QByteArray image(8, 'x');
        r.worker.upgradeFpga(&image);
        r.worker.upgradeXmega(&image, nullptr);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(upgrades.count(), 1, kWaitMs);
        // 0x3 is the FPGA and Xmega requests in one mask. The code is 4 here, against 31 when a
        // connected controller is unplugged with work queued.
        QCOMPARE(upgrades.first(), (QList<QVariant>{false, 0x3, 4, 0}));
        QVERIFY(r.stop());
        QCOMPARE(upgrades.count(), 1);
        QCOMPARE(changes.count(), 0); // the mode was 0 already
    }

    // A unit present only as its LPC bootloader is offered for recovery but does not count as
    // connected.
    void unitInItsLpcBootloader()
    {
        f->unit->replug(SimulatedUnit::Form::LpcBootloader);
        // The arguments come back further down: 42 and 2541 form the serial number 254100042, and
        // 3 is the controller type.
        f->unit->setLpcIdentity(42, 3, 2541);
        RunningWorker r;
        QSignalSpy changes(&r.worker, &DoskCommsThread::connectionChange);
        QSignalSpy refresh(&r.worker, &DoskCommsThread::updateFirmwareUpgradeForLPCBootloader);
        QSignalSpy prompt(&r.worker, &DoskCommsThread::promptRecoverBrickedBootloaderDevice);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(prompt.count(), 1, kWaitMs);
        QCOMPARE(refresh.count(), 1);
        // Unlike an empty bus, a bootloader does produce a connectionChange, with connected false
        // and mode 0.
        QCOMPARE(changes.first(), (QList<QVariant>{false, 0}));
        QVERIFY(r.worker.isLpcBootloaderConnected());
        QVERIFY(r.worker.LpcDevice_useBrickedDeviceUI());
        QCOMPARE(r.worker.LpcDevice_getModelSerialForUI(), qint64(2541) * 100000 + 42);
        QCOMPARE(r.worker.getDoskModelInfo().controllerType, 3);
        QVERIFY(!r.worker.isConnected());
        QVERIFY(r.stop());
        QCOMPARE(f->bus.openHidCount(), 0);
        // Compared again after the stop: the user is prompted once, however many passes saw the
        // bootloader.
        QCOMPARE(prompt.count(), 1);
    }

    // With a recovery already pending, the bootloader is opened again and the outcome is
    // upgradeFailed, not another prompt to the user.
    void recoveryReopensTheLpcBootloader()
    {
        f->unit->replug(SimulatedUnit::Form::LpcBootloader);
        RunningWorker r;
        // Set while the thread is not yet running, so the first pass starts out in the middle of a
        // recovery.
        r.worker.connectAttempts = 0;
        r.worker.lpcRecoveryPending = true;
        QSignalSpy failed(&r.worker, &DoskCommsThread::upgradeFailed);
        QSignalSpy prompt(&r.worker, &DoskCommsThread::promptRecoverBrickedBootloaderDevice);
        QSignalSpy refresh(&r.worker, &DoskCommsThread::updateFirmwareUpgradeForLPCBootloader);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kWaitMs);
        QVERIFY(r.worker.isLpcBootloaderConnected());
        QVERIFY(r.stop());
        QCOMPARE(refresh.count(), 1);
        QCOMPARE(prompt.count(), 0);
        QCOMPARE(f->bus.openHidCount(), 0);
    }

    // A BLE version that cannot be read is asked for four times and then dropped, so that it does
    // not hold up the poll for good.
    void bleGivenUpAfterFourFailures()
    {
        // The unit does have a version, so the 0 expected at the end means that no reply got
        // through.
        f->unit->setBleVersion(QByteArray::fromHex("0203"));
        f->unit->addFault(Fault::DropReply, kFaultForever, 0x4D);
        RunningWorker r;
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        r.worker.startThread();
        QTRY_VERIFY_WITH_TIMEOUT(f->unit->commandIds().count(0x4D) >= 4, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(info.count() >= 2, kWaitMs);
        // Waits for more passes after the fourth attempt; without them the exact count of 4 below
        // could not rule out a fifth.
        QTRY_VERIFY_WITH_TIMEOUT(f->unit->commandIds().count(0x00) >= 6, kWaitMs);
        QVERIFY(r.stop());
        QVERIFY(!(maskAt(info, 0) & DEVICE_INFO_BLE_VERSION));
        // Giving up is reported as well: the second report carries the BLE bit although the
        // version stays 0, so a listener learns that the item is settled.
        QCOMPARE(maskAt(info, 1), qlonglong(DEVICE_INFO_BLE_VERSION));
        QCOMPARE(f->unit->commandIds().count(0x4D), 4);
        QCOMPARE(r.worker.getBleVersion(), quint16(0));
    }

    // The radio module on its own USB connection is announced as mode 2, and pending work is
    // failed on unplug just as in controller mode.
    void radioModuleInItsOwnMode()
    {
        f->unit->replug(SimulatedUnit::Form::RadioUsb);
        RunningWorker r;
        QSignalSpy changes(&r.worker, &DoskCommsThread::connectionChange);
        QSignalSpy upgrades(&r.worker, &DoskCommsThread::upgradeFinished);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, kWaitMs);
        QCOMPARE(changes.first(), (QList<QVariant>{true, 2}));
        QCOMPARE(r.worker.getUsbCommsMode(), int(USB_COMMS_RADIO));
        const QByteArray image(8, 'x');
        r.worker.upgradeRadioMac(&image);
        f->unit->unplug();
        QTRY_COMPARE_WITH_TIMEOUT(upgrades.count(), 1, kWaitMs);
        // 0x10 is the radio MAC upgrade. The code is 30 here, where the controller's unplug gives
        // 31.
        QCOMPARE(upgrades.first(), (QList<QVariant>{false, 0x10, 30, 0}));
        QCOMPARE(changes.at(1), (QList<QVariant>{false, 2}));
        QVERIFY(r.stop());
    }

    // firstMask is the first report and laterMask each one after it up to the stop. A laterMask of
    // -1 means that no such report may come.
    void radioModePoll_data()
    {
        QTest::addColumn<bool>("sideKnown");
        QTest::addColumn<qlonglong>("firstMask");
        QTest::addColumn<qlonglong>("laterMask");
        QTest::newRow("side known") << true
                                    << qlonglong(DEVICE_INFO_SIDE | DEVICE_INFO_RADIO_APP_VERSION
                                                 | DEVICE_INFO_FREQ_CHANNELS | DEVICE_INFO_REGION
                                                 | DEVICE_INFO_RADIO_MAC_VERSION)
                                    << qlonglong(DEVICE_INFO_SIDE);
        // Without a side the channel table is not asked for, and later passes
        // report nothing.
        QTest::newRow("side unreadable")
            << false << qlonglong(DEVICE_INFO_RADIO_APP_VERSION | DEVICE_INFO_REGION | DEVICE_INFO_RADIO_MAC_VERSION)
            << qlonglong(-1);
    }
    void radioModePoll()
    {
        QFETCH(bool, sideKnown);
        QFETCH(qlonglong, firstMask);
        QFETCH(qlonglong, laterMask);
        f->unit->replug(SimulatedUnit::Form::RadioUsb);
        SimRadio radio(f->unit);
        radio.setSide(2);
        // Far more zero answers than the test has passes, so the side stays unknown throughout.
        if (!sideKnown)
            radio.setSideZeroAnswers(1000000);
        radio.setAppVersion(QByteArray::fromHex("07080d"));
        radio.setStorageCell(0x76, QByteArray(28, '\x11'));
        radio.setStorageCell(1, QByteArray("\x05", 1));
        radio.setMemory(0x0010, QByteArray::fromHex("01020304"));
        RunningWorker r;
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        // The worker emits this signal as it goes round, so the test uses it to count passes,
        // including those that report nothing.
        QSignalSpy passes(&r.worker, &DoskCommsThread::updateRadioNoteLabelonAdvFwUpgrade);
        r.worker.startThread();
        QTRY_VERIFY_WITH_TIMEOUT(info.count() >= 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(passes.count() >= 5, kWaitMs);
        // The low 24 bits hold the application version, 07 08 0d read as 0x0D0807. Above them
        // stands 0xFF030201: the first three bytes stored at 0x0010, low byte first, under a top
        // byte of 0xFF.
        QCOMPARE(quint64(r.worker.getRadioVersion()), 0x00FF030201'0D0807ull);
        signed char region = 0;
        r.worker.getRegion(&region);
        QCOMPARE(region, (signed char)5);
        QCOMPARE(r.worker.getDoskSide(), sideKnown ? 2 : 0);
        QVERIFY(r.stop());
        QCOMPARE(maskAt(info, 0), firstMask);
        // The last report is the stop's disconnect.
        QCOMPARE(maskAt(info, info.count() - 1), qlonglong(DEVICE_INFO_CONTROLLER_TYPE));
        // Skips the first report and the stop's. When laterMask is -1 there are just those two, so
        // the loop body does not run and the marker is not compared with a real mask.
        for (int i = 1; i < info.count() - 1; ++i)
            QCOMPARE(maskAt(info, i), laterMask);
        if (laterMask < 0)
            QCOMPARE(info.count(), 2);
        else
            QVERIFY(info.count() >= 4);
        // The identity is never read in this mode.
        QVERIFY(!f->unit->commandIds().contains(0x02));
    }

    // A unit found only as its LPC bootloader and then plugged in again as a
    // working controller: the bootloader state ends and the controller is
    // found at once, without an upgrade or a restart of the application.
    void lpcBootloaderStateEndsWhenTheBootloaderLeaves()
    {
        f->unit->replug(SimulatedUnit::Form::LpcBootloader);
        RunningWorker r;
        QSignalSpy prompts(&r.worker, &DoskCommsThread::promptRecoverBrickedBootloaderDevice);
        QSignalSpy passes(&r.worker, &DoskCommsThread::updateRadioNoteLabelonAdvFwUpgrade);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(prompts.count(), 1, kWaitMs);
        QVERIFY(r.worker.isLpcBootloaderConnected());
        // The passes are counted as the worker reports the controller.
        QAtomicInt passesWhenFound = -1;
        connect(&r.worker, &DoskCommsThread::connectionChange, this, [&](bool on, int mode) {
            // Swaps only while the value is still -1, so a later reconnection cannot overwrite the
            // pass count of the first one.
            if (on && mode == USB_COMMS_CONTROLLER)
                passesWhenFound.testAndSetOrdered(-1, passes.count());
        }, Qt::DirectConnection);
        // Taken before the replug. If 5 passes had been made by then, the controller must be
        // reported by the time the count is 7.
        const int before = passes.count();
        f->unit->replug(SimulatedUnit::Form::Controller);
        QTRY_VERIFY_WITH_TIMEOUT(passesWhenFound.loadAcquire() >= 0, kWaitMs);
        QVERIFY2(passesWhenFound.loadAcquire() <= before + 2, qPrintable(QString::number(passesWhenFound - before)));
        QVERIFY(!r.worker.isLpcBootloaderConnected());
        QVERIFY(!r.worker.LpcDevice_useBrickedDeviceUI());
        QVERIFY(r.stop());
    }

    // A radio reply shorter than the field it should hold is a failed read:
    // the item stays unread (the window keeps showing it as being retrieved)
    // and is asked for again on the next passes.
    void shortRadioRepliesAreNoValues_data()
    {
        // The region needs one byte. The range occupies bytes 48 and 49 of its reply, so it needs
        // 50, and the 49-byte row delivers just its low half.
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qlonglong>("item");
        QTest::newRow("region, no byte") << 0x57 << QByteArray() << qlonglong(DEVICE_INFO_REGION);
        QTest::newRow("range, no bytes") << 0x14E << QByteArray() << qlonglong(DEVICE_INFO_MAX_RANGE);
        QTest::newRow("range, 48 bytes") << 0x14E << QByteArray(48, '\x01') << qlonglong(DEVICE_INFO_MAX_RANGE);
        QTest::newRow("range, 49 bytes") << 0x14E << QByteArray(49, '\x01') << qlonglong(DEVICE_INFO_MAX_RANGE);
    }
    void shortRadioRepliesAreNoValues()
    {
        QFETCH(int, id);
        QFETCH(QByteArray, reply);
        QFETCH(qlonglong, item);
        FakeGlue glue;
        // Inserted before the worker starts, so the first read already gets the short reply.
        glue.replies.insert(quint16(id), reply);
        VornaGlue::setInstance(&glue);
        RunningWorker r;
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        r.worker.startThread();
        // Three reads of the same id show that the item is asked for again and not settled by the
        // first short reply.
        QTRY_VERIFY_WITH_TIMEOUT(glue.readsOf(quint16(id)) >= 3, kWaitMs);
        // Starts at the opposite of the expected result, as range starts at -1, so the checks
        // below pass only if the getters write their output.
        bool regionReady = true;
        r.worker.getRegionReadyFlag(&regionReady);
        short range = -1;
        r.worker.getMaxRange(&range);
        QVERIFY(r.stop());
        // Checked after the stop over the complete list of reports, so one sent late with this
        // item would be found too.
        for (const QList<QVariant> &args : info)
            QVERIFY(!(args.at(0).toLongLong() & item));
        if (item == DEVICE_INFO_REGION)
            QVERIFY(!regionReady);
        else
            QCOMPARE(range, short(0));
    }

    // In radio USB mode a MAC version reply of two bytes is no version.
    void radioModeShortMacReply()
    {
        f->unit->replug(SimulatedUnit::Form::RadioUsb);
        SimRadio radio(f->unit);
        radio.setSide(2);
        radio.setAppVersion(QByteArray::fromHex("07080d"));
        // Answers the MAC version request with a well-formed frame holding two bytes, so it is the
        // length of the content that is tested and not a broken frame.
        radio.setRawAnswer(0x1D, {SimRadio::replyFrame(0x1D, QByteArray::fromHex("0102"))});
        RunningWorker r;
        QSignalSpy info(&r.worker, &DoskCommsThread::deviceInfoChanged);
        r.worker.startThread();
        QTRY_VERIFY_WITH_TIMEOUT(radio.commandIds().contains(0x1D), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(info.count() >= 3, kWaitMs);
        // Shifting out the 24 bits of the application version leaves the MAC part, which must
        // still be 0.
        QCOMPARE(quint64(r.worker.getRadioVersion()) >> 24, 0ull);
        QVERIFY(r.stop());
        for (const QList<QVariant> &args : info)
            QVERIFY(!(args.at(0).toLongLong() & DEVICE_INFO_RADIO_MAC_VERSION));
    }

    // A DFU upgrade requested before the start cannot go ahead when the device found is the radio
    // module, so it ends with a failure and does not stay queued.
    void radioModeWithDfuPendingGivesUp()
    {
        f->unit->replug(SimulatedUnit::Form::RadioUsb);
        RunningWorker r;
        QSignalSpy progress(&r.worker, &DoskCommsThread::upgradeProgess);
        QSignalSpy upgrades(&r.worker, &DoskCommsThread::upgradeFinished);
        // The Intel HEX end-of-file record on its own, 12 characters long; that length is the
        // total expected in the first progress signal.
        const QByteArray hex(":00000001FF\n");
        r.worker.upgradeXmegaWithDFUProgrammer(&hex);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(upgrades.count(), 1, kWaitMs);
        QCOMPARE(progress.first(), (QList<QVariant>{qlonglong(-1), qlonglong(hex.size()), 0x40}));
        QCOMPARE(upgrades.first(), (QList<QVariant>{false, 0x40, 1, 0}));
        QVERIFY(r.stop());
    }

private:
    // Holds the simulated bus, the unit and the clock. The workers are locals of the tests and are
    // gone before cleanup() releases it.
    std::unique_ptr<WorkerFixture> f;
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWorkerLoop)
#include "tst_workerloop.moc"
