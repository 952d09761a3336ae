// Radio tracing: one trace handle of the radio glue stays open and its
// reader thread turns the radio's traces into log lines.
#include "device/doskcommsthread.h"

#include "device/vornaglue.h"

namespace {
constexpr quint8 kCmdTraceOn = 0x36;
constexpr quint8 kCmdTraceOff = 0x37;
constexpr int kTraceSwitchMs = 3000;
constexpr quint8 kTraceOnFrame[7] = {0x12, 0x34, kCmdTraceOn, 0, 0, 0, 0};
} // namespace

int DoskCommsThread::vt_vorna_logging(UsbHandle handle, bool on)
{
    VornaGlue *glue = VornaGlue::instance();
    QByteArray app, mac;
    {
        QMutexLocker l(&mutex);
        app = appTraceFile.toUtf8();
        mac = macTraceFile.toUtf8();
    }
    if (on) {
        // With a trace handle open its reader owns the IN endpoint, so the
        // switch goes out without waiting for a reply.
        if (glue && glue->traceHandleOpen()) {
            glue->traceHandleWrite(kTraceOnFrame, int(sizeof kTraceOnFrame));
        } else if (dude_send_cmd(handle, kCmdTraceOn, nullptr, 0, nullptr, nullptr, kTraceSwitchMs) != 0) {
            dude_send_cmd(handle, kCmdTraceOn, nullptr, 0, nullptr, nullptr, kTraceSwitchMs);
        }
        return glue ? glue->vorna_set_trace_mode(handle, true, app, mac) : -1;
    }
    if (glue)
        glue->vorna_set_trace_mode(handle, false, app, mac);
    const int first = dude_send_cmd(handle, kCmdTraceOff, nullptr, 0, nullptr, nullptr, kTraceSwitchMs);
    if (first == 0)
        return 0;
    return dude_send_cmd(handle, kCmdTraceOff, nullptr, 0, nullptr, nullptr, kTraceSwitchMs);
}

namespace {
constexpr quint16 kApiTraceLevel = 0x3EF;
constexpr quint8 kQuietTraceLevel = 3;
} // namespace

// traceModeActive stands for "a trace handle is open": while it is set the
// loop skips its presence test, so it must never outlive the handle.
int DoskCommsThread::runTraceModeRequest(UsbHandle handle)
{
    bool on;
    quint8 level;
    {
        QMutexLocker l(&mutex);
        on = traceModeRequested;
        level = traceLevel;
    }
    VornaGlue *glue = VornaGlue::instance();
    if (on) {
        vt_vorna_write_cmd(handle, kApiTraceLevel, &level, 1);
        const int rc = vt_vorna_logging(handle, true);
        const bool open = glue && glue->traceHandleOpen();
        QMutexLocker l(&mutex);
        traceModeActive = open;
        return rc;
    }
    {
        QMutexLocker l(&mutex);
        traceModeActive = false;
    }
    vt_vorna_logging(handle, false);
    quint8 quiet = kQuietTraceLevel;
    return vt_vorna_write_cmd(handle, kApiTraceLevel, &quiet, 1);
}

void DoskCommsThread::endRadioTracing(UsbHandle handle)
{
    VornaGlue *glue = VornaGlue::instance();
    bool active;
    {
        QMutexLocker l(&mutex);
        active = traceModeActive;
        traceModeActive = false;
    }
    if (active || (glue && glue->traceHandleOpen()))
        vt_vorna_logging(handle, false);
}

void DoskCommsThread::shutdownRadioTracing()
{
    if (VornaGlue *glue = VornaGlue::instance())
        glue->vorna_shutdown();
    QMutexLocker l(&mutex);
    traceModeActive = false;
}
