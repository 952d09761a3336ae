// Radio operations run through the controller: each is framed by the
// pass-through switches 0x31 ... 0x32 (dude_pass_through), and one write
// through the radio trace handle for while that handle owns the endpoint.
#include "device/doskcommsthread.h"

#include "device/dudeframe.h"
#include "device/vornaglue.h"

#include <cstring>

namespace {

constexpr quint64 kAppVersionRoom = 3;
constexpr quint64 kMacVersionRoom = 4;
// The second form of the MAC read asks four bytes instead of three.
constexpr bool kMacVersionForm = true;
// Attempts count the first try, and all of them run inside one pass-through frame, so the switches
// are not repeated between them.
constexpr int kNameAttempts = 4;
constexpr int kApiAttempts = 2;
constexpr quint16 kDebugApiId = 0x169;
constexpr quint8 kWrapType = 1;

} // namespace

// Sends one command frame through the trace handle and waits for no reply, so 0 says only that the
// write took at least one byte. The USB handle passed in is not used.
int DoskCommsThread::vorna_dude_send_cmd(UsbHandle, quint8 cmd, quint8 *data, int len)
{
    VornaGlue *glue = VornaGlue::instance();
    if (!glue || !glue->traceHandleOpen())
        return 1;
    const QByteArray frame = DudeFrame::buildFrame(cmd, data, len);
    // buildFrame gives an empty array when the data exceeds its 16-bit length field; nothing is
    // written then.
    if (frame.isEmpty())
        return 1;
    const int written = glue->traceHandleWrite(reinterpret_cast<const quint8 *>(frame.constData()), frame.size());
    return written >= 1 ? 0 : 1;
}

int DoskCommsThread::dude_radio_system_restart(UsbHandle handle, bool report)
{
    // Capturing by reference works here and in the methods below because dude_pass_through calls
    // the function before it returns and does not keep it.
    return dude_pass_through(handle, [&] { return dosk_radio_system_restart(handle, report); });
}

int DoskCommsThread::dude_get_side(DoskSide_e *sideOut)
{
    return dude_pass_through(usbHandle, [&] { return dosk_get_side(sideOut); });
}

// The version stands or falls with the radio read: a failed 0x32 is ignored, while a failed 0x31
// is still reported. On failure *v is reset to its default, so an older version does not linger
// there.
int DoskCommsThread::dude_read_version_radio_app(UsbHandle handle, RadioAppVer *v)
{
    quint8 bytes[kAppVersionRoom] = {};
    const int rc = dude_pass_through(
        handle,
        [&] {
            // The length that comes back in n is not looked at; bytes that were not filled in stay
            // 0 from the cleared buffer.
            quint64 n = kAppVersionRoom;
            return dosk_radio_app_get(handle, bytes, &n);
        },
        false);
    if (v) {
        QMutexLocker l(&mutex);
        *v = rc == 0 ? RadioAppVer{bytes[0], bytes[1], bytes[2]} : RadioAppVer{};
    }
    return rc;
}

int DoskCommsThread::dude_read_version_radio_mac(RadioMacVer *v)
{
    quint8 bytes[kMacVersionRoom] = {};
    const int rc = dude_pass_through(
        usbHandle,
        [&] {
            quint64 n = kMacVersionRoom;
            return dosk_radio_mac_get(bytes, &n, kMacVersionForm);
        },
        false);
    if (v) {
        QMutexLocker l(&mutex);
        *v = RadioMacVer{};
        // The reset above comes first so that a failed read leaves the default value. The copy
        // takes all four bytes, so v->v must hold at least that many.
        if (rc == 0)
            memcpy(v->v, bytes, sizeof bytes);
    }
    return rc;
}

int DoskCommsThread::dude_radio_storage_get(quint16 key, quint8 *out, quint64 *outLen)
{
    return dude_pass_through(usbHandle, [&] { return dosk_storage_get(key, out, outLen); });
}

int DoskCommsThread::dude_radio_storage_set(quint16 key, quint8 *data, quint64 len)
{
    return dude_pass_through(usbHandle, [&] { return dosk_storage_set(key, data, len); });
}

int DoskCommsThread::dude_radio_storage_restore()
{
    return dude_pass_through(usbHandle, [&] { return dosk_storage_restore(); });
}

// Up to four reads are made and the first success ends the loop. If all fail, the caller gets the
// last attempt's code, unless the switch back fails and its code is the one returned.
int DoskCommsThread::dude_radio_name_get(quint8 *out, quint64 *outLen)
{
    return dude_pass_through(usbHandle, [&] {
        // The room is given anew to each attempt; a failed one may have changed it.
        const quint64 room = outLen ? *outLen : 0;
        // Starting at 1 lets the loop run its first attempt, since it goes on only while rc is not
        // 0.
        int rc = 1;
        for (int i = 0; i < kNameAttempts && rc != 0; ++i) {
            if (outLen)
                *outLen = room;
            rc = dosk_radio_name_get(out, outLen);
        }
        return rc;
    });
}

