// The upgrade batch: every pending component upgrade of a pass, in one fixed
// order, framed on the controller by batch start (0x14) and batch finish
// (0x15), with the unit found again after the steps that restart it.
#include "device/doskcommsthread.h"

#include "device/clock.h"
#include "device/lpchid.h"
#include "device/vornaglue.h"

#include <QDebug>
#include <QTemporaryFile>

namespace {

constexpr int kReconnectWaitMs = 2000;
constexpr int kReconnectTriesAfterDfu = 5;
constexpr int kReconnectTriesAfterUpgrade = 9;
constexpr int kDfuWaitChecks = 90;
constexpr int kDfuWaitStepMs = 1000;
constexpr int kAfterFpgaWaitMs = 2000;
constexpr int kBeforeMacUpgradeMs = 5000;
// The LPC bootloader is entered only once no instance has sent a unit to a
// bootloader for this long.
constexpr qint64 kLpcStampAgeSeconds = 5;
constexpr int kLpcStampChecks = 9;
constexpr int kLpcStampCheckMs = 1000;
constexpr int kLpcResetTries = 10;

// Steps after which the unit restarts before the next one can run.
constexpr quint64 kAfterControllerSteps = UPGRADE_FPGA | UPGRADE_FX3 | UPGRADE_RADIO_APP | UPGRADE_RADIO_MAC
                                          | UPGRADE_RADIO_STORAGE | UPGRADE_RADIO_DUAL;
constexpr quint64 kAfterFpgaSteps = UPGRADE_FX3 | UPGRADE_RADIO_APP | UPGRADE_RADIO_MAC | UPGRADE_RADIO_STORAGE
                                    | UPGRADE_RADIO_DUAL;

// Radio tracing holds the glue's trace handle, whose reader would take the
// upgrade's replies.
bool radioTraceHandleOpen()
{
    VornaGlue *glue = VornaGlue::instance();
    return glue && glue->traceHandleOpen();
}

// A script is the text before its first 0 byte.
QString scriptText(const QByteArray &script)
{
    const int end = script.indexOf('\0');
    return QString::fromLatin1(end < 0 ? script : script.left(end));
}

} // namespace

bool DoskCommsThread::upgradePending(quint64 bits)
{
    QMutexLocker l(&mutex);
    return upgradeRequestMask & bits;
}

void DoskCommsThread::upgradeStepSucceeded(int fileId)
{
    {
        QMutexLocker l(&mutex);
        upgradeRequestMask &= ~quint64(fileId);
    }
    emit upgradeFinished(true, fileId, UPGRADE_ERROR_NONE, 0);
}

void DoskCommsThread::upgradeStepFailed(int fileId, int errorCode)
{
    {
        QMutexLocker l(&mutex);
        upgradeRequestMask = 0;
    }
    emit upgradeFinished(false, fileId, errorCode, 0);
}

void DoskCommsThread::stampNow()
{
    writeSharedStamp(quint32(Clock::instance().epochSeconds()));
}

bool DoskCommsThread::reconnectAfterUpgrade(int tries, int errorCode, bool *batchFramed, bool sameUnit)
{
    disconnectFromDosk(true, true);
    for (int i = 0; i < tries; ++i) {
        Clock::instance().sleepMs(kReconnectWaitMs);
        // Another unit on the bus must never receive the rest of the batch.
        if (sameUnit ? reopenSameUnit() : connectToDosk(true))
            return true;
    }
    {
        QMutexLocker l(&mutex);
        upgradeRequestMask = 0;
        usbCommsMode = USB_COMMS_CONTROLLER;
    }
    emit upgradeFinished(false, UPGRADE_RECONNECT, errorCode, 0);
    if (batchFramed)
        *batchFramed = false;
    emit connectionChange(false, USB_COMMS_CONTROLLER);
    return false;
}

