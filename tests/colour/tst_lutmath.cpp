/*
 * Checks the table arithmetic of colour/lut.h: sampling and resizing of 3D grids, packing to
 * 10-bit channels, expansion of 1D tables and CDL values, the direct load image, the checksum and
 * the clamps. The tests share no state and build their own input. Grid sizes count points per
 * axis, and a point is addressed as [i][j][k]. Packed output holds four bytes per point with k
 * running fastest, so point (i, j, k) starts at byte 4 * ((i * N + j) * N + k). Packed results are
 * read back with read_int30 and the field helpers below.
 */
#include "colour/lut.h"
#include "lutfixtures.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

// Red sits in bits 20 to 29, green in 10 to 19 and blue in 0 to 9. The mask drops bits 30 and 31,
// so a stray bit up there goes unseen here and needs a check of its own, as in
// packingLimitsEachChannel.
int fieldR(int30 w) { return int(w >> 20) & 0x3FF; }
int fieldG(int30 w) { return int(w >> 10) & 0x3FF; }
int fieldB(int30 w) { return int(w) & 0x3FF; }

// With the default tolerance of 0 the channels must be equal, though 0.0 and -0.0 still match. A
// NaN on either side makes the comparison false, so a NaN result fails the test instead of
// slipping through.
bool sameColour(const float_color &a, const float_color &b, float tolerance = 0.0f)
{
    return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance
           && std::fabs(a.b - b.b) <= tolerance;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself; it
// supplies the rows with which the slot of the same name is repeated.
class TestLutMath : public QObject
{
    Q_OBJECT
private slots:
    void samplingAtGridPointsAndEdges()
    {
        auto grid = lutfixtures::randomGrid(9, 7);
        for (int i : {0, 3, 8})
            for (int j : {0, 5, 8})
                for (int k : {0, 1, 8}) {
                    // Nine points make the coordinates eighths, which float holds exactly: i = 3
                    // gives 0.375, and 0.375 * 8 is 3 again. No rounding enters, so the grid value
                    // can be demanded without a tolerance.
                    const float_color p = {i / 8.0f, j / 8.0f, k / 8.0f};
                    QVERIFY(sameColour(sample_lut3d(*grid, p, 9), grid->p[i][j][k]));
                }
        // Out-of-range and NaN inputs stay inside the grid.
        const float_color last = sample_lut3d(*grid, {1.0f, 1.0f, 1.0f}, 9);
        // At 1.0 the sample sits on index 8, the last one. There is no index 9 to blend with, so
        // the upper neighbour has to be limited too.
        QVERIFY(sameColour(last, grid->p[8][8][8]));
        QVERIFY(sameColour(sample_lut3d(*grid, {7.0f, 2.0f, 1e30f}, 9), grid->p[8][8][8]));
        // A NaN coordinate is expected to count as 0, the same as a negative one.
        QVERIFY(sameColour(sample_lut3d(*grid, {-3.0f, NAN, -0.0f}, 9), grid->p[0][0][0]));
        // Midway between two points along blue only.
        const float_color mid = sample_lut3d(*grid, {0.0f, 0.0f, 0.5f / 8.0f}, 9);
        // 0.5 / 8 lies halfway between k = 0 and k = 1 while i and j stay at 0. A sampler that
        // mixed up its axes would blend towards another neighbour and give a different red.
        QCOMPARE(mid.r, grid->p[0][0][0].r + (grid->p[0][0][1].r - grid->p[0][0][0].r) * 0.5f);
    }

    void resamplingPicksEveryOtherPointAndCopiesSameSize()
    {
        auto grid = lutfixtures::randomGrid(33, 11);
        std::unique_ptr<HwLutGrid> hw(new HwLutGrid());
        convert_3d_lut_to_hw_size(*grid, 33, *hw, 17);
        // Going from 33 to 17 points the step is 32 / 16 = 2, so target point i falls on source
        // point 2 * i and nothing has to be blended.
        for (int i = 0; i < 17; ++i)
            for (int j = 0; j < 17; ++j)
                for (int k = 0; k < 17; ++k)
                    QVERIFY(sameColour(hw->p[i][j][k], grid->p[2 * i][2 * j][2 * k], 1e-6f));

        auto small = lutfixtures::randomGrid(17, 12);
        convert_3d_lut_to_hw_size(*small, 17, *hw, 17);
        // Equal sizes must give a plain copy, so the bytes are compared, at the far corner and at
        // one inner point.
        QVERIFY(std::memcmp(&hw->p[16][16][16], &small->p[16][16][16], sizeof(float_color)) == 0);
        QVERIFY(std::memcmp(&hw->p[3][4][5], &small->p[3][4][5], sizeof(float_color)) == 0);
    }

    // The resampling shares the interpolation steps between points; every
    // point must still be bit for bit what sampling it alone gives, for
    // values a file can hold and for ones it cannot (out of range, NaN).
    void resamplingEqualsSamplingEachPoint_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("N");
        QTest::addColumn<bool>("wild");
        QTest::newRow("2 to 33") << 2 << 33 << false;
        QTest::newRow("3 to 17") << 3 << 17 << false;
        QTest::newRow("17 to 33") << 17 << 33 << false;
        QTest::newRow("33 to 17") << 33 << 17 << false;
        QTest::newRow("49 to 33") << 49 << 33 << false;
        QTest::newRow("48 to 2") << 48 << 2 << false;
        // A source of one point has no neighbour to blend with, and a target of one point has no
        // step between coordinates. These two rows hold the ends where n - 1 or N - 1 is 0.
        QTest::newRow("1 to 5") << 1 << 5 << false;
        QTest::newRow("7 to 1") << 7 << 1 << false;
        // A target above kHwLutGridCapacity does not fit a HwLutGrid, so for such a size the test
        // returns after comparing the packed words.
        QTest::newRow("5 to 49, packed only") << 5 << 49 << false;
        QTest::newRow("wild 4 to 33") << 4 << 33 << true;
        QTest::newRow("wild 49 to 9") << 49 << 9 << true;
    }

    void resamplingEqualsSamplingEachPoint()
    {
        QFETCH(int, n);
        QFETCH(int, N);
        QFETCH(bool, wild);
        auto grid = lutfixtures::randomGrid(n, unsigned(n * 100 + N));
        if (wild) {
            // The values strain the blending: 3e38 minus -3e38 overflows float to infinity, 1e-40
            // is a denormal, and -0.0 differs from 0.0 only in its sign bit.
            const float odd[] = {-0.75f, 1.5f, 3e38f, -3e38f, float(NAN), float(INFINITY), 1e-40f, -0.0f};
            int at = 0;
            // The uneven steps scatter odd values among ordinary ones, so blends of both kinds
            // occur. The offsets 3 and 5 give the channels of a point different values: the first
            // gets -0.75, -3e38 and infinity.
            for (int i = 0; i < n; i += 3)
                for (int j = 1; j < n; j += 2)
                    for (int k = 0; k < n; k += 5, ++at)
                        grid->p[i][j][k] = {odd[at % 8], odd[(at + 3) % 8], odd[(at + 5) % 8]};
        }
        // Dividing by N - 1 puts the last point at exactly 1.0. With N = 1 that would be 0 / 0, so
        // the single point is taken at 0.
        auto coordinate = [N](int a) { return N > 1 ? float(a) / float(N - 1) : 0.0f; };
        std::vector<quint8> expected;
        std::vector<float_color> sampled;
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j)
                for (int k = 0; k < N; ++k) {
                    // Sampling point by point is the reference. The float is kept for the grid
                    // comparison further down, and its packed bytes for the comparison with the
                    // integer output.
                    const float_color c = sample_lut3d(*grid, {coordinate(i), coordinate(j), coordinate(k)}, n);
                    sampled.push_back(c);
                    quint8 word[4];
                    write_int30(word, pack_int30(c));
                    expected.insert(expected.end(), word, word + 4);
                }

        // The four extra bytes are a guard: the last one must still be 0xAB after the conversion,
        // or the conversion wrote beyond its N * N * N words.
        std::vector<quint8> out(expected.size() + 4, 0xAB);
        quint32 bytes = 0;
        convert_float_3d_lut_to_int_hw_size(*grid, n, out.data(), &bytes, N);
        QCOMPARE(bytes, quint32(expected.size()));
        QVERIFY(std::memcmp(out.data(), expected.data(), expected.size()) == 0);
        QCOMPARE(out.back(), quint8(0xAB));

        if (N > kHwLutGridCapacity)
            return;
        std::unique_ptr<HwLutGrid> hw(new HwLutGrid());
        convert_3d_lut_to_hw_size(*grid, n, *hw, N);
        size_t at = 0;
        // The loops run in the order in which sampled was filled, so at follows along. Comparing
        // bytes lets equal NaNs match, which == would not, and tells -0.0 from 0.0.
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j)
                for (int k = 0; k < N; ++k, ++at)
                    QVERIFY2(std::memcmp(&hw->p[i][j][k], &sampled[at], sizeof(float_color)) == 0,
                             qPrintable(QString("point %1 %2 %3").arg(i).arg(j).arg(k)));
    }

    void identityPacksToRoundedWords()
    {
        auto grid = lutfixtures::identityGrid(17);
        std::vector<quint8> out(4 * 17 * 17 * 17);
        quint32 bytes = 0;
        convert_float_3d_lut_to_int_hw_size(*grid, 17, out.data(), &bytes, 17);
        // 17 * 17 * 17 points are 4913 words of four bytes, 19652 in all.
        QCOMPARE(bytes, quint32(19652));
        for (int i = 0; i < 17; ++i) {
            // i * 1023 / 16 is exact in float; i = 8 gives 511.5, a half.
            const int expected = int(std::floor(i * 1023.0 / 16.0 + 0.5));
            // This word is point (i, 0, 0), so only red may rise. The one read below is point (0,
            // 0, i), where blue takes the same ramp; swapped axes would show in either.
            const int30 w = read_int30(&out[size_t(4 * ((i * 17 + 0) * 17 + 0))]);
            QCOMPARE(fieldR(w), expected);
            QCOMPARE(fieldG(w), 0);
            QCOMPARE(fieldB(w), 0);
            const int30 wb = read_int30(&out[size_t(4 * (0 * 17 + i))]);
            QCOMPARE(fieldB(wb), expected);
        }
        QCOMPARE(read_int30(&out[0]), int30(0));
        QCOMPARE(read_int30(&out[out.size() - 4]), int30(0x3FFFFFFF));
        // Big-endian on the wire: R's top bits lead.
        QCOMPARE(out[out.size() - 4], quint8(0x3F));
        // Point (8, 0, 0) holds 0.5, and 0.5 * 1023 is 511.5. It has to round up to 512; cutting
        // off the fraction would give 511.
        QCOMPARE(fieldR(read_int30(&out[size_t(4 * 8 * 17 * 17)])), 512);
    }

    // The lower-case columns are the float input, the upper-case ones the expected codes. Limiting
    // must come with the scaling to 1023: 0.25 gives 255.75 and so 256, 1.5 stops at 1023, and NaN
    // becomes 0.
    void packingLimitsEachChannel_data()
    {
        QTest::addColumn<float>("r");
        QTest::addColumn<float>("g");
        QTest::addColumn<float>("b");
        QTest::addColumn<int>("R");
        QTest::addColumn<int>("G");
        QTest::addColumn<int>("B");
        QTest::newRow("over and under") << 1.5f << -0.2f << 0.5f << 1023 << 0 << 512;
        QTest::newRow("NaN and infinities") << float(NAN) << float(INFINITY) << float(-INFINITY) << 0 << 1023 << 0;
        QTest::newRow("huge") << 3e38f << -3e38f << 1.0f << 1023 << 0 << 1023;
        QTest::newRow("codes") << 1.0f / 1023.0f << 1022.0f / 1023.0f << 0.25f << 1 << 1022 << 256;
    }

    void packingLimitsEachChannel()
    {
        QFETCH(float, r);
        QFETCH(float, g);
        QFETCH(float, b);
        const int30 w = pack_int30({r, g, b});
        QTEST(fieldR(w), "R");
        QTEST(fieldG(w), "G");
        QTEST(fieldB(w), "B");
        // The field helpers mask the two top bits away, so an overflow of red into them would only
        // be noticed here.
        QCOMPARE(w >> 30, int30(0));
    }

    void sixteenBitSamplesRoundToTenBits()
    {
        std::unique_ptr<U32LutGrid> grid(new U32LutGrid());
        // The samples lie on both sides of the rounding steps of 64. 31 + 32 is 63 and gives 0, 32
        // + 32 is 64 and gives 1. 65535 + 32 would give 1024 and has to be held at 1023.
        const quint32 samples[] = {0, 31, 32, 65503, 65535};
        const int expected[] = {0, 0, 1, 1023, 1023};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) {
                    // The sample is picked by the point's place in the output order, so word m
                    // must hold expected[m % 5]. Word 7, for example, takes samples[2] = 32 and
                    // must read 1.
                    const quint32 s = samples[(i * 9 + j * 3 + k) % 5];
                    grid->p[i][j][k] = {s, s, 65535 - s};
                }
        std::vector<quint8> out(4 * 27);
        quint32 bytes = 0;
        convert_u32_3d_lut_to_int_hw_size(*grid, 3, out.data(), &bytes, 3);
        QCOMPARE(bytes, quint32(108));
        for (int m = 0; m < 27; ++m) {
            const int30 w = read_int30(&out[size_t(4 * m)]);
            QCOMPARE(fieldR(w), expected[m % 5]);
            QCOMPARE(fieldG(w), expected[m % 5]);
        }
    }

    void invertedSixteenBitRampStaysDecreasing()
    {
        std::unique_ptr<U32LutGrid> grid(new U32LutGrid());
        // All three channels fall as their index rises, which makes the differences between
        // neighbours negative. From 65535 to 63488 is -2047; taken as an unsigned 32-bit
        // difference it would wrap to 4294965249.
        for (int i = 0; i < 33; ++i)
            for (int j = 0; j < 33; ++j)
                for (int k = 0; k < 33; ++k)
                    grid->p[i][j][k] = {quint32(65535 - i * 65535 / 32), quint32(65535 - j * 65535 / 32),
                                        quint32(65535 - k * 65535 / 32)};
        std::vector<quint8> out(4 * 17 * 17 * 17);
        quint32 bytes = 0;
        convert_u32_3d_lut_to_int_hw_size(*grid, 33, out.data(), &bytes, 17);
        QCOMPARE(bytes, quint32(19652));
        // One more than the largest code, so that the first word may be 1023 and still count as a
        // decrease.
        int previous = 1024;
        for (int i = 0; i < 17; ++i) {
            const int r = fieldR(read_int30(&out[size_t(4 * (i * 17 * 17 + 5 * 17 + 9))]));
            QVERIFY2(r < previous && r >= 0 && r <= 1023, qPrintable(QString::number(r)));
            previous = r;
        }
        QCOMPARE(fieldR(read_int30(&out[0])), 1023);
        QCOMPARE(fieldB(read_int30(&out[out.size() - 4])), 0);

        // Sizes that would divide by zero or read outside the grid give nothing.
        bytes = 99;
        // A refusal is told by a count of 0, hence the 99 set beforehand. One source point is
        // refused here, while the float conversion accepts it.
        convert_u32_3d_lut_to_int_hw_size(*grid, 1, out.data(), &bytes, 17);
        QCOMPARE(bytes, quint32(0));
        bytes = 99;
        convert_u32_3d_lut_to_int_hw_size(*grid, 50, out.data(), &bytes, 17);
        QCOMPARE(bytes, quint32(0));
    }

    void oneDimensionalTableExpands()
    {
        // Exactly 1024 entries on the heap: reading entry 1024 would be seen.
        std::unique_ptr<float_color[]> table(new float_color[1024]);
        // Red rises, green falls and blue stays constant, so a channel read from the wrong curve
        // shows up.
        for (int e = 0; e < 1024; ++e)
            table[e] = {e / 1023.0f, 1.0f - e / 1023.0f, 0.25f};
        auto grid = lutfixtures::zeroGrid();
        QVERIFY(lut1d_to_lut3d(table.get(), 1024, *grid, 17));
        // Red follows i, green j and blue k, through separate curves. Index 16 of 16 must reach
        // the last entry, 1023, and no further.
        QCOMPARE(grid->p[16][0][3].r, table[1023].r);
        QCOMPARE(grid->p[0][16][3].g, table[1023].g);
        QCOMPARE(grid->p[0][0][0].r, 0.0f);
        // 8 / 16 falls on position 511.5 of the table, between two entries. The tolerance is wider
        // than half a table step, which is about 0.0005.
        QVERIFY(std::fabs(grid->p[8][0][0].r - 0.5f) < 1e-3f);
        QCOMPARE(grid->p[5][6][7].b, 0.25f);

        QVERIFY(!lut1d_to_lut3d(table.get(), 2, *grid, 17));
        QVERIFY(!lut1d_to_lut3d(table.get(), 1025, *grid, 17));
        QVERIFY(!lut1d_to_lut3d(table.get(), 1024, *grid, 50));
        QVERIFY(!lut1d_to_lut3d(table.get(), 1024, *grid, 2));
    }

    void cdlGrids()
    {
        auto grid = lutfixtures::zeroGrid();
        _CDL cdl;
        // A default _CDL must leave colours as they are, which the diagonal of points below
        // compares with the identity grid.
        QVERIFY(cdl_to_lut3d(cdl, *grid, 17));
        auto identity = lutfixtures::identityGrid(17);
        for (int i = 0; i < 17; ++i)
            QVERIFY(sameColour(grid->p[i][16 - i][i / 2], identity->p[i][16 - i][i / 2], 1e-6f));

        cdl.slope[0] = 2.0f;
        QVERIFY(cdl_to_lut3d(cdl, *grid, 17));
        // With a slope of 2, red 12 / 16 becomes 1.5 and is limited to 1. Red 4 / 16 becomes 0.5
        // and stays below the limit.
        QCOMPARE(grid->p[12][0][0].r, 1.0f);
        QVERIFY(std::fabs(grid->p[4][0][0].r - 0.5f) < 1e-6f);

        _CDL grey;
        grey.saturation = 0.0f;
        QVERIFY(cdl_to_lut3d(grey, *grid, 9));
        const float_color p = grid->p[8][2][5];
        // Saturation 0 leaves the weighted sum in all three channels. Point (8, 2, 5) is red 1,
        // green 0.25 and blue 0.625, which gives about 0.4365.
        const float luma = float((0.7152 * (2 / 8.0f) + 0.2126 * 1.0f) + 0.0722 * (5 / 8.0f));
        QVERIFY(std::fabs(p.r - luma) < 1e-6f && p.r == p.g && p.g == p.b);

        std::vector<quint8> out(4 * 17 * 17 * 17, 0xAB);
        quint32 bytes = 7;
        // A refused size returns false and touches neither the count nor the buffer, unlike
        // convert_u32_3d_lut_to_int_hw_size, which sets the count to 0.
        QVERIFY(!cdl_to_int_lut(cdl, 2, &bytes, out.data()));
        QVERIFY(!cdl_to_int_lut(cdl, 50, &bytes, out.data()));
        QCOMPARE(bytes, quint32(7));
        QCOMPARE(out[0], quint8(0xAB));
        QVERIFY(cdl_to_int_lut(_CDL(), 17, &bytes, out.data()));
        QCOMPARE(bytes, quint32(19652));
        // (p - luma) + luma may differ from p by an ulp, so allow one code.
        const std::vector<quint8> identityOut = lutfixtures::identityWords(17);
        for (size_t at = 0; at < out.size(); at += 4) {
            const int30 a = read_int30(&out[at]), b = read_int30(&identityOut[at]);
            QVERIFY(std::abs(fieldR(a) - fieldR(b)) <= 1 && std::abs(fieldG(a) - fieldG(b)) <= 1
                    && std::abs(fieldB(a) - fieldB(b)) <= 1);
        }
    }

    void directLoadImageOfSeventeenPoints()
    {
        std::vector<quint8> words = lutfixtures::numberedWords(17);
        // The buffer starts as zeros, so the erased 0xFF bytes found later must have been written
        // by the call. 152592 is 33 * 34 * 34 * 4, the image length for 33 points.
        std::vector<quint8> image(152592, 0);
        QCOMPARE(generate_direct_lut_load(words.data(), 17, image.data()), 22032);
        auto wordAt = [&](size_t offset) { return read_int30(&image[offset]); };
        auto number = [](int i, int j, int k) { return int30((i * 17 + j) * 17 + k); };
        // Four words side by side form a slot of 16 bytes, one for each parity of i and j:
        // even/even, odd/even, even/odd, odd/odd. Halved indices i' and j' choose the slot, so (2,
        // 0, 0) opens the second one.
        QCOMPARE(wordAt(0), number(0, 0, 0));
        QCOMPARE(wordAt(4), number(1, 0, 0));
        QCOMPARE(wordAt(8), number(0, 1, 0));
        QCOMPARE(wordAt(12), number(1, 1, 0));
        QCOMPARE(wordAt(16), number(2, 0, 0));
        // Bank 0 index (k*h + j')*h + i' with h = 9.
        QCOMPARE(wordAt(16 * ((1 * 9 + 0) * 9 + 0)), number(0, 0, 1));
        // Bank 2 runs j' fastest: index k*8*9 + i'*8 + j'.
        QCOMPARE(wordAt(16 * (0 * 72 + 1 * 8 + 1) + 8), number(2, 3, 0));
        // Bank 1 steps k by 8*9, bank 3 by 8*8.
        QCOMPARE(wordAt(16 * (1 * 72 + 1 * 8 + 1) + 4), number(3, 2, 1));
        QCOMPARE(wordAt(16 * (2 * 64 + 1 * 8 + 0) + 12), number(1, 3, 2));

        // Every word lands exactly once inside the returned length; all else
        // stays erased.
        std::set<int30> seen;
        size_t erasedWords = 0;
        for (size_t at = 0; at < image.size(); at += 4) {
            const int30 w = wordAt(at);
            // The numbers run from 0 to 4912, so this value cannot be a point.
            if (w == 0xFFFFFFFFu) {
                ++erasedWords;
                continue;
            }
            QVERIFY(at < 22032);
            QVERIFY(seen.insert(w).second);
        }
        QCOMPARE(int(seen.size()), 17 * 17 * 17);
        QCOMPARE(erasedWords, image.size() / 4 - seen.size());
    }

    void directLoadImageSizes_data()
    {
        QTest::addColumn<int>("n");
        // The length is n * (n + 1) * (n + 1) * 4, since the even/even bank has (n + 1) / 2
        // indices on two axes and sets the number of slots: 17 points need 17 * 9 * 9 * 16 = 22032
        // bytes.
        QTest::addColumn<int>("length");
        QTest::newRow("3") << 3 << 3 * 4 * 4 * 4;
        QTest::newRow("5") << 5 << 5 * 6 * 6 * 4;
        QTest::newRow("9") << 9 << 9 * 10 * 10 * 4;
        QTest::newRow("33 fills the buffer") << 33 << 152592;
        QTest::newRow("7 is no power of two plus one") << 7 << 0;
        QTest::newRow("49 would overrun") << 49 << 0;
        QTest::newRow("65 would overrun") << 65 << 0;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("negative") << -3 << 0;
    }

    void directLoadImageSizes()
    {
        QFETCH(int, n);
        // Sized exactly, so any write past them is caught under ASan.
        const int points = n > 0 && n <= 33 ? n * n * n : 1;
        std::unique_ptr<quint8[]> words(new quint8[size_t(4 * points)]());
        // Left uninitialised on purpose of the check below: a refused size must still erase the
        // whole buffer.
        std::unique_ptr<quint8[]> image(new quint8[152592]);
        QFETCH(int, length);
        QCOMPARE(generate_direct_lut_load(words.get(), n, image.get()), length);
        // Past the image (all of it when the size is refused) stays erased.
        for (int at = length; at < 152592; ++at)
            QCOMPARE(image[size_t(at)], quint8(0xFF));
    }

    void byteChecksum()
    {
        const quint8 ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        QCOMPARE(calculateLUTChecksum(ff, 0), 0u);
        QCOMPARE(calculateLUTChecksum(ff, -5), 0u);
        QCOMPARE(calculateLUTChecksum(ff, 4), 1020u);
        std::vector<quint8> big(20000000, 0xFF);
        // The sum of 5100000000 is beyond 32 bits and must wrap modulo 2^32, to 805032704.
        QCOMPARE(calculateLUTChecksum(big.data(), int(big.size())), quint32(20000000ull * 255 % 4294967296ull));
    }

    // Both helpers change their first argument in place and leave a value inside the limits alone.
    void clampHelpers()
    {
        float v = 2.0f;
        clamp(v, 0.0f, 1.0f);
        QCOMPARE(v, 1.0f);
        v = -1.0f;
        clamp(v, 0.0f, 1.0f);
        QCOMPARE(v, 0.0f);
        int i = 1500;
        iclamp(i, 0, 1023);
        QCOMPARE(i, 1023);
        i = 7;
        iclamp(i, 0, 1023);
        QCOMPARE(i, 7);
    }
};

// No application object is created, as the tests need no event loop. The .moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestLutMath)
#include "tst_lutmath.moc"
