// The Vorna radio upgrade: the controller opens its link to the radio's
// bootloader and the radio glue writes the RIR image.
#include "device/doskcommsthread.h"

#include "device/clock.h"
#include "device/vornaglue.h"

namespace {
// Upgrades the radio from a file path in two layers. runRadioDualUpgradeStep copies its inputs
// from the shared state, refreshes the version and type fields, converts the region if asked and
// reports one upgradeFinished; vt_vorna_radio_dual_upgrade does the exchange with controller and
// radio. The mutex is held only for short copies, not during device calls, so requests can be
// posted meanwhile. Success clears only this upgrade's bit, while failure clears the whole upgrade
// mask.
constexpr quint8 kCmdRadioUpgradeStart = 0x3E;
constexpr quint8 kCmdRadioUpgradeStartAlt = 0x33;
constexpr quint8 kCmdRadioUpgradeEnd = 0x34;
constexpr int kRadioUpgradeCmdMs = 5000;
constexpr quint16 kApiSetRegion = 0x58;
constexpr quint16 kApiSystemRestart = 0xFF;
constexpr quint16 kApiGetRegion = 0x57;
constexpr int kRegionAttempts = 3;
constexpr int kRegionRestartWaitMs = 1000;
constexpr int kRadioReplyBytes = 128;
constexpr int kErrorStartFailed = 16;
constexpr int kErrorAltStartFailed = 17;
constexpr int kErrorNoRadio = 18;
// The result of an upgrade whose region conversion did not take.
constexpr int kRegionNotConverted = 1;
} // namespace

qint64 DoskCommsThread::getRadioDualImageSize()
{
    QMutexLocker l(&mutex);
    return radioDualImageSize;
}

// code is not set on every path: without a glue instance the function returns 1 and leaves it
// alone. The caller must therefore give it a meaningful value first.
int DoskCommsThread::vt_vorna_radio_dual_upgrade(const char *rirPath, int &code)
{
    VornaGlue *glue = VornaGlue::instance();
    UsbHandle h;
    bool tracing;
    QByteArray app, mac;
    {
        QMutexLocker l(&mutex);
        h = usbHandle;
        tracing = traceModeActive;
        app = appTraceFile.toUtf8();
        mac = macTraceFile.toUtf8();
    }
    if (!glue)
        return 1;
    if (glue->traceHandleOpen())
        vt_vorna_logging(h, false);

    // Tracing comes back on every way out, so that traceModeActive keeps
    // meaning "a trace handle is open" (the loop skips its presence test
    // while it is set).
    auto restoreTracing = [&] {
        // tracing is the flag as it was on entry. If tracing cannot be turned on again the flag is
        // dropped, and the upgrade's result stays as it is.
        if (tracing && vt_vorna_logging(h, true) != 0) {
            QMutexLocker l(&mutex);
            traceModeActive = false;
        }
    };
    int rc = dude_send_cmd(h, kCmdRadioUpgradeStart, nullptr, 0, nullptr, nullptr, kRadioUpgradeCmdMs);
    // The end command is not sent here, because the start was not accepted; only tracing has to be
    // put back.
    if (rc != 0) {
        code = kErrorStartFailed;
        restoreTracing();
        return rc;
    }
    // From here the controller is in its radio-upgrade state: every way out
    // sends the end command, or the unit stays in it.
    auto leave = [&](int result) {
        dude_send_cmd(h, kCmdRadioUpgradeEnd, nullptr, 0, nullptr, nullptr, kRadioUpgradeCmdMs);
        restoreTracing();
        return result;
    };
    // A failed first wait is not yet an error: the alternate start command is tried, followed by
    // one more wait. Code 17 means that command failed, 18 that the second wait did.
    if (glue->vorna_WaitForDeviceRestart(h) != 0) {
        rc = dude_send_cmd(h, kCmdRadioUpgradeStartAlt, nullptr, 0, nullptr, nullptr, kRadioUpgradeCmdMs);
        if (rc != 0) {
            code = kErrorAltStartFailed;
            return leave(rc);
        }
        rc = glue->vorna_WaitForDeviceRestart(h);
        if (rc != 0) {
            code = kErrorNoRadio;
            return leave(rc);
        }
    }
    rc = glue->vorna_upgrade_all(h, QByteArray(rirPath ? rirPath : ""), app, mac, &code);
    return leave(rc);
}

