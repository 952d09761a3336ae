// Feeds arbitrary bytes to the LUT and CDL file reader. The first byte picks
// the extension and the second the unit's grid size; the rest is the file.

#include "colour/lut.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char *const kExtensions[] = {"cube", "3dl", "dat", "lut", "m3d", "mga", "u16lergb", "u10lergb", "cdl", "CUBE"};
constexpr size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

std::string pathFor(const char *extension)
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/fuzz_lut_reader_" + std::to_string(getpid()) + "." + extension;
}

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
    const char *extension = kExtensions[data[0] % kExtensionCount];
    // Grid sizes 0..35 reach both the refused and the accepted ones.
    const quint8 N = quint8(data[1] % 36);
    const std::string path = pathFor(extension);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data + 2, 1, size - 2, f);
    std::fclose(f);

    // Sized exactly as callers must size it, so an overrun is caught.
    std::vector<quint8> out(std::max<size_t>(152592, size_t(4) * N * N * N));
    int lutType = 1;
    quint8 srcGridSize = 0;
    quint32 byteCount = 0;
    if (read_lut_from_file(path.c_str(), N, &lutType, &srcGridSize, &byteCount, out.data())) {
        if (byteCount > out.size())
            std::abort();
        quint8 image[152592];
        if (byteCount == quint32(4) * N * N * N)
            generate_direct_lut_load(out.data(), N, image);
    }
    std::remove(path.c_str());
    return 0;
}
