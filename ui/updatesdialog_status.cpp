// The window's picture of the connected unit: connection state, identity,
// the firmware table's rows and version columns, the settings buttons and
// the warning line.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "analytics/googleanalytics.h"
#include "app/brand.h"
#include "ui/vornaconfiguration.h"
#include "catalogue/cdosk.h"
#include "device/doskcommsthread.h"

#include <QCheckBox>
#include <QFileSystemWatcher>
#include <QSet>

namespace {

// Doubles as a state: deviceInfoChanged compares the firmware label with this text to decide
// whether to load the cached package.
const char *const kNotLoadedText = "...not loaded...";
const char *const kNotSupportedText = "...not supported...";
const char *const kNotIncludedText = "Not Included";
const char *const kNotProgrammedText = "Not programmed";
const char *const kUnknownText = "Unknown";
const char *const kTwoDotRetrievingText = "..retrieving..";
// Each warning line begins with this. A line still equal to it at the end of deviceInfoChanged
// means no check added anything.
const char *const kWarningStart = "WARNING: ";

// Serial numbers of units that have none of their own.
constexpr quint32 kNoSerialFirst = 70000000;
// Both ends belong to the range, which serialNumberText shows as not applicable.
constexpr quint32 kNoSerialLast = 79999999;
// Space the settings box keeps below its lowest visible button.
constexpr int kSettingsBoxBelowButton = 84;
// Radio byte values that mean "read".
constexpr int kRadioByteMin = 1;
// Leaves out 0 and 255, which here mean that the byte has not been read.
constexpr int kRadioByteMax = 254;
// Fan and audio-phase modes above the valid three.
constexpr quint8 kFirstInvalidMode = 3;

const char *const kStatusNotConnected = "<font color='red'>...not connected...</font>";

const char *const kPairingMethodsText =
    "<html><head/><body><p><br/>There are two device pairing methods available for Vantrel devices:<br/><br/><br/>"
    "<span style=font-weight:600;>Wired Pairing : </span>Devices are paired over USB by connecting all of them to "
    "this computer (Recommended). <br/><br/>To use this method, click here:<br/><br/><br/><br/><br/>"
    "<span style=font-weight:600;>Wireless Pairing : </span>Devices are paired over a wireless link. <br/><br/>"
    "To use this method, select 'Pairing' in both the Tx and Rx front panel displays<br/><br/><br/><br/>"
    "<span style=font-weight:600;>Unpair All : </span>To unpair your device from all paired devices, click "
    "here:<br/><br/><br/><br/><br/></p></body></html>";

// The region note is this head, one of the two middle texts and the tail. The tags opened here are
// closed in the tail, so the pieces only work together.
const char *const kRegionNoteHead = "<html><head/><body><p><span style=\" font-style:italic;\">";
const char *const kRegionNoteVorna = "* TX and RX devices must use the same region settings.";
const char *const kRegionNoteOther =
    "* When the new region has been set on the TX, it will send the configuration to the RX next time they are "
    "linked";
const char *const kRegionNoteTail =
    "<br/>* Regulatory Agencies have different regulations governing the use of<br/>   wireless devices in the "
    "5GHz range. Please consult the regulations<br/>   for indoor/outdoor use in your region. You are cautioned "
    "that any<br/>   change or modifications to the equipment could void your authority<br/>   to operate "
    "equipment in your region.</span></p></body></html>";

// The lowest byte is the first part: 0x030201 becomes "1.2.3". A fourth byte is ignored.
QString threePart(quint32 packed)
{
    return QString::asprintf("%u.%u.%u", packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF);
}

// Byte 0 is the lowest. Bytes 0 to 2 hold the radio application version and bytes 3 to 6 the MAC
// version. The index must stay within 0 to 7, as a shift by 64 or more is undefined.
quint8 radioByte(qint64 version, int index)
{
    return quint8(quint64(version) >> (8 * index));
}

QString macText(qint64 radio, int mode)
{
    const bool controller = mode == USB_COMMS_CONTROLLER;
    if (radioByte(radio, 3) >= 10)
        return controller ? QStringLiteral("0.0.0.0") : QStringLiteral("0.0.0");
    if (controller)
        return QString::asprintf("%u.%u.%u.%u", radioByte(radio, 3), radioByte(radio, 4), radioByte(radio, 5),
                                 radioByte(radio, 6));
    return QString::asprintf("%u.%u.%u", radioByte(radio, 3), radioByte(radio, 4), radioByte(radio, 5));
}

QString controllerTypeText(qint32 type)
{
    switch (type) {
    case 0: return QStringLiteral("MK22 512KB");
    case 1: return QStringLiteral("MK22 1M");
    case 2: return QStringLiteral("MK22 BGA");
    case 3: return QStringLiteral("LPC55");
    default: return QStringLiteral("Unknown");
    }
}

QString firmwareTypeText(qint32 type)
{
    switch (type) {
    case 0: return QStringLiteral("FPGA BB3");
    case 1: return QStringLiteral("Non FPGA BB3");
    case 2: return QStringLiteral("RW48");
    case 3: return QStringLiteral("Lumara / Sadri SL");
    default: return QStringLiteral("Unknown");
    }
}

} // namespace

