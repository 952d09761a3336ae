#pragma once

#include "device/usbtransport.h"
#include "sim/simulatedunit.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>

#include <memory>

// The simulated USB bus: a UsbTransport holding simulated units. A test
// builds one, adds units, installs it with UsbTransport::setInstance and then
// runs the real worker against it.
class SimulatedBus : public UsbTransport
{
public:
    SimulatedBus();
    ~SimulatedBus() override;

    // Adds a unit (shared with the test, which keeps scripting it).
    std::shared_ptr<SimulatedUnit> addUnit(int model = 2541, quint32 unit = 42);
    void addUnit(const std::shared_ptr<SimulatedUnit> &unit);
    void removeUnit(const std::shared_ptr<SimulatedUnit> &unit);
    QList<std::shared_ptr<SimulatedUnit>> units() const;

    // The result of the next init() calls (0 by default).
    void setInitResult(int result);
    // Balance of init() and exit() calls; 0 once every init was undone.
    int initCount() const;
    // Handles opened and not yet closed.
    int openHandleCount() const;
    // Interfaces currently claimed on handle.
    QSet<int> claimedInterfaces(UsbHandle handle) const;
    int openHidCount() const;
    // Device resets the host asked of unit.
    int resetCount(const std::shared_ptr<SimulatedUnit> &unit) const;
    // The unit behind an open handle, or null.
    std::shared_ptr<SimulatedUnit> unitOf(UsbHandle handle) const;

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
    // HID: a unit in its LPC ROM bootloader form.
    HidHandle hidOpen(quint16 vendorId, quint16 productId) override;
    int hidWrite(HidHandle handle, const quint8 *data, std::size_t length) override;
    int hidRead(HidHandle handle, quint8 *data, std::size_t length, int timeoutMs) override;
    void hidClose(HidHandle handle) override;

private:
    struct Slot
    {
        std::shared_ptr<SimulatedUnit> unit;
        quint8 address;
    };
    struct OpenHandle
    {
        std::shared_ptr<SimulatedUnit> unit;
        int generation;
        QSet<int> claimed;
        bool detached = false;
    };

    // The unit of a live handle; err receives why not.
    std::shared_ptr<SimulatedUnit> liveUnit(UsbHandle handle, int *err) const;

    mutable QMutex m_mutex;
    QList<Slot> m_slots;
    QHash<quint32, OpenHandle> m_handles;
    struct OpenHid
    {
        std::shared_ptr<SimulatedUnit> unit;
        int generation;
    };
    QHash<quint32, OpenHid> m_hids;
    QHash<const SimulatedUnit *, int> m_resets;
    quint32 m_nextId = 1;
    quint8 m_nextAddress = 1;
    int m_initResult = 0;
    int m_initCount = 0;
};
