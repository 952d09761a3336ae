// Feeds arbitrary bytes to the LUT and CDL file reader. The first byte picks
// the extension and the second the unit's grid size; the rest is the file.

#include "colour/lut.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char *const kNames[] = {"f.cube", "f.3dl",      "f.dat",      "f.lut", "f.m3d",
                              "f.mga",  "f.u16lergb", "f.u10lergb", "f.cdl", "f.CUBE"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

// Reused across inputs, sized exactly as callers must size them, so an
// overrun is caught.
std::vector<quint8> g_out(kDirectLoadImageBytes);
quint8 g_image[kDirectLoadImageBytes];

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The reader's progress lines would drown the fuzzer's own.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const char *name = kNames[data[0] % kNameCount];
    // Grid sizes 0..35 reach both the refused and the accepted ones.
    const quint8 N = quint8(data[1] % 36);
    // The file's bytes read in place, as a file holding them would be. A
    // stream over no bytes cannot be opened for reading: an empty one for
    // writing reads the same.
    static char empty[1];
    FILE *f = size > 2 ? fmemopen(const_cast<uint8_t *>(data + 2), size - 2, "rb") : fmemopen(empty, 1, "wb+");
    if (!f)
        return 0;

    int lutType = 1;
    quint8 srcGridSize = 0;
    quint32 byteCount = 0;
    if (read_lut_from_stream(f, name, N, &lutType, &srcGridSize, &byteCount, g_out.data())) {
        if (byteCount > g_out.size())
            std::abort();
        if (byteCount == quint32(4) * N * N * N)
            generate_direct_lut_load(g_out.data(), N, g_image);
    }
    std::fclose(f);
    return 0;
}
