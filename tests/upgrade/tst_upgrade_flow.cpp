// Upgrade starts through the advanced page and the wizard, what each row's
// bar, the total and the result boxes show as the worker reports, cancel,
// the retry question and the recovery of a unit found in its LPC bootloader.
// The worker's reports are emitted from the test where the worker itself
// would report them.

#include "upgradefixture.h"

#include <QProgressDialog>
#include <QSignalSpy>
#include <QStackedWidget>

#include "ui/originadoskresetlupdatedialog.h"

using namespace upgradetest;

namespace {

// The tests use this as the expected batch total whenever the controller of the standard package
// is the only component queued, so it has to equal the length of that package's controller image.
// The bootloader test builds the same 64 KiB image again to compare it with what was written.
const qint64 kControllerBytes = 64 * 1024;
const qint64 kRadioBytes = 128 * 1024;

// Builds an image with fixed builder arguments and lets the worker's own size function measure it.
// The expected total is therefore in the unit the worker counts in, which need not be the 262144
// raw bytes of the image. The arguments must match the video processor image in the standard
// package, or the totals drift apart.
qint64 fpgaCountedBytes()
{
    const QByteArray fpga = PackageBuilder::image(256 * 1024, 2, true);
    return DoskCommsThread::dude_fpga_get_size(fpga.constData(), fpga.size());
}

} // namespace

// Drives one window per test. Most tests queue a batch through the buttons and then emit the
// worker's signals themselves; the LPC bootloader test lets the worker do the work against a
// simulated unit. After each hand-made report the first check is a QTRY one, which runs the event
// loop until the window has reacted, and the plain checks behind it read the state that is then
// settled.
class TstUpgradeFlow : public QObject
{
    Q_OBJECT

    std::unique_ptr<UpgradeFixture> f;

    // Asks the window each time instead of keeping a pointer, because init() replaces the fixture,
    // and with it the window, for every test and every data row.
    DoskCommsThread *worker() const { return f->window->commsWorker(); }
    QProgressDialog *dialog() const { return f->window->sharedProgressDialog(); }
    // Gives null when the dialog has no button at all. The cancel test relies on that: a null
    // result is its proof that a second cancel cannot be pressed.
    QPushButton *dialogCancelButton() const { return dialog()->findChild<QPushButton *>(); }

    // Ticks the given rows and presses the button of the advanced page. It does not untick other
    // rows, and a click on a disabled button does nothing in Qt, so a package has to be loaded
    // first. All rows are ticked before the single click, which makes them one batch.
    void startAdvanced(std::initializer_list<int> rows)
    {
        for (int row : rows)
            f->box(row)->setChecked(true);
        f->widget<QPushButton>("upgradeBtn")->click();
    }

private slots:
    void initTestCase() { prepareProcess(); }

    // Clears what outlives a fixture before the next window is built: the temporary radio image,
    // the cached download and the package data held outside the window. A leftover temporary file
    // would let a later existence check pass for the wrong reason, and a leftover cache could be
    // loaded at the next connection.
    void init()
    {
        QFile::remove(updatesdialog::radioDualTempFilePath());
        QFile::remove(cachePath());
        forgetPackage();
        f.reset(new UpgradeFixture);
        f->build();
        f->plugUnit();
    }

    // Qt Test calls this after every test and data row, also after a failed one, so the window is
    // gone before the next init() touches the files and the package state.
    void cleanup() { f.reset(); }

