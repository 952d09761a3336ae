// Whole upgrades with nothing stood in: the real window, worker and thread
// write the package's images to a simulated unit that takes the controller's
// upgrade commands, restarts after them and is found again.

#include "upgradefixture.h"

#include "sim/simupgrades.h"
#include "support/modaldialog.h"

#include "ui/originadoskresetlupdatedialog.h"
#include "ui/selectdoskmodeldialog.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>

using namespace upgradetest;

namespace {

constexpr qint64 kRestartAbsentMs = 3000;

const QByteArray kController = PackageBuilder::image(6000, 11, true);
const QByteArray kFpga = PackageBuilder::image(40000, 12, true);

// fpgaVersion 1.2.3 is the unit's own, so the wizard leaves it out.
QByteArray package(const QString &fpgaVersion = QStringLiteral("3.0.0"))
{
    PackageBuilder b(QStringLiteral("lumvirs5"));
    b.setPackageVersion(QStringLiteral("2.5.0"));
    b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("xmega"), QStringLiteral("2.40.1"),
                   QStringLiteral("ctrl.bin"), kController);
    b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("fpga"), fpgaVersion,
                   QStringLiteral("video.rpd"), kFpga);
    return b.build();
}

// Stands in for dfu-programmer: keeps the image it is told to flash.
const char kDfuStandIn[] = R"(#!/bin/sh
here=$(dirname "$0")
echo "$*" >> "$here/calls.txt"
[ "$2" = flash ] && cp "$4" "$here/flashed.hex"
exit 0
)";

} // namespace

class TstUpgradeEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<UpgradeFixture> f;
    std::unique_ptr<SimUpgrades> sim;

    QProgressDialog *dialog() const { return f->window->sharedProgressDialog(); }

    void loadAndTick()
    {
        f->loadFile(f->writePackage(package()));
        QCOMPARE(f->shownTexts(), QStringList{QStringLiteral("Firmware File Load Status / Successfully loaded firmware file.")});
        f->prompter.clear();
        f->box(updatesdialog::FW_ROW_CONTROLLER)->setChecked(true);
        f->box(updatesdialog::FW_ROW_VIDEO_PROCESSOR)->setChecked(true);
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
        sim.reset(new SimUpgrades(f->unit));
        sim->restartAfterUpgrade(kRestartAbsentMs);
    }

    void cleanup()
    {
        f.reset();
        sim.reset();
    }

    // One component per batch: the unit restarts once, at the batch's end.
    void advancedPageUpgradesTheUnit()
    {
        loadAndTick();
        f->box(updatesdialog::FW_ROW_CONTROLLER)->setChecked(false);
        int lastBar = -1;
        QString lastLabel;
        // Ends the watch with this test, so a late report never writes to
        // the locals above after they are gone.
        QObject watch;
        connect(f->window->commsWorker(), &DoskCommsThread::upgradeProgess, &watch,
                [&](qlonglong, qlonglong, int fileId) {
                    if (fileId != UPGRADE_FPGA)
                        return;
                    // Read once the window has taken the report.
                    QTimer::singleShot(0, &watch, [&] {
                        lastBar = f->bar(updatesdialog::FW_ROW_VIDEO_PROCESSOR)->value();
                        lastLabel = dialog()->labelText();
                    });
                });
        f->widget<QPushButton>("upgradeBtn")->click();
        QVERIFY(dialog()->isVisible());
        QCOMPARE(qint64(f->window->batchBytesTotal()),
                 qint64(DoskCommsThread::dude_fpga_get_size(kFpga.constData(), kFpga.size())));
        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 20000);
        QVERIFY2(f->shownTexts() == QStringList{QStringLiteral("Upgrade Status / Firmware upgrade completed successfully.")},
                 qPrintable(f->statusPage()));
        QVERIFY(!dialog()->isVisible());
        QCOMPARE(sim->upload(SimUpgrades::Component::Fpga).image, kFpga);
        QVERIFY(lastBar > 0);
        QVERIFY2(lastLabel.contains(QLatin1String("\n(Total upgrade progress: ")), qPrintable(lastLabel));
        const QString status = f->statusPage();
        const int started = status.indexOf(QLatin1String("Upgrade Status - upgrade process has started.\n"));
        const int video = status.indexOf(QLatin1String("Upgrade Status - Video Processor firmware upgrade completed successfully.\n"));
        const int all = status.indexOf(QLatin1String("Upgrade Status - Firmware upgrade completed successfully.\n"));
        QVERIFY2(started >= 0 && started < video && video < all, qPrintable(status));
    }

    void wizardUpgradesTheUnit()
    {
        f->loadFile(f->writePackage(package(QStringLiteral("1.2.3"))), "s1_updateFromFileBtn");
        f->prompter.clear();
        f->widget<QPushButton>("s1_nextBtn")->click();
        f->widget<QPushButton>("s2_upgradeBtn")->click();
        QVERIFY(dialog()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 20000);
        QCOMPARE(f->shownTexts(), QStringList{QStringLiteral("Upgrade Status / Firmware upgrade completed successfully.")});
        QCOMPARE(sim->upload(SimUpgrades::Component::Mk22).image, kController);
        QVERIFY(!sim->upload(SimUpgrades::Component::Fpga).started);
        QVERIFY(f->statusPage().contains(QLatin1String("Upgrade Status - Upgrade process has started.\n")));
    }

    // Cancel while the video processor's pieces go out: the transfer stops,
    // its failure closes the busy dialog, and the window starts again.
    void cancelDuringTheVideoProcessor()
    {
        loadAndTick();
        f->box(updatesdialog::FW_ROW_CONTROLLER)->setChecked(false);
        sim->setCommandHook([](quint8 cmd) {
            if (cmd == 0x22)
                QThread::msleep(5);
        });
        f->widget<QPushButton>("upgradeBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->labelText().startsWith(QLatin1String("Upgrading Video Processor component")),
                                 20000);
        dialog()->findChild<QPushButton *>()->click();
        QCOMPARE(dialog()->labelText(), QStringLiteral("Canceling upgrade...\nPlease wait..."));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog()->isVisible(), 20000);
        QVERIFY(!sim->upload(SimUpgrades::Component::Fpga).finished);
        QCOMPARE(f->window->commsWorker()->getUpgradeActionsPending(), 0u);
        QVERIFY2(f->prompter.shown.isEmpty(), qPrintable(f->shownTexts().join('\n')));
        QVERIFY(f->statusPage().contains(QLatin1String("Upgrade Status - Firmware upgrade cancelled.\n")));

        sim->setCommandHook(nullptr);
        f->prompter.clear();
        QTRY_VERIFY_WITH_TIMEOUT(f->window->commsWorker()->isConnected(), 20000);
        f->box(updatesdialog::FW_ROW_VIDEO_PROCESSOR)->setChecked(true);
        f->widget<QPushButton>("upgradeBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 20000);
        QCOMPARE(f->shownTexts().last(), QStringLiteral("Upgrade Status / Firmware upgrade completed successfully."));
        QCOMPARE(sim->upload(SimUpgrades::Component::Fpga).image, kFpga);
    }

    // An LPC controller whose image the bootloader refuses stays in its
    // bootloader; the worker finds it there, the window asks to retry, and
    // the retry recovers it.
    // Swaps the plugged unit for an LPC controller whose bootloader refuses
    // the next image it is sent.
    std::shared_ptr<SimulatedUnit> plugRefusingLpcController()
    {
        f->unit->unplug();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!f->window->commsWorker()->isConnected(), 10000); }();
        auto lpc = std::make_shared<SimulatedUnit>(2541, 43);
        lpc->setHardwareRevision(3);
        lpc->setControllerInfo(DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3);
        lpc->setXmegaVersion(QByteArray("\x02\x22\x01", 3));
        lpc->setFpgaVersion(QByteArray("\x01\x02\x03", 3));
        lpc->setLpcIdentity(43, 3, 2541);
        lpc->addFault(Fault::LpcRejectImage);
        f->unit = lpc;
        f->bus.addUnit(lpc);
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(f->widget<QLabel>("serialNumLabel")->text().startsWith(QLatin1String("254100043")),
                                     10000);
            QTRY_COMPARE_WITH_TIMEOUT(f->window->firmwareRow(updatesdialog::FW_ROW_CONTROLLER).currentItem->text(),
                                      QStringLiteral("2.34"), 10000);
        }();
        return lpc;
    }

    // The package loaded, the unit comes back in form; the model question
    // is declined, the Controller row ticked and Start Upgrade pressed.
    static void installDfuStandIn(QTemporaryDir &tools)
    {
        QFile tool(tools.filePath(QStringLiteral("dfu-programmer")));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write(kDfuStandIn);
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setDoskSetting("DfuToolsFolder", tools.path());
    }

    void startFromUnknownForm(QTemporaryDir &tools, SimulatedUnit::Form form)
    {
        installDfuStandIn(tools);
        QVERIFY(!QTest::currentTestFailed());
        f->loadFile(f->writePackage(package()));
        f->prompter.clear();

        auto watch = ModalDialogWatch::next<SelectDoskModelDialog>(
            [](SelectDoskModelDialog *up) { QVERIFY(pressDialogButton(up, QStringLiteral("Cancel"))); });
        f->unit->replug(form);
        QTRY_VERIFY_WITH_TIMEOUT(watch->handled(), 20000);
        const int mode = form == SimulatedUnit::Form::RadioUsb ? USB_COMMS_RADIO : USB_COMMS_DFU;
        QTRY_COMPARE_WITH_TIMEOUT(f->window->commsWorker()->getUsbCommsMode(), mode, 10000);
        QCOMPARE(f->newVersion(updatesdialog::FW_ROW_CONTROLLER), QStringLiteral("2.40.1"));
        QVERIFY(f->box(updatesdialog::FW_ROW_CONTROLLER)->isEnabled());
        QVERIFY(!f->widget<QTableWidget>("tableWidget")->isRowHidden(updatesdialog::FW_ROW_CONTROLLER));

        f->box(updatesdialog::FW_ROW_CONTROLLER)->setChecked(true);
        f->widget<QPushButton>("upgradeBtn")->click();
        QVERIFY2(f->prompter.shown.isEmpty(), qPrintable(f->shownTexts().join('\n')));
        QCOMPARE(f->window->batchBytesTotal(), 0);
    }

    QList<int> shownRows() const
    {
        QList<int> rows;
        for (int row = 0; row < updatesdialog::FW_ROW_COUNT; ++row)
            if (!f->widget<QTableWidget>("tableWidget")->isRowHidden(row))
                rows << row;
        return rows;
    }

    void failedControllerUpgradeIsRetried()
    {
        const auto lpc = plugRefusingLpcController();
        QVERIFY(!QTest::currentTestFailed());
        f->loadFile(f->writePackage(package()));
        f->prompter.clear();
        f->box(updatesdialog::FW_ROW_CONTROLLER)->setChecked(true);
        // What the unit reports once it runs the package's image.
        lpc->setXmegaVersion(QByteArray("\x02\x28\x01", 3));
        f->prompter.answers.enqueue(QMessageBox::Ok);
        f->prompter.answers.enqueue(QMessageBox::Yes);
        f->widget<QPushButton>("upgradeBtn")->click();

        const QStringList expected = {
            QStringLiteral("Upgrade Status / Controller firmware upgrade appears to have failed.\nPlease try again."),
            QStringLiteral("Upgrade Status - Failed / Firmware upgrade failed.\nRetry firmware upgrade?"),
        };
        // The taken retry may already have shown its result.
        QTRY_VERIFY_WITH_TIMEOUT(f->shownTexts().size() >= 2, 10000);
        QCOMPARE(f->shownTexts().mid(0, 2), expected);
        QVERIFY(f->statusPage().contains(
            QLatin1String("Upgrade Status - Controller firmware upgrade appears to have failed.\n\tError Code: 10\n")));

        // The retry resets the bootloader, writes the image, and the ROM's
        // reset after a good image brings the unit back as its controller,
        // now running the image's version.
        QTRY_COMPARE_WITH_TIMEOUT(f->shownTexts().size(), 3, 20000);
        QCOMPARE(f->shownTexts().last(), QStringLiteral("Upgrade Status / Firmware upgrade completed successfully."));
        QCOMPARE(lpc->lpcImage(), kController);
        QTRY_VERIFY_WITH_TIMEOUT(f->window->commsWorker()->isConnected(), 20000);
        QCOMPARE(lpc->form(), SimulatedUnit::Form::Controller);
        QVERIFY(!f->window->commsWorker()->isLpcBootloaderConnected());
        QVERIFY(!f->window->commsWorker()->isRecoveryUpgradeLpcBeingHandled());
        QTRY_COMPARE_WITH_TIMEOUT(f->window->firmwareRow(updatesdialog::FW_ROW_CONTROLLER).currentItem->text(),
                                  QStringLiteral("2.40"), 20000);
        QVERIFY(f->widget<QPushButton>("recoveryUpgradeBtn")->isHidden());
        QVERIFY(f->widget<QPushButton>("recoveryUpgradeBtn_2")->isHidden());
        QCOMPARE(f->shownTexts().size(), 3);
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
    }

    // A unit the window knew as a controller shows up in its DFU bootloader
    // (the user restarted it holding reset). The model question is declined,
    // so the window keeps the identity it read; the controller row offers the
    // package's image, and Start Upgrade writes it through dfu-programmer.
    void unitInItsDfuBootloaderIsUpgraded_data()
    {
        QTest::addColumn<bool>("viaRadio");
        QTest::newRow("found in its DFU bootloader") << false;
        QTest::newRow("found through its radio module") << true;
    }

    void unitInItsDfuBootloaderIsUpgraded()
    {
        QTemporaryDir tools;
        QFETCH(bool, viaRadio);
        startFromUnknownForm(tools, viaRadio ? SimulatedUnit::Form::RadioUsb : SimulatedUnit::Form::DfuBootloader);
        QVERIFY(!QTest::currentTestFailed());
        if (viaRadio) {
            // The unit must be restarted into its DFU bootloader first: the
            // directions say how, and the worker waits for it there.
            OriginaDoskResetlUpdateDialog *directions = f->window->upgradeDirectionsDialog();
            QTRY_VERIFY_WITH_TIMEOUT(directions->isVisible(), 20000);
            auto none = ModalDialogWatch::next<SelectDoskModelDialog>(
                [](SelectDoskModelDialog *up) { QVERIFY(pressDialogButton(up, QStringLiteral("Cancel"))); }, 5000);
            f->unit->replug(SimulatedUnit::Form::DfuBootloader);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 20000);
        QCOMPARE(f->shownTexts(), QStringList{QStringLiteral("Upgrade Status / Firmware upgrade completed successfully.")});
        QVERIFY(!dialog()->isVisible());
        QFile flashed(tools.filePath(QStringLiteral("flashed.hex")));
        QVERIFY(flashed.open(QIODevice::ReadOnly));
        QCOMPARE(flashed.readAll(), kController);
        QVERIFY(f->statusPage().contains(QLatin1String("Upgrade Status - Controler firmware upgrade completed successfully.\n")));
        setDoskSetting("DfuToolsFolder", QVariant());
    }

    // The user names the unit in the model selection: none of those legacy
    // units is a model of this edition, so no package can upgrade it. The
    // advanced page says so (pointing to the older utility where the
    // selection dialog does); the wizard says the file does not support the
    // unit and keeps its button disabled. Nothing is queued or written.
    void chosenUnitIsNotUpgraded_data()
    {
        QTest::addColumn<bool>("viaRadio");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("shown");
        const QString refused = QStringLiteral("Upgrade Status / Error - The selected device cannot be upgraded with this utility!");
        QTest::newRow("DFU bootloader, a unit for the older utility")
            << false << 6 << QStringLiteral("upgradeBtn")
            << QStringList{refused + QStringLiteral("\nIf you would like to upgrade the selected Dosk Device, then please use "
                                                   "the older Dosk-Utility for 1st Generation Dosk Devices.")};
        QTest::newRow("radio module, another unit") << true << 7 << QStringLiteral("upgradeBtn") << QStringList{refused};
        QTest::newRow("DFU bootloader, Other, wizard")
            << false << int(SelectDoskModelDialog::kOtherIndex) << QStringLiteral("s2_upgradeBtn") << QStringList();
        QTest::newRow("radio module, wizard") << true << 13 << QStringLiteral("s2_upgradeBtn") << QStringList();
    }

    void chosenUnitIsNotUpgraded()
    {
        QFETCH(bool, viaRadio);
        QFETCH(int, choice);
        QFETCH(QString, button);
        QFETCH(QStringList, shown);
        QTemporaryDir tools;
        installDfuStandIn(tools);
        QVERIFY(!QTest::currentTestFailed());
        f->loadFile(f->writePackage(package()));
        f->prompter.clear();
        auto watch = ModalDialogWatch::next<SelectDoskModelDialog>([choice](SelectDoskModelDialog *up) {
            up->setSelectedDoskModel(choice);
            QVERIFY(pressDialogButton(up, QStringLiteral("OK")));
        });
        f->unit->replug(viaRadio ? SimulatedUnit::Form::RadioUsb : SimulatedUnit::Form::DfuBootloader);
        QTRY_VERIFY_WITH_TIMEOUT(watch->handled(), 20000);
        const int mode = viaRadio ? USB_COMMS_RADIO : USB_COMMS_DFU;
        QTRY_COMPARE_WITH_TIMEOUT(f->window->commsWorker()->getUsbCommsMode(), mode, 10000);
        QCOMPARE(f->widget<QComboBox>("origDoskComboBox")->currentIndex(), choice);
        QCOMPARE(f->newVersion(updatesdialog::FW_ROW_CONTROLLER), QStringLiteral("...not supported..."));
        QCOMPARE(f->widget<QLabel>("s2_doskDeviceFwInfoLabel")->text(),
                 QStringLiteral("( Firmware upgrade file does not support current device )<br>"));
        QVERIFY(!f->widget<QPushButton>("s2_upgradeBtn")->isEnabled());

        f->widget<QPushButton>(button.toLatin1())->click();
        QCOMPARE(f->shownTexts(), shown);
        QCOMPARE(f->window->commsWorker()->getUpgradeActionsPending(), 0);
        QCOMPARE(f->window->batchBytesTotal(), 0);
        QVERIFY(!dialog()->isVisible());
        QVERIFY(!f->window->upgradeDirectionsDialog()->isVisible());
        QVERIFY(!QFile::exists(tools.filePath(QStringLiteral("calls.txt"))));
        QVERIFY(!f->statusPage().contains(QLatin1String("upgrade process has started")));
        setDoskSetting("DfuToolsFolder", QVariant());
    }

    // The retry declined, the recovery state shows; the unit then comes
    // back as a working controller (the user restarted it): that ends the
    // recovery state, and the model's rows and the upgrade button return.
    void workingControllerEndsTheRecoveryState()
    {
        const auto lpc = plugRefusingLpcController();
        QVERIFY(!QTest::currentTestFailed());
        const QList<int> modelRows = shownRows();
        QVERIFY(modelRows.size() > 1);
        f->loadFile(f->writePackage(package()));
        f->prompter.clear();
        f->box(updatesdialog::FW_ROW_CONTROLLER)->setChecked(true);
        f->prompter.answers.enqueue(QMessageBox::Ok);
        f->prompter.answers.enqueue(QMessageBox::No);
        f->widget<QPushButton>("upgradeBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(f->shownTexts().size() >= 2, 10000);
        QCOMPARE(f->shownTexts().at(1), QStringLiteral("Upgrade Status - Failed / Firmware upgrade failed.\nRetry firmware upgrade?"));
        QVERIFY(!f->widget<QPushButton>("recoveryUpgradeBtn")->isHidden());
        QVERIFY(f->widget<QPushButton>("upgradeBtn")->isHidden());
        QCOMPARE(shownRows(), QList<int>{updatesdialog::FW_ROW_CONTROLLER});

        lpc->replug(SimulatedUnit::Form::Controller);
        QTRY_VERIFY_WITH_TIMEOUT(f->widget<QPushButton>("recoveryUpgradeBtn")->isHidden(), 30000);
        QVERIFY(f->widget<QPushButton>("recoveryUpgradeBtn_2")->isHidden());
        QVERIFY(!f->widget<QPushButton>("upgradeBtn")->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(shownRows(), modelRows, 10000);
        QVERIFY(f->window->commsWorker()->isConnected());
        QCOMPARE(f->window->commsWorker()->getUsbCommsMode(), int(USB_COMMS_CONTROLLER));
    }
};

QTEST_MAIN(TstUpgradeEndToEnd)
#include "tst_upgrade_endtoend.moc"
