// The radio operations built on the radio frame protocol.
#include "device/doskcommsthread.h"

#include "device/clock.h"

#include <QDebug>

#include <cstring>

namespace {

// Two lead bytes, the command and the length make 4; then come up to 255 payload bytes and one
// check byte.
constexpr int kFrameBytes = 4 + 255 + 1;
constexpr int kMaxPayloadBytes = 255;
constexpr int kReplyS = 10;
constexpr int kLongReplyS = 20;
constexpr int kRestoreReplyS = 50;
constexpr int kSideAttempts = 5;
constexpr int kSideRetryPauseMs = 4;
constexpr int kRestartSettleMs = 250;
constexpr int kRestartReopenWaitMs = 2000;
constexpr int kRestartReopenTries = 5;
constexpr quint16 kDebugApiId = 0x169;
constexpr quint8 kApiWriteOp = 0x01;
constexpr quint8 kApiReadOp = 0x02;
// The radio API reply's leading bytes that are not data.
constexpr quint64 kApiReplyHeaderBytes = 3;
constexpr quint16 kNameAddress = 0x3050;
constexpr quint16 kMacVersionAddress = 0x0010;

// A request frame on the stack: cmd, payload, room for AA BB and the check.
struct RadioFrame
{
    quint8 bytes[kFrameBytes] = {};

    // False when the payload does not fit the length byte.
    bool set(quint8 cmd, const quint8 *payload, quint64 n)
    {
        // The length travels in a single byte, so a payload of 256 would be announced as 0.
        if (n > quint64(kMaxPayloadBytes) || (n > 0 && !payload))
            return false;
        bytes[2] = cmd;
        bytes[3] = quint8(n);
        if (n > 0)
            memcpy(bytes + 4, payload, size_t(n));
        return true;
    }
};

// Sends one request frame and waits for its reply, which lands in reply
// (kRadioReplyRoom bytes) with the scanner's length in *len; 0 when it came.
int requestReply(DoskCommsThread *worker, UsbHandle handle, RadioFrame &f, int replyS, quint8 *reply, quint64 *len)
{
    if (worker->dosk_send_cmd(handle, f.bytes, DoskCommsThread::kRadioFrameWriteS) != 0)
        return 1;
    // reply and len carry values both ways: they go in with the command code and the buffer's
    // room, and come back with the answer and its length. Both must be set again before every
    // receive.
    reply[0] = f.bytes[2];
    *len = DoskCommsThread::kRadioReplyRoom;
    return worker->dosk_recv_cmd(handle, reply, len, replyS) == 0 ? 0 : 1;
}

} // namespace

// Makes up to kSideAttempts exchanges and returns at the first non-zero side. The pause is taken
// only after a failed send or receive; an exchange that yields no side is repeated at once.
int DoskCommsThread::dosk_get_side(DoskSide_e *side)
{
    if (!side)
        return 1;
    // Only the radio's answer counts, never what the caller left there.
    *side = DOSK_SIDE_UNKNOWN;
    const UsbHandle handle = currentUsbHandle();
    for (int attempt = 0; attempt < kSideAttempts; ++attempt) {
        RadioFrame f;
        f.set(0x7A, nullptr, 0);
        // Declared inside the loop so that each attempt starts with the command code in place and
        // no bytes from an earlier reply.
        quint8 reply[kRadioReplyRoom] = {0x7A};
        quint64 len = kRadioReplyRoom;
        if (dosk_send_cmd(handle, f.bytes, kRadioFrameWriteS) != 0 || dosk_recv_cmd(handle, reply, &len, kReplyS) != 0) {
            Clock::instance().sleepMs(kSideRetryPauseMs);
            continue;
        }
        // Only a reply of exactly one byte is read as a side; another length leaves *side as it
        // was.
        if (len == 1)
            *side = DoskSide_e(reply[0]);
        if (*side != 0)
            return 0;
    }
    return 1;
}

namespace {

// Copies what fits; 1 when nothing was copied.
int deliverFitting(const quint8 *reply, quint64 replyLen, quint8 *out, quint64 *outLen)
{
    // *outLen is the caller's room on entry and the delivered length on return. A 4-byte reply
    // into 6 bytes sets it to 4; a 10-byte reply into 6 copies 6 bytes and leaves it at 6. On
    // failure it is unchanged.
    const quint64 room = *outLen;
    const quint64 n = qMin(replyLen, room);
    if (n == 0)
        return 1;
    memcpy(out, reply, size_t(n));
    if (replyLen <= room)
        *outLen = replyLen;
    return 0;
}

} // namespace

