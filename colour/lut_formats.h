#pragma once

// The text formats of the LUT readers, written once for a file and for a
// text in memory (Lines or FileLines). Internal to the colour library.
//
// The two callers differ only where noted by Mode: a text in memory must
// hold every point its size announces, never examines an unterminated last
// line for a size, and reads .cube points from the start of the text.

#include "colour/lut.h"
#include "colour/lut_text.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace lutformats {

using luttext::Line;
using luttext::Scanner;
using luttext::wordIs;

constexpr int kLargestSearchedGrid = 48;
constexpr int kCube1dLimit = 1024;
constexpr int kCube3dLimit = 49;

// The largest files the readers take; a path that is not a regular file
// (a FIFO, a device) is refused before it is read.
constexpr size_t kMaxTextFileBytes = size_t(64) << 20;
constexpr size_t kMaxCdlFileBytes = size_t(1) << 20;

struct Mode
{
    bool memory;
    // ".dat file" from a file, ".dat" from memory.
    const char *fileWord() const { return memory ? "" : " file"; }
};

// A 16-bit sample as a 10-bit word field: (v + 32) >> 6, limited to 0..1023.
inline int u16ToWordField(qint64 v)
{
    qint64 q = (v + 32) >> 6;
    if (q > kLutWordMax)
        q = kLutWordMax;
    if (q < 0)
        q = 0;
    return int(q);
}

// The CDL's slope, offset and power on one input for every channel, each
// step limited to [0, 1]; the 1D tables take no saturation step.
inline void cdlSopCurve(const _CDL &cdl, float input, float v[3])
{
    for (int c = 0; c < 3; ++c) {
        v[c] = input * cdl.slope[c] + cdl.offset[c];
        clamp(v[c], 0.0f, 1.0f);
        v[c] = powf(v[c], cdl.power[c]);
        clamp(v[c], 0.0f, 1.0f);
    }
}

