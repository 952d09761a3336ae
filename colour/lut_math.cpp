/*
 * Builds cubes of colour points, resamples them from one grid size to another and packs them as
 * four-byte big-endian words. Float, 16-bit integer, 1D table and CDL sources have their own entry
 * points, but the packed output has one order: red index outermost, blue index fastest.
 * generate_direct_lut_load relies on that order when it spreads the words over four interleaved
 * banks. Sizes are checked on entry to the converters, before the fixed-capacity grids are
 * indexed. Failure shows as a false return, a zero byte count or an untouched output, depending on
 * the function.
 */
#include "colour/lut.h"
#include "colour/lut_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <QtEndian>

namespace {

// The float just below one half: adding it and truncating rounds halves
// away from zero without pushing 0.49999997 up to 1.
constexpr float kJustBelowHalf = 0.49999997f;
constexpr int kU16Max = 65535;

// At t = 0 this gives a exactly for finite inputs; at t = 1 rounding may miss b by a little.
float lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

float_color lerp(const float_color &a, const float_color &b, float t)
{
    return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}

// Input coordinate of grid index a on an axis of `size` points.
float axisCoordinate(int a, int size)
{
    // A one-point axis would divide 0 by 0, so its single point sits at 0.
    return size > 1 ? float(a) / float(size - 1) : 0.0f;
}

// The two grid neighbours of a coordinate on one axis, with t as the weight of c1 and 1 - t that
// of c0.
struct AxisCell
{
    int c0;
    int c1;
    float t;
};

AxisCell axisCell(float p, int n)
{
    // Written as a negated test because every comparison with NaN is false; p <= 0 would let NaN
    // through to the int conversion.
    if (!(p > 0.0f))
        p = 0.0f; // also NaN
    if (p > 1.0f)
        p = 1.0f;
    const float x = p * float(n - 1);
    int c = int(x);
    if (c >= n)
        c = n - 1;
    int c1 = c + 1;
    // At p = 1 the lower cell is already the last point, so the upper neighbour is held there too.
    // For n = 33, p = 1 gives c = 32, c1 = 32, t = 0, while p = 0.75 gives c = 24, c1 = 25, t = 0.
    if (c1 >= n)
        c1 = n - 1;
    return {c, c1, x - float(c)};
}

// Scales by 1023 and rounds to nearest, with range tests before the cast because converting NaN or
// an out-of-range float to int is undefined. An input of 0.25 gives 255.75, which truncates to 256
// after the addition.
int packChannel(float v)
{
    const float s = v * 1023.0f;
    if (!(s >= 0.0f))
        return 0; // negatives and NaN
    if (s >= 1023.0f)
        return kLutWordMax;
    // Compared in place rather than through std::min, whose references
    // would give this per-point step a stack frame under the sanitizers.
    const int rounded = int(s + kJustBelowHalf);
    return rounded < kLutWordMax ? rounded : kLutWordMax;
}

// The channels by value: a colour passed by reference would have to be
// stored, and under the sanitizers poisoned again, for every point.
int30 packedWord(float r, float g, float b)
{
    return (int30(packChannel(r)) << 20) | (int30(packChannel(g)) << 10) | int30(packChannel(b));
}

} // namespace

using lutformats::u16ToWordField;

// Both bounds are inclusive. NaN fails both tests and stays NaN.
void clamp(float &v, float lo, float hi)
{
    if (v < lo)
        v = lo;
    else if (v > hi)
        v = hi;
}

void iclamp(int &v, int lo, int hi)
{
    if (v < lo)
        v = lo;
    else if (v > hi)
        v = hi;
}

float_color sample_lut3d(const LutGrid &grid, float_color p, int n)
{
    // A size the grid cannot hold yields black instead of an out-of-range index.
    if (n < 1 || n > kLutGridCapacity)
        return {0.0f, 0.0f, 0.0f};
    const AxisCell r = axisCell(p.r, n);
    const AxisCell g = axisCell(p.g, n);
    const AxisCell b = axisCell(p.b, n);
    const auto &q = grid.p;
    // Trilinear interpolation: eight corners shrink to four along red, to two along green, then to
    // one along blue. eachResampledPoint repeats this axis order, since another order could round
    // differently and break its match with this function.
    const float_color c00 = lerp(q[r.c0][g.c0][b.c0], q[r.c1][g.c0][b.c0], r.t);
    const float_color c10 = lerp(q[r.c0][g.c1][b.c0], q[r.c1][g.c1][b.c0], r.t);
    const float_color c01 = lerp(q[r.c0][g.c0][b.c1], q[r.c1][g.c0][b.c1], r.t);
    const float_color c11 = lerp(q[r.c0][g.c1][b.c1], q[r.c1][g.c1][b.c1], r.t);
    const float_color c0 = lerp(c00, c10, g.t);
    const float_color c1 = lerp(c01, c11, g.t);
    return lerp(c0, c1, b.t);
}

