// The LPC ROM bootloader client against the simulated bootloader.
#include "workerfixture.h"

#include "device/lpchid.h"

#include <QSignalSpy>

// Runs the bootloader client's static functions and the worker's own search against a simulated
// unit replugged as an LPC bootloader, then compares return values with the HID reports the unit
// recorded. Each case gets a fresh fixture and worker, and the worker is published through the
// global m_pDoskCommsThread, so stop and cancel requests on it can reach the client. Faults are
// armed on the unit before the call they should disturb. The pacing cases also replace the
// process-wide clock and transport, and put the fixture's back before they assert. Declaring Fault
// as a metatype lets the refusal rows carry it in a data column.
Q_DECLARE_METATYPE(Fault)

namespace {

// Time that passes only when the code waits: a loop that never pauses
// shows up as one that takes no time at all.
class SteppingClock : public Clock
{
public:
    qint64 nowMs() override { return m_now.loadAcquire(); }
    void sleepMs(qint64 ms) override { m_now.fetchAndAddOrdered(int(ms)); }
    bool waitMs(QWaitCondition &, QMutex &, qint64 ms) override
    {
        // Charges the full wait and reports a timeout, which is what false means for
        // QWaitCondition::wait. The condition and mutex are left alone, so a wake-up from another
        // thread cannot shorten the wait.
        m_now.fetchAndAddOrdered(int(ms));
        return false;
    }

private:
    QAtomicInt m_now{0};
};

// Counts the HID opens the worker tries.
class CountingBus : public SimulatedBus
{
public:
    HidHandle hidOpen(quint16 vendorId, quint16 productId) override
    {
        // Counted before forwarding, so tries that find no device are included.
        opens.fetchAndAddOrdered(1);
        return SimulatedBus::hidOpen(vendorId, productId);
    }
    QAtomicInt opens{0};
};

} // namespace