// Adds the hardware revision as a letter, 1 being A and 26 being Z: serial 1234 with revision 3
// gives "1234 C". A revision outside that range adds nothing, and a serial in the reserved range
// gives the not-applicable text without a letter.
QString updatesdialog::serialNumberText(quint32 serial, quint8 hardwareRevision)
{
    if (serial >= kNoSerialFirst && serial <= kNoSerialLast)
        return QString::fromLatin1(CDosk::kNotApplicableText);
    QString text = QString::number(serial);
    if (hardwareRevision >= 1 && hardwareRevision <= 26)
        text += QLatin1Char(' ') + QChar(QLatin1Char(char('A' + hardwareRevision - 1)));
    return text;
}

// Puts the LUT page back to its state without a unit. The groups return when deviceInfoChanged
// learns which side is connected.
void updatesdialog::resetLutPage()
{
    resetPresetsDisplay();
    ui->loadLutGroupBox->hide();
    ui->editPresetsGroupBox->hide();
    ui->controlLutGroupBox->hide();
    ui->colorProcessingLabel->show();
}

void updatesdialog::setAwaitingText(const QString &deviceText)
{
    ui->awaitingModelInfoLabel->setText(
        QStringLiteral("<html><head/><body><span style=font-weight:600; font-style:italic;>...Awaiting retrieval "
                       "of %1 model info...</span></body></html>")
            .arg(deviceText));
}

// Redraws the window from the worker's present mode. The reported arguments matter only for mode 4
// and for a controller loss that arrives late. Each mode sets the status label, the pairing page
// and the log line, and the wizard is refreshed at the end.
void updatesdialog::connectionChanged(bool isConnected, int usbCommsMode)
{
    // This mode concerns the player button alone and must not disturb what is shown about the
    // unit, so it returns before the rest, wizard refresh included.
    if (usbCommsMode == 4) {
        if (!isConnected)
            ui->openPlayerBtn->hide();
        return;
    }
    // The worker's state now is worth more than the report, which may be old.
    const bool connected = worker->isConnected();
    const int mode = worker->getUsbCommsMode();
    const QString disconnectedLine = QStringLiteral("Connection Status - Disconnected from %1.\n").arg(brandDeviceName);

    switch (mode) {
    case USB_COMMS_NONE:
        // A controller's loss handled only after the worker has given up
        // looking for it still takes a request's busy dialog down.
        if (!isConnected && usbCommsMode == USB_COMMS_CONTROLLER)
            progressDialog.hide();
        resetModelDialogs();
        ui->pairingStackedWidget->setCurrentIndex(12);
        if (worker->LpcDevice_useBrickedDeviceUI()) {
            // With neither the bootloader present nor a recovery running, the labels and the log
            // stay as they are and only the wizard is refreshed.
            if (!worker->isLpcBootloaderConnected() && !worker->isRecoveryUpgradeLpcBeingHandled())
                break;
            ui->warningStatusLabel->setText(QString());
            ui->connectionStatusLabel->setText(QStringLiteral("<font color='orange'>Connected to Bricked Device!</font>"));
            updateGuiCurrentVersions();
        } else {
            ui->warningStatusLabel->setText(QString());
            ui->connectionStatusLabel->setText(QString::fromLatin1(kStatusNotConnected));
        }
        outputDebugString(disconnectedLine);
        resetLutPage();
        break;

    case USB_COMMS_CONTROLLER:
        worker->setDoskIdentityOverride(nullptr, false);
        resetModelDialogs();
        // A controller can report its own model, so the selection box gives way to the type and
        // serial labels.
        showSelectModelOption(false);
        if (connected) {
            ui->connectionStatusLabel->setText(QStringLiteral("<font color=#99FF99>Connected</font>"));
            // Fills m_dosk with placeholders first, because the next call copies m_dosk into the
            // table. In the other order the previous unit's versions would stay on screen.
            m_dosk.updateStringsForDoskConnectedRetrieving();
            updateGuiCurrentVersions();
            outputDebugString(QStringLiteral("Connection Status - Connected to %1.\n").arg(brandDeviceName));
            // This page stands until deviceInfoChanged learns the model and turns to page 8, 11 or
            // 12.
            ui->pairingStackedWidget->setCurrentIndex(5);
            setAwaitingText(brandDeviceWord);
        } else {
            ui->connectionStatusLabel->setText(QString::fromLatin1(kStatusNotConnected));
            outputDebugString(disconnectedLine);
            ui->pairingStackedWidget->setCurrentIndex(12);
            ui->warningStatusLabel->setText(QString());
            resetLutPage();
            // The busy dialog has no cancel button, so without this a request cut off by the
            // disconnect would leave it on screen.
            progressDialog.hide();
        }
        break;

    case USB_COMMS_RADIO:
        if (!connected) {
            ui->connectionStatusLabel->setText(QString::fromLatin1(kStatusNotConnected));
            outputDebugString(QStringLiteral("Connection Status - Disconnected from Radio 1.\n"));
            ui->pairingStackedWidget->setCurrentIndex(12);
            ui->warningStatusLabel->setText(QString());
            resetLutPage();
        } else {
            ui->connectionStatusLabel->setText(QStringLiteral("<font color='green'>Connected to Radio 1</font>"));
            showSelectModelOption(true);
            m_dosk.updateStringsForDoskConnectedRetrieving();
            // The controller's version is not available over this link. This has to follow the
            // call above, which sets the placeholders it replaces.
            m_dosk.xmega.deviceVersion = QString::fromLatin1(kUnknownText);
            updateGuiCurrentVersions();
            ui->pairingStackedWidget->setCurrentIndex(5);
            outputDebugString(QStringLiteral("Connection Status - Connected to %1 via Radio 1.\n").arg(brandDeviceName));
            setAwaitingText(brandDeviceWord);
            // Asked last, so the window already shows the new connection when the selection opens.
            showSelectModelDialog();
        }
        break;

    case USB_COMMS_DFU:
        showSelectModelOption(true);
        m_dosk.updateStringsForDoskConnectedRetrieving();
        m_dosk.xmega.deviceVersion = QString::fromLatin1(kUnknownText);
        updateGuiCurrentVersions();
        ui->pairingStackedWidget->setCurrentIndex(5);
        ui->connectionStatusLabel->setText(
            QStringLiteral("<font color='green'>Connected to %1 device Bootloader</font>").arg(brandDeviceWord));
        outputDebugString(QStringLiteral("Connection Status - Connected to %1 via bootloader.\n").arg(brandDeviceName));
        setAwaitingText(brandDeviceWord);
        // Both ends are included, so the loop relies on the radio rows and the storage row being
        // consecutive in the row numbering.
        for (int row = FW_ROW_RADIO_1; row <= FW_ROW_STORAGE; ++row)
            ui->tableWidget->hideRow(row);
        ui->warningStatusLabel->setText(QString());
        // During an upgrade the bootloader connection is part of the work, so the user is not
        // asked for a model while actions are pending.
        if (worker->getUpgradeActionsPending() == 0)
            showSelectModelDialog();
        break;

    default:
        break;
    }
    updateGuiWizardFirmwareInfo();
}

