// Times the write and the read-back of a file system of 30 LUT presets of
// 19652 bytes on a Vorna unit: through a bare transport that keeps a flat
// flash and answers each command frame at once, so that the host's own cost
// (framing, packets, the reply parser, the checks) shows, and through the
// simulated unit with its simulated flash. Also prints the payload
// efficiency (file system bytes / bytes on the wire).
#include "colour/flashfilesystem.h"
#include "device/doskcommsthread.h"
#include "device/dudeframe.h"
#include "support/standins.h"
#include "sim/simflash.h"
#include "sim/simulatedbus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

constexpr quint32 kFlashEnd = 32 * 1024 * 1024;
constexpr quint32 kFilesStart = 0x1000000;
constexpr int kPresets = 30;
constexpr quint32 kPresetBytes = 19652;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kRuns = 3;
constexpr int kBlockBytes = 64;
constexpr quint8 kDirectLoadMode = 3;
constexpr int kLiveLutGrid = 33;

class BenchWorker : public DoskCommsThread
{
public:
    void identify(UsbHandle handle)
    {
        connected = true;
        usbCommsMode = USB_COMMS_CONTROLLER;
        modelInfo.model = 2511;
        modelInfo.serialNumber = 2511u * 100000u + 42u;
        modelInfo.controllerType = DOSK_CONTROLLER_MK22_512KB;
        modelInfo.firmwareType = DOSK_FIRMWARE_FPGA_BB3;
        xmegaVersion = XmegaVer{2, 40, 1};
        usbHandle = handle;
    }
};

// A flat flash behind the flash commands; every other command gets a status.
class EchoFlash : public StandInTransport
{
public:
    EchoFlash()
        : m_flash(kFlashEnd, 0xFF)
    {
    }
    int bulkTransfer(UsbHandle, quint8 endpoint, quint8 *data, int length, int *transferred, unsigned int) override
    {
        if (endpoint & 0x80) {
            const int n = qMin(length, m_replyBytes);
            memcpy(data, m_reply, size_t(n));
            m_replyBytes = 0;
            inBytes += n;
            if (transferred)
                *transferred = n;
            return n > 0 ? 0 : UsbError::Timeout;
        }
        outBytes += length;
        memcpy(m_frame + m_frameBytes, data, size_t(qMin(length, int(sizeof m_frame) - m_frameBytes)));
        m_frameBytes = qMin(m_frameBytes + length, int(sizeof m_frame));
        // A short packet ends the transfer.
        if (length < DudeFrame::kSmallPacketBytes) {
            answer();
            m_frameBytes = 0;
        }
        if (transferred)
            *transferred = length;
        return 0;
    }

    qint64 outBytes = 0;
    qint64 inBytes = 0;

private:
    void answer()
    {
        const quint8 cmd = m_frame[2];
        const int n = m_frame[3] << 8 | m_frame[4];
        const quint8 *d = m_frame + DudeFrame::kHeaderBytes;
        int payload = 1;
        quint8 *out = m_reply + DudeFrame::kHeaderBytes;
        out[0] = 0;
        switch (cmd) {
        case 0x55: {
            const quint32 at = qFromBigEndian<quint32>(d);
            memcpy(out, m_flash.data() + at, kBlockBytes);
            payload = kBlockBytes;
            break;
        }
        case 0x51:
            m_writeAt = qFromBigEndian<quint32>(d);
            break;
        case 0x52:
            memcpy(m_flash.data() + m_writeAt, d, size_t(n));
            m_writeAt += quint32(n);
            break;
        case 0x54:
        case 0x56:
            payload = 0;
            break;
        case 0x6A:
            out[0] = kDirectLoadMode;
            break;
        }
        m_reply[0] = DudeFrame::kMagic0;
        m_reply[1] = DudeFrame::kMagic1;
        m_reply[2] = cmd;
        m_reply[3] = 0;
        m_reply[4] = quint8(payload);
        out[payload] = 0;
        out[payload + 1] = 0;
        m_replyBytes = payload + DudeFrame::kFrameOverheadBytes;
    }

    std::vector<quint8> m_flash;
    quint32 m_writeAt = 0;
    quint8 m_frame[256] = {};
    int m_frameBytes = 0;
    quint8 m_reply[128] = {};
    int m_replyBytes = 0;
};

struct Figures
{
    double writeMs = 0;
    double readMs = 0;
    qint64 writeWire = 0;
    qint64 readWire = 0;
};

qint64 fileSystemBytes(const flashfilesystem &fs)
{
    return fs.partitionTable.size() + fs.directoryTable.size() + fs.filesData.size();
}

void check(bool ok, const char *what)
{
    if (!ok)
        qFatal("%s", what);
}

// Runs measure with a worker on the echo transport.
template <typename Measure>
Figures withEchoWorker(Measure measure)
{
    EchoFlash echo;
    UsbTransport::setInstance(&echo);
    Figures r;
    {
        BenchWorker worker;
        worker.identify(UsbHandle{1});
        measure(worker, echo, r);
    }
    UsbTransport::setInstance(nullptr);
    return r;
}