class TestLpcHid : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        f.reset(new WorkerFixture);
        f->unit->replug(SimulatedUnit::Form::LpcBootloader);
        worker.reset(new TestWorker);
        m_pDoskCommsThread = worker.get();
    }
    void cleanup()
    {
        // Checked while the fixture still exists: every case, including the refused upgrades, must
        // have closed the HID handles it opened.
        QCOMPARE(f->bus.openHidCount(), 0);
        // Cleared before the worker is destroyed so the global does not dangle. The worker then
        // goes before the fixture it was built on.
        m_pDoskCommsThread = nullptr;
        worker.reset();
        f.reset();
    }

    // With no bootloader on the bus the client's open and the worker's search
    // pause between tries and end at their time limits, or at once on Stop
    // (and the client's on Cancel).
    void opensArePacedAndBounded_data()
    {
        QTest::addColumn<bool>("search");
        QTest::addColumn<bool>("stop");
        QTest::newRow("client") << false << false;
        QTest::newRow("client, stopped") << false << true;
        QTest::newRow("client, cancelled") << false << true;
        QTest::newRow("search") << true << false;
        QTest::newRow("search, stopped") << true << true;
    }
    void opensArePacedAndBounded()
    {
        QFETCH(bool, search);
        QFETCH(bool, stop);
        CountingBus bus;
        UsbTransport::setInstance(&bus);
        SteppingClock clock;
        Clock::setInstance(&clock);
        // The row's name picks the route: "cancelled" calls cancelUpgrade(), any other row sets
        // stopRequested. Renaming that row would silently turn it into a second stop case.
        if (stop && QByteArray(QTest::currentDataTag()).contains("cancelled"))
            worker->cancelUpgrade();
        else
            worker->stopRequested = stop;
        const bool found = search ? worker->open_NXP_bootloader_device(true) : LpcHid::lpcHid_checkForNxpBootloaderDevice();
        const qint64 elapsed = clock.nowMs();
        // Restored before the first assertion, because a failing QVERIFY returns at once and would
        // leave both globals pointing at the dead locals bus and clock.
        Clock::setInstance(&f->clock);
        UsbTransport::setInstance(&f->bus);
        QVERIFY(!found);
        const int limit = search ? LpcHid::kSearchLimitMs : LpcHid::kOpenLimitMs;
        if (stop) {
            // One open may slip in before the request is noticed, but no time may pass, so not
            // even one pause is allowed.
            QVERIFY(bus.opens.loadAcquire() <= 1);
            QCOMPARE(elapsed, qint64(0));
        } else {
            // The last pause may begin just before the limit, hence one pause of overrun.
            QVERIFY2(elapsed >= limit && elapsed <= limit + LpcHid::kOpenPauseMs, qPrintable(QString::number(elapsed)));
            // One try at time zero, one after each pause and one to spare: a limit ten pauses long
            // allows 12 opens.
            QVERIFY(bus.opens.loadAcquire() <= limit / LpcHid::kOpenPauseMs + 2);
        }
    }

    void identity()
    {
        f->unit->setLpcIdentity(42, 3, 2541);
        DoskModelInfo info;
        LpcHid::lpcHid_readDeviceInfo(&info);
        QCOMPARE(info.serialNumber, 42u);
        QCOMPARE(info.hardwareRevision, quint8(3));
        QCOMPARE(info.model, 2541);
        // The identity block on the wire: read 24 bytes from 0x7FE00.
        QCOMPARE(f->unit->hidReports().first().left(16), QByteArray::fromHex("0100" "0c00" "03000002" "00fe0700" "18000000"));

        // Drops the answer to one 0x03 command, the byte at offset 4 of the report compared above.
        f->unit->addFault(Fault::HidNoAnswer, 1, 0x03);
        // Stale values are left in info, so the zeros below prove that a failed read clears it
        // instead of leaving the old identity.
        info.serialNumber = 7;
        LpcHid::lpcHid_readDeviceInfo(&info);
        QCOMPARE(info.model, 0);
        QCOMPARE(info.serialNumber, 0u);
    }

    void upgradeWritesBlocksAndRestarts_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("dataLengths");
        QTest::newRow("100 bytes") << 100 << QList<int>{32, 32, 32, 4};
        // An exact multiple must not be followed by an empty data report.
        QTest::newRow("multiple of 32") << 64 << QList<int>{32, 32};
        QTest::newRow("below one block") << 5 << QList<int>{5};
    }
    void upgradeWritesBlocksAndRestarts()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, dataLengths);
        QByteArray image(size, '\0');
        // Seven is odd, so no byte value repeats within 256 bytes, and a swapped or duplicated
        // block shows up in the image comparison.
        for (int i = 0; i < size; ++i)
            image[i] = char(i * 7);
        QSignalSpy progress(worker.get(), &DoskCommsThread::upgradeProgess);
        QVERIFY(LpcHid::lpcHid_runLpcFwUpgrade(image.constData(), image.size()));
        QCOMPARE(f->unit->lpcImage(), image);
        QVERIFY(f->unit->lpcErased());
        QCOMPARE(f->unit->protocolErrors(), QStringList());
        QList<int> lengths;
        QList<quint8> commands;
        for (const QByteArray &r : f->unit->hidReports()) {
            // Reports have a fixed size: 4 header bytes and room for 32 of data. A short tail
            // still fills a whole report, and its true length is in bytes 2 and 3, low byte first:
            // the 4-byte tail of 100 carries 04 00.
            QCOMPARE(r.size(), 36);
            if (r[0] == 2)
                lengths.append(quint8(r[2]) | quint8(r[3]) << 8);
            else
                commands.append(quint8(r[4]));
        }
        QCOMPARE(lengths, dataLengths);
        // Exactly one erase, one write and one final 0x0B, in that order; the data reports belong
        // to the single write command.
        QCOMPARE(commands, (QList<quint8>{0x02, 0x04, 0x0B}));
        // Whole blocks only, so a short tail is not counted: 100 bytes give 0/100, 0/3, 3/3,
        // 100/100, and 5 bytes give 0/5, 0/0, 0/0, 5/5. Progress consumers must therefore accept a
        // total of zero.
        const int blocks = size / 32;
        QStringList seen;
        for (const QList<QVariant> &args : progress)
            seen.append(QStringLiteral("%1/%2/%3").arg(args[0].toLongLong()).arg(args[1].toLongLong()).arg(args[2].toInt()));
        const QStringList expected{QStringLiteral("0/%1/1").arg(size), QStringLiteral("0/%1/1").arg(blocks),
                                   QStringLiteral("%1/%1/1").arg(blocks), QStringLiteral("%1/%1/1").arg(size)};
        QCOMPARE(seen, expected);
        // The reset sent it back to its controller.
        QTRY_COMPARE(f->unit->form(), SimulatedUnit::Form::Controller);
    }

    void refusals_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("tag");
        QTest::newRow("erase refused") << Fault::LpcRejectCommand << 0x02;
        QTest::newRow("write refused") << Fault::LpcRejectCommand << 0x04;
        // Refusing the image is not tied to one command byte, so the fault matches any.
        QTest::newRow("image refused") << Fault::LpcRejectImage << kAnyCommand;
        QTest::newRow("erase unanswered") << Fault::HidNoAnswer << 0x02;
    }
    void refusals()
    {
        QFETCH(Fault, fault);
        QFETCH(int, tag);
        f->unit->addFault(fault, 1, tag);
        const QByteArray image(70, 'x');
        QVERIFY(!LpcHid::lpcHid_runLpcFwUpgrade(image.constData(), image.size()));
        // The unit stays in its bootloader: no reset went out.
        QCOMPARE(f->unit->form(), SimulatedUnit::Form::LpcBootloader);
    }

    void busyWritesAreRetried()
    {
        // Five busy results are armed for a 40-byte image, which needs two data blocks. Skipping a
        // busy block instead of resending it would make the stored image differ.
        f->unit->addFault(Fault::HidBusy, 5);
        const QByteArray image(40, 'b');
        QVERIFY(LpcHid::lpcHid_runLpcFwUpgrade(image.constData(), image.size()));
        QCOMPARE(f->unit->lpcImage(), image);
    }

    void nothingToWrite()
    {
        // A null image with a length and a valid pointer with length zero are separate guards;
        // both must refuse before the erase, so no report goes out.
        QVERIFY(!LpcHid::lpcHid_runLpcFwUpgrade(nullptr, 10));
        QVERIFY(!LpcHid::lpcHid_runLpcFwUpgrade("x", 0));
        QVERIFY(f->unit->hidReports().isEmpty());
    }

    void resetAcknowledgement()
    {
        f->unit->addFault(Fault::LpcBadResetAck, 1);
        QVERIFY(!LpcHid::lpcHid_doResetCommand());
        // Puts the unit back in its bootloader whatever the first reset did to it. The fault was
        // armed once, so this second reset gets a proper acknowledgement.
        f->unit->replug(SimulatedUnit::Form::LpcBootloader);
        QVERIFY(LpcHid::lpcHid_doResetCommand());
    }

    void absentBootloader()
    {
        f->unit->replug(SimulatedUnit::Form::Controller);
        QVERIFY(!LpcHid::lpcHid_checkForNxpBootloaderDevice());
        QVERIFY(!LpcHid::lpcHid_doResetCommand());
        DoskModelInfo info;
        // A planted value shows that a null handle yields a cleared model, not an untouched one.
        info.model = 9;
        LpcHid::lpcHid_getDeviceInfo(HidHandle{}, &info);
        QCOMPARE(info.model, 0);
    }

private:
    std::unique_ptr<WorkerFixture> f;
    std::unique_ptr<TestWorker> worker;
};

QTEST_GUILESS_MAIN(TestLpcHid)
#include "tst_lpchid.moc"