int DoskCommsThread::dosk_radio_app_get(UsbHandle handle, quint8 *out, quint64 *outLen)
{
    if (!out || !outLen)
        return 1;
    // Runs before the request goes out, and its failure ends the call with nothing sent.
    if (dosk_clear_cmd() != 0) {
        qDebug().noquote() << "dosk_clear_cmd failed";
        return 1;
    }
    RadioFrame f;
    f.set(0xE2, nullptr, 0);
    quint8 reply[kRadioReplyRoom];
    quint64 len = 0;
    if (requestReply(this, handle, f, kReplyS, reply, &len) != 0)
        return 1;
    // The reported length is capped at the local buffer's size, so the copy cannot read past
    // reply. An empty reply counts as failure here.
    return deliverFitting(reply, qMin<quint64>(len, kRadioReplyRoom), out, outLen);
}

int DoskCommsThread::dosk_storage_get(quint16 key, quint8 *out, quint64 *outLen)
{
    if (!out || !outLen)
        return 1;
    if (dosk_clear_cmd() != 0)
        return 1;
    const UsbHandle handle = currentUsbHandle();
    // The key goes out low byte first: 0x1234 is sent as 34 12.
    const quint8 payload[2] = {quint8(key & 0xFF), quint8(key >> 8)};
    RadioFrame f;
    f.set(0xD2, payload, 2);
    quint8 reply[kRadioReplyRoom];
    quint64 len = 0;
    if (requestReply(this, handle, f, kReplyS, reply, &len) != 0)
        return 1;
    // The cell's length comes from the radio: never more than the caller's room.
    const quint64 n = qMin(qMin<quint64>(len, kRadioReplyRoom), *outLen);
    // Unlike deliverFitting, an empty reply is a success here and sets *outLen to 0, so an empty
    // cell can be told from a failed request.
    memcpy(out, reply, size_t(n));
    *outLen = n;
    return 0;
}

int DoskCommsThread::dosk_storage_set(quint16 key, quint8 *data, quint64 n)
{
    // The key takes two bytes of the payload, which leaves at most 253 for data.
    if (n + 2 > quint64(kMaxPayloadBytes) || (n > 0 && !data))
        return 1;
    if (dosk_clear_cmd() != 0)
        return 1;
    const UsbHandle handle = currentUsbHandle();
    quint8 payload[kMaxPayloadBytes];
    payload[0] = quint8(key & 0xFF);
    payload[1] = quint8(key >> 8);
    if (n > 0)
        memcpy(payload + 2, data, size_t(n));
    RadioFrame f;
    f.set(0x8B, payload, n + 2);
    quint8 reply[kRadioReplyRoom];
    quint64 len = 0;
    // Success means that a reply arrived; its content is not looked at.
    return requestReply(this, handle, f, kReplyS, reply, &len);
}

int DoskCommsThread::dosk_storage_restore()
{
    if (dosk_clear_cmd() != 0)
        return 1;
    const UsbHandle handle = currentUsbHandle();
    RadioFrame f;
    f.set(0x8A, nullptr, 0);
    quint8 reply[kRadioReplyRoom];
    quint64 len = 0;
    // Uses a reply limit five times the usual kReplyS, so a caller can be held here much longer
    // than by the other storage calls.
    return requestReply(this, handle, f, kRestoreReplyS, reply, &len);
}

int DoskCommsThread::dosk_radio_mac_get(quint8 *out, quint64 *outLen, bool form)
{
    if (!out || !outLen)
        return 1;
    if (dosk_clear_cmd() != 0)
        return 1;
    const UsbHandle handle = currentUsbHandle();
    // Address low byte first, then the number of bytes wanted, then 0. form raises that number
    // from 3 to 4.
    const quint8 payload[4] = {quint8(kMacVersionAddress & 0xFF), quint8(kMacVersionAddress >> 8),
                               quint8(3 + (form ? 1 : 0)), 0x00};
    RadioFrame f;
    f.set(0x1D, payload, 4);
    quint8 reply[kRadioReplyRoom];
    quint64 len = 0;
    if (requestReply(this, handle, f, kLongReplyS, reply, &len) != 0)
        return 1;
    return deliverFitting(reply, qMin<quint64>(len, kRadioReplyRoom), out, outLen);
}

