// One pass of the worker loop, and the detection of a unit.
#include "device/doskcommsthread.h"

#include "device/clock.h"
#include "device/lpchid.h"

#include <QTemporaryFile>

namespace {
// Waits for the DFU bootloader to appear: this many checks, this far apart.
constexpr int kDfuWaitChecks = 90;
// At most 90 checks of 1000 ms each, so the user has about 90 s to restart the unit before the
// upgrade is given up.
constexpr int kDfuWaitStepMs = 1000;
} // namespace

// The pass decides from one snapshot of the shared state and tries the cases in order: bootloader
// state, no unit, radio USB mode, controller mode. A branch that changes the connection returns,
// so the next pass starts from fresh values.
void DoskCommsThread::runPass()
{
    bool isConnected;
    bool lpcOpen;
    int mode;
    bool tracing;
    {
        // The lock covers only the copying: the functions called further down take the same mutex
        // themselves.
        QMutexLocker l(&mutex);
        isConnected = connected;
        lpcOpen = lpcBootloaderOpen;
        mode = usbCommsMode;
        tracing = traceModeActive;
    }
    if (!isConnected && lpcOpen && !LpcHid::lpcHid_probe()) {
        // Unplugged, or replaced by a working controller: the bootloader state
        // ends and detection looks for the unit again.
        leaveLpcBootloader();
        // The local copy has to follow the shared flag, or the detection branch just below would
        // be skipped for this pass.
        lpcOpen = false;
    }
    if (!isConnected && !lpcOpen) {
        detectUnit();
        return;
    }
    if (!isConnected && lpcOpen && !isLpcBootloaderPresent()) {
        // The unit left its bootloader (restarted by the user): look for it
        // afresh rather than wait on a bootloader that is gone.
        QMutexLocker l(&mutex);
        // Only the flag is cleared here. Pending upgrades and settings stay queued, whereas
        // leaveLpcBootloader fails them.
        lpcBootloaderOpen = false;
        return;
    }
    if (isConnected && mode == USB_COMMS_RADIO) {
        if (!is_device_available_in_radio_usb_mode()) {
            // Restarted into its DFU bootloader as the window asked: the
            // pending DFU upgrade stays for the next pass's detection.
            const bool toDfu = upgradePending(UPGRADE_XMEGA_DFU) && is_device_available_in_dfu_bootloader_mode();
            disconnectFromRadio(toDfu, false);
            if (toDfu)
                failPendingSettings();
            return;
        }
        pollRadioMode();
        serveRadioModeSettings();
        serveRadioModeUpgrades();
        return;
    }
    // While tracing, or with the LPC bootloader open, the presence check, ping and poll are
    // skipped, but settings and upgrades are still served below.
    if (!tracing && !lpcOpen) {
        if (!isControllerPresent()) {
            disconnectFromDosk(false, false);
            return;
        }
        UsbHandle h;
        {
            QMutexLocker l(&mutex);
            h = usbHandle;
        }
        if (dude_read_ping(h) != 0) {
            disconnectFromDosk(false, false);
            return;
        }
        if (!pollController())
            return;
    }
    serveSettings();
    serveUpgrades();
}

// The state is reset under the lock and the signals go out after it is released, so a directly
// connected slot can take the mutex and sees the new state.
void DoskCommsThread::leaveLpcBootloader()
{
    {
        QMutexLocker l(&mutex);
        lpcBootloaderOpen = false;
        lpcFoundBricked = false;
        lpcBrickedDeviceUi = false;
        clearReadFlagsLocked();
    }
    emit updateFirmwareUpgradeForLPCBootloader();
    emit connectionChange(false, USB_COMMS_NONE);
    failPendingUpgrades(UPGRADE_ERROR_CONTROLLER_LOST);
    failPendingSettings();
}

