// The 1D LUT readers, the 1D arithmetic they use, and read_file_to_buffer.

#include "colour/lut.h"
#include "colour/lut_formats.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>

using namespace lutformats;
using luttext::Lines;

namespace {

// Each entry is three 16-bit channels with no padding, red first.
constexpr int kU16EntryBytes = 6;
constexpr size_t kU16Min1dBytes = 18;   // 3 entries
constexpr size_t kU16Max1dBytes = 6149; // 1024 entries and 5 stray bytes
constexpr size_t kU10Max1dFileBytes = 4100;
constexpr int kU16Max = 65535;

// Red starts at bit 20, green at bit 10 and blue at bit 0. Each channel goes through
// u16ToWordField before it is shifted, so the fields do not overlap as long as that result stays
// within 10 bits.
int30 u16Word(qint64 r, qint64 g, qint64 b)
{
    return (int30(u16ToWordField(r)) << 20) | (int30(u16ToWordField(g)) << 10) | int30(u16ToWordField(b));
}

// Step between the 10-bit input codes of the CDL and identity 1D tables.
int codeStep(int N1)
{
    // A table of 257 entries has 256 intervals, and 256 * 4 covers the 1024 codes; 513 entries
    // have 512 intervals of 2. Any other size walks every code.
    return N1 == 257 ? 4 : N1 == 513 ? 2 : 1;
}

// Works in two passes over the same source: the first finds the entry count, the second reads that
// many rows. The table must hold kLut1dCapacity entries and come in zeroed, because a text with
// fewer rows than announced is still accepted and the remaining entries keep what the caller put
// there.
template <class Source>
bool readCal(Source &lines, const Mode &mode, float_color *table, int &L, int *lutType)
{
    Line line;
    bool sized = false;
    size_t dataFrom = 0;
    while (lines.next(line)) {
        Scanner s = line.scanner();
        const char *word;
        size_t length;
        int value;
        // The keyword must be the first word of its line and a whole number must follow it, as in
        // "NUMBER_OF_SETS 256". A data row can pass the first two tests but not the keyword
        // comparison.
        if (s.readWord(word, length) && s.readInt(value) && wordIs(word, length, "NUMBER_OF_SETS")) {
            if (lutType)
                *lutType = 2;
            L = value;
            // Checked before any row is stored, since L is the only bound on writes into table.
            if (L > kLut1dCapacity) {
                std::printf("*.cal 1D LUT table is too big (%d)\n", L);
                return false;
            }
            sized = true;
            dataFrom = lines.position();
            break;
        }
    }
    // next() returns false both at the end of the text and on an overlong line, so tooLong() has
    // to tell the two apart.
    if (lines.tooLong()) {
        reportTooLong();
        return false;
    }
    if (!sized || L < 1)
        return false;
    // From memory the entries are sought from the start of the text.
    if (mode.memory)
        lines.rewind();
    else
        lines.seek(dataFrom);
    // Counts accepted rows only. The index read from a row is not used to place it: rows land in
    // the order they stand in the text, and whatever follows the last needed row is ignored.
    int entry = 0;
    while (entry < L && lines.next(line)) {
        Scanner s = line.scanner();
        float index, v[3];
        // Lines that do not begin with four numbers are passed over without using up an entry.
        // This is what lets the memory path start again from the top and run through the header
        // lines.
        if (!(s.readFloat(index) && s.readFloat(v[0]) && s.readFloat(v[1]) && s.readFloat(v[2])))
            continue;
        // Must come before the clamp: the scanner turns a value such as 1e99 into infinity, which
        // clamping would disguise as an ordinary 1.0.
        if (!finite3(v)) {
            reportNonFinite();
            return false;
        }
        for (float &x : v)
            clamp(x, 0.0f, 1.0f);
        table[entry++] = {v[0], v[1], v[2]};
    }
    if (lines.tooLong()) {
        reportTooLong();
        return false;
    }
    return true;
}

bool u16lergb1d(const quint8 *bytes, size_t size, quint32 N1, quint32 *byteCount, quint8 *out)
{
    if (size < kU16Min1dBytes || size > kU16Max1dBytes)
        return false;
    // The division drops an incomplete last entry: 6149 / 6 gives 1024 and leaves the 5 stray
    // bytes unread.
    const int L = int(size / kU16EntryBytes);
    std::unique_ptr<u32_color[]> table(new (std::nothrow) u32_color[kLut1dCapacity]());
    if (!table)
        return false;
    for (int e = 0; e < L; ++e) {
        const quint8 *p = bytes + e * kU16EntryBytes;
        // The low byte comes first, so the bytes 34 12 (hex) read as 0x1234 on a host of either
        // byte order.
        table[e] = {quint32(p[0] | p[1] << 8), quint32(p[2] | p[3] << 8), quint32(p[4] | p[5] << 8)};
    }
    quint32 count = 0;
    // The converter has no return value; a byte count of 0 is how it refuses a size.
    convert_u32_1d_lut_to_int_hw_size(table.get(), L, out, &count, int(N1));
    if (count == 0)
        return false;
    *byteCount = count;
    return true;
}

// Reads a .cube (1D) or .cal text and packs its table resampled to N1
// entries.
bool text1d(const char *ext, const char *text, size_t size, const Mode &mode, const char *nameForMessage,
            quint32 N1, int *lutType, quint32 *srcSize, quint32 *byteCount, quint8 *out)
{
    // Both tables live on the heap at full capacity, and the parentheses zero them, which readCal
    // relies on for texts with too few rows.
    std::unique_ptr<float_color[]> source(new (std::nothrow) float_color[kLut1dCapacity]());
    std::unique_ptr<float_color[]> resampled(new (std::nothrow) float_color[kLut1dCapacity]());
    if (!source || !resampled)
        return false;
    Lines lines(text, size);
    int L = 0;
    bool ok = false;
    if (std::strcmp(ext, "cube") == 0) {
        int type = 0;
        // Type 2 is the one-dimensional kind; a .cube header with another type leaves ok false and
        // ends in the common failure path below.
        if (cubeHeader(lines, mode, &type, &L) && type == 2) {
            if (lutType)
                *lutType = 2;
            if (mode.memory)
                lines.rewind();
            ok = cube1d(lines, mode, source.get(), L);
        }
    } else if (std::strcmp(ext, "cal") == 0) {
        ok = readCal(lines, mode, source.get(), L, lutType);
    } else {
        std::printf("Don't know how to decode %s\n", nameForMessage);
    }
    // Reports the size found in the text, not the resampled one, and does so before resampling, so
    // it can be set even when the call then fails.
    if (ok && srcSize)
        *srcSize = quint32(L);
    if (ok && L >= 2)
        ok = lut1d_to_lut1d(source.get(), L, resampled.get(), int(N1));
    if (!ok || L < 2) {
        if (mode.memory)
            std::fputs("Error in 3D LUT format\n", stdout);
        return false;
    }
    // Writes 4 bytes per entry, so out needs room for 4 * N1 bytes.
    for (quint32 e = 0; e < N1; ++e)
        write_int30(out + 4 * e, pack_int30(resampled[e]));
    *byteCount = 4 * N1;
    return true;
}

bool cdl1d(const _CDL &cdl, quint32 N1, quint32 *byteCount, quint8 *out)
{
    int count = 0;
    if (!cdl_to_int_lut1d(cdl, int(N1), out, &count))
        return false;
    *byteCount = quint32(count);
    return true;
}

// Bounds N1 from above only, which also keeps the later casts to int in range. The converters
// check the lower limit themselves.
bool entriesAccepted(quint32 N1)
{
    if (N1 > quint32(kLut1dCapacity)) {
        std::fputs("Incorrect hardware module size\n", stdout);
        return false;
    }
    return true;
}

} // namespace

