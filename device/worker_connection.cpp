// Finding, opening and closing the unit in each of its forms.
#include "device/doskcommsthread.h"

#include "device/clock.h"
#include "device/lpchid.h"

#include <QDebug>

namespace {

constexpr quint16 kControllerVendorId = 0x03EB;
constexpr quint16 kControllerProductId = 0x2FDE;
constexpr quint16 kDfuBcdDevice = 0x0004;
constexpr quint8 kDfuDeviceClass = 0;
constexpr quint16 kRadioVendorId = 0x22CA;
constexpr quint16 kRadioProductId = 0x1111;
constexpr quint16 kRadioBcdDevice = 0x0000;
constexpr quint8 kRadioDeviceClass = 0;
// The claim in openControllerWhere and the release in disconnectFromDosk must name the same
// interface, so both take it from here.
constexpr int kControllerInterface = 1;
constexpr int kRadioInterface = 0;
// Time limit for the 0x32 command that openControllerWhere sends to each unit it has claimed.
constexpr int kPassThroughOffMs = 7000;
// After this many reopens of the same serial the worker takes any unit.
constexpr quint8 kMaxReopenAttempts = 6;
// No instance opens a unit while the shared stamp is at most this old.
constexpr quint32 kStampBlockSeconds = 23;
// A model id below this from the LPC bootloader means a misread identity.
constexpr int kLpcPlausibleModel = 500;

QVector<UsbDeviceInfo> busDevices()
{
    // A failed enumeration reads as an empty bus: callers then report the unit as absent and have
    // no separate error to handle.
    QVector<UsbDeviceInfo> devices;
    if (UsbTransport::instance().enumerate(&devices) < 0)
        devices.clear();
    return devices;
}

// The DFU bootloader's device release and class (its ids are the controller's).
bool isDfuBootloader(const UsbDeviceInfo &d)
{
    return d.bcdDevice == kDfuBcdDevice && d.deviceClass == kDfuDeviceClass;
}

} // namespace

// Compares the ids only, so it is also true for the DFU bootloader, which shares them. A true
// result therefore does not promise that openControllerWhere finds a unit to open.
bool DoskCommsThread::isControllerPresent()
{
    for (const UsbDeviceInfo &d : busDevices())
        if (d.descriptorRead && d.vendorId == kControllerVendorId && d.productId == kControllerProductId)
            return true;
    return false;
}

bool DoskCommsThread::isLpcBootloaderPresent()
{
    for (const UsbDeviceInfo &d : busDevices())
        if (d.descriptorRead && d.vendorId == LpcHid::kVendorId && d.productId == LpcHid::kProductId)
            return true;
    return false;
}

// Release number and class must match as well as the ids. open_device_with_vid_pid_radio applies
// the same four tests, so change both together.
bool DoskCommsThread::is_device_available_in_radio_usb_mode()
{
    for (const UsbDeviceInfo &d : busDevices())
        if (d.descriptorRead && d.vendorId == kRadioVendorId && d.productId == kRadioProductId
            && d.bcdDevice == kRadioBcdDevice && d.deviceClass == kRadioDeviceClass)
            return true;
    return false;
}

bool DoskCommsThread::is_device_available_in_dfu_bootloader_mode()
{
    for (const UsbDeviceInfo &d : busDevices())
        if (d.descriptorRead && d.vendorId == kControllerVendorId && d.productId == kControllerProductId
            && isDfuBootloader(d))
            return true;
    return false;
}

