#include "colour/lut.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// Text formats are parsed with a scanner of our own rather than sscanf:
// the toolkit sets the user's locale at start-up, and a comma-decimal
// locale would make "%f" stop at the '.' of every value.

namespace {

constexpr int kLineBufferBytes = 128; // a longer line is read as several
constexpr int kLargestSearchedGrid = 48;
constexpr int kCubeMax1dSize = 1024;
constexpr int kCubeMax3dSize = 49;
constexpr float k3dlScale = 4096.0f;

struct FileCloser
{
    void operator()(FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the values of one line the way "%f", "%d" and "%s" directives do,
// never past the line's end.
class Scanner
{
public:
    Scanner(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    bool readFloat(float &v)
    {
        skipSpace();
        const char *s = m_p;
        if (s < m_end && *s == '+') {
            ++s;
            if (s < m_end && (*s == '+' || *s == '-'))
                return false;
        }
        const auto r = std::from_chars(s, m_end, v, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            // Too large or too small for a float: what strtof gives.
            const bool negative = *s == '-';
            bool tiny = false;
            for (const char *e = s; e < r.ptr; ++e)
                if ((*e == 'e' || *e == 'E') && e + 1 < r.ptr && e[1] == '-')
                    tiny = true;
            v = tiny ? 0.0f : HUGE_VALF;
            if (negative)
                v = -v;
        } else if (r.ec != std::errc()) {
            return false;
        }
        m_p = r.ptr;
        return true;
    }

    bool readInt(int &v)
    {
        skipSpace();
        const char *s = m_p;
        bool negative = false;
        if (s < m_end && (*s == '+' || *s == '-'))
            negative = *s++ == '-';
        long long value = 0;
        const char *digits = s;
        while (s < m_end && *s >= '0' && *s <= '9') {
            if (value <= INT_MAX)
                value = value * 10 + (*s - '0');
            ++s;
        }
        if (s == digits)
            return false;
        value = negative ? -value : value;
        v = int(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value)));
        m_p = s;
        return true;
    }

    // A run of non-space characters, left in place (the line bounds it).
    bool readWord(const char *&word, size_t &length)
    {
        skipSpace();
        const char *s = m_p;
        while (m_p < m_end && !isSpace(*m_p))
            ++m_p;
        word = s;
        length = size_t(m_p - s);
        return length > 0;
    }

    // Matches literal text at the current position, as an ordinary
    // character of a scanf format does (no leading space skipped).
    bool literal(const char *text)
    {
        const size_t n = std::strlen(text);
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, text, n) != 0)
            return false;
        m_p += n;
        return true;
    }

private:
    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }

    const char *m_p;
    const char *m_end;
};

bool wordIs(const char *word, size_t length, const char *keyword)
{
    return std::strlen(keyword) == length && std::memcmp(word, keyword, length) == 0;
}

class LineReader
{
public:
    explicit LineReader(FILE *file) : m_file(file) {}

    bool next()
    {
        if (!std::fgets(m_line, sizeof m_line, m_file))
            return false;
        m_length = std::strlen(m_line);
        return true;
    }
    Scanner scanner() const { return Scanner(m_line, m_line + m_length); }

private:
    FILE *m_file;
    char m_line[kLineBufferBytes];
    size_t m_length = 0;
};

bool threeFloats(const Scanner &line, float v[3])
{
    Scanner s = line;
    return s.readFloat(v[0]) && s.readFloat(v[1]) && s.readFloat(v[2]);
}

bool threeInts(const Scanner &line, int v[3])
{
    Scanner s = line;
    return s.readInt(v[0]) && s.readInt(v[1]) && s.readInt(v[2]);
}

// The n with n^3 == count, searched from 1 to 48; 0 when there is none.
int cubeRootOf(long long count)
{
    for (int n = 1; n <= kLargestSearchedGrid; ++n)
        if (static_cast<long long>(n) * n * n == count)
            return n;
    return 0;
}

