// Feeds arbitrary bytes to the radio library's receive path (packet reader,
// reassembly, both listeners) in chunks, and renders them as application
// and BB2 traces against a small trace table.
#include "radio/internalabl.h"

#include <cstring>

namespace {

const char kDefinitions[] =
    "<root><t><index>1</index><string>a %d %u %x %c</string></t>"
    "<t><index>2</index><string>%s|%-5i|%%|%08x</string></t>"
    "<t><index>258</index><string>bb2 %u %s</string></t></root>";

size_t writeNothing(const u8 *, size_t size, void *)
{
    return size;
}

uint64_t readDefinitions(uint64_t offset, u8 *buffer, uint64_t size, void *)
{
    const uint64_t length = sizeof kDefinitions - 1;
    if (offset >= length)
        return 0;
    const uint64_t n = size < length - offset ? size : length - offset;
    std::memcpy(buffer, kDefinitions + offset, size_t(n));
    return n;
}

struct Library {
    MemoryManager memory;
    LockFactory locks;
    EventManager events;
    InternalABL *abl;
    Library()
    {
        const PSA psa(&locks, &events, &memory, nullptr, 0, writeNothing, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
        abl = new InternalABL(psa, DEVICE_APPLICATION);
        abl->LoadTraceFile(readDefinitions);
        abl->BB2LoadTraceFile(readDefinitions);
    }
    ~Library() { delete abl; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Library library;
    // The first byte chooses the chunk length, so frames split anywhere.
    const size_t chunk = size ? (data[0] % 64) + 1 : 1;
    for (size_t offset = 1; offset < size; offset += chunk) {
        const size_t n = size - offset < chunk ? size - offset : chunk;
        library.abl->DeviceDataReceivedCallback(data + offset, n);
    }
    char line[512];
    library.abl->FormatTrace(data, size, line, sizeof line);
    library.abl->FormatBB2Trace(data, size, line, sizeof line);
    library.abl->FormatTrace(data, size, line, 17);
    // Consume whatever the input latched, so every input starts afresh.
    u8 buffer[300];
    u16 got = 0;
    for (u8 key : {RESPONSE_EVENT, DATA_PACKET_EVENT, OPERATION_STATUS_EVENT, DATA_TRANSFER_EVENT})
        library.events.WaitForEventWithParams(key, 0, buffer, sizeof buffer, got);
    return 0;
}
