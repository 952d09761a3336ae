// Word-format converters, identity LUTs, composition and the CDL record.
// The composition checks compare against closed forms the test computes
// itself, never against the library.

#include "colour/lut.h"
#include "lutfixtures.h"

#include <QTest>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A word keeps red in bits 20 to 29, green in 10 to 19 and blue in 0 to 9. The mask drops the two
// spare top bits, so 0x3FF00000 reads as red 1023 with green and blue 0.
int fieldR(int30 w) { return int(w >> 20) & 0x3FF; }
int fieldG(int30 w) { return int(w >> 10) & 0x3FF; }
int fieldB(int30 w) { return int(w) & 0x3FF; }

// Picks a field by channel number so that a check can loop over channels: 0 is red, 1 is green and
// any other value falls through to blue.
int field(int30 w, int c)
{
    return c == 0 ? fieldR(w) : c == 1 ? fieldG(w) : fieldB(w);
}

// The affine transform of the held-out check, and the CDL stacked before it.
void transformT(const double in[3], double out[3])
{
    // Each output is affine in one input, so linear interpolation between samples of T gives T
    // again, apart from rounding. Green runs backwards and the three ranges differ, so a swapped
    // channel or reversed axis would show up as wrong numbers.
    out[0] = 0.25 + 0.5 * in[0];
    out[1] = 1.0 - in[1];
    out[2] = 0.8 * in[2];
}

double cdlSop(double v)
{
    // Slope 0.5 and offset 0.1, with power and saturation left at their neutral 1. Inputs from 0
    // to 1 give 0.1 to 0.6, so the clamp does not act on the points tested here.
    return std::min(1.0, std::max(0.0, v * 0.5 + 0.1));
}

// 1023 * v rounded half away from zero, and how close it was to a half.
int roundedCode(double v, double &distanceToHalf)
{
    const double s = v * 1023.0;
    // For v = 0.5, s is 511.5, so the distance is 0 and the code is 512. Callers use the distance
    // to tell where a tiny float error could change the code.
    distanceToHalf = std::fabs(s - std::floor(s) - 0.5);
    return int(std::min(1023.0, std::max(0.0, std::floor(s + 0.5))));
}

} // namespace

// Qt Test runs each private slot as a test of its own. The class has no data members, so the slots
// share nothing and build their own buffers. QVERIFY and QCOMPARE return from the slot when they
// fail, which lets later steps rely on earlier ones.
class TestLutConvert : public QObject
{
    Q_OBJECT

private slots:
    void identities()
    {
        // Sized for a 49-point grid at four bytes a word, so the same buffer also takes the
        // smaller grid and the 1D tables below.
        std::vector<quint8> out(4 * 49 * 49 * 49);
        quint32 bytes = 0;
        QVERIFY(get_int_3dlut_hw_identity(17, out.data(), &bytes));
        QCOMPARE(bytes, 4u * 4913);
        // Word 1 differs from word 0 in blue alone, so blue runs fastest; red takes the same step
        // only at word 17 * 17. The step is 1023 / 16 = 63.94 cut down to 63, not rounded to 64.
        QCOMPARE(read_int30(&out[4]), int30(63));
        QCOMPARE(read_int30(&out[4 * 4912]), int30(0x3FFFFFFF));
        QCOMPARE(fieldR(read_int30(&out[4 * 17 * 17])), 63);
        QVERIFY(!get_int_3dlut_hw_identity(2, out.data(), &bytes));
        QVERIFY(!get_int_3dlut_hw_identity(50, out.data(), &bytes));

        QVERIFY(get_int_1dlut_hw_identity(513, out.data(), &bytes));
        QCOMPARE(bytes, 2052u);
        // With 513 entries the codes go up by 2, so entry 511 holds 1022. The last entry would be
        // 1024, which does not fit ten bits, so it must be 1023 and is checked apart from the
        // loop.
        for (int e = 0; e < 512; ++e)
            QCOMPARE(read_int30(&out[size_t(4 * e)]), int30(2 * e << 20 | 2 * e << 10 | 2 * e));
        QCOMPARE(read_int30(&out[4 * 512]), int30(0x3FFFFFFF));
        QVERIFY(get_int_1dlut_hw_identity(257, out.data(), &bytes));
        QCOMPARE(bytes, 1028u);
        // 17 is not one of the special table sizes 257 and 513, so the result is the 1024-entry
        // table: 4 * 1024 = 4096 bytes. A request above 1024 is refused.
        QVERIFY(get_int_1dlut_hw_identity(17, out.data(), &bytes));
        QCOMPARE(bytes, 4096u);
        QVERIFY(!get_int_1dlut_hw_identity(1025, out.data(), &bytes));
    }

