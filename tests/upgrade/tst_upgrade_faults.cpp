// The cable pulled in the middle of an upgrade, seen through the window:
// the real window, worker and thread, one row per upgrade path. The busy
// dialog ends with the failure box and its Status line (no retry is offered
// for a unit that is gone); the unit plugged
// back in is found again, and where it comes back in its bootloader the
// recovery buttons appear.

#include "upgradefixture.h"

#include "device/vornaglue.h"
#include "radio/rirbuilder.h"
#include "radio/vorna_glue.h"
#include "sim/simradiomodule.h"
#include "sim/simupgrades.h"

#include <QProgressDialog>

using namespace upgradetest;

namespace {

// The images have to outlast the unplug: it fires after a set number of data commands, so a much
// shorter image could be fully sent before the cable goes.
const QByteArray kController = PackageBuilder::image(6000, 21, true);
const QByteArray kFpga = PackageBuilder::image(20000, 22, true);
const QByteArray kFx3 = PackageBuilder::image(20000, 23, true);

// One package serves the rows of unplugMidUpgrade; which component is written depends on the box
// ticked there. It holds no radio component, so radioUnplugMidUpgrade builds its own.
QByteArray package()
{
    PackageBuilder b(QStringLiteral("lumvirs5"));
    b.setPackageVersion(QStringLiteral("2.5.0"));
    b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("xmega"), QStringLiteral("2.40.1"),
                   QStringLiteral("ctrl.bin"), kController);
    b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("fpga"), QStringLiteral("3.0.0"),
                   QStringLiteral("video.rpd"), kFpga);
    b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("fx3"), QStringLiteral("4.0.0"),
                   QStringLiteral("bridge.img"), kFx3);
    return b.build();
}

} // namespace

// Each test gets a fresh window and unit from init(), arms an unplug fault on a chosen command,
// starts the upgrade and then follows the window through failure, loss of the unit and its return.
// The simulators are attached inside the tests, because the unit may be swapped first and they are
// bound to the unit they are given.
class TstUpgradeFaults : public QObject
{
    Q_OBJECT

    std::unique_ptr<UpgradeFixture> f;
    std::unique_ptr<SimUpgrades> sim;
    // Stays null except in radioUnplugMidUpgrade.
    std::unique_ptr<SimRadioModule> radio;

    // Swaps the plugged unit for an LPC controller of the same model.
    void plugLpcController()
    {
        f->unit->unplug();
        // The old unit must be seen to leave before the new one is plugged. On a timeout this
        // macro returns from the helper only, so the caller has to check currentTestFailed().
        QTRY_VERIFY_WITH_TIMEOUT(!f->window->commsWorker()->isConnected(), 10000);
        auto lpc = std::make_shared<SimulatedUnit>(2541, 43);
        lpc->setHardwareRevision(3);
        lpc->setControllerInfo(DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3);
        // The second byte is 0x22, decimal 34, so this is version 2.34, older than the package's
        // 2.40.1.
        lpc->setXmegaVersion(QByteArray("\x02\x22\x01", 3));
        lpc->setFpgaVersion(QByteArray("\x01\x02\x03", 3));
        lpc->setLpcIdentity(43, 3, 2541);
        // Later faults, simulators and replugs go through f->unit, so it must point to the new
        // unit.
        f->unit = lpc;
        f->bus.addUnit(lpc);
        // The label is the model 2541 followed by the serial 43 padded to five digits. Waiting for
        // it shows that the window has read the new unit and no longer shows the old one.
        QTRY_VERIFY_WITH_TIMEOUT(f->widget<QLabel>("serialNumLabel")->text().startsWith(QLatin1String("254100043")),
                                 10000);
    }

private slots:
    void initTestCase() { prepareProcess(); }

    void init()
    {
        QFile::remove(cachePath());
        forgetPackage();
        f.reset(new UpgradeFixture);
        f->build();
        f->plugUnit();
    }

    // Runs after a failed test too. The fixture goes first, so the window and its worker are gone
    // before the simulators they talk to.
    void cleanup()
    {
        f.reset();
        radio.reset();
        sim.reset();
        // The glue instance is static and would otherwise outlive the radio test and reach the
        // next one.
        VornaGlue::setInstance(nullptr);
    }

