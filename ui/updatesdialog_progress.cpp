// What the window shows while a batch runs: each row's bar and the total,
// the result of each component, the cancel, the retry after a failed
// controller upgrade and the recovery of a unit left in its LPC bootloader.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "analytics/analyticsacceptdialog.h"
#include "analytics/googleanalytics.h"
#include "app/brand.h"
#include "catalogue/cdosk.h"
#include "device/doskcommsthread.h"
#include "ui/originadoskresetlupdatedialog.h"
#include "ui/prompter.h"
#include "ui/reconnectusbcabledialog.h"

#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace {

const char *const kResultTitle = "Upgrade Status";
const char *const kUpgradeCancelledLine = "Upgrade Status - Firmware upgrade cancelled.\n";

// What the window knows of each component id the worker reports.
struct ComponentResult {
    int fileId;
    int row; // -1: no row
    // Null for a component without a row. It is used only after row has been found to be 0 or
    // more.
    const char *name;
    ComponentVersions CDosk::*versions; // null: no image counts
    // Label of the analytics event sent when this component fails.
    const char *eventLabel;
    const char *successLine;
    const char *failureBox;
    // Takes one error code as %1. The Radio entry also has %2, which upgradeFinished() fills with
    // the second code for UPGRADE_RADIO_DUAL.
    const char *failureLine;
};

// One entry for each component id, found by resultFor(). The two controller ids share row, image
// and texts, so the user sees one component whichever way it is upgraded. BLE has no row and shows
// only in the total.
const ComponentResult kResults[] = {
    {UPGRADE_XMEGA, updatesdialog::FW_ROW_CONTROLLER, "Controller", &CDosk::xmega, "Xmega",
     "Upgrade Status - Controler firmware upgrade completed successfully.\n",
     "Controller firmware upgrade appears to have failed.\nPlease try again.",
     "Upgrade Status - Controller firmware upgrade appears to have failed.\n\tError Code: %1\n"},
    {UPGRADE_XMEGA_DFU, updatesdialog::FW_ROW_CONTROLLER, "Controller", &CDosk::xmega, "Xmega",
     "Upgrade Status - Controler firmware upgrade completed successfully.\n",
     "Controller firmware upgrade appears to have failed.\nPlease try again.",
     "Upgrade Status - Controller firmware upgrade appears to have failed.\n\tError Code: %1\n"},
    {UPGRADE_FPGA, updatesdialog::FW_ROW_VIDEO_PROCESSOR, "Video Processor", &CDosk::fpga, "FPGA",
     "Upgrade Status - Video Processor firmware upgrade completed successfully.\n",
     "Video Processor firmware upgrade appears to have failed.\nPlease try again.",
     "Upgrade Status - Video Processor firmware upgrade appears to have failed.\n\tError Code: %1\n"},
    {UPGRADE_FX3, updatesdialog::FW_ROW_USB_DRIVER, "USB Driver", &CDosk::fx3, "FX3",
     "Upgrade Status - USB Driver firmware upgrade completed successfully.\n",
     "USB Driver firmware upgrade appears to have failed.\nPlease try again.",
     "Upgrade Status - USB Driver firmware upgrade appears to have failed.\n\tError Code: %1\n"},
    {UPGRADE_RADIO_APP, updatesdialog::FW_ROW_RADIO_1, "Radio 1", &CDosk::radioApp, "RadioApp",
     "Upgrade Status - Radio 1 firmware upgrade completed successfully.\n",
     "Radio 1 firmware upgrade appears to have failed.\nPlease try again.",
     "Upgrade Status - Radio 1 firmware upgrade appears to have failed.\n\tError Code: %1\n"},
    {UPGRADE_RADIO_MAC, updatesdialog::FW_ROW_RADIO_2, "Radio 2", &CDosk::radioMac, "RadioMac",
     "Upgrade Status - Radio 2 firmware upgrade completed successfully.\n",
     "Radio 2 firmware upgrade appears to have failed.\nPlease try again.",
     "Upgrade Status - Radio 2 firmware upgrade appears to have failed.\n\tError Code: %1\n"},
    {UPGRADE_RADIO_DUAL, updatesdialog::FW_ROW_RADIO, "Radio", &CDosk::radioDual, "RadioDual",
     "Upgrade Status - Radio firmware upgrade completed successfully.\n",
     "Radio firmware upgrade appears to have failed.\nPlease try again.",
     "Upgrade Status - Radio firmware upgrade appears to have failed.\n\tError Codes: %1, %2\n"},
    {UPGRADE_RADIO_STORAGE, updatesdialog::FW_ROW_STORAGE, "Storage", &CDosk::radioStorage, "RadioStorage",
     "Upgrade Status - Storage upgrade completed successfully.\n",
     "Storage upgrade appears to have failed.\nPlease try again.",
     "Upgrade Status - Storage upgrade appears to have failed.\n\tError Code: %1\n"},
    {UPGRADE_BLE, -1, nullptr, &CDosk::ble, "BLE", "Upgrade Status - BLE upgrade completed successfully.\n",
     "BLE upgrade appears to have failed.\nPlease try again.",
     "Upgrade Status - BLE upgrade appears to have failed.\n\tError Code: %1\n"},
};

