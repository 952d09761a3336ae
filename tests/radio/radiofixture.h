#pragma once

#include "radio/appboardworker.h"
#include "radio/fakeradio.h"
#include "radio/platform.h"

#include "device/clock.h"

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

// The library's application engine wired to a fake radio, with time running
// a hundred times faster. The reader takes the worker's address before the
// worker is built, as the library's own object graph does.
struct AppEngineFixture {
    static constexpr int kTimeScale = 100;

    struct ClockInstaller {
        explicit ClockInstaller(Clock *clock) { Clock::setInstance(clock); }
        ~ClockInstaller() { Clock::setInstance(nullptr); }
    };

    ScaledClock clock{kTimeScale};
    ClockInstaller installer{&clock};
    MemoryManager memory;
    EventManager events;
    LockFactory locks;
    FakeRadio radio;
    PsaAdapter adapter;
    ExtendedError extendedError;
    NullBootloaderListener bootloader;
    PacketReader reader;
    AppBoardWorker worker;

    explicit AppEngineFixture(bool print = false, AppTraceCallback trace = nullptr,
                              DataTransferCallback dataTransfer = nullptr)
        : adapter(fakeRadioPsa(locks, events, memory, radio, print, trace, dataTransfer)),
          reader(memory, adapter.GetPSA().printCallback, worker, bootloader),
          worker(adapter.GetPSA(), reader, extendedError)
    {
        radio.setReceiver([this](const uint8_t *data, size_t size) { worker.ReceivePacket(data, size); });
    }
    ~AppEngineFixture()
    {
        radio.detach();
    }
};
