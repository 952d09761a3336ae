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

    // The installed glue, or null.
    static VornaGlue *instance();
    static void setInstance(VornaGlue *glue);
};
