/*
 * Drives the bootloader in strict turn over one HID handle: a command report goes out, then its
 * answers are read in the order they arrive. commandReport lays out a command, USB_Put and USB_Get
 * move reports with retries, and isGenericSuccess decides whether the upgrade may go on.
 * Operations that open the device hold it in an OpenBootloader, so an early return closes it too.
 * An upgrade has to run erase, write command, data packets, final answer and reset in that order.
 */
#include "device/lpchid.h"

#include "device/clock.h"
#include "device/doskcommsthread.h"

#include <QDebug>
#include <QtEndian>

#include <cstring>

namespace LpcHid {

namespace {

constexpr int kPacketOffset = 4;
constexpr int kCommandHeaderBytes = 4;

void progress(qlonglong done, qlonglong total)
{
    if (m_pDoskCommsThread)
        m_pDoskCommsThread->sendUpgradeProgess(done, total, UPGRADE_XMEGA);
}

// The client's opens end with the worker's Stop or Cancel.
HidHandle openWithRetries()
{
    return openPaced(kOpenLimitMs, [] { return m_pDoskCommsThread && m_pDoskCommsThread->lpcWaitShouldEnd(); });
}

// Closes the handle when the scope ends, on every path.
struct OpenBootloader
{
    HidHandle h;
    ~OpenBootloader()
    {
        if (!h.isNull())
            UsbTransport::instance().hidClose(h);
    }
};

void resetReport(quint8 *report)
{
    commandReport(report, kTagReset, 0, nullptr, 0);
}

} // namespace

// report needs room for 36 bytes, and paramCount may be at most 7, as 4 + 4 * 7 fills the 32
// packet bytes. Two parameters give length 12 and land at report bytes 8 and 12. params may be
// null when paramCount is 0.
void commandReport(quint8 *report, quint8 tag, quint8 flags, const quint32 *params, int paramCount)
{
    std::memset(report, 0, kReportBytes);
    const int length = kCommandHeaderBytes + 4 * paramCount;
    report[0] = kReportCommand;
    qToLittleEndian<quint16>(quint16(length), report + 2);
    quint8 *p = report + kPacketOffset;
    p[0] = tag;
    p[1] = flags;
    p[2] = 0;
    p[3] = quint8(paramCount);
    for (int i = 0; i < paramCount; ++i)
        qToLittleEndian<quint32>(params[i], p + kCommandHeaderBytes + 4 * i);
}

bool isGenericSuccess(const quint8 *report, quint8 commandTag)
{
    const quint8 *p = report + kPacketOffset;
    const quint16 length = qFromLittleEndian<quint16>(report + 2);
    // Length 12 is the four header bytes plus two 32-bit parameters: the status, then the tag of
    // the command being answered. Matching the tag keeps a late answer to the erase from passing
    // as one to the write.
    return report[0] == kReportResponse && length >= 12 && p[0] == kTagGenericResponse && p[3] >= 2
           && qFromLittleEndian<quint32>(p + 4) == 0 && qFromLittleEndian<quint32>(p + 8) == commandTag;
}

// shouldEnd is asked before a try and the deadline is checked after it, so a limit of 0 still
// makes one attempt. The call can outlast limitMs by one pause and one open.
HidHandle openPaced(int limitMs, const std::function<bool()> &shouldEnd)
{
    Clock &clock = Clock::instance();
    const qint64 deadline = clock.nowMs() + limitMs;
    for (;;) {
        if (shouldEnd && shouldEnd())
            return HidHandle{};
        const HidHandle h = lpcHid_hidDeviceInit();
        if (!h.isNull())
            return h;
        if (clock.nowMs() >= deadline)
            return HidHandle{};
        clock.sleepMs(kOpenPauseMs);
    }
}

HidHandle lpcHid_hidDeviceInit()
{
    const HidHandle h = UsbTransport::instance().hidOpen(kVendorId, kProductId);
    if (!h.isNull())
        qDebug().noquote() << "hid_device_init(): Enumerated USB connection !!";
    return h;
}

bool USB_Put(HidHandle dev, const quint8 *report)
{
    if (dev.isNull() || !report)
        return false;
    UsbTransport &usb = UsbTransport::instance();
    for (int i = 0; i < kPutAttempts; ++i) {
        const int n = usb.hidWrite(dev, report, kReportBytes);
        if (n > 0)
            return true;
        if (n < 0) {
            qDebug().noquote() << "HID WRITE ERROR";
            return false;
        }
    }
    return false;
}

// A failed read is retried just like a time-out, so a silent device holds the caller for about 3
// seconds (3 tries of 1000 ms).
int USB_Get(HidHandle dev, quint8 *report)
{
    if (dev.isNull() || !report)
        return 0;
    UsbTransport &usb = UsbTransport::instance();
    for (int i = 0; i < kGetAttempts; ++i) {
        const int n = usb.hidRead(dev, report, kReportBytes, kReadTimeoutMs);
        qDebug().noquote() << "HID: Read " << n << " bytes";
        if (n > 0)
            return n;
        if (n < 0)
            qDebug().noquote() << "HID READ ERROR FOUND";
        qDebug().noquote() << "USB_Get() retry...";
    }
    return 0;
}

bool lpcHid_checkForNxpBootloaderDevice()
{
    OpenBootloader dev{openWithRetries()};
    return !dev.h.isNull();
}

bool lpcHid_probe()
{
    OpenBootloader dev{lpcHid_hidDeviceInit()};
    return !dev.h.isNull();
}

void lpcHid_getDeviceInfo(HidHandle dev, DoskModelInfo *info)
{
    if (!info)
        return;
    quint8 report[kReportBytes];
    const quint32 params[] = {kIdentityAddress, kIdentityBytes};
    commandReport(report, kTagReadMemory, 0, params, 2);
    quint8 data[kReportBytes] = {};
    const bool ok = USB_Put(dev, report) && USB_Get(dev, report) > 0 && USB_Get(dev, data) > 0;
    quint8 tail[kReportBytes];
    // The third report is read and dropped, so that it is not left queued as the answer to a later
    // command.
    USB_Get(dev, tail);
    // The identity needs data bytes 0 to 9; a report claiming fewer holds none.
    const quint16 length = qFromLittleEndian<quint16>(data + 2);
    if (!ok || length < 10 || length > kPacketBytes) {
        info->model = 0;
        info->serialNumber = 0;
        info->hardwareRevision = 0;
        return;
    }
    const quint8 *p = data + kPacketOffset;
    info->serialNumber = qFromLittleEndian<quint32>(p);
    info->hardwareRevision = p[4];
    info->model = qFromLittleEndian<quint16>(p + 8);
}

void lpcHid_readDeviceInfo(DoskModelInfo *info)
{
    OpenBootloader dev{lpcHid_hidDeviceInit()};
    // After a failed open this passes a null handle; USB_Put and USB_Get refuse it, and info is
    // zeroed.
    lpcHid_getDeviceInfo(dev.h, info);
}

bool lpcHid_runLpcFwUpgrade(const char *image, int size)
{
    // An image larger than the 0x60000 bytes erased below would run into flash that was not
    // erased.
    if (!image || size < 1 || quint32(size) > kEraseBytes)
        return false;
    Clock::instance().sleepMs(kSettleBeforeUpgradeMs);
    OpenBootloader dev{openWithRetries()};
    if (dev.h.isNull())
        return false;

    quint8 report[kReportBytes];
    const quint32 eraseParams[] = {0, kEraseBytes};
    commandReport(report, kTagErase, 0, eraseParams, 2);
    if (!USB_Put(dev.h, report) || USB_Get(dev.h, report) <= 0 || !isGenericSuccess(report, kTagErase))
        return false;
    progress(0, size);

    const quint32 writeParams[] = {0, quint32(size) & 0x00FFFFFFu};
    // Flags 1 announces that data packets follow. The answer read here only admits the write; its
    // result comes after the last packet.
    commandReport(report, kTagWriteMemory, 1, writeParams, 2);
    if (!USB_Put(dev.h, report) || USB_Get(dev.h, report) <= 0 || !isGenericSuccess(report, kTagWriteMemory))
        return false;

    // From here progress counts full packets, not bytes. An image of 100 bytes gives count 3 and
    // rest 4: three full reports, then one of length 4 with image bytes 96 to 99.
    const qlonglong count = size / kPacketBytes;
    const int rest = size % kPacketBytes;
    progress(0, count);
    for (qlonglong block = 0; block < count; ++block) {
        std::memset(report, 0, kReportBytes);
        report[0] = kReportDataOut;
        qToLittleEndian<quint16>(quint16(kPacketBytes), report + 2);
        std::memcpy(report + kPacketOffset, image + block * kPacketBytes, kPacketBytes);
        if (!USB_Put(dev.h, report)) {
            progress(block + 1, count);
            return false;
        }
    }
    progress(count, count);
    if (rest != 0) {
        std::memset(report, 0, kReportBytes);
        report[0] = kReportDataOut;
        qToLittleEndian<quint16>(quint16(rest), report + 2);
        std::memcpy(report + kPacketOffset, image + size - rest, size_t(rest));
        if (!USB_Put(dev.h, report))
            return false;
    }
    // The final answer tells whether the bootloader took the image.
    std::memset(report, 0, kReportBytes);
    if (USB_Get(dev.h, report) <= 0 || !isGenericSuccess(report, kTagWriteMemory))
        return false;

    resetReport(report);
    // Only the sending is checked: no answer to this reset is read, while lpcHid_doResetCommand
    // waits for one.
    const bool reset = USB_Put(dev.h, report);
    progress(size, size);
    return reset;
}

bool lpcHid_doResetCommand()
{
    OpenBootloader dev{openWithRetries()};
    if (dev.h.isNull())
        return false;
    quint8 report[kReportBytes];
    resetReport(report);
    if (!USB_Put(dev.h, report))
        return false;
    std::memset(report, 0, kReportBytes);
    USB_Get(dev.h, report);
    quint8 ack[kReportBytes] = {};
    ack[0] = kReportResponse;
    ack[2] = 12;
    ack[kPacketOffset] = kTagGenericResponse;
    ack[kPacketOffset + 3] = 2;
    ack[kPacketOffset + 8] = kTagReset;
    // The whole report must match, zero padding included, which is stricter than isGenericSuccess.
    // A failed read leaves the zeros set above, so it compares unequal.
    return std::memcmp(report, ack, kReportBytes) == 0;
}

} // namespace LpcHid