// Each bit of the mask names an item that has arrived, and each has its own block. The model block
// runs first because the later ones use lastDoskModelInfo. After the blocks comes a part that runs
// on each call: buttons, warning line, version columns and the size of the settings box.
void updatesdialog::deviceInfoChanged(qlonglong deviceInfoId)
{
    const quint64 mask = quint64(deviceInfoId);
    QString warning = QString::fromLatin1(kWarningStart);
    bool newUnit = false;

    if (mask & DEVICE_INFO_MODEL) {
        const DoskModelInfo info = worker->getDoskModelInfo();
        const DOSK_MODEL model = info.model;
        ui->doskOptionsTabs->setTabVisible(TAB_FREQUENCY_PRESETS, supportsFreqPresets(model));
        setFreqPresetsEditable(false);
        setAwaitingText(brandDeviceName);
        CDosk::GetDoskModelNameFromModelId(model, m_dosk.deviceModelName);
        m_dosk.deviceSerialNumber = serialNumberText(info.serialNumber, info.hardwareRevision);

        const int mode = worker->getUsbCommsMode();
        // A working controller is no unit to recover, whatever failed
        // before: its rows come back with the upgrade button.
        const bool endsRecovery = mode == USB_COMMS_CONTROLLER && isRecoveryStateShown();
        if (endsRecovery)
            endRecoveryState();
        // The component rows are set up again only when the connection mode, model or hardware
        // revision differs, or when a recovery ends. A different serial number alone does not
        // count as a new unit here.
        if (mode != lastUsbCommsMode || model != lastDoskModelInfo.model
            || info.hardwareRevision != lastDoskModelInfo.hardwareRevision || endsRecovery) {
            lastUsbCommsMode = quint8(mode);
            bool hasXmega = false;
            bool hasFx3 = false;
            bool hasFpga = false;
            bool hasBle = false;
            // For a model the catalogue does not know, there is no component list to show, so the
            // rows are hidden first.
            if (!CDosk::HasFx3FpgaFromModelId(model, &hasXmega, &hasFx3, &hasFpga, &hasBle)) {
                for (int row = 0; row < FW_ROW_COUNT; ++row)
                    ui->tableWidget->hideRow(row);
            } else {
                // Hiding a row also overwrites its version, so a component the new unit lacks does
                // not keep the text of the previous unit.
                const auto present = [this](int row, bool has, ComponentVersions &component) {
                    ui->tableWidget->setRowHidden(row, !has);
                    if (!has)
                        component.deviceVersion = QString::fromLatin1(CDosk::kNotApplicableText);
                };
                present(FW_ROW_CONTROLLER, hasXmega, m_dosk.xmega);
                present(FW_ROW_VIDEO_PROCESSOR, hasFpga, m_dosk.fpga);
                present(FW_ROW_USB_DRIVER, hasFx3, m_dosk.fx3);
                present(FW_ROW_BLE, hasBle, m_dosk.ble);
            }
            // From here on this copy describes the connected unit for the later blocks, the region
            // button and the range warning.
            lastDoskModelInfo = info;
            newUnit = true;
        }

        // The component rows above may have been set up again, so the rows that the bootloader
        // connection hides are hidden here on each model report.
        if (mode == USB_COMMS_DFU) {
            for (int row = FW_ROW_RADIO_1; row <= FW_ROW_STORAGE; ++row)
                ui->tableWidget->hideRow(row);
        } else {
            const bool vorna = isVornaModel(model);
            // Vorna models show one combined radio row, the others two separate ones. The storage
            // row appears only when a package file for it is known.
            ui->tableWidget->setRowHidden(FW_ROW_RADIO_1, vorna);
            ui->tableWidget->setRowHidden(FW_ROW_RADIO_2, vorna);
            ui->tableWidget->setRowHidden(FW_ROW_RADIO, !vorna);
            ui->tableWidget->setRowHidden(FW_ROW_STORAGE, m_dosk.radioStorage.packageFilename.isEmpty());
        }

        const bool unpairAll = isDosk3rdGenModel(model) || isVornaModel(model);
        ui->unpairAllButton_ThirdGen->setVisible(unpairAll);
        ui->rxPairingInstructionsLabel_unpairAll->setVisible(unpairAll);
        if (isNewApiCommsModel(model)) {
            ui->pairingStackedWidget->setCurrentIndex(8);
        } else if (isVornaModel(model)) {
            ui->pairingStackedWidget->setCurrentIndex(11);
            ui->unpairAllButton->show();
            ui->rxPairingInstructionsLabel_7->setText(QString::fromLatin1(kPairingMethodsText));
        } else {
            ui->pairingStackedWidget->setCurrentIndex(12);
        }

        // Puts the settings buttons into a base state that the side block then adds to. A report
        // with the model bit but not the side bit leaves the name and quality buttons hidden.
        ui->selectFanModeButton->hide();
        ui->selectFreqChannelsButton->hide();
        if (!isVornaModel(model) && (channelSelectionEnabled || worker->getDoskSide() == DOSK_SIDE_TX))
            ui->selectFreqChannelsButton->show();
        // Outside technician mode the side block can still bring this button back, for a Vorna TX
        // in a Japan region.
        ui->selectRegionButton->setVisible(technicianMode);
        ui->setTxNameButton->hide();
        ui->setHighQualityModeButton->hide();
        ui->setBroadcastModeButton->hide();

        ui->warningLabel->setText(QString::fromLatin1(kRegionNoteHead)
                                  + QString::fromLatin1(isVornaModel(model) ? kRegionNoteVorna : kRegionNoteOther)
                                  + QString::fromLatin1(kRegionNoteTail));
    }

    // Read after the model block, so a model that arrived in this same call is already used.
    const DOSK_MODEL model = lastDoskModelInfo.model;
    bool hasXmega = false;
    bool hasFx3 = false;
    bool hasFpga = false;
    bool hasBle = false;
    // The component flags are looked up again because the model block may not have run. For an
    // unknown model the version blocks that need them are skipped and the old text stays.
    const bool known = CDosk::HasFx3FpgaFromModelId(model, &hasXmega, &hasFx3, &hasFpga, &hasBle);

    if (mask & DEVICE_INFO_SIDE) {
        const int side = worker->getDoskSide();
        if (isVornaModel(model)) {
            if (side == DOSK_SIDE_TX) {
                ui->setTxNameButton->setText(QStringLiteral("Select TX Name..."));
                ui->selectRegionButton->setVisible(technicianMode);
                // A normal user may not change the region freely, but in a Japan switch region the
                // button returns with a text that offers only indoor or outdoor.
                if (!technicianMode) {
                    signed char region = 0;
                    worker->getRegion(&region);
                    if (vornaconfiguration::isJapanSwitchRegion(region)) {
                        ui->selectRegionButton->setText(QStringLiteral("Switch To Indoor or Outdoor..."));
                        ui->selectRegionButton->show();
                    }
                }
            } else {
                // The region is set from the TX, so the other side gets no region button. It gets
                // the LUT groups instead.
                ui->selectRegionButton->hide();
                ui->setTxNameButton->setText(QStringLiteral("Select RX Name.."));
                ui->loadLutGroupBox->show();
                ui->editPresetsGroupBox->show();
                ui->controlLutGroupBox->show();
                ui->colorProcessingLabel->hide();
            }
            ui->setTxNameButton->show();
            // LUT work needs the video processor, so an RX without one loses the groups that were
            // just shown.
            if (!hasFpga && side == DOSK_SIDE_RX) {
                ui->loadLutGroupBox->hide();
                ui->editPresetsGroupBox->hide();
                ui->controlLutGroupBox->hide();
                ui->colorProcessingLabel->show();
            }
        } else {
            const bool tx = side == DOSK_SIDE_TX;
            // There is no hiding in the other case, since the model block has already hidden both
            // buttons.
            if (tx) {
                ui->setTxNameButton->show();
                ui->setHighQualityModeButton->show();
            }
            ui->loadLutGroupBox->setVisible(!tx);
            ui->editPresetsGroupBox->setVisible(!tx);
            ui->controlLutGroupBox->setVisible(!tx);
            ui->colorProcessingLabel->setVisible(tx);
        }
    }

    if ((mask & DEVICE_INFO_XMEGA_VERSION) && known) {
        if (hasXmega) {
            const XmegaVer v = XmegaVer::fromPacked(worker->getXmegaVersion());
            m_dosk.xmega.deviceVersion = QString::asprintf("%u.%u", v.major, v.minor);
        } else {
            m_dosk.xmega.deviceVersion = QString::fromLatin1(CDosk::kNotApplicableText);
        }
    }
    if ((mask & DEVICE_INFO_FPGA_VERSION) && known) {
        if (hasFpga) {
            m_dosk.fpga.deviceVersion = threePart(worker->getFpgaVersion());
            if (m_dosk.fpga.deviceVersion == QLatin1String("0.0.0")) {
                // A video processor that is not programmed hides the radio.
                m_dosk.radioApp.deviceVersion = QStringLiteral("0.0.0");
                // Four parts, because updateGuiCurrentVersions looks for exactly this text. If the
                // same report also carries the radio version bits, the blocks below overwrite both
                // placeholders.
                m_dosk.radioMac.deviceVersion = QStringLiteral("0.0.0.0");
            }
        } else {
            m_dosk.fpga.deviceVersion = QString::fromLatin1(CDosk::kNotApplicableText);
        }
    }
    if ((mask & DEVICE_INFO_FX3_VERSION) && known)
        m_dosk.fx3.deviceVersion =
            hasFx3 ? threePart(worker->getFx3Version()) : QString::fromLatin1(CDosk::kNotApplicableText);

    const qint64 radio = worker->getRadioVersion();
    const QString radioApp = QString::asprintf("%u.%u.%u", radioByte(radio, 0), radioByte(radio, 1), radioByte(radio, 2));
    if (mask & DEVICE_INFO_RADIO_APP_VERSION)
        m_dosk.radioApp.deviceVersion = radioApp;
    if (mask & DEVICE_INFO_RADIO_MAC_VERSION)
        m_dosk.radioMac.deviceVersion = macText(radio, worker->getUsbCommsMode());
    if (mask & DEVICE_INFO_VORNA_VERSION) {
        // Three zero bytes mean the version has not arrived yet, so the row says it is being
        // retrieved instead of showing "0.0.0".
        const bool zero = radioByte(radio, 0) == 0 && radioByte(radio, 1) == 0 && radioByte(radio, 2) == 0;
        m_dosk.radioDual.deviceVersion = zero ? QString::fromLatin1(kTwoDotRetrievingText) : radioApp;
    }
    if ((mask & DEVICE_INFO_BLE_VERSION) && known) {
        if (hasBle) {
            const BleVer v = BleVer::fromPacked(worker->getBleVersion());
            m_dosk.ble.deviceVersion = QString::asprintf("%u.%u", v.major, v.minor);
            if (m_dosk.ble.deviceVersion == QLatin1String("0.0"))
                m_dosk.ble.deviceVersion = QStringLiteral("Not available");
        } else {
            m_dosk.ble.deviceVersion = QString::fromLatin1(CDosk::kNotApplicableText);
        }
    }
    if (mask & DEVICE_INFO_MAX_RANGE) {
        // The range is judged only once the radio version has been read, which takes all three
        // bytes between 1 and 254. Bytes 7, 7 and 1 pass; a 0 or 255 in any of them stops the
        // check.
        const auto valid = [&radio](int i) {
            return radioByte(radio, i) >= kRadioByteMin && radioByte(radio, i) <= kRadioByteMax;
        };
        if (valid(0) && valid(1) && valid(2))
            deviceInfoChanged_Range();
    }
    if (mask & DEVICE_INFO_REGION)
        deviceInfoChanged_Region(warning);
    if (mask & DEVICE_INFO_FAN_MODE) {
        // Starts at a valid mode, so a read that leaves it unchanged raises no warning. Modes 0 to
        // 2 are valid and 3 is the first that is reported. The audio phase below follows the same
        // pattern.
        quint8 fan = 0;
        worker->getFanOperationMode(&fan);
        if (fan >= kFirstInvalidMode)
            warning += QStringLiteral("The Fan Mode Setting is invalid! Please go to the Settings Tab to select and "
                                      "set the Fan Mode. ");
    }
    if (mask & DEVICE_INFO_AUDIO_PHASE) {
        quint8 phase = 0;
        worker->getAudioPhase(&phase);
        if (phase >= kFirstInvalidMode)
            warning += QStringLiteral("The Audio Phase Detection Setting is invalid! Please go to the Settings Tab "
                                      "to select and set the Audio Phase Detection Mode. ");
    }
    if (mask & DEVICE_INFO_CONTROLLER_TYPE) {
        // Asked of the worker again, because lastDoskModelInfo is replaced only when the unit
        // changes and may hold older type values.
        const DoskModelInfo info = worker->getDoskModelInfo();
        ui->controllerTypeStatusTitleLabelValue->setText(controllerTypeText(info.controllerType));
        ui->firmwareTypeStatusTitleLabelValue->setText(firmwareTypeText(info.firmwareType));
    }

    const int currentPreset = ui->editPresetsTableWidget->currentRow();
    // currentRow() is -1 when nothing is selected, and a row past the presets held in flashFs has
    // nothing to upload.
    ui->loadLutUploadBtn->setEnabled(currentPreset >= 0 && currentPreset < flashFs.lutPresets.size());
    // While the box is unticked the watcher's signals are blocked. Changes to the file in that
    // time are lost, not delivered later.
    lutFileWatcher->blockSignals(!ui->loadLutUploadCheckBox->isChecked());
    ui->editPresetsApplyBtn->setText(QStringLiteral("Send to %1").arg(brandDeviceWord));

    // Replaces warnings collected above instead of adding to them: while presets are unsent, this
    // note is the one shown.
    if (presetsChanged)
        warning = QStringLiteral("NOTE: Change will not take effect until you click 'Send to %1'").arg(brandDeviceWord);
    // Nothing was added to the prefix, so the line is cleared. In both branches the label is
    // written only if its text really changes.
    if (warning == QLatin1String(kWarningStart)) {
        if (!ui->warningStatusLabel->text().isEmpty())
            ui->warningStatusLabel->setText(QString());
    } else if (ui->warningStatusLabel->text() != warning) {
        ui->warningStatusLabel->setText(warning);
    }

    updateGuiCurrentVersions();

    // The controller version shows that the unit is answering. The cached package is then loaded
    // unless the label says one is loaded already.
    if ((mask & DEVICE_INFO_XMEGA_VERSION) && ui->fwVerLabel->text() == QLatin1String(kNotLoadedText))
        loadCachedPackageQuietly();

    if (newUnit) {
        // These package versions and file names were chosen for the previous unit. A component
        // added to m_dosk has to be added to this list too, or it keeps them.
        for (ComponentVersions *c : {&m_dosk.fx3, &m_dosk.fpga, &m_dosk.xmega, &m_dosk.radioApp, &m_dosk.radioMac,
                                     &m_dosk.radioDual, &m_dosk.radioStorage, &m_dosk.radioAppUpgradeStorage,
                                     &m_dosk.ble}) {
            c->packageVersion.clear();
            c->packageFilename.clear();
        }
        updateFirmwareUpgradeTable();
    }

    updateGuiWizardFirmwareInfo();
    // Comes last because it measures which buttons are visible, and the blocks above are what show
    // and hide them.
    setSettingsGroupBoxSizeByNumberOfVisibleButtons();
}