// Chooses how to search from a snapshot taken under the mutex, then searches with the mutex free.
// With connectAttempts starting at 0, the calls that read 0 to 6 look for the known serial number
// and the call that reads 7 takes any unit. A successful search by serial sets the counter back to
// 0.
bool DoskCommsThread::connectToDosk(bool quiet)
{
    quint8 attempts;
    bool recovery;
    quint32 serial;
    {
        QMutexLocker l(&mutex);
        if (connected)
            return true;
        attempts = connectAttempts;
        recovery = lpcRecoveryPending;
        serial = modelInfo.serialNumber;
    }
    if (attempts > kMaxReopenAttempts) {
        // With now at 1000, a stamp of 977 gives 23 and still blocks, 976 gives 24 and lets the
        // search start, and 1001 wraps to 4294967295 and lets it start too.
        const quint32 now = quint32(Clock::instance().epochSeconds());
        // Unsigned on purpose: a stamp from the future reads as very old.
        if (now - readSharedStamp() > kStampBlockSeconds) {
            // A bootloader found here ends the search: the controller is looked for only when
            // there is none.
            if (!open_NXP_bootloader_device(true))
                open_device_with_vid_pid_any(kControllerVendorId, kControllerProductId);
        }
    } else {
        bool opened = false;
        if (recovery)
            opened = open_NXP_bootloader_device(false);
        // A pending recovery tries the bootloader first and falls back to the serial number if
        // none turned up. Only that fallback counts as an attempt.
        if (!recovery || !opened) {
            {
                QMutexLocker l(&mutex);
                ++connectAttempts;
            }
            open_device_with_vid_pid_serialnumber(kControllerVendorId, kControllerProductId, serial);
        }
    }
    {
        // The handle decides the outcome, not the results of the searches. The bootloader path
        // does not set usbHandle, so finding a bootloader still ends as not connected.
        QMutexLocker l(&mutex);
        if (usbHandle.isNull())
            return false;
        connected = true;
        if (!quiet)
            usbCommsMode = USB_COMMS_CONTROLLER;
        // A controller that runs its firmware is no unit to recover, even
        // if an earlier recovery of it failed.
        lpcRecoveryPending = false;
        lpcFoundBricked = false;
        lpcBrickedDeviceUi = false;
    }
    // Emitted after the mutex is released, so that a directly connected slot can call getters that
    // lock it.
    if (!quiet)
        emit connectionChange(true, USB_COMMS_CONTROLLER);
    return true;
}

// Looks for the same serial number only, with no stamp check and no bootloader search. It leaves
// usbCommsMode alone and emits no connectionChange. It shares connectAttempts with connectToDosk,
// so failures here bring forward the point where that method takes any unit.
bool DoskCommsThread::reopenSameUnit()
{
    quint32 serial;
    {
        QMutexLocker l(&mutex);
        if (connected)
            return true;
        ++connectAttempts;
        serial = modelInfo.serialNumber;
    }
    if (!open_device_with_vid_pid_serialnumber(kControllerVendorId, kControllerProductId, serial))
        return false;
    QMutexLocker l(&mutex);
    connected = true;
    return true;
}

UsbHandle DoskCommsThread::currentUsbHandle()
{
    QMutexLocker l(&mutex);
    return usbHandle;
}

// Opens and claims each matching unit in bus order and asks isWanted about it. The first one
// accepted stays open and claimed in usbHandle; a refused one is released and closed before the
// next is tried. On false, usbHandle is null.
bool DoskCommsThread::openControllerWhere(quint16 vendorId, quint16 productId,
                                          const std::function<bool(UsbHandle)> &isWanted)
{
    UsbTransport &usb = UsbTransport::instance();
    {
        // Cleared before the search so that a failure leaves null, which connectToDosk tests. The
        // old handle is not closed here, so the caller must have closed it.
        QMutexLocker l(&mutex);
        usbHandle = UsbHandle{};
    }
    for (const UsbDeviceInfo &d : busDevices()) {
        // A device whose descriptor cannot be read is skipped, not the end;
        // the DFU bootloader shares the controller's ids but belongs to the
        // DFU tool.
        if (!d.descriptorRead || d.vendorId != vendorId || d.productId != productId || isDfuBootloader(d))
            continue;
        UsbHandle h;
        if (usb.open(d, &h) != 0)
            continue;
        // A kernel driver bound to the interface would make the claim below fail.
        if (usb.kernelDriverActive(h, kControllerInterface) == 1)
            usb.detachKernelDriver(h, kControllerInterface);
        // A claim fails when another program holds the unit: a reset would
        // disturb it, so the handle is only closed.
        if (usb.claimInterface(h, kControllerInterface) != 0) {
            usb.close(h);
            continue;
        }
        // A unit may still be in pass-through from earlier use, so it is switched back before
        // isWanted queries the controller. The result is ignored because isWanted decides whether
        // the unit answers.
        dude_send_cmd(h, 0x32, nullptr, 0, nullptr, nullptr, kPassThroughOffMs);
        if (isWanted(h)) {
            QMutexLocker l(&mutex);
            usbHandle = h;
            return true;
        }
        usb.releaseInterface(h, kControllerInterface);
        usb.close(h);
    }
    return false;
}

// Takes the first unit that answers a ping, whatever its serial number; connectAttempts stays as
// it is.
bool DoskCommsThread::open_device_with_vid_pid_any(quint16 vendorId, quint16 productId)
{
    return openControllerWhere(vendorId, productId, [this](UsbHandle h) { return dude_read_ping(h) == 0; });
}

