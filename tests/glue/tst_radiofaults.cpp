// The Vorna radio upgrade under the faults a cable, the controller and the
// radio can give, through the batch as the window posts it: the cable pulled
// at the first, a middle and the last piece of the burn, a garbled reply to
// each of the controller's radio-upgrade commands, and a radio that stops
// answering during the burn. Each row checks the one failure reported, the
// time spent waiting, that the other unit on the bus saw nothing, that the
// worker is clean for the next unit, and that the unit is found again.
#include "gluefixture.h"

#include "radio/rirbuilder.h"
#include "sim/waittally.h"

#include <QTemporaryDir>

namespace {

constexpr quint8 kCmdWrap = 0x95;
constexpr quint8 kCmdUpgradeStart = 0x3E;
constexpr quint8 kCmdUpgradeEnd = 0x34;
constexpr int kPassesToFindTheUnit = 30;
// The designed waits of a radio upgrade: a clean one waits about 25 s (the
// radio's restarts, the library's pauses); a cable pulled late in the burn
// leaves the library to wait out its retries, about 45 s.
constexpr qint64 kLimitMs = 60000;

QByteArray image(int size, int seed)
{
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 29 + seed * 5) ^ (i >> 7));
    return bytes;
}

QByteArray rirFile()
{
    RirBuilder rir;
    rir.add(0, 1, image(2000, 1)).add(1, 1, image(1500, 2));
    rir.add(0, 2, image(1000, 3)).add(1, 2, image(900, 4));
    return rir.build();
}

enum class Kind { Clean, Unplug, Garble, RadioDies };

// Where the burn's pieces fall among the 0x95 frames of a clean upgrade.
struct Burn
{
    int before = 0; // 0x95 frames before the first piece
    int pieces = 0;
};

} // namespace

class TestRadioFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Clean upgrades show where the burn's frames fall; a retry on a
        // loaded machine adds frames, so the fewest of two runs counts.
        for (int i = 0; i < 2; ++i) {
            QList<quint8> ids;
            QVERIFY(run(Kind::Clean, 0, 0, &ids));
            const int start = ids.indexOf(kCmdUpgradeStart);
            const int end = ids.lastIndexOf(kCmdUpgradeEnd);
            QVERIFY(start >= 0 && end > start);
            const int pieces = int(std::count(ids.begin() + start, ids.begin() + end, kCmdWrap));
            if (i == 0 || pieces < burn.pieces) {
                burn.before = int(std::count(ids.begin(), ids.begin() + start, kCmdWrap));
                burn.pieces = pieces;
            }
        }
        QVERIFY(burn.pieces > 4);
    }

    void radioPath_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<int>("piece"); // -1 first, 0 middle, 1 last
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("unplug at the first piece") << int(Kind::Unplug) << int(Fault::Unplug) << 0 << -1 << false;
        QTest::newRow("unplug at a middle piece") << int(Kind::Unplug) << int(Fault::Unplug) << 0 << 0 << false;
        QTest::newRow("unplug at the last piece") << int(Kind::Unplug) << int(Fault::Unplug) << 0 << 1 << false;
        QTest::newRow("radio stops answering mid-burn") << int(Kind::RadioDies) << 0 << 0 << 0 << false;
        for (quint8 cmd : {kCmdUpgradeStart, kCmdUpgradeEnd}) {
            // The burn is done when 0x34 is sent; its result is not used.
            const bool burnt = cmd == kCmdUpgradeEnd;
            // The strict parser skips bytes before a frame.
            QTest::addRow("junk before the 0x%02x reply", cmd)
                << int(Kind::Garble) << int(Fault::JunkBeforeFrame) << int(cmd) << 0 << true;
            QTest::addRow("oversize length in the 0x%02x reply", cmd)
                << int(Kind::Garble) << int(Fault::OversizeLength) << int(cmd) << 0 << burnt;
            QTest::addRow("babble for the 0x%02x reply", cmd)
                << int(Kind::Garble) << int(Fault::Babble) << int(cmd) << 0 << burnt;
        }
    }
    void radioPath()
    {
        QFETCH(int, kind);
        QFETCH(int, fault);
        QFETCH(int, cmd);
        QFETCH(int, piece);
        QFETCH(bool, succeeds);
        int after = 0;
        if (Kind(kind) == Kind::Unplug || Kind(kind) == Kind::RadioDies) {
            cmd = kCmdWrap;
            after = burn.before + (piece < 0 ? 0 : piece > 0 ? burn.pieces - 1 : burn.pieces / 2);
        }
        QVERIFY(run(Kind(kind), fault, cmd, nullptr, after, succeeds));
    }

private:
    // One radio upgrade through the batch with the fault given; the checks
    // of every row. ids: the controller commands of the run.
    bool run(Kind kind, int fault, int cmd, QList<quint8> *ids, int after = 0, bool succeeds = true)
    {
        bool ok = false;
        runChecked(kind, fault, cmd, ids, after, succeeds, &ok);
        return ok;
    }
    void runChecked(Kind kind, int fault, int cmd, QList<quint8> *ids, int after, bool succeeds, bool *ok)
    {
        WaitTally tally; // outlives the fixture, which uses the clock as it ends
        GlueFixture f;
        Clock::setInstance(&tally);
        std::shared_ptr<SimulatedUnit> other = f.bus.addUnit(2541, 77);
        f.worker.connectAttempts = 0;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("RadioDualUpgradeTempFile.rir"));
        const QByteArray file = rirFile();
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        if (kind == Kind::Unplug || kind == Kind::Garble)
            f.unit->addFault(Fault(fault), 1, cmd, after);
        if (kind == Kind::RadioDies)
            f.radio->stopAnsweringAfterWrites(after + 1);

        QSignalSpy finished(&f.worker, &DoskCommsThread::upgradeFinished);
        f.worker.upgradeRadioDual(path, &file);
        f.worker.runUpgradeBatch();
        if (ids)
            *ids = f.controllerCommands();

        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), succeeds);
        QCOMPARE(finished.first().at(1).toInt(), int(UPGRADE_RADIO_DUAL));
        if (succeeds) {
            QCOMPARE(f.radio->radio().rirVersion(), RirBuilder().version);
        } else {
            const int code = finished.first().at(2).toInt();
            QVERIFY2(code >= 16 && code <= 28, qPrintable(QString::number(code)));
        }
        QVERIFY2(tally.totalMs() <= kLimitMs, qPrintable(QStringLiteral("%1 ms").arg(tally.totalMs())));
        QVERIFY(other->commandIds().isEmpty());
        QCOMPARE(f.worker.getUpgradeActionsPending(), quint32(0));
        QVERIFY(!f.worker.batchRunning);
        QVERIFY(!f.worker.dualUpgradeRunning);
        QVERIFY(!vorna_uart().IsOpen());

        // Plugged back in: its controller is found again.
        f.unit->clearFaults();
        f.radio->stopAnsweringAfterWrites(-1);
        f.unit->replug(SimulatedUnit::Form::Controller);
        bool found = false;
        for (int i = 0; i < kPassesToFindTheUnit && !found; ++i) {
            f.worker.runPass();
            Clock::instance().sleepMs(DoskCommsThread::kLoopWaitMs);
            found = f.worker.isConnected() && f.bus.unitOf(f.worker.currentUsbHandle()) == f.unit;
        }
        QVERIFY(found);
        *ok = true;
    }

    Burn burn;
};

QTEST_GUILESS_MAIN(TestRadioFaults)
#include "tst_radiofaults.moc"
