#include "colour/lut.h"
#include "colour/lut_formats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sys/stat.h>

using namespace lutformats;
using luttext::FileLines;
using luttext::Lines;

namespace {

constexpr int kU16EntryBytes = 6;
constexpr long long kU16MaxEntries = static_cast<long long>(kLargestSearchedGrid) * kLargestSearchedGrid
                                     * kLargestSearchedGrid;
constexpr size_t kU16MaxFileBytes = size_t(kU16MaxEntries * kU16EntryBytes + kU16EntryBytes - 1);

// A .u10lergb file is the unit's own LUT: 4*n^3 bytes of words for a grid
// of 2 to 33 points, or the whole 152592-byte direct-load block.
bool isU10lergbSize(long long bytes)
{
    if (bytes == kDirectLoadImageBytes)
        return true;
    for (int n = 2; n <= kHwLutGridCapacity; ++n)
        if (4LL * n * n * n == bytes)
            return true;
    return false;
}

// The scale of .3dl and .lut integers, from the largest value present:
// 10-bit files up to 1023, 12-bit up to 4096 (divided by 4096, as these
// files have always been read, 4096 standing for 1.0), 16-bit beyond.
float integerScale(int largest)
{
    if (largest <= 1023)
        return 1023.0f;
    if (largest <= 4096)
        return 4096.0f;
    return 65535.0f;
}

template <class Source>
bool readDat(Source &lines, const Mode &mode, LutGrid &grid, int &n, int &lutType)
{
    int type = 0;
    int size = 0;
    if (cubeHeader(lines, mode, &type, &size) && type == 1) {
        lutType = 1;
        n = size;
        if (mode.memory)
            lines.rewind();
        return cube3d(lines, mode, grid, size);
    }
    lutType = 1;
    lines.rewind();
    long long count = 0;
    float v[3];
    Line line;
    while (lines.next(line))
        if (threeFloats(line, v))
            ++count;
    if (lines.tooLong()) {
        reportTooLong();
        return false;
    }
    n = cubeRootOf(count);
    if (n < 2) {
        std::printf("Wrong number of data points in the .dat file (%lld)\n", count);
        return false;
    }
    std::printf("Loading LUT of size %d from .dat%s\n", n, mode.fileWord());
    lines.rewind();
    long long point = 0;
    const long long total = static_cast<long long>(n) * n * n;
    while (point < total && lines.next(line)) {
        if (!threeFloats(line, v))
            continue;
        if (!finite3(v)) {
            reportNonFinite();
            return false;
        }
        grid.p[point / (n * n)][point / n % n][point % n] = {v[0], v[1], v[2]};
        ++point;
    }
    return point == total;
}

// .3dl (with its mesh line) and .lut (without).
template <class Source>
bool read3dl(Source &lines, const Mode &mode, LutGrid &grid, int &n, bool meshLine, const char *formatName)
{
    long long count = 0;
    int largest = 0;
    int v[3];
    Line line;
    while (lines.next(line)) {
        if (!threeInts(line, v))
            continue;
        if (count > 0 || !meshLine)
            largest = std::max({largest, v[0], v[1], v[2]});
        ++count;
    }
    if (lines.tooLong()) {
        reportTooLong();
        return false;
    }
    const long long points = meshLine ? count - 1 : count;
    n = cubeRootOf(points);
    if (n < 2) {
        std::printf("Wrong number of data points in the .%s file (%lld)\n", formatName, points);
        return false;
    }
    std::printf("Loading LUT of size %d from .%s%s\n", n, formatName, mode.fileWord());
    const float scale = integerScale(largest);
    lines.rewind();
    bool meshSkipped = !meshLine;
    long long point = 0;
    while (point < points && lines.next(line)) {
        if (!threeInts(line, v))
            continue;
        if (!meshSkipped) {
            meshSkipped = true;
            continue;
        }
        grid.p[point / (n * n)][point / n % n][point % n] = {float(v[0]) / scale, float(v[1]) / scale,
                                                             float(v[2]) / scale};
        ++point;
    }
    return point == points;
}

// .m3d and .mga.
// `largest` is the largest size an "in" line announced: points may have
// been stored up to it, beyond the final size.
template <class Source>
bool readM3d(Source &lines, const Mode &mode, LutGrid &grid, int &n, int &largest)
{
    n = 0;
    largest = 0;
    int outValue = 2;
    int column[3] = {0, 0, 0};
    bool valuesSeen = false;
    int i = 0, j = 0, k = 0;
    bool filled = false;
    Line line;
    while (lines.next(line)) {
        Scanner s = line.scanner();
        int index, a[3];
        if (s.readInt(index) && s.readInt(a[0]) && s.readInt(a[1]) && s.readInt(a[2])) {
            if (n < 1)
                break; // a data line before any "in" line
            // Without a "values" line the columns are taken in order.
            static const int inOrder[3] = {0, 1, 2};
            const int *col = valuesSeen ? column : inOrder;
            const float scale = float(outValue - 1);
            grid.p[i][j][k] = {float(a[col[0]]) / scale, float(a[col[1]]) / scale, float(a[col[2]]) / scale};
            // Compared with >= so that a later "in" line with a smaller size
            // cannot walk the counters past the grid.
            if (++k >= n) {
                k = 0;
                if (++j >= n) {
                    j = 0;
                    if (++i >= n) {
                        filled = true;
                        break;
                    }
                }
            }
            continue;
        }
        s = line.scanner();
        int number;
        if (s.literal("in") && s.readInt(number)) {
            n = cubeRootOf(number);
            if (n < 2) {
                std::printf("Wrong number of data points in the .m3d file (%d)\n", number);
                return false;
            }
            std::printf("Loading LUT of size %d from .m3d%s\n", n, mode.fileWord());
            largest = std::max(largest, n);
            i = j = k = 0;
            continue;
        }
        s = line.scanner();
        if (s.literal("out") && s.readInt(number)) {
            outValue = number;
            if (outValue < 2) {
                std::fputs("wrong 'out' value in .m3d file\n", stdout);
                return false;
            }
            continue;
        }
        s = line.scanner();
        const char *word[3];
        size_t length[3];
        if (s.literal("values") && s.readWord(word[0], length[0]) && s.readWord(word[1], length[1])
            && s.readWord(word[2], length[2])) {
            valuesSeen = true;
            for (int c = 0; c < 3; ++c) {
                if (word[c][0] == 'g')
                    column[c] = 1;
                else if (word[c][0] == 'b')
                    column[c] = 2;
            }
        }
    }
    if (lines.tooLong()) {
        reportTooLong();
        return false;
    }
    if (n < 2)
        return false;
    // A file may leave its last points out (they stay 0); a text in memory
    // must fill the grid.
    return filled || !mode.memory;
}

template <class Source>
bool readCube(Source &lines, const Mode &mode, LutGrid &grid, int &n, int &lutType, int N)
{
    if (!cubeHeader(lines, mode, &lutType, &n))
        return false;
    if (mode.memory)
        lines.rewind();
    if (lutType == 2) {
        std::unique_ptr<float_color[]> table(new (std::nothrow) float_color[kLut1dCapacity]());
        if (!table || !cube1d(lines, mode, table.get(), n) || !lut1d_to_lut3d(table.get(), n, grid, N))
            return false;
        n = N;
        return true;
    }
    return cube3d(lines, mode, grid, n);
}

bool fromU16lergb(const quint8 *bytes, size_t size, quint8 N, quint32 *byteCount, quint8 *out)
{
    const long long entries = static_cast<long long>(size / kU16EntryBytes);
    const int n = cubeRootOf(entries);
    if (n < 3)
        return false;
    // Every point of the grid's first n is written before it is read.
    U32LutGrid *grid = scratchGrid<U32LutGrid>();
    if (!grid)
        return false;
    const quint8 *e = bytes;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k, e += kU16EntryBytes)
                grid->p[i][j][k] = {quint32(e[0] | e[1] << 8), quint32(e[2] | e[3] << 8), quint32(e[4] | e[5] << 8)};
    quint32 count = 0;
    convert_u32_3d_lut_to_int_hw_size(*grid, n, out, &count, N);
    if (count == 0)
        return false;
    *byteCount = count;
    return true;
}

