// The in-memory and 1D LUT readers and the LUT and CDL writers, with round
// trips through the file reader.

#include "colour/lut.h"
#include "lutfixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

using lutfixtures::dyadicGrid;
using lutfixtures::StdoutCapture;

namespace {

// Besides sizing the output buffer, this is the longest u10lergb input accepted from memory in
// oneDFormats.
constexpr int kOutBytes = 152592;
// Fills the output beforehand, so a byte that still holds this value where data would differ shows
// that the reader did not write there.
constexpr quint8 kSentinel = 0xAB;

// Holds what one reader call returned, wrote and printed. The outputs start with unlikely values,
// so a test can tell an output that was left alone after a failure from one that was set.
struct Result
{
    bool ok = false;
    int lutType = 1;
    quint8 srcGridSize = 0xEE;
    quint32 srcSize = 0xEEEEEEEE;
    quint32 byteCount = 0xEEEEEEEE;
    // Exactly the room the readers document, so an overrun shows under ASan.
    std::vector<quint8> out = std::vector<quint8>(kOutBytes, kSentinel);
    QByteArray printed;

    // Cuts the buffer to the part the reader filled. Call it only after checking ok: after a
    // failure byteCount may still be 0xEEEEEEEE, and the range would run far past the end of out.
    std::vector<quint8> words() const { return std::vector<quint8>(out.begin(), out.begin() + byteCount); }
};

int fieldR(int30 w) { return int(w >> 20) & 0x3FF; }

// Red follows f, green falls from 1 to 0 and blue rises to 0.5, so the channels can be told apart.
// n must be at least 2, because x divides by n - 1, and at most kLut1dCapacity. Entries from n on
// keep their initial value.
std::vector<float_color> table1d(int n, float (*f)(float))
{
    std::vector<float_color> t(static_cast<size_t>(kLut1dCapacity));
    for (int e = 0; e < n; ++e) {
        const float x = float(e) / float(n - 1);
        t[size_t(e)] = {f(x), 1.0f - x, x * 0.5f};
    }
    return t;
}

} // namespace

