// The controller command exchange: one request frame out, at most one reply in.
#include "device/doskcommsthread.h"

#include "device/clock.h"
#include "device/dudeframe.h"

#include <QDebug>

// A handle with its own entry in wiredUnitIdentities gets that unit's identity; a null or unlisted
// handle gets the shared modelInfo and xmegaVersion. Both values come from the same source, copied
// under one lock, so they belong together.
void DoskCommsThread::protocolIdentityOf(UsbHandle handle, DoskModelInfo *info, XmegaVer *version)
{
    QMutexLocker l(&mutex);
    const auto own = wiredUnitIdentities.constFind(handle.id);
    if (!handle.isNull() && own != wiredUnitIdentities.constEnd()) {
        *info = own->info;
        *version = own->version;
        return;
    }
    *info = modelInfo;
    *version = xmegaVersion;
}

// Returns 0 on a matching reply, a negative transport code when a read fails, and 1 when reads
// kept arriving but none matched in time. respLen is the room on entry and the data length on
// success. No lock is held during the transfers.
int DoskCommsThread::dude_send_cmd(UsbHandle handle, quint8 cmd, quint8 *data, int len, quint8 *resp, int *respLen,
                                   int timeoutMs)
{
    DoskModelInfo info;
    XmegaVer version;
    protocolIdentityOf(handle, &info, &version);

    // Without pass-through the controller carries radio bytes directly.
    if ((cmd == 0x31 || cmd == 0x32) && !doesDeviceUseRadioMode(info, version))
        return 0;

    if (!data || len < 0)
        len = 0;
    if (len > DudeFrame::kMaxDataBytes) {
        qDebug().noquote() << "dude_send_cmd(): data too long for one frame:" << len;
        return UsbError::InvalidParam;
    }

    UsbTransport &usb = UsbTransport::instance();
    const QByteArray frame = DudeFrame::buildFrame(cmd, data, len);
    const int packetSize = doesDeviceUseSupport512kbUSBPackects(info, version) ? DudeFrame::kLargePacketBytes
                                                                               : DudeFrame::kSmallPacketBytes;
    // Three data bytes make a frame of 10, which goes out as 16 when padding is on.
    const bool padTo8 = info.controllerType == DOSK_CONTROLLER_LPC55;
    // At least 1 because libusb takes 0 as no limit. Each packet gets the whole time, so a frame
    // of many packets may take longer than timeoutMs to send.
    const unsigned int writeTimeout = unsigned(qMax(1, timeoutMs));
    DudeFrame::forEachPacket(frame, packetSize, padTo8, [&](const quint8 *piece, int count) {
        int written = 0;
        // An OUT transfer only reads the bytes it is given.
        const int rc = usb.bulkTransfer(handle, DudeFrame::kOutEndpoint, const_cast<quint8 *>(piece), count, &written,
                                        writeTimeout);
        if (rc < 0) {
            // The rest of a broken frame would only confuse the unit; the
            // reply's time-out reports the failure.
            qDebug().noquote() << "dude_send_cmd(): libusb write bulk error : " << rc;
            return false;
        }
        return true;
    });

    Clock &clock = Clock::instance();
    // The clock starts after the last write, so the reply has the full timeoutMs to itself.
    const qint64 start = clock.nowMs();
    const bool strict = doesDeviceUseNewRemoteAPILogic(info, version);
    // The parser lives outside the loop because it keeps its place between reads, so a reply split
    // over several of them is still put together. The lenient parser judges each read alone.
    DudeFrame::StrictParser parser(cmd, resp, respLen);
    quint8 buffer[DudeFrame::kReadBufferBytes] = {};
    for (;;) {
        const qint64 elapsed = clock.nowMs() - start;
        // libusb reads a time-out of 0 as "wait for ever": never pass it.
        const qint64 left = qMax<qint64>(1, qint64(timeoutMs) - elapsed);
        int received = 0;
        const int rc = usb.bulkTransfer(handle, DudeFrame::kInEndpoint, buffer, int(sizeof buffer), &received,
                                        unsigned(left));
        if (rc < 0) {
            qDebug().noquote() << "dude_send_cmd(): libusb read bulk error : " << rc << " Time Left: "
                               << qint64(timeoutMs) - elapsed;
            return rc;
        }
        // Both parsers trust this count as the number of valid bytes in buffer, so it is held to
        // 0..1024.
        received = qBound(0, received, int(sizeof buffer));
        if (strict) {
            if (parser.feed(buffer, received)) {
                if (respLen)
                    *respLen = parser.length();
                return 0;
            }
        } else if (DudeFrame::parseLenient(buffer, received, cmd, resp, respLen)) {
            return 0;
        }
        // Ends the wait when reads keep coming without a match. A silent unit leaves through the
        // read error above instead, with the time-out code.
        if (clock.nowMs() - start >= timeoutMs)
            return 1;
    }
}