    void int48RoundTrips()
    {
        // Every 10-bit value through int48 and back, on all three channels.
        std::vector<quint8> words(4 * 1024);
        for (int v = 0; v < 1024; ++v)
            write_int30(&words[size_t(4 * v)], int30(v << 20 | (1023 - v) << 10 | v));
        // A null pointer asks the converter to allocate the result. The caller then owns it and
        // must release it with std::free, as done once the last reader of these entries is
        // through.
        quint8 *entries = nullptr;
        int size = 0;
        QVERIFY(int30_lut_to_int48_lut1d(words.data(), 1024, &entries, &size));
        QCOMPARE(size, 6144);
        // An int48 entry is three 16-bit values of two bytes each, low byte first, with the 10-bit
        // code in the upper bits. Red of entry 5 is therefore 5 * 64 = 320.
        QCOMPARE(int(entries[6 * 5] | entries[6 * 5 + 1] << 8), 5 << 6);
        std::vector<u32_color> samples(1024);
        int L = 0;
        QVERIFY(int48_lut_to_u32_1dlut(entries, size, samples.data(), &L));
        QCOMPARE(L, 1024);
        for (int v = 0; v < 1024; ++v) {
            QCOMPARE(samples[size_t(v)].r, quint32(v << 6));
            QCOMPARE(samples[size_t(v)].g, quint32((1023 - v) << 6));
        }
        std::vector<float_color> floats(1024);
        QVERIFY(int48_lut_to_float_1dlut(entries, size, floats.data(), &L));
        // The shifted top code is 1023 * 64 = 65472, while floats are scaled by 65535, so full
        // code comes out just below 1.0.
        QCOMPARE(floats[1023].r, float(65472.0 / 65535.0));
        std::free(entries);

        // A 17-point grid: words -> int48 -> words is exact.
        std::vector<quint8> grid(4 * 4913);
        // Each channel follows its own pattern, so a mixed-up channel or a shifted entry would
        // break the comparison with the original words.
        for (int m = 0; m < 4913; ++m)
            write_int30(&grid[size_t(4 * m)], int30((m % 1024) << 20 | (m * 7 % 1024) << 10 | (1023 - m % 1024)));
        std::vector<quint8> room(29478);
        // A non-null pointer means the caller's own buffer, and size is then its capacity on the
        // way in and the length on the way out. The result needs 17^3 * 6 = 29478 bytes, so one
        // byte less must be refused; size is set afresh before the second call.
        quint8 *given = room.data();
        size = 29477;
        QVERIFY(!int30_lut_to_int48_lut(grid.data(), 17, &given, &size));
        size = 29478;
        QVERIFY(int30_lut_to_int48_lut(grid.data(), 17, &given, &size));
        QCOMPARE(size, 29478);
        std::vector<quint8> back(4 * 4913);
        quint32 bytes = 0;
        QVERIFY(int48_lut_to_int30_lut(room.data(), 29478, &bytes, back.data()));
        QCOMPARE(bytes, 19652u);
        QVERIFY(back == grid);

        auto floatGrid = lutfixtures::zeroGrid();
        int n = 0;
        // The grid size is worked out from the byte count: 29478 / 6 = 4913 = 17^3. The 29484
        // bytes tried next are 4914 entries, which is no cube, so they are refused.
        QVERIFY(int48_lut_to_float_lut(room.data(), 29478, *floatGrid, &n));
        QCOMPARE(n, 17);
        QVERIFY(!int48_lut_to_float_lut(room.data(), 29484, *floatGrid, &n));
        auto u32Grid = std::make_unique<U32LutGrid>();
        QVERIFY(int48_lut_to_u32_lut(room.data(), 29478, *u32Grid, &n));
        // The last index runs fastest, so this is flat entry 3, whose green was written as 3 * 7 =
        // 21.
        QCOMPARE(u32Grid->p[0][0][3].g, quint32(21 << 6));

        // Low bits the library never writes round to the nearest code.
        quint8 odd[6 * 27] = {};
        // The rule is value / 64 with halves rounded up. 32 / 64 is exactly 0.5 and gives 1,
        // whereas scaling by 1023 / 65535 would give 0.4995 and so 0. 65535 / 64 rounds to 1024
        // and has to be held at 1023.
        odd[0] = 0x1F; // 31 -> 0
        odd[2] = 0x20; // 32 -> 1
        odd[4] = 0xFF;
        odd[5] = 0xFF; // 65535 -> 1023
        QVERIFY(int48_lut_to_int30_lut(odd, sizeof odd, &bytes, back.data()));
        QCOMPARE(read_int30(back.data()), int30(0 << 20 | 1 << 10 | 1023));
    }

