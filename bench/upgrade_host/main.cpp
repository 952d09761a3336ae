// Times a 16 MiB FPGA upload through the simulated unit, which answers every
// command at once, and again through a bare transport that only echoes a
// status reply, so that the host's own cost (framing, packets, the reply
// parser, progress and the cancel test) shows without the simulator's
// bookkeeping. Also prints the protocol's payload efficiency.
#include "device/doskcommsthread.h"
#include "device/dudeframe.h"
#include "sim/simulatedbus.h"
#include "sim/simupgrades.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstring>
#include <memory>

namespace {

constexpr int kImageBytes = 16 * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kRuns = 3;

// Makes these members public so that identify and the timing functions can set up a worker
// directly, without a connection sequence.
class BenchWorker : public DoskCommsThread
{
public:
    using DoskCommsThread::connected;
    using DoskCommsThread::modelInfo;
    using DoskCommsThread::upgradeRequestMask;
    using DoskCommsThread::usbCommsMode;
    using DoskCommsThread::usbHandle;
    using DoskCommsThread::xmegaVersion;
};

// Answers each complete command frame with an accepted status, nothing more.
class EchoTransport : public UsbTransport
{
public:
    explicit EchoTransport(int packetBytes)
        : m_packetBytes(packetBytes)
    {
    }
    int init() override { return 0; }
    void exit() override {}
    int enumerate(QVector<UsbDeviceInfo> *) override { return 0; }
    // Not needed here: hostOnly gives the worker a handle itself, and the transfers ignore its
    // value.
    int open(const UsbDeviceInfo &, UsbHandle *) override { return UsbError::NotSupported; }
    void close(UsbHandle) override {}
    int kernelDriverActive(UsbHandle, int) override { return 0; }
    int detachKernelDriver(UsbHandle, int) override { return 0; }
    int claimInterface(UsbHandle, int) override { return 0; }
    int releaseInterface(UsbHandle, int) override { return 0; }
    int resetDevice(UsbHandle) override { return 0; }
    int bulkTransfer(UsbHandle, quint8 endpoint, quint8 *data, int length, int *transferred,
                     unsigned int) override
    {
        // The top bit of a USB endpoint address marks the direction towards the host, so this is a
        // read. It hands over the waiting reply once; with nothing waiting it reports a timeout at
        // once instead of blocking.
        if (endpoint & 0x80) {
            const int n = qMin(length, m_pending);
            memcpy(data, m_reply, size_t(n));
            m_pending = 0;
            if (transferred)
                *transferred = n;
            return n > 0 ? 0 : UsbError::Timeout;
        }
        // The command byte sits at offset 2 of a frame's first packet. Later packets of the same
        // frame carry payload there, so they must not change m_cmd.
        if (m_atFrameStart && length >= 3)
            m_cmd = data[2];
        // A transfer shorter than a packet ends the frame. With 64-byte packets, transfers of 64
        // and 10 bytes bring one reply, after the second. A frame that fills its last packet
        // exactly, such as 57 + 7 bytes, ends only with a shorter transfer after it, and an empty
        // one counts.
        m_atFrameStart = length < m_packetBytes;
        if (m_atFrameStart) {
            const quint8 reply[] = {DudeFrame::kMagic0, DudeFrame::kMagic1, m_cmd, 0, 1, 0, 0, 0};
            memcpy(m_reply, reply, sizeof reply);
            m_pending = sizeof reply;
        }
        m_outBytes += length;
        if (transferred)
            *transferred = length;
        return 0;
    }
    HidHandle hidOpen(quint16, quint16) override { return HidHandle{}; }
    int hidWrite(HidHandle, const quint8 *, std::size_t) override { return -1; }
    int hidRead(HidHandle, quint8 *, std::size_t, int) override { return -1; }
    void hidClose(HidHandle) override {}

