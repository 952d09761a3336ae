/*
 * Gives out numeric handles for USB and HID devices and carries each call to libusb or hidapi.
 * m_mutex guards the two handle maps, the id counter and the library start-up state; each open
 * device has a read-write lock of its own. A call looks up the device under m_mutex, lets go of
 * it, then takes the device lock and checks that the native handle is still there. Transfers share
 * that lock, and closing takes it exclusively, so a close waits for running transfers. init must
 * come before listing or opening USB devices, whereas HID starts itself on the first hidOpen.
 */
#include "device/libusbtransport.h"

#include <QReadWriteLock>
#include <QSet>

#include <hidapi.h>
#include <libusb.h>

#include <limits>

// These equalities let the methods return libusb's results unchanged alongside the transport's own
// codes.
static_assert(UsbError::Timeout == LIBUSB_ERROR_TIMEOUT, "transport codes are libusb's");
static_assert(UsbError::NoDevice == LIBUSB_ERROR_NO_DEVICE, "transport codes are libusb's");
static_assert(UsbError::InvalidParam == LIBUSB_ERROR_INVALID_PARAM, "transport codes are libusb's");
static_assert(UsbError::Other == LIBUSB_ERROR_OTHER, "transport codes are libusb's");

// Held by shared_ptr, so a thread that has looked it up can still use the lock after the map has
// dropped the entry. It then finds handle null and gives up.
struct LibUsbTransport::OpenDevice
{
    QReadWriteLock lock;
    libusb_device_handle *handle = nullptr; // null once closed
    // Interfaces claimed through this handle, kept so that closing can release them first.
    QSet<int> claimed;
};

// The HID counterpart, with the same locking and null-once-closed rule but no interfaces to track.
struct LibUsbTransport::OpenHid
{
    QReadWriteLock lock;
    hid_device *device = nullptr; // null once closed
};

LibUsbTransport::LibUsbTransport() = default;

// Tears everything down whatever the init count is. Devices are closed before libusb_exit because
// their handles belong to the context it destroys.
LibUsbTransport::~LibUsbTransport()
{
    QMutexLocker locker(&m_mutex);
    closeAllLocked();
    if (m_context)
        libusb_exit(m_context);
    m_context = nullptr;
    if (m_hidStarted)
        hid_exit();
}

// Only the first call starts libusb; later ones raise the count. A failed start leaves the count
// at 0, so the next call tries again.
int LibUsbTransport::init()
{
    QMutexLocker locker(&m_mutex);
    if (m_initCount == 0) {
        const int rc = libusb_init(&m_context);
        if (rc < 0) {
            m_context = nullptr;
            return rc;
        }
    }
    ++m_initCount;
    return UsbError::Success;
}

void LibUsbTransport::exit()
{
    QMutexLocker locker(&m_mutex);
    if (m_initCount == 0)
        return;
    // After two init calls the first exit takes the count from 2 to 1 and leaves all devices open;
    // the second closes them. Calls beyond that have been turned away above.
    if (--m_initCount > 0)
        return;
    closeAllLocked();
    libusb_exit(m_context);
    m_context = nullptr;
    if (m_hidStarted) {
        hid_exit();
        m_hidStarted = false;
    }
}

// Called with m_mutex held; waits for running transfers through each lock.
void LibUsbTransport::closeAllLocked()
{
    // The lock order is m_mutex, then the device lock. Other methods drop m_mutex before they wait
    // for a device lock, and must go on doing so, or they could deadlock with this loop.
    for (const auto &dev : qAsConst(m_devices)) {
        QWriteLocker w(&dev->lock);
        if (dev->handle) {
            // The set itself is not cleared, since the entry is finished once its handle is null.
            for (int iface : qAsConst(dev->claimed))
                libusb_release_interface(dev->handle, iface);
            libusb_close(dev->handle);
            dev->handle = nullptr;
        }
    }
    m_devices.clear();
    for (const auto &hid : qAsConst(m_hids)) {
        QWriteLocker w(&hid->lock);
        if (hid->device)
            hid_close(hid->device);
        hid->device = nullptr;
    }
    m_hids.clear();
}

// The result is a list of plain copies, so it stays usable after libusb's own list is freed.
// Before init, or after the last exit, it is empty and the call returns NotFound.
int LibUsbTransport::enumerate(QVector<UsbDeviceInfo> *devices)
{
    if (!devices)
        return UsbError::InvalidParam;
    devices->clear();
    QMutexLocker locker(&m_mutex);
    if (!m_context)
        return UsbError::NotFound;
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count < 0)
        return static_cast<int>(count);
    for (ssize_t i = 0; i < count; ++i) {
        UsbDeviceInfo info;
        info.bus = libusb_get_bus_number(list[i]);
        info.address = libusb_get_device_address(list[i]);
        libusb_device_descriptor desc{};
        // A device whose descriptor cannot be read is still listed, with descriptorRead not set
        // here and only its bus and address filled in.
        if (libusb_get_device_descriptor(list[i], &desc) == 0) {
            info.descriptorRead = true;
            info.vendorId = desc.idVendor;
            info.productId = desc.idProduct;
            info.bcdDevice = desc.bcdDevice;
            info.deviceClass = desc.bDeviceClass;
        }
        devices->append(info);
    }
    libusb_free_device_list(list, 1);
    return UsbError::Success;
}