bool fromU10lergb(const char *data, size_t size, quint32 *byteCount, quint8 *out)
{
    if (!isU10lergbSize(static_cast<long long>(size)))
        return false;
    std::memcpy(out, data, size);
    *byteCount = quint32(size);
    return true;
}

// The text readers' own working grid, kept zero outside what the last read
// stored: clearing only that part costs far less than all 1.4 MB when the
// grids read are small.
struct TextReadGrid
{
    LutGrid grid;
    // Points [0, used)^3 may hold the last read's values; all others are 0.
    int used = kLutGridCapacity;

    LutGrid &cleared()
    {
        for (int i = 0; i < used; ++i)
            std::memset(&grid.p[i][0][0], 0, sizeof grid.p[i][0] * size_t(used));
        used = 0;
        return grid;
    }
};

// Runs the reader of a text format over `text` and, on success, packs the
// grid into out. Shared by the file and the in-memory reader.
bool readTextFormat(const char *ext, const char *text, size_t size, const Mode &mode, const char *nameForMessage,
                    quint8 N, int *lutType, quint8 *srcGridSize, quint32 *byteCount, quint8 *out)
{
    // Zeroed, so no point a file leaves out can carry stale memory.
    TextReadGrid *scratch = scratchGrid<TextReadGrid>();
    if (!scratch)
        return false;
    LutGrid *grid = &scratch->cleared();
    Lines lines(text, size);
    auto is = [&](const char *name) { return std::strcmp(ext, name) == 0; };
    int n = 0;
    // Each reader stores points below the size it found (the .m3d reader
    // below the largest of its sizes), whether or not it then succeeds.
    int stored = 0;
    int type = lutType ? *lutType : 1;
    bool ok;
    if (is("cube")) {
        ok = readCube(lines, mode, *grid, n, type, N);
    } else if (is("dat")) {
        ok = readDat(lines, mode, *grid, n, type);
    } else if (is("3dl")) {
        ok = read3dl(lines, mode, *grid, n, true, "3dl");
        type = 1;
    } else if (is("lut")) {
        ok = read3dl(lines, mode, *grid, n, false, "lut");
        type = 1;
    } else if (is("m3d") || is("mga")) {
        ok = readM3d(lines, mode, *grid, n, stored);
        type = 1;
    } else {
        std::printf("Don't know how to decode %s\n", nameForMessage);
        ok = false;
    }
    scratch->used = std::min(std::max({stored, n, 0}), int(kLutGridCapacity));
    if (lutType)
        *lutType = type;
    if (!ok || n < 2 || n > kLutGridCapacity) {
        std::fputs("Error in 3D LUT format\n", stdout);
        return false;
    }
    if (srcGridSize)
        *srcGridSize = quint8(n);
    convert_float_3d_lut_to_int_hw_size(*grid, n, out, byteCount, N);
    return true;
}