// Returns null for an id that isn't in the table, such as UPGRADE_RECONNECT, so callers test the
// result before using it.
const ComponentResult *resultFor(qlonglong fileId)
{
    for (const ComponentResult &r : kResults)
        if (r.fileId == fileId)
            return &r;
    return nullptr;
}

// Looks up the controller image in the loaded package. A null result means that there is nothing
// to upgrade with, and each caller tests for it before a recovery is started.
const fileAndInfo *controllerImage()
{
    if (m_dosk.xmega.packageFilename.isEmpty())
        return nullptr;
    return m_dosk.GetFileAndInfoWithFilename(m_dosk.xmega.packageFilename);
}

// part × 100 / whole with the product in 64 bits; 0 for an empty whole.
double percentOf(qint64 part, qint64 whole)
{
    return whole == 0 ? 0.0 : double(part * 100) / double(whole);
}

} // namespace

// Updates the bar of the running component and the total from one progress report. The percentage
// is also kept for upgradeFinished().
void updatesdialog::upgradeProgess(qlonglong bytesRead, qlonglong totalBytes, int fileId)
{
    // A negative count for this id isn't progress but a signal that the user has to act: the
    // progress dialog gives way to the directions for the model.
    if (fileId == UPGRADE_XMEGA_DFU && bytesRead < 0) {
        progressDialog.setLabelText(
            QStringLiteral("USER ACTION REQUIRED!\nPlease power cycle %1 while holding down the reset button...")
                .arg(brandDeviceName));
        progressDialog.hide();
        upgradeDirectionsDialog()->setModel(worker->getDoskModelInfo().model);
        upgradeDirectionsDialog()->show();
        return;
    }

    QString label;
    const ComponentResult *component = resultFor(fileId);
    // A component without a row leaves the label empty, so only the total is shown for it.
    if (component && component->row >= 0) {
        QProgressBar *bar = firmwareRows[component->row].progressBar;
        const double r = percentOf(bytesRead, totalBytes);
        bar->setValue(int(r));
        // Below 0.1 percent the bar runs as a busy animation, and above that it shows the value.
        // Of 1000000 bytes, 500 are 0.05 percent and count as initializing, while 2000 are 0.2
        // percent and count as upgrading.
        if (int(r * 10) == 0) {
            bar->setMaximum(0);
            bar->setTextVisible(true);
            label = QStringLiteral("Initializing %1 component upgrade...").arg(QLatin1String(component->name));
        } else {
            bar->setMaximum(100);
            bar->setTextVisible(true);
            label = QStringLiteral("Upgrading %1 component").arg(QLatin1String(component->name))
                    + QString::asprintf(" (%d / %d)", qint32(bytesRead), qint32(totalBytes));
        }
    }

    // Progress means that the unit is being served again, so the dialogs that asked the user to do
    // something are closed. Either pointer is null until its dialog is needed.
    if (directionsDialog)
        directionsDialog->hide();
    if (reconnectDialog)
        reconnectDialog->hide();
    // cancelUpgrade() removes the button, so it is set again here for a later batch.
    progressDialog.setCancelButtonText(QStringLiteral("Cancel"));
    progressDialog.show();

    double t = 0.0;
    if (upgradeBytesTotal != 0) {
        // Finished components plus the bytes of the running one: 300000 done and 100000 under way
        // of 800000 make 50 percent. At exactly 0 the bar is a busy animation.
        t = percentOf(qint64(upgradeBytesDone) + bytesRead, upgradeBytesTotal);
        progressBar->setMaximum(t == 0.0 ? 0 : 100);
        progressBar->setTextVisible(false);
        progressBar->setValue(int(t));
    } else {
        // The total is 0 after a cancel, when a late report may still arrive. The percentage then
        // stays at 0.
        progressBar->setValue(0);
    }
    // Kept as a whole number to be the value of the error event if this component fails.
    upgradePercent = int(std::round(t));
    progressDialog.setLabelText(label + QStringLiteral("\n(Total upgrade progress: ")
                                + QString::asprintf("%0.1f%%", t) + QLatin1Char(')'));
}