// The device is searched for again by bus and address, since enumerate keeps no libusb pointers.
// *handle is reset before the search, so it stays null on any failure.
int LibUsbTransport::open(const UsbDeviceInfo &device, UsbHandle *handle)
{
    if (!handle)
        return UsbError::InvalidParam;
    *handle = UsbHandle{};
    QMutexLocker locker(&m_mutex);
    if (!m_context)
        return UsbError::NotFound;
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count < 0)
        return static_cast<int>(count);
    // This is the answer when no listed device matches, for instance because it was unplugged
    // since the listing. A match replaces it with the result of libusb_open.
    int rc = UsbError::NoDevice;
    for (ssize_t i = 0; i < count; ++i) {
        if (libusb_get_bus_number(list[i]) != device.bus || libusb_get_device_address(list[i]) != device.address)
            continue;
        libusb_device_handle *h = nullptr;
        rc = libusb_open(list[i], &h);
        if (rc == 0) {
            auto dev = std::make_shared<OpenDevice>();
            dev->handle = h;
            // The counter skips 0 when it wraps round, so 0 is not handed out as an id.
            if (m_nextId == 0)
                m_nextId = 1;
            handle->id = m_nextId++;
            m_devices.insert(handle->id, dev);
        }
        break;
    }
    // The 1 drops the list's references to the devices; an opened handle holds its own, so its
    // device survives this.
    libusb_free_device_list(list, 1);
    return rc;
}

// Returns null for a null or unknown handle. A non-null result may still be closed by another
// thread at any moment, so callers must take its lock and test the native handle before use.
std::shared_ptr<LibUsbTransport::OpenDevice> LibUsbTransport::find(UsbHandle handle)
{
    if (handle.isNull())
        return nullptr;
    QMutexLocker locker(&m_mutex);
    return m_devices.value(handle.id);
}

void LibUsbTransport::close(UsbHandle handle)
{
    std::shared_ptr<OpenDevice> dev;
    {
        QMutexLocker locker(&m_mutex);
        // Removing the entry first means no new call can find the device; the write lock below
        // then waits for those that already had. A second close of the same handle finds nothing
        // and returns.
        dev = m_devices.take(handle.id);
    }
    if (!dev)
        return;
    QWriteLocker w(&dev->lock);
    if (!dev->handle)
        return;
    for (int iface : qAsConst(dev->claimed))
        libusb_release_interface(dev->handle, iface);
    libusb_close(dev->handle);
    dev->handle = nullptr;
}

int LibUsbTransport::kernelDriverActive(UsbHandle handle, int interfaceNumber)
{
    auto dev = find(handle);
    if (!dev)
        return UsbError::InvalidParam;
    // A shared lock is enough, as it only has to keep the handle from being closed during the
    // call.
    QReadLocker r(&dev->lock);
    if (!dev->handle)
        return UsbError::NoDevice;
    return libusb_kernel_driver_active(dev->handle, interfaceNumber);
}

int LibUsbTransport::detachKernelDriver(UsbHandle handle, int interfaceNumber)
{
    auto dev = find(handle);
    if (!dev)
        return UsbError::InvalidParam;
    QReadLocker r(&dev->lock);
    if (!dev->handle)
        return UsbError::NoDevice;
    return libusb_detach_kernel_driver(dev->handle, interfaceNumber);
}

// Takes the lock exclusively because the claimed set changes, so the call waits for transfers in
// progress on this device.
int LibUsbTransport::claimInterface(UsbHandle handle, int interfaceNumber)
{
    auto dev = find(handle);
    if (!dev)
        return UsbError::InvalidParam;
    QWriteLocker w(&dev->lock);
    if (!dev->handle)
        return UsbError::NoDevice;
    const int rc = libusb_claim_interface(dev->handle, interfaceNumber);
    // Only a successful claim is recorded, so closing does not release an interface that was not
    // obtained.
    if (rc == 0)
        dev->claimed.insert(interfaceNumber);
    return rc;
}