bool gridSizeAccepted(quint8 N)
{
    // A one-point grid would make every resampling step divide by zero.
    if (N > kHwLutGridCapacity || N < 2) {
        std::fputs("Incorrect hardware module size\n", stdout);
        return false;
    }
    return true;
}

} // namespace

namespace lutformats {

bool extensionOf(const char *name, bool wholeNameIfNoDot, char (&ext)[16])
{
    const char *dot = std::strrchr(name, '.');
    if (!dot && !wholeNameIfNoDot)
        return false;
    const char *from = dot ? dot + 1 : name;
    const size_t length = std::strlen(from);
    std::memset(ext, 0, sizeof ext);
    if (length >= sizeof ext)
        return true; // no extension of ours is that long: it matches none
    for (size_t i = 0; i < length; ++i)
        ext[i] = char(std::tolower(static_cast<unsigned char>(from[i])));
    return true;
}

bool pathExists(const char *path)
{
    struct stat st;
    return ::stat(path, &st) == 0;
}

bool readRegularFile(const char *path, size_t maxBytes, std::unique_ptr<char[]> &buffer, size_t &size)
{
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || size_t(st.st_size) > maxBytes)
        return false;
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        return false;
    const size_t want = size_t(st.st_size);
    buffer.reset(new (std::nothrow) char[want + 1]);
    if (!buffer)
        return false;
    // Never more than the size found: a file that grows meanwhile is cut.
    size = std::fread(buffer.get(), 1, want, file.get());
    buffer[size] = '\0';
    return true;
}