    // Ticked controller and video processor: queued in order, their bars and
    // the total follow the reports, and the last success ends the batch.
    void advancedUpgradeFromStartToResult()
    {
        f->loadStandardPackage();
        // The batch reaches the worker whole, with one wake: a worker woken
        // by the controller alone would run it as a batch of its own.
        QSignalSpy wakes(worker(), &DoskCommsThread::killTaskWait);
        // The spy is already listening at this point, so a wake sent from inside the click is
        // counted too.
        startAdvanced({updatesdialog::FW_ROW_CONTROLLER, updatesdialog::FW_ROW_VIDEO_PROCESSOR});
        // A box at this point would mean that the start was refused. Its text becomes the failure
        // message, so a broken start says why.
        QVERIFY2(f->prompter.shown.isEmpty(), qPrintable(f->shownTexts().join('\n')));
        QCOMPARE(wakes.count(), 1);
        // The mask looks at the two lowest bits only: both must be set, and nothing is said here
        // about higher ones.
        QCOMPARE(worker()->getUpgradeActionsPending() & 0x3u, 0x3u);
        const qint64 total = kControllerBytes + fpgaCountedBytes();
        QCOMPARE(qint64(f->window->batchBytesTotal()), total);
        QVERIFY(dialog()->isVisible());
        QCOMPARE(dialog()->windowTitle(), QStringLiteral("Firmware Upgrade Status"));
        QCOMPARE(dialog()->labelText(), QStringLiteral("Initializing firmware upgrade process..."));
        QVERIFY(f->statusPage().endsWith(QLatin1String("Upgrade Status - upgrade process has started.\n")));

        // A report of zero bytes done means that the component is being prepared. The window
        // answers with a maximum of 0, which Qt draws as a busy bar without a percentage, and with
        // the word "Initializing" in place of the byte counts.
        emit worker()->upgradeProgess(0, kControllerBytes, UPGRADE_XMEGA);
        QTRY_COMPARE(f->bar(updatesdialog::FW_ROW_CONTROLLER)->maximum(), 0);
        QCOMPARE(dialog()->labelText(),
                 QStringLiteral("Initializing Controller component upgrade...\n(Total upgrade progress: 0.0%)"));

        // 32768 of 65536 bytes is 50 on the row's own scale, and the maximum has to return from 0
        // to 100 or the bar would stay busy.
        emit worker()->upgradeProgess(kControllerBytes / 2, kControllerBytes, UPGRADE_XMEGA);
        QTRY_COMPARE(f->bar(updatesdialog::FW_ROW_CONTROLLER)->value(), 50);
        QCOMPARE(f->bar(updatesdialog::FW_ROW_CONTROLLER)->maximum(), 100);
        // The total divides by the bytes of the whole batch, not of the running component. Half of
        // the controller is thus less than 50 % here, since the video processor's bytes are in the
        // divisor as well.
        const double half = double(kControllerBytes / 2) * 100.0 / double(total);
        QCOMPARE(dialog()->labelText(), QStringLiteral("Upgrading Controller component (32768 / 65536)")
                                            + QString::asprintf("\n(Total upgrade progress: %0.1f%%)", half));

        // The first of two results must not end the batch. It adds a Status line and a waiting
        // text, while the dialog stays open and no result box appears.
        emit worker()->upgradeFinished(true, UPGRADE_XMEGA, 0, 0);
        QTRY_VERIFY(f->statusPage().endsWith(
            QLatin1String("Upgrade Status - Controler firmware upgrade completed successfully.\n")));
        QVERIFY(dialog()->isVisible());
        QVERIFY(dialog()->labelText().startsWith(QLatin1String("Initializing next upgrade phase... please wait...")));
        QVERIFY(f->prompter.shown.isEmpty());

        // Reports the second component as complete. Its bytes plus the 65536 of the finished
        // controller make up the whole total, so the line reads 100.0% only if the finished
        // component is still counted.
        emit worker()->upgradeProgess(fpgaCountedBytes(), fpgaCountedBytes(), UPGRADE_FPGA);
        QTRY_COMPARE(f->bar(updatesdialog::FW_ROW_VIDEO_PROCESSOR)->value(), 100);
        // section() from index 1 drops the first line of the label, so this check is about the
        // total alone.
        QCOMPARE(dialog()->labelText().section('\n', 1), QStringLiteral("(Total upgrade progress: 100.0%)"));
        // With nothing left to run, this success writes the component's line, then the line of the
        // batch, closes the dialog and shows one box for the whole batch.
        emit worker()->upgradeFinished(true, UPGRADE_FPGA, 0, 0);
        QTRY_COMPARE(f->shownTexts(), QStringList{QStringLiteral("Upgrade Status / Firmware upgrade completed successfully.")});
        QVERIFY(!dialog()->isVisible());
        QVERIFY(f->statusPage().endsWith(
            QLatin1String("Upgrade Status - Video Processor firmware upgrade completed successfully.\n"
                          "Upgrade Status - Firmware upgrade completed successfully.\n")));
    }

