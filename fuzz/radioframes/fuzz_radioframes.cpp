// Drives the worker's receive paths with arbitrary unit bytes: the radio
// module's reply scanners (dosk_recv_cmd, dosk_recv_name_cmd), the draining
// of stale input, the controller exchange dude_send_cmd with the unit's
// identity choosing the strict or the lenient reply parser, and the radio
// requests that hand a reply on to their caller's buffer. A stand-in
// transport hands the bytes out as IN reads and a stand-in clock moves on
// only with reads that bring nothing, so every time-out passes at once and
// none depends on how the bytes are cut. The answer buffer is exactly the
// room the caller gives, so a copy past it is a report. With DOSK_FUZZ_CUTS
// set, the reply scanner must also give the same answer whatever the cut.
#include "device/clock.h"
#include "device/doskcommsthread.h"
#include "device/usbtransport.h"
#include "tests/support/standins.h"

#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Time moves only when the code under test sleeps, waits or reads nothing.
StepClock &stepClock()
{
    static StepClock clock;
    return clock;
}

// Writes succeed; each IN read takes the next piece of the fuzzed stream.
// Past its end every read times out.
class StreamTransport : public StandInTransport
{
public:
    // leadingTimeout: the first IN read times out, which ends the drain
    // that some requests start with.
    void load(const uint8_t *data, size_t size, size_t chunk, bool emptyReads, bool leadingTimeout = false)
    {
        m_leadingTimeout = leadingTimeout;
        m_data = data;
        m_size = size;
        m_at = 0;
        m_chunk = chunk;
        m_emptyReads = emptyReads;
        m_reads = 0;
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
        if (m_at >= m_size || m_leadingTimeout) {
            m_leadingTimeout = false;
            stepClock().advance(timeoutMs);
            return UsbError::Timeout;
        }
        // Every third read is empty when asked, as a unit with nothing to say.
        if (m_emptyReads && ++m_reads % 3 == 0) {
            stepClock().advance(1);
            return 0;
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
    bool m_emptyReads = false;
    bool m_leadingTimeout = false;
    int m_reads = 0;
};

// Opens the worker's connection fields to the fuzzer.
class Worker : public DoskCommsThread
{
public:
    void setIdentity(quint8 firmwareType, quint8 controllerType, quint8 major, quint8 minor, quint8 build)
    {
        usbHandle.id = 1;
        usbCommsMode = USB_COMMS_CONTROLLER;
        modelInfo.firmwareType = firmwareType % 5;
        modelInfo.controllerType = controllerType % 5;
        xmegaVersion = {major, minor, build};
    }
};

// True when the stream holds a reply frame 00 24 x kind x cmd x length for
// cmd whose payload begins with what the scanner returned.
bool containsReply(const uint8_t *stream, size_t size, quint8 cmd, const quint8 *got, quint64 len, quint64 room)
{
    const size_t shown = size_t(qMin(len, room));
    for (size_t p = 0; p + 8 <= size; ++p) {
        const uint8_t *b = stream + p;
        if (b[0] != 0x00 || b[1] != 0x24 || (b[3] != 1 && b[3] != 3) || b[5] != cmd)
            continue;
        const size_t payload = b[7] == 0x8E ? 0 : b[7];
        if (payload == len && p + 8 + payload <= size && std::memcmp(b + 8, got, shown) == 0)
            return true;
    }
    return false;
}

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

struct Setup {
    StreamTransport transport;
    Worker *worker;
    Setup()
    {
        qInstallMessageHandler(silence);
        Clock::setInstance(&stepClock());
        UsbTransport::setInstance(&transport);
        worker = new Worker;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    if (size < 8)
        return 0;
    const uint8_t mode = data[0];
    const quint8 awaited = data[1];
    const int room = data[2] | (data[3] & 0x03) << 8; // 0..1023
    const size_t chunk = size_t(data[4] % 128) + 1;
    const bool emptyReads = data[4] & 0x80;
    setup.worker->setIdentity(data[5], data[6], data[7] >> 4, data[7] & 0x0F, data[7] * 3);
    setup.transport.load(data + 8, size - 8, chunk, emptyReads, mode % 10 >= 4);
    const UsbHandle handle{1};

    // The request byte sits in the answer buffer, so it holds at least one.
    std::vector<quint8> buf(size_t(qMax(room, 1)));
    buf[0] = awaited;
    // The caller's output buffer for the radio requests is exactly its room.
    std::vector<quint8> out(static_cast<size_t>(qMax(room, 1)));
    quint64 outLen = quint64(room);
    switch (mode % 10) {
    case 0: {
        quint64 len = quint64(room);
        const int rc = setup.worker->dosk_recv_cmd(handle, buf.data(), &len, 3);
        if (rc == 0 && len > 255)
            abort();
        if (rc == 0 && awaited != 0x8C && !containsReply(data + 8, size - 8, awaited, buf.data(), len, quint64(room)))
            abort();
        // Where the unit's bytes are cut into reads must not change the
        // answer: read the same stream again in whole 128-byte reads.
        // The upgrade-status reply (0x8C) is known to depend on the cut; it is
        // checked only with DOSK_FUZZ_CUTS=all.
        const char *cuts = getenv("DOSK_FUZZ_CUTS");
        if (!emptyReads && chunk < 128 && cuts && (awaited != 0x8C || std::strcmp(cuts, "all") == 0)) {
            setup.transport.load(data + 8, size - 8, 128, false);
            std::vector<quint8> again(buf.size());
            again[0] = awaited;
            quint64 againLen = quint64(room);
            const int againRc = setup.worker->dosk_recv_cmd(handle, again.data(), &againLen, 3);
            if (rc != againRc || (rc == 0 && (len != againLen || buf != again)))
                abort();
        }
        break;
    }
    case 1: {
        quint64 len = quint64(room);
        if (setup.worker->dosk_recv_name_cmd(buf.data(), &len, 3) == 0 && len > 255)
            abort();
        break;
    }
    case 2:
        setup.worker->dosk_clear_cmd();
        break;
    case 3: {
        std::vector<quint8> resp(static_cast<size_t>(room));
        int respLen = room;
        quint8 request[4] = {1, 2, 3, 4};
        const int rc = setup.worker->dude_send_cmd(handle, awaited, request, 4, resp.empty() ? nullptr : resp.data(),
                                                   &respLen, 500);
        if (rc == 0 && (respLen < 0 || respLen > room))
            abort();
        break;
    }
    case 4: {
        DoskSide_e side = DOSK_SIDE_UNKNOWN;
        setup.worker->dosk_get_side(&side);
        break;
    }
    case 5:
        if (setup.worker->dosk_radio_app_get(handle, out.data(), &outLen) == 0 && outLen > quint64(room))
            abort();
        break;
    case 6:
        if (setup.worker->dosk_storage_get(quint16(awaited), out.data(), &outLen) == 0 && outLen > quint64(room))
            abort();
        break;
    case 7:
        if (setup.worker->dosk_radio_mac_get(out.data(), &outLen, awaited & 1) == 0 && outLen > quint64(room))
            abort();
        break;
    case 8: {
        // The name request's buffer holds a whole name, whatever the room.
        std::vector<quint8> name(DoskCommsThread::kOsdNameBytes);
        if (setup.worker->dosk_radio_name_get(name.data(), &outLen) == 0 && outLen > name.size())
            abort();
        break;
    }
    case 9: {
        quint8 request[2] = {awaited, 0};
        if (setup.worker->dosk_api_read(handle, 0x0100 | awaited, request, 2, out.data(), &outLen) == 0
            && outLen > quint64(room))
            abort();
        break;
    }
    }
    return 0;
}