    // "cmd" and "after" choose the moment of the unplug: the command to count and how many of
    // them. "box" is the message without its title, and "status" is text the status page must
    // contain.
    void unplugMidUpgrade_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("lpc");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("status");
        QTest::newRow("MK22") << int(updatesdialog::FW_ROW_CONTROLLER) << false << 0x12 << 50
                              << "Controller firmware upgrade appears to have failed.\nPlease try again."
                              << "Upgrade Status - Controller firmware upgrade appears to have failed.\n\tError Code: 10\n";
        QTest::newRow("FPGA") << int(updatesdialog::FW_ROW_VIDEO_PROCESSOR) << false << 0x22 << 10
                              << "Video Processor firmware upgrade appears to have failed.\nPlease try again."
                              << "Upgrade Status - Video Processor firmware upgrade appears to have failed.\n"
                                 "\tError Code: 12\n";
        QTest::newRow("FX3") << int(updatesdialog::FW_ROW_USB_DRIVER) << false << 0x42 << 10
                             << "USB Driver firmware upgrade appears to have failed.\nPlease try again."
                             << "Upgrade Status - USB Driver firmware upgrade appears to have failed.\n\tError Code: 14\n";
        // Expects the same row, texts and error code 10 as MK22; only the unit and the counted
        // command differ.
        QTest::newRow("LPC bootloader")
            << int(updatesdialog::FW_ROW_CONTROLLER) << true << kLpcImageData << 50
            << "Controller firmware upgrade appears to have failed.\nPlease try again."
            << "Upgrade Status - Controller firmware upgrade appears to have failed.\n\tError Code: 10\n";
    }
    void unplugMidUpgrade()
    {
        QFETCH(int, row);
        QFETCH(bool, lpc);
        QFETCH(int, cmd);
        QFETCH(int, after);
        QFETCH(QString, box);
        QFETCH(QString, status);
        if (lpc)
            plugLpcController();
        QVERIFY(!QTest::currentTestFailed());
        // Created after the possible swap, so that it serves the unit that is really plugged.
        sim.reset(new SimUpgrades(f->unit));
        f->loadFile(f->writePackage(package()));
        f->prompter.clear();
        // Exactly one component is ticked, so the failure text can come from that one alone.
        for (int r : {updatesdialog::FW_ROW_CONTROLLER, updatesdialog::FW_ROW_VIDEO_PROCESSOR,
                      updatesdialog::FW_ROW_USB_DRIVER})
            f->box(r)->setChecked(r == row);
        // Armed before the click, since the worker runs in its own thread. The FPGA row, for
        // example, pulls the cable around the tenth 0x22 command.
        f->unit->addFault(Fault::Unplug, 1, cmd, after);
        f->prompter.answers.enqueue(QMessageBox::Ok);
        f->widget<QPushButton>("upgradeBtn")->click();
        QVERIFY(f->window->sharedProgressDialog()->isVisible());

        // One failure box, and no retry question for a unit that is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 20000);
        QCOMPARE(f->shownTexts().at(0), QStringLiteral("Upgrade Status / ") + box);
        // The box may come before the worker notices the loss. Counting the boxes only after the
        // disconnect also catches a retry question that arrives late.
        QTRY_VERIFY_WITH_TIMEOUT(!f->window->commsWorker()->isConnected(), 20000);
        QCOMPARE(f->shownTexts().size(), 1);
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
        QVERIFY2(f->statusPage().contains(status), qPrintable(f->statusPage()));
        QCOMPARE(f->unit->present(), false);

        // Plugged back in: an LPC controller pulled during its write comes
        // back in its bootloader and is offered the recovery; the others
        // come back as their controller and are read again.
        f->unit->replug(lpc ? SimulatedUnit::Form::LpcBootloader : SimulatedUnit::Form::Controller);
        if (lpc) {
            // isHidden() looks at the button's own flag, so the check holds even when its page is
            // not the current one.
            QTRY_VERIFY_WITH_TIMEOUT(!f->widget<QPushButton>("recoveryUpgradeBtn")->isHidden(), 30000);
            QVERIFY(!f->widget<QPushButton>("recoveryUpgradeBtn_2")->isHidden());
            QVERIFY(f->window->commsWorker()->isLpcBootloaderConnected());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(f->window->commsWorker()->isConnected(), 30000);
            // Being connected does not yet mean the versions are read, so a row's text is awaited
            // as well.
            QTRY_COMPARE_WITH_TIMEOUT(f->window->firmwareRow(updatesdialog::FW_ROW_BLE).currentItem->text(),
                                      QStringLiteral("1.5"), 10000);
            QVERIFY(f->widget<QPushButton>("recoveryUpgradeBtn")->isHidden());
            QVERIFY(!f->widget<QPushButton>("upgradeBtn")->isHidden());
        }
        // A leftover action could start by itself on the unit that has just returned.
        QCOMPARE(f->window->commsWorker()->getUpgradeActionsPending(), 0u);
    }

    // A Vorna unit whose controller carries the radio: the cable pulled
    // during the radio's burn.
    void radioUnplugMidUpgrade()
    {
        f->unit->unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!f->window->commsWorker()->isConnected(), 10000);
        // Installed before the Vorna unit is plugged, so it is in place when the worker finds the
        // unit.
        vorna_install_glue();
        auto unit = standardUnit(44);
        unit->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        radio.reset(new SimRadioModule(unit));
        // The bytes 0x0b, 0x02, 0x21 are 11, 2 and 33, the "11.2.33" awaited below.
        radio->radio().setReadAnswer(1002, QByteArray("\x0b\x02\x21", 3));
        f->unit = unit;
        f->bus.addUnit(unit);
        QTRY_COMPARE_WITH_TIMEOUT(f->window->firmwareRow(updatesdialog::FW_ROW_RADIO).currentItem->text(),
                                  QStringLiteral("11.2.33"), 15000);
        RirBuilder rir;
        rir.add(0, 1, PackageBuilder::image(2000, 31)).add(1, 1, PackageBuilder::image(1500, 32));
        rir.add(0, 2, PackageBuilder::image(1000, 33)).add(1, 2, PackageBuilder::image(900, 34));
        PackageBuilder b(QStringLiteral("lumvirs5"));
        b.setPackageVersion(QStringLiteral("2.5.0"));
        b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("radiodual"),
                       QStringLiteral("12.0.0"), QStringLiteral("r.rir"), rir.build());
        f->loadFile(f->writePackage(b.build()));
        f->prompter.clear();
        // Goes over the whole table, where a row may have no check box, hence the null test.
        for (int r = 0; r < updatesdialog::FW_ROW_COUNT; ++r)
            if (f->box(r))
                f->box(r)->setChecked(r == updatesdialog::FW_ROW_RADIO);
        // About the middle of the burn's 0x95 frames.
        f->unit->addFault(Fault::Unplug, 1, 0x95, 20);
        f->prompter.answers.enqueue(QMessageBox::Ok);
        f->widget<QPushButton>("upgradeBtn")->click();
        QVERIFY(f->window->sharedProgressDialog()->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 30000);
        QCOMPARE(f->shownTexts().at(0),
                 QStringLiteral("Upgrade Status / Radio firmware upgrade appears to have failed.\nPlease try again."));
        QTRY_VERIFY_WITH_TIMEOUT(!f->window->commsWorker()->isConnected(), 20000);
        QCOMPARE(f->shownTexts().size(), 1);
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
        // The text stops before the codes, so their values are not checked.
        QVERIFY2(f->statusPage().contains(
                     QLatin1String("Upgrade Status - Radio firmware upgrade appears to have failed.\n\tError Codes: ")),
                 qPrintable(f->statusPage()));

        f->unit->replug(SimulatedUnit::Form::Controller);
        QTRY_VERIFY_WITH_TIMEOUT(f->window->commsWorker()->isConnected(), 30000);
        // The simulated answer is fixed at 11.2.33, so this shows that the radio is read again,
        // not what the broken burn left in it.
        QTRY_COMPARE_WITH_TIMEOUT(f->window->firmwareRow(updatesdialog::FW_ROW_RADIO).currentItem->text(),
                                  QStringLiteral("11.2.33"), 15000);
        QCOMPARE(f->window->commsWorker()->getUpgradeActionsPending(), 0u);
    }
};

// The .moc include must follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstUpgradeFaults)
#include "tst_upgrade_faults.moc"