// Shared by the 3D and 1D .cube readers: limiting to the input range and
// the range keyword.
class CubeRange
{
public:
    explicit CubeRange(const char *keyword) : m_keyword(keyword) {}

    float apply(float v) const
    {
        clamp(v, m_lo, m_hi);
        return m_rescale ? (v - m_lo) / (m_hi - m_lo) : v;
    }

    // 1 when the line was a range line, 0 when not, -1 for a range that
    // cannot be used (equal bounds would divide by zero).
    int take(const Scanner &line)
    {
        Scanner s = line;
        const char *word;
        size_t length;
        float lo, hi;
        if (!(s.readWord(word, length) && s.readFloat(lo) && s.readFloat(hi)) || !wordIs(word, length, m_keyword))
            return 0;
        if (lo == hi)
            return -1;
        m_lo = lo;
        if (lo == 0.0f && hi == 1.0f) {
            m_hi = 1.0f;
        } else {
            m_hi = hi;
            m_rescale = true;
            std::fputs("Most probably won't be able to apply this LUT properly due to unusual input range", stdout);
        }
        return 1;
    }

private:
    const char *m_keyword;
    float m_lo = 0.0f;
    float m_hi = 1.0f;
    bool m_rescale = false;
};

bool readDat(FILE *file, LutGrid &grid, int &n, int &lutType)
{
    int type = 0;
    int size = 0;
    if (read_cube_header(file, &type, &size) && type == 1) {
        lutType = 1;
        n = size;
        return read_cube_lut3d(file, grid, size);
    }
    lutType = 1;
    std::rewind(file);
    LineReader lines(file);
    long long count = 0;
    float v[3];
    while (lines.next())
        if (threeFloats(lines.scanner(), v))
            ++count;
    n = cubeRootOf(count);
    if (n < 2) {
        std::printf("Wrong number of data points in the .dat file (%lld)\n", count);
        return false;
    }
    std::printf("Loading LUT of size %d from .dat file\n", n);
    std::rewind(file);
    long long point = 0;
    const long long total = static_cast<long long>(n) * n * n;
    while (point < total && lines.next()) {
        if (!threeFloats(lines.scanner(), v))
            continue;
        const int i = int(point / (n * n));
        const int j = int(point / n % n);
        const int k = int(point % n);
        grid.p[i][j][k] = {v[0], v[1], v[2]};
        ++point;
    }
    return point == total;
}

// .3dl (with its mesh line) and .lut (without).
bool read3dl(FILE *file, LutGrid &grid, int &n, bool meshLine, const char *formatName)
{
    LineReader lines(file);
    long long count = 0;
    int v[3];
    while (lines.next())
        if (threeInts(lines.scanner(), v))
            ++count;
    const long long points = meshLine ? count - 1 : count;
    n = cubeRootOf(points);
    if (n < 2) {
        std::printf("Wrong number of data points in the .%s file (%lld)\n", formatName, points);
        return false;
    }
    std::printf("Loading LUT of size %d from .%s file\n", n, formatName);
    std::rewind(file);
    bool meshSkipped = !meshLine;
    long long point = 0;
    const long long total = points;
    while (point < total && lines.next()) {
        if (!threeInts(lines.scanner(), v))
            continue;
        if (!meshSkipped) {
            meshSkipped = true;
            continue;
        }
        const int i = int(point / (n * n));
        const int j = int(point / n % n);
        const int k = int(point % n);
        grid.p[i][j][k] = {float(v[0]) / k3dlScale, float(v[1]) / k3dlScale, float(v[2]) / k3dlScale};
        ++point;
    }
    return point == total;
}

