/*
 * Writes small table files into a temporary directory, has read_lut_from_file decode them and
 * checks the packed words, the reported values and the printed messages. Tests go through file(),
 * read() and word(): the first stores the content, the second calls the reader with marked outputs
 * while capturing stdout, the third picks one point from the result. The extension in the file
 * name selects the format, so names matter as much as content. The directory is shared by the
 * tests, as is the reader's own working grid, which lives on between reads.
 */
#include "colour/lut.h"
#include "lutfixtures.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 33 * 34 * 34 * 4 bytes. This is more than the 143748 bytes that a packed grid of 33 points
// needs, so there is room to see where the output ends.
constexpr int kOutBytes = 152592;
constexpr quint8 kSentinel = 0xAB;

// Outputs of one read, preset to values that a successful read of these files does not report. A
// field still holding its preset was therefore not written. lutType is the exception: it starts at
// 1, which is also what a 3D table leaves there.
struct ReadResult
{
    bool ok = false;
    int lutType = 1;
    quint8 srcGridSize = 0xEE;
    quint32 byteCount = 0xEEEEEEEE;
    // The parentheses choose the constructor taking a count and a value. A member initialiser
    // cannot use them directly, and plain braces would make a vector of two elements.
    std::vector<quint8> out = std::vector<quint8>(kOutBytes, kSentinel);
    QByteArray printed;
};

using lutfixtures::StdoutCapture;
using lutfixtures::dyadicGrid;

int fieldR(int30 w) { return int(w >> 20) & 0x3FF; }
int fieldG(int30 w) { return int(w >> 10) & 0x3FF; }
int fieldB(int30 w) { return int(w) & 0x3FF; }

} // namespace

// The temporary directory is a member, so files stay in place from one test to the next and go
// when the object is destroyed. A name used twice is written anew, and the names starting with
// "absent" must not be created by any test.
class TestLutReader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Stores content under name and returns the full path. A failure ends the program through
    // qFatal, because QVERIFY returns without a value and cannot be used in a function that
    // returns a QString.
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        if (!lutfixtures::writeFile(path, content))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Runs the reader once with fresh markers. N is the grid size asked of the reader, and the
    // same number must be given to word() afterwards, or the wrong bytes are picked.
    ReadResult read(const QString &path, quint8 N = 17)
    {
        ReadResult r;
        // The capture has to begin before the call and end before the result is returned, so that
        // r.printed holds the messages of this read and not those of the test framework.
        StdoutCapture capture(m_dir.filePath(QStringLiteral("stdout.txt")));
        // The byte array made by encodeName lives until the end of this statement, which is long
        // enough for the pointer handed to the reader.
        r.ok = read_lut_from_file(QFile::encodeName(path).constData(), N, &r.lutType, &r.srcGridSize, &r.byteCount,
                                  r.out.data());
        r.printed = capture.finish();
        return r;
    }

    // Returns the word of point (i, j, k), with k running fastest. For N = 17, point (3, 4, 5) is
    // word (3 * 17 + 4) * 17 + 5 = 940 and starts at byte 3760.
    static int30 word(const ReadResult &r, int i, int j, int k, int N = 17)
    {
        return read_int30(&r.out[size_t(4 * ((i * N + j) * N + k))]);
    }

