/*
 * Carries bytes between the radio library and the controller's bulk endpoints, on a USB handle
 * opened elsewhere. Bind and Close just set or clear the stored handle under the mutex; Read and
 * Write copy it through Handle and run their transfers without the lock, so a Close does not
 * interrupt a transfer already started. Write asks for the unit's identity first, because that
 * decides between raw and framed output, then cuts the result into 64-byte transfers.
 */
#include "radio/uart.h"

#include "device/doskcommsthread.h"

#include <QDebug>

#include <cstring>
#include <vector>

namespace {
constexpr quint8 kFrameStart0 = 0x12;
constexpr quint8 kFrameStart1 = 0x34;
// Two start bytes, the command, two length bytes and two trailing zeros.
constexpr int kWrapOverheadBytes = 7;
} // namespace

Uart::Uart() = default;

Uart::~Uart()
{
    Close();
}

void Uart::Bind(UsbHandle handle)
{
    QMutexLocker l(&m_mutex);
    m_handle = handle;
    m_open = !handle.isNull();
}

void Uart::Close()
{
    QMutexLocker l(&m_mutex);
    m_handle = UsbHandle{};
    m_open = false;
}

bool Uart::IsOpen() const
{
    QMutexLocker l(&m_mutex);
    return m_open;
}

UsbHandle Uart::Handle() const
{
    QMutexLocker l(&m_mutex);
    return m_open ? m_handle : UsbHandle{};
}

void Uart::SetIdentitySource(IdentitySource source)
{
    QMutexLocker l(&m_mutex);
    m_identity = std::move(source);
}

// The source is copied under the lock and called outside it: the mutex is not recursive, and both
// the fallback's Handle() and a source that asks this object for its state would deadlock. With
// neither a source nor a worker, both outputs stay as the caller passed them.
void Uart::identity(DoskModelInfo *info, XmegaVer *version) const
{
    IdentitySource source;
    {
        QMutexLocker l(&m_mutex);
        source = m_identity;
    }
    if (source) {
        source(info, version);
        return;
    }
    // The unit behind this handle: a unit that wired pairing opened speaks
    // by its own identity.
    if (DoskCommsThread *worker = m_pDoskCommsThread)
        worker->protocolIdentityOf(Handle(), info, version);
}

int Uart::Read(uint8_t *buffer, size_t size)
{
    const UsbHandle h = Handle();
    if (h.isNull() || !buffer || size == 0)
        return 0;
    const int room = int(qMin<size_t>(size, 0x7FFFFFFF));
    int got = 0;
    UsbTransport::instance().bulkTransfer(h, kInEndpoint, buffer, room, &got, kReadTimeoutMs);
    // A transfer that timed out after some bytes arrived still delivered
    // them; dropping them would cut a reply in two.
    if (got < 0 || got > room)
        return 0;
    return got;
}

int Uart::Write(const uint8_t *data, size_t size)
{
    DoskModelInfo info;
    XmegaVer version;
    identity(&info, &version);
    const UsbHandle h = Handle();
    if (h.isNull())
        return 0;
    if (size > 0 && !data)
        return -1;

    const bool raw = doesDeviceUseRadioMode(info, version) || size < 2 || data[0] == kFrameStart0
                     || data[1] == kFrameStart1;
    std::vector<uint8_t> wire;
    if (raw) {
        wire.assign(data, data + size);
    } else {
        if (size > kMaxWrappedBytes)
            return -1;
        wire.reserve(size + kWrapOverheadBytes);
        wire.push_back(kFrameStart0);
        wire.push_back(kFrameStart1);
        wire.push_back(kWrapCommand);
        // The length goes high byte first and counts the payload alone: 300 bytes give 0x01, 0x2C.
        wire.push_back(uint8_t(size >> 8));
        wire.push_back(uint8_t(size));
        wire.insert(wire.end(), data, data + size);
        wire.push_back(0);
        wire.push_back(0);
    }

    const bool lpc = info.controllerType == DOSK_CONTROLLER_LPC55;
    UsbTransport &usb = UsbTransport::instance();
    bool failed = false;
    bool allFull = true;
    for (size_t at = 0; at < wire.size(); at += kChunkBytes) {
        int n = int(qMin<size_t>(kChunkBytes, wire.size() - at));
        // Zero-filled so that LPC55 padding sends zeros: a 36-byte tail goes out as 40 bytes.
        uint8_t chunk[kChunkBytes] = {};
        memcpy(chunk, wire.data() + at, size_t(n));
        // The LPC55 controller takes whole 8-byte blocks only.
        if (lpc && n % kLpcBlockBytes != 0)
            n += kLpcBlockBytes - n % kLpcBlockBytes;
        // Compared after padding, so a 60-byte tail padded to 64 counts as full and gets the
        // zero-length transfer below.
        if (n != kChunkBytes)
            allFull = false;
        int moved = 0;
        const int rc = usb.bulkTransfer(h, kOutEndpoint, chunk, n, &moved, kWriteTimeoutMs);
        if (rc != 0 || moved != n) {
            qDebug().noquote() << QStringLiteral("Write Callback: libusb read bulk error : %1").arg(rc);
            failed = true;
        }
    }
    // A transfer that ends on a full packet needs a zero-length one to end it.
    if (allFull) {
        int moved = 0;
        uint8_t none = 0;
        usb.bulkTransfer(h, kOutEndpoint, &none, 0, &moved, kWriteTimeoutMs);
    }
    if (failed)
        return -1;
    // The caller's own size is returned, so framing and padding stay hidden from it.
    return int(qMin<size_t>(size, 0x7FFFFFFF));
}