// .m3d and .mga.
bool readM3d(FILE *file, LutGrid &grid, int &n)
{
    n = 0;
    int outValue = 2;
    int column[3] = {0, 0, 0};
    bool valuesSeen = false;
    int i = 0, j = 0, k = 0;
    LineReader lines(file);
    while (lines.next()) {
        const Scanner line = lines.scanner();
        Scanner s = line;
        int index, a[3];
        if (s.readInt(index) && s.readInt(a[0]) && s.readInt(a[1]) && s.readInt(a[2])) {
            if (n < 1)
                break; // a data line before any "in" line
            // Without a "values" line the columns are taken in order.
            const int *col = column;
            static const int inOrder[3] = {0, 1, 2};
            if (!valuesSeen)
                col = inOrder;
            const float scale = float(outValue - 1);
            grid.p[i][j][k] = {float(a[col[0]]) / scale, float(a[col[1]]) / scale, float(a[col[2]]) / scale};
            // Compared with >= so that a later "in" line with a smaller size
            // cannot walk the counters past the grid.
            if (++k >= n) {
                k = 0;
                if (++j >= n) {
                    j = 0;
                    if (++i >= n)
                        break;
                }
            }
            continue;
        }
        s = line;
        int number;
        if (s.literal("in") && s.readInt(number)) {
            n = cubeRootOf(number);
            if (n < 2) {
                std::printf("Wrong number of data points in the .m3d file (%d)\n", number);
                return false;
            }
            std::printf("Loading LUT of size %d from .m3d file\n", n);
            continue;
        }
        s = line;
        if (s.literal("out") && s.readInt(number)) {
            outValue = number;
            if (outValue < 2) {
                std::fputs("wrong 'out' value in .m3d file", stdout);
                return false;
            }
            continue;
        }
        s = line;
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
    // Every point the "in" line announced must have been read.
    return n >= 2 && i >= n;
}

bool readCube(FILE *file, LutGrid &grid, int &n, int &lutType, int N)
{
    if (!read_cube_header(file, &lutType, &n))
        return false;
    if (lutType == 2) {
        std::unique_ptr<float_color[]> table(new (std::nothrow) float_color[kLut1dCapacity]());
        if (!table || !read_cube_lut1d(file, table.get(), n) || !lut1d_to_lut3d(table.get(), n, grid, N))
            return false;
        n = N;
        return true;
    }
    return read_cube_lut3d(file, grid, n);
}

bool readWholeFile(FILE *file, long maxBytes, std::unique_ptr<quint8[]> &buffer, size_t &bytesRead)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file);
    if (size < 0 || size > maxBytes || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    buffer.reset(new (std::nothrow) quint8[size_t(size) + 1]);
    if (!buffer)
        return false;
    bytesRead = std::fread(buffer.get(), 1, size_t(size), file);
    return true;
}

bool readU16lergb(FILE *file, quint8 N, quint32 *byteCount, quint8 *out)
{
    constexpr long kMaxEntries = long(kLargestSearchedGrid) * kLargestSearchedGrid * kLargestSearchedGrid;
    constexpr int kEntryBytes = 6;
    std::unique_ptr<quint8[]> bytes;
    size_t got = 0;
    // A file with more entries than the largest grid can never fit one.
    if (!readWholeFile(file, kMaxEntries * kEntryBytes + kEntryBytes - 1, bytes, got))
        return false;
    const long long entries = static_cast<long long>(got / kEntryBytes);
    const int n = cubeRootOf(entries);
    if (n < 3)
        return false;
    // Every point of the grid's first n is written before it is read.
    U32LutGrid *grid = scratchGrid<U32LutGrid>();
    if (!grid)
        return false;
    const quint8 *e = bytes.get();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k, e += kEntryBytes)
                grid->p[i][j][k] = {quint32(e[0] | e[1] << 8), quint32(e[2] | e[3] << 8), quint32(e[4] | e[5] << 8)};
    quint32 count = 0;
    convert_u32_3d_lut_to_int_hw_size(*grid, n, out, &count, N);
    if (count == 0)
        return false;
    *byteCount = count;
    return true;
}