bool DoskCommsThread::open_device_with_vid_pid_serialnumber(quint16 vendorId, quint16 productId,
                                                            quint32 serialNumber)
{
    // The identity is read into a local, so asking a unit that turns out to be the wrong one does
    // not overwrite modelInfo, which holds the serial number being sought.
    const bool opened = openControllerWhere(vendorId, productId, [&](UsbHandle h) {
        DoskModelInfo found;
        return dude_read_model_info(h, &found) == 0 && found.serialNumber == serialNumber;
    });
    if (opened) {
        QMutexLocker l(&mutex);
        connectAttempts = 0;
    }
    return opened;
}

// Returns true when a bootloader was found, not when a connection exists: it emits
// connectionChange(false) and leaves usbHandle and connected untouched. foundBySearch separates a
// unit met by chance, which leads to a recovery prompt, from a pending recovery, which is reported
// as a failed upgrade.
bool DoskCommsThread::open_NXP_bootloader_device(bool foundBySearch)
{
    // Paced and bounded by time: each try enumerates the bus. Stop ends it.
    const HidHandle probe = LpcHid::openPaced(LpcHid::kSearchLimitMs, [this] {
        QMutexLocker l(&mutex);
        return stopRequested;
    });
    if (probe.isNull()) {
        QMutexLocker l(&mutex);
        lpcBootloaderOpen = false;
        return false;
    }
    // The probe only proves presence. It is closed at once because lpcHid_readDeviceInfo is given
    // no handle.
    UsbTransport::instance().hidClose(probe);
    {
        QMutexLocker l(&mutex);
        lpcBootloaderOpen = true;
        if (foundBySearch)
            lpcFoundBricked = true;
    }
    // HID traffic happens outside the mutex, so the window's getters never
    // wait on it; the result is copied in afterwards.
    DoskModelInfo info;
    LpcHid::lpcHid_readDeviceInfo(&info);
    // An implausible model number earns one more read; the second answer is used as it comes.
    if (info.model < kLpcPlausibleModel)
        LpcHid::lpcHid_readDeviceInfo(&info);
    {
        QMutexLocker l(&mutex);
        // Copied field by field, so the rest of modelInfo survives. The controller type is set
        // from the kind of bootloader found, not from the data read.
        modelInfo.model = info.model;
        modelInfo.serialNumber = info.serialNumber;
        modelInfo.hardwareRevision = info.hardwareRevision;
        modelInfo.controllerType = DOSK_CONTROLLER_LPC55;
        lpcBrickedDeviceUi = true;
    }
    emit updateFirmwareUpgradeForLPCBootloader();
    emit connectionChange(false, USB_COMMS_NONE);
    if (foundBySearch)
        emit promptRecoverBrickedBootloaderDevice();
    else
        emit upgradeFailed();
    return true;
}

// Ends a wait on a stop or a cancelled upgrade, whereas the search in open_NXP_bootloader_device
// looks at the stop alone.
bool DoskCommsThread::lpcWaitShouldEnd()
{
    QMutexLocker l(&mutex);
    return stopRequested || upgradeCancelled;
}

// Takes the first radio it can claim without querying it, and leaves setting connected to the
// caller.
bool DoskCommsThread::open_device_with_vid_pid_radio()
{
    UsbTransport &usb = UsbTransport::instance();
    {
        QMutexLocker l(&mutex);
        usbHandle = UsbHandle{};
    }
    for (const UsbDeviceInfo &d : busDevices()) {
        if (!d.descriptorRead || d.vendorId != kRadioVendorId || d.productId != kRadioProductId
            || d.bcdDevice != kRadioBcdDevice || d.deviceClass != kRadioDeviceClass)
            continue;
        UsbHandle h;
        if (usb.open(d, &h) != 0)
            continue;
        if (usb.kernelDriverActive(h, kRadioInterface) == 1)
            usb.detachKernelDriver(h, kRadioInterface);
        if (usb.claimInterface(h, kRadioInterface) == 0) {
            QMutexLocker l(&mutex);
            usbHandle = h;
            return true;
        }
        // Held by another program: closed, not reset.
        usb.close(h);
    }
    return false;
}

// The mask is taken and cleared under one lock, so no request is reported twice and one that
// arrives later stays pending. The signal follows outside the lock, and only if something was
// pending.
void DoskCommsThread::failPendingUpgrades(int errorCode)
{
    quint64 upgrades;
    {
        QMutexLocker l(&mutex);
        upgrades = upgradeRequestMask;
        upgradeRequestMask = 0;
    }
    if (upgrades)
        emit upgradeFinished(false, int(quint32(upgrades)), errorCode, 0);
}