// Handles the end of one component. Success adds its size to the bytes done and either goes on,
// closes the batch or completes a cancel. A failure closes the batch with a warning and an error
// event, unless the user had cancelled.
void updatesdialog::upgradeFinished(bool succeeded, qlonglong fileId, int upgradeErrorCodes, int libusbErrorCode)
{
    if (directionsDialog)
        directionsDialog->hide();
    const ComponentResult *component = resultFor(fileId);
    if (component && component->row >= 0) {
        QProgressBar *bar = firmwareRows[component->row].progressBar;
        // A maximum of 0 means that the bar is still animated, for instance when the component
        // ended before 0.1 percent. Without this it would keep moving after the end.
        if (bar->maximum() == 0) {
            bar->setMaximum(100);
            bar->setTextVisible(true);
        }
    }
    const auto hideBatchDialogs = [this] {
        progressDialog.hide();
        if (reconnectDialog)
            reconnectDialog->hide();
    };

    if (succeeded) {
        if (component) {
            const ComponentVersions &v = m_dosk.*component->versions;
            // An image no longer in the package counts nothing.
            const fileAndInfo *image =
                v.packageFilename.isEmpty() ? nullptr : m_dosk.GetFileAndInfoWithFilename(v.packageFilename);
            if (image) {
                qint32 size = qint32(image->data.size());
                if (fileId == UPGRADE_FPGA) {
                    // The size counted for the video processor comes from the image content and
                    // not from the file length. It is also stored in flashFs.
                    size = DoskCommsThread::dude_fpga_get_size(image->data.constData(), size);
                    flashFs.saveFPGAsize(size);
                }
                // This sum is compared with upgradeBytesTotal to tell the last component, so both
                // have to count an image in the same way.
                upgradeBytesDone += size;
            }
            outputDebugString(QString::fromLatin1(component->successLine));
        }
        // Tested before the totals because cancelUpgrade() sets both to 0. The comparison below
        // would then hold and announce a successful upgrade.
        if (upgradeCancelRequested) {
            // The component that ran when the user cancelled has ended; the
            // rest were dropped, so the batch is over without its success box.
            upgradeCancelRequested = false;
            hideBatchDialogs();
            outputDebugString(QString::fromLatin1(kUpgradeCancelledLine));
        } else if (upgradeBytesDone >= upgradeBytesTotal) {
            hideBatchDialogs();
            Prompter::instance().information(this, QString::fromLatin1(kResultTitle),
                                             QStringLiteral("Firmware upgrade completed successfully."));
            outputDebugString(QStringLiteral("Upgrade Status - Firmware upgrade completed successfully.\n"));
        } else {
            // Components remain, so the dialog stays open and only its text changes until the next
            // progress report.
            const double d = percentOf(upgradeBytesDone, upgradeBytesTotal);
            progressDialog.setLabelText(
                QStringLiteral("Initializing next upgrade phase... please wait...\n(Total upgrade progress: ")
                + QString::asprintf("%0.1f%%", d) + QLatin1Char(')'));
        }
    } else if (upgradeCancelRequested) {
        // What the cancel stopped has not failed: no box, no error event.
        upgradeCancelRequested = false;
        hideBatchDialogs();
        outputDebugString(QString::fromLatin1(kUpgradeCancelledLine));
    } else {
        // The dialogs are closed before a warning is shown, so that they don't stay up behind or
        // over it.
        hideBatchDialogs();
        // The event object is reused. Clearing it keeps a label or value of an earlier event out
        // of this one, as not each path below sets both.
        analytics->clearEventInfo();
        analytics->eventInfo.category = QByteArrayLiteral("Firmware Upgrade");
        analytics->eventInfo.action = QByteArrayLiteral("Error");
        // A failed reconnect belongs to no component, so it has its own text and label and no
        // error code. Returning here skips only the radio file removal, which doesn't concern this
        // id.
        if (fileId == UPGRADE_RECONNECT) {
            Prompter::instance().warning(
                this, QString::fromLatin1(kResultTitle),
                QStringLiteral("Failed to reconnect during/following firmware upgrade. Please try again if necessary."));
            analytics->eventInfo.label = QByteArrayLiteral("Failed Restart");
            // The event is sent only while analytics is enabled in its dialog.
            if (analyticsDialog->enabled)
                analytics->make_request(analytics->eventInfo);
            return;
        }
        if (component) {
            Prompter::instance().warning(this, QString::fromLatin1(kResultTitle),
                                         QString::fromLatin1(component->failureBox));
            // arg() replaces the lowest numbered marker. The first call therefore uses up %1 and
            // leaves %2 for the second code of the dual radio.
            QString line = QString::fromLatin1(component->failureLine).arg(upgradeErrorCodes);
            if (fileId == UPGRADE_RADIO_DUAL)
                line = line.arg(libusbErrorCode);
            outputDebugString(line);
            analytics->eventInfo.label = QByteArray(component->eventLabel);
            analytics->eventInfo.value = upgradePercent;
        }
        if (analyticsDialog->enabled)
            analytics->make_request(analytics->eventInfo);
    }

    // The temporary radio file is removed after success, cancel and failure alike, since a
    // component that has ended no longer needs it.
    if (fileId == UPGRADE_RADIO_DUAL) {
        const QString temp = radioDualTempFilePath();
        if (!temp.isEmpty() && QFile::exists(temp))
            QFile::remove(temp);
    }
}

