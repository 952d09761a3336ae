// Feeds arbitrary text to the in-memory LUT readers: the 3D reader, the 1D
// reader and the CDL reader. Byte 0 picks the name (and so the format),
// byte 1 the unit's grid size (low nibble) and the 1D table's length (high
// nibble); the rest is the
// text, given without a terminating zero so that a read past its end shows.

#include "colour/lut.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char *const kNames[] = {"a.cube", "a.3dl", "a.dat", "a.lut", "a.m3d", "a.mga", "a.u16lergb",
                              "a.u10lergb", "a.cdl", "a.cal", "cube", "X.CUBE", "noext"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
constexpr size_t kOutBytes = 152592;
const quint32 kTableLengths[] = {17, 257, 513, 1024, 3, 2, 1025};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The readers' progress lines would drown the fuzzer's own.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size - 2 > size_t(INT32_MAX))
        return 0;
    const char *name = kNames[data[0] % kNameCount];
    // Mostly small grids, so each input is quick; 0, 1, 34 and 35 are refused.
    static const quint8 kGrids[] = {2, 3, 5, 9, 17, 3, 5, 2, 33, 0, 1, 34, 35, 4, 7, 3};
    const quint8 N = kGrids[data[1] & 15];
    const quint32 N1 = kTableLengths[(data[1] >> 4) % (sizeof kTableLengths / sizeof kTableLengths[0])];
    // An exact copy on the heap, so ASan sees a read one byte past the text.
    const size_t textSize = size - 2;
    std::unique_ptr<char[]> text(new char[textSize ? textSize : 1]);
    std::memcpy(text.get(), data + 2, textSize);

    static std::vector<quint8> out(kOutBytes + 4 * 33 * 33 * 33);
    int lutType = 1;
    quint8 srcGridSize = 0;
    quint32 byteCount = 0;
    if (read_lut_from_fileData(name, text.get(), int(textSize), N, &lutType, &srcGridSize, &byteCount,
                               out.data())
        && byteCount > std::max<size_t>(kOutBytes, size_t(4) * N * N * N))
        std::abort();

    quint32 srcSize = 0;
    byteCount = 0;
    if (read_1dlut_from_fileData(name, text.get(), int(textSize), N1, &lutType, &srcSize, &byteCount, out.data())
        && byteCount > kOutBytes)
        std::abort();

    _CDL cdl;
    if (read_cdl_fileData(text.get(), int(textSize), cdl)) {
        quint8 record[kCdlRecordBytes];
        cdl_to_hw_format(cdl, record);
    }
    return 0;
}