bool DoskCommsThread::runRadioDualUpgradeStep()
{
    UsbHandle h;
    QString path;
    {
        QMutexLocker l(&mutex);
        dualUpgradeRunning = true;
        h = usbHandle;
        path = radioDualPath;
    }

    XmegaVer version;
    if (dude_read_version_xmega(&version) == 0) {
        QMutexLocker l(&mutex);
        xmegaVersion = version;
    }
    {
        QMutexLocker l(&mutex);
        // Both types are reset before the read, so a read that fails leaves them marked as not
        // read instead of showing old values. The signal below goes out either way.
        modelInfo.controllerType = DOSK_TYPE_NOT_READ;
        modelInfo.firmwareType = DOSK_TYPE_NOT_READ;
    }
    DoskModelInfo types;
    if (dude_read_controller_info(h, &types) == 0) {
        QMutexLocker l(&mutex);
        modelInfo.controllerType = types.controllerType;
        modelInfo.firmwareType = types.firmwareType;
    }
    emit deviceInfoChanged(DEVICE_INFO_CONTROLLER_TYPE);

    bool convert;
    VORNA_REGION wanted;
    {
        QMutexLocker l(&mutex);
        // The pending bit and the wanted region are taken under one lock, as they were stored, so
        // they belong together. For another model the bit stays set.
        convert = isVornaModel(modelInfo.model) && (settingsRequestMask & SETTINGS_REQUEST_REGION_VIA_API);
        wanted = wantedRegion;
    }
    bool regionFailed = false;
    if (convert) {
        emit sendDebugOutput(QStringLiteral("Upgrade Status - Converting Region to UNII5\n"));
        // A failed or empty read leaves readBack as it was, so the start value 0xFF remains until
        // the radio has really answered.
        quint8 readBack = 0xFF;
        for (int i = 0; i < kRegionAttempts; ++i) {
            quint8 value = quint8(wanted);
            // The results of the write and the restart are not tested; the value read back after
            // the wait decides. The loop stops at the first match and gives up after three rounds.
            vt_vorna_write_cmd(h, kApiSetRegion, &value, 1);
            vt_vorna_write_cmd(h, kApiSystemRestart, nullptr, 0);
            Clock::instance().sleepMs(kRegionRestartWaitMs);
            quint8 reply[kRadioReplyBytes] = {};
            quint64 replyLen = 0;
            if (vt_vorna_read_cmd(h, kApiGetRegion, nullptr, 0, reply, &replyLen) == 0 && replyLen >= 1)
                readBack = reply[0];
            if (readBack == quint8(wanted))
                break;
        }
        {
            QMutexLocker l(&mutex);
            // The request is used up whether or not the conversion took, so a later upgrade does
            // not repeat it.
            settingsRequestMask &= ~quint64(SETTINGS_REQUEST_REGION_VIA_API);
        }
        // The radio is upgraded all the same; the request reports the region
        // left unconverted.
        regionFailed = readBack != quint8(wanted);
        if (regionFailed)
            emit sendDebugOutput(QStringLiteral("Upgrade Status - Region conversion to UNII5 failed\n"));
    }

    emit sendDebugOutput(QStringLiteral("Upgrade Status - starting Radio Dual upgrade\n"));
    int code = UPGRADE_ERROR_RADIO_DUAL;
    int rc = vt_vorna_radio_dual_upgrade(path.toUtf8().constData(), code);
    // Only an otherwise good upgrade is turned into a failure here; one that failed by itself
    // keeps its own code and result.
    if (rc == 0 && regionFailed) {
        code = UPGRADE_ERROR_RADIO_DUAL;
        rc = kRegionNotConverted;
    }
    if (rc == 0) {
        {
            QMutexLocker l(&mutex);
            upgradeRequestMask &= ~quint64(UPGRADE_RADIO_DUAL);
        }
        emit upgradeFinished(true, UPGRADE_RADIO_DUAL, UPGRADE_ERROR_NONE, 0);
    } else {
        {
            QMutexLocker l(&mutex);
            upgradeRequestMask = 0;
        }
        emit upgradeFinished(false, UPGRADE_RADIO_DUAL, code, rc);
    }
    // The signals above are emitted before this lock, so a directly connected slot may take the
    // mutex. The radio version is marked unread after a failure too, since a broken-off run may
    // also have changed the radio.
    QMutexLocker l(&mutex);
    radioVersionRead = false;
    dualUpgradeRunning = false;
    return rc == 0;
}
