// Radio calls of Vorna units: each glue call is framed by the controller's
// pass-through switches, with a pause before the switch back.
#include "device/doskcommsthread.h"

#include "device/clock.h"
#include "device/vornaglue.h"

namespace {
constexpr int kSwitchMs = 3000;
constexpr int kSettleBeforeOffMs = 1500;
constexpr int kCommandAttempts = 3;
constexpr int kVersionFields = 3;
} // namespace

// The switches' outcome is not examined: a unit that ignores 0x31 still
// gets the call, which then fails by its own time-out.
// While radio tracing is on its reader thread owns the IN endpoint, so the
// switches go out through the trace handle without awaiting a reply.
int DoskCommsThread::vornaFramed(UsbHandle handle, const std::function<int()> &call)
{
    VornaGlue *glue = VornaGlue::instance();
    auto passThrough = [&](quint8 cmd) {
        if (glue && glue->traceHandleOpen()) {
            const quint8 frame[7] = {0x12, 0x34, cmd, 0, 0, 0, 0};
            glue->traceHandleWrite(frame, int(sizeof frame));
        } else {
            dude_send_cmd(handle, cmd, nullptr, 0, nullptr, nullptr, kSwitchMs);
        }
    };
    passThrough(0x31);
    const int result = call();
    Clock::instance().sleepMs(kSettleBeforeOffMs);
    passThrough(0x32);
    return result;
}

int DoskCommsThread::vt_vorna_get_version(UsbHandle handle, RadioAppVer *version)
{
    VornaGlue *glue = VornaGlue::instance();
    if (!glue || !version)
        return 1;
    return vornaFramed(handle, [&] {
        quint8 bytes[kVersionFields] = {};
        int count = kVersionFields;
        int rc = glue->vorna_get_version(handle, bytes, &count);
        // A version of fewer fields is no version: reporting success would
        // leave a stale one standing as if it had been read.
        if (rc == 0 && count < kVersionFields)
            rc = 1;
        *version = rc == 0 ? RadioAppVer{bytes[0], bytes[1], bytes[2]} : RadioAppVer{};
        return rc;
    });
}

int DoskCommsThread::vt_vorna_get_side(UsbHandle handle, int *sideOut)
{
    VornaGlue *glue = VornaGlue::instance();
    if (!glue || !sideOut)
        return 1;
    return vornaFramed(handle, [&] { return glue->vorna_get_side(handle, sideOut); });
}

int DoskCommsThread::vt_vorna_write_cmd(UsbHandle handle, quint16 id, quint8 *data, quint64 len)
{
    VornaGlue *glue = VornaGlue::instance();
    if (!glue)
        return 1;
    return vornaFramed(handle, [&] {
        int rc = 1;
        for (int i = 0; i < kCommandAttempts && rc != 0; ++i) {
            QByteArray app, mac;
            {
                QMutexLocker l(&mutex);
                app = appTraceFile.toUtf8();
                mac = macTraceFile.toUtf8();
            }
            rc = glue->vorna_write_cmd(handle, id, data, len, app, mac);
        }
        return rc;
    });
}

int DoskCommsThread::vt_vorna_read_cmd(UsbHandle handle, quint16 id, quint8 *data, quint64 len, quint8 *out,
                                       quint64 *outLen)
{
    VornaGlue *glue = VornaGlue::instance();
    if (!glue)
        return 1;
    return vornaFramed(handle, [&] {
        int rc = 1;
        for (int i = 0; i < kCommandAttempts && rc != 0; ++i) {
            QByteArray app, mac;
            {
                QMutexLocker l(&mutex);
                app = appTraceFile.toUtf8();
                mac = macTraceFile.toUtf8();
            }
            rc = glue->vorna_read_cmd(handle, id, data, len, out, outLen, app, mac);
        }
        return rc;
    });
}
