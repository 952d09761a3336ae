// End to end: the real window, worker and thread with a simulated unit on
// the simulated bus. Plugging the unit in shows its connection, identity and
// versions; unplugging it returns the window to its not-connected state; the
// cached package is loaded quietly, and a damaged one is ignored.

#include "windowfixture.h"

#include "support/modaldialog.h"
#include "support/packagebuilder.h"

#include "ui/selectdoskmodeldialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

using namespace windowtest;

namespace {

const QString kConnected = QStringLiteral("<font color=#99FF99>Connected</font>");
const QString kNotConnected = QStringLiteral("<font color='red'>...not connected...</font>");

QString cachePath()
{
    return googleAnalytics::supportFolder() + QStringLiteral("/tavrin-4k_fw/Tavrin-4k_fw.bin");
}

void writeCache(const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(cachePath()).absolutePath());
    QFile file(cachePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TstWindowDevice : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    std::shared_ptr<SimulatedUnit> unit;

    // A Tavrin Micro TX, revision C, with controller, video processor and BLE versions.
    void plugUnit()
    {
        unit = standardUnit();
        f->bus.addUnit(unit);
    }

    QString label(const char *name) const { return f->widget<QLabel>(name)->text(); }

    void waitForIdentity()
    {
        QTRY_COMPARE_WITH_TIMEOUT(label("connectionStatusLabel"), kConnected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f->window->firmwareRow(updatesdialog::FW_ROW_BLE).currentItem->text(),
                                  QStringLiteral("1.5"), 10000);
    }

private slots:
    void initTestCase() { prepareProcess(); }

    void init()
    {
        QFile::remove(cachePath());
        m_dosk.updateStringsForFirmwareFileNotLoaded();
        m_dosk.packageFiles.clear();
        m_dosk.supportedModels.clear();
        f.reset(new WindowFixture);
    }

    void cleanup()
    {
        f.reset();
        unit.reset();
    }

    void plugAndUnplugShowTheUnit()
    {
        f->build();
        QVERIFY(label("connectionStatusLabel") != kConnected);
        plugUnit();
        waitForIdentity();

        QString modelName;
        CDosk::GetDoskModelNameFromModelId(2541, modelName);
        QCOMPARE(label("deviceTypeLabel"), modelName);
        QCOMPARE(label("serialNumLabel"), QStringLiteral("254100042 C"));
        auto *table = f->widget<QTableWidget>("tableWidget");
        // A Vorna unit: controller, video processor, radio and BLE rows; no
        // USB bridge, no separate radio rows, no storage without a package.
        const QList<int> shown = {0, 1, 5, 7};
        for (int row = 0; row < updatesdialog::FW_ROW_COUNT; ++row)
            QCOMPARE(table->isRowHidden(row), !shown.contains(row));
        QCOMPARE(f->window->firmwareRow(updatesdialog::FW_ROW_CONTROLLER).currentItem->text(), QStringLiteral("2.34"));
        QCOMPARE(f->window->firmwareRow(updatesdialog::FW_ROW_VIDEO_PROCESSOR).currentItem->text(),
                 QStringLiteral("1.2.3"));
        QCOMPARE(f->window->firmwareRow(updatesdialog::FW_ROW_USB_DRIVER).currentItem->text(), QStringLiteral("N/A"));
        QCOMPARE(f->widget<QStackedWidget>("pairingStackedWidget")->currentIndex(), 11);
        QVERIFY(f->statusPage().contains(QLatin1String("Connection Status - Connected to Vantrel device.\n")));
        QVERIFY(f->prompter.shown.isEmpty());

        // Losing the controller also takes a request's busy dialog down.
        f->window->sharedProgressDialog()->show();
        unit->unplug();
        QTRY_COMPARE_WITH_TIMEOUT(label("connectionStatusLabel"), kNotConnected, 10000);
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
        QCOMPARE(f->widget<QStackedWidget>("pairingStackedWidget")->currentIndex(), 12);
        QVERIFY(f->statusPage().endsWith(QLatin1String("Connection Status - Disconnected from Vantrel device.\n")));
        // The last unit's identity stays on show.
        QCOMPARE(label("serialNumLabel"), QStringLiteral("254100042 C"));
    }

    // The window handles the controller's loss only after the worker has
    // searched the bus and found nothing: the busy dialog still comes down.
    void lateDisconnectReportTakesTheBusyDialogDown()
    {
        f->build();
        plugUnit();
        QTRY_COMPARE_WITH_TIMEOUT(label("connectionStatusLabel"), kConnected, 10000);
        f->window->sharedProgressDialog()->show();
        unit->unplug();
        // No events are handled meanwhile, so the loss's report waits.
        DoskCommsThread *worker = f->window->commsWorker();
        QElapsedTimer waited;
        waited.start();
        while (worker->getUsbCommsMode() != USB_COMMS_NONE && waited.elapsed() < 10000)
            QThread::msleep(1);
        QCOMPARE(worker->getUsbCommsMode(), int(USB_COMMS_NONE));
        QTRY_COMPARE_WITH_TIMEOUT(label("connectionStatusLabel"), kNotConnected, 10000);
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
        QCOMPARE(f->widget<QStackedWidget>("pairingStackedWidget")->currentIndex(), 12);
    }

    // On entering Settings the box ends just below its lowest visible button.
    // Without its radio the unit's side is unknown: it shows only the name
    // button, worded for a receiver.
    void settingsBoxFitsItsButtons()
    {
        f->build();
        f->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        plugUnit();
        waitForIdentity();
        f->window->deviceInfoChanged(DEVICE_INFO_SIDE);
        QCOMPARE(f->widget<QPushButton>("setTxNameButton")->text(), QStringLiteral("Select RX Name.."));
        f->widget<QTabWidget>("doskOptionsTabs")->setCurrentIndex(updatesdialog::TAB_SETTINGS);
        QWidget *name = f->widget<QWidget>("setTxNameButton");
        QVERIFY(name->isVisible());
        QCOMPARE(f->widget<QWidget>("settingsGroupBox")->height(), name->y() + 84);
        QVERIFY(f->widget<QWidget>("selectRegionButton")->isHidden());
        QVERIFY(f->widget<QWidget>("selectFanModeButton")->isHidden());
    }

    // The same unit back in its DFU bootloader is a new unit: its identity
    // cannot be read, the radio rows go and the user is asked for the model
    // (and cancels).
    void unitInItsDfuBootloader()
    {
        f->build();
        plugUnit();
        waitForIdentity();
        // The connection's own display is complete while the user chooses.
        int pageWhileChoosing = -1;
        auto answer = ModalDialogWatch::next<SelectDoskModelDialog>([&](SelectDoskModelDialog *up) {
            pageWhileChoosing = f->widget<QStackedWidget>("pairingStackedWidget")->currentIndex();
            pressDialogButton(up, QStringLiteral("Cancel"));
        });
        unit->replug(SimulatedUnit::Form::DfuBootloader);
        QTRY_VERIFY_WITH_TIMEOUT(answer->handled(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(label("connectionStatusLabel"),
                                  QStringLiteral("<font color='green'>Connected to Device device Bootloader</font>"), 10000);
        QVERIFY(f->statusPage().contains(QLatin1String("Connection Status - Connected to Vantrel device via bootloader.\n")));
        auto *table = f->widget<QTableWidget>("tableWidget");
        for (int row = updatesdialog::FW_ROW_RADIO_1; row <= updatesdialog::FW_ROW_STORAGE; ++row)
            QVERIFY(table->isRowHidden(row));
        QCOMPARE(f->window->firmwareRow(updatesdialog::FW_ROW_CONTROLLER).currentItem->text(), QStringLiteral("Unknown"));
        QCOMPARE(pageWhileChoosing, 5);
        QVERIFY(f->widget<QWidget>("origDoskComboBox")->isVisibleTo(f->window.get()));
    }

    // Found only through its radio module's own USB mode: the identity cannot
    // be read, the controller reads "Unknown" and the model is to be chosen.
    void unitThroughItsRadioModule()
    {
        f->build();
        plugUnit();
        waitForIdentity();
        // The connection's own display is complete while the user chooses.
        QString awaitingWhileChoosing;
        int pageWhileChoosing = -1;
        auto answer = ModalDialogWatch::next<SelectDoskModelDialog>([&](SelectDoskModelDialog *up) {
            awaitingWhileChoosing = f->widget<QLabel>("awaitingModelInfoLabel")->text();
            pageWhileChoosing = f->widget<QStackedWidget>("pairingStackedWidget")->currentIndex();
            pressDialogButton(up, QStringLiteral("Cancel"));
        });
        unit->replug(SimulatedUnit::Form::RadioUsb);
        QTRY_VERIFY_WITH_TIMEOUT(answer->handled(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(label("connectionStatusLabel"),
                                  QStringLiteral("<font color='green'>Connected to Radio 1</font>"), 10000);
        QVERIFY(f->statusPage().contains(QLatin1String("Connection Status - Connected to Vantrel device via Radio 1.\n")));
        QCOMPARE(f->window->firmwareRow(updatesdialog::FW_ROW_CONTROLLER).currentItem->text(), QStringLiteral("Unknown"));
        QCOMPARE(pageWhileChoosing, 5);
        QVERIFY(f->widget<QWidget>("origDoskComboBox")->isVisibleTo(f->window.get()));
        QCOMPARE(f->widget<QGroupBox>("doskInfoGroupBox")->title(), QStringLiteral("Select Vantrel Model Type:"));
        QVERIFY(awaitingWhileChoosing.contains(QLatin1String("...Awaiting retrieval of Device model info...")));
    }

    // Found only as its LPC bootloader: the window says so and names the unit
    // from what the bootloader reports.
    void unitInItsLpcBootloader()
    {
        f->build();
        plugUnit();
        waitForIdentity();
        unit->replug(SimulatedUnit::Form::LpcBootloader);
        QTRY_COMPARE_WITH_TIMEOUT(label("connectionStatusLabel"),
                                  QStringLiteral("<font color='orange'>Connected to Bricked Device!</font>"), 10000);
        QVERIFY(f->statusPage().endsWith(QLatin1String("Connection Status - Disconnected from Vantrel device.\n")));
        QCOMPARE(f->widget<QStackedWidget>("pairingStackedWidget")->currentIndex(), 12);
        QCOMPARE(label("serialNumLabel"), QStringLiteral("254100042"));
    }

    // An unprogrammed video processor hides what the radio reports, and a
    // BLE module that answers 0.0 has nothing to show.
    void unprogrammedComponentsRead()
    {
        f->build();
        unit = std::make_shared<SimulatedUnit>(2541, 42);
        unit->setXmegaVersion(QByteArray("\x02\x22\x01", 3));
        unit->setHardwareRevision(0);
        unit->setFpgaVersion(QByteArray("\x00\x00\x00", 3));
        unit->setBleVersion(QByteArray("\x00\x00", 2));
        f->bus.addUnit(unit);
        const auto current = [this](int row) { return f->window->firmwareRow(row).currentItem->text(); };
        QTRY_COMPARE_WITH_TIMEOUT(current(updatesdialog::FW_ROW_VIDEO_PROCESSOR), QStringLiteral("Not programmed"),
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(current(updatesdialog::FW_ROW_BLE), QStringLiteral("Not available"), 10000);
        QCOMPARE(current(updatesdialog::FW_ROW_RADIO_1), QStringLiteral("Unknown"));
        QCOMPARE(current(updatesdialog::FW_ROW_RADIO_2), QStringLiteral("Unknown"));
        QCOMPARE(current(updatesdialog::FW_ROW_CONTROLLER), QStringLiteral("2.34"));
        QCOMPARE(label("serialNumLabel"), QStringLiteral("254100042"));
    }

    // A model that keeps frequency presets: the flash outcomes speak of
    // presets, in information boxes, and a good read opens the preset buttons.
    void flashOutcomesOfAPresetModel()
    {
        f->build();
        unit = std::make_shared<SimulatedUnit>(2571, 7);
        unit->setXmegaVersion(QByteArray("\x02\x22\x01", 3));
        unit->setFpgaVersion(QByteArray("\x01\x02\x03", 3));
        unit->setBleVersion(QByteArray("\x01\x05", 2));
        f->bus.addUnit(unit);
        QTRY_COMPARE_WITH_TIMEOUT(f->window->firmwareRow(updatesdialog::FW_ROW_BLE).currentItem->text(),
                                  QStringLiteral("1.5"), 10000);
        QVERIFY(f->widget<QTabWidget>("doskOptionsTabs")->isTabVisible(updatesdialog::TAB_FREQUENCY_PRESETS));

        struct Case {
            bool succeeded;
            qlonglong id;
            const char *text;
            const char *line;
        };
        const Case cases[] = {
            {true, 0x400000, "Successfully written frequency presets.",
             "Flash Memory Status - Freq Presets writing completed successfully.\n"},
            {false, 0x400000, "Failed to write frequency presets. Please try again.",
             "Flash Memory Status - Freq Presets writing appears to have failed.\n"},
            {false, 0x800000, "Failed to read frequency presets. Please try again.",
             "Flash Memory Status - Freq Presets reading appears to have failed.\n"},
            {false, 0x2000000, "Failed to read Frequency Presets.\nPlease update Video Processor firmware.",
             "Flash Memory Status - Freq Presets reading appears to have failed.\n"},
            {false, 0x4000000, "Failed to read Frequency Presets.\nFlash File System appear to be corrupted.",
             "Flash Memory Status - Freq Presets reading appears to have failed.\n"},
            {true, 0x800000, "Successfully read frequency presets.",
             "Flash Memory Status - Freq Presets reading completed successfully.\n"},
        };
        for (const Case &c : cases) {
            f->prompter.clear();
            f->widget<QTextBrowser>("debugOutputTextBrowser")->clear();
            f->window->setFinished(c.succeeded, c.id);
            QCOMPARE(f->prompter.shown.size(), 1);
            QCOMPARE(f->prompter.shown.first().kind, Prompter::Kind::Information);
            QCOMPARE(f->prompter.shown.first().title, QStringLiteral("Flash Memory Status"));
            QCOMPARE(f->prompter.shown.first().text, QString::fromLatin1(c.text));
            QCOMPARE(f->statusPage(), QString::fromLatin1(c.line));
        }
        for (const char *button : {"SendFreqPresetBtn", "AddFreqPresetBtn", "RemoveFreqPresetBtn"})
            QVERIFY2(f->widget<QWidget>(button)->isEnabled(), button);

        // Validation that fails puts the busy dialog up again with the presets' wording.
        f->prompter.clear();
        f->window->setFinished(false, 0x4000000000LL);
        QVERIFY(f->prompter.shown.isEmpty());
        QProgressDialog *busy = f->window->sharedProgressDialog();
        QVERIFY(busy->isVisible());
        QCOMPARE(busy->windowTitle(), QStringLiteral("Device Frequency Presets Operation"));
        QCOMPARE(busy->labelText(), QStringLiteral("Validating Frequency Presets Filesystem..."));
        busy->hide();
    }

    void cachedPackageLoadsQuietly()
    {
        writeCache(PackageBuilder::standard(QStringLiteral("lumvirs5"), QStringLiteral("2541,2542")).build());
        f->build();
        plugUnit();
        waitForIdentity();
        QTRY_COMPARE_WITH_TIMEOUT(label("fwVerLabel"), QStringLiteral("2.0.0"), 10000);
        QCOMPARE(label("deviceCompatibleLabel"), QStringLiteral("( supports current device )"));
        QCOMPARE(f->window->firmwareRow(updatesdialog::FW_ROW_CONTROLLER).newItem->text(), QStringLiteral("2.34.1"));
        QCOMPARE(f->window->firmwareRow(updatesdialog::FW_ROW_RADIO).newItem->text(), QStringLiteral("7.7.1"));
        QVERIFY(f->window->firmwareRow(updatesdialog::FW_ROW_CONTROLLER).checkBox->isEnabled());
        QVERIFY(f->prompter.shown.isEmpty());
        QVERIFY(!f->statusPage().contains(QLatin1String("Firmware File Load Status")));
    }

    // A package for other models: nothing of it can be ticked, even a box
    // ticked before.
    void packageForOtherModelsIsNotOffered()
    {
        writeCache(PackageBuilder::standard(QStringLiteral("lumvirs5"), QStringLiteral("2511,2512")).build());
        f->build();
        plugUnit();
        waitForIdentity();
        QTRY_COMPARE_WITH_TIMEOUT(label("fwVerLabel"), QStringLiteral("2.0.0"), 10000);
        QCOMPARE(label("deviceCompatibleLabel"), QStringLiteral("( does not support current device )"));
        QCOMPARE(label("s1_deviceCompatibleLabel"), QStringLiteral("( does not support current device )"));
        QCheckBox *controller = f->window->firmwareRow(updatesdialog::FW_ROW_CONTROLLER).checkBox;
        controller->setEnabled(true);
        controller->setChecked(true);
        f->window->updateGuiDoskPkgVersions();
        for (int row = 0; row < updatesdialog::FW_ROW_COUNT; ++row) {
            const updatesdialog::FirmwareRow &r = f->window->firmwareRow(row);
            QCOMPARE(r.newItem->text(), QStringLiteral("...not supported..."));
            if (r.checkBox)
                QVERIFY(!r.checkBox->isEnabled() && !r.checkBox->isChecked());
        }
        QVERIFY(f->prompter.shown.isEmpty());
    }

    // The same unit reported again (same mode, model and revision) is not
    // new: the package's versions for it are not derived again.
    void sameUnitAgainIsNotNew()
    {
        writeCache(PackageBuilder::standard(QStringLiteral("lumvirs5"), QStringLiteral("2541,2542")).build());
        f->build();
        plugUnit();
        waitForIdentity();
        QTRY_COMPARE_WITH_TIMEOUT(label("fwVerLabel"), QStringLiteral("2.0.0"), 10000);
        m_dosk.xmega.packageVersion = QStringLiteral("9.9.9");
        f->window->deviceInfoChanged(DEVICE_INFO_MODEL);
        QCOMPARE(m_dosk.xmega.packageVersion, QStringLiteral("9.9.9"));
        QVERIFY(!f->widget<QTableWidget>("tableWidget")->isRowHidden(updatesdialog::FW_ROW_CONTROLLER));
    }

    // A report of mode 4 touches nothing but the player button.
    void modeFourChangesNothing()
    {
        f->build();
        plugUnit();
        waitForIdentity();
        f->widget<QTextBrowser>("debugOutputTextBrowser")->clear();
        f->window->connectionChanged(true, 4);
        f->window->connectionChanged(false, 4);
        QCOMPARE(label("connectionStatusLabel"), kConnected);
        QVERIFY(f->statusPage().isEmpty());
        QCOMPARE(f->widget<QStackedWidget>("pairingStackedWidget")->currentIndex(), 11);
    }

    void damagedCacheIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("cache");
        QTest::newRow("not an archive") << QByteArray("VTFP garbage that is no package");
        QTest::newRow("other password") << PackageBuilder::standard(QStringLiteral("wrongpw1")).build();
        PackageBuilder notUpgrade = PackageBuilder::standard(QStringLiteral("lumvirs5"), QStringLiteral("2541,2542"));
        notUpgrade.setPackageType(QStringLiteral("factory"));
        QTest::newRow("not an upgrade package") << notUpgrade.build();
        PackageBuilder noInfo = PackageBuilder::standard(QStringLiteral("lumvirs5"));
        noInfo.setPackageInfoJson(QByteArray());
        QTest::newRow("no packageinfo.json") << noInfo.build();
    }

    void damagedCacheIsIgnored()
    {
        QFETCH(QByteArray, cache);
        writeCache(cache);
        f->build();
        plugUnit();
        waitForIdentity();
        QCOMPARE(label("fwVerLabel"), QStringLiteral("...not loaded..."));
        QVERIFY(f->prompter.shown.isEmpty());
        QVERIFY(!f->statusPage().contains(QLatin1String("Firmware File Load Status")));
    }
};

QTEST_MAIN(TstWindowDevice)
#include "tst_window_device.moc"
