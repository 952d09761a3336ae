#pragma once

#include "radio/appboardworker.h"
#include "radio/bootloaderboardworker.h"
#include "radio/firmwareupgradeapi.h"
#include "radio/fakeradio.h"
#include "radio/platform.h"

#include "device/clock.h"

#include <QAtomicInt>

#include <array>
#include <cstdlib>
#include <cstring>

struct NullBootloaderListener : BootloaderPacketListenerInterface {
    void OnDataPacket(const DataPacket &) override {}
    void OnApplicationPacket(const ApplicationPacket &) override {}
    void OnShortWritePacket(const ShortWritePacket &) override {}
    void OnAcknowledgePacket(const AckPacket &) override {}
    void OnNotAcknowledgePacket(const NackPacket &) override {}
};

inline void fixturePrint(const char *) {}

inline PSA fakeRadioPsa(LockFactoryInterface &locks, EventInterface &events, MemoryManagerInterface &memory,
                        FakeRadio &radio, bool print, AppTraceCallback trace = nullptr,
                        DataTransferCallback dataTransfer = nullptr)
{
    return PSA(&locks, &events, &memory, nullptr, 0, &FakeRadio::Write, &radio, print ? fixturePrint : nullptr,
               trace, dataTransfer, nullptr);
}

// Refuses the allocation numbered failAt (from 0, on any thread) and no
// other, so that each run meets one exhausted allocation at its own place.
class FailOnceMemory : public MemoryManagerInterface
{
public:
    explicit FailOnceMemory(int failAt) : m_failAt(failAt) {}
    void *Allocate(size_t size) override
    {
        return m_count.fetchAndAddRelaxed(1) == m_failAt ? nullptr : std::malloc(size);
    }
    void Deallocate(void *pointer) override { std::free(pointer); }
    int allocations() const { return m_count.loadAcquire(); }

private:
    const int m_failAt;
    QAtomicInt m_count;
};

// The library's application engine wired to a fake radio, with time running
// ten times faster: its tests race answers against time-outs of a few
// seconds, which a faster clock squeezes below what a loaded or sanitized run
// can keep. The reader takes the worker's address before the worker is
// built, as the library's own object graph does.
struct AppEngineFixture {
    static constexpr int kTimeScale = 10;

    struct ClockInstaller {
        explicit ClockInstaller(Clock *clock) { Clock::setInstance(clock); }
        ~ClockInstaller() { Clock::setInstance(nullptr); }
    };

    RadioPacedClock clock{kTimeScale};
    ClockInstaller installer{&clock};
    MemoryManager memory;
    MemoryManagerInterface &allocator;
    EventManager events;
    LockFactory locks;
    FakeRadio radio;
    PsaAdapter adapter;
    ExtendedError extendedError;
    NullBootloaderListener bootloader;
    PacketReader reader;
    AppBoardWorker worker;

    // otherMemory, when given, serves every allocation of the library.
    explicit AppEngineFixture(bool print = false, AppTraceCallback trace = nullptr,
                              DataTransferCallback dataTransfer = nullptr, MemoryManagerInterface *otherMemory = nullptr)
        : allocator(otherMemory ? *otherMemory : memory),
          adapter(fakeRadioPsa(locks, events, allocator, radio, print, trace, dataTransfer)),
          reader(allocator, adapter.GetPSA().printCallback, worker, bootloader),
          worker(adapter.GetPSA(), reader, extendedError)
    {
        radio.setReceiver([this](const uint8_t *data, size_t size) { worker.ReceivePacket(data, size); });
        clock.pace(&radio);
    }
    ~AppEngineFixture()
    {
        radio.detach();
        clock.pace(nullptr);
    }
};

// The application engine, the bootloader worker and the bootloader command
// set over one packet reader, as the library assembles them.
struct BootloaderFixture {
    static constexpr int kTimeScale = 100;

    RadioPacedClock clock{kTimeScale};
    AppEngineFixture::ClockInstaller installer{&clock};
    MemoryManager memory;
    MemoryManagerInterface &allocator;
    EventManager events;
    LockFactory locks;
    FakeRadio radio;
    PsaAdapter adapter;
    ExtendedError extendedError;
    PacketReader reader;
    AppBoardWorker app;
    BootloaderBoardWorker bootloader;
    FirmwareUpgradeApi api;
    FlashLookupTable lookup;

    // otherMemory, when given, serves every allocation of the library.
    explicit BootloaderFixture(bool print = false, MemoryManagerInterface *otherMemory = nullptr)
        : allocator(otherMemory ? *otherMemory : memory),
          adapter(fakeRadioPsa(locks, events, allocator, radio, print)),
          reader(allocator, adapter.GetPSA().printCallback, app, bootloader),
          app(adapter.GetPSA(), reader, extendedError), bootloader(adapter.GetPSA(), reader, extendedError),
          api(allocator, bootloader, app, adapter.GetPSA().printCallback),
          lookup(allocator, api, adapter.GetPSA().printCallback)
    {
        radio.setMode(FakeRadio::Mode::Bootloader);
        radio.setReceiver([this](const uint8_t *data, size_t size) { app.ReceivePacket(data, size); });
        clock.pace(&radio);
    }
    ~BootloaderFixture()
    {
        radio.detach();
        clock.pace(nullptr);
    }
};

// An image in memory behind a BufferedReader's callback.
struct MemoryImage {
    QByteArray bytes;
    static uint64_t Read(uint64_t offset, u8 *buffer, uint64_t size, void *context)
    {
        const MemoryImage *image = static_cast<const MemoryImage *>(context);
        if (offset >= uint64_t(image->bytes.size()))
            return 0;
        const uint64_t n = qMin<uint64_t>(size, uint64_t(image->bytes.size()) - offset);
        memcpy(buffer, image->bytes.constData() + offset, size_t(n));
        return n;
    }
};

inline QByteArray patternBytes(int size, int seed = 1)
{
    QByteArray bytes(size, 0);
    uint32_t x = uint32_t(seed) * 2654435761u;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

// Writes a flash lookup table into the fake radio's flash: entries of
// (type, address, size); a wrong CRC when badCrc.
inline void writeLookupTable(FakeRadio &radio, const QList<std::array<uint32_t, 3>> &entries, bool badCrc = false)
{
    QByteArray table;
    for (const auto &e : entries) {
        table.append(char(e[0]));
        for (int shift = 0; shift < 32; shift += 8)
            table.append(char(e[1] >> shift));
        for (int shift = 0; shift < 32; shift += 8)
            table.append(char(e[2] >> shift));
        table.append(2, 0);
    }
    uint32_t crc = CRC32(reinterpret_cast<const u8 *>(table.constData()), size_t(table.size()), 0);
    if (badCrc)
        crc ^= 0x1;
    QByteArray header(2, 0);
    header.append(char(table.size() & 0xFF)).append(char(table.size() >> 8)).append(char(entries.size()));
    for (int shift = 0; shift < 32; shift += 8)
        header.append(char(crc >> shift));
    radio.setFlash(512, header + table);
}
