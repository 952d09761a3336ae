#pragma once

#include "device/usbtransport.h"

#include <QHash>
#include <QMutex>

#include <memory>

struct libusb_context;

// The transport over libusb-1.0 and hidapi.
//
// Handles are numbers looked up in a table, so a stale or closed one is
// refused. Each open device carries a read-write lock: transfers take it
// shared, so one thread can write while another reads the same device, and
// close takes it exclusively, so a device is never closed under a running
// transfer (transfers always end by their time-out).
class LibUsbTransport : public UsbTransport
{
public:
    LibUsbTransport();
    ~LibUsbTransport() override;

    int init() override;
    void exit() override;
    int enumerate(QVector<UsbDeviceInfo> *devices) override;
    int open(const UsbDeviceInfo &device, UsbHandle *handle) override;
    void close(UsbHandle handle) override;
    int kernelDriverActive(UsbHandle handle, int interfaceNumber) override;
    int detachKernelDriver(UsbHandle handle, int interfaceNumber) override;
    int claimInterface(UsbHandle handle, int interfaceNumber) override;
    int releaseInterface(UsbHandle handle, int interfaceNumber) override;
    int resetDevice(UsbHandle handle) override;
    int bulkTransfer(UsbHandle handle, quint8 endpoint, quint8 *data, int length, int *transferred,
                     unsigned int timeoutMs) override;
    HidHandle hidOpen(quint16 vendorId, quint16 productId) override;
    int hidWrite(HidHandle handle, const quint8 *data, std::size_t length) override;
    int hidRead(HidHandle handle, quint8 *data, std::size_t length, int timeoutMs) override;
    void hidClose(HidHandle handle) override;

private:
    struct OpenDevice;
    struct OpenHid;

    std::shared_ptr<OpenDevice> find(UsbHandle handle);
    std::shared_ptr<OpenHid> findHid(HidHandle handle);
    void closeAllLocked();

    QMutex m_mutex;
    libusb_context *m_context = nullptr;
    int m_initCount = 0;
    quint32 m_nextId = 1;
    QHash<quint32, std::shared_ptr<OpenDevice>> m_devices;
    QHash<quint32, std::shared_ptr<OpenHid>> m_hids;
    bool m_hidStarted = false;
};