// Copies the identity and versions in m_dosk to the labels and the table's current column. Zero
// versions become words only on the way to the screen; m_dosk keeps the zeros, which the
// comparisons here depend on.
void updatesdialog::updateGuiCurrentVersions()
{
    if (worker->LpcDevice_useBrickedDeviceUI()) {
        // In the bricked state the model and serial come from the worker, not from m_dosk. If
        // neither condition holds, the labels keep what they show.
        if (worker->isLpcBootloaderConnected() || worker->isRecoveryUpgradeLpcBeingHandled()) {
            QString name;
            CDosk::GetDoskModelNameFromModelId(worker->getDoskModelInfo().model, name);
            ui->deviceTypeLabel->setText(name);
            ui->serialNumLabel->setText(QString::number(worker->LpcDevice_getModelSerialForUI()));
        }
    } else {
        ui->deviceTypeLabel->setText(m_dosk.deviceModelName);
        ui->serialNumLabel->setText(m_dosk.deviceSerialNumber);
    }

    const QString notProgrammed = QString::fromLatin1(kNotProgrammedText);
    const QString unknown = QString::fromLatin1(kUnknownText);
    const bool fpgaZero = m_dosk.fpga.deviceVersion == QLatin1String("0.0.0");
    const auto orIfZero = [&](const QString &text, const char *zero, const QString &replacement) {
        return text == QLatin1String(zero) ? replacement : text;
    };
    // A zero radio version proves nothing while the video processor itself is not programmed. With
    // the processor at "0.0.0" the radio reads "Unknown"; with it at "1.2.3" the same zero reads
    // "Not programmed".
    const QString zeroRadioApp = fpgaZero ? unknown : notProgrammed;
    // The MAC version is doubtful for one more reason: a radio application at zero also makes it
    // "Unknown".
    const QString zeroMac =
        (fpgaZero || m_dosk.radioApp.deviceVersion == QLatin1String("0.0.0")) ? unknown : notProgrammed;

    firmwareRows[FW_ROW_CONTROLLER].currentItem->setText(m_dosk.xmega.deviceVersion);
    firmwareRows[FW_ROW_VIDEO_PROCESSOR].currentItem->setText(orIfZero(m_dosk.fpga.deviceVersion, "0.0.0", notProgrammed));
    // The USB driver's zero is worded like the radio's, so it too depends on whether the video
    // processor is programmed.
    firmwareRows[FW_ROW_USB_DRIVER].currentItem->setText(orIfZero(m_dosk.fx3.deviceVersion, "0.0.0", zeroRadioApp));
    firmwareRows[FW_ROW_RADIO_1].currentItem->setText(orIfZero(m_dosk.radioApp.deviceVersion, "0.0.0", zeroRadioApp));
    firmwareRows[FW_ROW_RADIO_2].currentItem->setText(orIfZero(m_dosk.radioMac.deviceVersion, "0.0.0.0", zeroMac));
    firmwareRows[FW_ROW_RADIO].currentItem->setText(m_dosk.radioDual.deviceVersion);
    firmwareRows[FW_ROW_STORAGE].currentItem->setText(m_dosk.radioStorage.deviceVersion);
    firmwareRows[FW_ROW_BLE].currentItem->setText(orIfZero(m_dosk.ble.deviceVersion, "0.0.0", notProgrammed));
}

