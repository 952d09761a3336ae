// Feeds arbitrary bytes to the radio glue's controller-stream parser and its
// MAC-record parser, as the reader thread does, and checks that every frame
// and record handed on stays within the parsers' fixed buffers.
#include "radio/streamparser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bb2TraceParser records([](const uint8_t *record, size_t n) {
        if (n > Bb2TraceParser::kRecordBytes || (n && !record))
            abort();
    });
    VornaStreamParser stream(
        [](const uint8_t *payload, size_t n) {
            if (n == 0 || n >= VornaStreamParser::kPayloadBytes || !payload)
                abort();
        },
        [&records](uint8_t byte) { records.Feed(byte); });
    // The first byte picks the read size, as the IN endpoint cuts the stream.
    const size_t chunk = size ? size_t(data[0] % 128) + 1 : 1;
    for (size_t at = size ? 1 : 0; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        stream.Feed(data + at, n);
    }
    return 0;
}
