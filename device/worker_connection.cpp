// Opening and closing the unit.
#include "device/doskcommsthread.h"

namespace {
constexpr int kControllerInterface = 1;
}

bool DoskCommsThread::disconnectFromDosk(bool keepPending, bool quiet)
{
    UsbHandle handle;
    QList<UsbHandle> others;
    {
        QMutexLocker l(&mutex);
        if (!connected && usbHandle.isNull())
            return true;
        handle = usbHandle;
        if (connectedDevicesPtr) {
            for (const ConnectedDevice &d : qAsConst(*connectedDevicesPtr))
                if (d.handle != handle && !d.handle.isNull())
                    others.append(d.handle);
            connectedDevicesPtr->clear();
        }
        usbHandle = UsbHandle{};
        connected = false;
    }
    UsbTransport &usb = UsbTransport::instance();
    for (UsbHandle h : qAsConst(others)) {
        usb.releaseInterface(h, kControllerInterface);
        usb.close(h);
    }
    if (!handle.isNull()) {
        usb.releaseInterface(handle, kControllerInterface);
        usb.close(handle);
    }
    emit wiredPairingStatus(-1, false, 0);

    if (!quiet) {
        {
            QMutexLocker l(&mutex);
            usbCommsMode = USB_COMMS_CONTROLLER;
        }
        emit connectionChange(false, USB_COMMS_CONTROLLER);
    }
    if (!keepPending) {
        quint64 upgrades = 0;
        quint64 settings = 0;
        {
            QMutexLocker l(&mutex);
            upgrades = upgradeRequestMask;
            settings = settingsRequestMask;
            upgradeRequestMask = 0;
            settingsRequestMask = 0;
        }
        if (upgrades)
            emit upgradeFinished(false, int(quint32(upgrades)), UPGRADE_ERROR_CONTROLLER_LOST, 0);
        if (settings)
            emit setFinished(false, qlonglong(settings));
    }
    {
        QMutexLocker l(&mutex);
        modelInfo.controllerType = DOSK_TYPE_NOT_READ;
        modelInfo.firmwareType = DOSK_TYPE_NOT_READ;
        amimonAppVersion = AmimonAppVer{};
        amimonMacVersion = AmimonMacVer{};
        modelInfoRead = false;
        controllerInfoRead = false;
        controllerInfoAttempts = 0;
        dualUpgradeRunning = false;
        xmegaVersionRead = fpgaVersionRead = fx3VersionRead = bleVersionRead = false;
        sideRead = radioVersionRead = macVersionRead = regionRead = channelsRead = false;
        bandwidthRead = osdNameRead = qualityModeRead = uplinkModeRead = false;
        audioPhaseRead = maxRangeRead = false;
    }
    emit deviceInfoChanged(qlonglong(DEVICE_INFO_CONTROLLER_TYPE));
    return true;
}
