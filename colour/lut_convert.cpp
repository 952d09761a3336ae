// Conversions between the LUT library's representations, identity LUTs,
// LUT composition and the CDL hardware record.

#include "colour/lut.h"
#include "colour/lut_formats.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Three 16-bit channels of two bytes each. The readers, the writer and the size checks all step by
// this, so it must stay in line with the offsets 0, 2 and 4 they use.
constexpr int kInt48EntryBytes = 6;
constexpr int kCdlRecordFields = 10;
constexpr double kCdlFieldScale = 1024.0;

// The n with n^3 == points, for 3 <= n <= 48; 0 when there is none.
int gridSizeOf(long long points)
{
    // Only an exact cube counts: 35937 points give 33, while 35936 give 0, which callers take as a
    // refusal. The product is formed in long long, as the count passed in is.
    for (int n = 3; n < kLutGridCapacity; ++n)
        if (static_cast<long long>(n) * n * n == points)
            return n;
    return 0;
}

// Maps a grid index to its input in 0..1; the last index gives exactly 1. A size of 1 would divide
// by zero, so callers refuse sizes below 3 before they get here.
float axisCoordinate(int a, int size)
{
    return float(a) / float(size - 1);
}

// The shift works on an unsigned word and the mask drops the two unused top bits, so a word with
// those bits set still yields 0..1023.
int fieldR(int30 w) { return int(w >> 20) & 0x3FF; }
int fieldG(int30 w) { return int(w >> 10) & 0x3FF; }
int fieldB(int30 w) { return int(w) & 0x3FF; }

quint16 readLe16(const quint8 *p)
{
    return quint16(p[0] | p[1] << 8);
}

void writeLe16(quint8 *p, quint16 v)
{
    p[0] = quint8(v);
    p[1] = quint8(v >> 8);
}

int30 wordFromFields(int r, int g, int b)
{
    return (int30(r) << 20) | (int30(g) << 10) | int30(b);
}

// Words to int48 entries: each 10-bit field v becomes the little-endian
// u16 v << 6. With *out given, *size is its capacity.
bool wordsToInt48(const quint8 *words, long long points, quint8 **out, int *size)
{
    // Computed in long long before the narrowing to int below. The largest caller, a 49-point
    // grid, needs 117649 * 6 = 705894 bytes.
    const long long need = points * kInt48EntryBytes;
    // A caller's buffer that is too small is refused with *size left as it was. A failed
    // allocation leaves *out null, so after false there is nothing new to free.
    if (*out) {
        if (*size < need)
            return false;
    } else {
        *out = static_cast<quint8 *>(std::malloc(size_t(need)));
        if (!*out)
            return false;
    }
    *size = int(need);
    for (long long m = 0; m < points; ++m) {
        const int30 w = read_int30(words + 4 * m);
        quint8 *e = *out + kInt48EntryBytes * m;
        // The shift puts the 10 bits at the top of the u16: 1023 becomes 65472 (0xFFC0).
        // u16ToWordField brings it back, since (65472 + 32) >> 6 is 1023.
        writeLe16(e, quint16(fieldR(w) << 6));
        writeLe16(e + 2, quint16(fieldG(w) << 6));
        writeLe16(e + 4, quint16(fieldB(w) << 6));
    }
    return true;
}

// Visits the entries of an int48 grid of `bytes` bytes in [i][j][k] order;
// 0 when the size gives no grid of 3 to 48 points.
template <class Visit>
int eachInt48Point(const quint8 *data, int bytes, Visit visit)
{
    // All checks come before the first visit, so a refused size leaves whatever the visitor writes
    // to untouched. A length of 0 passes here and is refused by gridSizeOf.
    if (!data || bytes < 0 || bytes % kInt48EntryBytes != 0)
        return 0;
    const int n = gridSizeOf(bytes / kInt48EntryBytes);
    if (n == 0)
        return 0;
    const quint8 *e = data;
    // The entry pointer advances in the innermost loop, so blue varies fastest. This is the same
    // order in which the packed words are read and written, which lets a visitor write words one
    // after another.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k, e += kInt48EntryBytes)
                visit(i, j, k, readLe16(e), readLe16(e + 2), readLe16(e + 4));
    return n;
}

// Entries of a 1D int48 table: 18 to 6149 bytes, 3 to 1024 entries.
int int48TableEntries(const quint8 *data, int bytes)
{
    if (!data || bytes < 3 * kInt48EntryBytes || bytes > kLut1dCapacity * kInt48EntryBytes + kInt48EntryBytes - 1)
        return 0;
    // Division drops an incomplete last entry of up to 5 bytes, so 6149 bytes still give 1024
    // entries. The grid reader, by contrast, refuses any remainder.
    return bytes / kInt48EntryBytes;
}