void DoskCommsThread::failPendingSettings()
{
    quint64 settings;
    {
        QMutexLocker l(&mutex);
        settings = settingsRequestMask;
        settingsRequestMask = 0;
    }
    if (settings)
        emit setFinished(false, qlonglong(settings));
}

// The caller must hold the mutex. These flags describe the unit that has just gone, so both
// disconnect methods clear them; a new read flag belongs here too.
void DoskCommsThread::clearReadFlagsLocked()
{
    modelInfoRead = false;
    controllerInfoRead = false;
    controllerInfoAttempts = 0;
    xmegaVersionRead = fpgaVersionRead = fx3VersionRead = bleVersionRead = false;
    sideRead = radioVersionRead = macVersionRead = regionRead = channelsRead = false;
    bandwidthRead = osdNameRead = qualityModeRead = uplinkModeRead = false;
    audioPhaseRead = maxRangeRead = false;
}

bool DoskCommsThread::disconnectFromDoskUsbDevice(UsbHandle handle)
{
    // Refuses the unit in use. disconnectFromDosk sets usbHandle to null before it calls this and
    // passes no null handles, so its units get past the test.
    if (handle == currentUsbHandle())
        return false;
    UsbTransport::instance().detachKernelDriver(handle, kControllerInterface);
    closeWiredPairingUnit(handle);
    emit sendDebugOutput(QStringLiteral("Wired Pairing: Device Removed\n"));
    return true;
}

// Takes the handles out of the shared state under the mutex and closes them outside it.
// keepPending leaves waiting requests in place; quiet holds back connectionChange but not the
// pairing and device info signals. Without a connection it returns true at once and leaves pending
// requests alone.
bool DoskCommsThread::disconnectFromDosk(bool keepPending, bool quiet)
{
    UsbHandle handle;
    QList<UsbHandle> others;
    {
        QMutexLocker l(&mutex);
        if (!connected)
            return true;
        handle = usbHandle;
        if (connectedDevicesPtr) {
            // The main handle is left out because it is closed separately below; listing it here
            // would close it twice.
            for (const ConnectedDevice &d : qAsConst(*connectedDevicesPtr))
                if (d.handle != handle && !d.handle.isNull())
                    others.append(d.handle);
            connectedDevicesPtr->clear();
        }
        usbHandle = UsbHandle{};
        connected = false;
    }
    UsbTransport &usb = UsbTransport::instance();
    for (UsbHandle h : qAsConst(others))
        disconnectFromDoskUsbDevice(h);
    {
        QMutexLocker l(&mutex);
        wiredUnitIdentities.clear();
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
        failPendingUpgrades(UPGRADE_ERROR_CONTROLLER_LOST);
        failPendingSettings();
    }
    {
        QMutexLocker l(&mutex);
        // The serial number must survive this reset: connectToDosk and reopenSameUnit use it to
        // find the same unit again.
        modelInfo.controllerType = DOSK_TYPE_NOT_READ;
        modelInfo.firmwareType = DOSK_TYPE_NOT_READ;
        radioAppVersion = RadioAppVer{};
        radioMacVersion = RadioMacVer{};
        dualUpgradeRunning = false;
        clearReadFlagsLocked();
    }
    emit deviceInfoChanged(qlonglong(DEVICE_INFO_CONTROLLER_TYPE));
    return true;
}

// The counterpart of disconnectFromDosk for the radio's own USB mode: there are no pairing units
// to close, and the versions and types stay as they are while the read flags are cleared.
bool DoskCommsThread::disconnectFromRadio(bool keepPending, bool quiet)
{
    UsbHandle handle;
    {
        QMutexLocker l(&mutex);
        if (!connected)
            return true;
        handle = usbHandle;
        usbHandle = UsbHandle{};
        connected = false;
    }
    // Closing releases the interface the open claimed.
    UsbTransport::instance().close(handle);
    if (!quiet) {
        {
            QMutexLocker l(&mutex);
            usbCommsMode = USB_COMMS_RADIO;
        }
        emit connectionChange(false, USB_COMMS_RADIO);
    }
    if (!keepPending) {
        failPendingUpgrades(UPGRADE_ERROR_RADIO_LOST);
        failPendingSettings();
    }
    QMutexLocker l(&mutex);
    clearReadFlagsLocked();
    return true;
}
