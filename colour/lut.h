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

// Every reader reads regular files only, whole, up to the largest file its
// format can hold; lines longer than 4096 characters, values that are not
// finite numbers, and a domain or input range other than 0..1 are refused.

// The .cube pieces, exposed for the other readers. A file may leave its
// last points out (they read as 0); a point beyond the size it announced, or
// a second size line (a 1D shaper beside a 3D table), fails.
bool read_cube_header(FILE *file, int *lutType, int *n);
bool read_cube_lut3d(FILE *file, LutGrid &grid, int n);
bool read_cube_lut1d(FILE *file, float_color *table, int n);

// --- in-memory and 1D readers ----------------------------------------------

// The twin of read_lut_from_file for a text already in memory; the
// extension comes from name (a name without '.' is the extension). The text
// ends at its first zero byte or after size bytes. Unlike a file, the text
// must hold every point its size announces. out must hold 152592 bytes and
// 4*N^3.
bool read_lut_from_fileData(const char *name, const char *data, int size, quint8 N, int *lutType,
                            quint8 *srcGridSize, quint32 *byteCount, quint8 *out);
// Fills the members whose keyword it finds (others keep the caller's
// values); false for an empty text, or when no keyword yields a number.
bool read_cdl_fileData(const char *data, int size, _CDL &cdl);
bool read_cube_header_fileData(const char *text, int *lutType, int *n);
// True only when all n^3 points were read before the text ended.
bool read_cube_lut3d_fileData(const char *text, LutGrid &grid, int n);
void read_cube_lut1d_fileData(const char *text, float_color *table, int n);

// A 1D LUT ("cube" with a 1D size, "cal", "cdl", "u16lergb", "u10lergb") as
// the unit's 1D table of N1 words (N1 <= 1024). out must hold 4*N1 bytes
// and, for "u10lergb" (the file's bytes as they are), 4100 bytes from a
// file and 152592 from memory.
bool read_1dlut_from_file(const char *path, quint32 N1, int *lutType, quint32 *srcSize, quint32 *byteCount,
                          quint8 *out);
bool read_1dlut_from_fileData(const char *name, const char *data, int size, quint32 N1, int *lutType,
                              quint32 *srcSize, quint32 *byteCount, quint8 *out);

// The CDL as a 1D table of words: 257 entries for N1 = 257, 513 for 513,
// else 1024. out must hold 4096 bytes. False unless 3 <= N1 <= 1024.
bool cdl_to_int_lut1d(const _CDL &cdl, int N1, quint8 *out, int *byteCount);
// Resamples an L-entry table to N1 entries; false unless both are 3..1024.
bool lut1d_to_lut1d(const float_color *in, int L, float_color *out, int N1);
// 16-bit table of L entries to N1 words, integer arithmetic.
void convert_u32_1d_lut_to_int_hw_size(const u32_color *in, int L, quint8 *out, quint32 *byteCount, int N1);

// Reads a whole regular file. With *buf null a buffer is allocated with
// new[] (the caller delete[]s it); otherwise *size is its capacity. With
// terminate a zero byte follows the data and is counted in *size.
bool read_file_to_buffer(const char *path, char **buf, int *size, bool terminate);

// --- writers ---------------------------------------------------------------

// .cube texts: "TITLE \"Generated by Vantrel\"", the size line, then one
// "r g b" line per point with six decimals ('.' whatever the locale), red
// fastest. The file writers check the extension ("cube") before they create
// the file. Sizes above 49 (3D) or 1024 (1D) write nothing and fail.
bool write_1d_lut_file(const float_color *table, int n, const char *path);
bool write_1d_cube_file(const float_color *table, int n, FILE *stream);
bool write_3d_lut_file(const LutGrid &grid, int n, const char *path);
bool write_3d_cube_file(const LutGrid &grid, int n, FILE *stream);
// The text is allocated with malloc for the caller, who free()s it.
bool write_1d_cube_fileData(const float_color *table, int n, char **text, int *length);
bool write_3d_cube_fileData(const LutGrid &grid, int n, char **text, int *length);
bool write_buffer_to_file(const char *path, const quint8 *data, int length);
// ASC CDL XML. The fileData forms take the capacity of text in *length,
// store as much as fits with a terminating zero, and set *length to the
// length of the whole text.
bool write_cdl_file(_CDL cdl, const char *path);
bool write_cdl_fileData(_CDL cdl, char *text, int *length);
bool write_saturation_fileData(float saturation, char *text, int *length);

// --- conversions and composition ---------------------------------------------

// int48 entries: three little-endian u16, each the 10-bit value << 6.
bool lut3d_to_lut3d(const LutGrid &grid, int n, LutGrid &out, int N);
bool float_lut_to_int_lut(const LutGrid &grid, int n, quint32 *byteCount, quint8 *out);
void convert_1d_lut_to_hw_size(const float_color *table, int L, quint8 *out, int *byteCount);
bool get_int_3dlut_hw_identity(int N, quint8 *out, quint32 *byteCount);
bool get_int_1dlut_hw_identity(int N1, quint8 *out, quint32 *byteCount);
bool cdl_to_lut1d(const _CDL &cdl, float_color *table, int L);
bool int48_lut_to_int30_lut(const quint8 *data, int bytes, quint32 *byteCount, quint8 *out);
// With *out null a buffer is allocated with malloc (the caller free()s it);
// otherwise *size is its capacity.
bool int30_lut_to_int48_lut(const quint8 *words, int n, quint8 **out, int *size);
bool int30_lut_to_int48_lut1d(const quint8 *words, int L, quint8 **out, int *size);
bool int_lut_to_float_lut(quint32 bytes, const quint8 *words, LutGrid &grid, int *n);
bool int_1dlut_to_float_1dlut(quint32 entries, const quint8 *words, float_color *table);
bool int48_lut_to_float_lut(const quint8 *data, int bytes, LutGrid &grid, int *n);
bool int48_lut_to_float_1dlut(const quint8 *data, int bytes, float_color *table, int *L);
bool int48_lut_to_u32_lut(const quint8 *data, int bytes, U32LutGrid &grid, int *n);
bool int48_lut_to_u32_1dlut(const quint8 *data, int bytes, u32_color *table, int *L);
// The CDL first, then the LUT, as one N-point grid.
bool stack_cdl_with_3dlut(const _CDL &cdl, const LutGrid &lut, int n, LutGrid &out, quint8 N);
// A first, then B.
bool lut3d_stacked_on_lut3d(const LutGrid &a, int nA, const LutGrid &b, int nB, LutGrid &out, int N);
bool lut1d_stacked_on_lut1d(const float_color *a, const float_color *b, float_color *out, int L);

// The 20-byte CDL record: ten big-endian 16-bit fields in _CDL order, each
// the value times 1024 as a signed (two's complement) number, so values in
// [-32, 32) read back as written.
constexpr int kCdlRecordBytes = 20;
void cdl_to_hw_format(const _CDL &cdl, quint8 *record);
void hw_format_to_cdl(const quint8 *record, _CDL &cdl);