    void wordsAndFloats()
    {
        std::vector<quint8> words(4 * 4913);
        quint32 bytes = 0;
        QVERIFY(get_int_3dlut_hw_identity(17, words.data(), &bytes));
        auto grid = lutfixtures::zeroGrid();
        int n = 0;
        QVERIFY(int_lut_to_float_lut(bytes, words.data(), *grid, &n));
        QCOMPARE(n, 17);
        QCOMPARE(grid->p[16][0][1].r, 1.0f);
        // Floats are the code divided by 1023, so the cut-down identity step stays 63 / 1023 and
        // does not become 1 / 16. That is what lets the packing below return the very same words.
        QCOMPARE(grid->p[16][0][1].b, 63.0f / 1023.0f);
        // One word fewer than 17^3 is not a cube, so no grid size can be derived from it.
        QVERIFY(!int_lut_to_float_lut(bytes - 4, words.data(), *grid, &n));
        std::vector<quint8> packed(4 * 4913);
        QVERIFY(float_lut_to_int_lut(*grid, 17, &bytes, packed.data()));
        QVERIFY(packed == words);
        QVERIFY(!float_lut_to_int_lut(*grid, 2, &bytes, packed.data()));

        std::vector<float_color> table(1024);
        QVERIFY(int_1dlut_to_float_1dlut(3, words.data(), table.data()));
        QCOMPARE(table[1].b, 63.0f / 1023.0f);
        int count = 0;
        // Packing clamps: 1.5 becomes 1023, -0.2 becomes 0, and NaN must also end as 0, which
        // leaves only the red field set. The count is in bytes, 4 for each entry.
        table[0] = {1.5f, -0.2f, std::nanf("")};
        convert_1d_lut_to_hw_size(table.data(), 2, packed.data(), &count);
        QCOMPARE(count, 8);
        QCOMPARE(read_int30(packed.data()), int30(1023 << 20));
        convert_1d_lut_to_hw_size(table.data(), 0, packed.data(), &count);
        QCOMPARE(count, 0);

        auto resized = lutfixtures::zeroGrid();
        // Each point of a 17 grid coincides with every second point of a 33 grid, so no
        // interpolation error enters and the value can be compared exactly.
        QVERIFY(lut3d_to_lut3d(*lutfixtures::identityGrid(33), 33, *resized, 17));
        QCOMPARE(resized->p[8][4][2].g, 4.0f / 16.0f);
        QVERIFY(!lut3d_to_lut3d(*grid, 2, *resized, 17));

        // A default _CDL is the identity, so the middle of five entries is 2 / 4 = 0.5.
        QVERIFY(cdl_to_lut1d(_CDL(), table.data(), 5));
        QCOMPARE(table[2].g, 0.5f);
        QVERIFY(!cdl_to_lut1d(_CDL(), table.data(), 1025));
    }

    void cdlRecord()
    {
        _CDL cdl;
        cdl.slope[0] = 1.5f;
        cdl.offset[0] = -0.25f;
        // With ten fraction bits 40 becomes 40960, or 0xA000. That sets the sign bit of a 16-bit
        // field, which then reads as -24; this is the negative power checked below.
        cdl.power[2] = 40.0f;
        cdl.saturation = std::nanf("");
        cdl.offset[1] = 1e30f;
        quint8 record[kCdlRecordBytes];
        cdl_to_hw_format(cdl, record);
        // Fields are 16 bits, high byte first, with ten fraction bits: 1.5 * 1024 = 1536 = 0x0600.
        // Slopes start at byte 0, offsets at byte 6, and saturation sits at byte 18. Negative
        // values are two's complement, so -0.25 is -256, or 0xFF00.
        QCOMPARE(record[0] << 8 | record[1], 0x0600);
        QCOMPARE(record[6] << 8 | record[7], 0xFF00);
        QCOMPARE(record[18] << 8 | record[19], 0); // NaN never reaches the conversion
        _CDL back;
        hw_format_to_cdl(record, back);
        QCOMPARE(back.slope[0], 1.5f);
        QCOMPARE(back.offset[0], -0.25f);
        QCOMPARE(back.slope[1], 1.0f);
        // 32 and more do not fit the signed field.
        QVERIFY(back.power[2] < 0.0f);

        // The default decision round-trips.
        cdl_to_hw_format(_CDL(), record);
        hw_format_to_cdl(record, back);
        const _CDL defaults;
        // Comparing bytes is stricter than comparing floats: an offset of 0 coming back as -0
        // would fail here.
        QVERIFY(std::memcmp(&back, &defaults, sizeof back) == 0);
    }