// Turns the progress dialog into a waiting one and asks the worker to stop. The batch is closed
// later, when upgradeFinished() sees upgradeCancelRequested.
void updatesdialog::cancelUpgrade()
{
    if (directionsDialog)
        directionsDialog->hide();
    progressDialog.setWindowFlags(Qt::WindowFlags(kBusyDialogFlags));
    progressDialog.setLabelText(QStringLiteral("Canceling upgrade...\nPlease wait..."));
    // Without a button a second cancel can't be sent while the first is under way.
    progressDialog.setCancelButton(nullptr);
    progressBar->setValue(0);
    progressBar->setMaximum(0);
    progressBar->setTextVisible(false);
    // reset() clears the cancelled state and can hide the dialog, so show() has to follow it.
    progressDialog.reset();
    progressDialog.show();
    // The batch is over for the window; a later one counts from nothing.
    upgradeBytesTotal = 0;
    upgradeBytesDone = 0;
    // Set before the worker is called, so that a report sent in answer to the cancel is already
    // treated as cancelled and not as a failure.
    upgradeCancelRequested = true;
    worker->cancelUpgrade();
}

// Starts a batch made of the controller image alone, so the end of that one component reaches the
// total. Clearing the flag keeps an earlier cancel from being applied to this run.
void updatesdialog::restartControllerTotals(const QByteArray &image)
{
    upgradeBytesTotal = qint32(image.size());
    upgradeBytesDone = 0;
    upgradeCancelRequested = false;
}

// Reduces the window to the one step that is possible in recovery: the controller row and the
// recovery buttons stay, the normal upgrade button and the rows after the controller are hidden.
void updatesdialog::showRecoveryState()
{
    ui->recoveryUpgradeBtn->show();
    ui->recoveryUpgradeBtn_2->show();
    ui->upgradeBtn->hide();
    ui->tableWidget->showRow(FW_ROW_CONTROLLER);
    for (int row = FW_ROW_CONTROLLER + 1; row < FW_ROW_COUNT; ++row)
        ui->tableWidget->hideRow(row);
}

void updatesdialog::upgradeFailed()
{
    // Only an explicit Yes retries; Escape or closing the box declines.
    const auto answer = Prompter::instance().message(nullptr, Prompter::Kind::Question,
                                                     QStringLiteral("Upgrade Status - Failed"),
                                                     QStringLiteral("Firmware upgrade failed.\nRetry firmware upgrade?"),
                                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        showRecoveryState();
        return;
    }
    // Declining shows the recovery buttons, while a Yes needs the image first. If the package has
    // none, the user is warned and the worker isn't asked.
    const fileAndInfo *image = controllerImage();
    if (!image) {
        Prompter::instance().warning(this, QStringLiteral("Upgrade Fault"),
                                     QStringLiteral("Error - There is no upgrade file for the Controller!"));
        return;
    }
    // A retry needs a unit in its LPC bootloader or a recovery already being handled. Otherwise
    // nothing is started and the totals are left alone.
    if (worker->isLpcBootloaderConnected() || worker->isRecoveryUpgradeLpcBeingHandled()) {
        restartControllerTotals(image->data);
        // The worker gets pointers to the data and name of the package entry, not to copies made
        // here.
        worker->upgradeXmega(&image->data, &image->filename);
    }
}

