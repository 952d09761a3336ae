// Feeds arbitrary controller IN bytes to the radio glue's stream parsers
// wired as the glue wires them: type 0 frames into the radio library's
// receive path, the other frames' bytes into the MAC record parser, whose
// records are rendered as MAC trace lines behind the line prefix. The bytes
// arrive in reads of a size the first byte picks.
#include "radio/internalabl.h"
#include "radio/streamparser.h"
#include "radio/vorna_glue.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char kDefinitions[] = "<root><t><index>1</index><string>a %d %u %x %c %s</string></t>"
                            "<t><index>258</index><string>bb2 %u %s %08x</string></t></root>";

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
    if (size < 1)
        return 0;
    Bb2TraceParser records([](const uint8_t *record, size_t n) {
        if (n > Bb2TraceParser::kRecordBytes)
            abort();
        // A copy of exactly n bytes: reading past the record is a report.
        const std::vector<uint8_t> copy(record, record + n);
        char line[kVornaTraceLineBytes] = {};
        const int prefix = vorna_trace_prefix(line, sizeof line, "MAC");
        if (prefix < 0 || size_t(prefix) >= sizeof line)
            abort();
        library.abl->FormatBB2Trace(copy.data(), copy.size(), line + prefix, sizeof line - size_t(prefix));
    });
    VornaStreamParser stream(
        [](const uint8_t *payload, size_t n) {
            if (n == 0 || n >= VornaStreamParser::kPayloadBytes)
                abort();
            const std::vector<uint8_t> copy(payload, payload + n);
            library.abl->DeviceDataReceivedCallback(copy.data(), copy.size());
        },
        [&records](uint8_t byte) { records.Feed(byte); });

    const size_t chunk = size_t(data[0]) * 4 + 1;
    for (size_t offset = 1; offset < size; offset += chunk) {
        const size_t n = size - offset < chunk ? size - offset : chunk;
        stream.Feed(data + offset, n);
    }
    // Consume whatever the input latched, so every input starts afresh.
    u8 buffer[300];
    u16 got = 0;
    for (u8 key : {RESPONSE_EVENT, DATA_PACKET_EVENT, OPERATION_STATUS_EVENT, DATA_TRANSFER_EVENT})
        library.events.WaitForEventWithParams(key, 0, buffer, sizeof buffer, got);
    return 0;
}