namespace {

// Visits the N-point resampling of an n-point grid in [i][j][k] order, each
// point the very value sample_lut3d gives at (i, j, k) / (N - 1): the same
// steps in the same order, but the red step of a red plane is taken once
// for the plane and the green step of a row once for the row, not again for
// every point (seven of every eight steps were repeats).
template <class Visit>
void eachResampledPoint(const LutGrid &grid, int n, int N, Visit visit)
{
    // These arrays have fixed capacity and nothing here checks n or N, so a caller must reject bad
    // sizes first.
    AxisCell cells[kLutGridCapacity];
    for (int a = 0; a < N; ++a)
        cells[a] = axisCell(axisCoordinate(a, N), n);
    float_color plane[kLutGridCapacity][kLutGridCapacity];
    float_color row[kLutGridCapacity];
    const auto &q = grid.p;
    for (int i = 0; i < N; ++i) {
        const AxisCell &r = cells[i];
        // Costs n * n interpolations per output plane; each row then needs n more, and each point
        // only the blue step.
        for (int gi = 0; gi < n; ++gi)
            for (int bi = 0; bi < n; ++bi)
                plane[gi][bi] = lerp(q[r.c0][gi][bi], q[r.c1][gi][bi], r.t);
        for (int j = 0; j < N; ++j) {
            const AxisCell &g = cells[j];
            for (int bi = 0; bi < n; ++bi)
                row[bi] = lerp(plane[g.c0][bi], plane[g.c1][bi], g.t);
            for (int k = 0; k < N; ++k) {
                const AxisCell &b = cells[k];
                const float_color &lo = row[b.c0];
                const float_color &hi = row[b.c1];
                visit(i, j, k, lerp(lo.r, hi.r, b.t), lerp(lo.g, hi.g, b.t), lerp(lo.b, hi.b, b.t));
            }
        }
    }
}

} // namespace

// A rejected size leaves out as it was and gives the caller no signal.
void convert_3d_lut_to_hw_size(const LutGrid &grid, int n, HwLutGrid &out, int N)
{
    if (n < 1 || n > kLutGridCapacity || N < 1 || N > kHwLutGridCapacity)
        return;
    // Equal sizes are copied, so the values stay bit-exact instead of passing through coordinate
    // rounding.
    if (n == N) {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j)
                for (int k = 0; k < N; ++k)
                    out.p[i][j][k] = grid.p[i][j][k];
        return;
    }
    eachResampledPoint(grid, n, N, [&](int i, int j, int k, float r, float g, float b) {
        out.p[i][j][k] = {r, g, b};
    });
}

// Writes N^3 words and sets *byteCount to their size, for example 4 * 17^3 = 19652 for N = 17. A
// count of 0 means the sizes were refused and out was not touched. Channels outside 0 to 1 are
// limited while packing.
void convert_float_3d_lut_to_int_hw_size(const LutGrid &grid, int n, quint8 *out, quint32 *byteCount, int N)
{
    if (n < 1 || n > kLutGridCapacity || N < 1 || N > kLutGridCapacity) {
        *byteCount = 0;
        return;
    }
    quint8 *w = out;
    if (n == N) {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j)
                for (int k = 0; k < N; ++k, w += 4) {
                    const float_color &c = grid.p[i][j][k];
                    write_int30(w, packedWord(c.r, c.g, c.b));
                }
    } else {
        eachResampledPoint(grid, n, N, [&](int, int, int, float r, float g, float b) {
            write_int30(w, packedWord(r, g, b));
            w += 4;
        });
    }
    *byteCount = quint32(4 * N * N * N);
}

int30 pack_int30(const float_color &c)
{
    return packedWord(c.r, c.g, c.b);
}

// Needs four writable bytes at out, with no alignment demanded.
void write_int30(quint8 *out, int30 word)
{
    // Big-endian, as one store rather than four checked ones.
    qToBigEndian(word, out);
}

// Inverse of write_int30: the bytes 01 02 03 04 read back as 0x01020304.
int30 read_int30(const quint8 *in)
{
    return (int30(in[0]) << 24) | (int30(in[1]) << 16) | (int30(in[2]) << 8) | int30(in[3]);
}

