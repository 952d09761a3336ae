// DFU programming through a stand-in dfu-programmer that records its calls.
#include "workerfixture.h"

#include <QSettings>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Each run appends its arguments to calls.txt beside the script before anything else, so a step
// that fails, hangs or crashes is still counted. $2 is the step name and, for flash, $4 is the hex
// file, copied because the caller's file may not outlive the run. exec replaces the shell with
// sleep, so killing the process leaves no sleeping child behind, and kill -SEGV ends the run by
// signal instead of by exit code.
const char kStandIn[] = R"(#!/bin/sh
here=$(dirname "$0")
echo "$*" >> "$here/calls.txt"
[ "$2" = flash ] && cp "$4" "$here/flashed.hex"
if [ "$2" = "$DFU_FAIL_STEP" ]; then exit 1; fi
if [ "$2" = "$DFU_HANG_STEP" ]; then exec sleep 600; fi
if [ "$2" = "$DFU_CRASH_STEP" ]; then kill -SEGV $$; fi
exit 0
)";

} // namespace

class TestDfu : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Runs before each test and each data row. The environment belongs to the whole process, so a
    // step chosen by an earlier row would otherwise still go wrong in the next one.
    void init()
    {
        f.reset(new WorkerFixture);
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
        QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
        settings.setValue(QStringLiteral("Settings/DfuToolsFolder"), dir->path());
        for (const char *v : {"DFU_FAIL_STEP", "DFU_HANG_STEP", "DFU_CRASH_STEP"})
            qunsetenv(v);
    }
    // Drops the whole Settings group, so no later run is pointed at the temporary folder, which is
    // deleted on the next line with the tool and its records.
    void cleanup()
    {
        QSettings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager")).remove(QStringLiteral("Settings"));
        dir.reset();
        f.reset();
    }

    // The folder exists but writeStandIn() is not called, so there is no tool to run. The worker
    // must return 1 with a single message and start nothing.
    void toolMissing()
    {
        TestWorker w;
        QSignalSpy log(&w, &DoskCommsThread::sendDebugOutput);
        QCOMPARE(w.dfuProgramXmega(QStringLiteral("/nowhere.hex")), 1);
        QCOMPARE(log.count(), 1);
        QVERIFY(log.first().at(0).toString().startsWith(QStringLiteral("dfup_dir does not exist\ndfup_abs_filename=")));
        QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("calls.txt"))));
    }

    // "calls" is how many times the tool runs before the worker stops: a failed erase ends it
    // after 1, a failed flash after 2.
    void steps_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("calls");
        QTest::newRow("all succeed") << QByteArray() << QByteArray() << 0 << 3;
        QTest::newRow("erase fails") << QByteArray("DFU_FAIL_STEP") << QByteArray("erase") << 1 << 1;
        QTest::newRow("flash fails") << QByteArray("DFU_FAIL_STEP") << QByteArray("flash") << 1 << 2;
        // By this point the image has been written, so a failed start does not change the result:
        // 0 after all three calls.
        QTest::newRow("start fails, still flashed") << QByteArray("DFU_FAIL_STEP") << QByteArray("start") << 0 << 3;
        // The sleep would end with status 0 after 600 seconds, so a result of 1 shows that the
        // worker gave up waiting by itself.
        QTest::newRow("flash hangs") << QByteArray("DFU_HANG_STEP") << QByteArray("flash") << 1 << 2;
        QTest::newRow("erase crashes") << QByteArray("DFU_CRASH_STEP") << QByteArray("erase") << 1 << 1;
    }
    void steps()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, step);
        QFETCH(int, result);
        QFETCH(int, calls);
        writeStandIn(true);
        if (!variable.isEmpty())
            qputenv(variable.constData(), step);
        TestWorker w;
        QSignalSpy log(&w, &DoskCommsThread::sendDebugOutput);
        const QString hex = dir->filePath(QStringLiteral("image.hex"));
        QCOMPARE(w.dfuProgramXmega(hex), result);
        const QStringList lines = readCalls();
        // Must come before the at() calls below, which need the entries to exist; QCOMPARE leaves
        // the test on a mismatch.
        QCOMPARE(lines.size(), calls);
        QCOMPARE(lines.at(0), QStringLiteral("atxmega128a4u erase"));
        if (calls > 1)
            QCOMPARE(lines.at(1), QStringLiteral("atxmega128a4u flash --suppress-bootloader-mem ") + hex);
        if (calls > 2)
            QCOMPARE(lines.at(2), QStringLiteral("atxmega128a4u start"));
        QStringList texts;
        for (const QList<QVariant> &a : log)
            texts.append(a.at(0).toString());
        const QStringList all{QStringLiteral("Erasing Controller\n"), QStringLiteral("Flashing Controller\n"),
                              QStringLiteral("Starting Controller\n")};
        // A message is sent for each step attempted, the failing one included: with 2 calls the
        // log holds Erasing and Flashing but not Starting.
        QCOMPARE(texts, all.mid(0, calls));
    }

    // The tool is present but has no execute permission, so the process cannot start. That gives
    // the same result 1 as a missing tool, and no call is recorded.
    void toolThatCannotStart()
    {
        writeStandIn(false);
        TestWorker w;
        QCOMPARE(w.dfuProgramXmega(dir->filePath(QStringLiteral("image.hex"))), 1);
        QVERIFY(readCalls().isEmpty());
    }

    void loopProgramsAUnitInItsDfuBootloader()
    {
        writeStandIn(true);
        f->unit->replug(SimulatedUnit::Form::DfuBootloader);
        RunningWorker r;
        QSignalSpy changes(&r.worker, &DoskCommsThread::connectionChange);
        QSignalSpy upgrades(&r.worker, &DoskCommsThread::upgradeFinished);
        QSignalSpy progress(&r.worker, &DoskCommsThread::upgradeProgess);
        QSignalSpy passes(&r.worker, &DoskCommsThread::updateRadioNoteLabelonAdvFwUpgrade);
        const QByteArray hex(":020000040000FA\n:00000001FF\n");
        // Requested before the thread starts, so the upgrade is already waiting when the loop
        // first finds the unit.
        r.worker.upgradeXmegaWithDFUProgrammer(&hex);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(upgrades.count(), 1, 20000);
        QCOMPARE(upgrades.first(), (QList<QVariant>{true, 0x40, 0, 0}));
        QCOMPARE(changes.first(), (QList<QVariant>{true, 3}));
        // The last progress report has done equal to total, here 28 of 28 bytes. The qlonglong
        // casts match the signal's argument type.
        QCOMPARE(progress.last(), (QList<QVariant>{qlonglong(hex.size()), qlonglong(hex.size()), 0x40}));
        // Lets the loop go round at least three more times with the unit still attached; without
        // that, the single connection change checked below would prove little.
        const int passesSoFar = passes.count();
        QTRY_VERIFY_WITH_TIMEOUT(passes.count() >= passesSoFar + 3, 20000);
        // Stopped before the remaining checks, so the worker can no longer add signals or change
        // its pending actions.
        QVERIFY(r.stop());
        QCOMPARE(changes.count(), 1); // reported once, not every pass
        QFile flashed(dir->filePath(QStringLiteral("flashed.hex")));
        QVERIFY(flashed.open(QIODevice::ReadOnly));
        QCOMPARE(flashed.readAll(), hex);
        QCOMPARE(r.worker.getUpgradeActionsPending(), 0u);
    }

    // Found in radio USB mode with a DFU upgrade pending, the unit is
    // restarted into its DFU bootloader as asked: the radio module leaving
    // keeps the upgrade, and the next pass programs it.
    void loopProgramsAfterRadioModeGivesWayToDfu()
    {
        writeStandIn(true);
        f->unit->replug(SimulatedUnit::Form::RadioUsb);
        RunningWorker r;
        QSignalSpy changes(&r.worker, &DoskCommsThread::connectionChange);
        QSignalSpy upgrades(&r.worker, &DoskCommsThread::upgradeFinished);
        // The user restarts the unit when the window asks.
        auto unit = f->unit;
        // A direct connection runs the lambda in the emitting thread, so the unit has changed form
        // before the worker goes on. A done value of -1 is the request to restart the unit.
        connect(&r.worker, &DoskCommsThread::upgradeProgess, this, [unit](qlonglong done, qlonglong, int id) {
            if (done == -1 && id == UPGRADE_XMEGA_DFU)
                unit->replug(SimulatedUnit::Form::DfuBootloader);
        }, Qt::DirectConnection);
        const QByteArray hex(":00000001FF\n");
        r.worker.upgradeXmegaWithDFUProgrammer(&hex);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(upgrades.count(), 1, 20000);
        QCOMPARE(upgrades.first(), (QList<QVariant>{true, 0x40, 0, 0}));
        QVERIFY(r.stop());
        QCOMPARE(changes.first(), (QList<QVariant>{true, int(USB_COMMS_RADIO)}));
        // Searched for instead of taken by position, so other changes may be reported between the
        // radio and DFU modes.
        QVERIFY(changes.contains(QList<QVariant>{true, int(USB_COMMS_DFU)}));
        QFile flashed(dir->filePath(QStringLiteral("flashed.hex")));
        QVERIFY(flashed.open(QIODevice::ReadOnly));
        QCOMPARE(flashed.readAll(), hex);
    }

    void loopReportsAFailedProgramming()
    {
        writeStandIn(true);
        // Set before the thread starts; the tool inherits it when the worker launches it.
        qputenv("DFU_FAIL_STEP", "flash");
        f->unit->replug(SimulatedUnit::Form::DfuBootloader);
        RunningWorker r;
        QSignalSpy upgrades(&r.worker, &DoskCommsThread::upgradeFinished);
        const QByteArray hex(":00000001FF\n");
        r.worker.upgradeXmegaWithDFUProgrammer(&hex);
        r.worker.startThread();
        QTRY_COMPARE_WITH_TIMEOUT(upgrades.count(), 1, 20000);
        QCOMPARE(upgrades.first(), (QList<QVariant>{false, 0x40, 3, 0}));
        QVERIFY(r.stop());
    }

private:
    // The file is closed before its permissions are set, so the whole script is on disk before
    // anyone runs it. Permissions are set outright, not added, so passing false leaves no execute
    // bit.
    void writeStandIn(bool executable)
    {
        QFile tool(dir->filePath(QStringLiteral("dfu-programmer")));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write(kStandIn);
        tool.close();
        QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            p |= QFile::ExeOwner;
        tool.setPermissions(p);
    }
    // One entry per run of the tool. A missing calls.txt means it never ran and gives an empty
    // list; skipping empty parts drops the piece after the last newline.
    QStringList readCalls()
    {
        QFile calls(dir->filePath(QStringLiteral("calls.txt")));
        if (!calls.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(calls.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::unique_ptr<WorkerFixture> f;
    std::unique_ptr<QTemporaryDir> dir;
};

// Runs with a QCoreApplication, so no display is needed. The .moc include is required because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDfu)
#include "tst_dfu.moc"