    qint64 m_outBytes = 0;

private:
    int m_packetBytes;
    bool m_atFrameStart = true;
    quint8 m_cmd = 0;
    quint8 m_reply[8] = {};
    int m_pending = 0;
};

// Puts the worker in the state of a connected unit with an FPGA upgrade requested. The serial
// number is model times 100000 plus 42, 254100042, in line with the unit that runOnce adds. The
// controller type and version follow largePackets and must agree with the packet size of the
// transport in use.
void identify(BenchWorker &worker, bool largePackets)
{
    worker.connected = true;
    worker.usbCommsMode = USB_COMMS_CONTROLLER;
    worker.modelInfo.model = 2541;
    worker.modelInfo.serialNumber = 2541u * 100000u + 42u;
    worker.modelInfo.controllerType = largePackets ? DOSK_CONTROLLER_LPC55 : DOSK_CONTROLLER_MK22_512KB;
    worker.modelInfo.firmwareType = DOSK_FIRMWARE_FPGA_BB3;
    worker.xmegaVersion = largePackets ? XmegaVer{2, 34, 1} : XmegaVer{2, 40, 1};
    worker.upgradeRequestMask = UPGRADE_FPGA;
}

// Milliseconds of the upload through the echoing transport.
double hostOnly(bool largePackets, const QByteArray &image)
{
    EchoTransport echo(largePackets ? 512 : 64);
    // The transport is a local object, so it has to be uninstalled before this function returns.
    // The worker lives in the inner scope and is gone before that happens.
    UsbTransport::setInstance(&echo);
    double ms;
    {
        BenchWorker worker;
        identify(worker, largePackets);
        worker.usbHandle = UsbHandle{1};
        QElapsedTimer t;
        t.start();
        if (worker.dude_fpga_upgrade(image.constData(), image.size()) != 0)
            qFatal("the upload failed");
        // Covers the upload alone, not the worker's construction or destruction.
        ms = t.nsecsElapsed() / 1e6;
    }
    UsbTransport::setInstance(nullptr);
    return ms;
}

struct Result
{
    double uploadMs = 0;
    double hostMs = 0;
    qint64 outBytes = 0;
    qint64 inBytes = 0;
    int commands = 0;
};

// Uploads once through the simulated unit and collects the traffic figures. The hostMs field stays
// 0 here; main fills it from hostOnly.
Result runOnce(bool largePackets, const QByteArray &image)
{
    SimulatedBus bus;
    UsbTransport::setInstance(&bus);
    auto unit = bus.addUnit(2541, 42);
    SimUpgrades sim(unit);
    // Without this the unit keeps its default controller and packet size, which serve the
    // small-packet case.
    if (largePackets) {
        unit->setControllerInfo(DOSK_CONTROLLER_LPC55, DOSK_FIRMWARE_FPGA_BB3);
        unit->setPacketSize(512);
    }
    bus.init();
    QVector<UsbDeviceInfo> devices;
    bus.enumerate(&devices);
    UsbHandle h;
    bus.open(devices.first(), &h);
    bus.claimInterface(h, 1);

    Result r;
    {
        BenchWorker worker;
        identify(worker, largePackets);
        worker.usbHandle = h;

        QElapsedTimer t;
        t.start();
        const int rc = worker.dude_fpga_upgrade(image.constData(), image.size());
        r.uploadMs = t.nsecsElapsed() / 1e6;
        // A zero return is not enough: the image the unit received must also equal the one sent,
        // byte for byte.
        if (rc != 0 || sim.upload(SimUpgrades::Component::Fpga).image != image)
            qFatal("the upload failed");
    }

    const QList<QByteArray> packets = unit->packets();
    for (const QByteArray &p : packets)
        r.outBytes += p.size();
    r.commands = unit->commands().size();
    // Each command is answered by one frame of 7 bytes around its 1 status byte.
    r.inBytes = qint64(r.commands) * (DudeFrame::kFrameOverheadBytes + 1);

    bus.close(h);
    UsbTransport::setInstance(nullptr);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The process id gives each running benchmark a key of its own.
    DoskCommsThread::setSharedStampKey(QStringLiteral("bench-upgrade-host-%1").arg(QCoreApplication::applicationPid()));
    QByteArray image(kImageBytes, '\0');
    // Values stay within 0 to 127 and repeat every 128 bytes; index 4 gives 131 & 127 = 3.
    for (int i = 0; i < kImageBytes; ++i)
        image[i] = char((i * 31 + 7) & 0x7F);

    QTextStream out(stdout);
    out << "FPGA upload of " << kImageBytes / (1024 * 1024) << " MiB through the simulated unit, best of " << kRuns
        << " runs\n";
    for (bool large : {false, true}) {
        Result best;
        for (int i = 0; i < kRuns; ++i) {
            Result r = runOnce(large, image);
            r.hostMs = hostOnly(large, image);
            // The run with the lowest host cost is kept whole. Its simulator time therefore
            // belongs to that same run and need not be the lowest one seen.
            if (i == 0 || r.hostMs < best.hostMs)
                best = r;
        }
        const double mib = kImageBytes / kMiB;
        out << (large ? "505-byte pieces (512-byte packets)" : "57-byte pieces (64-byte packets)") << ":\n";
        out << "  commands              " << best.commands << "\n";
        out << "  through the simulator " << QString::number(best.uploadMs / mib, 'f', 2) << " ms per MiB\n";
        out << "  host cost             " << QString::number(best.hostMs / mib, 'f', 2)
            << " ms per MiB (aim: under 20)\n";
        out << "  bytes out / in        " << best.outBytes << " / " << best.inBytes << "\n";
        // Both directions count as wire bytes. A full small piece costs 64 bytes out and 8 in, so
        // 57 / 72 or about 79 % is the most to expect; a large one gives 505 / 520, about 97 %.
        out << "  payload efficiency    "
            << QString::number(100.0 * kImageBytes / double(best.outBytes + best.inBytes), 'f', 1)
            << " % (image bytes / bytes on the wire)\n";
        out.flush();
    }
    return 0;
}