void DoskCommsThread::rereadAfterReconnect()
{
    const UsbHandle handle = currentUsbHandle();
    XmegaVer version;
    if (dude_read_version_xmega(&version) == 0) {
        QMutexLocker l(&mutex);
        xmegaVersion = version;
    }
    DoskModelInfo types;
    if (dude_read_controller_info(handle, &types) == 0) {
        QMutexLocker l(&mutex);
        modelInfo.controllerType = types.controllerType;
        modelInfo.firmwareType = types.firmwareType;
    }
    emit deviceInfoChanged(qlonglong(DEVICE_INFO_CONTROLLER_TYPE));
    dude_batch_upgrade_start();
}

int DoskCommsThread::runDfuUpgradeStep(qint64 *size)
{
    QByteArray hexText;
    {
        QMutexLocker l(&mutex);
        hexText = xmegaImage;
    }
    *size = hexText.size();
    bool appeared = false;
    for (int i = 0; i < kDfuWaitChecks && !appeared; ++i) {
        Clock::instance().sleepMs(kDfuWaitStepMs);
        appeared = is_device_available_in_dfu_bootloader_mode();
        QMutexLocker l(&mutex);
        if (upgradeRequestMask == 0 || stopRequested)
            break;
    }
    if (!appeared)
        return UPGRADE_ERROR_DFU_NOT_SEEN;

    emit sendDebugOutput(QStringLiteral("Upgrade Status - starting XMega upgrade via DFU-Programmer\n"));
    // Removed when it goes out of scope, whatever the outcome.
    QTemporaryFile file;
    if (!file.open())
        return UPGRADE_ERROR_DFU_TEMP_FILE;
    if (file.write(hexText) != hexText.size() || !file.flush())
        return UPGRADE_ERROR_DFU_TEMP_FILE;
    emit upgradeProgess(0, *size, UPGRADE_XMEGA_DFU);
    if (dfuProgramXmega(file.fileName()) != 0)
        return UPGRADE_ERROR_DFU_PROGRAMMING;
    emit upgradeProgess(*size, *size, UPGRADE_XMEGA_DFU);
    return UPGRADE_ERROR_NONE;
}

int DoskCommsThread::runLpcControllerUpgrade(const QByteArray &image)
{
    // Only the low 24 bits of the size travel and the erase covers a fixed
    // region: a longer image would be written past it. Refused before the
    // unit is sent to its bootloader or anything is erased.
    if (quint64(image.size()) > LpcHid::kEraseBytes) {
        emit sendDebugOutput(QStringLiteral("Upgrade Status - LPC image too large for the controller's flash\n"));
        return UPGRADE_ERROR_XMEGA;
    }
    bool recovery;
    bool bricked;
    bool bootloaderOpen;
    {
        QMutexLocker l(&mutex);
        recovery = lpcRecoveryPending;
        bricked = lpcFoundBricked;
        bootloaderOpen = lpcBootloaderOpen;
    }
    bool reset = false;
    if (recovery) {
        reset = true;
    } else if (!bootloaderOpen) {
        // Another instance may have sent a unit to its bootloader moments ago.
        Clock &clock = Clock::instance();
        for (int i = 0; i < kLpcStampChecks; ++i) {
            if (qint64(clock.epochSeconds()) - qint64(readSharedStamp()) >= kLpcStampAgeSeconds)
                break;
            clock.sleepMs(kLpcStampCheckMs);
        }
        stampNow();
        dude_setLpcToBootloaderMode();
        QMutexLocker l(&mutex);
        reset = lpcRecoveryPending || lpcFoundBricked;
    } else {
        reset = bricked;
    }

    // A recovery that the reset cannot start fails like a refused image.
    bool recoveryFailed = false;
    if (reset) {
        bool done = false;
        for (int i = 0; i < kLpcResetTries && !done; ++i)
            done = LpcHid::lpcHid_doResetCommand();
        QMutexLocker l(&mutex);
        if (done) {
            lpcRecoveryPending = false;
            lpcFoundBricked = false;
        } else {
            recoveryFailed = lpcRecoveryPending;
        }
    }

    if (!recoveryFailed && LpcHid::lpcHid_runLpcFwUpgrade(image.constData(), image.size())) {
        emit hide_recoveryUpgradeBtn();
        emit hide_recoveryUpgradeBtn_2();
        QMutexLocker l(&mutex);
        lpcBootloaderOpen = false;
        lpcBrickedDeviceUi = false;
        return UPGRADE_ERROR_NONE;
    }
    // Left in its bootloader: the next attempt starts with the recovery reset.
    const bool stuck = LpcHid::lpcHid_checkForNxpBootloaderDevice();
    {
        QMutexLocker l(&mutex);
        if (stuck)
            lpcRecoveryPending = true;
        lpcBootloaderOpen = false;
    }
    emit updateFirmwareUpgradeForLPCBootloader();
    return UPGRADE_ERROR_XMEGA;
}