private slots:
    // Qt Test calls this before the other slots, and a failure here keeps them from running
    // without a directory.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    // A row names the file, its content, the grid size and a part of the expected message. An
    // empty message means that the text is not checked, since any output contains it.
    void refusedFilesLeaveOutputsUntouched_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("N");
        QTest::addColumn<QByteArray>("message");

        auto grid = dyadicGrid(17);
        const QByteArray cube17 = lutfixtures::cubeText(*grid, 17);
        // The content of the first rows is a good 17-point table, so the refusal can only come
        // from the name or from the grid size.
        QTest::newRow("no dot") << "nodot" << cube17 << 17 << QByteArray("Can't figure out file extension/type");
        QTest::newRow("unknown extension") << "x.txt" << cube17 << 17 << QByteArray("Don't know how to decode");
        QTest::newRow("grid 34") << "a.cube" << cube17 << 34 << QByteArray("Incorrect hardware module size");
        QTest::newRow("grid 1") << "b.cube" << cube17 << 1 << QByteArray("Incorrect hardware module size");
        QTest::newRow("cube without size") << "c.cube" << QByteArray("0 0 0\n1 1 1\n") << 17
                                           << QByteArray("Error in 3D LUT format");
        // The size line alone must be enough for a refusal; no data follows it.
        QTest::newRow("cube 3D 64") << "e.cube" << QByteArray("LUT_3D_SIZE 64\n") << 17
                                    << QByteArray("*.cube 3D LUT table is too big (64)");
        QTest::newRow("cube 1D 2000") << "f.cube" << QByteArray("LUT_1D_SIZE 2000\n") << 17
                                      << QByteArray("*.cube 1D LUT table is too big (2000)");
        QTest::newRow("cube negative size") << "g.cube" << QByteArray("LUT_3D_SIZE -5\n0 0 0\n") << 17
                                            << QByteArray("Error in 3D LUT format");
        // Both bounds are 0.5, so the range has no width. The reader reports it as a format error,
        // with another message than a range that is merely not 0..1.
        QTest::newRow("cube equal range bounds")
            << "i.cube"
            << lutfixtures::cubeText(*grid, 17, -1, "LUT_3D_INPUT_RANGE 0.5 0.5\n") << 17
            << QByteArray("Error in 3D LUT format");
        // One triple less than 17 * 17 * 17 = 4913. A .dat file without a header states no size,
        // so the number of triples must be a cube.
        QTest::newRow("dat 4912")
            << "j.dat" << lutfixtures::tripleLines(*grid, 17, 4912) << 17
            << QByteArray("Wrong number of data points in the .dat file (4912)");
        // The first line of a .3dl file is taken as its mesh. Without one, the first data point is
        // used up that way and 4912 of the 4913 remain.
        QTest::newRow("3dl without mesh line") << "k.3dl" << lutfixtures::integerLines(*grid, 17, 4095.0) << 17
                                               << QByteArray("Wrong number of data points in the .3dl file (4912)");
        QTest::newRow("lut 4912") << "l.lut" << lutfixtures::integerLines(*grid, 17, 4095.0, 4912) << 17
                                  << QByteArray("Wrong number of data points in the .lut file (4912)");
        // Codes run from 0 to out - 1, as with out 4 and codes up to 3. With out 1 the largest
        // code would be 0 and nothing could be scaled by it.
        QTest::newRow("m3d out 1") << "m.m3d" << QByteArray("in 4913\nout 1\n") << 17
                                   << QByteArray("wrong 'out' value in .m3d file");
        QTest::newRow("m3d in 4912") << "n.m3d" << QByteArray("in 4912\n") << 17
                                     << QByteArray("Wrong number of data points in the .m3d file (4912)");
        // The first line holds data before any size is known, so its point cannot be placed. The
        // lines after it form a complete file.
        QTest::newRow("m3d data before in")
            << "o.m3d" << QByteArray("0 1 2 3\nin 27\nout 4\n") + lutfixtures::integerLines(*grid, 3, 3.0, -1, true)
            << 17 << QByteArray("Error in 3D LUT format");
        QTest::newRow("cdl without keywords") << "q.cdl" << QByteArray("<ColorCorrection></ColorCorrection>") << 17
                                              << QByteArray();
        QTest::newRow("cdl slope of two numbers")
            << "r.cdl" << QByteArray("<Slope>1.0 2.0</Slope>") << 17 << QByteArray();
        QTest::newRow("cdl empty") << "s.cdl" << QByteArray() << 17 << QByteArray();
        // One byte more than the output buffer holds.
        QTest::newRow("u10lergb 152593") << "t.u10lergb" << QByteArray(152593, '\x01') << 17 << QByteArray();
        // A point takes six bytes, three channels of 16 bits. Eight points do form a cube, but two
        // points per axis are too few for this format.
        QTest::newRow("u16lergb 2 points") << "u.u16lergb" << QByteArray(8 * 6, '\x01') << 17 << QByteArray();
        // 28 points are one whole point more than 27. Leftover bytes shorter than a point are
        // ignored, as rawFormats shows, but this is not a leftover.
        QTest::newRow("u16lergb not a cube") << "v.u16lergb" << QByteArray(28 * 6, '\x01') << 17 << QByteArray();
        // Files an outside colour tool writes that cannot be loaded as they are.
        QTest::newRow("cube 1D shaper before a 3D table")
            << "shaper.cube" << QByteArray("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n") + lutfixtures::cubeText(*grid, 3) << 17
            << QByteArray("more than one table");
        QTest::newRow("cube 3D table before a 1D shaper")
            << "shaper2.cube" << lutfixtures::cubeText(*grid, 3) + "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n" << 17
            << QByteArray("more than one table");
        // The header now promises 16 * 16 * 16 = 4096 points while 4913 follow. Too many points
        // are refused, whereas too few are accepted.
        QByteArray undersized = lutfixtures::cubeText(*grid, 17);
        undersized.replace("LUT_3D_SIZE 17", "LUT_3D_SIZE 16");
        QTest::newRow("cube size smaller than its data")
            << "undersized.cube" << undersized << 17 << QByteArray("more data points than its size");
        QTest::newRow("cube 1D more entries than its size")
            << "long1d.cube" << QByteArray("LUT_1D_SIZE 3\n0 0 0\n0.5 0.5 0.5\n1 1 1\n1 1 1\n") << 17
            << QByteArray("more data points than its size");
        // The overlong line is a comment of 4102 characters and the table after it is good. The
        // bound applies to the line itself, whatever it says.
        QTest::newRow("cube line over 4096 characters")
            << "longline.cube" << "# " + QByteArray(4100, 'x') + "\n" + lutfixtures::cubeText(*grid, 3) << 3
            << QByteArray("longer than 4096");
        // The long line holds nothing but spaces, and is still refused.
        QTest::newRow("dat line over 4096 characters")
            << "longline.dat" << lutfixtures::tripleLines(*grid, 3) + QByteArray(5000, ' ') + "\n" << 3
            << QByteArray("longer than 4096");
        // Seven lines of zeros complete the eight points of a 2-point grid, so the count is right
        // and the value alone is at fault.
        QTest::newRow("cube NaN") << "nan.cube" << QByteArray("LUT_3D_SIZE 2\nnan 0 0\n") + lutfixtures::zeroLines(7)
                                  << 2 << QByteArray("not a finite number");
        QTest::newRow("cube infinity")
            << "inf.cube" << QByteArray("LUT_3D_SIZE 2\n0 inf 0\n") + lutfixtures::zeroLines(7) << 2
            << QByteArray("not a finite number");
        // 1e50 fits a double but not a float, whose largest value is about 3.4e38. It must be
        // refused like a written infinity and not be limited to 1.
        QTest::newRow("cube overflowing value")
            << "huge.cube" << QByteArray("LUT_3D_SIZE 2\n0 0 1e50\n") + lutfixtures::zeroLines(7) << 2
            << QByteArray("not a finite number");
        QTest::newRow("dat NaN") << "nan.dat" << QByteArray("nan 0 0\n") + lutfixtures::zeroLines(7) << 2
                                 << QByteArray("not a finite number");
        QTest::newRow("cdl NaN slope") << "nan.cdl" << QByteArray("<Slope>nan 1 1</Slope>") << 17
                                       << QByteArray("not a finite number");
        // A table for inputs up to 4 would need its input scaled. The reader refuses it, since
        // loading it as 0..1 would show wrong colours.
        QTest::newRow("cube input range 0..4")
            << "range4.cube" << lutfixtures::cubeText(*grid, 3, -1, "LUT_3D_INPUT_RANGE 0 4\n") << 3
            << QByteArray("input range is not 0..1");
        QTest::newRow("cube 1D input range 0..2")
            << "range1d.cube" << QByteArray("LUT_1D_SIZE 3\nLUT_1D_INPUT_RANGE 0 2\n0 0 0\n1 1 1\n1 1 1\n") << 17
            << QByteArray("input range is not 0..1");
        QTest::newRow("cube DOMAIN_MAX 4")
            << "domain.cube" << lutfixtures::cubeText(*grid, 3, -1, "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 4 4 4\n") << 3
            << QByteArray("domain is not 0..1");
        QTest::newRow("cube DOMAIN_MIN -1")
            << "domainmin.cube" << lutfixtures::cubeText(*grid, 3, -1, "DOMAIN_MIN -1 0 0\n") << 3
            << QByteArray("domain is not 0..1");
        QTest::newRow("u10lergb empty") << "empty.u10lergb" << QByteArray() << 17 << QByteArray();
        // 19652 bytes would be 4 * 17 * 17 * 17; with one more, the length is no longer four bytes
        // for each point of a cube.
        QTest::newRow("u10lergb not a grid of words") << "odd.u10lergb" << QByteArray(19653, '\x01') << 17
                                                      << QByteArray();
        // 50 points per axis do form a cube, so it is the size that is refused.
        QTest::newRow("u16lergb far too big") << "w.u16lergb" << QByteArray(50 * 50 * 50 * 6, '\x01') << 17
                                              << QByteArray();
    }

    void refusedFilesLeaveOutputsUntouched()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, N);
        QFETCH(QByteArray, message);
        const ReadResult r = read(file(name, content), quint8(N));
        QVERIFY(!r.ok);
        // The markers must still be there: a refused file may not report a size or a count, nor
        // leave a half-written table in the buffer.
        QCOMPARE(r.byteCount, 0xEEEEEEEEu);
        QCOMPARE(r.srcGridSize, quint8(0xEE));
        QVERIFY(std::all_of(r.out.begin(), r.out.end(), [](quint8 b) { return b == kSentinel; }));
        // The captured text is also the failure message, which shows at once what the reader
        // printed instead.
        QVERIFY2(r.printed.contains(message), r.printed.constData());
    }

    // Three extensions are tried because a text table, a CDL and a raw file may reach the opening
    // of the file by different ways.
    void missingFileIsReported()
    {
        const ReadResult r = read(m_dir.filePath(QStringLiteral("absent.cube")));
        QVERIFY(!r.ok);
        QVERIFY(r.printed.contains("Can't open file"));
        QVERIFY(!read(m_dir.filePath(QStringLiteral("absent.cdl"))).ok);
        QVERIFY(!read(m_dir.filePath(QStringLiteral("absent.u16lergb"))).ok);
    }

    void cube33ResamplesTo17()
    {
        auto grid = dyadicGrid(33);
        const ReadResult r = read(file(QStringLiteral("big.cube"), lutfixtures::cubeText(*grid, 33)));
        QVERIFY(r.ok);
        // The source size is that of the file, 33, while the byte count belongs to the 17-point
        // output: 4 * 17 * 17 * 17 = 19652.
        QCOMPARE(r.srcGridSize, quint8(33));
        QCOMPARE(r.byteCount, 19652u);
        QCOMPARE(r.lutType, 1);
        // Target point i lies on source point 2 * i, so the words can be predicted without
        // blending. The wider steps for j and k only keep the number of checks down.
        for (int i = 0; i < 17; ++i)
            for (int j = 0; j < 17; j += 4)
                for (int k = 0; k < 17; k += 3)
                    QCOMPARE(word(r, i, j, k), pack_int30(grid->p[2 * i][2 * j][2 * k]));
        // The first byte after the table must be untouched.
        QCOMPARE(r.out[19652], kSentinel);
    }

    // The rows vary the name around the same content: the extension is matched without regard to
    // case, and it is what follows the last dot. The last row also changes the size keyword.
    void cube17IsCopiedRedFastest_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("lower case") << "copy.cube";
        QTest::newRow("capitals") << "COPY.CUBE";
        QTest::newRow("several dots") << "my.lut.v2.cube";
        QTest::newRow("3DLUTSIZE keyword") << "keyword.cube";
    }

    void cube17IsCopiedRedFastest()
    {
        QFETCH(QString, name);
        QByteArray text = "LUT_3D_SIZE 17\n0.25 0.5 0.75\n1.0 0.0 0.5\n";
        if (name == QLatin1String("keyword.cube"))
            text.replace("LUT_3D_SIZE", "3DLUTSIZE");
        // Two points are in the text already, so the loop starts at 2 to reach 4913.
        for (int m = 2; m < 4913; ++m)
            text += "0 0 0\n";
        const ReadResult r = read(file(name, text));
        QVERIFY(r.ok);
        QCOMPARE(r.srcGridSize, quint8(17));
        QCOMPARE(word(r, 0, 0, 0), pack_int30({0.25f, 0.5f, 0.75f}));
        // The second line of a .cube file is the next red step and so belongs to i = 1. In the
        // output i runs slowest, so the reader has to reorder the points; a plain copy would put
        // this colour at (0, 0, 1), which is checked to be black.
        QCOMPARE(word(r, 1, 0, 0), pack_int30({1.0f, 0.0f, 0.5f}));
        QCOMPARE(word(r, 0, 0, 1), int30(0));
    }

    void cubeDefaultDomainIsAccepted()
    {
        // The default range and domain lines change nothing and say nothing.
        auto grid = dyadicGrid(3);
        const QByteArray text =
            lutfixtures::cubeText(*grid, 3, -1, "LUT_3D_INPUT_RANGE 0.0 1.0\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1.0 1 1\n");
        const ReadResult r = read(file(QStringLiteral("range01.cube"), text), 3);
        QVERIFY(r.ok);
        // The messages about a range or a domain contain this text, so its absence shows that no
        // such message was printed.
        QVERIFY(!r.printed.contains("0..1"));
        QCOMPARE(word(r, 1, 2, 0, 3), pack_int30(grid->p[1][2][0]));
        // Values are limited to [0, 1].
        const ReadResult limited =
            read(file(QStringLiteral("limited.cube"),
                      QByteArray("LUT_3D_SIZE 2\n2.0 0.5 -1.0\n") + lutfixtures::zeroLines(7)),
                 2);
        QVERIFY(limited.ok);
        // 2.0 comes out as 1 and -1.0 as 0. Finite values outside the range are limited, not
        // refused like NaN or infinity.
        QCOMPARE(word(limited, 0, 0, 0, 2), pack_int30({1.0f, 0.5f, 0.0f}));
    }

    void fileMayLeaveItsLastPointsOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        auto grid = dyadicGrid(3);
        // 26 of 27 points are given. The missing one is (2, 2, 2) whichever index runs fastest, so
        // the same check serves the .cube and the .mga row.
        QTest::newRow("cube") << "short.cube" << lutfixtures::cubeText(*grid, 3, 26);
        QTest::newRow("cube 1D")
            << "short1d.cube" << QByteArray("LUT_1D_SIZE 4\n0 0 0\n1 1 1\n");
        QTest::newRow("mga") << "short.mga"
                             << QByteArray("in 27\nout 4\n") + lutfixtures::integerLines(*grid, 3, 3.0, 26, true);
    }

    void fileMayLeaveItsLastPointsOut()
    {
        // A file's missing last points read as 0; a text in memory must
        // hold them all (the in-memory reader's tests).
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const ReadResult r = read(file(name, content), 3);
        QVERIFY2(r.ok, r.printed.constData());
        // For the 1D row only the acceptance is checked, as its points do not match grid points
        // one to one.
        if (!name.endsWith(QLatin1String("1d.cube")))
            QCOMPARE(word(r, 2, 2, 2, 3), int30(0));
    }

    void leftOutPointsNeverCarryAnEarlierRead()
    {
        // The working grid outlives a read; whatever earlier reads stored in
        // it (a CDL, a larger .m3d size given before a smaller one) must not
        // show through where a later file leaves points out.
        QVERIFY(read(file(QStringLiteral("warm.cdl"), "<Slope>1 1 1</Slope><Offset>0.5 0.5 0.5</Offset>"), 5).ok);
        // Out 2 makes 0 and 1 the only codes. The file first fills 124 of 125 points with white,
        // then states a smaller size and gives 26 of its 27 points in another colour.
        QByteArray m3d = "in 125\nout 2\n";
        for (int p = 0; p < 124; ++p)
            m3d += QByteArray::number(p) + " 1 1 1\n";
        m3d += "in 27\n";
        for (int p = 0; p < 26; ++p)
            m3d += QByteArray::number(p) + " 1 0 1\n";
        const ReadResult shrunk = read(file(QStringLiteral("shrinks.m3d"), m3d), 3);
        QVERIFY2(shrunk.ok, shrunk.printed.constData());
        // Point 0 was given under both sizes, and the later one wins.
        QCOMPARE(word(shrunk, 0, 0, 0, 3), pack_int30({1.0f, 0.0f, 1.0f}));
        // Stored under the first size and kept, as the file gave it.
        QCOMPARE(word(shrunk, 2, 2, 2, 3), pack_int30({1.0f, 1.0f, 1.0f}));

        const ReadResult r = read(file(QStringLiteral("onepoint.cube"), "LUT_3D_SIZE 5\n0.25 0.25 0.25\n"), 5);
        QVERIFY2(r.ok, r.printed.constData());
        QCOMPARE(word(r, 0, 0, 0, 5), pack_int30({0.25f, 0.25f, 0.25f}));
        // The file gives one of 125 points. The other 124 must be 0, although the reads before
        // this one stored bright values in the same working grid.
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                for (int k = 0; k < 5; ++k)
                    if (i + j + k > 0)
                        QVERIFY2(word(r, i, j, k, 5) == 0, qPrintable(QString("point %1 %2 %3").arg(i).arg(j).arg(k)));
    }

    void fifoIsRefusedWithoutReading()
    {
        const QString path = m_dir.filePath(QStringLiteral("pipe.cube"));
        // No other process opens the pipe, so a reader that opened it in the ordinary way would
        // hang here and not merely fail.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // With nobody writing, opening a FIFO to read would block for ever.
        const ReadResult r = read(path);
        QVERIFY(!r.ok);
        QVERIFY(r.printed.contains("Not a regular LUT file"));
        _CDL cdl;
        // read_cdl_file can also be called without read_lut_from_file, so it has to refuse the
        // pipe by itself.
        QVERIFY(!read_cdl_file(QFile::encodeName(path).constData(), cdl));
    }

    // Nothing in these files but the size of the numbers tells the depths apart, so the reader
    // must infer the divisor from the data. For 12 bits the expected divisor is 4096, though the
    // largest code written is 4095.
    void integerBitDepth_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("divisor");
        QTest::newRow("10-bit 3dl") << "ten.3dl" << 1023.0 << 1023.0;
        QTest::newRow("12-bit 3dl") << "twelve.3dl" << 4095.0 << 4096.0;
        QTest::newRow("16-bit 3dl") << "sixteen.3dl" << 65535.0 << 65535.0;
        QTest::newRow("10-bit lut") << "ten.lut" << 1023.0 << 1023.0;
        QTest::newRow("12-bit lut") << "twelve.lut" << 4095.0 << 4096.0;
    }

    void integerBitDepth()
    {
        QFETCH(QString, name);
        QFETCH(double, scale);
        QFETCH(double, divisor);
        auto grid = lutfixtures::identityGrid(3);
        QByteArray text = lutfixtures::integerLines(*grid, 3, scale);
        // The mesh line has one entry per grid point on an axis, three here. It is the same for
        // the three depths, so it gives no hint of the data's range.
        if (name.endsWith(QLatin1String(".3dl")))
            text.prepend("0 512 1023\n");
        const ReadResult r = read(file(name, text), 3);
        QVERIFY(r.ok);
        const int top = int(scale + 0.5);
        const float v = float(top) / float(divisor);
        // Point (2, 1, 0) of the identity grid is full red, half green and no blue. At 10 bits,
        // half is written as 512 and read as 512 / 1023.
        QCOMPARE(word(r, 2, 1, 0, 3), pack_int30({v, float(int(0.5 * scale + 0.5)) / float(divisor), 0.0f}));
        if (divisor == 1023.0 || divisor == 65535.0)
            QCOMPARE(fieldR(word(r, 2, 0, 0, 3)), 1023); // white stays white
    }

    void cube1DExpandsToHardwareGrid()
    {
        QByteArray text = "LUT_1D_SIZE 1024\n";
        for (int e = 0; e < 1024; ++e)
            text += lutfixtures::number(e / 1023.0) + ' ' + lutfixtures::number(1.0 - e / 1023.0) + " 0.5\n";
        ReadResult r;
        r.lutType = 1;
        r = read(file(QStringLiteral("oned.cube"), text));
        QVERIFY(r.ok);
        // Type 2 reports a 1D source. The preset is 1, so this value must have been written by the
        // reader.
        QCOMPARE(r.lutType, 2);
        // A 1D table has no grid of its own, so the size reported is that of the grid it was
        // expanded to.
        QCOMPARE(r.srcGridSize, quint8(17));
        QCOMPARE(r.byteCount, 19652u);
        QCOMPARE(fieldR(word(r, 16, 0, 0)), 1023);
        // Green falls along its own axis, from 1023 at j = 0 to 0 at j = 16. Blue is 0.5
        // throughout, and 511.5 rounds up to 512.
        QCOMPARE(fieldG(word(r, 0, 16, 0)), 0);
        QCOMPARE(fieldG(word(r, 0, 0, 0)), 1023);
        QCOMPARE(fieldB(word(r, 3, 4, 5)), 512);
    }

    void datFiles()
    {
        auto grid = dyadicGrid(17);
        // Bare triples, third index fastest, values as they are.
        ReadResult r = read(file(QStringLiteral("bare.dat"), lutfixtures::tripleLines(*grid, 17)));
        QVERIFY(r.ok);
        QVERIFY(r.printed.contains("Loading LUT of size 17 from .dat file"));
        // The packed words are in the same order as the output, so the bytes can be compared in
        // one go. The comparison ends with expected and ignores the markers behind it.
        const std::vector<quint8> expected = lutfixtures::packedWords(*grid, 17);
        QVERIFY(std::equal(expected.begin(), expected.end(), r.out.begin()));

        // With a .cube header the .cube order applies.
        r = read(file(QStringLiteral("headed.dat"), lutfixtures::cubeText(*grid, 17)));
        QVERIFY(r.ok);
        // The header changes the order to red fastest, the reverse of bare triples. The three
        // indices differ, so reading in the wrong order picks another point.
        QCOMPARE(word(r, 4, 3, 16), pack_int30(grid->p[4][3][16]));
    }

    void integerFormats()
    {
        auto grid = dyadicGrid(17);
        const QByteArray mesh = "0 64 128 192 256 320 384 448 512 576 640 704 768 832 896 960 1023\n";
        // Scaled by 4096, the divisor used for 12-bit data, the codes divide back to the grid's
        // values, and the words can be compared exactly.
        ReadResult r = read(file(QStringLiteral("a.3dl"), mesh + lutfixtures::integerLines(*grid, 17, 4096.0)));
        QVERIFY(r.ok);
        QVERIFY(r.printed.contains("Loading LUT of size 17 from .3dl file"));
        QCOMPARE(word(r, 0, 0, 0), pack_int30(grid->p[0][0][0]));
        QCOMPARE(word(r, 16, 15, 14), pack_int30(grid->p[16][15][14]));

        r = read(file(QStringLiteral("a.lut"), lutfixtures::integerLines(*grid, 17, 4096.0)));
        QVERIFY(r.ok);
        QCOMPARE(word(r, 7, 8, 9), pack_int30(grid->p[7][8][9]));

        // With out 1024 the codes run up to 1023, hence the scale. The size 17 is not stated but
        // follows from 4913 points.
        const QByteArray m3d = "# m3d\nin 4913\nout 1024\nvalues red green blue\n"
                               + lutfixtures::integerLines(*grid, 17, 1023.0, -1, true);
        r = read(file(QStringLiteral("a.m3d"), m3d));
        QVERIFY(r.ok);
        QVERIFY(r.printed.contains("Loading LUT of size 17 from .m3d file"));
        QCOMPARE(word(r, 9, 10, 11), pack_int30(grid->p[9][10][11]));

        QByteArray swapped = m3d;
        swapped.replace("values red green blue", "values blue green red");
        r = read(file(QStringLiteral("swapped.mga"), swapped));
        QVERIFY(r.ok);
        const float_color c = grid->p[9][10][11];
        // The red channel reads column 2; "red" leaves blue on column 0.
        QCOMPARE(word(r, 9, 10, 11), pack_int30({c.b, c.g, c.r}));

        QByteArray noValues = m3d;
        noValues.replace("values red green blue\n", "");
        r = read(file(QStringLiteral("novalues.m3d"), noValues));
        QVERIFY(r.ok);
        // Without a values line the columns count as red, green, blue.
        QCOMPARE(word(r, 9, 10, 11), pack_int30(c));
    }

    void cdlFiles()
    {
        ReadResult r = read(file(QStringLiteral("sat.cdl"), "<ColorCorrection><SatNode><Saturation>0.5</Saturation>"
                                                            "</SatNode></ColorCorrection>"));
        QVERIFY(r.ok);
        // The file sets nothing but the saturation. A _CDL built the same way in memory must give
        // the same words, so slope, offset and power have to keep their neutral defaults.
        _CDL expected;
        expected.saturation = 0.5f;
        std::vector<quint8> words(19652);
        quint32 bytes = 0;
        QVERIFY(cdl_to_int_lut(expected, 17, &bytes, words.data()));
        QVERIFY(std::equal(words.begin(), words.end(), r.out.begin()));

        _CDL cdl;
        QVERIFY(read_cdl_file(QFile::encodeName(m_dir.filePath(QStringLiteral("sat.cdl"))).constData(), cdl));
        QCOMPARE(cdl.slope[1], 1.0f);
        QCOMPARE(cdl.offset[2], 0.0f);
        QCOMPARE(cdl.power[0], 1.0f);
        QCOMPARE(cdl.saturation, 0.5f);

        // The nested elements, the attribute, the other spelling of the saturation node and the
        // line break between two offsets must not disturb the search for the numbers.
        const QString full = file(QStringLiteral("full.cdl"),
                                  "<ColorDecisionList><ColorDecision><ColorCorrection id=\"a\"><SOPNode>\n"
                                  "<Slope>1.1 1.2 1.3</Slope>\n<Offset>-0.01 0.02\n0.03</Offset>\n"
                                  "<Power>0.9 1.0 1.1</Power></SOPNode>\n"
                                  "<SATNode><Saturation>0.8</Saturation></SATNode>"
                                  "</ColorCorrection></ColorDecision></ColorDecisionList>\n");
        // cdl still holds the values of the file before. This one gives all ten numbers, so
        // nothing of the old content remains.
        QVERIFY(read_cdl_file(QFile::encodeName(full).constData(), cdl));
        QCOMPARE(cdl.slope[2], 1.3f);
        QCOMPARE(cdl.offset[0], -0.01f);
        QCOMPARE(cdl.offset[2], 0.03f);
        QCOMPARE(cdl.power[2], 1.1f);
        QCOMPARE(cdl.saturation, 0.8f);
    }

    void rawFormats()
    {
        QByteArray raw(19652, '\0');
        // Neighbouring bytes differ by 7, so a swap of bytes or a shift within a word cannot pass
        // unnoticed.
        for (int i = 0; i < raw.size(); ++i)
            raw[i] = char(i * 7);
        ReadResult r = read(file(QStringLiteral("raw.u10lergb"), raw));
        QVERIFY(r.ok);
        QCOMPARE(r.byteCount, 19652u);
        QVERIFY(std::memcmp(raw.constData(), r.out.data(), size_t(raw.size())) == 0);
        QCOMPARE(r.out[19652], kSentinel);
        // These bytes are passed on as they are, and no source size is reported: the marker stays.
        QCOMPARE(r.srcGridSize, quint8(0xEE));

        // 17^3 little-endian 16-bit triples plus trailing bytes that are ignored.
        QByteArray u16;
        for (int m = 0; m < 4913; ++m) {
            // Red rises, green falls and blue jumps between 65535 and 31, the largest sample and
            // the largest one that still rounds to 0.
            const quint16 v[3] = {quint16(m * 13), quint16(65535 - m), quint16(m % 2 ? 65535 : 31)};
            for (quint16 x : v) {
                // Low byte first, written by hand so that the file does not depend on the byte
                // order of the machine.
                u16 += char(x & 0xFF);
                u16 += char(x >> 8);
            }
        }
        u16 += "xyz";
        r = read(file(QStringLiteral("sixteen.u16lergb"), u16));
        QVERIFY(r.ok);
        QCOMPARE(r.byteCount, 19652u);
        const int m = (3 * 17 + 4) * 17 + 5;
        const int30 w = word(r, 3, 4, 5);
        // Adding 32 before the shift by 6 rounds to the nearest code. For m = 940, red is 12220,
        // and 12252 >> 6 is 191. The limit is needed for 65535, which would give 1024.
        QCOMPARE(fieldR(w), std::min((m * 13 % 65536 + 32) >> 6, 1023));
        QCOMPARE(fieldG(w), std::min((65535 - m + 32) >> 6, 1023));
        QCOMPARE(fieldB(w), m % 2 ? 1023 : 0);
    }

    void commaDecimalLocaleReadsCube()
    {
        // Qt applications take the user's locale; a comma-decimal one must
        // not change how files are read.
        auto grid = dyadicGrid(17);
        const QString path = file(QStringLiteral("locale.cube"), lutfixtures::cubeText(*grid, 17));
        // The file is written before the locale changes, so the text itself has decimal points.
        // The call returns a reason for skipping if the locale cannot be set up.
        const QString skip = lutfixtures::enterCommaDecimalLocale(m_dir.filePath(QStringLiteral("locales")));
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        // strtod stops at the point when the locale wants a comma, and returns 0.
        QCOMPARE(std::strtod("0.5", nullptr), 0.0); // the locale is in force
        const ReadResult r = read(path);
        // The old locale comes back before the results are checked. A failed check returns from
        // the function at once and would otherwise leave the comma in force for the tests that
        // follow.
        lutfixtures::leaveCommaDecimalLocale();
        QVERIFY(r.ok);
        QCOMPARE(word(r, 5, 6, 7), pack_int30(grid->p[5][6][7]));
        QCOMPARE(word(r, 16, 16, 16), pack_int30(grid->p[16][16][16]));
    }

    void longLinesAndOddTokens()
    {
        // Long lines within the bound are taken whole: the size keyword at
        // the end of a 300-character comment is not a size line.
        QByteArray text = "TITLE " + QByteArray(500, 'W') + "\n# " + QByteArray(300, 'x') + " LUT_3D_SIZE 99\n";
        text += "LUT_3D_SIZE 2\n";
        // 1e-50 is too small for a float and must be read as 0, not refused as 1e50 is. A leading
        // plus sign and a missing leading zero are accepted as well.
        text += "1e-50 1 0\n+0.5 0.5 .5\n1 1 1\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n";
        const ReadResult r = read(file(QStringLiteral("odd.cube"), text), 2);
        QVERIFY2(r.ok, r.printed.constData());
        QCOMPARE(r.srcGridSize, quint8(2));
        QCOMPARE(word(r, 0, 0, 0, 2), pack_int30({0.0f, 1.0f, 0.0f}));
        QCOMPARE(word(r, 1, 0, 0, 2), pack_int30({0.5f, 0.5f, 0.5f}));
        // The third line of a 2-point table is (0, 1, 0), since red has gone through both its
        // steps by then.
        QCOMPARE(word(r, 0, 1, 0, 2), pack_int30({1.0f, 1.0f, 1.0f}));
    }

    void messagesEndTheirLines()
    {
        const ReadResult r = read(file(QStringLiteral("m.m3d"), QByteArray("in 8\nout 1\n")));
        QVERIFY(!r.ok);
        // The line break is part of the expected text, so that the next message starts on a line
        // of its own.
        QVERIFY(r.printed.contains("wrong 'out' value in .m3d file\n"));
        const ReadResult e = read(file(QStringLiteral("e.cube"), QByteArray("0 0 0\n")));
        QVERIFY(e.printed.endsWith("Error in 3D LUT format\n"));
    }
};

// The tests read files directly and need no application object. The .moc include supplies the code
// for the Q_OBJECT class defined above.
QTEST_APPLESS_MAIN(TestLutReader)
#include "tst_lutreader.moc"
