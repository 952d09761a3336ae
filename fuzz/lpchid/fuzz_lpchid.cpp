// Drives the LPC55 ROM bootloader client with arbitrary answers: the
// identity read, an image write and the restart. A stand-in transport opens
// the bootloader at once, takes every report written, and hands out the
// fuzzed bytes as HID reads whose lengths the input chooses (a length byte,
// then that many bytes); past the end every read times out.
#include "device/clock.h"
#include "device/lpchid.h"
#include "device/usbtransport.h"
#include "tests/support/standins.h"

#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class HidStream : public UsbTransport
{
public:
    void load(const uint8_t *data, size_t size)
    {
        m_data = data;
        m_size = size;
        m_at = 0;
        m_open = 0;
    }
    int openCount() const { return m_open; }

    int init() override { return 0; }
    void exit() override {}
    int enumerate(QVector<UsbDeviceInfo> *) override { return 0; }
    int open(const UsbDeviceInfo &, UsbHandle *) override { return UsbError::NotSupported; }
    void close(UsbHandle) override {}
    int kernelDriverActive(UsbHandle, int) override { return 0; }
    int detachKernelDriver(UsbHandle, int) override { return 0; }
    int claimInterface(UsbHandle, int) override { return 0; }
    int releaseInterface(UsbHandle, int) override { return 0; }
    int resetDevice(UsbHandle) override { return 0; }
    int bulkTransfer(UsbHandle, quint8, quint8 *, int, int *transferred, unsigned int) override
    {
        if (transferred)
            *transferred = 0;
        return UsbError::NotSupported;
    }

    HidHandle hidOpen(quint16, quint16) override
    {
        ++m_open;
        return HidHandle{7};
    }
    int hidWrite(HidHandle handle, const quint8 *data, std::size_t length) override
    {
        if (handle.id != 7 || !data)
            return -1;
        return int(length);
    }
    int hidRead(HidHandle handle, quint8 *data, std::size_t length, int) override
    {
        if (handle.id != 7 || m_at >= m_size)
            return 0;
        const uint8_t want = m_data[m_at++];
        // 0xFF is a read error, as a pulled cable gives.
        if (want == 0xFF)
            return -1;
        size_t n = qMin<size_t>(want % (LpcHid::kReportBytes + 1), m_size - m_at);
        n = qMin(n, length);
        std::memcpy(data, m_data + m_at, n);
        m_at += n;
        return int(n);
    }
    void hidClose(HidHandle) override { --m_open; }

private:
    const uint8_t *m_data = nullptr;
    size_t m_size = 0;
    size_t m_at = 0;
    int m_open = 0;
};

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

struct Setup {
    StepClock clock;
    HidStream transport;
    Setup()
    {
        qInstallMessageHandler(silence);
        Clock::setInstance(&clock);
        UsbTransport::setInstance(&transport);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    if (size < 2)
        return 0;
    setup.transport.load(data + 2, size - 2);
    switch (data[0] % 4) {
    case 0: {
        DoskModelInfo info;
        info.model = 0x1234;
        LpcHid::lpcHid_readDeviceInfo(&info);
        break;
    }
    case 1: {
        // An image of 1 to 256 bytes: whole blocks and a rest.
        std::vector<char> image(size_t(data[1]) + 1, '\x5A');
        LpcHid::lpcHid_runLpcFwUpgrade(image.data(), int(image.size()));
        break;
    }
    case 2:
        LpcHid::lpcHid_doResetCommand();
        break;
    case 3:
        if (size - 2 >= size_t(LpcHid::kReportBytes))
            LpcHid::isGenericSuccess(data + 2, data[1]);
        break;
    }
    // Every path closes what it opened.
    if (setup.transport.openCount() != 0)
        abort();
    return 0;
}