float unitFromU16(quint16 v)
{
    // Divides by the full u16 range, so 65535 becomes exactly 1.
    return float(double(v) / 65535.0);
}

} // namespace

bool lut3d_to_lut3d(const LutGrid &grid, int n, LutGrid &out, int N)
{
    if (n < 3 || n > kLutGridCapacity || N < 3 || N > kLutGridCapacity)
        return false;
    // Equal sizes copy each point unchanged and so avoid interpolation rounding. When the sizes
    // differ, out must not be the source grid, because later samples would read points already
    // overwritten.
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < N; ++k)
                out.p[i][j][k] = n == N ? grid.p[i][j][k]
                                        : sample_lut3d(grid, {axisCoordinate(i, N), axisCoordinate(j, N),
                                                              axisCoordinate(k, N)},
                                                       n);
    return true;
}

bool float_lut_to_int_lut(const LutGrid &grid, int n, quint32 *byteCount, quint8 *out)
{
    if (n < 3 || n > kLutGridCapacity)
        return false;
    // Keeps the grid's own size, so out must hold 4 * n^3 bytes, up to 470596 for 49 points.
    // pack_int30 does the rounding and limiting of each channel.
    quint8 *w = out;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k, w += 4)
                write_int30(w, pack_int30(grid.p[i][j][k]));
    *byteCount = quint32(4 * n * n * n);
    return true;
}

void convert_1d_lut_to_hw_size(const float_color *table, int L, quint8 *out, int *byteCount)
{
    // With no return value, a byte count of 0 is the only sign that the size was refused and
    // nothing was written.
    if (L < 1 || L > kLut1dCapacity) {
        *byteCount = 0;
        return;
    }
    for (int e = 0; e < L; ++e)
        write_int30(out + 4 * e, pack_int30(table[e]));
    *byteCount = 4 * L;
}

bool get_int_3dlut_hw_identity(int N, quint8 *out, quint32 *byteCount)
{
    if (N < 3 || N > kLutGridCapacity)
        return false;
    quint8 *w = out;
    // Integer division truncates: for N = 17, index 1 gives 1023 / 16 = 63. The last index always
    // gives exactly 1023, and multiplying before dividing keeps the steps from collapsing to 0.
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < N; ++k, w += 4)
                write_int30(w, wordFromFields(i * kLutWordMax / (N - 1), j * kLutWordMax / (N - 1),
                                              k * kLutWordMax / (N - 1)));
    *byteCount = quint32(4 * N * N * N);
    return true;
}

bool get_int_1dlut_hw_identity(int N1, quint8 *out, quint32 *byteCount)
{
    if (N1 < 3 || N1 > kLut1dCapacity)
        return false;
    // The step sets the number of entries: 4 gives 256 plus the final one, 2 gives 512 plus one, 1
    // gives 1023 plus one. Any N1 other than 257 or 513 therefore yields 1024 entries, and out
    // must hold 4096 bytes for it.
    const int step = N1 == 257 ? 4 : N1 == 513 ? 2 : 1;
    int entries = 0;
    for (int x = 0; x < kLutWordMax; x += step)
        write_int30(out + 4 * entries++, wordFromFields(x, x, x));
    // Written apart from the loop because steps of 4 and 2 stop at 1020 and 1022; the table must
    // still end at full scale.
    write_int30(out + 4 * entries++, wordFromFields(kLutWordMax, kLutWordMax, kLutWordMax));
    *byteCount = quint32(4 * entries);
    return true;
}

bool cdl_to_lut1d(const _CDL &cdl, float_color *table, int L)
{
    if (L < 3 || L > kLut1dCapacity)
        return false;
    // Each entry feeds the same input to all three channels, so the curves differ only by the
    // CDL's slope, offset and power per channel.
    for (int e = 0; e < L; ++e) {
        const float input = float(e) / float(L - 1);
        float v[3];
        lutformats::cdlSopCurve(cdl, input, v);
        table[e] = {v[0], v[1], v[2]};
    }
    return true;
}

bool int48_lut_to_int30_lut(const quint8 *data, int bytes, quint32 *byteCount, quint8 *out)
{
    quint8 *w = out;
    // The lambda holds w by reference and moves it on one word per visit, relying on the visits
    // coming in storage order. Samples are rounded, not cut: 95 gives 1 and 96 gives 2, while
    // 65535 would round to 1024 and is limited to 1023.
    const int n = eachInt48Point(data, bytes, [&](int, int, int, quint16 r, quint16 g, quint16 b) {
        write_int30(w, wordFromFields(lutformats::u16ToWordField(r), lutformats::u16ToWordField(g), lutformats::u16ToWordField(b)));
        w += 4;
    });
    if (n == 0)
        return false;
    *byteCount = quint32(4 * n * n * n);
    return true;
}