void DoskCommsThread::runUpgradeBatch()
{
    bool lpcOpen;
    {
        QMutexLocker l(&mutex);
        lpcOpen = lpcBootloaderOpen;
        if (upgradeRequestMask == 0) {
            const bool cancel = cancelBatchFinishDue && !lpcOpen;
            cancelBatchFinishDue = false;
            l.unlock();
            if (cancel)
                dude_batch_upgrade_finish();
            return;
        }
        batchRunning = true;
    }

    auto pauseTrace = [&] {
        if (radioTraceHandleOpen())
            vt_vorna_logging(currentUsbHandle(), false);
    };
    auto resumeTrace = [&] {
        bool tracing;
        {
            QMutexLocker l(&mutex);
            tracing = traceModeActive;
        }
        if (tracing)
            vt_vorna_logging(currentUsbHandle(), true);
    };

    bool batchFramed = false;
    if (!lpcOpen) {
        dude_batch_upgrade_start();
        batchFramed = true;
    }

    // Controller through its DFU bootloader.
    if (upgradePending(UPGRADE_XMEGA_DFU)) {
        qint64 size;
        {
            QMutexLocker l(&mutex);
            size = xmegaImage.size();
        }
        // The window asks the user to restart the unit into its DFU bootloader.
        emit upgradeProgess(-1, size, UPGRADE_XMEGA_DFU);
        disconnectFromDosk(true, true);
        const int code = runDfuUpgradeStep(&size);
        if (code != UPGRADE_ERROR_NONE) {
            batchFramed = false;
            upgradeStepFailed(UPGRADE_XMEGA_DFU, code);
        } else {
            upgradeStepSucceeded(UPGRADE_XMEGA_DFU);
            if (reconnectAfterUpgrade(kReconnectTriesAfterDfu, UPGRADE_ERROR_NO_RECONNECT_AFTER_DFU, &batchFramed))
                dude_batch_upgrade_start();
        }
    }

    // Controller.
    if (upgradePending(UPGRADE_XMEGA)) {
        pauseTrace();
        QByteArray image;
        bool lpc;
        {
            QMutexLocker l(&mutex);
            image = xmegaImage;
            lpc = lpcFoundBricked || modelInfo.controllerType == DOSK_CONTROLLER_LPC55;
        }
        int code;
        if (lpc) {
            qDebug().noquote() << "Upgrade Status - starting LPC upgrade";
            emit sendDebugOutput(QStringLiteral("Upgrade Status - starting LPC upgrade\n"));
            code = runLpcControllerUpgrade(image);
        } else {
            emit sendDebugOutput(QStringLiteral("Upgrade Status - starting MK22 upgrade\n"));
            code = dude_xmega_upgrade(image.constData(), image.size()) == 0 ? UPGRADE_ERROR_NONE : UPGRADE_ERROR_XMEGA;
        }
        if (code != UPGRADE_ERROR_NONE) {
            upgradeStepFailed(UPGRADE_XMEGA, code);
        } else {
            upgradeStepSucceeded(UPGRADE_XMEGA);
            bool lpcType;
            {
                QMutexLocker l(&mutex);
                xmegaVersionRead = false;
                lpcType = modelInfo.controllerType == DOSK_CONTROLLER_LPC55;
            }
            if (upgradePending(kAfterControllerSteps)) {
                if (!lpcType)
                    dude_batch_upgrade_finish();
                if (reconnectAfterUpgrade(kReconnectTriesAfterUpgrade, UPGRADE_ERROR_NO_RECONNECT_AFTER_XMEGA,
                                          &batchFramed)) {
                    rereadAfterReconnect();
                    batchFramed = true;
                }
            }
        }
        resumeTrace();
    }

    // Video processor.
    if (upgradePending(UPGRADE_FPGA)) {
        QByteArray image;
        {
            QMutexLocker l(&mutex);
            image = fpgaImage;
        }
        pauseTrace();
        qDebug().noquote() << "Upgrade Status - starting FPGA upgrade";
        emit sendDebugOutput(QStringLiteral("Upgrade Status - starting FPGA upgrade\n"));
        const int rc = dude_fpga_upgrade(image.constData(), image.size());
        // The video processor restarts whatever the outcome.
        stampNow();
        Clock::instance().sleepMs(kAfterFpgaWaitMs);
        if (rc != 0) {
            upgradeStepFailed(UPGRADE_FPGA, UPGRADE_ERROR_FPGA);
        } else {
            upgradeStepSucceeded(UPGRADE_FPGA);
            {
                QMutexLocker l(&mutex);
                fpgaVersionRead = false;
            }
            if (upgradePending(kAfterFpgaSteps)) {
                dude_batch_upgrade_finish();
                if (reconnectAfterUpgrade(kReconnectTriesAfterUpgrade, UPGRADE_ERROR_NO_RECONNECT_AFTER_FPGA,
                                          &batchFramed)) {
                    rereadAfterReconnect();
                    batchFramed = true;
                }
            }
        }
        resumeTrace();
    }

    // USB bridge.
    if (upgradePending(UPGRADE_FX3)) {
        QByteArray image;
        {
            QMutexLocker l(&mutex);
            image = fx3Image;
        }
        emit sendDebugOutput(QStringLiteral("Upgrade Status - starting FX3 upgrade\n"));
        if (dude_usb3_upgrade(image.constData(), image.size()) == 0) {
            upgradeStepSucceeded(UPGRADE_FX3);
            QMutexLocker l(&mutex);
            fx3VersionRead = false;
        } else {
            upgradeStepFailed(UPGRADE_FX3, UPGRADE_ERROR_FX3);
        }
    }

    // Radio application.
    if (upgradePending(UPGRADE_RADIO_APP)) {
        QByteArray image;
        QString script;
        {
            QMutexLocker l(&mutex);
            image = radioAppImage;
            script = scriptText(radioAppScript);
        }
        emit sendDebugOutput(QStringLiteral("Upgrade Status - starting APP upgrade\n"));
        pauseTrace();
        const int rc = dude_radio_app_upgrade(image.constData(), image.size(), script);
        resumeTrace();
        if (rc == 0) {
            upgradeStepSucceeded(UPGRADE_RADIO_APP);
            QMutexLocker l(&mutex);
            radioVersionRead = false;
        } else {
            upgradeStepFailed(UPGRADE_RADIO_APP, UPGRADE_ERROR_RADIO_APP);
        }
    }

    // Radio MAC.
    if (upgradePending(UPGRADE_RADIO_MAC)) {
        QByteArray image;
        {
            QMutexLocker l(&mutex);
            image = radioMacImage;
        }
        emit sendDebugOutput(QStringLiteral("Upgrade Status - starting MAC upgrade\n"));
        Clock::instance().sleepMs(kBeforeMacUpgradeMs);
        pauseTrace();
        const int rc = dude_radio_mac_upgrade(image.constData(), image.size());
        resumeTrace();
        if (rc == 0) {
            upgradeStepSucceeded(UPGRADE_RADIO_MAC);
            QMutexLocker l(&mutex);
            macVersionRead = false;
        } else {
            upgradeStepFailed(UPGRADE_RADIO_MAC, UPGRADE_ERROR_RADIO_MAC);
        }
    }

    // Vorna radio: the step reports itself.
    if (upgradePending(UPGRADE_RADIO_DUAL))
        runRadioDualUpgradeStep();

    // Radio storage.
    if (upgradePending(UPGRADE_RADIO_STORAGE)) {
        QString script;
        {
            QMutexLocker l(&mutex);
            script = scriptText(radioStorageScript);
        }
        emit sendDebugOutput(QStringLiteral("Upgrade Status - starting Storage upgrade\n"));
        pauseTrace();
        const int rc = dude_radio_storage_write_ini_string(script);
        resumeTrace();
        if (rc == 0)
            upgradeStepSucceeded(UPGRADE_RADIO_STORAGE);
        else
            upgradeStepFailed(UPGRADE_RADIO_STORAGE, UPGRADE_ERROR_RADIO_STORAGE);
    }

    if (batchFramed) {
        stampNow();
        // The end of a batch ends radio tracing.
        if (radioTraceHandleOpen()) {
            vt_vorna_logging(currentUsbHandle(), false);
            QMutexLocker l(&mutex);
            traceModeActive = false;
        }
        dude_batch_upgrade_finish();
    }
    QMutexLocker l(&mutex);
    if (batchFramed)
        cancelBatchFinishDue = false;
    batchRunning = false;
}