bool cdl_to_int_lut1d(const _CDL &cdl, int N1, quint8 *out, int *byteCount)
{
    if (N1 < 3 || N1 > kLut1dCapacity)
        return false;
    const int step = codeStep(N1);
    int entries = 0;
    auto entry = [&](float input) {
        float v[3];
        cdlSopCurve(cdl, input, v);
        write_int30(out + 4 * entries++, pack_int30({v[0], v[1], v[2]}));
    };
    // The loop stops short of the top code and the last entry is added separately, so the table
    // ends at exactly 1.0 for every step. With a top code of 1023 and step 4, the loop gives 0 to
    // 1020, which is 256 entries, and the final one makes 257.
    for (int x = 0; x < kLutWordMax; x += step)
        entry(float(x) / float(kLutWordMax));
    entry(1.0f);
    *byteCount = 4 * entries;
    return true;
}

// Resamples by linear interpolation, mapping the first and last entries onto each other. Sizes
// below 3 are refused on either side.
bool lut1d_to_lut1d(const float_color *in, int L, float_color *out, int N1)
{
    if (L < 3 || L > kLut1dCapacity || N1 < 3 || N1 > kLut1dCapacity)
        return false;
    if (L == N1) {
        std::memcpy(out, in, sizeof(float_color) * size_t(L));
        return true;
    }
    // The weight (1 - t) and its product in double, the sum stored as float.
    auto mix = [](float lo, float hi, float t) { return float(lo * (1.0 - t) + hi * t); };
    for (int e = 0; e < N1; ++e) {
        // With L = 3 and N1 = 5, entry 1 gives x = 0.5, the midpoint of source entries 0 and 1.
        const float x = float(e * (L - 1)) / float(N1 - 1);
        const int x0 = int(x);
        // At the last output entry x0 is already L - 1, so the upper neighbour is held inside the
        // table.
        const int x1 = std::min(x0 + 1, L - 1);
        const float t = x - float(x0);
        out[e] = {mix(in[x0].r, in[x1].r, t), mix(in[x0].g, in[x1].g, t), mix(in[x0].b, in[x1].b, t)};
    }
    return true;
}