void updatesdialog::promptRecoverBrickedBootloaderDevice()
{
    const DoskModelInfo unit = worker->getDoskModelInfo();
    QString name;
    CDosk::GetDoskModelNameFromModelId(unit.model, name);
    // The revision becomes a letter after the serial number: 64 + 1 is 'A' and 64 + 2 is 'B'.
    QString text = QStringLiteral("Found a bricked device with...\nModel: %1 \nSerial Number: %2 %3")
                       .arg(name, QString::number(worker->LpcDevice_getModelSerialForUI()),
                            QString(QChar(ushort(64 + unit.hardwareRevision))));
    // The hint to load firmware is added only when the package has no controller image.
    if (!controllerImage())
        text += QStringLiteral("\nLoad proper firmware to run a recovery upgrade.");
    Prompter::instance().warning(this, QStringLiteral("Device Status"), text);
    showRecoveryState();
}

void updatesdialog::on_recoveryUpgradeBtn_clicked()
{
    // The box pointer is tested first, because the row may have no check box yet. That case is
    // treated like an unticked one.
    if (!firmwareRows[FW_ROW_CONTROLLER].checkBox
        || firmwareRows[FW_ROW_CONTROLLER].checkBox->checkState() != Qt::Checked) {
        Prompter::instance().warning(this, QString::fromLatin1(kResultTitle),
                                     QStringLiteral("Error - Controller upgrade has not been checked!"));
        return;
    }
    // Has to run before the image lookup, because it parses the package information again for the
    // connected unit and controllerImage() reads the file name from the result.
    updateFirmwareUpgradeForLPCBootloader();
    const fileAndInfo *image = controllerImage();
    if (!image) {
        Prompter::instance().warning(this, QStringLiteral("Upgrade Fault"),
                                     QStringLiteral("Error - There is no upgrade file for the Controller!"));
        return;
    }
    // Without a connected LPC bootloader nothing happens after the checks. Unlike upgradeFailed(),
    // this doesn't accept a recovery that is merely being handled.
    if (worker->isLpcBootloaderConnected()) {
        restartControllerTotals(image->data);
        // The dialog is shared with downloads, so its cancel signal is moved from the download to
        // the upgrade. The unique connection keeps repeated recoveries from calling
        // cancelUpgrade() several times for one click.
        disconnect(&progressDialog, &QProgressDialog::canceled, this, &updatesdialog::cancelDownload);
        connect(&progressDialog, &QProgressDialog::canceled, this, &updatesdialog::cancelUpgrade,
                Qt::UniqueConnection);
        worker->upgradeXmega(&image->data, &image->filename);
    }
}

void updatesdialog::on_recoveryUpgradeBtn_2_clicked()
{
    on_recoveryUpgradeBtn_clicked();
}

// Parses packageinfo.json again for the model and hardware revision of the unit in recovery, so
// that m_dosk describes the images for that unit.
void updatesdialog::updateFirmwareUpgradeForLPCBootloader()
{
    // Both fields holding this word mark a package for which the parsing is skipped.
    if (m_dosk.xmega.packageVersion == QLatin1String("XMEGA") && m_dosk.xmega.packageFilename == QLatin1String("XMEGA"))
        return;
    const fileAndInfo *info = m_dosk.GetFileAndInfoWithFilename(QStringLiteral("packageinfo.json"));
    // Without the file, or without a unit in recovery, m_dosk stays as it was and the caller goes
    // on with the earlier file name.
    if (!info || !(worker->isLpcBootloaderConnected() || worker->isRecoveryUpgradeLpcBeingHandled()))
        return;
    // QByteArray shares its data by reference count, so this copy is cheap and keeps the text
    // alive even if parsing changes the entry that info points to.
    const QByteArray json = info->data;
    const DoskModelInfo unit = worker->getDoskModelInfo();
    m_dosk.parsePackageInfoJsonFileData(json, unit.model, unit.hardwareRevision);
}
