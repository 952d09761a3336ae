// Feeds arbitrary bytes, as the update server might answer, to the update
// catalogue parser for every kind of download.

#include "catalogue/cdosk.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CDosk dosk; // one catalogue, as in the program
    const QByteArray json(reinterpret_cast<const char *>(data), int(size));
    // Every value the enum can hold, the unknown ones included.
    for (int package = 0; package <= 7; ++package) {
        if (!dosk.parseLatestJsonFileData(json, DM_PACKAGE(package)))
            __builtin_trap();
    }
    return 0;
}