bool parseCdl(const char *text, size_t size, _CDL &cdl, bool strict)
{
    const char *end = text + size;
    bool anyNumber = false;
    auto valuesAfter = [&](const char *keyword, float *values, int count) {
        const char *at = std::strstr(text, keyword);
        if (!at)
            return true;
        const char *close = std::strchr(at + std::strlen(keyword), '>');
        Scanner s(close ? close + 1 : end, end);
        for (int c = 0; c < count; ++c) {
            float v;
            if (!s.readFloat(v))
                return !strict;
            if (!std::isfinite(v)) {
                std::fputs("CDL holds a value that is not a finite number\n", stdout);
                return false;
            }
            values[c] = v;
            anyNumber = true;
        }
        return true;
    };
    if (!valuesAfter("Slope", cdl.slope, 3) || !valuesAfter("Offset", cdl.offset, 3)
        || !valuesAfter("Power", cdl.power, 3) || !valuesAfter("Saturation", &cdl.saturation, 1))
        return false;
    return anyNumber;
}

} // namespace lutformats

bool read_cube_header(FILE *file, int *lutType, int *n)
{
    FileLines lines(file);
    return cubeHeader(lines, Mode{false}, lutType, n);
}

bool read_cube_lut3d(FILE *file, LutGrid &grid, int n)
{
    FileLines lines(file);
    return cube3d(lines, Mode{false}, grid, n);
}

bool read_cube_lut1d(FILE *file, float_color *table, int n)
{
    FileLines lines(file);
    return cube1d(lines, Mode{false}, table, n);
}

bool read_cdl_file(const char *path, _CDL &cdl)
{
    cdl = _CDL();
    std::unique_ptr<char[]> text;
    size_t size = 0;
    if (!pathExists(path)) {
        std::fputs("Error while opening file for read\n", stdout);
        return false;
    }
    if (!readRegularFile(path, kMaxCdlFileBytes, text, size) || size == 0)
        return false;
    return parseCdl(text.get(), size, cdl, true);
}

namespace {

// The largest file of each format, so a stream or file is never read past
// what its format can hold.
size_t largestFileOf(const char *ext)
{
    if (std::strcmp(ext, "cdl") == 0)
        return kMaxCdlFileBytes;
    if (std::strcmp(ext, "u16lergb") == 0)
        return kU16MaxFileBytes;
    if (std::strcmp(ext, "u10lergb") == 0)
        return size_t(kDirectLoadImageBytes);
    return kMaxTextFileBytes;
}

// The reading of a whole file's bytes (zero-terminated, size without the
// zero), shared by the path and the stream readers.
bool lutFromFileBytes(const char *ext, const char *bytes, size_t size, const char *name, quint8 N, int *lutType,
                      quint8 *srcGridSize, quint32 *byteCount, quint8 *out)
{
    if (std::strcmp(ext, "cdl") == 0) {
        _CDL cdl;
        if (size == 0 || !parseCdl(bytes, size, cdl, true))
            return false;
        return cdl_to_int_lut(cdl, N, byteCount, out);
    }
    if (std::strcmp(ext, "u16lergb") == 0)
        return fromU16lergb(reinterpret_cast<const quint8 *>(bytes), size, N, byteCount, out);
    if (std::strcmp(ext, "u10lergb") == 0)
        return fromU10lergb(bytes, size, byteCount, out);
    return readTextFormat(ext, bytes, size, Mode{false}, name, N, lutType, srcGridSize, byteCount, out);
}

} // namespace

