// Times the radio application upload of images of 256 KiB and 2 MiB in
// 16-byte records through a transport that acknowledges every frame at once,
// so the host's own cost per record shows (record reading, framing, the
// reply scanner, progress and the cancel test). The cost per record must not
// grow with the image.
#include "device/clock.h"
#include "device/doskcommsthread.h"
#include "support/radioimages.h"
#include "support/standins.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstring>

namespace {

constexpr int kRecordBytes = 16;
constexpr int kSmallBytes = 256 * 1024;
constexpr int kLargeBytes = 2 * 1024 * 1024;
constexpr int kRuns = 3;

// Answers each radio frame with its reply in the next read.
class EchoTransport : public StandInTransport
{
public:
    int bulkTransfer(UsbHandle, quint8 endpoint, quint8 *data, int length, int *transferred, unsigned int) override
    {
        *transferred = 0;
        if (endpoint & 0x80) {
            if (m_pending == 0)
                return UsbError::Timeout;
            const int n = qMin(length, m_pending);
            memcpy(data, m_reply, size_t(n));
            m_pending = 0;
            *transferred = n;
            return 0;
        }
        *transferred = length;
        if (length < 5 || data[0] != 0xAA)
            return 0;
        const quint8 cmd = data[2];
        switch (cmd) {
        case 0x7A: // side
            m_pending = frame(m_reply, cmd, "\x01", 1);
            break;
        case 0x8D: // bootloader version: current, no refresh
            m_pending = frame(m_reply, cmd, "\x02\x00\x06", 3);
            break;
        case 0x8C: // erase, and its end in the same read
            m_pending = frame(m_reply, cmd, "\x00", 1);
            m_pending += frame(m_reply + m_pending, 0x93, "\x00", 1);
            break;
        default:
            m_pending = frame(m_reply, cmd, "", 0);
            break;
        }
        return 0;
    }

private:
    static int frame(quint8 *out, quint8 cmd, const char *payload, int n)
    {
        const quint8 head[8] = {0x00, 0x24, 0x01, 0x01, 0x00, cmd, 0x00, quint8(n)};
        memcpy(out, head, 8);
        memcpy(out + 8, payload, size_t(n));
        return 8 + n;
    }
    quint8 m_reply[64] = {};
    int m_pending = 0;
};

class BenchWorker : public DoskCommsThread
{
public:
    void open()
    {
        usbHandle.id = 1;
        connected = true;
        usbCommsMode = USB_COMMS_CONTROLLER;
        upgradeRequestMask = UPGRADE_RADIO_APP;
    }
};

// Microseconds per record of the fastest of kRuns uploads.
double perRecordUs(BenchWorker &worker, int dataBytes)
{
    QByteArray data(dataBytes, '\0');
    for (int i = 0; i < dataBytes; ++i)
        data[i] = char(i * 31 + (i >> 9));
    const QByteArray image = RadioImages::hexImage(0x08010000, data, kRecordBytes);
    const int records = dataBytes / kRecordBytes;
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        const int rc = worker.dosk_update_app_array(reinterpret_cast<const unsigned char *>(image.constData()),
                                                    unsigned(image.size()));
        const double us = double(t.nsecsElapsed()) / 1000.0 / records;
        if (rc != 0)
            qFatal("upload failed");
        best = qMin(best, us);
    }
    return best;
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtFatalMsg)
        fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    StepClock clock;
    EchoTransport echo;
    Clock::setInstance(&clock);
    UsbTransport::setInstance(&echo);
    BenchWorker worker;
    worker.open();
    const double small = perRecordUs(worker, kSmallBytes);
    const double large = perRecordUs(worker, kLargeBytes);
    QTextStream(stdout) << QStringLiteral("per record: %1 us (256 KiB), %2 us (2 MiB); growth %3 x\n")
                               .arg(small, 0, 'f', 2)
                               .arg(large, 0, 'f', 2)
                               .arg(large / small, 0, 'f', 2);
    UsbTransport::setInstance(nullptr);
    Clock::setInstance(nullptr);
    return 0;
}
