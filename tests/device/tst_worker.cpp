// The worker's requests, queries and thread lifecycle.
#include "workerfixture.h"

#include "device/vornaglue.h"

#include <QSignalSpy>
#include <QSemaphore>
#include <QThread>

#include <functional>

// Lets XmegaVer serve as a column type in flashSize. The macro has to stand outside any namespace,
// hence its place before the unnamed one.
Q_DECLARE_METATYPE(XmegaVer)

namespace {

// Makes every wait last far longer than a test may take, so a loop that is
// not woken by stopThread would still be waiting when the test gives up.
class SlowClock : public SystemClock
{
public:
    // Multiplying by 1000 turns milliseconds into seconds: a wait of 21 ms already outlasts the 20
    // s that a test allows.
    bool waitMs(QWaitCondition &cond, QMutex &mutex, qint64 ms) override
    {
        // Counted before the wait begins, so a value above 0 tells the test that the loop has come
        // as far as its wait.
        ++waits;
        return SystemClock::waitMs(cond, mutex, ms * 1000);
    }
    // Atomic because the worker's thread raises it while the test's thread polls it.
    std::atomic<int> waits{0};
};

// An upper limit in real time, not a delay: the waits that use it return as soon as their
// condition holds, so a large value costs time only when a test fails.
constexpr unsigned long kGenerousRealMs = 20000;

// A worker whose loop wait a test can stand in for.
class WakeWorker : public TestWorker
{
public:
    bool wiredPairingCancelled()
    {
        // The flag is shared with the worker's loop, so it is read under the same mutex.
        QMutexLocker l(&mutex);
        return wiredPairingCancel;
    }
    // Waits on the loop's condition as the loop does, runs request once the
    // wait has begun, and tells whether the wait was woken (a real second,
    // long enough on any machine).
    bool wokenBy(const std::function<void()> &request)
    {
        bool woken = false;
        QSemaphore holding;
        QThread *waiter = QThread::create([&] {
            QMutexLocker l(&mutex);
            // Released only once the mutex is held. Without this, the calling thread could lock
            // the mutex before the waiter had it and take that for a wait already begun.
            holding.release();
            // Gives false when the second runs out without a wake.
            woken = wakeCondition.wait(&mutex, 1000);
        });
        waiter->start();
        // The waiter lets go of mutex only inside its wait: once this thread
        // gets it, the wait has begun.
        holding.acquire();
        {
            // The inner scope hands the mutex back before the request runs; a request that locks
            // it itself would otherwise block for ever.
            QMutexLocker l(&mutex);
        }
        request();
        // Joining the thread makes its write to woken visible here, and keeps the locals it
        // captured by reference alive until it is done.
        waiter->wait();
        delete waiter;
        return woken;
    }
};

} // namespace

// Some tests use a bare worker on the test's own thread, call its request methods and read its
// fields directly, since no loop is there to consume the requests. Others start the loop of a
// RunningWorker and watch it through its signals, the simulated bus and unit, or a replaced clock
// or glue object.
class TestWorkerObject : public QObject
{
    Q_OBJECT
private slots:
    // A new fixture for each test, so bus counts, recorded commands and faults do not carry over.
    void init() { f.reset(new WorkerFixture); }
    void cleanup() { f.reset(); }

    void repeatedRequestIsOneWithTheLastValue()
    {
        TestWorker w;
        QSignalSpy kills(&w, &DoskCommsThread::killTaskWait);
        signed char a = 3, b = 5;
        // Requests are bits in a mask and the value has a field of its own, so asking twice leaves
        // one request holding the later value, 5. The kill signal is still sent both times.
        QVERIFY(w.setRegion(&a, false));
        QVERIFY(w.setRegion(&b, false));
        QCOMPARE(w.settingsRequestMask, quint64(SETTINGS_REQUEST_REGION));
        QCOMPARE(w.wantedRegion, qint8(5));
        QCOMPARE(kills.count(), 2);
        // The API variant adds a second bit beside the region bit instead of replacing it.
        QVERIFY(w.setRegion(&a, true));
        QCOMPARE(w.settingsRequestMask, quint64(SETTINGS_REQUEST_REGION | SETTINGS_REQUEST_REGION_VIA_API));
        QVERIFY(!w.setRegion(nullptr, false));
    }