int LibUsbTransport::releaseInterface(UsbHandle handle, int interfaceNumber)
{
    auto dev = find(handle);
    if (!dev)
        return UsbError::InvalidParam;
    QWriteLocker w(&dev->lock);
    if (!dev->handle)
        return UsbError::NoDevice;
    // Forgotten even if the release then fails; closing will not try this interface again.
    dev->claimed.remove(interfaceNumber);
    return libusb_release_interface(dev->handle, interfaceNumber);
}

int LibUsbTransport::resetDevice(UsbHandle handle)
{
    auto dev = find(handle);
    if (!dev)
        return UsbError::InvalidParam;
    // Exclusive, so the reset starts only after running transfers have ended, and new ones wait
    // until it is done.
    QWriteLocker w(&dev->lock);
    if (!dev->handle)
        return UsbError::NoDevice;
    return libusb_reset_device(dev->handle);
}

int LibUsbTransport::bulkTransfer(UsbHandle handle, quint8 endpoint, quint8 *data, int length, int *transferred,
                                  unsigned int timeoutMs)
{
    // Cleared before any check, so the early returns below also report 0 bytes moved.
    if (transferred)
        *transferred = 0;
    if (length < 0 || (length > 0 && !data))
        return UsbError::InvalidParam;
    auto dev = find(handle);
    if (!dev)
        return UsbError::InvalidParam;
    // Shared, so reads and writes on one device can run at the same time. The lock is held for the
    // whole transfer, and a close waits that long; with a time-out of 0 that can be without end.
    QReadLocker r(&dev->lock);
    if (!dev->handle)
        return UsbError::NoDevice;
    int moved = 0;
    // A zero-length write still needs a valid buffer address for libusb.
    quint8 dummy = 0;
    const int rc = libusb_bulk_transfer(dev->handle, endpoint, data ? data : &dummy, length, &moved, timeoutMs);
    // Passed on after errors too, because a transfer that timed out may have moved part of its
    // data.
    if (transferred)
        *transferred = moved;
    return rc;
}

// Opens the first device with these ids, since no serial number is given. A null handle stands for
// each kind of failure.
HidHandle LibUsbTransport::hidOpen(quint16 vendorId, quint16 productId)
{
    {
        QMutexLocker locker(&m_mutex);
        if (!m_hidStarted) {
            // m_hidStarted stays false when this fails, so the next call tries the start again.
            if (hid_init() != 0)
                return HidHandle{};
            m_hidStarted = true;
        }
    }
    // Opening enumerates the bus; transfers on other handles go on meanwhile.
    hid_device *device = hid_open(vendorId, productId, nullptr);
    if (!device)
        return HidHandle{};
    QMutexLocker locker(&m_mutex);
    auto hid = std::make_shared<OpenHid>();
    hid->device = device;
    // USB and HID handles draw from one counter, each kind looked up in its own map.
    if (m_nextId == 0)
        m_nextId = 1;
    HidHandle handle{m_nextId++};
    m_hids.insert(handle.id, hid);
    return handle;
}

// Follows the rule of find: the result must be locked and its device tested before use.
std::shared_ptr<LibUsbTransport::OpenHid> LibUsbTransport::findHid(HidHandle handle)
{
    if (handle.isNull())
        return nullptr;
    QMutexLocker locker(&m_mutex);
    return m_hids.value(handle.id);
}

// A bad buffer, an unknown handle and a closed device all give -1, the value hidapi itself uses
// for an error, so callers cannot tell them apart. Otherwise the result is the number of bytes
// written.
int LibUsbTransport::hidWrite(HidHandle handle, const quint8 *data, std::size_t length)
{
    if (!data && length > 0)
        return -1;
    auto hid = findHid(handle);
    if (!hid)
        return -1;
    QReadLocker r(&hid->lock);
    if (!hid->device)
        return -1;
    return hid_write(hid->device, data, length);
}

int LibUsbTransport::hidRead(HidHandle handle, quint8 *data, std::size_t length, int timeoutMs)
{
    if (!data && length > 0)
        return -1;
    auto hid = findHid(handle);
    if (!hid)
        return -1;
    QReadLocker r(&hid->lock);
    if (!hid->device)
        return -1;
    // 0 means that nothing arrived in time, which is not an error, and a negative timeoutMs waits
    // without limit. The shared lock is held throughout, so hidClose waits for the read to end.
    return hid_read_timeout(hid->device, data, length, timeoutMs);
}

void LibUsbTransport::hidClose(HidHandle handle)
{
    std::shared_ptr<OpenHid> hid;
    {
        QMutexLocker locker(&m_mutex);
        // Taken out of the map first, as in close, so that only calls already under way remain to
        // be waited for.
        hid = m_hids.take(handle.id);
    }
    if (!hid)
        return;
    QWriteLocker w(&hid->lock);
    if (hid->device)
        hid_close(hid->device);
    // Tells a call that found the entry earlier, but gets the lock only now, that the device is
    // gone.
    hid->device = nullptr;
}
