#pragma once

#include <cstdio>
#include <memory>
#include <new>
#include <QtGlobal>

// The colour LUT library: plain functions without state that turn LUT and
// ASC CDL files into the unit's hardware 3D LUT, N*N*N packed 10-bit words.
// Callers own every output buffer; working grids are allocated per call.
// Diagnostics go to standard output.

struct float_color
{
    float r;
    float g;
    float b;
};

// 16-bit samples (0..65535) held in 32-bit fields.
struct u32_color
{
    quint32 r;
    quint32 g;
    quint32 b;
};

// An ASC CDL colour decision; members red, green, blue.
struct _CDL
{
    float slope[3] = {1.0f, 1.0f, 1.0f};
    float offset[3] = {0.0f, 0.0f, 0.0f};
    float power[3] = {1.0f, 1.0f, 1.0f};
    float saturation = 1.0f;
};

// One packed LUT point: R<<20 | G<<10 | B, 10 bits each, stored big-endian.
typedef quint32 int30;

constexpr int kLutGridCapacity = 49;   // points per axis of a working grid
constexpr int kHwLutGridCapacity = 33; // points per axis of a hardware-size grid
constexpr int kLut1dCapacity = 1024;   // entries of a 1D table
constexpr int kDirectLoadImageBytes = 152592;
constexpr int kLutWordMax = 1023;

// Point [i][j][k] holds the output for the input (i, j, k) / (n - 1):
// first index red, second green, third blue.
struct LutGrid
{
    float_color p[kLutGridCapacity][kLutGridCapacity][kLutGridCapacity];
};

struct HwLutGrid
{
    float_color p[kHwLutGridCapacity][kHwLutGridCapacity][kHwLutGridCapacity];
};

struct U32LutGrid
{
    u32_color p[kLutGridCapacity][kLutGridCapacity][kLutGridCapacity];
};

// One working grid of each kind per thread, kept for the next read: a fresh
// 1.4 MB grid mapped and cleared on every read cost more than most reads.
// Its contents are whatever the last use left; nullptr when out of memory.
template <typename Grid>
Grid *scratchGrid()
{
    thread_local std::unique_ptr<Grid> grid(new (std::nothrow) Grid());
    return grid.get();
}

// --- grid math ---------------------------------------------------------

void clamp(float &v, float lo, float hi);
void iclamp(int &v, int lo, int hi);

// Trilinear sample of an n-point grid at p; coordinates are limited to
// [0, 1] (NaN reads as 0), so no input reads outside the grid.
float_color sample_lut3d(const LutGrid &grid, float_color p, int n);

// Copies (n == N) or resamples an n-point grid to N points per axis.
// Does nothing unless 1 <= n <= 49 and 1 <= N <= 33.
void convert_3d_lut_to_hw_size(const LutGrid &grid, int n, HwLutGrid &out, int N);

// Resamples (n != N) and packs N*N*N words into out; byteCount = 4*N^3,
// 0 (nothing written) unless 1 <= n <= 49 and 1 <= N <= 49.
void convert_float_3d_lut_to_int_hw_size(const LutGrid &grid, int n, quint8 *out, quint32 *byteCount, int N);

// Packs one colour into an int30 word: each channel v*1023 rounded half
// away from zero, limited to 0..1023.
int30 pack_int30(const float_color &c);
void write_int30(quint8 *out, int30 word);
int30 read_int30(const quint8 *in);

// 16-bit grid of size n to N*N*N words, integer arithmetic throughout.
// byteCount 0 (nothing written) for sizes outside 1..49, or n != N with
// either size below 2.
void convert_u32_3d_lut_to_int_hw_size(const U32LutGrid &grid, int n, quint8 *out, quint32 *byteCount, int N);

// Expands an L-entry 1D table to an N-point grid; false unless 3 <= N <= 49
// and 3 <= L <= 1024.
bool lut1d_to_lut3d(const float_color *table, int L, LutGrid &out, int N);

// The CDL as an N-point grid; false unless 3 <= N <= 49.
bool cdl_to_lut3d(const _CDL &cdl, LutGrid &out, int N);
// The CDL as N*N*N words; false (nothing written) unless 3 <= N <= 49.
bool cdl_to_int_lut(const _CDL &cdl, quint8 N, quint32 *byteCount, quint8 *out);

// Fills the 152592 bytes of out with 0xFF and writes the bank-interleaved
// direct-load image of the n-point LUT in words (n*n*n words). Returns the
// image length n*(n+1)*(n+1)*4; 0 (out left all 0xFF) for any n other than
// 3, 5, 9, 17 or 33, the only sizes the image holds.
int generate_direct_lut_load(const quint8 *words, int n, quint8 *out);

// Byte sum modulo 2^32; 0 when len < 1.
quint32 calculateLUTChecksum(const quint8 *data, int len);

// --- file reader -------------------------------------------------------

// Reads a LUT or CDL file chosen by its extension ("cube", "3dl", "dat",
// "lut", "m3d", "mga", "u16lergb", "u10lergb", "cdl") into out as N*N*N
// words (or, for "u10lergb", the file's bytes). out must hold 152592 bytes
// and 4*N^3. On false, out, byteCount and srcGridSize are unchanged.
bool read_lut_from_file(const char *path, quint8 N, int *lutType, quint8 *srcGridSize, quint32 *byteCount,
                        quint8 *out);
// The same for a file already open (from its start); name gives the
// extension and the name in messages.
bool read_lut_from_stream(FILE *file, const char *name, quint8 N, int *lutType, quint8 *srcGridSize,
                          quint32 *byteCount, quint8 *out);
bool read_cdl_file(const char *path, _CDL &cdl);

// The .cube pieces, exposed for the other readers.
bool read_cube_header(FILE *file, int *lutType, int *n);
// Both return true only when all the points the size announced were read.
bool read_cube_lut3d(FILE *file, LutGrid &grid, int n);
bool read_cube_lut1d(FILE *file, float_color *table, int n);