    void cdlThenLutMatchesTheClosedForm()
    {
        // T written by the test's own loop as a 9-point .cube text.
        QByteArray text = "LUT_3D_SIZE 9\n";
        for (int k = 0; k < 9; ++k)
            for (int j = 0; j < 9; ++j)
                for (int i = 0; i < 9; ++i) {
                    // Red comes from the innermost loop because a .cube text lists red fastest,
                    // while the grid in memory has red as its first, slowest index.
                    const double in[3] = {i / 8.0, j / 8.0, k / 8.0};
                    double t[3];
                    transformT(in, t);
                    text += lutfixtures::number(t[0]) + ' ' + lutfixtures::number(t[1]) + ' '
                            + lutfixtures::number(t[2]) + '\n';
                }
        auto lut = lutfixtures::zeroGrid();
        QVERIFY(read_cube_lut3d_fileData(text.constData(), *lut, 9));

        _CDL cdl;
        for (int c = 0; c < 3; ++c) {
            // Slope and offset must equal the constants in cdlSop, or the closed form no longer
            // describes this decision.
            cdl.slope[c] = 0.5f;
            cdl.offset[c] = 0.1f;
        }
        auto stacked = lutfixtures::zeroGrid();
        QVERIFY(stack_cdl_with_3dlut(cdl, *lut, 9, *stacked, 17));
        std::vector<quint8> words(4 * 4913);
        quint32 bytes = 0;
        QVERIFY(float_lut_to_int_lut(*stacked, 17, &bytes, words.data()));

        int nearHalf = 0;
        for (int i = 0; i < 17; ++i)
            for (int j = 0; j < 17; ++j)
                for (int k = 0; k < 17; ++k) {
                    const double p[3] = {i / 16.0, j / 16.0, k / 16.0};
                    const double c[3] = {cdlSop(p[0]), cdlSop(p[1]), cdlSop(p[2])};
                    double t[3];
                    transformT(c, t);
                    // The words are in grid order with blue fastest. At point 0,0,0 the CDL gives
                    // 0.1 for each channel and T gives 0.3, 0.9 and 0.08, so the codes are 306.9,
                    // 920.7 and 81.84 rounded to 307, 921 and 82.
                    const int30 w = read_int30(&words[size_t(4 * ((i * 17 + j) * 17 + k))]);
                    for (int ch = 0; ch < 3; ++ch) {
                        double distance = 0;
                        const int want = roundedCode(t[ch], distance);
                        const int got = field(w, ch);
                        // The library works in floats and this check in doubles. Next to a half
                        // the two may round to different sides, so there a neighbouring code is
                        // accepted; anywhere else the code must match.
                        if (distance < 1e-4) {
                            ++nearHalf;
                            QVERIFY2(std::abs(got - want) <= 1, qPrintable(QStringLiteral("%1 %2 %3").arg(i).arg(j).arg(k)));
                        } else {
                            QVERIFY2(got == want, qPrintable(QStringLiteral("point %1,%2,%3 channel %4: %5 != %6")
                                                                 .arg(i).arg(j).arg(k).arg(ch).arg(got).arg(want)));
                        }
                    }
                }
        QVERIFY(nearHalf < 4913); // most points are decided exactly

        // T behind or in front of the identity reproduces T.
        auto identity = lutfixtures::identityGrid(5);
        auto a = lutfixtures::zeroGrid();
        auto b = lutfixtures::zeroGrid();
        // The identity and T are both linear between their points, so the 17 output points that
        // fall between the 5 or 9 source points add only float rounding, which the 1e-5 covers.
        // The strides below merely thin out the points compared.
        QVERIFY(lut3d_stacked_on_lut3d(*identity, 5, *lut, 9, *a, 17));
        QVERIFY(lut3d_stacked_on_lut3d(*lut, 9, *identity, 5, *b, 17));
        for (int i = 0; i < 17; i += 3)
            for (int j = 0; j < 17; j += 2)
                for (int k = 0; k < 17; ++k) {
                    const double p[3] = {i / 16.0, j / 16.0, k / 16.0};
                    double t[3];
                    transformT(p, t);
                    QVERIFY(std::fabs(a->p[i][j][k].r - t[0]) < 1e-5 && std::fabs(a->p[i][j][k].g - t[1]) < 1e-5
                            && std::fabs(a->p[i][j][k].b - t[2]) < 1e-5);
                    QVERIFY(std::fabs(b->p[i][j][k].r - t[0]) < 1e-5 && std::fabs(b->p[i][j][k].g - t[1]) < 1e-5
                            && std::fabs(b->p[i][j][k].b - t[2]) < 1e-5);
                }
        QVERIFY(!lut3d_stacked_on_lut3d(*identity, 2, *lut, 9, *a, 17));
        QVERIFY(!stack_cdl_with_3dlut(cdl, *lut, 50, *stacked, 17));
        QVERIFY(!stack_cdl_with_3dlut(cdl, *lut, 9, *stacked, 2));
    }