    // Two components of 1000 bytes: the first success stands at 50 %; the
    // combined radio image reaches the worker through its temporary file.
    void twoEqualComponentsMeetHalfway()
    {
        // Round sizes let the percentages be worked out by hand: two images of 1000 bytes give a
        // batch of 2000, so one finished component is exactly half.
        PackageBuilder b(QStringLiteral("lumvirs5"));
        b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("xmega"), QStringLiteral("2.40.0"),
                       QStringLiteral("c.bin"), PackageBuilder::image(1000, 1));
        b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("radiodual"),
                       QStringLiteral("7.9.0"), QStringLiteral("r.rir"), PackageBuilder::image(1000, 2));
        f->loadFile(f->writePackage(b.build()));
        // Loading a file raises a box of its own. It is dropped here so that the check after the
        // start sees only what the start itself showed.
        f->prompter.clear();
        startAdvanced({updatesdialog::FW_ROW_CONTROLLER, updatesdialog::FW_ROW_RADIO});
        QVERIFY2(f->prompter.shown.isEmpty(), qPrintable(f->shownTexts().join('\n')));
        QCOMPARE(f->window->batchBytesTotal(), 2000);
        QCOMPARE(readFile(updatesdialog::radioDualTempFilePath()), PackageBuilder::image(1000, 2));

        // One byte of 1000 is 0.1 %, which the whole-number bar shows as 0, yet its maximum is
        // already 100 because the count is no longer zero. Over the batch it is 1 of 2000, or 0.05
        // %, printed with one decimal as 0.1%.
        emit worker()->upgradeProgess(1, 1000, UPGRADE_XMEGA);
        QTRY_COMPARE(f->bar(updatesdialog::FW_ROW_CONTROLLER)->maximum(), 100);
        QCOMPARE(f->bar(updatesdialog::FW_ROW_CONTROLLER)->value(), 0);
        QCOMPARE(dialog()->labelText(),
                 QStringLiteral("Upgrading Controller component (1 / 1000)\n(Total upgrade progress: 0.1%)"));
        // The last report stood at 1 byte, but a success counts the component at its full size:
        // 1000 of 2000 gives 50.0%. The total does not depend on a final progress report having
        // arrived.
        emit worker()->upgradeFinished(true, UPGRADE_XMEGA, 0, 0);
        QTRY_COMPARE(dialog()->labelText(), QStringLiteral("Initializing next upgrade phase... please wait...\n"
                                                           "(Total upgrade progress: 50.0%)"));
        // The radio ends without one progress report. Its result alone has to finish the batch and
        // remove the temporary image, which is no longer needed once the radio has reported.
        emit worker()->upgradeFinished(true, UPGRADE_RADIO_DUAL, 0, 0);
        QTRY_COMPARE(f->shownTexts(), QStringList{QStringLiteral("Upgrade Status / Firmware upgrade completed successfully.")});
        QVERIFY(!QFile::exists(updatesdialog::radioDualTempFilePath()));
    }

    // Each row gives whether a package is loaded, which rows are ticked and the single box
    // expected, written as title, slash and text in the form shownTexts() returns.
    void checksStopBeforeAnythingIsQueued_data()
    {
        QTest::addColumn<bool>("load");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QString>("box");
        using R = updatesdialog;
        QTest::newRow("no package") << false << QList<int>{R::FW_ROW_CONTROLLER}
                                    << QStringLiteral("Upgrade Status / Error - The firmware file is not loaded!");
        QTest::newRow("nothing ticked") << true << QList<int>{}
                                        << QStringLiteral("Upgrade Status / Error - No upgrades have been checked!");
        // The package names a video processor image it does not hold: even
        // the controller before it stays unqueued.
        QTest::newRow("missing image")
            << true << QList<int>{R::FW_ROW_CONTROLLER, R::FW_ROW_VIDEO_PROCESSOR}
            << QStringLiteral("Upgrade Fault / Error - There is no upgrade file for the Video Processor!");
    }

    void checksStopBeforeAnythingIsQueued()
    {
        QFETCH(bool, load);
        QFETCH(QList<int>, rows);
        QFETCH(QString, box);
        if (load) {
            PackageBuilder b(QStringLiteral("lumvirs5"));
            b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("xmega"),
                           QStringLiteral("2.40.0"), QStringLiteral("c.bin"), PackageBuilder::image(1000, 1));
            // No image is passed here, so the package lists absent.rpd without holding any data
            // for it. That produces the "missing image" case.
            b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("fpga"),
                           QStringLiteral("3.0.0"), QStringLiteral("absent.rpd"));
            f->loadFile(f->writePackage(b.build()));
            f->prompter.clear();
        }
        for (int row : rows)
            f->box(row)->setChecked(true);
        // The button is disabled until a package loads; the slot checks anyway.
        QVERIFY(QMetaObject::invokeMethod(f->window.get(), "on_upgradeBtn_clicked"));
        QCOMPARE(f->shownTexts(), QStringList{box});
        // An empty queue and a zero total show that the checks run over all ticked rows before
        // anything is handed over. Queueing row by row would leave the controller pending when the
        // video processor is refused.
        QCOMPARE(worker()->getUpgradeActionsPending(), 0u);
        QCOMPARE(f->window->batchBytesTotal(), 0);
        QVERIFY(!dialog()->isVisible());
    }

    // The last column tells whether the temporary radio image outlives the failure. Only the
    // radio's own result removes it; a failure reported for something else leaves the file in
    // place.
    void failureResults_data()
    {
        QTest::addColumn<int>("fileId");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("tempFileKept");
        QTest::newRow("controller") << int(UPGRADE_XMEGA)
                                    << "Controller firmware upgrade appears to have failed.\nPlease try again."
                                    << "Upgrade Status - Controller firmware upgrade appears to have failed.\n\tError Code: 10\n"
                                    << true;
        QTest::newRow("video processor")
            << int(UPGRADE_FPGA) << "Video Processor firmware upgrade appears to have failed.\nPlease try again."
            << "Upgrade Status - Video Processor firmware upgrade appears to have failed.\n\tError Code: 10\n" << true;
        // The radio is the component whose Status line carries both numbers of the report. The
        // controller and video processor lines print the first one only, although the same 10 and
        // -4 are emitted for every row.
        QTest::newRow("radio, both codes")
            << int(UPGRADE_RADIO_DUAL) << "Radio firmware upgrade appears to have failed.\nPlease try again."
            << "Upgrade Status - Radio firmware upgrade appears to have failed.\n\tError Codes: 10, -4\n" << false;
        // Reconnecting is a step and not a component, so it has its own wording in the box and, as
        // the empty string says, adds nothing to the Status page.
        QTest::newRow("reconnect") << int(UPGRADE_RECONNECT)
                                   << "Failed to reconnect during/following firmware upgrade. Please try again if necessary."
                                   << QString() << true;
        // Two component bits at once name no single component. The dialog must still close, but
        // there is neither a box nor a Status line to expect.
        QTest::newRow("whole mask") << int(UPGRADE_XMEGA | UPGRADE_FPGA) << QString() << QString() << true;
    }

    // Every row starts the same radio batch, whatever component the failure names. That puts the
    // temporary file on disk first, so the check at the end can tell kept from removed.
    void failureResults()
    {
        QFETCH(int, fileId);
        QFETCH(QString, box);
        QFETCH(QString, line);
        QFETCH(bool, tempFileKept);
        f->loadStandardPackage();
        startAdvanced({updatesdialog::FW_ROW_RADIO});
        QVERIFY(QFile::exists(updatesdialog::radioDualTempFilePath()));
        QVERIFY(dialog()->isVisible());
        f->prompter.clear();
        // Remembers the page as it was, so that mid() below returns only what the failure added.
        // This also lets a row demand that nothing was added.
        const QString before = f->statusPage();

        emit worker()->upgradeFinished(false, fileId, 10, -4);
        QTRY_VERIFY(!dialog()->isVisible());
        QCOMPARE(f->shownTexts(), box.isEmpty() ? QStringList() : QStringList{QStringLiteral("Upgrade Status / ") + box});
        QCOMPARE(f->statusPage().mid(before.size()), line);
        QCOMPARE(QFile::exists(updatesdialog::radioDualTempFilePath()), tempFileKept);
    }

    // Cancel: the busy face, the worker's queue emptied and the totals reset;
    // the result of what ran ends the batch and the window starts another.
    void cancelDuringAnUpgrade_data()
    {
        QTest::addColumn<bool>("lastSucceeded");
        QTest::newRow("running component fails") << false;
        QTest::newRow("running component completes") << true;
    }

    // Follows a cancel through its two stages. The press empties the queue and resets the totals
    // at once, but the dialog stays until the running component has reported, because only then is
    // the worker done with the unit.
    void cancelDuringAnUpgrade()
    {
        QFETCH(bool, lastSucceeded);
        f->loadStandardPackage();
        startAdvanced({updatesdialog::FW_ROW_CONTROLLER, updatesdialog::FW_ROW_VIDEO_PROCESSOR});
        emit worker()->upgradeProgess(4096, kControllerBytes, UPGRADE_XMEGA);
        // The null test comes first because the button may not exist yet; the macro repeats the
        // whole expression until both parts hold.
        QTRY_VERIFY(dialogCancelButton() && dialogCancelButton()->isVisible());
        dialogCancelButton()->click();

        QCOMPARE(dialog()->labelText(), QStringLiteral("Canceling upgrade...\nPlease wait..."));
        QVERIFY(dialog()->isVisible());
        QVERIFY(!dialogCancelButton());
        QCOMPARE(worker()->getUpgradeActionsPending(), 0u);
        QCOMPARE(f->window->batchBytesTotal(), 0);
        QCOMPARE(f->window->batchBytesDone(), 0);

        // The same report is sent as success or failure depending on the row, and the checks below
        // are the same for both: after a cancel the outcome of the last component no longer
        // decides what the user sees.
        emit worker()->upgradeFinished(lastSucceeded, UPGRADE_XMEGA, 10, 0);
        QTRY_VERIFY(!dialog()->isVisible());
        // A completed controller is not a completed batch, and what the
        // cancel stopped has not failed: no box either way, but a word.
        QVERIFY2(f->prompter.shown.isEmpty(), qPrintable(f->shownTexts().join('\n')));
        QVERIFY(f->statusPage().endsWith(QLatin1String("Upgrade Status - Firmware upgrade cancelled.\n")));
        QVERIFY(!f->statusPage().contains(QLatin1String("appears to have failed")));
        f->prompter.clear();

        // Usable again: the next batch counts from nothing and can be cancelled.
        f->box(updatesdialog::FW_ROW_VIDEO_PROCESSOR)->setChecked(false);
        // The controller is still ticked from the first start, so with the video processor
        // unticked the new batch is the controller alone: 65536 bytes in total, none done. Bytes
        // left over from the cancelled batch would show up here.
        f->widget<QPushButton>("upgradeBtn")->click();
        QVERIFY(dialog()->isVisible());
        QCOMPARE(qint64(f->window->batchBytesTotal()), kControllerBytes);
        QCOMPARE(f->window->batchBytesDone(), 0);
        // The cancel took the button away; a new start has to put one back, or the second batch
        // could not be stopped.
        QVERIFY(dialogCancelButton());
        emit worker()->upgradeFinished(true, UPGRADE_XMEGA, 0, 0);
        QTRY_COMPARE(f->shownTexts(), QStringList{QStringLiteral("Upgrade Status / Firmware upgrade completed successfully.")});
    }

    // The wizard compares versions as numbers over all three parts the
    // unit reports: its controller 2.34.1 shows as "2.34", yet a package
    // 2.34.2 (or 2.34.0) differs from it; BLE, which this edition never
    // upgrades, is never offered although the package's 1.6 is not the
    // unit's 1.5.
    void wizardSchedulesByNumbers_data()
    {
        QTest::addColumn<QString>("controller");
        QTest::addColumn<bool>("queued");
        QTest::newRow("2.34.1 against 2.34.1") << "2.34.1" << false;
        QTest::newRow("2.34.2 against 2.34.1 (patch level)") << "2.34.2" << true;
        QTest::newRow("2.34.0 against 2.34.1") << "2.34.0" << true;
        QTest::newRow("2.35.0 against 2.34.1") << "2.35.0" << true;
        // 2.4.0 is lower than 2.34.1, since 4 is less than 34. It is queued all the same, because
        // the wizard asks whether the versions differ and not which one is newer.
        QTest::newRow("2.4.0 against 2.34.1") << "2.4.0" << true;
        // As text the two differ, but the last part 01 has the value 1, so the numbers are equal
        // and nothing is scheduled.
        QTest::newRow("2.34.01 against 2.34.1") << "2.34.01" << false;
    }

    void wizardSchedulesByNumbers()
    {
        QFETCH(QString, controller);
        QFETCH(bool, queued);
        PackageBuilder b(QStringLiteral("lumvirs5"));
        b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("xmega"), controller,
                       QStringLiteral("c.bin"), PackageBuilder::image(1000, 1));
        // This version has to equal the one the simulated unit reports. The video processor then
        // stays "Up-to-date" in every row, and the controller alone decides the outcome.
        b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("fpga"), QStringLiteral("1.2.3"),
                       QStringLiteral("v.rpd"), PackageBuilder::image(2048, 2, true));
        b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("ble"), QStringLiteral("1.6"),
                       QStringLiteral("b.rpd"), PackageBuilder::image(100, 3));
        f->loadFile(f->writePackage(b.build(), QStringLiteral("wizard.bin")), "s1_updateFromFileBtn");
        QCOMPARE(f->shownTexts(), QStringList{QStringLiteral("Firmware File Load Status / Successfully loaded firmware file.")});
        f->prompter.clear();
        f->widget<QPushButton>("s1_nextBtn")->click();
        QCOMPARE(f->widget<QStackedWidget>("upgradeStackedWidget")->currentIndex(), 2);
        const QString summary = f->widget<QLabel>("s2_doskDeviceFwInfoLabel")->text();
        const QString controllerMark = queued ? QStringLiteral("Scheduled for update") : QStringLiteral("Up-to-date");
        QVERIFY2(summary.contains(QStringLiteral("- Controller:</td><td width=\"50%\"><i>") + controllerMark), qPrintable(summary));
        QVERIFY(summary.contains(QStringLiteral("- Video Processor:</td><td width=\"50%\"><i>Up-to-date")));
        QVERIFY2(!summary.contains(QLatin1String("- BLE:")), qPrintable(summary));
        QCOMPARE(summary.contains(QLatin1String("A firmware upgrade is recommended.")), queued);
        QCOMPARE(summary.contains(QLatin1String("No firmware upgrade is necessary.")), !queued);
        // The button is enabled even when the summary says that nothing is necessary, so the click
        // itself has to be answered; in that case with a box and an empty queue.
        QVERIFY(f->widget<QPushButton>("s2_upgradeBtn")->isEnabled());

        f->widget<QPushButton>("s2_upgradeBtn")->click();
        if (!queued) {
            QCOMPARE(f->shownTexts(), QStringList{QStringLiteral("Upgrade Status / There are no component upgrades available!")});
            QCOMPARE(worker()->getUpgradeActionsPending(), 0u);
            return;
        }
        QVERIFY2(f->prompter.shown.isEmpty(), qPrintable(f->shownTexts().join('\n')));
        // Compares the whole value and not single bits, which also shows that neither the video
        // processor nor BLE was queued. The total of 1000 agrees: the 2048 and 100 byte images are
        // not in it.
        QCOMPARE(worker()->getUpgradeActionsPending(), quint32(UPGRADE_XMEGA));
        QCOMPARE(f->window->batchBytesTotal(), 1000);
        QCOMPARE(dialog()->labelText(), QStringLiteral("Initializing firmware upgrade process...\nPlease wait..."));
        QVERIFY(f->statusPage().endsWith(QLatin1String("Upgrade Status - Upgrade process has started.\n")));
    }

    void regionMigrationQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("result");
        QTest::newRow("yes converts") << int(QMessageBox::Yes) << 0;
        QTest::newRow("no declines") << int(QMessageBox::No) << -1;
        QTest::newRow("escape declines") << int(QMessageBox::Escape) << -1;
        QTest::newRow("closed box declines") << int(QMessageBox::Cancel) << -1;
    }

    // The helper returns 0 when the user agrees, -1 when the user declines, and -2 when it does
    // not ask at all. Any answer but Yes has to count as declining, including the ways of closing
    // the box without a choice.
    void regionMigrationQuestion()
    {
        QFETCH(int, answer);
        QFETCH(int, result);
        // With 12 as the first argument there is no question; with 16 there is one. This call
        // comes first, while no answer is queued, so that a box shown by mistake is noticed.
        QCOMPARE(f->window->radio_region_UNII5_converter_helper(12, 16, 2), -2);
        QVERIFY(f->prompter.shown.isEmpty());
        // The answer has to be waiting before the call, because the helper shows its box and
        // returns the result within that one call.
        f->prompter.answers.enqueue(QMessageBox::StandardButton(answer));
        QCOMPARE(f->window->radio_region_UNII5_converter_helper(16, 16, 2), result);
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(f->prompter.shown[0].title, QStringLiteral("Radio Upgrade Status"));
        // Agreeing also arms the window to ignore the next result; declining must leave it
        // unarmed, or a genuine result would be lost.
        QCOMPARE(f->window->isSwallowingNextResult(), result == 0);
    }

    void retryQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << int(QMessageBox::No);
        QTest::newRow("escape") << int(QMessageBox::Escape);
        QTest::newRow("closed box") << int(QMessageBox::Cancel);
    }

    // Anything but Yes leaves the unit to the recovery buttons.
    void retryQuestion()
    {
        QFETCH(int, answer);
        f->loadStandardPackage();
        f->prompter.answers.enqueue(QMessageBox::StandardButton(answer));
        emit worker()->upgradeFailed();
        QTRY_COMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(f->shownTexts(), QStringList{QStringLiteral("Upgrade Status - Failed / Firmware upgrade failed.\nRetry firmware upgrade?")});
        // isHidden() reads the widget's own flag. isVisible() would also be false for a button
        // whose page is not on top, and could not tell that from a hidden button.
        QVERIFY(!f->widget<QPushButton>("recoveryUpgradeBtn")->isHidden());
        QVERIFY(!f->widget<QPushButton>("recoveryUpgradeBtn_2")->isHidden());
        QVERIFY(f->widget<QPushButton>("upgradeBtn")->isHidden());
        auto *table = f->widget<QTableWidget>("tableWidget");
        QVERIFY(!table->isRowHidden(updatesdialog::FW_ROW_CONTROLLER));
        // Recovery concerns the controller alone, so every row from 1 up has to disappear and only
        // the controller's stays.
        for (int row = 1; row < updatesdialog::FW_ROW_COUNT; ++row)
            QVERIFY(table->isRowHidden(row));
        QCOMPARE(worker()->getUpgradeActionsPending(), 0u);
    }

    // Waiting for the unit in its DFU bootloader: the directions replace the
    // progress dialog until programming reports; closing them cancels.
    void directionsWhileWaitingForTheBootloader()
    {
        f->loadStandardPackage();
        startAdvanced({updatesdialog::FW_ROW_CONTROLLER});
        OriginaDoskResetlUpdateDialog *directions = f->window->upgradeDirectionsDialog();
        // A position of -1 is not a byte count: it is how the worker says that it waits for the
        // user to bring up the bootloader.
        emit worker()->upgradeProgess(-1, 0, UPGRADE_XMEGA_DFU);
        QTRY_VERIFY(directions->isVisible());
        QVERIFY(!dialog()->isVisible());
        QCOMPARE(directions->windowTitle(), QStringLiteral("Firmware Upgrade Directions"));
        // The text is set even though the progress dialog is hidden at this moment.
        QCOMPARE(dialog()->labelText(),
                 QStringLiteral("USER ACTION REQUIRED!\nPlease power cycle Vantrel device while holding down the reset button..."));

        // The first position that is not negative, even 0 of 1000, means that programming has
        // begun, so the two dialogs change places again.
        emit worker()->upgradeProgess(0, 1000, UPGRADE_XMEGA_DFU);
        QTRY_VERIFY(dialog()->isVisible());
        QVERIFY(!directions->isVisible());

        emit worker()->upgradeProgess(-1, 0, UPGRADE_XMEGA_DFU);
        QTRY_VERIFY(directions->isVisible());
        // Closing the directions takes the same path as the cancel button: the queue is emptied
        // and the progress dialog returns with the waiting text until the worker's result arrives.
        directions->close();
        QVERIFY(!directions->isVisible());
        QCOMPARE(dialog()->labelText(), QStringLiteral("Canceling upgrade...\nPlease wait..."));
        QVERIFY(dialog()->isVisible());
        QCOMPARE(worker()->getUpgradeActionsPending(), 0u);
        emit worker()->upgradeFinished(false, UPGRADE_XMEGA_DFU, 5, 0);
        QTRY_VERIFY(!dialog()->isVisible());
    }

    // A unit that the worker finds only in its LPC bootloader: the window
    // names it, offers the recovery buttons, and writes the controller image
    // that fits the identity the bootloader reported.
    void unitFoundInItsLpcBootloader()
    {
        // The fixture from init() goes first, so that its window does not compete for the
        // simulated unit. The new one is put together by hand because the unit has to be on the
        // bus, already in its bootloader, before the window starts looking.
        f.reset();
        forgetPackage();
        UpgradeFixture g;
        g.unit = std::make_shared<SimulatedUnit>(2541, 42);
        g.bus.addUnit(g.unit);
        g.unit->replug(SimulatedUnit::Form::LpcBootloader);
        // The identity is what the box has to spell out: model 2541 followed by serial 42 padded
        // to five digits gives 254100042, and revision 3 is shown as C.
        g.unit->setLpcIdentity(42, 3, 2541);
        // The recovery reset restarts the ROM bootloader itself; the reset
        // after a whole image boots the controller.
        g.unit->restartAfter(0x0B, SimulatedUnit::Form::LpcBootloader, 0, 1);
        g.window.reset(new updatesdialog);
        QString name;
        CDosk::GetDoskModelNameFromModelId(2541, name);
        const QString found = QStringLiteral("Device Status / Found a bricked device with...\nModel: %1 \nSerial "
                                             "Number: 254100042 C\nLoad proper firmware to run a recovery upgrade.")
                                  .arg(name);
        // Looks for the text among all boxes and allows ten seconds, because this time the worker
        // has to find the unit by itself.
        QTRY_VERIFY_WITH_TIMEOUT(g.shownTexts().contains(found), 10000);
        QVERIFY(!g.widget<QPushButton>("recoveryUpgradeBtn")->isHidden());
        QVERIFY(!g.widget<QPushButton>("recoveryUpgradeBtn_2")->isHidden());
        QVERIFY(g.widget<QPushButton>("upgradeBtn")->isHidden());
        g.prompter.clear();

        g.loadStandardPackage();
        QPushButton *recovery = g.widget<QPushButton>("recoveryUpgradeBtn");
        // A loaded package is not enough: with the controller unticked, the recovery button has to
        // refuse.
        recovery->click();
        QCOMPARE(g.shownTexts(), QStringList{QStringLiteral("Upgrade Status / Error - Controller upgrade has not been checked!")});
        g.prompter.clear();

        g.box(updatesdialog::FW_ROW_CONTROLLER)->setChecked(true);
        recovery->click();
        QVERIFY2(g.prompter.shown.isEmpty(), qPrintable(g.shownTexts().join('\n')));
        // The unit could not be asked in the normal way, so the file must have been chosen from
        // the model and revision that the bootloader gave.
        QCOMPARE(m_dosk.xmega.packageFilename, QStringLiteral("tavrin_ctrl.bin"));
        QCOMPARE(qint64(g.window->batchBytesTotal()), kControllerBytes);

        // The worker writes the image through the bootloader, the unit comes
        // back as a controller, and the recovery state ends for good.
        QTRY_VERIFY_WITH_TIMEOUT(!g.prompter.shown.isEmpty(), 20000);
        // Compares the bytes that arrived in the simulated unit with a freshly built image, so a
        // short or shifted write fails here even if success was reported.
        QCOMPARE(g.unit->lpcImage(), PackageBuilder::image(64 * 1024, 1));
        const QString connected = QStringLiteral("Connection Status - Connected to Vantrel device.\n");
        QTRY_VERIFY_WITH_TIMEOUT(g.statusPage().contains(connected), 10000);
        // Checked only after the connection line has appeared, so that a box raised while the unit
        // came back would be caught as well. Exactly one box is allowed for the whole recovery.
        QVERIFY2(g.shownTexts() == QStringList{QStringLiteral("Upgrade Status / Firmware upgrade completed successfully.")},
                 qPrintable(g.shownTexts().join(" | ") + "\n" + g.statusPage()));
        QVERIFY(recovery->isHidden());
        QVERIFY(g.widget<QPushButton>("recoveryUpgradeBtn_2")->isHidden());
        QVERIFY(!g.widget<QPushButton>("upgradeBtn")->isHidden());
    }
};

// The Q_OBJECT class is declared in a source file and not in a header, so its moc code has to be
// included below the class for the test to link.
QTEST_MAIN(TstUpgradeFlow)
#include "tst_upgrade_flow.moc"