void convert_u32_3d_lut_to_int_hw_size(const U32LutGrid &grid, int n, quint8 *out, quint32 *byteCount, int N)
{
    // Resampling divides by n - 1 and N - 1, so one-point grids are accepted only when the sizes
    // are equal and no division takes place.
    if (n < 1 || n > kLutGridCapacity || N < 1 || N > kLutGridCapacity || (n != N && (n < 2 || N < 2))) {
        *byteCount = 0;
        return;
    }
    quint8 *w = out;
    if (n == N) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) {
                    const u32_color &v = grid.p[i][j][k];
                    const int30 word = (int30(u16ToWordField(v.r)) << 20) | (int30(u16ToWordField(v.g)) << 10)
                                       | int30(u16ToWordField(v.b));
                    write_int30(w, word);
                    w += 4;
                }
        *byteCount = quint32(4 * n * n * n);
        return;
    }

    struct Axis
    {
        int cell;
        int next;
        qint64 frac;
    };
    Axis axes[kLutGridCapacity];
    for (int a = 0; a < N; ++a) {
        // Positions are integers on a 0 to 65535 scale, rounded down. Going from n = 17 to N = 33,
        // a = 1 gives pos 2047, cell 0 and frac 2047, about half of the width 4095. The last
        // point, a = 32, gives pos 65535, cell 16 and frac 0, so it takes the last source point
        // unchanged.
        const qint64 pos = qint64(a) * kU16Max / (N - 1);
        const int cell = int(pos * (n - 1) / kU16Max);
        const int next = cell + 1 < n ? cell + 1 : n - 1;
        const qint64 frac = pos - qint64(cell) * kU16Max / (n - 1);
        axes[a] = {cell, next, frac};
    }
    const qint64 width = kU16Max / (n - 1);
    // Signed 64-bit on purpose: the channels are quint32, and a falling step (b < a) would wrap if
    // subtracted in that type. From 1000 to 0 with f = 2047 and width 4095 the result is 1000 -
    // 499 = 501.
    auto step = [width](qint64 a, qint64 b, qint64 f) { return a + (b - a) * f / width; };
    // The corner reduction of sample_lut3d in integers, for the one channel that m selects; the
    // conversion to a word field comes only after the last step.
    auto channel = [&](const Axis &r, const Axis &g, const Axis &b, quint32 u32_color::*m) {
        const auto &q = grid.p;
        const qint64 c00 = step(q[r.cell][g.cell][b.cell].*m, q[r.next][g.cell][b.cell].*m, r.frac);
        const qint64 c10 = step(q[r.cell][g.next][b.cell].*m, q[r.next][g.next][b.cell].*m, r.frac);
        const qint64 c01 = step(q[r.cell][g.cell][b.next].*m, q[r.next][g.cell][b.next].*m, r.frac);
        const qint64 c11 = step(q[r.cell][g.next][b.next].*m, q[r.next][g.next][b.next].*m, r.frac);
        const qint64 c0 = step(c00, c10, g.frac);
        const qint64 c1 = step(c01, c11, g.frac);
        return u16ToWordField(step(c0, c1, b.frac));
    };
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < N; ++k) {
                const Axis &r = axes[i];
                const Axis &g = axes[j];
                const Axis &b = axes[k];
                const int30 word = (int30(channel(r, g, b, &u32_color::r)) << 20)
                                   | (int30(channel(r, g, b, &u32_color::g)) << 10)
                                   | int30(channel(r, g, b, &u32_color::b));
                write_int30(w, word);
                w += 4;
            }
    *byteCount = quint32(4 * N * N * N);
}

bool lut1d_to_lut3d(const float_color *table, int L, LutGrid &out, int N)
{
    if (N < 3 || N > kLutGridCapacity || L < 3 || L > kLut1dCapacity)
        return false;
    struct Axis
    {
        int x0;
        int x1;
        float t;
    };
    Axis axes[kLutGridCapacity];
    for (int a = 0; a < N; ++a) {
        // Multiplying before dividing lets the last grid point land on the last table entry. With
        // L = 5 and N = 9, a = 3 gives x = 1.5, halfway between entries 1 and 2, and a = 8 gives x
        // = 4, where x1 is held at 4.
        const float x = float(a * (L - 1)) / float(N - 1);
        const int x0 = int(x);
        const int x1 = std::min(x0 + 1, L - 1);
        axes[a] = {x0, x1, x - float(x0)};
    }
    // The weight (1 - t) and its product in double, the sum stored as float.
    auto mix = [](float lo, float hi, float t) { return float(lo * (1.0 - t) + hi * t); };
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < N; ++k) {
                const Axis &r = axes[i];
                const Axis &g = axes[j];
                const Axis &b = axes[k];
                // Each output channel depends on its own axis alone, so a 1D table cannot mix
                // channels.
                out.p[i][j][k] = {mix(table[r.x0].r, table[r.x1].r, r.t), mix(table[g.x0].g, table[g.x1].g, g.t),
                                  mix(table[b.x0].b, table[b.x1].b, b.t)};
            }
    return true;
}

