// The radio module's frame protocol: request frames, the reply scanners and
// the draining of stale input.
#include "device/doskcommsthread.h"

#include "device/clock.h"

#include <QDebug>

#include <cstring>

namespace {

constexpr quint8 kRadioOutEndpoint = 0x02;
constexpr quint8 kRadioInEndpoint = 0x81;
constexpr quint8 kRequestMagic0 = 0xAA;
constexpr quint8 kRequestMagic1 = 0xBB;
constexpr quint8 kReplyMagic0 = 0x00;
constexpr quint8 kReplyMagic1 = 0x24;
constexpr quint8 kReportMagic0 = 0xB7;
constexpr int kRequestOverheadBytes = 5;
constexpr int kReplyHeaderBytes = 8;
constexpr quint8 kKindReply = 1;
constexpr quint8 kKindNak = 2;
constexpr quint8 kKindReplyAlt = 3;
// A length byte of this value means "no payload".
constexpr quint8 kEmptyLengthMark = 0x8E;

constexpr int kScanReadBytes = 128;
constexpr int kScanBufferBytes = 2048;
constexpr int kNameScanBufferBytes = 256;
// The name reply arrives by itself in this read.
constexpr int kNameReadIndex = 12;
constexpr int kNameBytes = 30;

constexpr int kDrainReadBytes = 1024;
constexpr int kDrainReadMs = 1000;
// A radio that never stops sending must not hold the worker for ever; the
// request goes out after this long, and the scanner skips what is left.
constexpr qint64 kDrainLimitMs = 5000;

// The reply to 0x8C carries its result in the frame that follows.
constexpr quint8 kUpgradeStatusCmd = 0x8C;
constexpr int kUpgradeStatusOffset = 13;
constexpr int kUpgradeStatusBytes = 4;
constexpr int kUpgradeStatusSpareBytes = 10;

bool isReportStart(const quint8 *p, int avail)
{
    return p[0] == kReportMagic0 && (avail < 2 || p[1] == kRequestMagic1 || p[1] == kRequestMagic0);
}

// The avail bytes at p begin a reply frame that has not fully arrived.
bool isUnfinishedReply(const quint8 *p, int avail)
{
    if (avail <= 0 || p[0] != kReplyMagic0 || (avail >= 2 && p[1] != kReplyMagic1))
        return false;
    if (avail < kReplyHeaderBytes)
        return true;
    const int payload = p[7] == kEmptyLengthMark ? 0 : p[7];
    return avail < kReplyHeaderBytes + payload;
}

int payloadLength(const quint8 *frame)
{
    return frame[7] == kEmptyLengthMark ? 0 : frame[7];
}

} // namespace

int DoskCommsThread::dosk_send_cmd(UsbHandle handle, quint8 *frame, int timeoutS)
{
    if (!frame)
        return UsbError::InvalidParam;
    const int n = frame[3];
    frame[0] = kRequestMagic0;
    frame[1] = kRequestMagic1;
    quint8 check = 0;
    for (int i = 0; i < n + 4; ++i)
        check ^= frame[i];
    frame[4 + n] = check;
    int written = 0;
    const int rc = UsbTransport::instance().bulkTransfer(handle, kRadioOutEndpoint, frame, n + kRequestOverheadBytes,
                                                         &written, unsigned(qMax(1, timeoutS) * 1000));
    if (rc < 0)
        return rc;
    return written == n + kRequestOverheadBytes ? 0 : UsbError::Io;
}

int DoskCommsThread::dosk_send_raw(quint8 *data, quint64 len, int timeoutS)
{
    if ((!data && len > 0) || len > quint64(INT_MAX))
        return UsbError::InvalidParam;
    UsbHandle handle;
    int mode;
    {
        QMutexLocker l(&mutex);
        handle = usbHandle;
        mode = usbCommsMode;
    }
    UsbTransport &usb = UsbTransport::instance();
    const unsigned int timeoutMs = unsigned(qMax(1, timeoutS) * 1000);
    int written = 0;
    const int rc = usb.bulkTransfer(handle, kRadioOutEndpoint, data, int(len), &written, timeoutMs);
    if (rc < 0)
        return rc;
    // The controller passes a transfer on only once a short packet ends it.
    if (mode == USB_COMMS_CONTROLLER && len == 64) {
        quint8 none = 0;
        const int zlp = usb.bulkTransfer(handle, kRadioOutEndpoint, &none, 0, &written, timeoutMs);
        if (zlp < 0)
            return zlp;
    }
    return 0;
}