bool readU10lergb(FILE *file, quint32 *byteCount, quint8 *out)
{
    std::unique_ptr<quint8[]> bytes;
    size_t got = 0;
    if (!readWholeFile(file, kDirectLoadImageBytes, bytes, got))
        return false;
    std::memcpy(out, bytes.get(), got);
    *byteCount = quint32(got);
    return true;
}

bool readCdl(FILE *file, _CDL &cdl);

// The checks made before a LUT file is read: the unit's grid size and the
// file's extension (lower case into ext). False, with its message, when
// either rules the file out.
bool lutFileKind(const char *name, quint8 N, char (&ext)[16])
{
    // A one-point grid would make every resampling step divide by zero.
    if (N > kHwLutGridCapacity || N < 2) {
        std::fputs("Incorrect hardware module size", stdout);
        return false;
    }
    const char *dot = std::strrchr(name, '.');
    if (!dot) {
        std::printf("Can't figure out file extension/type (file %s)\n", name);
        return false;
    }
    std::memset(ext, 0, sizeof ext);
    const size_t extLength = std::strlen(dot + 1);
    if (extLength < sizeof ext)
        for (size_t i = 0; i < extLength; ++i)
            ext[i] = char(std::tolower(static_cast<unsigned char>(dot[1 + i])));
    return true;
}

} // namespace

bool read_cube_header(FILE *file, int *lutType, int *n)
{
    LineReader lines(file);
    while (lines.next()) {
        Scanner s = lines.scanner();
        const char *word;
        size_t length;
        int size;
        if (!(s.readWord(word, length) && s.readInt(size)))
            continue;
        if (wordIs(word, length, "LUT_1D_SIZE")) {
            *lutType = 2;
            *n = size;
            if (size >= kCubeMax1dSize + 1) {
                std::printf("*.cube 1D LUT table is too big (%d)\n", size);
                return false;
            }
            return true;
        }
        if (wordIs(word, length, "LUT_3D_SIZE") || wordIs(word, length, "3DLUTSIZE")) {
            *lutType = 1;
            *n = size;
            if (size >= kCubeMax3dSize + 1) {
                std::printf("*.cube 3D LUT table is too big (%d)\n", size);
                return false;
            }
            return true;
        }
    }
    return false;
}

bool read_cube_lut3d(FILE *file, LutGrid &grid, int n)
{
    if (n < 1 || n > kLutGridCapacity)
        return false;
    const long long total = static_cast<long long>(n) * n * n;
    long long point = 0;
    CubeRange range("LUT_3D_INPUT_RANGE");
    LineReader lines(file);
    while (point < total && lines.next()) {
        const Scanner line = lines.scanner();
        float v[3];
        if (threeFloats(line, v)) {
            // .cube lists its points with the red input changing fastest.
            const int i = int(point % n);
            const int j = int(point / n % n);
            const int k = int(point / (n * n));
            grid.p[i][j][k] = {range.apply(v[0]), range.apply(v[1]), range.apply(v[2])};
            ++point;
            continue;
        }
        if (range.take(line) < 0)
            return false;
    }
    return point == total;
}

bool read_cube_lut1d(FILE *file, float_color *table, int n)
{
    if (n < 1 || n > kLut1dCapacity)
        return false;
    int entry = 0;
    CubeRange range("LUT_1D_INPUT_RANGE");
    LineReader lines(file);
    while (entry < n && lines.next()) {
        const Scanner line = lines.scanner();
        float v[3];
        if (threeFloats(line, v)) {
            table[entry++] = {range.apply(v[0]), range.apply(v[1]), range.apply(v[2])};
            continue;
        }
        if (range.take(line) < 0)
            return false;
    }
    return entry == n;
}

bool read_cdl_file(const char *path, _CDL &cdl)
{
    cdl = _CDL();
    FilePtr file(std::fopen(path, "rb"));
    if (!file) {
        std::fputs("Error while opening file for read", stdout);
        return false;
    }
    return readCdl(file.get(), cdl);
}