// Looks for a unit in a fixed order: controller, radio USB mode, DFU bootloader. When none is
// found, pending upgrades are failed.
void DoskCommsThread::detectUnit()
{
    {
        QMutexLocker l(&mutex);
        radioVersionFailures = 0;
    }
    if (connectToDosk(false))
        return;

    if (is_device_available_in_radio_usb_mode()) {
        bool isConnected;
        {
            QMutexLocker l(&mutex);
            isConnected = connected;
        }
        if (!isConnected) {
            if (!open_device_with_vid_pid_radio())
                return;
            {
                QMutexLocker l(&mutex);
                connected = true;
                usbCommsMode = USB_COMMS_RADIO;
            }
            emit connectionChange(true, USB_COMMS_RADIO);
        }
        qint64 dfuImageSize = 0;
        bool dfuPending;
        {
            QMutexLocker l(&mutex);
            dfuPending = upgradeRequestMask & UPGRADE_XMEGA_DFU;
            dfuImageSize = xmegaImage.size();
        }
        if (!dfuPending)
            return;
        // The window asks the user to restart the unit into its DFU bootloader.
        emit upgradeProgess(-1, dfuImageSize, UPGRADE_XMEGA_DFU);
        // It sleeps before each check. Finding the bootloader returns with the request bit still
        // set, so a later detection reaches the DFU branch below and does the programming.
        for (int i = 0; i < kDfuWaitChecks; ++i) {
            Clock::instance().sleepMs(kDfuWaitStepMs);
            if (is_device_available_in_dfu_bootloader_mode())
                return;
            QMutexLocker l(&mutex);
            if (upgradeRequestMask == 0 || stopRequested)
                break;
        }
        {
            QMutexLocker l(&mutex);
            // Reached on timeout, on a withdrawn request and on a stop. The whole mask is cleared,
            // so other queued upgrades go too.
            upgradeRequestMask = 0;
        }
        emit upgradeFinished(false, UPGRADE_XMEGA_DFU, UPGRADE_ERROR_DFU_NOT_SEEN_FROM_RADIO, 0);
        return;
    }

    if (is_device_available_in_dfu_bootloader_mode()) {
        bool report = false;
        bool dfuPending;
        QByteArray hexText;
        {
            QMutexLocker l(&mutex);
            // This branch does not set connected, so detection comes back here on each pass while
            // the unit stays in DFU. The mode comparison keeps connectionChange from being emitted
            // again each time.
            if (usbCommsMode != USB_COMMS_DFU) {
                usbCommsMode = USB_COMMS_DFU;
                report = true;
            }
            dfuPending = upgradeRequestMask & UPGRADE_XMEGA_DFU;
            // A copy taken under the lock keeps the image stable while it is written out, even if
            // the window replaces xmegaImage meanwhile.
            hexText = xmegaImage;
        }
        if (report)
            emit connectionChange(true, USB_COMMS_DFU);
        if (!dfuPending)
            return;
        emit sendDebugOutput(QStringLiteral("Upgrade Status - starting XMega upgrade via DFU-Programmer\n"));
        // The file is deleted when this object goes out of scope, so it must live until
        // dfuProgramXmega has returned.
        QTemporaryFile file;
        if (!file.open()) {
            emit sendDebugOutput(QStringLiteral("Failed to open QTemporaryFile\n"));
            {
                QMutexLocker l(&mutex);
                upgradeRequestMask = 0;
            }
            emit upgradeFinished(false, UPGRADE_XMEGA_DFU, UPGRADE_ERROR_DFU_TEMP_FILE, 0);
            return;
        }
        const qint64 size = hexText.size();
        // The programmer opens the file by its path, so bytes still in Qt's write buffer would be
        // missing from it without the flush.
        const bool written = file.write(hexText) == size && file.flush();
        emit upgradeProgess(0, size, UPGRADE_XMEGA_DFU);
        const QString path = file.fileName();
        if (!written || dfuProgramXmega(path) != 0) {
            {
                QMutexLocker l(&mutex);
                upgradeRequestMask = 0;
            }
            emit upgradeFinished(false, UPGRADE_XMEGA_DFU, UPGRADE_ERROR_DFU_PROGRAMMING, 0);
            return;
        }
        emit upgradeProgess(size, size, UPGRADE_XMEGA_DFU);
        {
            QMutexLocker l(&mutex);
            // Only this bit is cleared, so other upgrades stay queued. Widening before the
            // complement keeps the upper bits of the mask set.
            upgradeRequestMask &= ~quint64(UPGRADE_XMEGA_DFU);
        }
        emit upgradeFinished(true, UPGRADE_XMEGA_DFU, UPGRADE_ERROR_NONE, 0);
        return;
    }

    failPendingUpgrades(UPGRADE_ERROR_NO_UNIT);
    bool report = false;
    {
        QMutexLocker l(&mutex);
        if (usbCommsMode != USB_COMMS_NONE) {
            usbCommsMode = USB_COMMS_NONE;
            report = true;
        }
    }
    if (report)
        emit connectionChange(false, USB_COMMS_NONE);
}
