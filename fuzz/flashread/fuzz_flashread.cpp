// Drives the worker's read of the flash file system against arbitrary flash
// contents. A stand-in transport answers the controller's flash commands
// from a flash whose partition table, directory and files area are the
// input; everything else reads erased. The first byte picks the unit (a
// Vorna unit of 32 MiB, or a micro-flash unit of 16 MiB, whose erased table
// leads to the move of the 8 MiB layout) and which block replies come back
// short. A block asked for outside the flash, or a result the read does not
// name, aborts.
#include "colour/flashfilesystem.h"
#include "device/clock.h"
#include "device/doskcommsthread.h"
#include "device/usbtransport.h"
#include "tests/support/standins.h"

#include <QtEndian>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr quint32 kMiB = 1024 * 1024;
constexpr int kBlockBytes = 64;
constexpr int kDirectoryBytes = 30 * 64;

// The flash as the input lays it out, seen from the flash end E.
struct Flash {
    quint32 end = 0;
    const uint8_t *table = nullptr;     // 256 bytes at E - 256
    const uint8_t *directory = nullptr; // at E - 0x10000
    size_t directoryBytes = 0;
    const uint8_t *files = nullptr;     // at the table's files start
    size_t filesBytes = 0;
    quint32 filesStart = 0;
    // The 8 MiB layout of a micro unit mirrors the same bytes below 8 MiB;
    // with upperErased its table at 16 MiB reads erased, so it is moved.
    quint32 oldEnd = 0;
    bool upperErased = false;

    uint8_t at(quint32 address) const
    {
        for (quint32 e : {end, oldEnd}) {
            if (!e)
                continue;
            if (address >= e - 256 && address < e)
                return upperErased && e == end ? 0xFF : table[address - (e - 256)];
            if (address >= e - 0x10000 && address - (e - 0x10000) < directoryBytes)
                return directory[address - (e - 0x10000)];
        }
        if (address >= filesStart && address - filesStart < filesBytes)
            return files[address - filesStart];
        return 0xFF;
    }
};

class FlashStream : public StandInTransport
{
public:
    Flash flash;
    quint8 shortMask = 0;
    int blockReads = 0;

    void reset()
    {
        m_out.clear();
        m_in.clear();
        blockReads = 0;
    }

    int bulkTransfer(UsbHandle, quint8 endpoint, quint8 *data, int length, int *transferred, unsigned int) override
    {
        if (transferred)
            *transferred = 0;
        if (endpoint == 0x02) {
            m_out.insert(m_out.end(), data, data + length);
            if (transferred)
                *transferred = length;
            frames();
            return 0;
        }
        if (m_in.empty())
            return UsbError::Timeout;
        std::vector<uint8_t> reply = std::move(m_in.front());
        m_in.pop_front();
        const int n = qMin(length, int(reply.size()));
        std::memcpy(data, reply.data(), size_t(n));
        if (transferred)
            *transferred = n;
        return 0;
    }

private:
    void frames()
    {
        while (m_out.size() >= 7) {
            if (m_out[0] != 0x12 || m_out[1] != 0x34) {
                m_out.erase(m_out.begin());
                continue;
            }
            const size_t n = size_t(m_out[3]) << 8 | m_out[4];
            if (m_out.size() < n + 7)
                return;
            answer(m_out[2], m_out.data() + 5, n);
            m_out.erase(m_out.begin(), m_out.begin() + std::ptrdiff_t(n + 7));
            // Zero padding after a frame.
            while (!m_out.empty() && m_out[0] == 0)
                m_out.erase(m_out.begin());
        }
    }
    void answer(quint8 cmd, const uint8_t *data, size_t n)
    {
        std::vector<uint8_t> payload;
        if (cmd == 0x55) {
            if (n != 4)
                abort();
            const quint32 address = qFromBigEndian<quint32>(data);
            // Every block the read asks for lies inside the flash.
            if (quint64(address) + kBlockBytes > flash.end)
                abort();
            int bytes = kBlockBytes;
            if (shortMask & (1u << (blockReads++ % 8)))
                bytes /= 2;
            for (int i = 0; i < bytes; ++i)
                payload.push_back(flash.at(address + quint32(i)));
        } else if (cmd != 0x54 && cmd != 0x56) {
            payload.push_back(0);
        }
        std::vector<uint8_t> f = {0x12, 0x34, cmd, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
        f.insert(f.end(), payload.begin(), payload.end());
        f.push_back(0);
        f.push_back(0);
        m_in.push_back(std::move(f));
    }

    std::vector<uint8_t> m_out;
    std::deque<std::vector<uint8_t>> m_in;
};

class FuzzWorker : public DoskCommsThread
{
public:
    void identify(DOSK_MODEL model)
    {
        modelInfo.model = model;
        modelInfo.controllerType = DOSK_CONTROLLER_MK22_512KB;
        modelInfo.firmwareType = DOSK_FIRMWARE_FPGA_BB3;
        xmegaVersion = XmegaVer{2, 40, 1};
        usbHandle = UsbHandle{1};
        connected = true;
    }
};

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

struct Setup {
    StepClock clock;
    FlashStream transport;
    FuzzWorker *worker;
    Setup()
    {
        qInstallMessageHandler(silence);
        Clock::setInstance(&clock);
        UsbTransport::setInstance(&transport);
        DoskCommsThread::setSharedStampKey(QStringLiteral("fuzz-flashread"));
        worker = new FuzzWorker;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    if (size < 2 + 256)
        return 0;
    const bool micro = data[0] & 1;
    setup.transport.shortMask = data[0] & 2 ? data[1] : 0;
    setup.transport.reset();
    Flash &flash = setup.transport.flash;
    flash.end = micro ? 16 * kMiB : 32 * kMiB;
    flash.oldEnd = micro ? 8 * kMiB : 0;
    flash.upperErased = micro && (data[0] & 4);
    flash.table = data + 2;
    const uint8_t *rest = data + 2 + 256;
    const size_t restBytes = size - 2 - 256;
    flash.directory = rest;
    flash.directoryBytes = qMin<size_t>(restBytes, kDirectoryBytes);
    flash.files = rest + flash.directoryBytes;
    flash.filesBytes = restBytes - flash.directoryBytes;
    flash.filesStart = quint32(flash.table[4]) << 24 | quint32(flash.table[5]) << 16;
    setup.worker->identify(micro ? 2541 : 2511);

    flashfilesystem fs;
    const int rc = setup.worker->dude_read_flash_filesystem(&fs, false);
    if (rc < -4 || rc > DoskCommsThread::kFlashTransferFailed)
        abort();
    // Never more than the directory's records, each file within a preset.
    if (fs.directoryTable.size() > kDirectoryBytes || fs.filesData.size() > 30 * int(kLutDataBytes))
        abort();
    return 0;
}
