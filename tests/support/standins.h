#pragma once

// Stand-ins for the fuzz targets and benchmarks, which drive the worker
// without the simulated bus: a clock whose time moves only when the code
// waits, and a transport base whose calls other than bulkTransfer do nothing.

#include "device/clock.h"
#include "device/usbtransport.h"

class StepClock : public Clock
{
public:
    qint64 nowMs() override { return m_now; }
    void sleepMs(qint64 ms) override { m_now += qMax<qint64>(ms, 1); }
    bool waitMs(QWaitCondition &, QMutex &, qint64 ms) override
    {
        m_now += qMax<qint64>(ms, 1);
        return false;
    }
    void advance(qint64 ms) { m_now += ms; }

private:
    qint64 m_now = 1000000;
};

// Derived stand-ins answer bulkTransfer; the rest succeeds and does nothing
// (no device is ever enumerated or opened, and there is no HID device).
class StandInTransport : public UsbTransport
{
public:
    int init() override { return 0; }
    void exit() override {}
    int enumerate(QVector<UsbDeviceInfo> *) override { return 0; }
    int open(const UsbDeviceInfo &, UsbHandle *) override { return UsbError::NotSupported; }
    void close(UsbHandle) override {}
    int kernelDriverActive(UsbHandle, int) override { return 0; }
    int detachKernelDriver(UsbHandle, int) override { return 0; }
    int claimInterface(UsbHandle, int) override { return 0; }
    int releaseInterface(UsbHandle, int) override { return 0; }
    int resetDevice(UsbHandle) override { return 0; }
    HidHandle hidOpen(quint16, quint16) override { return HidHandle(); }
    int hidWrite(HidHandle, const quint8 *, std::size_t) override { return -1; }
    int hidRead(HidHandle, quint8 *, std::size_t, int) override { return -1; }
    void hidClose(HidHandle) override {}
};