int DoskCommsThread::dosk_radio_name_get(quint8 *out, quint64 *outLen)
{
    if (!out || !outLen)
        return 1;
    if (dosk_clear_cmd() != 0)
        return 1;
    const UsbHandle handle = currentUsbHandle();
    // The same request as in dosk_radio_mac_get, with another address and the full name length as
    // the count.
    const quint8 payload[4] = {quint8(kNameAddress & 0xFF), quint8(kNameAddress >> 8), quint8(kOsdNameBytes), 0x00};
    RadioFrame f;
    f.set(0x1D, payload, 4);
    if (dosk_send_cmd(handle, f.bytes, kRadioFrameWriteS) != 0)
        return 1;
    quint8 reply[kRadioReplyRoom] = {0x1D};
    quint64 len = kRadioReplyRoom;
    // The two name operations receive through dosk_recv_name_cmd, not dosk_recv_cmd, so
    // requestReply cannot be used for them.
    if (dosk_recv_name_cmd(reply, &len, kReplyS) != 0)
        return 1;
    // out holds *outLen bytes.
    const quint64 n = qMin(qMin<quint64>(len, kOsdNameBytes), *outLen);
    // The copy has three limits: the reply's length, the name field's size and the caller's room.
    // No terminator is added, so the caller must go by *outLen.
    memcpy(out, reply, size_t(n));
    *outLen = n;
    return 0;
}

int DoskCommsThread::dosk_radio_name_set(quint8 *name, quint64 n)
{
    if (!name && n > 0)
        return 1;
    if (dosk_clear_cmd() != 0)
        return 1;
    const UsbHandle handle = currentUsbHandle();
    // The array is zeroed past its listed values and the whole field is sent each time. A shorter
    // name is therefore padded with zeros and leaves no tail of a longer one behind; n = 0 sends a
    // field of zeros.
    quint8 payload[4 + kOsdNameBytes] = {quint8(kNameAddress & 0xFF), quint8(kNameAddress >> 8),
                                          quint8(kOsdNameBytes), 0x00};
    // A name longer than the field is cut to fit, not refused.
    if (n > 0)
        memcpy(payload + 4, name, size_t(qMin<quint64>(n, kOsdNameBytes)));
    RadioFrame f;
    f.set(0x1C, payload, sizeof payload);
    if (dosk_send_cmd(handle, f.bytes, kRadioFrameWriteS) != 0)
        return 1;
    quint8 reply[kRadioReplyRoom] = {0x1C};
    quint64 len = kRadioReplyRoom;
    return dosk_recv_name_cmd(reply, &len, kReplyS) == 0 ? 0 : 1;
}

int DoskCommsThread::dosk_send_ir_command(IR_CMD key)
{
    const UsbHandle handle = currentUsbHandle();
    // Only the last byte varies with the key; the six before it are the same for every command.
    const quint8 payload[7] = {0xFF, 0x00, 0x00, 0x00, 0x08, 0x00, key};
    RadioFrame f;
    f.set(0x20, payload, sizeof payload);
    quint8 reply[kRadioReplyRoom];
    quint64 len = 0;
    return requestReply(this, handle, f, kLongReplyS, reply, &len);
}

namespace {

// 0x03: op, id low, id high, data; false when it does not fit one frame.
bool apiFrame(RadioFrame *f, quint8 op, quint16 id, const quint8 *data, quint64 n)
{
    // The operation and the id use three bytes, which leaves at most 252 for data.
    if (n + 3 > quint64(kMaxPayloadBytes) || (n > 0 && !data))
        return false;
    quint8 payload[kMaxPayloadBytes];
    payload[0] = op;
    // Low byte first, so kDebugApiId 0x169 goes out as 69 01.
    payload[1] = quint8(id & 0xFF);
    payload[2] = quint8(id >> 8);
    if (n > 0)
        memcpy(payload + 3, data, size_t(n));
    return f->set(0x03, payload, n + 3);
}

} // namespace

int DoskCommsThread::dosk_api_write(UsbHandle handle, quint16 id, quint8 *data, quint64 n)
{
    // A repeat of 0 still sends the frame once.
    return dosk_api_write_repeat(handle, id, data, n, 0);
}

int DoskCommsThread::dosk_api_write_repeat(UsbHandle handle, quint16 id, quint8 *data, quint64 n, int repeat)
{
    RadioFrame f;
    // The frame is built before dosk_clear_cmd, so data that does not fit is refused without
    // disturbing the link.
    if (!apiFrame(&f, kApiWriteOp, id, data, n))
        return 1;
    if (dosk_clear_cmd() != 0)
        return 1;
    int rc = 0;
    // repeat counts the extra sends: 2 puts three frames on the link, and a negative value acts as
    // 0. Each pass overwrites rc, so the last send alone decides whether a reply is awaited.
    for (int i = 0; i <= qMax(0, repeat); ++i) {
        if (i > 0)
            qDebug().noquote() << "Sending again " << i - 1;
        // The check byte is recomputed over the same bytes each time.
        rc = dosk_send_cmd(handle, f.bytes, kRadioFrameWriteS);
    }
    if (rc != 0)
        return 1;
    // One reply is read however many frames were sent.
    quint8 reply[kRadioReplyRoom] = {0x03};
    quint64 len = kRadioReplyRoom;
    return dosk_recv_cmd(handle, reply, &len, kReplyS) == 0 ? 0 : 1;
}