// The tests share one temporary directory. The private helpers run a reader while its standard
// output is captured and return everything in a Result; the slots compare these results between
// file and memory input, or with words the fixtures compute.
class TestLutIo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes the content and returns the full path. It stops the program on failure because
    // QVERIFY contains a plain return and cannot be used in a function that returns a value.
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        if (!lutfixtures::writeFile(path, content))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // All captures go through this one file, so a capture has to be finished before the next one
    // starts. The helpers do so before they return.
    QString capturePath() { return m_dir.filePath(QStringLiteral("stdout.txt")); }

    Result fromFile(const QString &path, quint8 N = 17)
    {
        Result r;
        StdoutCapture capture(capturePath());
        r.ok = read_lut_from_file(QFile::encodeName(path).constData(), N, &r.lutType, &r.srcGridSize, &r.byteCount,
                                  r.out.data());
        // The capture is finished before the result goes back, so printed holds what this one call
        // wrote and later test output is not swallowed.
        r.printed = capture.finish();
        return r;
    }

    Result fromMemory(const char *name, const QByteArray &text, quint8 N = 17)
    {
        Result r;
        StdoutCapture capture(capturePath());
        // No file is opened here: the name only supplies the extension that picks the decoder. The
        // length passed does not count the zero that QByteArray keeps after its data.
        r.ok = read_lut_from_fileData(name, text.constData(), text.size(), N, &r.lutType, &r.srcGridSize,
                                      &r.byteCount, r.out.data());
        r.printed = capture.finish();
        return r;
    }

    Result oneDFromFile(const QString &path, quint32 N1)
    {
        Result r;
        StdoutCapture capture(capturePath());
        // The 1D readers report the source size in 32 bits, hence srcSize and not srcGridSize: a
        // table of 1024 entries would not fit a quint8.
        r.ok = read_1dlut_from_file(QFile::encodeName(path).constData(), N1, &r.lutType, &r.srcSize, &r.byteCount,
                                    r.out.data());
        r.printed = capture.finish();
        return r;
    }

    Result oneDFromMemory(const char *name, const QByteArray &text, quint32 N1)
    {
        Result r;
        StdoutCapture capture(capturePath());
        r.ok = read_1dlut_from_fileData(name, text.constData(), text.size(), N1, &r.lutType, &r.srcSize,
                                        &r.byteCount, r.out.data());
        r.printed = capture.finish();
        return r;
    }

    // Gives an empty array when the file cannot be opened, so a missing file and an empty one look
    // the same to the caller.
    QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // Qt Test calls this slot before the others and skips them all if it fails, so the tests may
    // take the directory for granted.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void memoryAndFileGiveTheSameWords_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QByteArray>("text");
        auto grid = dyadicGrid(9);
        // The .3dl row puts this line of nine mesh values ahead of the data; the .lut row uses the
        // same integer lines without it.
        const QByteArray mesh = "0 128 256 384 512 640 768 896 1023\n";
        QTest::newRow("cube 9") << "cube" << lutfixtures::cubeText(*grid, 9);
        QTest::newRow("cube 33") << "cube" << lutfixtures::cubeText(*dyadicGrid(33), 33);
        QTest::newRow("dat bare") << "dat" << lutfixtures::tripleLines(*grid, 9);
        QTest::newRow("dat with header") << "dat" << lutfixtures::cubeText(*grid, 9);
        QTest::newRow("3dl") << "3dl" << mesh + lutfixtures::integerLines(*grid, 9, 4096.0);
        QTest::newRow("lut") << "lut" << lutfixtures::integerLines(*grid, 9, 4096.0);
        // The header announces 9^3 = 729 points and the scale changes to 1023, against 4096 in the
        // two integer formats above.
        QTest::newRow("m3d") << "m3d"
                             << "in 729\nout 1024\nvalues red green blue\n"
                                    + lutfixtures::integerLines(*grid, 9, 1023.0, -1, true);
        // Offset and Power are absent on purpose: both readers have to accept a decision that
        // names only some of its elements.
        QTest::newRow("cdl") << "cdl" << QByteArray("<Slope>1.1 1 0.9</Slope><Saturation>0.7</Saturation>");
        QByteArray shaper = "LUT_1D_SIZE 5\n";
        for (int e = 0; e < 5; ++e)
            shaper += lutfixtures::number(e / 4.0) + " " + lutfixtures::number(1 - e / 4.0) + " 0.25\n";
        // A 1D table is given to the 3D readers here and must still come out as a full grid,
        // because the test expects the same byte count in each row.
        QTest::newRow("cube 1D") << "cube" << shaper;
    }

    void memoryAndFileGiveTheSameWords()
    {
        QFETCH(QString, ext);
        QFETCH(QByteArray, text);
        const QString name = QStringLiteral("same.") + ext;
        const Result f = fromFile(file(name, text));
        // Both calls get the same file name, since its extension chooses the decoder. The captured
        // messages are shown if a reader refuses the text.
        const Result m = fromMemory(qPrintable(name), text);
        QVERIFY2(f.ok, f.printed.constData());
        QVERIFY2(m.ok, m.printed.constData());
        // 4 * 17^3 = 19652, whatever the size of the source, because both helpers ask for 17
        // points by default.
        QCOMPARE(m.byteCount, 19652u);
        QVERIFY(m.words() == f.words());
        QCOMPARE(m.srcGridSize, f.srcGridSize);
        QCOMPARE(m.lutType, f.lutType);
    }

    void memoryNeedsEveryPoint()
    {
        // Without its last data line a file still loads; the same text from
        // memory does not.
        const QByteArray whole = lutfixtures::cubeText(*dyadicGrid(9), 9);
        // The search starts at size - 2 to step over the final line end and finds the one before
        // it. Adding 1 keeps that line end, so exactly one whole data line is lost.
        const QByteArray cut = whole.left(whole.lastIndexOf('\n', whole.size() - 2) + 1);
        QVERIFY(fromFile(file(QStringLiteral("cut.cube"), cut)).ok);
        const Result m = fromMemory("cut.cube", cut);
        QVERIFY(!m.ok);
        QVERIFY(m.printed.contains("Error in 3D LUT format\n"));
        // A refused text must leave the byte count and the output buffer as they were, so a caller
        // can keep its earlier LUT.
        QCOMPARE(m.byteCount, 0xEEEEEEEEu);
        QCOMPARE(m.out[0], kSentinel);
    }

    void terminatorAndNameForms()
    {
        const QByteArray text = lutfixtures::cubeText(*dyadicGrid(5), 5);
        const Result plain = fromMemory("a.cube", text);
        QByteArray terminated = text;
        // This zero is counted in the length, unlike the one QByteArray adds itself, so the reader
        // meets a terminator inside its data.
        terminated.append('\0');
        const Result zero = fromMemory("a.cube", terminated);
        // A name without '.' is the extension itself.
        const Result bare = fromMemory("cube", text);
        const Result capitals = fromMemory("X.CUBE", text);
        QVERIFY(plain.ok && zero.ok && bare.ok && capitals.ok);
        QVERIFY(zero.words() == plain.words());
        QVERIFY(bare.words() == plain.words());
        QVERIFY(capitals.words() == plain.words());
        // An unknown extension is named, not the whole name.
        const Result unknown = fromMemory("notes.txt", text);
        QVERIFY(!unknown.ok);
        QVERIFY(unknown.printed.contains("Don't know how to decode txt\n"));
        // A last line without a line end is never taken for the size.
        QVERIFY(!fromMemory("a.cube", QByteArray("LUT_3D_SIZE 2")).ok);
    }

    void cdlFromMemory()
    {
        _CDL cdl;
        // Set to a value that is not the default, so the check below can tell a slope that was
        // left alone from one reset to 1.
        cdl.slope[2] = 0.5f;
        const QByteArray two = "<Slope>1 1</Slope>";
        // A partly filled element keeps what parsed; the rest stays as given.
        QVERIFY(read_cdl_fileData(two.constData(), two.size(), cdl));
        QCOMPARE(cdl.slope[0], 1.0f);
        QCOMPARE(cdl.slope[2], 0.5f);
        const QString path = file(QStringLiteral("two.cdl"), two);
        // The file reader is stricter than the memory reader: it refuses the same two-value
        // element.
        QVERIFY(!read_cdl_file(QFile::encodeName(path).constData(), cdl));

        // Junk is no CDL: it must not become an identity LUT.
        for (const QByteArray &junk : {QByteArray("hello world"), QByteArray("<Slope>abc</Slope>"),
                                       QByteArray("Saturation")}) {
            _CDL c;
            QVERIFY2(!read_cdl_fileData(junk.constData(), junk.size(), c), junk.constData());
        }
        _CDL c;
        QVERIFY(!read_cdl_fileData("", 0, c));
        // The refusal has to carry through the LUT reader as well, which would otherwise turn an
        // untouched decision into a LUT.
        QVERIFY(!fromMemory("junk.cdl", "not a cdl").ok);
        // A NaN parses as a number but must still make the reader refuse the text.
        const QByteArray nan = "<Slope>nan 1 1</Slope>";
        QVERIFY(!read_cdl_fileData(nan.constData(), nan.size(), c));
    }

    void calFiles()
    {
        // Each line has an index and then red, green and blue. Green at 1.5 and blue at -0.5 are
        // out of range on purpose and must be clamped to codes 1023 and 0.
        QByteArray cal = "# cal\nNUMBER_OF_SETS 1024\n";
        for (int e = 0; e < 1024; ++e)
            cal += QByteArray::number(e) + " " + lutfixtures::number(e / 1023.0) + " 1.5 -0.5\n";
        const Result f = oneDFromFile(file(QStringLiteral("a.cal"), cal), 1024);
        QVERIFY2(f.ok, f.printed.constData());
        QCOMPARE(f.byteCount, 4096u);
        QCOMPARE(f.srcSize, 1024u);
        QCOMPARE(f.lutType, 2);
        QCOMPARE(read_int30(&f.out[4 * 1023]), int30(1023u << 20 | 1023u << 10));
        QCOMPARE(read_int30(&f.out[4 * 512]), int30(512u << 20 | 1023u << 10));
        // The table ends at byte 4095; the next byte must still hold the fill value.
        QCOMPARE(f.out[4096], kSentinel);
        const Result m = oneDFromMemory("a.cal", cal, 1024);
        QVERIFY(m.ok);
        QVERIFY(m.words() == f.words());

        QByteArray big = cal;
        // Only the announced count changes and the text still has 1024 data lines, so the refusal
        // must come from the header's number.
        big.replace("NUMBER_OF_SETS 1024", "NUMBER_OF_SETS 2048");
        const Result tooBig = oneDFromFile(file(QStringLiteral("big.cal"), big), 1024);
        QVERIFY(!tooBig.ok);
        QVERIFY(tooBig.printed.contains("*.cal 1D LUT table is too big (2048)\n"));
        QVERIFY(!oneDFromMemory("big.cal", big, 1024).ok);
    }

    void oneDFormats()
    {
        // 1D .cube resampled to 257 entries.
        QByteArray cube = "LUT_1D_SIZE 1024\n";
        for (int e = 0; e < 1024; ++e)
            cube += lutfixtures::number(e / 1023.0) + " 0 1\n";
        const Result c = oneDFromFile(file(QStringLiteral("ramp.cube"), cube), 257);
        QVERIFY(c.ok);
        QCOMPARE(c.byteCount, 1028u);
        QCOMPARE(c.srcSize, 1024u);
        QCOMPARE(fieldR(read_int30(&c.out[4 * 256])), 1023);
        // Entry 128 of 257 is the middle of the ramp: 0.5 * 1023 = 511.5, which rounds up to 512.
        // The last entry keeps the end of the source, 1023.
        QCOMPARE(fieldR(read_int30(&c.out[4 * 128])), 512);
        QVERIFY(c.printed.contains("Loading 1D LUT from file"));
        QVERIFY(oneDFromMemory("ramp.cube", cube, 257).words() == c.words());
        // A 3D .cube is no 1D LUT.
        QVERIFY(!oneDFromFile(file(QStringLiteral("three.cube"), lutfixtures::cubeText(*dyadicGrid(3), 3)), 257).ok);

        // u10lergb: a file holds at most 4100 bytes, memory up to 152592.
        const QByteArray raw(4101, '\x05');
        // One byte above the limit for files. The same bytes are accepted from memory just below.
        QVERIFY(!oneDFromFile(file(QStringLiteral("raw.u10lergb"), raw), 1024).ok);
        const Result m = oneDFromMemory("raw.u10lergb", raw, 1024);
        QVERIFY(m.ok);
        // The byte count is the input's own length, even though 4101 is not a whole number of
        // words, so this format is passed on as raw bytes without resampling.
        QCOMPARE(m.byteCount, 4101u);
        const QByteArray full(kOutBytes, '\x07');
        const Result fullRaw = oneDFromMemory("raw.u10lergb", full, 1024);
        QVERIFY(fullRaw.ok);
        QCOMPARE(fullRaw.out[kOutBytes - 1], quint8(7));
        QVERIFY(!oneDFromMemory("raw.u10lergb", QByteArray(kOutBytes + 1, '\x07'), 1024).ok);
        // The same text loads with 257 entries above, so it is the requested size of 1025 that is
        // refused.
        QVERIFY(!oneDFromFile(file(QStringLiteral("n.cube"), cube), 1025).ok);
    }

    void cdlAsOneDTable_data()
    {
        QTest::addColumn<int>("N1");
        QTest::addColumn<int>("entries");
        // The step is the distance between the codes of neighbouring entries: 257 entries have 256
        // gaps of 4 codes and 513 have 512 gaps of 2.
        QTest::addColumn<int>("step");
        QTest::newRow("257") << 257 << 257 << 4;
        QTest::newRow("513") << 513 << 513 << 2;
        QTest::newRow("1024") << 1024 << 1024 << 1;
        // A size other than 257 or 513 gives the full 1024-entry table, as with the 1D hardware
        // identity.
        QTest::newRow("17") << 17 << 1024 << 1;
    }

    void cdlAsOneDTable()
    {
        QFETCH(int, N1);
        QFETCH(int, entries);
        QFETCH(int, step);
        std::vector<quint8> out(4096, kSentinel);
        int count = 0;
        QVERIFY(cdl_to_int_lut1d(_CDL(), N1, out.data(), &count));
        QCOMPARE(count, 4 * entries);
        // The last entry is left to the check after the loop: for 257 entries, 256 * 4 would be
        // 1024, one more than ten bits can hold, so 1023 is expected there.
        for (int e = 0; e + 1 < entries; ++e) {
            const int v = e * step;
            QCOMPARE(read_int30(&out[size_t(4 * e)]), int30(v << 20 | v << 10 | v));
        }
        QCOMPARE(read_int30(&out[size_t(4 * (entries - 1))]), int30(0x3FFFFFFF));
        QVERIFY(!cdl_to_int_lut1d(_CDL(), 2, out.data(), &count));
        QVERIFY(!cdl_to_int_lut1d(_CDL(), 1025, out.data(), &count));
    }

    void oneDArithmetic()
    {
        // A decreasing 16-bit ramp stays decreasing when resampled.
        std::vector<u32_color> ramp(1024);
        for (int e = 0; e < 1024; ++e)
            ramp[size_t(e)] = {quint32(65535 - e * 64), 0, 65535};
        // Room for the largest table, 1024 words of four bytes, though only 257 are asked for.
        std::vector<quint8> out(4096);
        quint32 bytes = 0;
        convert_u32_1d_lut_to_int_hw_size(ramp.data(), 1024, out.data(), &bytes, 257);
        QCOMPARE(bytes, 1028u);
        // From one entry to the next red falls by about 1023 / 256, or four codes, so rounding
        // cannot make two neighbours equal and a strict comparison is right.
        for (int e = 1; e < 257; ++e)
            QVERIFY(fieldR(read_int30(&out[size_t(4 * e)])) < fieldR(read_int30(&out[size_t(4 * (e - 1))])));
        QCOMPARE(fieldR(read_int30(&out[0])), 1023);

        // Resampling: equal sizes copy; the ends are kept.
        const std::vector<float_color> in = table1d(17, [](float x) { return x * x; });
        std::vector<float_color> resampled(1024);
        // 33 entries have twice as many gaps as 17, so output entry 2 falls on input entry 1 and
        // entry 32 on entry 16. These can be compared exactly.
        QVERIFY(lut1d_to_lut1d(in.data(), 17, resampled.data(), 33));
        QCOMPARE(resampled[32].r, 1.0f);
        QCOMPARE(resampled[2].r, in[1].r);
        QVERIFY(!lut1d_to_lut1d(in.data(), 2, resampled.data(), 33));
        QVERIFY(!lut1d_to_lut1d(in.data(), 17, resampled.data(), 1025));
    }

    void readFileToBuffer()
    {
        const QString path = file(QStringLiteral("hundred.bin"), QByteArray(100, 'h'));
        const QByteArray native = QFile::encodeName(path);
        // With a null pointer the function allocates the buffer with new[], so it is released with
        // delete[]; the cube writers' text needs std::free instead.
        char *buf = nullptr;
        int size = 0;
        QVERIFY(read_file_to_buffer(native.constData(), &buf, &size, true));
        // The last argument asks for a closing zero, which is counted in the size: 100 bytes of
        // content plus 1.
        QCOMPARE(size, 101);
        QCOMPARE(buf[99], 'h');
        QCOMPARE(buf[100], '\0');
        delete[] buf;

        // Exactly the size of the file, so the closing zero does not fit and the first call must
        // fail; without the zero the second call fits. size is the capacity going in, so it is set
        // again before each call.
        char room[100];
        char *mine = room;
        size = 100;
        QVERIFY(!read_file_to_buffer(native.constData(), &mine, &size, true));
        size = 100;
        QVERIFY(read_file_to_buffer(native.constData(), &mine, &size, false));
        QCOMPARE(size, 100);

        // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing
        // does here, so the reader must refuse it without waiting or the test hangs.
        const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The old pointer was deleted above, and a non-null value would be taken for a buffer
        // supplied by the caller.
        buf = nullptr;
        QVERIFY(!read_file_to_buffer(QFile::encodeName(fifo).constData(), &buf, &size, true));
        QVERIFY(!read_file_to_buffer(QFile::encodeName(m_dir.filePath(QStringLiteral("absent"))).constData(), &buf,
                                     &size, true));
    }

    void cubeWriterOrderAndFormat()
    {
        // Two points per axis give the eight corners of the cube, enough to show in the expected
        // text that red changes fastest and blue slowest.
        auto identity = lutfixtures::identityGrid(2);
        const QString path = m_dir.filePath(QStringLiteral("x.cube"));
        QVERIFY(write_3d_lut_file(*identity, 2, QFile::encodeName(path).constData()));
        QCOMPARE(readAll(path), QByteArray("TITLE \"Generated by Vantrel\"\nLUT_3D_SIZE 2\n"
                                           "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n"
                                           "0.000000 1.000000 0.000000\n1.000000 1.000000 0.000000\n"
                                           "0.000000 0.000000 1.000000\n1.000000 0.000000 1.000000\n"
                                           "0.000000 1.000000 1.000000\n1.000000 1.000000 1.000000\n"));
        // The writer allocates the text and the caller frees it. length leaves out any terminator,
        // since the array built from it must equal the file byte for byte.
        char *text = nullptr;
        int length = -1;
        QVERIFY(write_3d_cube_fileData(*identity, 2, &text, &length));
        QCOMPARE(QByteArray(text, length), readAll(path));
        std::free(text);

        const std::vector<float_color> t = table1d(3, [](float x) { return x; });
        // The capital extension checks that the writer ignores case, as the readers do.
        const QString oned = m_dir.filePath(QStringLiteral("table.CUBE"));
        QVERIFY(write_1d_lut_file(t.data(), 3, QFile::encodeName(oned).constData()));
        QVERIFY(readAll(oned).startsWith("TITLE \"Generated by Vantrel\"\nLUT_1D_SIZE 3\n0.000000 1.000000 0.000000\n"));
    }

    void cubeTextOf17PointsFitsItsBuffer()
    {
        auto grid = dyadicGrid(17);
        char *text = nullptr;
        int length = 0;
        QVERIFY(write_3d_cube_fileData(*grid, 17, &text, &length));
        const QByteArray all(text, length);
        std::free(text);
        // One line for each of the 17^3 points, plus the title and the size line.
        QCOMPARE(all.count('\n'), 4913 + 2);
        // The limit is 64 bytes for each point and 512 for the header, 314944 in all. Staying
        // strictly below it leaves room for a terminator.
        QVERIFY(length < 4913 * 64 + 512);
    }

    void writersRefuseWithoutTouchingFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("wrong extension") << "notes.txt" << 3 << QByteArray("Don't know how to decode");
        QTest::newRow("no extension") << "notes" << 3 << QByteArray("Can't figure out file extension/type");
        // 50 is too many points for a grid but a valid length for a 1D table, so the test gives
        // the 1D writer 1025 in this row.
        QTest::newRow("3D grid of 50") << "big.cube" << 50 << QByteArray();
    }

    void writersRefuseWithoutTouchingFiles()
    {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QByteArray, message);
        const QByteArray before = "my notes, not a LUT\n";
        // The file exists before the writers are called. Opening it for writing would already
        // empty it, so they must refuse before they open anything.
        const QString path = file(name, before);
        // Only three points per axis are filled, even for the row that claims 50, because a
        // refused size must not lead to any access by that size.
        auto grid = dyadicGrid(3);
        StdoutCapture capture(capturePath());
        QVERIFY(!write_3d_lut_file(*grid, n, QFile::encodeName(path).constData()));
        const std::vector<float_color> t = table1d(3, [](float x) { return x; });
        QVERIFY(!write_1d_lut_file(t.data(), n == 50 ? 1025 : n, QFile::encodeName(path).constData()));
        const QByteArray printed = capture.finish();
        QVERIFY(printed.contains(message));
        QCOMPARE(readAll(path), before);
    }

    void bufferWritersRefuseOversizedTables()
    {
        auto grid = dyadicGrid(3);
        // A marker address that is never dereferenced. If it is unchanged afterwards, the refused
        // call did not touch the caller's pointer.
        char *text = reinterpret_cast<char *>(1);
        int length = 7;
        QVERIFY(!write_3d_cube_fileData(*grid, 50, &text, &length));
        QVERIFY(text == reinterpret_cast<char *>(1));
        const std::vector<float_color> t(1025);
        QVERIFY(!write_1d_cube_fileData(t.data(), 1025, &text, &length));
        // Below one point: the header alone.
        QVERIFY(write_3d_cube_fileData(*grid, 0, &text, &length));
        // Zero points is not an error for this writer, so the text is allocated as usual and has
        // to be freed.
        QCOMPARE(QByteArray(text, length), QByteArray("TITLE \"Generated by Vantrel\"\nLUT_3D_SIZE 0\n"));
        std::free(text);
    }

    void cdlWriters()
    {
        // Too small on purpose. The call still succeeds: it writes nine characters and a zero, and
        // sets length to the size of the whole text. A caller can therefore ask once for the
        // length and then again with length + 1 bytes, as done next.
        char small[10];
        int length = sizeof small;
        QVERIFY(write_cdl_fileData(_CDL(), small, &length));
        QCOMPARE(std::strlen(small), size_t(9));
        QCOMPARE(QByteArray(small), QByteArray("<?xml ver"));
        std::vector<char> room(size_t(length) + 1);
        int full = int(room.size());
        QVERIFY(write_cdl_fileData(_CDL(), room.data(), &full));
        QCOMPARE(full, length);
        // Built without a length, so it reads up to the zero and thereby also checks that the
        // writer terminated the text.
        const QByteArray text(room.data());
        QCOMPARE(text, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<ColorDecisionList xmlns=\"urn:ASC:CDL:v1.01\">\n<ColorDecision>\n"
                                  "<ColorCorrection>\n<SOPNode>\n<Description>Interior</Description>\n"
                                  "<Slope>1.000000 1.000000 1.000000</Slope>\n"
                                  "<Offset>0.000000 0.000000 0.000000</Offset>\n"
                                  "<Power>1.000000 1.000000 1.000000</Power>\n</SOPNode>\n<SatNode>\n"
                                  "<Saturation>1.000000</Saturation>\n</SatNode>\n</ColorCorrection>\n"
                                  "</ColorDecision>\n</ColorDecisionList>"));

        // The saturation writer uses the same in-and-out length, but its document must contain the
        // SatNode without any SOPNode.
        char sat[512];
        int satLength = sizeof sat;
        QVERIFY(write_saturation_fileData(0.25f, sat, &satLength));
        QVERIFY(!QByteArray(sat).contains("SOPNode"));
        QVERIFY(QByteArray(sat).contains("<Saturation>0.250000</Saturation>\n</SatNode>"));

        // The default decision written to a file reads back as the defaults.
        _CDL odd;
        // 0.5, -0.125 and 0.75 are exact both in binary and in six decimals, so they can be
        // compared without a tolerance after the trip through text.
        odd.slope[1] = 0.5f;
        odd.offset[2] = -0.125f;
        odd.saturation = 0.75f;
        const QString path = m_dir.filePath(QStringLiteral("out.cdl"));
        QVERIFY(write_cdl_file(odd, QFile::encodeName(path).constData()));
        _CDL back;
        QVERIFY(read_cdl_file(QFile::encodeName(path).constData(), back));
        QCOMPARE(back.slope[1], 0.5f);
        QCOMPARE(back.offset[2], -0.125f);
        QCOMPARE(back.saturation, 0.75f);
        QVERIFY(write_cdl_file(_CDL(), QFile::encodeName(path).constData()));
        // back still holds the values of the decision before, so it can equal the defaults only if
        // the file really supplied them.
        QVERIFY(read_cdl_file(QFile::encodeName(path).constData(), back));
        const _CDL defaults;
        QVERIFY(std::memcmp(&back, &defaults, sizeof back) == 0);
        QVERIFY(!write_cdl_file(_CDL(), QFile::encodeName(m_dir.filePath(QStringLiteral("no/such/dir.cdl")))));
    }

    void writtenGridsReadBack_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("2") << 2;
        QTest::newRow("17") << 17;
        QTest::newRow("33") << 33;
    }

    void writtenGridsReadBack()
    {
        QFETCH(int, n);
        // The written text has six decimals, so the exact comparisons below depend on grid values
        // that six decimals hold without loss.
        auto grid = dyadicGrid(n);
        const QString path = m_dir.filePath(QStringLiteral("round.cube"));
        QVERIFY(write_3d_lut_file(*grid, n, QFile::encodeName(path).constData()));

        // Through the .cube pieces: the same floats.
        FILE *f = std::fopen(QFile::encodeName(path).constData(), "r");
        QVERIFY(f);
        int type = 0, size = 0;
        // The header has to be read first, since it supplies the size that the data reader needs
        // for the same stream.
        QVERIFY(read_cube_header(f, &type, &size));
        auto back = lutfixtures::zeroGrid();
        QVERIFY(read_cube_lut3d(f, *back, size));
        std::fclose(f);
        QCOMPARE(size, n);
        // Compares the whole structure, not only the n points per axis, so the reader must also
        // leave the unused part of the grid as it found it.
        QVERIFY(std::memcmp(back.get(), grid.get(), sizeof(LutGrid)) == 0);

        // Through both readers: the same words.
        char *text = nullptr;
        int length = 0;
        QVERIFY(write_3d_cube_fileData(*grid, n, &text, &length));
        const QByteArray data(text, length);
        std::free(text);
        // Asking for as many points as were written avoids resampling, so the words must equal
        // those packed directly from the grid.
        const quint8 N = quint8(std::min(n, 33));
        const Result fromText = fromMemory("round.cube", data, N);
        const Result fromDisk = fromFile(path, N);
        QVERIFY(fromText.ok && fromDisk.ok);
        QVERIFY(fromText.words() == fromDisk.words());
        QVERIFY(fromText.words() == lutfixtures::packedWords(*grid, n));
    }

    void writtenTablesReadBack()
    {
        std::vector<float_color> t(1024);
        // The steps of 1/64 = 0.015625 need exactly six decimals, so the text loses nothing. The
        // 65 entries run from 0 to 1 with both ends included.
        for (int e = 0; e < 65; ++e)
            t[size_t(e)] = {float(e) / 64.0f, float(64 - e) / 64.0f, float(e % 8) / 8.0f};
        char *text = nullptr;
        int length = 0;
        QVERIFY(write_1d_cube_fileData(t.data(), 65, &text, &length));
        std::vector<float_color> back(1024);
        // Neither of these readers is told a length, so the writer's text has to end with a zero.
        // It is freed only after both have used it.
        read_cube_lut1d_fileData(text, back.data(), 65);
        int type = 0, n = 0;
        QVERIFY(read_cube_header_fileData(text, &type, &n));
        std::free(text);
        QCOMPARE(type, 2);
        QCOMPARE(n, 65);
        // Only the 65 entries written are compared; the rest of the vectors is spare room.
        QVERIFY(std::memcmp(back.data(), t.data(), 65 * sizeof(float_color)) == 0);
    }

    void writingIgnoresTheLocale()
    {
        // A non-empty return value is the reason why no locale with a decimal comma could be set
        // up; the test is then skipped rather than failed.
        const QString skip = lutfixtures::enterCommaDecimalLocale(m_dir.filePath(QStringLiteral("locales")));
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        char check[16];
        std::snprintf(check, sizeof check, "%.1f", 0.5);
        // Proves that printf really uses the comma now; without that the checks below would pass
        // for no reason. The result is only stored here, because a failing QVERIFY would return
        // and leave the comma locale set for later tests.
        const bool commaInForce = QByteArray(check) == "0,5";
        auto grid = dyadicGrid(5);
        char *text = nullptr;
        int length = 0;
        const bool written = write_3d_cube_fileData(*grid, 5, &text, &length);
        const QByteArray data(text, length);
        std::free(text);
        char cdl[1024];
        int cdlLength = sizeof cdl;
        write_cdl_fileData(_CDL(), cdl, &cdlLength);
        // Reading also happens while the comma is in force, so the parser is tested as well as the
        // writers.
        const Result back = fromMemory("loc.cube", data, 5);
        // The usual locale is restored before the first check, so a failure below cannot affect
        // other tests.
        lutfixtures::leaveCommaDecimalLocale();
        QVERIFY(commaInForce);
        QVERIFY(written);
        QVERIFY(!data.contains(','));
        QVERIFY(data.contains("0.500000"));
        QVERIFY(QByteArray(cdl).contains("<Slope>1.000000 1.000000 1.000000</Slope>"));
        QVERIFY(back.ok);
        QVERIFY(back.words() == lutfixtures::packedWords(*grid, 5));
    }
};

// Makes a main without an application object; the generated moc code for the class above is pulled
// in right after it.
QTEST_APPLESS_MAIN(TestLutIo)
#include "tst_lutio.moc"
