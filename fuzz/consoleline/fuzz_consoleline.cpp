// Drives the maintenance console with arbitrary lines against arbitrary unit
// bytes: the line's parser, its number and list rules, and every reply the
// unit sends back into the console's buffers. A stand-in transport hands the
// rest of the input out as IN reads, and a stand-in clock moves on only with
// reads that bring nothing, so every time-out passes at once. A long storage
// range walk is ended by a stop of the worker after a few lines.
#include "device/clock.h"
#include "device/doskcommsthread.h"
#include "device/usbtransport.h"
#include "tests/support/standins.h"

#include <cstring>

namespace {

constexpr int kLinesBeforeStop = 16;

StepClock &stepClock()
{
    static StepClock clock;
    return clock;
}

// Writes succeed; each IN read takes the next piece of the stream, and past
// its end every read times out.
class StreamTransport : public StandInTransport
{
public:
    void load(const uint8_t *data, size_t size, size_t chunk)
    {
        m_data = data;
        m_size = size;
        m_at = 0;
        m_chunk = chunk;
    }
    int bulkTransfer(UsbHandle, quint8 endpoint, quint8 *data, int length, int *transferred,
                     unsigned int timeoutMs) override
    {
        if (transferred)
            *transferred = 0;
        if (!(endpoint & 0x80)) {
            if (transferred)
                *transferred = length;
            return 0;
        }
        if (m_at >= m_size) {
            stepClock().advance(timeoutMs);
            return UsbError::Timeout;
        }
        size_t n = qMin(m_chunk, m_size - m_at);
        n = qMin(n, size_t(qMax(0, length)));
        std::memcpy(data, m_data + m_at, n);
        m_at += n;
        if (transferred)
            *transferred = int(n);
        return 0;
    }

private:
    const uint8_t *m_data = nullptr;
    size_t m_size = 0;
    size_t m_at = 0;
    size_t m_chunk = 1;
};

class Worker : public DoskCommsThread
{
public:
    void prepare(bool radioMode, quint8 firmwareType, quint8 model)
    {
        usbHandle.id = 1;
        connected = true;
        usbCommsMode = radioMode ? USB_COMMS_RADIO : USB_COMMS_CONTROLLER;
        modelInfo.model = 2540 + model % 10;
        modelInfo.firmwareType = firmwareType % 5;
        xmegaVersion = {2, 29, 0};
        stopRequested = false;
        lines = 0;
    }
    void countLine()
    {
        if (++lines == kLinesBeforeStop) {
            QMutexLocker l(&mutex);
            stopRequested = true;
        }
    }
    int lines = 0;
};

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

struct Setup
{
    StreamTransport transport;
    Worker *worker;
    Setup()
    {
        qInstallMessageHandler(silence);
        Clock::setInstance(&stepClock());
        UsbTransport::setInstance(&transport);
        worker = new Worker;
        QObject::connect(worker, &DoskCommsThread::sendDebugOutput, worker, [w = worker] { w->countLine(); },
                         Qt::DirectConnection);
    }
};

} // namespace

// Input: flags, firmware type, model digit, chunk size, line length, the
// line (UTF-8), then the unit's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    if (size < 5)
        return 0;
    const bool radioMode = data[0] & 1;
    const size_t chunk = size_t(data[3] % 80) + 1;
    const size_t lineLength = qMin<size_t>(data[4], size - 5);
    QString line = QString::fromUtf8(reinterpret_cast<const char *>(data + 5), int(lineLength));
    setup.worker->prepare(radioMode, data[1], data[2]);
    setup.transport.load(data + 5 + lineLength, size - 5 - lineLength, chunk);
    if (radioMode)
        setup.worker->doskSendStringCommand(line);
    else
        setup.worker->sendStringCommand(line);
    return 0;
}