int DoskCommsThread::dosk_clear_cmd()
{
    const UsbHandle handle = currentUsbHandle();
    UsbTransport &usb = UsbTransport::instance();
    Clock &clock = Clock::instance();
    const qint64 start = clock.nowMs();
    quint8 buffer[kDrainReadBytes];
    for (;;) {
        int received = 0;
        const int rc = usb.bulkTransfer(handle, kRadioInEndpoint, buffer, kDrainReadBytes, &received, kDrainReadMs);
        if (rc < 0 && rc != UsbError::Timeout)
            return rc;
        if (received <= 0)
            return 0;
        if (clock.nowMs() - start >= kDrainLimitMs) {
            qDebug().noquote() << "dosk_clear_cmd(): the radio keeps sending; draining stopped";
            return 0;
        }
    }
}

int DoskCommsThread::dosk_recv_cmd(UsbHandle handle, quint8 *buf, quint64 *len, int timeoutS)
{
    if (!buf || !len)
        return -1;
    const quint8 awaited = buf[0];
    const quint64 room = *len;
    UsbTransport &usb = UsbTransport::instance();
    // Replies are awaited for whole seconds, measured in milliseconds so the
    // wait is never cut short by the second boundary it started in.
    const qint64 deadlineMs = Clock::instance().nowMs() + qint64(timeoutS) * 1000;

    quint8 acc[kScanBufferBytes];
    int have = 0;
    // The reply to 0x8C, complete at acc[0], while the frame after it is
    // still arriving; it is delivered plain if the time runs out.
    bool heldReply = false;
    auto deliver = [&](const quint8 *frame) {
        const int payload = payloadLength(frame);
        memcpy(buf, frame + kReplyHeaderBytes, size_t(qMin<quint64>(quint64(payload), room)));
        *len = quint64(payload);
        return 0;
    };
    for (;;) {
        const qint64 leftMs = deadlineMs - Clock::instance().nowMs();
        if (leftMs <= 0)
            return heldReply ? deliver(acc) : -1;
        quint8 chunk[kScanReadBytes];
        int received = 0;
        const int rc = usb.bulkTransfer(handle, kRadioInEndpoint, chunk, kScanReadBytes, &received,
                                        unsigned(leftMs));
        if (rc == UsbError::Timeout)
            return heldReply ? deliver(acc) : -1;
        if (rc < 0)
            return rc;
        if (received < 0 || received > kScanReadBytes)
            received = 0;
        if (have + received > kScanBufferBytes)
            return heldReply ? deliver(acc) : -1;
        memcpy(acc + have, chunk, size_t(received));
        have += received;
        heldReply = false;

        int keep = have; // first byte of an unfinished frame, or have
        int p = 0;
        while (p < have) {
            const int avail = have - p;
            const quint8 *b = acc + p;
            if (avail < kReplyHeaderBytes) {
                // A frame or report may begin in the tail; wait for the rest.
                if ((b[0] == kReplyMagic0 && (avail == 1 || b[1] == kReplyMagic1)) || isReportStart(b, avail)) {
                    keep = p;
                    break;
                }
                ++p;
                continue;
            }
            if (isReportStart(b, avail)) {
                const int reportBytes = 7 * b[5] + 7;
                if (avail < reportBytes) {
                    keep = p;
                    break;
                }
                p += reportBytes;
                continue;
            }
            if (b[0] != kReplyMagic0 || b[1] != kReplyMagic1) {
                ++p;
                continue;
            }
            const quint8 kind = b[3];
            if (kind == kKindNak) {
                qDebug().noquote() << "NAK response";
                return -1;
            }
            if (kind != kKindReply && kind != kKindReplyAlt) {
                ++p;
                continue;
            }
            const int payload = b[7] == kEmptyLengthMark ? 0 : b[7];
            if (avail < kReplyHeaderBytes + payload) {
                keep = p;
                break;
            }
            if (b[5] != awaited) {
                p += kReplyHeaderBytes + payload;
                continue;
            }
            if (awaited == kUpgradeStatusCmd) {
                // A frame begun after the reply is read whole before the
                // rule below looks at it, so a split report is not lost.
                const int after = kReplyHeaderBytes + payload;
                if (isUnfinishedReply(b + after, avail - after)) {
                    keep = p;
                    heldReply = true;
                    break;
                }
                if (avail >= payload + kUpgradeStatusSpareBytes && avail >= kUpgradeStatusOffset + kUpgradeStatusBytes) {
                    const quint64 n = qMin<quint64>(kUpgradeStatusBytes, room);
                    memcpy(buf, b + kUpgradeStatusOffset, size_t(n));
                    *len = kUpgradeStatusBytes;
                    return 0;
                }
            }
            return deliver(b);
        }
        if (keep < have) {
            memmove(acc, acc + keep, size_t(have - keep));
            have -= keep;
        } else {
            have = 0;
        }
    }
}