bool read_lut_from_file(const char *path, quint8 N, int *lutType, quint8 *srcGridSize, quint32 *byteCount,
                        quint8 *out)
{
    if (!gridSizeAccepted(N))
        return false;
    char ext[16];
    if (!extensionOf(path, false, ext)) {
        std::printf("Can't figure out file extension/type (file %s)\n", path);
        return false;
    }
    const bool binary = std::strcmp(ext, "u16lergb") == 0 || std::strcmp(ext, "u10lergb") == 0;
    if (!pathExists(path)) {
        if (std::strcmp(ext, "cdl") == 0)
            std::fputs("Error while opening file for read\n", stdout);
        else if (!binary)
            std::printf("Can't open file %s\n", path);
        return false;
    }
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    if (!readRegularFile(path, largestFileOf(ext), bytes, size)) {
        if (!binary)
            std::printf("Not a regular LUT file, or larger than its format holds: %s\n", path);
        return false;
    }
    return lutFromFileBytes(ext, bytes.get(), size, path, N, lutType, srcGridSize, byteCount, out);
}

bool read_lut_from_stream(FILE *file, const char *name, quint8 N, int *lutType, quint8 *srcGridSize,
                          quint32 *byteCount, quint8 *out)
{
    if (!gridSizeAccepted(N))
        return false;
    char ext[16];
    if (!extensionOf(name, false, ext)) {
        std::printf("Can't figure out file extension/type (file %s)\n", name);
        return false;
    }
    const size_t limit = largestFileOf(ext);
    std::vector<char> bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // A stream longer than its format can hold is refused whole.
        if (bytes.size() + got > limit)
            return false;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const size_t size = bytes.size();
    bytes.push_back('\0');
    return lutFromFileBytes(ext, bytes.data(), size, name, N, lutType, srcGridSize, byteCount, out);
}

bool read_cdl_fileData(const char *data, int size, _CDL &cdl)
{
    if (!data || size < 1)
        return false;
    // The text ends at its first zero byte, as a C string would.
    const void *zero = std::memchr(data, '\0', size_t(size));
    const size_t length = zero ? size_t(static_cast<const char *>(zero) - data) : size_t(size);
    std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
    if (!text)
        return false;
    std::memcpy(text.get(), data, length);
    text[length] = '\0';
    return parseCdl(text.get(), length, cdl, false);
}

namespace {

// The in-memory text up to its first zero byte (or its end).
size_t textLength(const char *data, int size)
{
    if (!data || size < 1)
        return 0;
    const void *zero = std::memchr(data, '\0', size_t(size));
    return zero ? size_t(static_cast<const char *>(zero) - data) : size_t(size);
}

} // namespace

bool read_cube_header_fileData(const char *text, int *lutType, int *n)
{
    if (!text)
        return false;
    Lines lines(text, std::strlen(text));
    return cubeHeader(lines, Mode{true}, lutType, n);
}

bool read_cube_lut3d_fileData(const char *text, LutGrid &grid, int n)
{
    if (!text)
        return false;
    Lines lines(text, std::strlen(text));
    return cube3d(lines, Mode{true}, grid, n);
}

void read_cube_lut1d_fileData(const char *text, float_color *table, int n)
{
    if (!text)
        return;
    Lines lines(text, std::strlen(text));
    cube1d(lines, Mode{true}, table, n);
}

bool read_lut_from_fileData(const char *name, const char *data, int size, quint8 N, int *lutType,
                            quint8 *srcGridSize, quint32 *byteCount, quint8 *out)
{
    if (!gridSizeAccepted(N) || !name || size < 0 || (size > 0 && !data))
        return false;
    char ext[16];
    extensionOf(name, true, ext);
    if (std::strcmp(ext, "cdl") == 0) {
        _CDL cdl;
        if (!read_cdl_fileData(data, size, cdl))
            return false;
        return cdl_to_int_lut(cdl, N, byteCount, out);
    }
    if (std::strcmp(ext, "u16lergb") == 0)
        return fromU16lergb(reinterpret_cast<const quint8 *>(data), size_t(size), N, byteCount, out);
    if (std::strcmp(ext, "u10lergb") == 0)
        return fromU10lergb(data, size_t(size), byteCount, out);
    return readTextFormat(ext, data, textLength(data, size), Mode{true}, ext, N, lutType, srcGridSize, byteCount,
                          out);
}
