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

#include <array>
#include <cstdlib>
#include <cstring>

// The stand-in's own branches are not the code under test: they are left
// out of the coverage the fuzzer follows, and cost nothing in comparisons.
#define STANDIN __attribute__((no_sanitize("coverage")))

namespace {

constexpr quint32 kMiB = 1024 * 1024;
constexpr int kBlockBytes = 64;
constexpr int kDirectoryBytes = 30 * 64;

// Copies the part of count bytes at start that falls in [from, from + n).
STANDIN void overlay(quint64 from, size_t n, uint8_t *out, quint64 start, const uint8_t *bytes, size_t count)
{
    const quint64 lo = qMax(from, start);
    const quint64 hi = qMin(from + n, start + count);
    if (lo < hi)
        std::memcpy(out + (lo - from), bytes + (lo - start), size_t(hi - lo));
}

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

    // Fills n bytes from address: erased, then whatever of the input's
    // regions the range overlaps, whole ranges at a time.
    STANDIN void read(quint32 address, uint8_t *out, size_t n) const
    {
        static const std::array<uint8_t, 256> erased = [] {
            std::array<uint8_t, 256> bytes;
            bytes.fill(0xFF);
            return bytes;
        }();
        std::memset(out, 0xFF, n);
        overlay(address, n, out, filesStart, files, filesBytes);
        // The lower layout first, so the current one wins where they meet.
        const quint32 ends[] = {oldEnd, end};
        for (quint32 e : ends) {
            if (!e)
                continue;
            overlay(address, n, out, e - 0x10000, directory, directoryBytes);
            overlay(address, n, out, e - 256, upperErased && e == end ? erased.data() : table, 256);
        }
    }
};

// Answers the controller's flash commands from the flash. Both directions
// use fixed buffers: every command of the read and of the layout move is a
// few bytes, and each is answered before the next is sent.
class FlashStream : public StandInTransport
{
public:
    Flash flash;
    quint8 shortMask = 0;
    int blockReads = 0;

    STANDIN void reset()
    {
        m_outBytes = 0;
        m_inBytes = 0;
        m_inRead = 0;
        blockReads = 0;
    }

    STANDIN int bulkTransfer(UsbHandle, quint8 endpoint, quint8 *data, int length, int *transferred,
                             unsigned int) override
    {
        if (transferred)
            *transferred = 0;
        if (endpoint == 0x02) {
            if (length < 0 || size_t(length) > sizeof m_out - m_outBytes)
                abort();
            std::memcpy(m_out + m_outBytes, data, size_t(length));
            m_outBytes += size_t(length);
            if (transferred)
                *transferred = length;
            frames();
            return 0;
        }
        // Replies lie one after another, each behind its two-byte length.
        if (m_inRead >= m_inBytes)
            return UsbError::Timeout;
        const size_t size = size_t(m_in[m_inRead]) << 8 | m_in[m_inRead + 1];
        const int n = qMin(length, int(size));
        std::memcpy(data, m_in + m_inRead + 2, size_t(n));
        m_inRead += 2 + size;
        if (m_inRead == m_inBytes)
            m_inRead = m_inBytes = 0;
        if (transferred)
            *transferred = n;
        return 0;
    }

private:
    STANDIN void frames()
    {
        size_t at = 0;
        while (m_outBytes - at >= 7) {
            const uint8_t *f = m_out + at;
            if (f[0] != 0x12 || f[1] != 0x34) {
                ++at;
                continue;
            }
            const size_t n = size_t(f[3]) << 8 | f[4];
            if (m_outBytes - at < n + 7)
                break;
            answer(f[2], f + 5, n);
            at += n + 7;
            // Zero padding after a frame.
            while (at < m_outBytes && m_out[at] == 0)
                ++at;
        }
        std::memmove(m_out, m_out + at, m_outBytes - at);
        m_outBytes -= at;
    }
    STANDIN void answer(quint8 cmd, const uint8_t *data, size_t n)
    {
        size_t bytes = 0;
        quint32 address = 0;
        if (cmd == 0x55) {
            if (n != 4)
                abort();
            address = qFromBigEndian<quint32>(data);
            // Every block the read asks for lies inside the flash.
            if (quint64(address) + kBlockBytes > flash.end)
                abort();
            bytes = kBlockBytes;
            if (shortMask & (1u << (blockReads++ % 8)))
                bytes /= 2;
        } else if (cmd != 0x54 && cmd != 0x56) {
            bytes = 1;
        }
        const size_t frame = 5 + bytes + 2;
        if (2 + frame > sizeof m_in - m_inBytes)
            abort();
        uint8_t *r = m_in + m_inBytes;
        m_inBytes += 2 + frame;
        r[0] = uint8_t(frame >> 8);
        r[1] = uint8_t(frame);
        r[2] = 0x12;
        r[3] = 0x34;
        r[4] = cmd;
        r[5] = uint8_t(bytes >> 8);
        r[6] = uint8_t(bytes);
        if (cmd == 0x55)
            flash.read(address, r + 7, bytes);
        else if (bytes)
            r[7] = 0;
        r[7 + bytes] = 0;
        r[8 + bytes] = 0;
    }

    uint8_t m_out[1024];
    size_t m_outBytes = 0;
    uint8_t m_in[1024];
    size_t m_inBytes = 0;
    size_t m_inRead = 0;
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
    // One file system for every input (its work buffer alone is 300 KB),
    // put back as a new one is before each read. What the read allocated is
    // freed again after it: libFuzzer runs an input a second time to look
    // for a leak whenever the allocations and frees of a run differ.
    flashfilesystem fs;
    Setup()
    {
        qInstallMessageHandler(silence);
        Clock::setInstance(&clock);
        UsbTransport::setInstance(&transport);
        DoskCommsThread::setSharedStampKey(QStringLiteral("fuzz-flashread"));
        worker = new FuzzWorker;
    }
    flashfilesystem &freshFileSystem()
    {
        fs.partitionTable = QByteArray();
        fs.directoryTable = QByteArray();
        fs.filesData = QByteArray();
        // The presets keep their room (a moved layout builds up to 16 of
        // 150 KB each): under the sanitizers a block that size is mapped and
        // unmapped afresh each time, which took most of a long run's time.
        fs.lutPresets.clear();
        fs.freqPresets = QVector<FreqPresetStruct>();
        fs.directoryRecords = QVector<DirectoryRecordStruct>();
        fs.startAddress = kDefaultFilesStartAddress;
        fs.currentAddress = kDefaultFilesStartAddress;
        fs.flashSize = kDefaultFlashSize;
        fs.hwLutGridSize = kDefaultHwLutGridSize;
        return fs;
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

    flashfilesystem &fs = setup.freshFileSystem();
    const int rc = setup.worker->dude_read_flash_filesystem(&fs, false);
    if (rc < -4 || rc > DoskCommsThread::kFlashTransferFailed)
        abort();
    // Never more than the directory's records, each file within a preset.
    if (fs.directoryTable.size() > kDirectoryBytes || fs.filesData.size() > 30 * int(kLutDataBytes))
        abort();
    setup.freshFileSystem();
    return 0;
}