void convert_u32_1d_lut_to_int_hw_size(const u32_color *in, int L, quint8 *out, quint32 *byteCount, int N1)
{
    // A single entry is allowed only when both sizes are 1, which takes the copying path.
    // Otherwise N1 = 1 would divide by zero in the resampling below.
    if (L < 1 || L > kLut1dCapacity || N1 < 1 || N1 > kLut1dCapacity || (L != N1 && (L < 2 || N1 < 2))) {
        *byteCount = 0;
        return;
    }
    if (L == N1) {
        for (int e = 0; e < L; ++e)
            write_int30(out + 4 * e, u16Word(in[e].r, in[e].g, in[e].b));
        *byteCount = quint32(4 * L);
        return;
    }
    // Integer interpolation over positions 0 to 65535. With L = 3 and N1 = 5, a = 1 gives pos
    // 16383, cell 0 and frac 32766, about halfway; a = 4 gives pos 65535, cell 2 and frac 0, the
    // last entry itself.
    for (int a = 0; a < N1; ++a) {
        const qint64 pos = qint64(a) * kU16Max / (N1 - 1);
        const int cell = int(pos * (L - 1) / kU16Max);
        const qint64 frac = pos * (L - 1) % kU16Max;
        const int next = cell < L - 1 ? cell + 1 : L - 1;
        auto channel = [&](quint32 u32_color::*m) {
            // Signed 64-bit values are needed: hi - lo is negative where the table falls, and its
            // product with frac can exceed 32 bits.
            const qint64 lo = in[cell].*m;
            const qint64 hi = in[next].*m;
            return lo + (hi - lo) * frac / kU16Max;
        };
        write_int30(out + 4 * a, u16Word(channel(&u32_color::r), channel(&u32_color::g), channel(&u32_color::b)));
    }
    *byteCount = quint32(4 * N1);
}

