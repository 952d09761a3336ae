// Operations built on single controller commands, and the pass-through frame
// around a radio exchange.
#include "device/doskcommsthread.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr int kPingMs = 2000;
constexpr int kModelInfoMs = 2000;
// The strict reply parser passes over a reply longer than the room it is given, so a room below
// the unit's reply length makes the exchange fail. The lenient parser cuts the data to the room
// instead.
constexpr int kModelInfoRoom = 16;
constexpr int kXmegaVersionMs = 1000;
constexpr int kXmegaVersionRoom = 16;
constexpr int kControllerInfoMs = 3000;
constexpr int kControllerInfoRoom = 2;
constexpr int kComponentVersionMs = 1000;
constexpr int kComponentVersionRoom = 7;
constexpr int kBleVersionMs = 1000;
constexpr int kBleVersionRoom = 2;
constexpr int kModeMs = 1000;
constexpr int kBatchMs = 2000;
constexpr int kLpcBootloaderMs = 1000;
constexpr int kRebuildStorageMs = 20000;
constexpr int kRebuildStorageRoom = 128;
// The relay gets the same long limit as the storage rebuild; dude_send_cmd uses it for each packet
// written and again for the wait for the reply.
constexpr int kUartRelayMs = 20000;
constexpr quint32 kSerialPerModel = 100000;
// The relay's own header before the data: op, flag, key, n.
constexpr int kUartHeaderBytes = 4;
constexpr quint64 kUartMaxDataBytes = 0xFF;

} // namespace

// With no room given, a reply of any length matches, so success means only that a frame for
// command 0x00 came back in time.
int DoskCommsThread::dude_read_ping(UsbHandle handle)
{
    return dude_send_cmd(handle, 0x00, nullptr, 0, nullptr, nullptr, kPingMs);
}

// Every failure is folded into 1, which hides the transport's own code, and *info is then left as
// it was. A null info still runs the exchange and reports whether it worked.
int DoskCommsThread::dude_read_model_info(UsbHandle handle, DoskModelInfo *info)
{
    quint8 reply[kModelInfoRoom] = {};
    int room = kModelInfoRoom;
    if (dude_send_cmd(handle, 0x02, nullptr, 0, reply, &room, kModelInfoMs) != 0)
        return 1;
    // Bytes a short reply does not hold read as 0 (the buffer was cleared).
    const quint32 serial = qFromLittleEndian<quint32>(reply);
    if (info) {
        // dude_send_cmd takes this same mutex for its own snapshot, so the lock is taken only once
        // the exchange is over and is not held during USB traffic.
        QMutexLocker l(&mutex);
        info->serialNumber = serial;
        info->hardwareRevision = reply[4];
        // The digits above the last five pick the model: serial 1234567 / 100000 gives 12.
        info->model = DOSK_MODEL(serial / kSerialPerModel);
    }
    return 0;
}

int DoskCommsThread::dude_read_version_xmega(XmegaVer *v)
{
    quint8 reply[kXmegaVersionRoom] = {};
    int room = kXmegaVersionRoom;
    if (dude_send_cmd(usbHandle, 0x10, nullptr, 0, reply, &room, kXmegaVersionMs) != 0)
        return 1;
    if (v) {
        QMutexLocker l(&mutex);
        v->major = reply[0];
        v->minor = reply[1];
        // room now holds the number of bytes that arrived. A two-byte reply therefore yields build
        // 0xFF, which keeps "no build given" apart from a build of 0 in a cleared buffer.
        v->build = room >= 3 ? reply[2] : 0xFF;
    }
    return 0;
}