    // Pins the bit of each request. Each row has a new worker and compares the whole mask, so a
    // request that sets a further bit fails too.
    void requestBits_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<quint64>("bit");
        QTest::newRow("osd name") << 0 << quint64(0x400);
        QTest::newRow("channels") << 1 << quint64(0x1000);
        QTest::newRow("ir key") << 2 << quint64(0x2000);
        QTest::newRow("console") << 3 << quint64(0x4000);
        QTest::newRow("fan") << 4 << quint64(0x8000);
        QTest::newRow("registration") << 5 << quint64(0x10000);
        QTest::newRow("scan for tx") << 6 << quint64(0x20000);
        QTest::newRow("select tx") << 7 << quint64(0x40000);
        QTest::newRow("audio phase") << 8 << quint64(0x80000);
        QTest::newRow("flash write") << 9 << quint64(0x400000);
        QTest::newRow("flash read") << 10 << quint64(0x800000);
        QTest::newRow("lut on") << 11 << quint64(0x8000000);
        QTest::newRow("lut off") << 12 << quint64(0x10000000);
        QTest::newRow("lut split") << 13 << quint64(0x20000000);
        QTest::newRow("lut upload") << 14 << quint64(0x40000000);
        // The hexadecimal literal is unsigned, so widening it to 64 bits gives bit 31 alone, with
        // no sign bits above it.
        QTest::newRow("quality") << 15 << quint64(0x80000000);
        // From this row on the bits lie above bit 31, and a mask or constant cut to 32 bits would
        // lose them.
        QTest::newRow("uplink") << 16 << quint64(0x100000000);
        QTest::newRow("wired pairing") << 17 << quint64(0x200000000);
        QTest::newRow("trace level") << 18 << quint64(0x800000000);
        QTest::newRow("trace mode") << 19 << quint64(0x1000000000);
        QTest::newRow("unpair") << 20 << quint64(0x2000000000);
        QTest::newRow("tcp") << 21 << quint64(0x8000000000);
    }
    void requestBits()
    {
        QFETCH(int, which);
        QFETCH(quint64, bit);
        TestWorker w;
        char name[] = "Name";
        unsigned char table[52] = {};
        unsigned char mode = 1;
        bool on = true;
        const QString text = QStringLiteral("radioside");
        unsigned char tcp[4] = {1, 2, 3, 4};
        switch (which) {
        case 0: w.setApiTxOsdName(name); break;
        case 1: w.setFrequencyChannels(table); break;
        case 2: w.setIrCommand(7); break;
        case 3: w.setSendStringCommand(text); break;
        case 4: w.setFanOperationMode(&mode); break;
        case 5: w.setPairingStartRegistration(); break;
        case 6: w.setPairingScanForTx(); break;
        case 7: w.setPairingSelectTx(); break;
        case 8: w.setAudioPhase(&mode); break;
        // A null argument still queues the request, as it does for the LUT upload and for the null
        // socket of the TCP request below.
        case 9: w.writeFPGAFilesystem(nullptr); break;
        case 10: w.readFPGAFilesystem(); break;
        case 11: w.setLoadedLUTOn(); break;
        case 12: w.setLoadedLUTOff(); break;
        case 13: w.setLoadedLUTSplitScreen(); break;
        case 14: w.uploadLUT(nullptr); break;
        case 15: w.setHighQualityMode(&mode); break;
        case 16: w.setUplinkMode(&on); break;
        case 17: w.setWiredPairingMode(0); break;
        case 18: w.setRadioTraceLevel(2); break;
        case 19: w.setRadioTraceMode(1); break;
        case 20: w.unpairAll(); break;
        case 21: w.setTcpClientRequest(nullptr, tcp, 4); break;
        }
        QCOMPARE(w.settingsRequestMask, bit);
        // The settings and upgrade masks are separate; a settings request must not start an
        // upgrade.
        QCOMPARE(w.upgradeRequestMask, quint64(0));
    }

    void tcpRequestIsBounded()
    {
        TestWorker w;
        QByteArray body(129, 'r');
        QVERIFY(w.setTcpClientRequest(nullptr, reinterpret_cast<unsigned char *>(body.data()), 128));
        QCOMPARE(w.tcpRequestLength, quint16(128));
        // Cleared by hand, as no loop takes the request, so that a bit set by the refused call
        // would show.
        w.settingsRequestMask = 0;
        // One byte over the limit of 128 is refused as a whole and not cut short: no request is
        // queued, and the length of the earlier one stays.
        QVERIFY(!w.setTcpClientRequest(nullptr, reinterpret_cast<unsigned char *>(body.data()), 129));
        QCOMPARE(w.settingsRequestMask, quint64(0));
        QCOMPARE(w.tcpRequestLength, quint16(128));
    }

    void osdNameRequestKeepsItsOwnField()
    {
        TestWorker w;
        // Copies 8 characters without a terminator, so the comparison below relies on the rest of
        // the field being zero in a new worker.
        memcpy(w.osdName, "FromUnit", 8);
        char longName[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"; // 40 characters
        QVERIFY(w.setApiTxOsdName(longName));
        // Of the 40 characters, the first 30 are kept, up to the small d.
        QCOMPARE(QByteArray(w.wantedOsdName, 30), QByteArray(longName, 30));
        // What the window reads is still what the unit holds, terminated.
        char out[31];
        memset(out, 'x', sizeof out);
        QVERIFY(w.getApiTxOsdName(out));
        QCOMPARE(QByteArray(out), QByteArray("FromUnit"));
        // A name that fills all 30 bytes leaves no zero in the field, so the getter has to write
        // the terminator itself.
        memcpy(w.osdName, longName, 30);
        QVERIFY(w.getApiTxOsdName(out));
        QCOMPARE(QByteArray(out), QByteArray(longName, 30));
    }

    void upgradeImagesAreCopies()
    {
        TestWorker w;
        auto image = std::make_unique<QByteArray>(1000, 'i');
        auto name = std::make_unique<QString>(QStringLiteral("controller.bin"));
        w.upgradeXmega(image.get(), name.get());
        // Changing and then destroying the originals shows that the worker holds its own data and
        // not the caller's pointers, which need to stay valid only during the call.
        image->fill('j');
        image.reset();
        name.reset();
        QCOMPARE(w.xmegaImage, QByteArray(1000, 'i'));
        QCOMPARE(w.xmegaImageName, QStringLiteral("controller.bin"));
        QByteArray fpga(10, 'f');
        w.upgradeFpga(&fpga);
        fpga.clear();
        QCOMPARE(w.fpgaImage.size(), 10);
        QCOMPARE(w.upgradeRequestMask, quint64(UPGRADE_XMEGA | UPGRADE_FPGA));
        // Bits 0 and 1 are the controller and FPGA uploads; the cancel below clears both together.
        QCOMPARE(w.getUpgradeActionsPending(), quint32(0x3));
        w.cancelUpgrade();
        QCOMPARE(w.getUpgradeActionsPending(), quint32(0));
    }

    void packedVersions()
    {
        TestWorker w;
        w.xmegaVersion = XmegaVer{2, 26, 1};
        // The major number is in the lowest byte: 2 gives 02, 26 gives 1A and 1 gives 01, read
        // from right to left.
        QCOMPARE(w.getXmegaVersion(), 0x011A02u);
        w.radioAppVersion = RadioAppVer{7, 8, 13};
        w.radioMacVersion.v[0] = 1;
        w.radioMacVersion.v[1] = 2;
        w.radioMacVersion.v[2] = 3;
        w.radioMacVersion.v[3] = 4;
        // The app version fills the low three bytes, 0D0807. The four MAC numbers follow above it
        // with v[0] lowest, 04030201, and the top byte stays 0.
        QCOMPARE(quint64(w.getRadioVersion()), 0x0004030201'0D0807ull);
    }

    // The window's timer advances only while the next value stays below the
    // total; the product of large values does not wrap round.
    void timerProgressAdvancesInOneStep()
    {
        TestWorker w;
        w.timerProgressStep = 10;
        w.timerProgressTotal = 35;
        QList<qint64> values;
        qint64 next = 0;
        qint64 total = 0;
        // The fourth step would give 40, which is not below 35, so the call returns false and
        // leaves the tick count at 3. The size limit only stops the test from looping for ever if
        // that refusal never comes.
        while (w.advanceTimerProgress(&next, &total) && values.size() < 10)
            values.append(next);
        QCOMPARE(values, (QList<qint64>{10, 20, 30}));
        QCOMPARE(total, qint64(35));
        QCOMPARE(w.timerProgressTicks, 3u);

        w.timerProgressTicks = 1;
        // The next value is 2 * 0x80000000 = 0x100000000, above the total. In 32 bits it would
        // wrap to 0, look smaller than the total and be accepted.
        w.timerProgressStep = 0x80000000u;
        w.timerProgressTotal = 0xFFFFFFFFu;
        QVERIFY(!w.advanceTimerProgress(&next, &total));
        QCOMPARE(w.timerProgressTicks, 1u);
    }

    void flashSize_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<XmegaVer>("version");
        QTest::addColumn<qint64>("bytes");
        // The first two rows differ only in the last version number, which places the change from
        // 8 MiB to 16 MiB exactly at 2.26.1. The other two models have 32 MiB whatever the
        // version.
        QTest::newRow("micro before 2.26.1") << 2541 << XmegaVer{2, 26, 0} << qint64(8 << 20);
        QTest::newRow("micro from 2.26.1") << 2541 << XmegaVer{2, 26, 1} << qint64(16 << 20);
        QTest::newRow("other vorna, old") << 2571 << XmegaVer{1, 0, 0} << qint64(32 << 20);
        QTest::newRow("other vorna, new") << 2511 << XmegaVer{3, 0, 0} << qint64(32 << 20);
    }
    void flashSize()
    {
        QFETCH(int, model);
        QFETCH(XmegaVer, version);
        QFETCH(qint64, bytes);
        TestWorker w;
        WorkerFixture::identify(w, 0, 0, version, model);
        QCOMPARE(w.get_flash_memory_size(), bytes);
    }

    void identityOverride()
    {
        TestWorker w;
        DoskModelInfo info;
        info.model = 2572;
        info.serialNumber = 7;
        w.setDoskIdentityOverride(&info, true);
        QCOMPARE(w.getDoskModelInfo().model, 2572);
        // Switching the override off with a null pointer leaves the identity set before in place;
        // it neither clears it nor reads the pointer.
        w.setDoskIdentityOverride(nullptr, false);
        QCOMPARE(w.getDoskModelInfo().model, 2572);
        // The model is shifted up by five decimal digits to make room for the serial number: 2572
        // and 7 become 257200007.
        QCOMPARE(w.LpcDevice_getModelSerialForUI(), qint64(2572) * 100000 + 7);
    }

    void stopBeforeStartDoesNothing()
    {
        TestWorker w;
        // A stop with nothing running must leave no mark; a stop flag left behind could end the
        // next run as soon as it started.
        w.stopThread();
        QVERIFY(!w.stopRequested);
        QSignalSpy starts(&w, &DoskCommsThread::threadStartRequested);
        w.startThread();
        QCOMPARE(starts.count(), 1);
        QVERIFY(w.running);
        QVERIFY(!w.stopRequested);
        // The same call takes effect now that the worker counts as running.
        w.stopThread();
        QVERIFY(w.stopRequested);
    }

    void usbLibraryFailureStillStops()
    {
        // With the library failing to start, the loop has to end by itself; stopThread is not
        // called in this test.
        f->bus.setInitResult(UsbError::Other);
        RunningWorker r;
        QSignalSpy stopped(&r.worker, &DoskCommsThread::threadStopped);
        r.worker.startThread();
        QVERIFY(r.thread.wait(kGenerousRealMs));
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!r.worker.running);
        // No successful init is left without its exit, even on this early way out.
        QCOMPARE(f->bus.initCount(), 0);
    }

    void stopWakesTheLoopAndReleasesTheUnit()
    {
        SlowClock slow;
        // The clock is global, so it is replaced before the worker's thread exists. The inner
        // scope ends the worker before the fixture's clock is put back and the local one is
        // destroyed.
        Clock::setInstance(&slow);
        {
            RunningWorker r;
            QSignalSpy stopped(&r.worker, &DoskCommsThread::threadStopped);
            QSignalSpy changes(&r.worker, &DoskCommsThread::connectionChange);
            QSignalSpy finished(&r.worker, &DoskCommsThread::upgradeFinished);
            QVERIFY(!f->open(r.worker).isNull());
            f->bus.exit(); // the fixture's own init; the loop makes its own
            QByteArray image(16, 'x');
            // Queued before the loop starts, so that there is an upgrade for the stop to report as
            // failed.
            r.worker.upgradeFx3(&image);
            r.worker.startThread();
            // Stopping earlier could catch the loop before its first wait, and the test would then
            // say nothing about waking it.
            QTRY_VERIFY_WITH_TIMEOUT(slow.waits.load() > 0, int(kGenerousRealMs));
            r.worker.stopThread();
            // Succeeds only if the stop cuts the stretched wait short. The signal counts are read
            // after this point, when the worker's thread can no longer add to them.
            QVERIFY(r.thread.wait(kGenerousRealMs));
            QCOMPARE(stopped.count(), 1);
            QCOMPARE(changes.count(), 1);
            QCOMPARE(changes.first().at(0).toBool(), false);
            // The pending upgrade is reported failed, the handle closed.
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.first().at(1).toInt(), int(UPGRADE_FX3));
            QCOMPARE(finished.first().at(2).toInt(), int(UPGRADE_ERROR_CONTROLLER_LOST));
            QCOMPARE(f->bus.openHandleCount(), 0);
            QCOMPARE(f->bus.initCount(), 0);
            QVERIFY(!r.worker.isConnected());
        }
        Clock::setInstance(&f->clock);
    }

    // A trace handle still open when the loop stops is ended by the worker.
    void stopEndsRadioTracing()
    {
        // The stubs return a fixed 1 and leave their output arguments alone; the one thing
        // measured is how often the shutdown is called.
        struct ShutdownGlue : VornaGlue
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
            void vorna_shutdown() override { ++shutdowns; }
            std::atomic<int> shutdowns{0};
        } glue;
        VornaGlue::setInstance(&glue);
        {
            RunningWorker r;
            r.worker.startThread();
            // The bus being initialised shows that the loop is running, so the zero below is taken
            // during the run and not before it.
            QTRY_VERIFY_WITH_TIMEOUT(f->bus.initCount() > 0, int(kGenerousRealMs));
            QCOMPARE(glue.shutdowns.load(), 0);
            QVERIFY(r.stop());
            // Exactly one call: the stop has to end the tracing, and must not do so twice.
            QCOMPARE(glue.shutdowns.load(), 1);
        }
        // The glue object is a local, so the global pointer to it is dropped before it goes out of
        // scope, and after the worker that used it has ended.
        VornaGlue::setInstance(nullptr);
    }

    void cancelWithNothingQueuedSendsBatchFinish()
    {
        RunningWorker r;
        WorkerFixture::identify(r.worker, 0, 0, XmegaVer{2, 40, 1});
        QVERIFY(!f->open(r.worker).isNull());
        f->bus.exit();
        r.worker.startThread();
        // Let the poll settle, so that only pings follow.
        QTRY_VERIFY_WITH_TIMEOUT(f->unit->commandIds().count(0x00) >= 2, int(kGenerousRealMs));
        // Forgets what the first poll sent, so the final comparison sees only what follows the
        // cancel.
        f->unit->clearRecords();
        r.worker.cancelUpgrade();
        QTRY_VERIFY_WITH_TIMEOUT(f->unit->commandIds().contains(0x15), int(kGenerousRealMs));
        r.worker.stopThread();
        // The thread is ended before the list is read, so the loop adds no more commands during
        // the check.
        QVERIFY(r.thread.wait(kGenerousRealMs));
        QList<quint8> ids = f->unit->commandIds();
        // Pings go on while the test waits and their number depends on timing. Without them, the
        // list must be a single 0x15 and nothing else.
        ids.removeAll(0x00);
        QCOMPARE(ids, QList<quint8>{0x15});
    }

    // The cancel only raises the flag that a running pairing tests: the loop
    // waiting for requests is not woken (a pairing request, for contrast, is).
    void cancelWiredPairingDoesNotWake()
    {
        WakeWorker w;
        QSignalSpy kills(&w, &DoskCommsThread::killTaskWait);
        // This case takes the full second, since no wake comes to end the wait early.
        QCOMPARE(w.wokenBy([&] { w.cancelWiredPairing(); }), false);
        QCOMPARE(kills.count(), 0);
        QCOMPARE(w.settingsRequestMask, quint64(0));
        QVERIFY(w.wiredPairingCancelled());
        // Shows that wokenBy does detect a wake; without this contrast the false result above
        // could come from a broken helper.
        QCOMPARE(w.wokenBy([&] { w.setPairingScanForTx(); }), true);
    }

    void cmdResponseCarriesItsBytes()
    {
        // The reply travels by value across the queued connection.
        TestWorker w;
        QByteArray got;
        QThread other;
        QObject receiver;
        // The receiver lives in the other thread, so the slot runs in that thread's event loop,
        // possibly long after emit has returned.
        receiver.moveToThread(&other);
        connect(&w, &DoskCommsThread::sendCmdResponse, &receiver,
                [&](QTcpSocket *, QByteArray data) { got = data; }, Qt::QueuedConnection);
        other.start();
        {
            QByteArray reply("\x01\x02\x03", 3);
            emit w.sendCmdResponse(nullptr, reply);
            // The queued call holds its own copy, so overwriting and then destroying the local
            // array must not change what arrives.
            reply.fill('z');
        }
        QTRY_COMPARE_WITH_TIMEOUT(got, QByteArray("\x01\x02\x03", 3), int(kGenerousRealMs));
        other.quit();
        // The thread has to be finished before the receiver, the thread object and the captured
        // array are destroyed at the end of the function.
        other.wait();
    }

private:
    std::unique_ptr<WorkerFixture> f;
};



QTEST_GUILESS_MAIN(TestWorkerObject)
#include "tst_worker.moc"