// Fills the new-version column and the compatibility labels. There are three outcomes: no package
// loaded, a package that supports the unit, and one that does not. The first two return early and
// the last runs to the end.
void updatesdialog::updateGuiDoskPkgVersions()
{
    if (m_dosk.packageVersion.isEmpty()) {
        // deviceInfoChanged tests this label for exactly this text, so the wording has to come
        // from the shared constant.
        ui->fwVerLabel->setText(QString::fromLatin1(kNotLoadedText));
        ui->s1_fwVerLabel->setText(QString::fromLatin1(kNotLoadedText));
        ui->s1_releaseNotesTextBrowser->hide();
        ui->s1_releaseNotesLabel->hide();
        ui->s1_nextBtn->hide();
        ui->s1_nextBtnLabel->hide();
        ui->upgradeBtn->setEnabled(false);
        ui->deviceCompatibleLabel->setText(QString());
        ui->s1_deviceCompatibleLabel->setText(QString());
        for (FirmwareRow &row : firmwareRows)
            row.newItem->setText(QString::fromLatin1(kNotLoadedText));
        return;
    }

    ui->fwVerLabel->setText(m_dosk.packageVersion);
    ui->s1_fwVerLabel->setText(m_dosk.packageVersion);
    ui->s1_releaseNotesTextBrowser->setText(m_dosk.packageDescription);
    ui->s1_releaseNotesTextBrowser->show();
    ui->s1_releaseNotesLabel->show();
    ui->s1_nextBtn->show();
    ui->s1_nextBtnLabel->show();
    ui->upgradeBtn->setEnabled(true);

    const DoskModelInfo info = worker->getDoskModelInfo();
    const bool supported = m_dosk.supportsModelId(info.model, info.hardwareRevision);
    // Indexed by table row, so the order must follow the row numbering. The BLE row comes right
    // after these and is filled separately, without touching its check box.
    const ComponentVersions *components[FW_ROW_BLE] = {&m_dosk.xmega,     &m_dosk.fpga,      &m_dosk.fx3,
                                                       &m_dosk.radioApp, &m_dosk.radioMac, &m_dosk.radioDual,
                                                       &m_dosk.radioStorage};
    const bool noStorage = m_dosk.radioStorage.packageVersion.isEmpty();
    if (supported) {
        ui->deviceCompatibleLabel->setText(QStringLiteral("( supports current device )"));
        ui->s1_deviceCompatibleLabel->setText(QStringLiteral("( supports current device )"));
        for (int row = 0; row < FW_ROW_BLE; ++row) {
            const QString &version = components[row]->packageVersion;
            firmwareRows[row].newItem->setText(version.isEmpty() ? QString::fromLatin1(kNotIncludedText) : version);
            // A component the package lacks can't be selected for upgrade. Only the enabled state
            // is set here, so an existing tick is left as it was.
            firmwareRows[row].checkBox->setEnabled(!version.isEmpty());
        }
        ui->tableWidget->setRowHidden(FW_ROW_STORAGE, noStorage);
        firmwareRows[FW_ROW_BLE].newItem->setText(m_dosk.ble.packageVersion.isEmpty()
                                                      ? QString::fromLatin1(kNotIncludedText)
                                                      : m_dosk.ble.packageVersion);
        return;
    }

    // Model 0 means no unit is known, so no verdict is given, although the rows below still read
    // as not supported.
    const QString verdict = info.model != 0 ? QStringLiteral("( does not support current device )") : QString();
    ui->deviceCompatibleLabel->setText(verdict);
    ui->s1_deviceCompatibleLabel->setText(verdict);
    for (int row = 0; row < FW_ROW_BLE; ++row) {
        firmwareRows[row].checkBox->setEnabled(false);
        // Disabling a box does not clear it, so the tick is removed too and no row stays selected
        // for a unit the package does not support.
        firmwareRows[row].checkBox->setChecked(false);
        firmwareRows[row].newItem->setText(QString::fromLatin1(kNotSupportedText));
    }
    ui->tableWidget->setRowHidden(FW_ROW_STORAGE, noStorage);
    firmwareRows[FW_ROW_BLE].newItem->setText(QString::fromLatin1(kNotSupportedText));
}