bool int30_lut_to_int48_lut(const quint8 *words, int n, quint8 **out, int *size)
{
    if (n < 3 || n > kLutGridCapacity || !words || !out || !size)
        return false;
    return wordsToInt48(words, static_cast<long long>(n) * n * n, out, size);
}

bool int30_lut_to_int48_lut1d(const quint8 *words, int L, quint8 **out, int *size)
{
    if (L < 3 || L > kLut1dCapacity || !words || !out || !size)
        return false;
    return wordsToInt48(words, L, out, size);
}

bool int_lut_to_float_lut(quint32 bytes, const quint8 *words, LutGrid &grid, int *n)
{
    if (!words || bytes % 4 != 0)
        return false;
    // The grid size is not passed in but derived from the byte count, so a length that is not four
    // times a cube fails before grid or *n is touched.
    const int size = gridSizeOf(bytes / 4);
    if (size == 0)
        return false;
    const quint8 *w = words;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            for (int k = 0; k < size; ++k, w += 4) {
                const int30 word = read_int30(w);
                grid.p[i][j][k] = {float(fieldR(word)) / 1023.0f, float(fieldG(word)) / 1023.0f,
                                   float(fieldB(word)) / 1023.0f};
            }
    *n = size;
    return true;
}

bool int_1dlut_to_float_1dlut(quint32 entries, const quint8 *words, float_color *table)
{
    // The count here is in entries, not bytes, and words must hold four bytes for each.
    if (!words || entries < 1 || entries > quint32(kLut1dCapacity))
        return false;
    for (quint32 e = 0; e < entries; ++e) {
        const int30 word = read_int30(words + 4 * e);
        table[e] = {float(fieldR(word)) / 1023.0f, float(fieldG(word)) / 1023.0f, float(fieldB(word)) / 1023.0f};
    }
    return true;
}

bool int48_lut_to_float_lut(const quint8 *data, int bytes, LutGrid &grid, int *n)
{
    const int size = eachInt48Point(data, bytes, [&](int i, int j, int k, quint16 r, quint16 g, quint16 b) {
        grid.p[i][j][k] = {unitFromU16(r), unitFromU16(g), unitFromU16(b)};
    });
    if (size == 0)
        return false;
    *n = size;
    return true;
}

bool int48_lut_to_float_1dlut(const quint8 *data, int bytes, float_color *table, int *L)
{
    const int entries = int48TableEntries(data, bytes);
    if (entries == 0)
        return false;
    for (int e = 0; e < entries; ++e) {
        const quint8 *p = data + kInt48EntryBytes * e;
        table[e] = {unitFromU16(readLe16(p)), unitFromU16(readLe16(p + 2)), unitFromU16(readLe16(p + 4))};
    }
    *L = entries;
    return true;
}

bool int48_lut_to_u32_lut(const quint8 *data, int bytes, U32LutGrid &grid, int *n)
{
    const int size = eachInt48Point(data, bytes, [&](int i, int j, int k, quint16 r, quint16 g, quint16 b) {
        // Samples keep their full 16 bits, so the integer conversions can work on them without
        // passing through float.
        grid.p[i][j][k] = {r, g, b};
    });
    if (size == 0)
        return false;
    *n = size;
    return true;
}

bool int48_lut_to_u32_1dlut(const quint8 *data, int bytes, u32_color *table, int *L)
{
    const int entries = int48TableEntries(data, bytes);
    if (entries == 0)
        return false;
    for (int e = 0; e < entries; ++e) {
        const quint8 *p = data + kInt48EntryBytes * e;
        table[e] = {readLe16(p), readLe16(p + 2), readLe16(p + 4)};
    }
    *L = entries;
    return true;
}

bool stack_cdl_with_3dlut(const _CDL &cdl, const LutGrid &lut, int n, LutGrid &out, quint8 N)
{
    // The grid takes about 1.4 MB, so it lives on the heap; running out of memory is reported as
    // false. cdl_to_lut3d also refuses N outside 3..49, which the loops and axisCoordinate below
    // depend on.
    std::unique_ptr<LutGrid> cdlGrid(new (std::nothrow) LutGrid());
    if (!cdlGrid || !cdl_to_lut3d(cdl, *cdlGrid, N))
        return false;
    if (n < 3 || n > kLutGridCapacity)
        return false;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < N; ++k) {
                const float_color c = sample_lut3d(
                    *cdlGrid, {axisCoordinate(i, N), axisCoordinate(j, N), axisCoordinate(k, N)}, N);
                // The graded colour becomes the input position in the LUT. out must not be the
                // same grid as lut, which is still being sampled while out fills.
                out.p[i][j][k] = sample_lut3d(lut, c, n);
            }
    return true;
}

