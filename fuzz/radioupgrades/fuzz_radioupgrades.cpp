// Drives the radio upgrades with arbitrary package bytes: the Intel HEX
// record reader and the application upload (dosk_update_app_array), the
// storage script interpreter (dosk_radio_storage_write_ini_string) and the
// MAC image's layout check and pull (dosk_update_mac_array). A stand-in
// radio answers every frame at once; for the MAC pull it asks for data in
// sizes taken from the input. Time moves only when the code waits, so every
// time-out passes at once. The image is a buffer of exactly its size, so a
// read past it is a report.
#include "device/clock.h"
#include "device/doskcommsthread.h"
#include "device/radiohex.h"
#include "device/radiomac.h"
#include "device/radioscript.h"
#include "device/usbtransport.h"
#include "tests/support/standins.h"

#include <QQueue>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

StepClock &stepClock()
{
    static StepClock clock;
    return clock;
}

QByteArray reply(quint8 cmd, const QByteArray &payload)
{
    QByteArray f("\x00\x24\x01\x01\x00", 5);
    f.append(char(cmd));
    f.append('\0');
    f.append(char(quint8(payload.size())));
    return f + payload;
}

// A radio that answers every request frame at once; after the MAC start
// and after each raw answer it asks for the next size of its list.
class StandInRadio : public StandInTransport
{
public:
    void load(const uint8_t *sizes, size_t count, QByteArray version)
    {
        m_in.clear();
        m_sizes = sizes;
        m_count = count;
        m_at = 0;
        m_version = version;
    }
    int bulkTransfer(UsbHandle, quint8 endpoint, quint8 *data, int length, int *transferred,
                     unsigned int timeoutMs) override
    {
        if (transferred)
            *transferred = 0;
        if (!(endpoint & 0x80)) {
            if (length > 0 && !data)
                abort();
            written(data, length);
            if (transferred)
                *transferred = length;
            return 0;
        }
        if (m_in.isEmpty()) {
            stepClock().advance(timeoutMs);
            return UsbError::Timeout;
        }
        QByteArray head = m_in.dequeue();
        const int n = qMin(length, head.size());
        std::memcpy(data, head.constData(), size_t(n));
        if (n < head.size())
            m_in.prepend(head.mid(n));
        if (transferred)
            *transferred = n;
        return 0;
    }

private:
    void written(const quint8 *data, int length)
    {
        const bool frame = length >= 5 && data[0] == 0xAA && data[1] == 0xBB && data[3] + 5 == length;
        if (!frame) {
            // A raw MAC answer (or a zero-length packet after 64 bytes).
            if (length > 0 || m_pulling)
                nextRequest();
            return;
        }
        const quint8 cmd = data[2];
        switch (cmd) {
        case 0x7A:
            m_in.enqueue(reply(cmd, QByteArray(1, char(m_version.isEmpty() ? 1 : (quint8(m_version[0]) & 1) + 1))));
            break;
        case 0x8D:
            m_in.enqueue(reply(cmd, m_version));
            break;
        case 0x8C:
            m_in.enqueue(reply(cmd, QByteArray(1, '\0')) + reply(0x93, QByteArray(1, '\0')));
            break;
        case 0xD2:
            m_in.enqueue(reply(cmd, m_version));
            break;
        case 0x7B:
            m_pulling = true;
            m_in.enqueue(reply(0xF5, QByteArray()));
            nextRequest();
            break;
        default:
            m_in.enqueue(reply(cmd, QByteArray()));
            break;
        }
    }
    void nextRequest()
    {
        if (m_at + 2 > m_count) {
            m_pulling = false;
            return;
        }
        m_in.enqueue(reply(0xE3, QByteArray(reinterpret_cast<const char *>(m_sizes + m_at), 2)));
        m_at += 2;
    }

    QQueue<QByteArray> m_in;
    const uint8_t *m_sizes = nullptr;
    size_t m_count = 0;
    size_t m_at = 0;
    bool m_pulling = false;
    QByteArray m_version;
};

class Worker : public DoskCommsThread
{
public:
    using DoskCommsThread::dosk_radio_storage_write_ini_string;
    void setUp()
    {
        usbHandle.id = 1;
        connected = true;
        usbCommsMode = USB_COMMS_CONTROLLER;
        upgradeRequestMask = UPGRADE_RADIO_APP | UPGRADE_RADIO_MAC | UPGRADE_RADIO_STORAGE;
    }
};

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

struct Setup
{
    StandInRadio radio;
    Worker *worker;
    Setup()
    {
        qInstallMessageHandler(silence);
        Clock::setInstance(&stepClock());
        UsbTransport::setInstance(&radio);
        worker = new Worker;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    if (size < 4)
        return 0;
    const uint8_t mode = data[0] % 3;
    const QByteArray version(reinterpret_cast<const char *>(data + 1), 1 + data[1] % 3);
    // The rest: the image or script; for the MAC pull led by data[2] % 32
    // request sizes.
    const uint8_t *body = data + 4;
    const size_t bodySize = size - 4;
    setup.worker->setUp();
    switch (mode) {
    case 0: {
        // The image in a buffer of its own size.
        std::vector<unsigned char> image(body, body + bodySize);
        const char *text = reinterpret_cast<const char *>(image.data());
        const bool accepted = RadioHex::checkImage(text, qint64(image.size()), 0);
        RadioHex::LineWalker walker(text, qint64(image.size()));
        const char *line = nullptr;
        int length = 0;
        RadioHex::Record record;
        while (walker.next(&line, &length)) {
            if (RadioHex::parseRecord(line, length, &record)
                && (record.count > RadioHex::kMaxDataBytes || record.type == RadioHex::kExtendedSegment))
                abort();
        }
        setup.radio.load(nullptr, 0, version);
        const int rc = setup.worker->dosk_update_app_array(image.data(), unsigned(image.size()));
        if (rc == 0 && !accepted)
            abort();
        break;
    }
    case 1: {
        QString script = QString::fromLatin1(reinterpret_cast<const char *>(body), int(bodySize));
        const QVector<RadioScriptLine> lines = parseRadioScript(script, true);
        if (lines.isEmpty())
            abort();
        setup.radio.load(nullptr, 0, version);
        setup.worker->dosk_radio_storage_write_ini_string(script);
        break;
    }
    case 2: {
        const size_t requests = qMin<size_t>(2 * (data[2] % 32), bodySize);
        std::vector<unsigned char> image(body + requests, body + bodySize);
        RadioMacLayout layout;
        const bool fits = radioMacLayout(image.data(), qint64(image.size()), 1, &layout);
        if (fits && (layout.sectionOffset + layout.sectionLength > qint64(image.size())
                     || layout.daemonBodyOffset + layout.daemonBodyLength != qint64(image.size())))
            abort();
        setup.radio.load(body, requests, version);
        setup.worker->dosk_update_mac_array(image.data(), unsigned(image.size()));
        break;
    }
    }
    return 0;
}