// Switches the group box between choosing a model and showing the reported one. The selection box
// and the type and serial labels are always in opposite states. connectionChanged asks for the
// choice in radio and bootloader mode.
void updatesdialog::showSelectModelOption(bool show)
{
    ui->origDoskComboBox->setVisible(show);
    ui->doskInfoGroupBox->setTitle(show ? QStringLiteral("Select Vantrel Model Type:")
                                        : QString(brandDeviceWord) + QStringLiteral(" Device Type:"));
    ui->deviceTypeLabel->setVisible(!show);
    ui->deviceTypeTitleLabel->setVisible(!show);
    ui->serialNumLabel->setVisible(!show);
    ui->serialNumTitleLabel->setVisible(!show);
}

// Fits the settings box to its lowest visible button. isVisible() is false for a button whose page
// is not showing, which is why mainTabSelected calls this again when the Settings tab is entered.
void updatesdialog::setSettingsGroupBoxSizeByNumberOfVisibleButtons()
{
    const QWidget *buttons[] = {ui->selectFreqChannelsButton, ui->selectRegionButton,      ui->setTxNameButton,
                                ui->setHighQualityModeButton, ui->setBroadcastModeButton, ui->selectFanModeButton,
                                ui->setAudioPhaseButton};
    QSet<int> positions;
    for (const QWidget *b : buttons)
        if (b->isVisible())
            positions.insert(b->geometry().y());
    // With no button to measure (Settings is not the current tab) the box
    // keeps its size; it is measured again when the tab is entered.
    if (positions.isEmpty())
        return;
    int lowest = 0;
    for (int y : positions)
        lowest = qMax(lowest, y);
    QRect box = ui->settingsGroupBox->geometry();
    // The -1 is there because QRect's bottom is top + height - 1. A lowest button at y 150 gives a
    // height of 150 + 84 = 234.
    box.setBottom(box.top() + lowest + kSettingsBoxBelowButton - 1);
    ui->settingsGroupBox->setGeometry(box);
}

// Vorna units have their own cached package, so this flag chooses which of the two files the other
// overload is asked for.
QString updatesdialog::cachedPackagePath(bool vorna)
{
    return cachedPackagePath(vorna ? DM_PACKAGE_FIRMWARE_4K : DM_PACKAGE_FIRMWARE);
}

// Loads the package kept from earlier, without a message if the file can't be opened. The path
// depends on lastDoskModelInfo, so the model must have been stored before; deviceInfoChanged calls
// this after its model block.
void updatesdialog::loadCachedPackageQuietly()
{
    QFile file(cachedPackagePath(isVornaModel(lastDoskModelInfo.model)));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The bytes go into the download manager's buffer, replacing what it held, and the package is
    // then loaded from there.
    downloadManager.data = file.readAll();
    loadUpdatePackage(downloadManager.data, false, true);
}