inline bool finite3(const float v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

inline bool threeFloats(const Line &line, float v[3])
{
    Scanner s = line.scanner();
    return s.readFloat(v[0]) && s.readFloat(v[1]) && s.readFloat(v[2]);
}

inline bool threeInts(const Line &line, int v[3])
{
    Scanner s = line.scanner();
    return s.readInt(v[0]) && s.readInt(v[1]) && s.readInt(v[2]);
}

inline void reportNonFinite()
{
    std::fputs("LUT file holds a value that is not a finite number\n", stdout);
}

inline void reportTooLong()
{
    std::printf("LUT file has a line longer than %d characters\n", int(luttext::kMaxLineBytes));
}

// The n with n^3 == count, searched from 1 to 48; 0 when there is none.
inline int cubeRootOf(long long count)
{
    for (int n = 1; n <= kLargestSearchedGrid; ++n)
        if (static_cast<long long>(n) * n * n == count)
            return n;
    return 0;
}

// A "KEYWORD size" line of a .cube header: 1 for LUT_1D_SIZE, 3 for
// LUT_3D_SIZE or 3DLUTSIZE, 0 for anything else.
inline int sizeKeyword(const Line &line, int &size)
{
    Scanner s = line.scanner();
    const char *word;
    size_t length;
    if (!(s.readWord(word, length) && s.readInt(size)))
        return 0;
    if (wordIs(word, length, "LUT_1D_SIZE"))
        return 1;
    if (wordIs(word, length, "LUT_3D_SIZE") || wordIs(word, length, "3DLUTSIZE"))
        return 3;
    return 0;
}

template <class Source>
bool cubeHeader(Source &lines, const Mode &mode, int *lutType, int *n)
{
    Line line;
    while (lines.next(line)) {
        if (mode.memory && !line.terminated)
            break;
        int size;
        const int kind = sizeKeyword(line, size);
        if (kind == 1) {
            *lutType = 2;
            *n = size;
            if (size >= kCube1dLimit + 1) {
                std::printf("*.cube 1D LUT table is too big (%d)\n", size);
                return false;
            }
            return true;
        }
        if (kind == 3) {
            *lutType = 1;
            *n = size;
            if (size >= kCube3dLimit + 1) {
                std::printf("*.cube 3D LUT table is too big (%d)\n", size);
                return false;
            }
            return true;
        }
    }
    if (lines.tooLong())
        reportTooLong();
    return false;
}

// What a .cube line that is not a data point says about the input domain.
// The unit's grid covers the inputs 0..1, so any other domain or input
// range is refused rather than rescaled.
enum class DomainLine { NotOne, Default, Refused };

inline DomainLine domainLine(const Line &line, const char *rangeKeyword)
{
    Scanner s = line.scanner();
    const char *word;
    size_t length;
    if (!s.readWord(word, length))
        return DomainLine::NotOne;
    const bool min = wordIs(word, length, "DOMAIN_MIN");
    const bool max = wordIs(word, length, "DOMAIN_MAX");
    if (min || max) {
        float v[3];
        if (!(s.readFloat(v[0]) && s.readFloat(v[1]) && s.readFloat(v[2])))
            return DomainLine::NotOne;
        const float want = max ? 1.0f : 0.0f;
        if (v[0] == want && v[1] == want && v[2] == want)
            return DomainLine::Default;
        std::printf("*.cube domain is not 0..1 (%s %g %g %g); the unit's LUT covers 0..1 only\n",
                    max ? "DOMAIN_MAX" : "DOMAIN_MIN", double(v[0]), double(v[1]), double(v[2]));
        return DomainLine::Refused;
    }
    if (wordIs(word, length, rangeKeyword)) {
        float lo, hi;
        if (!(s.readFloat(lo) && s.readFloat(hi)))
            return DomainLine::NotOne;
        if (lo == 0.0f && hi == 1.0f)
            return DomainLine::Default;
        std::printf("*.cube input range is not 0..1 (%g %g); the unit's LUT covers 0..1 only\n", double(lo),
                    double(hi));
        return DomainLine::Refused;
    }
    return DomainLine::NotOne;
}

// Reads .cube points (3D: red fastest; 1D: entry by entry) into `store`.
// Values are limited to [0, 1]. Fails on a refused domain, a value that is
// not finite, a second size keyword (a 1D shaper beside a 3D table), a
// point beyond the announced count, a line that is too long, and (from
// memory) on a text that ends before every point was read.
template <class Source, class Store>
bool cubePoints(Source &lines, const Mode &mode, long long total, const char *rangeKeyword, Store store)
{
    // From memory the points are read from the start of the text, so its
    // own size line is met once more.
    int sizeLinesAllowed = mode.memory ? 1 : 0;
    long long point = 0;
    Line line;
    while (lines.next(line)) {
        float v[3];
        if (threeFloats(line, v)) {
            if (!finite3(v)) {
                reportNonFinite();
                return false;
            }
            if (point >= total) {
                std::printf("*.cube file has more data points than its size announces (%lld)\n", total);
                return false;
            }
            for (float &x : v)
                clamp(x, 0.0f, 1.0f);
            store(point++, v);
            continue;
        }
        int size;
        if (sizeKeyword(line, size) != 0 && sizeLinesAllowed-- <= 0) {
            std::fputs("*.cube file holds more than one table (a 1D shaper and a 3D table); "
                       "only a single table can be loaded\n",
                       stdout);
            return false;
        }
        if (domainLine(line, rangeKeyword) == DomainLine::Refused)
            return false;
    }
    if (lines.tooLong()) {
        reportTooLong();
        return false;
    }
    // A file may leave its last points out (they stay 0); a text in memory
    // must hold them all.
    return !mode.memory || point == total;
}

template <class Source>
bool cube3d(Source &lines, const Mode &mode, LutGrid &grid, int n)
{
    if (n < 1 || n > kLutGridCapacity)
        return false;
    const long long total = static_cast<long long>(n) * n * n;
    return cubePoints(lines, mode, total, "LUT_3D_INPUT_RANGE", [&](long long m, const float v[3]) {
        grid.p[m % n][m / n % n][m / (static_cast<long long>(n) * n)] = {v[0], v[1], v[2]};
    });
}

template <class Source>
bool cube1d(Source &lines, const Mode &mode, float_color *table, int n)
{
    if (n < 1 || n > kLut1dCapacity)
        return false;
    return cubePoints(lines, mode, n, "LUT_1D_INPUT_RANGE",
                      [&](long long e, const float v[3]) { table[e] = {v[0], v[1], v[2]}; });
}

// ASC CDL text: each of the four keywords, searched independently, starts
// its values after the first '>' that follows it. `strict` (the file
// reader) fails on values that do not parse; the in-memory reader keeps
// what parsed. Both fail when no keyword gave a number, or a value is not
// finite.
bool parseCdl(const char *text, size_t size, _CDL &cdl, bool strict);

// Whether anything stands at path (checked without opening it: opening a
// FIFO would wait for a writer).
bool pathExists(const char *path);

// Reads a whole regular file of at most maxBytes, with a zero byte after
// its contents. Refuses anything else with false.
bool readRegularFile(const char *path, size_t maxBytes, std::unique_ptr<char[]> &buffer, size_t &size);

// The extension after the last '.', lower-cased; with wholeNameIfNoDot a
// name without '.' is taken whole. False when there is no extension (or it
// is too long to be one of ours).
bool extensionOf(const char *name, bool wholeNameIfNoDot, char (&ext)[16]);

} // namespace lutformats