namespace {

bool readCdl(FILE *file, _CDL &cdl)
{
    cdl = _CDL();
    std::unique_ptr<quint8[]> bytes;
    size_t got = 0;
    if (!readWholeFile(file, LONG_MAX - 1, bytes, got) || got == 0)
        return false;
    bytes[got] = 0;
    const char *text = reinterpret_cast<const char *>(bytes.get());
    const char *textEnd = text + std::strlen(text);

    auto valuesAfter = [&](const char *keyword, float *values, int count, bool &found) {
        const char *at = std::strstr(text, keyword);
        found = at != nullptr;
        if (!found)
            return true;
        const char *close = std::strchr(at + std::strlen(keyword), '>');
        Scanner s(close ? close + 1 : textEnd, textEnd);
        for (int c = 0; c < count; ++c)
            if (!s.readFloat(values[c]))
                return false;
        return true;
    };
    bool slope, offset, power, saturation;
    if (!valuesAfter("Slope", cdl.slope, 3, slope) || !valuesAfter("Offset", cdl.offset, 3, offset)
        || !valuesAfter("Power", cdl.power, 3, power) || !valuesAfter("Saturation", &cdl.saturation, 1, saturation))
        return false;
    return slope || offset || power || saturation;
}

} // namespace

bool read_lut_from_file(const char *path, quint8 N, int *lutType, quint8 *srcGridSize, quint32 *byteCount,
                        quint8 *out)
{
    char ext[16];
    if (!lutFileKind(path, N, ext))
        return false;
    FilePtr file(std::fopen(path, "rb"));
    if (!file) {
        if (std::strcmp(ext, "cdl") == 0)
            std::fputs("Error while opening file for read", stdout);
        else if (std::strcmp(ext, "u16lergb") != 0 && std::strcmp(ext, "u10lergb") != 0)
            std::printf("Can't open file %s\n", path);
        return false;
    }
    return read_lut_from_stream(file.get(), path, N, lutType, srcGridSize, byteCount, out);
}

bool read_lut_from_stream(FILE *file, const char *name, quint8 N, int *lutType, quint8 *srcGridSize,
                          quint32 *byteCount, quint8 *out)
{
    char ext[16];
    if (!lutFileKind(name, N, ext))
        return false;
    auto is = [&](const char *kind) { return std::strcmp(ext, kind) == 0; };

    if (is("cdl")) {
        _CDL cdl;
        if (!readCdl(file, cdl))
            return false;
        return cdl_to_int_lut(cdl, N, byteCount, out);
    }
    if (is("u16lergb"))
        return readU16lergb(file, N, byteCount, out);
    if (is("u10lergb"))
        return readU10lergb(file, byteCount, out);

    // Zeroed, so no point a file leaves out can carry stale memory.
    LutGrid *grid = scratchGrid<LutGrid>();
    if (!grid)
        return false;
    std::memset(grid, 0, sizeof *grid);

    int n = 0;
    int type = lutType ? *lutType : 1;
    bool ok;
    if (is("cube")) {
        ok = readCube(file, *grid, n, type, N);
    } else if (is("dat")) {
        ok = readDat(file, *grid, n, type);
    } else if (is("3dl")) {
        ok = read3dl(file, *grid, n, true, "3dl");
        type = 1;
    } else if (is("lut")) {
        ok = read3dl(file, *grid, n, false, "lut");
        type = 1;
    } else if (is("m3d") || is("mga")) {
        ok = readM3d(file, *grid, n);
        type = 1;
    } else {
        std::printf("Don't know how to decode %s\n", name);
        ok = false;
    }
    if (lutType)
        *lutType = type;

    if (!ok || n < 2 || n > kLutGridCapacity) {
        std::fputs("Error in 3D LUT format", stdout);
        return false;
    }
    if (srcGridSize)
        *srcGridSize = quint8(n);
    convert_float_3d_lut_to_int_hw_size(*grid, n, out, byteCount, N);
    return true;
}
