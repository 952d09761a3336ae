// The glue as the worker's VornaGlue.
#include "radio/vorna_glue.h"

#include "device/vornaglue.h"

namespace {

// Turns an empty path into null, which the glue takes as no trace definitions or, for the upgrade,
// as no firmware file (code 20). The pointer belongs to the byte array and is valid only while
// that array lives unchanged.
const char *pathOrNull(const QByteArray &path)
{
    return path.isEmpty() ? nullptr : path.constData();
}

// Forwards the worker's virtual calls to the free functions. The leading :: is needed because the
// methods hide functions of the same name; without it vorna_get_side would call itself without
// end.
class RadioGlue : public VornaGlue
{
public:
    int vorna_get_version(UsbHandle handle, quint8 *bytes, int *count) override
    {
        return ::vorna_get_version(handle, bytes, count);
    }
    int vorna_get_side(UsbHandle handle, int *side) override { return ::vorna_get_side(handle, side); }
    int vorna_write_cmd(UsbHandle handle, quint16 id, const quint8 *data, quint64 len, const QByteArray &app,
                        const QByteArray &mac) override
    {
        return ::vorna_write_cmd(handle, id, data, len, pathOrNull(app), pathOrNull(mac));
    }
    int vorna_read_cmd(UsbHandle handle, quint16 id, const quint8 *data, quint64 len, quint8 *out, quint64 *outLen,
                       const QByteArray &app, const QByteArray &mac) override
    {
        return ::vorna_read_cmd(handle, id, data, len, out, outLen, pathOrNull(app), pathOrNull(mac));
    }
    int vorna_WaitForDeviceRestart(UsbHandle handle) override { return ::vorna_WaitForDeviceRestart(handle); }
    int vorna_set_trace_mode(UsbHandle handle, bool on, const QByteArray &app, const QByteArray &mac) override
    {
        return ::vorna_set_trace_mode(handle, on, pathOrNull(app), pathOrNull(mac));
    }
    int vorna_upgrade_all(UsbHandle handle, const QByteArray &rir, const QByteArray &app, const QByteArray &mac,
                          int *code) override
    {
        return ::vorna_upgrade_all(handle, pathOrNull(rir), pathOrNull(app), pathOrNull(mac), code);
    }
    // With tracing off this passes null and does nothing; temporary handles end inside their own
    // call.
    void vorna_shutdown() override { ::vorna_shutdown(vorna_trace_handle()); }
    bool traceHandleOpen() override { return vorna_trace_handle() != nullptr; }
    int traceHandleWrite(const quint8 *data, int size) override
    {
        VornaHandle *handle = vorna_trace_handle();
        // A negative size is refused here because as size_t it would become a huge length.
        if (!handle || !handle->transport || size < 0)
            return 0;
        return handle->transport->Write(data, size_t(size));
    }
};

} // namespace

void vorna_install_glue()
{
    // Static, so the registered address stays valid after this function returns.
    static RadioGlue glue;
    VornaGlue::setInstance(&glue);
}