bool lut3d_stacked_on_lut3d(const LutGrid &a, int nA, const LutGrid &b, int nB, LutGrid &out, int N)
{
    auto sizeOk = [](int s) { return s >= 3 && s <= kLutGridCapacity; };
    if (!sizeOk(nA) || !sizeOk(nB) || !sizeOk(N))
        return false;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < N; ++k) {
                // The output of a is used as the coordinate into b, so swapping the two changes
                // the result. sample_lut3d limits that coordinate to 0..1. out must be neither a
                // nor b.
                const float_color c =
                    sample_lut3d(a, {axisCoordinate(i, N), axisCoordinate(j, N), axisCoordinate(k, N)}, nA);
                out.p[i][j][k] = sample_lut3d(b, c, nB);
            }
    return true;
}

bool lut1d_stacked_on_lut1d(const float_color *a, const float_color *b, float_color *out, int L)
{
    if (L < 3 || L > kLut1dCapacity)
        return false;
    // Turns one channel value of a into a position in b and interpolates there. With L = 1024, 0.5
    // gives position 511.5, the mean of entries 511 and 512.
    auto through = [&](float in, float float_color::*m) {
        float x = in * float(L - 1);
        // Written as a negated comparison because each comparison with NaN is false; this must
        // come before the conversion to int, which is undefined for NaN.
        if (!(x > 0.0f))
            x = 0.0f; // also NaN
        clamp(x, 0.0f, float(L - 1));
        const int x0 = int(x);
        // At the top of the table x0 is already the last entry, so the neighbour is held there to
        // stay inside b; its weight is then 0.
        const int x1 = std::min(x0 + 1, L - 1);
        const float t = x - float(x0);
        return float(b[x0].*m * (1.0 - t) + b[x1].*m * t);
    };
    for (int e = 0; e < L; ++e)
        out[e] = {through(a[e].r, &float_color::r), through(a[e].g, &float_color::g),
                  through(a[e].b, &float_color::b)};
    return true;
}

namespace {

void cdlValues(const _CDL &cdl, float (&v)[kCdlRecordFields])
{
    // Fixes the record order: three slopes, three offsets, three powers, then saturation, so v[4]
    // is the green offset. hw_format_to_cdl unpacks by the same indices, and both must change
    // together.
    for (int c = 0; c < 3; ++c) {
        v[c] = cdl.slope[c];
        v[3 + c] = cdl.offset[c];
        v[6 + c] = cdl.power[c];
    }
    v[9] = cdl.saturation;
}

} // namespace

void cdl_to_hw_format(const _CDL &cdl, quint8 *record)
{
    float v[kCdlRecordFields];
    cdlValues(cdl, v);
    for (int f = 0; f < kCdlRecordFields; ++f) {
        double w = double(v[f]) * kCdlFieldScale;
        // The field keeps the low 16 bits of the truncated value (two's
        // complement for negatives); NaN and values beyond any integer never
        // reach the conversion.
        if (!(w == w))
            w = 0.0;
        w = std::max(-2147483648.0, std::min(2147483647.0, std::trunc(w)));
        // A slope of 1 gives 1024, stored as 04 00. An offset of -0.5 gives -512, whose low 16
        // bits are 0xFE00, stored as FE 00.
        const quint16 field = quint16(qint64(w) & 0xFFFF);
        record[2 * f] = quint8(field >> 8);
        record[2 * f + 1] = quint8(field);
    }
}

void hw_format_to_cdl(const quint8 *record, _CDL &cdl)
{
    float v[kCdlRecordFields];
    for (int f = 0; f < kCdlRecordFields; ++f) {
        // Signed, to match the two's complement cdl_to_hw_format writes.
        const qint16 field = qint16(quint16(record[2 * f] << 8 | record[2 * f + 1]));
        // The scale is a power of two and a 16-bit field fits a float's precision, so this step
        // adds no rounding: 0xFE00 reads as -512 and gives exactly -0.5.
        v[f] = float(double(field) * (1.0 / kCdlFieldScale));
    }
    for (int c = 0; c < 3; ++c) {
        cdl.slope[c] = v[c];
        cdl.offset[c] = v[3 + c];
        cdl.power[c] = v[6 + c];
    }
    cdl.saturation = v[9];
}