    void resampledCurveStaysWithinItsInterpolationBound()
    {
        // x^2.2 per channel on 33 points, resampled to 17. Between the 17
        // points, linear interpolation of f errs by at most h^2/8 * max|f''|
        // with h = 1/16 and f'' = 2.2 * 1.2 * x^0.2 <= 2.64.
        auto curve = lutfixtures::zeroGrid();
        auto f = [](double x) { return std::pow(x, 2.2); };
        for (int i = 0; i < 33; ++i)
            for (int j = 0; j < 33; ++j)
                for (int k = 0; k < 33; ++k)
                    curve->p[i][j][k] = {float(f(i / 32.0)), float(f(j / 32.0)), float(f(k / 32.0))};
        auto small = lutfixtures::zeroGrid();
        // The 17 points lie on points of the 33 grid, so resampling itself adds no error and only
        // the interpolation in the smaller grid counts. The bound is about 0.00129, plus 1e-6 for
        // rounding.
        QVERIFY(lut3d_to_lut3d(*curve, 33, *small, 17));
        const double h = 1.0 / 16.0;
        const double bound = h * h / 8.0 * 2.64 + 1e-6;
        double worst = 0;
        // A cell is 1/16 wide and the samples are 1/160 apart, so every tenth sample hits a grid
        // point and the nine between test the interpolation.
        for (int s = 0; s <= 160; ++s) {
            const float x = float(s) / 160.0f;
            const float_color c = sample_lut3d(*small, {x, 1.0f - x, x * 0.5f}, 17);
            worst = std::max({worst, std::fabs(c.r - f(x)), std::fabs(c.g - f(1.0 - x)), std::fabs(c.b - f(x * 0.5))});
        }
        QVERIFY2(worst <= bound, qPrintable(QString::number(worst)));
        QVERIFY(worst > 0); // the check really falls between the points
    }

    void oneDTableAndItsInverseGiveTheIdentity()
    {
        // A(x) = 0.5x + 0.25x^2 on [0, 1]; B, its inverse on A's range.
        constexpr int L = 1024;
        std::vector<float_color> a(L), b(L), out(L);
        for (int e = 0; e < L; ++e) {
            const double x = double(e) / (L - 1);
            const float fa = float(0.5 * x + 0.25 * x * x);
            // B solves y = 0.5x + 0.25x^2 for x. For x = 0.5, A gives 0.3125 and B gives -1 + 2 *
            // sqrt(0.5625) = 0.5. B exceeds 1 for inputs above 0.75, but A never goes beyond 0.75.
            const float fb = float(-1.0 + 2.0 * std::sqrt(0.25 + x));
            a[size_t(e)] = {fa, fa, fa};
            b[size_t(e)] = {fb, fb, fb};
        }
        QVERIFY(lut1d_stacked_on_lut1d(a.data(), b.data(), out.data(), L));
        for (int e = 0; e < L; ++e) {
            // B(A(x)) should be x = e / 1023, which packs to code e. One code of slack allows for
            // B being interpolated between its entries.
            const int30 w = pack_int30(out[size_t(e)]);
            QVERIFY2(std::abs(fieldR(w) - e) <= 1 && std::abs(fieldB(w) - e) <= 1, qPrintable(QString::number(e)));
        }
        QVERIFY(!lut1d_stacked_on_lut1d(a.data(), b.data(), out.data(), 2));
        // Values outside the table's inputs stay on its ends, NaN included.
        a[0] = {-3.0f, 7.0f, std::nanf("")};
        QVERIFY(lut1d_stacked_on_lut1d(a.data(), b.data(), out.data(), L));
        // The first table's output is the position looked up in the second: -3 and NaN land on
        // entry 0 of b, and 7 on its last entry.
        QCOMPARE(out[0].r, b[0].r);
        QCOMPARE(out[0].g, b[L - 1].g);
        QCOMPARE(out[0].b, b[0].b);
    }
};

// Makes a main without an application object. The moc file is included below because a Q_OBJECT
// class defined in a .cpp needs its generated code in the same translation unit.
QTEST_APPLESS_MAIN(TestLutConvert)
#include "tst_lutconvert.moc"