// Applies slope, offset, power and then saturation to each point of an identity grid. The order
// matters, because saturation works on luma taken after the power step.
bool cdl_to_lut3d(const _CDL &cdl, LutGrid &out, int N)
{
    if (N < 3 || N > kLutGridCapacity)
        return false;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < N; ++k) {
                const float in[3] = {axisCoordinate(i, N), axisCoordinate(j, N), axisCoordinate(k, N)};
                float p[3];
                for (int c = 0; c < 3; ++c) {
                    float s = in[c] * cdl.slope[c] + cdl.offset[c];
                    // Must come before powf, which returns NaN for a negative base with a
                    // fractional exponent.
                    clamp(s, 0.0f, 1.0f);
                    p[c] = powf(s, cdl.power[c]);
                }
                // Rec. 709 luma, as ASC CDL saturation prescribes.
                const float luma = float((0.7152 * p[1] + 0.2126 * p[0]) + 0.0722 * p[2]);
                float o[3];
                for (int c = 0; c < 3; ++c) {
                    // Saturation 0 gives grey and 1 keeps the colour, up to rounding. Above 1 it
                    // can leave the range, hence the second clamp: p = (1, 0, 0) at saturation 2
                    // has luma 0.2126 and gives (1.7874, -0.2126, -0.2126), stored as (1, 0, 0).
                    o[c] = (p[c] - luma) * cdl.saturation + luma;
                    clamp(o[c], 0.0f, 1.0f);
                }
                out.p[i][j][k] = {o[0], o[1], o[2]};
            }
    return true;
}

// On failure *byteCount keeps its old value, unlike the grid converters, which set it to 0.
bool cdl_to_int_lut(const _CDL &cdl, quint8 N, quint32 *byteCount, quint8 *out)
{
    if (N < 3 || N > kLutGridCapacity)
        return false;
    // Every point of the grid's first N is written before it is read.
    LutGrid *grid = scratchGrid<LutGrid>();
    if (!grid || !cdl_to_lut3d(cdl, *grid, N))
        return false;
    quint8 *w = out;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < N; ++k) {
                write_int30(w, pack_int30(grid->p[i][j][k]));
                w += 4;
            }
    *byteCount = quint32(4 * N * N * N);
    return true;
}

int generate_direct_lut_load(const quint8 *words, int n, quint8 *out)
{
    // The odd-index banks hold fewer words than bank 0, so the slots they leave unused keep 0xFF.
    // The fill covers the whole image and happens even when n is then refused.
    std::memset(out, 0xFF, kDirectLoadImageBytes);
    int m = 0;
    switch (n) {
    case 3: m = 1; break;
    case 5: m = 2; break;
    case 9: m = 3; break;
    case 17: m = 4; break;
    case 33: m = 5; break;
    default:
        std::fputs("Incorrect hw lut module size\n", stdout);
        return 0;
    }
    // With n = 2^m + 1, an axis has half odd indices and h even ones: 8 and 9 for n = 17.
    const int half = 1 << (m - 1);
    const int h = half + 1;
    const quint8 *word = words;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // A row's bank and place within it are fixed; only k steps.
            const int bank = (i & 1) + 2 * (j & 1);
            const int ii = i >> 1;
            const int jj = j >> 1;
            int first;
            int stride;
            switch (bank) {
            // The parities of i and j choose the bank, and stride is the number of (i, j) pairs in
            // it. For n = 17, point (1, 2, 3) falls in bank 1 with first = 8 and stride = 72, so
            // slot 8 + 3 * 72 = 224 and byte 4 + 16 * 224 = 3588.
            case 0: first = jj * h + ii; stride = h * h; break;
            case 1: first = jj * half + ii; stride = half * h; break;
            case 2: first = ii * half + jj; stride = half * h; break;
            default: first = jj * half + ii; stride = half * half; break;
            }
            // A 16-byte slot holds one word from each of the four banks, so the bank sets the
            // offset inside the slot.
            quint8 *const row = out + 4 * bank;
            const size_t step = 16 * size_t(stride);
            size_t at = 16 * size_t(first);
            for (int k = 0; k < n; ++k, word += 4, at += step)
                std::memcpy(row + at, word, 4);
        }
    // Equals 16 * h * h * n, the extent of bank 0, which is the largest: 22032 bytes for n = 17.
    return n * (n + 1) * (n + 1) * 4;
}

// A plain byte sum modulo 2^32, so reordered bytes give the same result; a len of 0 or less gives
// 0.
quint32 calculateLUTChecksum(const quint8 *data, int len)
{
    quint32 sum = 0;
    for (int i = 0; i < len; ++i)
        sum += data[i];
    return sum;
}