// This changes the shared modelInfo before anything is sent, even when info points elsewhere or is
// null. If the exchange fails, both types stay marked as not read.
int DoskCommsThread::dude_read_controller_info(UsbHandle handle, DoskModelInfo *info)
{
    {
        // The predicates asked during this exchange must see the types unread.
        QMutexLocker l(&mutex);
        modelInfo.controllerType = DOSK_TYPE_NOT_READ;
        modelInfo.firmwareType = DOSK_TYPE_NOT_READ;
    }
    // The block above has released the mutex by now, which matters because dude_send_cmd locks it
    // again to copy the identity it works from.
    quint8 reply[kControllerInfoRoom] = {};
    int room = kControllerInfoRoom;
    if (dude_send_cmd(handle, 0x03, nullptr, 0, reply, &room, kControllerInfoMs) != 0)
        return 1;
    if (info) {
        QMutexLocker l(&mutex);
        // A byte the unit did not send becomes 0, not DOSK_TYPE_NOT_READ, so after a successful
        // exchange a short reply looks different from one that never came.
        info->controllerType = room >= 1 ? reply[0] : 0;
        info->firmwareType = room >= 2 ? reply[1] : 0;
    }
    return 0;
}

// The room allows seven bytes but only the first three are used; those a shorter reply lacks stay
// 0. As with the other version reads, *v changes only on success.
int DoskCommsThread::dude_read_version_fpga(FpgaVer *v)
{
    quint8 reply[kComponentVersionRoom] = {};
    int room = kComponentVersionRoom;
    if (dude_send_cmd(usbHandle, 0x20, nullptr, 0, reply, &room, kComponentVersionMs) != 0)
        return 1;
    if (v) {
        QMutexLocker l(&mutex);
        *v = FpgaVer{reply[0], reply[1], reply[2]};
    }
    return 0;
}

int DoskCommsThread::dude_read_version_fx3(Fx3Ver *v)
{
    quint8 reply[kComponentVersionRoom] = {};
    int room = kComponentVersionRoom;
    if (dude_send_cmd(usbHandle, 0x40, nullptr, 0, reply, &room, kComponentVersionMs) != 0)
        return 1;
    if (v) {
        QMutexLocker l(&mutex);
        *v = Fx3Ver{reply[0], reply[1], reply[2]};
    }
    return 0;
}

int DoskCommsThread::dude_read_version_ble(BleVer *v)
{
    quint8 reply[kBleVersionRoom] = {};
    int room = kBleVersionRoom;
    if (dude_send_cmd(usbHandle, 0x4D, nullptr, 0, reply, &room, kBleVersionMs) != 0)
        return 1;
    if (v) {
        QMutexLocker l(&mutex);
        *v = BleVer{reply[0], reply[1]};
    }
    return 0;
}

// Unlike the version reads, this hands back the code of dude_send_cmd unchanged: negative for a
// transport error, 1 when the time ran out among replies that did not match. *mode is written only
// on 0.
int DoskCommsThread::dude_read_audio_phase_mode(quint8 *mode)
{
    quint8 reply = 0;
    int room = 1;
    const int rc = dude_send_cmd(usbHandle, 0x04, nullptr, 0, &reply, &room, kModeMs);
    if (rc == 0 && mode) {
        QMutexLocker l(&mutex);
        *mode = reply;
    }
    return rc;
}

int DoskCommsThread::dude_read_api_version(quint8 *version)
{
    quint8 reply = 0;
    int room = 1;
    const int rc = dude_send_cmd(usbHandle, 0x01, nullptr, 0, &reply, &room, kModeMs);
    if (rc == 0 && version) {
        QMutexLocker l(&mutex);
        *version = reply;
    }
    return rc;
}

int DoskCommsThread::dude_read_fan_mode(quint8 *mode)
{
    quint8 reply = 0;
    int room = 1;
    const int rc = dude_send_cmd(usbHandle, 0x03, nullptr, 0, &reply, &room, kModeMs);
    if (rc == 0 && mode) {
        QMutexLocker l(&mutex);
        *mode = reply;
    }
    return rc;
}

// Reading and writing this mode share command 0x03: an empty request reads, one data byte writes.
// A null pointer is refused before anything is sent, since dude_send_cmd would take null data as
// an empty request and so as a read.
int DoskCommsThread::dude_write_fan_mode(quint8 *mode)
{
    if (!mode)
        return 1;
    quint8 byte = *mode;
    return dude_send_cmd(usbHandle, 0x03, &byte, 1, nullptr, nullptr, kModeMs);
}