void DoskCommsThread::runRadioModeUpgradeBatch()
{
    // Only the steps that run in this mode are work for it; the others wait
    // for a controller, and restarting the radio for them would repeat on
    // every pass.
    bool note = upgradePending(UPGRADE_XMEGA_DFU | UPGRADE_RADIO_STORAGE);

    if (upgradePending(UPGRADE_XMEGA_DFU)) {
        qint64 size;
        {
            QMutexLocker l(&mutex);
            size = xmegaImage.size();
        }
        emit upgradeProgess(-1, size, UPGRADE_XMEGA_DFU);
        // Let go of the module: the unit comes back as its DFU bootloader.
        disconnectFromRadio(true, true);
        const int code = runDfuUpgradeStep(&size);
        if (code != UPGRADE_ERROR_NONE) {
            note = false;
            upgradeStepFailed(UPGRADE_XMEGA_DFU, code);
        } else {
            upgradeStepSucceeded(UPGRADE_XMEGA_DFU);
            // Radio USB mode knows no serial number, and nothing of the batch
            // follows on the unit found.
            if (!reconnectAfterUpgrade(kReconnectTriesAfterDfu, UPGRADE_ERROR_NO_RECONNECT_AFTER_DFU, nullptr, false))
                note = false;
            // The next pass finds the controller through the normal detection.
            disconnectFromDosk(false, false);
        }
    }

    if (upgradePending(UPGRADE_RADIO_STORAGE)) {
        QString script;
        {
            QMutexLocker l(&mutex);
            script = scriptText(radioStorageScript);
        }
        emit sendDebugOutput(QStringLiteral("Upgrade Status - starting Storage upgrade\n"));
        if (dosk_radio_storage_write_ini_string(script) == 0)
            upgradeStepSucceeded(UPGRADE_RADIO_STORAGE);
        else
            upgradeStepFailed(UPGRADE_RADIO_STORAGE, UPGRADE_ERROR_RADIO_STORAGE);
    }

    if (!note)
        return;
    bool open;
    UsbHandle handle;
    {
        QMutexLocker l(&mutex);
        open = connected;
        handle = usbHandle;
    }
    if (open)
        dosk_radio_system_restart(handle, false);
    else
        emit connectionChange(false, USB_COMMS_NONE);
}