int DoskCommsThread::dosk_recv_name_cmd(quint8 *buf, quint64 *len, int timeoutS)
{
    if (!buf || !len)
        return -1;
    const quint8 awaited = buf[0];
    const quint64 room = *len;
    const UsbHandle handle = currentUsbHandle();
    UsbTransport &usb = UsbTransport::instance();
    // Replies are awaited for whole seconds, measured in milliseconds so the
    // wait is never cut short by the second boundary it started in.
    const qint64 deadlineMs = Clock::instance().nowMs() + qint64(timeoutS) * 1000;

    quint8 acc[kNameScanBufferBytes];
    int have = 0;
    int reads = 0;
    for (;;) {
        const qint64 leftMs = deadlineMs - Clock::instance().nowMs();
        if (leftMs <= 0)
            return -1;
        quint8 chunk[kScanReadBytes];
        int received = 0;
        const int rc = usb.bulkTransfer(handle, kRadioInEndpoint, chunk, kScanReadBytes, &received,
                                        unsigned(leftMs));
        if (rc == UsbError::Timeout)
            return -1;
        if (rc < 0)
            return rc;
        if (received < 0 || received > kScanReadBytes)
            received = 0;
        if (received > 0 && ++reads == kNameReadIndex) {
            if (received >= 4 + kNameBytes && chunk[2] == 0x00 && chunk[3] == kNameBytes) {
                for (int i = 0; i < kNameBytes; ++i) {
                    const quint8 c = chunk[4 + i];
                    if (c != 0 && (c < 0x20 || c > 0x7E))
                        return -1;
                }
                memcpy(buf, chunk + 4, size_t(qMin<quint64>(kNameBytes, room)));
                *len = kNameBytes;
                return 0;
            }
            if (received >= 5 && chunk[2] == 0x00 && chunk[3] == 0x00 && chunk[4] == 0x1C) {
                *len = 0;
                return 0;
            }
        }
        if (have + received > kNameScanBufferBytes)
            return -1;
        memcpy(acc + have, chunk, size_t(received));
        have += received;

        int keep = have;
        int p = 0;
        while (p < have) {
            const int avail = have - p;
            const quint8 *b = acc + p;
            if (avail < kReplyHeaderBytes) {
                if (b[0] == kReplyMagic0 && (avail == 1 || b[1] == kReplyMagic1)) {
                    keep = p;
                    break;
                }
                ++p;
                continue;
            }
            if (b[0] != kReplyMagic0 || b[1] != kReplyMagic1 || b[3] != kKindReply) {
                ++p;
                continue;
            }
            const int payload = b[7] == kEmptyLengthMark ? 0 : b[7];
            if (avail < kReplyHeaderBytes + payload) {
                keep = p;
                break;
            }
            if (b[5] != awaited) {
                p += kReplyHeaderBytes + payload;
                continue;
            }
            memcpy(buf, b + kReplyHeaderBytes, size_t(qMin<quint64>(quint64(payload), room)));
            *len = quint64(payload);
            return 0;
        }
        if (keep < have) {
            memmove(acc, acc + keep, size_t(have - keep));
            have -= keep;
        } else {
            have = 0;
        }
    }
}
