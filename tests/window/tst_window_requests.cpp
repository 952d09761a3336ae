// Request completion: every result the worker reports ends in the box and
// the Status line of its row, through the prompter, on the real window.

#include "windowfixture.h"

#include <QPushButton>

using namespace windowtest;

Q_DECLARE_METATYPE(Prompter::Kind)

namespace {

// Used in the kind column for results that must show no box. The title and text columns are then
// not compared.
constexpr int kNoBox = -1;
const QString kRestart = QStringLiteral("Setting changed successfully. Your device will restart now.");
const QString kApply = QStringLiteral("Error - Failed to apply setting!");
const QString kConfirm = QStringLiteral("Error - Failed to confirm action request!");

} // namespace

// One window without a unit serves all tests. They call setFinished() directly with a result and
// an id, so no worker has to produce the outcome first.
class TstWindowRequests : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    // The window has one progress dialog for all its operations, so a test that leaves it visible
    // hands that state to the next.
    QProgressDialog *busy() { return f->window->sharedProgressDialog(); }

private slots:
    void initTestCase()
    {
        prepareProcess();
        f.reset(new WindowFixture);
        f->build();
    }
    void cleanupTestCase() { f.reset(); }
    // Qt Test runs this before each test and each data row. resultRow() compares the number of
    // boxes and the whole Status page, so leftovers from an earlier row would make it fail.
    void init()
    {
        f->prompter.clear();
        f->widget<QTextBrowser>("debugOutputTextBrowser")->clear();
    }

    void resultRow_data()
    {
        QTest::addColumn<bool>("succeeded");
        // Each request has its own bit, and some lie above bit 31. The LL suffix on the ids is
        // needed: Qt Test checks that a value's type matches its column, and a plain 0x200 would
        // be an int.
        QTest::addColumn<qlonglong>("id");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        // The column holds int because kNoBox has to fit in it as well, so the kinds are converted
        // once here.
        const int info = int(Prompter::Kind::Information);
        const int warn = int(Prompter::Kind::Warning);

        // A typical pair: success is an information box that announces the restart, and failure is
        // a warning. The id 0x200 is bit 9.
        QTest::newRow("region ok") << true << 0x200LL << info << "Device Region Setting" << kRestart
                                   << "Device Region Setting - Action request succeeded.\n";
        QTest::newRow("region failed") << false << 0x200LL << warn << "Device Region Setting" << kApply
                                       << "Device Region Setting - Failed to apply Setting.\n";
        QTest::newRow("osd name failed has its own title")
            << false << 0x400LL << warn << "Device TX OSD Name Setting" << kApply
            << "Device TX OSD Name Setting - Failed to apply Setting.\n";
        QTest::newRow("channels ok") << true << 0x1000LL << info << "Device Frequency Channels Setting" << kRestart
                                     << "Device Frequency Channels Setting - Action request succeeded.\n";
        QTest::newRow("screen key ok: line only") << true << 0x2000LL << kNoBox << "" << ""
                                                  << "Screen Controls - Action request succeeded.\n";
        // The box and the Status line name the operation differently here, "Device Control" and
        // "Screen Controls", so neither can be derived from the other.
        QTest::newRow("screen key failed") << false << 0x2000LL << warn << "Device Control"
                                           << "Error - Could not confirm screen control request!"
                                           << "Screen Controls - Action request could not be confirmed.\n";
        // The empty line column is checked too: the Status page must stay empty, not merely lack a
        // failure text.
        QTest::newRow("console ok: nothing") << true << 0x4000LL << kNoBox << "" << "" << "";
        QTest::newRow("console failed: box only") << false << 0x4000LL << warn << "Device Send Message"
                                                  << "Error - Could not confirm if message was received!" << "";
        // The box is of the information kind although its text starts with "Error", so the kind
        // can't be derived from the success flag.
        QTest::newRow("fan failed is information") << false << 0x8000LL << info << "Device Fan Mode Setting"
                                                   << kApply << "Device Fan Mode Setting - Failed to apply Setting.\n";
        QTest::newRow("start pair failed") << false << 0x10000LL << warn << "Start Pair Mode" << kConfirm
                                           << "Start Pair Mode - Failed to confirm action request.\n";
        QTest::newRow("select tx ok") << true << 0x40000LL << kNoBox << "" << ""
                                      << "Select TX for Pairing - Action request succeeded.\n";
        // The second blank before "Setting" is only in this Status line. The box title and the
        // failure line have a single one.
        QTest::newRow("audio phase ok keeps two blanks")
            << true << 0x80000LL << info << "Device Audio Phase Detection Setting"
            << "Setting changed successfully. You will need to power cycle Vantrel device before the settings will "
               "take effect."
            << "Device Audio Phase Detection  Setting - Action request succeeded.\n";
        QTest::newRow("user signature ok") << true << 0x100000LL << info << "User Signature Setting"
                                           << "Setting changed successfully."
                                           << "User Signature Setting - Action request succeeded.\n";
        // This line ends in "Setting." with a capital, while those for LUT OFF and SPLIT SCREEN
        // end in "setting.". The comparison is exact, so giving them one shared text would fail
        // here.
        QTest::newRow("lut on failed") << false << 0x8000000LL << warn << "Device Color Processing Setting"
                                       << "Error - Failed to apply LUT ON setting!"
                                       << "Device Color Processing Setting - Failed to apply LUT ON Setting.\n";
        QTest::newRow("lut upload failed names the device twice")
            << false << 0x40000000LL << warn << "Device Color Processing Setting"
            << "Error - Failed to upload LUT to Vantrel device!"
            << "Vantrel device Color Processing Setting - Failed to upload LUT to Vantrel device.\n";
        // 0x100000000 is bit 32. If the id passed through a 32-bit value anywhere on its way, it
        // would become 0 and miss its row.
        QTest::newRow("broadcast ok") << true << 0x100000000LL << info << "Device Broadcasting Setting" << kRestart
                                      << "Device Broadcasting Setting - Action request succeeded.\n";
        // Only the success is in the table. A failed trace level also changes the button and posts
        // another request, which failedTraceSwitchOffEndsAfterTwoBoxes() follows.
        QTest::newRow("trace level ok") << true << 0x800000000LL << kNoBox << "" << ""
                                        << "Device Trace Level Setting - Trace Level Set succeeded.\n";
        QTest::newRow("unpair failed") << false << 0x2000000000LL << warn << "Device Pairing Setting"
                                       << "Error - Failed to unpair device!"
                                       << "Device Pairing Setting - Failed to unpair device.\n";
        // Shares its title and box texts with the user signature request, so only the Status line
        // tells the two apart.
        QTest::newRow("ble dfu ok") << true << 0x10000000000LL << info << "User Signature Setting"
                                    << "Setting changed successfully."
                                    << "User Signature Setting - Set BLE to DFU mode\n";
        // The other face of each row, so every text of the table is held.
        QTest::newRow("osd name ok") << true << 0x400LL << info << "Device TX OSD Name Setting" << kRestart
                                     << "Device TX OSD Name Setting - Action request succeeded.\n";
        QTest::newRow("channels failed") << false << 0x1000LL << warn << "Device Frequency Channels Setting" << kApply
                                         << "Device Frequency Channels Setting - Failed to apply Setting.\n";
        QTest::newRow("fan ok") << true << 0x8000LL << info << "Device Fan Mode Setting"
                                << "Setting changed successfully."
                                << "Device Fan Mode Setting - Action request succeeded.\n";
        QTest::newRow("start pair ok") << true << 0x10000LL << kNoBox << "" << ""
                                       << "Start Pair Mode - Action request succeeded.\n";
        QTest::newRow("scan ok") << true << 0x20000LL << kNoBox << "" << ""
                                 << "Scanning for Tx - Action request succeeded.\n";
        QTest::newRow("scan failed") << false << 0x20000LL << warn << "Scanning for Tx" << kConfirm
                                     << "Scanning for Tx - Failed to confirm action request.\n";
        QTest::newRow("select tx failed") << false << 0x40000LL << warn << "Select TX for Pairing" << kConfirm
                                          << "Select TX for Pairing - Failed to confirm action request.\n";
        QTest::newRow("audio phase failed") << false << 0x80000LL << warn << "Device Audio Phase Detection Setting"
                                            << kApply
                                            << "Device Audio Phase Detection Setting - Failed to apply Setting.\n";
        QTest::newRow("user signature failed") << false << 0x100000LL << warn << "User Signature Setting" << kApply
                                               << "User Signature Setting - Failed to apply Setting.\n";
        QTest::newRow("hardware revision ok") << true << 0x200000LL << info << "Hardware Revision Setting"
                                              << "Setting changed successfully."
                                              << "Hardware Revision Setting - Action request succeeded.\n";
        QTest::newRow("hardware revision failed") << false << 0x200000LL << warn << "Hardware Revision Setting"
                                                  << kApply << "Hardware Revision Setting - Failed to apply Setting.\n";
        QTest::newRow("lut on ok") << true << 0x8000000LL << kNoBox << "" << ""
                                   << "Device Color Processing Setting - LUT ON request succeeded.\n";
        QTest::newRow("lut off ok") << true << 0x10000000LL << kNoBox << "" << ""
                                    << "Device Color Processing Setting - LUT OFF request succeeded.\n";
        QTest::newRow("lut off failed") << false << 0x10000000LL << warn << "Device Color Processing Setting"
                                        << "Error - Failed to apply LUT OFF setting!"
                                        << "Device Color Processing Setting - Failed to apply LUT OFF setting.\n";
        QTest::newRow("split ok") << true << 0x20000000LL << kNoBox << "" << ""
                                  << "Device Color Processing Setting - SPLIT SCREEN request succeeded.\n";
        QTest::newRow("split failed") << false << 0x20000000LL << warn << "Device Color Processing Setting"
                                      << "Error - Failed to apply SPLIT SCREEN setting!"
                                      << "Device Color Processing Setting - Failed to apply SPLIT SCREEN setting.\n";
        QTest::newRow("lut upload ok") << true << 0x40000000LL << kNoBox << "" << ""
                                       << "Device Color Processing Setting - LUT upload request succeeded.\n";
        // 0x80000000 is bit 31, the sign bit of a 32-bit int. Narrowed and widened again it would
        // turn negative and no longer match.
        QTest::newRow("high quality ok") << true << 0x80000000LL << info << "Device High Quality Setting" << kRestart
                                         << "Device High Quality Setting - Action request succeeded.\n";
        QTest::newRow("high quality failed") << false << 0x80000000LL << warn << "Device High Quality Setting"
                                             << kApply << "Device High Quality Setting - Failed to apply Setting.\n";
        QTest::newRow("broadcast failed") << false << 0x100000000LL << warn << "Device Broadcasting Setting" << kApply
                                          << "Device Broadcasting Setting - Failed to apply Setting.\n";
        QTest::newRow("trace mode ok") << true << 0x1000000000LL << kNoBox << "" << ""
                                       << "Device Trace Mode Setting - Trace Mode Set succeeded.\n";
        QTest::newRow("unpair ok") << true << 0x2000000000LL << kNoBox << "" << ""
                                   << "Device Pairing Setting - Unpair succeeded.\n";
        QTest::newRow("ble dfu failed") << false << 0x10000000000LL << warn << "User Signature Setting" << kApply
                                        << "User Signature Setting - Failed to set to BLE DFU mode\n";
        // Neither outcome is reported in words. What this result does to the tabs is checked in
        // wiredPairingResultEnablesTheTabs().
        QTest::newRow("wired pairing ok: nothing") << true << 0x200000000LL << kNoBox << "" << "" << "";
        QTest::newRow("wired pairing: nothing") << false << 0x200000000LL << kNoBox << "" << "" << "";
        // Starts with "Settings" in the plural, unlike the otherwise equal audio phase text, so
        // the two can't share one constant.
        const QString genericOk = QStringLiteral(
            "Settings changed successfully. You will need to power cycle Vantrel device before the settings will "
            "take effect.");
        // 0x600 is 0x200 and 0x400 together. Both bits have rows of their own, but rows are
        // matched by the whole id, so neither the region nor the OSD name text may appear.
        QTest::newRow("two bits: generic warning") << false << 0x600LL << warn << "Device Settings"
                                                   << "Error - Failed to apply settings!"
                                                   << "Device Settings - Failed to apply Settings.\n";
        QTest::newRow("two bits ok: generic information") << true << 0x600LL << info << "Device Settings"
                                                          << genericOk << "Device Settings - Action request succeeded.\n";
        // A single bit can lack a row as well. Such an id falls back to the general texts and is
        // not dropped silently.
        QTest::newRow("bit 11 has no row") << false << 0x800LL << warn << "Device Settings"
                                           << "Error - Failed to apply settings!"
                                           << "Device Settings - Failed to apply Settings.\n";
        QTest::newRow("remote command has no row") << false << 0x8000000000LL << warn << "Device Settings"
                                                   << "Error - Failed to apply settings!"
                                                   << "Device Settings - Failed to apply Settings.\n";
        // Without armSwallowNextResult() this id is treated like any other that has no row. The
        // armed case is in swallowsOnlyTheRegionConversion().
        QTest::newRow("region conversion not armed") << true << 0x100000000000LL << info << "Device Settings"
                                                     << genericOk << "Device Settings - Action request succeeded.\n";
        // Flash outcomes with no unit: model 0 keeps LUTs.
        QTest::newRow("flash write ok") << true << 0x400000LL << info << "Flash Memory Status"
                                        << "Successfully written LUTs."
                                        << "Flash Memory Status - LUTs writing completed successfully.\n";
        QTest::newRow("flash write failed is information")
            << false << 0x400000LL << info << "Flash Memory Status" << "Failed to write LUTs. Please try again."
            << "Flash Memory Status - LUTs writing appears to have failed.\n";
        QTest::newRow("flash read failed") << false << 0x800000LL << info << "Flash Memory Status"
                                           << "Failed to read LUTs. Please try again."
                                           << "Flash Memory Status - LUTs reading appears to have failed.\n";
        QTest::newRow("flash read ok") << true << 0x800000LL << info << "Flash Memory Status"
                                       << "Successfully read LUTs."
                                       << "Flash Memory Status - LUTs reading completed successfully.\n";
        // Unlike the plain read failure above, this outcome tells the user to update the firmware,
        // while the Status line is the same for both.
        QTest::newRow("partition checksum") << false << 0x2000000LL << info << "Flash Memory Status"
                                            << "Failed to read LUTs.\nPlease update Video Processor firmware."
                                            << "Flash Memory Status - LUTs reading appears to have failed.\n";
        // The id alone stands for a failure here: even with success reported, the texts are those
        // of a failed read.
        QTest::newRow("record checksum, success flag ignored")
            << true << 0x4000000LL << info << "Flash Memory Status" << "Failed to read LUTs.\nLUTs appear to be corrupted."
            << "Flash Memory Status - LUTs reading appears to have failed.\n";
        // Only the success is silent. The failed case brings the busy dialog back and is tested in
        // failedValidationShowsTheBusyDialogAgain().
        QTest::newRow("validation ok: nothing") << true << 0x4000000000LL << kNoBox << "" << "" << "";
    }

    void resultRow()
    {
        QFETCH(bool, succeeded);
        QFETCH(qlonglong, id);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, line);

        // Shown first so that the check after the call proves that the result hid it. A dialog
        // that was never visible would pass for nothing.
        busy()->show();
        // Everything is checked right after the call without any wait, so the box and the line
        // must be complete when setFinished() returns.
        f->window->setFinished(succeeded, id);
        QVERIFY(!busy()->isVisible());
        if (kind == kNoBox) {
            QVERIFY(f->prompter.shown.isEmpty());
        } else {
            // The count is checked before first() is read, which would be invalid on an empty
            // list. It also catches a result that shows both its own box and the general one.
            QCOMPARE(f->prompter.shown.size(), 1);
            QCOMPARE(int(f->prompter.shown.first().kind), kind);
            QCOMPARE(f->prompter.shown.first().title, title);
            QCOMPARE(f->prompter.shown.first().text, text);
        }
        // Compares the whole page, so an extra or repeated line fails too. An empty line column
        // means that nothing may be written.
        QCOMPARE(f->statusPage(), line);
    }

    // Every model of the edition is Vorna: the file system is formatted
    // anew, unasked, and the format's write shows the busy dialog.
    void unusableFileSystemIsFormatted()
    {
        busy()->show();
        f->window->setFinished(false, 0x1000000LL);
        QVERIFY(f->prompter.shown.isEmpty());
        // A finished result normally hides the dialog. Here it has to stay, with a new label,
        // because the formatting has already started the next operation.
        QVERIFY(busy()->isVisible());
        QCOMPARE(busy()->labelText(), QStringLiteral("Unable to read LUTs.\nReinitializing..."));
        // Only the start is compared, since the directory that follows depends on the machine.
        QVERIFY(f->statusPage().startsWith(QLatin1String("Applying default LUT files from directory: ")));
        busy()->hide();
    }

    void swallowsOnlyTheRegionConversion()
    {
        // Arming waits for one particular id, not for whatever result comes next. The region
        // result below is therefore shown as usual and leaves the window armed.
        f->window->armSwallowNextResult();
        f->window->setFinished(true, 0x200);
        QCOMPARE(f->prompter.shown.size(), 1);
        QVERIFY(f->window->isSwallowingNextResult());

        // init() ran only once for this test, so the box and line of the first result are cleared
        // by hand before the silent one is checked.
        f->prompter.clear();
        f->widget<QTextBrowser>("debugOutputTextBrowser")->clear();
        busy()->show();
        f->window->setFinished(true, 0x100000000000LL);
        QVERIFY(f->prompter.shown.isEmpty());
        QVERIFY(f->statusPage().isEmpty());
        // A swallowed result does not touch the dialog either, so an operation in progress stays
        // visible to the user.
        QVERIFY(busy()->isVisible());
        // Arming is good for one result. If it stayed on, a later conversion result would be lost
        // without a message.
        QVERIFY(!f->window->isSwallowingNextResult());
        busy()->hide();
    }

    void failedTraceSwitchOffEndsAfterTwoBoxes()
    {
        // The button's text shows whether the window takes tracing to be on, so the test sets the
        // text by hand to start from a running trace.
        auto *start = f->widget<QPushButton>("traceLogStartBtn");
        start->setText(QStringLiteral("Stop Tracing"));
        f->window->setFinished(false, 0x800000000LL);
        QCOMPARE(start->text(), QStringLiteral("Start Tracing"));
        // The switch-off that the failure posted fails too.
        start->setText(QStringLiteral("Stop Tracing"));
        f->window->setFinished(false, 0x1000000000LL);
        // The text was put back to "Stop Tracing" by hand to make this visible: the failed
        // switch-off leaves the button alone. If it posted another switch-off, each failure would
        // cause the next one without end.
        QCOMPARE(start->text(), QStringLiteral("Stop Tracing"));
        QCOMPARE(f->prompter.shown.size(), 2);
        QCOMPARE(f->prompter.shown.at(1).title, QStringLiteral("Device Trace Mode Setting"));
        // Both failures are reported once and in order, the level first and then the switch-off
        // that followed from it.
        QCOMPARE(f->statusPage(), QStringLiteral("Device Trace Level Setting - Failed to apply Trace Level setting.\n"
                                                 "Device Trace Mode Setting - Failed to apply Trace Mode setting.\n"));
        // A later failure of the user's own request switches tracing off again.
        f->window->setFinished(false, 0x1000000000LL);
        QCOMPARE(start->text(), QStringLiteral("Start Tracing"));
        // Ends the switch-off that the previous failure posted. Without it the window would still
        // expect that result, and the next trace mode failure would be taken for it.
        f->window->setFinished(false, 0x1000000000LL);
    }

    void wiredPairingResultEnablesTheTabs()
    {
        auto *tabs = f->widget<QTabWidget>("doskOptionsTabs");
        // The first tab is left as it is, and the others are disabled so that the result has
        // something to enable.
        for (int t = 1; t < tabs->count(); ++t)
            tabs->setTabEnabled(t, false);
        // Reported as failed on purpose: the tabs have to come back whatever the outcome, or a
        // failed pairing would leave the user locked out of them.
        f->window->setFinished(false, 0x200000000LL);
        for (int t = 0; t < tabs->count(); ++t)
            QVERIFY(tabs->isTabEnabled(t));
        QVERIFY(f->prompter.shown.isEmpty());
    }

    void failedValidationShowsTheBusyDialogAgain()
    {
        // No box and no line may appear. The failure is shown only by the dialog, which
        // setFinished() opens itself, as the test does not show it beforehand.
        f->window->setFinished(false, 0x4000000000LL);
        QVERIFY(f->prompter.shown.isEmpty());
        QVERIFY(f->statusPage().isEmpty());
        QVERIFY(busy()->isVisible());
        QCOMPARE(busy()->windowTitle(), QStringLiteral("Device Color Processing Operation"));
        QCOMPARE(busy()->labelText(), QStringLiteral("Validating LUTs Filesystem..."));
        // The next result hides it.
        f->window->setFinished(true, 0x4000LL);
        QVERIFY(!busy()->isVisible());
    }
};

QTEST_MAIN(TstWindowRequests)
#include "tst_window_requests.moc"