// The same rule holds for command 0x04: the data byte alone makes it a write, and the call then
// waits for the unit's matching reply.
int DoskCommsThread::dude_write_audio_phase_mode(quint8 *mode)
{
    if (!mode)
        return 1;
    quint8 byte = *mode;
    return dude_send_cmd(usbHandle, 0x04, &byte, 1, nullptr, nullptr, kModeMs);
}

// Start and finish are separate exchanges and no state is kept here between them, so pairing 0x14
// with 0x15 is up to the caller.
int DoskCommsThread::dude_batch_upgrade_start()
{
    return dude_send_cmd(usbHandle, 0x14, nullptr, 0, nullptr, nullptr, kBatchMs) != 0 ? 1 : 0;
}

int DoskCommsThread::dude_batch_upgrade_finish()
{
    return dude_send_cmd(usbHandle, 0x15, nullptr, 0, nullptr, nullptr, kBatchMs) != 0 ? 1 : 0;
}

// True means success here, the opposite of dude_send_data_over_UART.
bool DoskCommsThread::dude_setLpcToBootloaderMode()
{
    return dude_send_cmd(usbHandle, 0xFE, nullptr, 0, nullptr, nullptr, kLpcBootloaderMs) == 0;
}

// The reply's data is dropped and only its arrival counts. Under the strict parser a reply of more
// than 128 data bytes would not count as one.
int DoskCommsThread::dude_tx_rebuild_storage_pkg()
{
    quint8 data[2] = {0x08, 0x00};
    quint8 reply[kRebuildStorageRoom] = {};
    int room = kRebuildStorageRoom;
    return dude_send_cmd(usbHandle, 0x08, data, 2, reply, &room, kRebuildStorageMs);
}

// Returns true on failure. respLen carries the room of resp on entry and the number of data bytes
// after a matching reply.
bool DoskCommsThread::dude_send_data_over_UART(quint8 op, bool flag, quint16 key, quint8 *data, quint64 n,
                                               quint8 *resp, int *respLen)
{
    // n travels in one byte: a longer request cannot be told to the unit.
    if (n > kUartMaxDataBytes || (n > 0 && !data))
        return true;
    // With op 0x01, flag set, key 0x23 and two data bytes the request is 01 01 23 02 followed by
    // the data, six bytes in all. dude_send_cmd then puts its own header and trailer around that.
    QByteArray request(kUartHeaderBytes + int(n), '\0');
    request[0] = char(op);
    request[1] = char(flag ? 1 : 0);
    request[2] = char(key & 0xFF);
    request[3] = char(n & 0xFF);
    if (n > 0)
        memcpy(request.data() + kUartHeaderBytes, data, size_t(n));
    return dude_send_cmd(usbHandle, 0x06, reinterpret_cast<quint8 *>(request.data()), request.size(), resp, respLen,
                         kUartRelayMs)
           != 0;
}

// If 0x31 fails, the radio exchange is not run and 0x32 is not sent. For units without radio mode
// dude_send_cmd answers both switches with 0 and no traffic, so the same path then runs the radio
// exchange alone.
int DoskCommsThread::dude_pass_through(UsbHandle handle, const std::function<int()> &radioOp, bool examineOff,
                                       int switchTimeoutMs)
{
    const int on = dude_send_cmd(handle, 0x31, nullptr, 0, nullptr, nullptr, switchTimeoutMs);
    if (on != 0)
        return on;
    const int result = radioOp ? radioOp() : 0;
    // Always leave pass-through, whatever the radio exchange did.
    const int off = dude_send_cmd(handle, 0x32, nullptr, 0, nullptr, nullptr, switchTimeoutMs);
    // A failed switch back outranks the radio result only when examineOff is set. With result 0
    // and off -7 the caller gets -7, or 0 when examineOff is false. An error from the radio
    // exchange is likewise replaced by the switch's code.
    if (examineOff && off != 0)
        return off;
    return result;
}