// The extension alone picks the decoder. lutType and srcSize are written only for the text
// formats, so callers must preset them for the others.
bool read_1dlut_from_file(const char *path, quint32 N1, int *lutType, quint32 *srcSize, quint32 *byteCount,
                          quint8 *out)
{
    if (!entriesAccepted(N1))
        return false;
    std::printf("Loading 1D LUT from file %s\n", path);
    char ext[16];
    if (!extensionOf(path, false, ext)) {
        std::printf("Can't figure out file extension/type (file %s)\n", path);
        return false;
    }
    if (std::strcmp(ext, "cdl") == 0) {
        _CDL cdl;
        return read_cdl_file(path, cdl) && cdl1d(cdl, N1, byteCount, out);
    }
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    if (std::strcmp(ext, "u16lergb") == 0)
        return readRegularFile(path, kU16Max1dBytes, bytes, size)
               && u16lergb1d(reinterpret_cast<const quint8 *>(bytes.get()), size, N1, byteCount, out);
    if (std::strcmp(ext, "u10lergb") == 0) {
        if (!readRegularFile(path, kU10Max1dFileBytes, bytes, size))
            return false;
        // These bytes are already in the output layout and are copied unchanged whatever N1 is, so
        // out must have room for the full size limit, not just 4 * N1 bytes.
        std::memcpy(out, bytes.get(), size);
        *byteCount = quint32(size);
        return true;
    }
    if (!pathExists(path)) {
        std::printf("Can't open file %s\n", path);
        return false;
    }
    if (!readRegularFile(path, kMaxTextFileBytes, bytes, size)) {
        std::printf("Not a regular LUT file, or larger than %d MiB: %s\n", int(kMaxTextFileBytes >> 20), path);
        return false;
    }
    return text1d(ext, bytes.get(), size, Mode{false}, path, N1, lutType, srcSize, byteCount, out);
}

bool read_1dlut_from_fileData(const char *name, const char *data, int size, quint32 N1, int *lutType,
                              quint32 *srcSize, quint32 *byteCount, quint8 *out)
{
    // A null data pointer is accepted only together with size 0, and the code below avoids
    // touching data in that case.
    if (!entriesAccepted(N1) || !name || size < 0 || (size > 0 && !data))
        return false;
    char ext[16];
    extensionOf(name, true, ext);
    if (std::strcmp(ext, "cdl") == 0) {
        _CDL cdl;
        return read_cdl_fileData(data, size, cdl) && cdl1d(cdl, N1, byteCount, out);
    }
    if (std::strcmp(ext, "u16lergb") == 0)
        return u16lergb1d(reinterpret_cast<const quint8 *>(data), size_t(size), N1, byteCount, out);
    if (std::strcmp(ext, "u10lergb") == 0) {
        if (size_t(size) > size_t(kDirectLoadImageBytes))
            return false;
        if (size > 0)
            std::memcpy(out, data, size_t(size));
        *byteCount = quint32(size);
        return true;
    }
    // Text ends at its first zero byte, so a buffer that carries a terminator or padding parses
    // like the bare text.
    const void *zero = size > 0 ? std::memchr(data, '\0', size_t(size)) : nullptr;
    const size_t length = zero ? size_t(static_cast<const char *>(zero) - data) : size_t(size);
    return text1d(ext, data, length, Mode{true}, ext, N1, lutType, srcSize, byteCount, out);
}

// If *buf is null, a new[] buffer is allocated and passes to the caller, who must delete[] it.
// Otherwise *buf is the caller's own buffer and *size must hold its capacity on entry. On success
// *size counts the terminator too: a 3-byte file read with terminate gives 4.
bool read_file_to_buffer(const char *path, char **buf, int *size, bool terminate)
{
    struct stat st;
    if (!path || !buf || !size || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return false;
    // The size, and the size with its terminator, must fit an int.
    const long long need = static_cast<long long>(st.st_size) + (terminate ? 1 : 0);
    if (need > INT_MAX)
        return false;
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        return false;
    char *target = *buf;
    std::unique_ptr<char[]> owned;
    if (target) {
        if (*size < need)
            return false;
    } else {
        owned.reset(new (std::nothrow) char[size_t(need > 0 ? need : 1)]);
        if (!owned)
            return false;
        target = owned.get();
    }
    // The file may have shrunk since stat, so the terminator and the reported size follow the
    // bytes actually read.
    const size_t got = std::fread(target, 1, size_t(st.st_size), file.get());
    if (terminate)
        target[got] = '\0';
    // Ownership is given up only here, so the earlier failure returns leave *buf untouched.
    if (owned)
        *buf = owned.release();
    *size = int(got) + (terminate ? 1 : 0);
    return true;
}