int DoskCommsThread::dosk_api_read(UsbHandle handle, quint16 id, quint8 *data, quint64 n, quint8 *out,
                                   quint64 *outLen)
{
    if (!out || !outLen)
        return 1;
    RadioFrame f;
    if (!apiFrame(&f, kApiReadOp, id, data, n))
        return 1;
    if (dosk_clear_cmd() != 0)
        return 1;
    quint8 reply[kRadioReplyRoom];
    quint64 len = 0;
    if (requestReply(this, handle, f, kReplyS, reply, &len) != 0)
        return 1;
    // Only what the scanner copied is data, and only what the caller has room for.
    const quint64 got = qMin<quint64>(len, kRadioReplyRoom);
    // The lengths are unsigned, so subtracting from a reply shorter than the header would wrap to
    // a huge count. A reply of 8 bytes holds 5 data bytes; with room for 3, 3 are delivered. A
    // reply of 3 or fewer succeeds with *outLen 0.
    const quint64 dataBytes = got > kApiReplyHeaderBytes ? got - kApiReplyHeaderBytes : 0;
    const quint64 delivered = qMin(dataBytes, *outLen);
    if (delivered > 0)
        memcpy(out, reply + kApiReplyHeaderBytes, size_t(delivered));
    *outLen = delivered;
    return 0;
}

int DoskCommsThread::dosk_debug_set(UsbHandle handle, bool on)
{
    return dosk_debug_set_repeat(handle, on, 0);
}

int DoskCommsThread::dosk_debug_set_repeat(UsbHandle handle, bool on, int repeat)
{
    // The value sent is inverted: 0 switches debugging on and 1 switches it off.
    quint8 bytes[2] = {quint8(on ? 0 : 1), 0x00};
    qDebug().noquote() << "DoskCommsThread::dosk_debug_set " << bytes[0] << bytes[1];
    dosk_api_write_repeat(handle, kDebugApiId, bytes, sizeof bytes, repeat);
    return 0;
}

int DoskCommsThread::dosk_radio_system_restart(UsbHandle handle, bool report)
{
    // Taking every pause from this clock lets an installed ScaledClock shorten the whole sequence.
    Clock &clock = Clock::instance();
    clock.sleepMs(kRestartSettleMs);
    RadioFrame f;
    f.set(0xFF, nullptr, 0);
    if (dosk_send_cmd(handle, f.bytes, kRadioFrameWriteS) != 0)
        return 1;
    clock.sleepMs(kRestartSettleMs);
    quint8 reply[kRadioReplyRoom] = {0xFF};
    quint64 len = kRadioReplyRoom;
    // The result is not used: the restart sequence continues whether or not a reply came.
    dosk_recv_cmd(handle, reply, &len, kReplyS);
    clock.sleepMs(kRestartSettleMs);

    // The mode is copied under the lock and the lock released at once, so other threads are not
    // blocked during the disconnect and the long waits below.
    int mode;
    {
        QMutexLocker l(&mutex);
        mode = usbCommsMode;
    }
    // In any other mode the work ends here, with nothing to disconnect or reopen.
    if (mode != USB_COMMS_RADIO)
        return 0;

    // The module leaves the bus and comes back: let go of it quietly, keeping
    // what is pending, and open it again.
    disconnectFromRadio(true, true);
    if (report)
        emit upgradeProgess(0, 0, UPGRADE_RADIO_RESTART);
    clock.sleepMs(kRestartReopenWaitMs);
    // Together with the wait before the loop, five failed tries add up to 2000 + 5 * 2000 = 12000
    // ms of pauses before giving up.
    for (int i = 0; i < kRestartReopenTries; ++i) {
        {
            QMutexLocker l(&mutex);
            // Another thread may have restored the connection during the wait; opening the device
            // again would then be a second open.
            if (connected)
                return 0;
        }
        // The device is opened without the mutex held; only the change of connected is made under
        // it.
        if (open_device_with_vid_pid_radio()) {
            QMutexLocker l(&mutex);
            connected = true;
            return 0;
        }
        clock.sleepMs(kRestartReopenWaitMs);
    }
    return 1;
}
