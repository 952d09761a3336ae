#pragma once

#include <QtGlobal>
#include <QMetaType>
#include <QVector>

#include <cstddef>

// Result codes of the transport: the values of libusb's own error codes, so
// that they can be reported to the user and compared with -7 (time-out) as the
// unit's protocols expect.
namespace UsbError {
constexpr int Success = 0;
constexpr int Io = -1;
constexpr int InvalidParam = -2;
constexpr int Access = -3;
constexpr int NoDevice = -4;
constexpr int NotFound = -5;
constexpr int Busy = -6;
constexpr int Timeout = -7;
constexpr int Overflow = -8;
constexpr int Pipe = -9;
constexpr int Interrupted = -10;
constexpr int NoMem = -11;
constexpr int NotSupported = -12;
constexpr int Other = -99;
} // namespace UsbError

// Names one device opened through the transport. A handle is a number, not a
// pointer, so that a closed or stale handle is recognised and refused instead
// of being dereferenced.
struct UsbHandle
{
    quint32 id = 0;

    bool isNull() const { return id == 0; }
    explicit operator bool() const { return id != 0; }
    friend bool operator==(UsbHandle a, UsbHandle b) { return a.id == b.id; }
    friend bool operator!=(UsbHandle a, UsbHandle b) { return a.id != b.id; }
};

// One open HID device (the LPC ROM bootloader); 0 is none.
struct HidHandle
{
    quint32 id = 0;

    bool isNull() const { return id == 0; }
    explicit operator bool() const { return id != 0; }
    friend bool operator==(HidHandle a, HidHandle b) { return a.id == b.id; }
    friend bool operator!=(HidHandle a, HidHandle b) { return a.id != b.id; }
};

// One device on the bus as enumeration saw it. bus and address name the
// device for open(); they stay valid while it is plugged in.
struct UsbDeviceInfo
{
    quint8 bus = 0;
    quint8 address = 0;
    // False when the device descriptor could not be read; the ids below are
    // then meaningless and the device is to be skipped.
    bool descriptorRead = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 bcdDevice = 0;
    quint8 deviceClass = 0;
};

// The few USB and HID operations that the worker and the radio glue use. The
// product uses LibUsbTransport; tests install the simulated bus.
//
// Every operation on a null, closed or unknown handle returns an error code
// (UsbError::InvalidParam or UsbError::NoDevice), never crashes. One thread may
// write while another reads the same handle.
class UsbTransport
{
public:
    virtual ~UsbTransport() = default;

    // Starts and stops the USB library; init returns 0 or an error code.
    // Calls nest: every successful init needs one exit.
    virtual int init() = 0;
    virtual void exit() = 0;

    // Every device on the bus; a negative result when the list cannot be read.
    virtual int enumerate(QVector<UsbDeviceInfo> *devices) = 0;

    virtual int open(const UsbDeviceInfo &device, UsbHandle *handle) = 0;
    // Releases the handle's claimed interfaces and closes it; waits for a
    // transfer running on another thread to end first.
    virtual void close(UsbHandle handle) = 0;

    // 1 when a kernel driver holds the interface, 0 when not, or an error.
    virtual int kernelDriverActive(UsbHandle handle, int interfaceNumber) = 0;
    virtual int detachKernelDriver(UsbHandle handle, int interfaceNumber) = 0;
    virtual int claimInterface(UsbHandle handle, int interfaceNumber) = 0;
    virtual int releaseInterface(UsbHandle handle, int interfaceNumber) = 0;
    virtual int resetDevice(UsbHandle handle) = 0;

    // One bulk transfer: endpoint bit 7 set reads into data, clear writes it.
    // transferred (may be null) receives the bytes moved, also on time-out.
    virtual int bulkTransfer(UsbHandle handle, quint8 endpoint, quint8 *data, int length, int *transferred,
                             unsigned int timeoutMs) = 0;

    // The first HID device with these ids; a null handle when none opens.
    virtual HidHandle hidOpen(quint16 vendorId, quint16 productId) = 0;
    // Bytes written or read (0 on a read time-out), or -1 on failure.
    virtual int hidWrite(HidHandle handle, const quint8 *data, std::size_t length) = 0;
    virtual int hidRead(HidHandle handle, quint8 *data, std::size_t length, int timeoutMs) = 0;
    virtual void hidClose(HidHandle handle) = 0;

    // The process-wide transport: LibUsbTransport unless a test installs
    // another before the worker or the window is built.
    static UsbTransport &instance();
    // Installs transport (not owned); nullptr restores the libusb one.
    static void setInstance(UsbTransport *transport);
};

Q_DECLARE_METATYPE(UsbHandle)
