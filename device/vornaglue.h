#pragma once

#include "device/usbtransport.h"

#include <QByteArray>
#include <QtGlobal>

// The radio library's glue as the worker calls it: each call sets up the
// library on the worker's open controller handle, exchanges the radio's
// application commands through the controller (which the caller has put in
// pass-through) and returns 0 on success. The radio library provides the
// implementation and installs it; until one is installed the worker leaves
// the radio items out.
class VornaGlue
{
public:
    virtual ~VornaGlue() = default;

    // count holds the room of bytes on entry and the fields read on success.
    virtual int vorna_get_version(UsbHandle handle, quint8 *bytes, int *count) = 0;
    virtual int vorna_get_side(UsbHandle handle, int *side) = 0;
    virtual int vorna_write_cmd(UsbHandle handle, quint16 id, const quint8 *data, quint64 len,
                                const QByteArray &appTraceFile, const QByteArray &macTraceFile) = 0;
    // Copies at most 128 reply bytes to out and their number to outLen;
    // outLen is left as it was when the reply has no parameters.
    virtual int vorna_read_cmd(UsbHandle handle, quint16 id, const quint8 *data, quint64 len, quint8 *out,
                               quint64 *outLen, const QByteArray &appTraceFile, const QByteArray &macTraceFile) = 0;

    // ---- radio upgrade and radio tracing (the glue's trace handle). The
    // defaults answer as a glue that cannot set up a handle.
    // 0 once the radio answered in either mode, within about 5 s.
    virtual int vorna_WaitForDeviceRestart(UsbHandle) { return -1; }
    virtual int vorna_set_trace_mode(UsbHandle, bool, const QByteArray &, const QByteArray &) { return -1; }
    // code receives the upgrade error code on failure.
    virtual int vorna_upgrade_all(UsbHandle, const QByteArray &, const QByteArray &, const QByteArray &, int *code)
    {
        if (code)
            *code = 19;
        return -1;
    }
    // Ends the trace handle, if one is open; the worker calls it as it stops.
    virtual void vorna_shutdown() {}
    // True exactly while a trace handle is open.
    virtual bool traceHandleOpen() { return false; }
    // Writes bytes through the trace handle's transport; the bytes written.
    virtual int traceHandleWrite(const quint8 *, int) { return 0; }

    // The installed glue, or null.
    static VornaGlue *instance();
    static void setInstance(VornaGlue *glue);
};