int DoskCommsThread::dude_radio_name_set(quint8 *name, quint64 len)
{
    return dude_pass_through(usbHandle, [&] { return dosk_radio_name_set(name, len); });
}

int DoskCommsThread::dude_radio_debug_set(UsbHandle handle, bool on)
{
    return dude_pass_through(handle, [&] { return dosk_debug_set(handle, on); });
}

int DoskCommsThread::dude_api_write_repeat(UsbHandle handle, quint16 id, quint8 *data, quint64 len, int repeat)
{
    return dude_pass_through(handle, [&] { return dosk_api_write_repeat(handle, id, data, len, repeat); });
}

int DoskCommsThread::dude_radio_debug_set_repeat(UsbHandle handle, bool on, int repeat)
{
    // The first byte carries the switch inverted: on goes out as 00 00, off as 01 00.
    quint8 bytes[2] = {quint8(on ? 0 : 1), 0x00};
    // Only the switch back counts, so the write's own result is set aside.
    return dude_pass_through(handle, [&] {
        // A failed 0x31 is still reported, and then this write does not take place at all.
        dosk_api_write_repeat(handle, kDebugApiId, bytes, sizeof bytes, repeat);
        return 0;
    });
}

int DoskCommsThread::dude_send_ir_command(IR_CMD key)
{
    return dude_pass_through(usbHandle, [&] { return dosk_send_ir_command(key); });
}

namespace {

// The radio API's data as Vorna units take them: 12 34 01, n, the data, in a
// buffer of their own. False when n does not fit the wrap's length field.
bool wrapForVorna(const quint8 *data, quint64 n, QByteArray *wrapped)
{
    // The limit is 65535 - 5 = 65530 data bytes, which wrap to exactly 65535; 65531 is refused.
    // The test is made in 64 bits, before n is narrowed to int and quint16 below.
    if (n > quint64(0xFFFF - DudeFrame::kHeaderBytes) || (n > 0 && !data))
        return false;
    // Radio_WrapPacket writes through a bare pointer and cannot check its size, so the buffer must
    // have its full n + 5 bytes beforehand.
    wrapped->resize(int(n) + DudeFrame::kHeaderBytes);
    return Radio_WrapPacket(kWrapType, data, quint16(n), reinterpret_cast<quint8 *>(wrapped->data()), nullptr)
           != nullptr;
}

} // namespace

// For Vorna models the request is wrapped once, before pass-through is entered, and each attempt
// sends the same wrapped bytes. Three data bytes become eight: 12 34 01 00 03 and the data.
int DoskCommsThread::dude_api_read(UsbHandle handle, quint16 id, quint8 *data, quint64 len, quint8 *out,
                                   quint64 *outLen)
{
    bool vorna;
    {
        QMutexLocker l(&mutex);
        // The model is copied under the mutex and the lock dropped at once, because the exchange
        // below locks the mutex itself.
        vorna = isVornaModel(modelInfo.model);
    }
    // Declared outside the branch because data is pointed into this buffer, which must live until
    // dude_pass_through has returned.
    QByteArray wrapped;
    if (vorna) {
        // Data that cannot be wrapped ends the call with 1 before 0x31 is sent, so the unit's mode
        // is not touched.
        if (!wrapForVorna(data, len, &wrapped))
            return 1;
        data = reinterpret_cast<quint8 *>(wrapped.data());
        len = quint64(wrapped.size());
    }
    return dude_pass_through(handle, [&] {
        // outLen is room on the way in and length on the way out, so it is put back before the
        // second attempt; otherwise a failed first one could leave less room.
        const quint64 room = outLen ? *outLen : 0;
        int rc = 1;
        for (int i = 0; i < kApiAttempts && rc != 0; ++i) {
            if (outLen)
                *outLen = room;
            rc = dosk_api_read(handle, id, data, len, out, outLen);
        }
        return rc;
    });
}

// The request is prepared as in dude_api_read. There is no reply room to restore, so a failed
// first attempt is simply repeated with the same bytes.
int DoskCommsThread::dude_api_write(UsbHandle handle, quint16 id, quint8 *data, quint64 len)
{
    bool vorna;
    {
        QMutexLocker l(&mutex);
        vorna = isVornaModel(modelInfo.model);
    }
    // An empty array costs nothing for other models, whose data goes out straight from the
    // caller's buffer.
    QByteArray wrapped;
    if (vorna) {
        if (!wrapForVorna(data, len, &wrapped))
            return 1;
        data = reinterpret_cast<quint8 *>(wrapped.data());
        len = quint64(wrapped.size());
    }
    return dude_pass_through(handle, [&] {
        int rc = 1;
        for (int i = 0; i < kApiAttempts && rc != 0; ++i)
            rc = dosk_api_write(handle, id, data, len);
        return rc;
    });
}