Figures throughEcho(flashfilesystem &fs)
{
    return withEchoWorker([&fs](BenchWorker &worker, EchoFlash &echo, Figures &r) {
        QElapsedTimer t;
        t.start();
        check(worker.dude_write_flash_filesystem(&fs) == 0, "the write failed");
        r.writeMs = t.nsecsElapsed() / 1e6;
        r.writeWire = echo.outBytes + echo.inBytes;
        echo.outBytes = echo.inBytes = 0;
        flashfilesystem back;
        t.restart();
        check(worker.dude_read_flash_filesystem(&back, false) == 0 && back.filesData == fs.filesData, "the read failed");
        r.readMs = t.nsecsElapsed() / 1e6;
        r.readWire = echo.outBytes + echo.inBytes;
    });
}

// The live upload of a 33-point direct-load image (152592 bytes in 57-byte
// pieces): host time and bytes on the wire.
Figures liveLutThroughEcho(flashfilesystem &fs)
{
    return withEchoWorker([&fs](BenchWorker &worker, EchoFlash &echo, Figures &r) {
        QElapsedTimer t;
        t.start();
        check(worker.dude_upload_LUT(&fs) == 0 && fs.lutWorkBuffer->byteCount() == kLutDataBytes,
              "the live LUT upload failed");
        r.writeMs = t.nsecsElapsed() / 1e6;
        r.writeWire = echo.outBytes + echo.inBytes;
    });
}

Figures throughSimulator(flashfilesystem &fs)
{
    SimulatedBus bus;
    UsbTransport::setInstance(&bus);
    auto unit = bus.addUnit(2511, 42);
    SimFlash flash(unit, kFlashEnd);
    bus.init();
    QVector<UsbDeviceInfo> devices;
    bus.enumerate(&devices);
    UsbHandle h;
    bus.open(devices.first(), &h);
    bus.claimInterface(h, 1);
    Figures r;
    {
        BenchWorker worker;
        worker.identify(h);
        QElapsedTimer t;
        t.start();
        check(worker.dude_write_flash_filesystem(&fs) == 0, "the write failed");
        r.writeMs = t.nsecsElapsed() / 1e6;
        flashfilesystem back;
        t.restart();
        check(worker.dude_read_flash_filesystem(&back, false) == 0 && back.filesData == fs.filesData, "the read failed");
        r.readMs = t.nsecsElapsed() / 1e6;
    }
    bus.close(h);
    UsbTransport::setInstance(nullptr);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DoskCommsThread::setSharedStampKey(QStringLiteral("bench-flash-transfer-%1").arg(QCoreApplication::applicationPid()));
    flashfilesystem fs;
    SimFlash::buildLuts(fs, kFlashEnd, kFilesStart, kPresets, kPresetBytes);

    Figures echo;
    Figures sim;
    for (int i = 0; i < kRuns; ++i) {
        const Figures e = throughEcho(fs);
        if (i == 0 || e.writeMs + e.readMs < echo.writeMs + echo.readMs)
            echo = e;
        const Figures s = throughSimulator(fs);
        if (i == 0 || s.writeMs + s.readMs < sim.writeMs + sim.readMs)
            sim = s;
    }
    flashfilesystem live;
    live.hwLutGridSize = kLiveLutGrid;
    for (int i = 0; i < kLiveLutGrid * kLiveLutGrid * kLiveLutGrid * 4; ++i)
        live.lutWorkBuffer->lutWords()[i] = quint8(i % 251);
    Figures lut;
    for (int i = 0; i < kRuns; ++i) {
        const Figures e = liveLutThroughEcho(live);
        if (i == 0 || e.writeMs < lut.writeMs)
            lut = e;
    }
    const double bytes = double(fileSystemBytes(fs));
    const double mib = bytes / kMiB;
    QTextStream out(stdout);
    out << "File system of " << kPresets << " LUT presets of " << kPresetBytes << " bytes (" << qint64(bytes)
        << " bytes), best of " << kRuns << " runs; aim: under 20 ms per MiB each way\n";
    out << "file system write: host cost " << QString::number(echo.writeMs / mib, 'f', 2)
        << " ms per MiB, payload efficiency " << QString::number(100.0 * bytes / double(echo.writeWire), 'f', 1)
        << " %\n";
    out << "file system read: host cost " << QString::number(echo.readMs / mib, 'f', 2)
        << " ms per MiB, payload efficiency " << QString::number(100.0 * bytes / double(echo.readWire), 'f', 1)
        << " %\n";
    out << "through the simulated unit: write " << QString::number(sim.writeMs / mib, 'f', 2) << " ms per MiB, read "
        << QString::number(sim.readMs / mib, 'f', 2) << " ms per MiB\n";
    const double lutMib = double(kLutDataBytes) / kMiB;
    out << "live LUT upload: host cost " << QString::number(lut.writeMs / lutMib, 'f', 2)
        << " ms per MiB, payload efficiency "
        << QString::number(100.0 * double(kLutDataBytes) / double(lut.writeWire), 'f', 1) << " %\n";
    return 0;
}
