// Trace-definition files, the trace database and the formatter's lines.
#include "radio/internalabl.h"

#include "radio/fakeradio.h"

#include <QtTest>

#include <cstring>

namespace {

// A file held in memory. Tests replace the bytes between loads, and readFile sees the change
// because it gets a pointer to this struct, not a copy of its contents.
struct TraceFile {
    QByteArray bytes;
};

// Copies what is left from offset, up to size bytes, and returns the count. With 10 bytes in the
// file, offset 8 and size 512 give 2; offset 10 or beyond gives 0.
uint64_t readFile(uint64_t offset, u8 *buffer, uint64_t size, void *context)
{
    const QByteArray &bytes = static_cast<TraceFile *>(context)->bytes;
    // Has to come before the subtraction below: both numbers are unsigned, so an offset past the
    // end would wrap to a huge count and memcpy would run over.
    if (offset >= uint64_t(bytes.size()))
        return 0;
    const uint64_t n = qMin<uint64_t>(size, uint64_t(bytes.size()) - offset);
    memcpy(buffer, bytes.constData() + offset, size_t(n));
    return n;
}

// Writes the entries in the order given, neither sorted nor checked for duplicates, so a test can
// build a badly ordered file. Text goes in unescaped. With closed false the root element stays
// open, which the loader has to refuse.
QByteArray definitions(const QList<QPair<int, QByteArray>> &entries, bool closed = true)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<root>\n";
    for (const auto &e : entries)
        xml += "  <trace>\n    <index>" + QByteArray::number(e.first) + "</index>\n    <string>" + e.second
               + "</string>\n  </trace>\n";
    // The tag after the root is never closed: a load that succeeds has paid no heed to what
    // follows the root's end.
    if (closed)
        xml += "</root>\n<ignored>";
    return xml;
}

// Big-endian bytes of value, cut to the low ones asked for: be(0x8000, 2) gives 80 00. The count
// must be 1 to 4, or the shift reaches the width of the type; the 5-byte row builds its parameter
// by hand for that reason.
QByteArray be(uint32_t value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
    return out;
}

// The expected dump of a frame that could not be formatted. FormatTrace ends it with a line feed,
// FormatBB2Trace does not.
QString unknown(const QByteArray &frame, bool lineFeed)
{
    QString text = "Unknown trace: ";
    // The cast to uint8_t keeps a byte such as 0xFF from being sign-extended and printed as
    // ffffffff where char is signed.
    for (char c : frame)
        text += QString::asprintf("%02x ", uint8_t(c));
    return lineFeed ? text + "\n" : text;
}

} // namespace

class TestTrace : public QObject
{
    Q_OBJECT

    MemoryManager memory;
    LockFactory locks;
    EventManager events;
    TraceFile appFile;
    InternalABL *library = nullptr;

    QString render(const QByteArray &frame, size_t lineSize = 512)
    {
        // Filled with a visible letter, so text that the formatter fails to terminate shows up as
        // a tail of Z in the comparison.
        QByteArray line(int(lineSize), 'Z');
        library->FormatTrace(reinterpret_cast<const u8 *>(frame.constData()), size_t(frame.size()), line.data(),
                             lineSize);
        return QString::fromLatin1(line.constData());
    }

    QString renderBB2(const QByteArray &record)
    {
        char line[512];
        library->FormatBB2Trace(reinterpret_cast<const u8 *>(record.constData()), size_t(record.size()), line,
                                sizeof line);
        return QString::fromLatin1(line);
    }

    int load(TraceFile *file, const QByteArray &bytes, bool bb2 = false)
    {
        // The file reaches readFile through the PSA's context, not through this call, so it has to
        // be appFile, the one init passed.
        file->bytes = bytes;
        return bb2 ? library->BB2LoadTraceFile(readFile) : library->LoadTraceFile(readFile);
    }

private slots:
    // Qt Test runs this before each test function and each data row, so no trace table carries
    // over from one to the next.
    void init()
    {
        delete library;
        // The read callback gets the PSA's write context: the file to read.
        const PSA psa(&locks, &events, &memory, nullptr, 0, [](const u8 *, size_t size, void *) { return size; },
                      &appFile, nullptr, nullptr, nullptr, nullptr);
        library = new InternalABL(psa, DEVICE_APPLICATION);
        QVERIFY(library->IsValid());
    }
    // init deletes only the instance before it, so the last one is left to this function. It goes
    // while the memory, lock and event objects it was given still exist.
    void cleanupTestCase()
    {
        delete library;
        library = nullptr;
    }

    void loadsDefinitions()
    {
        QCOMPARE(load(&appFile, definitions({{5, "a"}, {9, "b %d"}})), int(ABL_OK));
        // Two bytes under %d are signed and big-endian: FF FE is -2.
        QCOMPARE(render(FakeRadio::traceFrame(9, {QByteArray("\xFF\xFE", 2)})), QString("b -2"));
        QCOMPARE(render(FakeRadio::traceFrame(5, {})), QString("a"));
        const QByteArray unknownFrame = FakeRadio::traceFrame(7, {});
        QCOMPARE(render(unknownFrame), unknown(unknownFrame, true));
        // Id 7 above falls between two entries, id 1 before the first: a lookup has to miss
        // cleanly in both places.
        const QByteArray below = FakeRadio::traceFrame(1, {});
        QCOMPARE(render(below), unknown(below, true));
        QCOMPARE(load(&appFile, definitions({{5, "a"}}, false)), int(ABL_FAILED));
    }

    // Lookups search by halving: a file out of index order misses them, and
    // the library says so, for its caller to tell the user.
    void unsortedFileMissesLookups()
    {
        // Two entries with the same index still count as in order.
        QCOMPARE(load(&appFile, definitions({{2, "two"}, {5, "five"}, {5, "again"}, {9, "nine"}})), int(ABL_OK));
        QVERIFY(library->TraceTableInOrder(false));
        // Of 9, 2, 5 the middle entry is 2. A search for 5 goes right and finds it; one for 9 goes
        // right too and misses the first entry.
        QCOMPARE(load(&appFile, definitions({{9, "nine"}, {2, "two"}, {5, "five"}})), int(ABL_OK));
        QVERIFY(!library->TraceTableInOrder(false));
        QVERIFY(library->TraceTableInOrder(true));
        QCOMPARE(render(FakeRadio::traceFrame(5, {})), QString("five"));
        const QByteArray nine = FakeRadio::traceFrame(9, {});
        QCOMPARE(render(nine), unknown(nine, true));
        appFile.bytes = definitions({{3, "c"}, {1, "a"}});
        QCOMPARE(library->BB2LoadTraceFile(readFile), int(ABL_OK));
        QVERIFY(!library->TraceTableInOrder(true));
    }

    void capacity()
    {
        QList<QPair<int, QByteArray>> many;
        // One entry more than the table takes. The load fails, yet the entries stored before that
        // stay usable, as id 2999 shows.
        for (int i = 0; i < 3001; ++i)
            many << qMakePair(i, QByteArray("t"));
        QCOMPARE(load(&appFile, definitions(many)), int(ABL_FAILED));
        QCOMPARE(render(FakeRadio::traceFrame(2999, {})), QString("t"));
    }

    void rendering_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QList<QByteArray>>("params");
        QTest::addColumn<QString>("line"); // empty: the unknown-trace dump
        using L = QList<QByteArray>;
        // The parameter's size decides the sign as well as the conversion: one byte is unsigned
        // even under %d, two bytes are signed under %d and %i but not under %u.
        QTest::newRow("1 byte unsigned") << QByteArray("v=%d") << L{be(0xFF, 1)} << "v=255";
        QTest::newRow("2 bytes signed") << QByteArray("%i") << L{be(0x8000, 2)} << "-32768";
        QTest::newRow("2 bytes unsigned") << QByteArray("%u") << L{be(0x8000, 2)} << "32768";
        QTest::newRow("3 bytes") << QByteArray("%d") << L{be(0x123456, 3)} << QString::number(0x123456);
        QTest::newRow("4 bytes") << QByteArray("%d") << L{be(0xFFFFFFFF, 4)} << "-1";
        QTest::newRow("width and flags") << QByteArray("[%-5d][%05x]") << L{be(7, 1), be(0xAB, 1)} << "[7    ][000ab]";
        QTest::newRow("long dropped") << QByteArray("%lu") << L{be(65535, 2)} << "65535";
        QTest::newRow("percent") << QByteArray("100%%") << L{} << "100%";
        QTest::newRow("char") << QByteArray("%c") << L{be(0x41, 4)} << "A";
        QTest::newRow("char of 1 byte") << QByteArray("%c") << L{be(0x41, 1)} << "";
        // The parameter of %s is the 4-byte id of another trace, whose text goes in as it stands:
        // its own %d is not expanded.
        QTest::newRow("string by id") << QByteArray("[%s]") << L{be(5, 4)} << "[inner %d]";
        QTest::newRow("string of unknown id") << QByteArray("%s") << L{be(77, 4)} << "";
        QTest::newRow("precision") << QByteArray("%5.2f") << L{be(1, 4)} << "";
        QTest::newRow("upper-case conversion is lower-cased") << QByteArray("%X") << L{be(0xAB, 1)} << "ab";
        QTest::newRow("upper-case S never reaches printf") << QByteArray("%S") << L{be(5, 4)} << "inner %d";
        QTest::newRow("upper-case C") << QByteArray("%C") << L{be(0x42, 4)} << "B";
        QTest::newRow("too few parameters") << QByteArray("%d %d") << L{be(1, 1)} << "";
        QTest::newRow("integer of 5 bytes") << QByteArray("%d") << L{QByteArray(5, 1)} << "";
        QTest::newRow("huge width refused") << QByteArray("%999999999d") << L{be(1, 1)} << "";
        QTest::newRow("unfinished specifier dropped") << QByteArray("a%-") << L{} << "a";
    }
    void rendering()
    {
        QFETCH(QByteArray, format);
        QFETCH(QList<QByteArray>, params);
        QFETCH(QString, line);
        // Id 5 is there for the %s rows to refer to; id 9 carries the format under test.
        QCOMPARE(load(&appFile, definitions({{5, "inner %d"}, {9, format}})), int(ABL_OK));
        const QByteArray frame = FakeRadio::traceFrame(9, params);
        QCOMPARE(render(frame), line.isEmpty() ? unknown(frame, true) : line);
    }

    void nativeTraceKeepsItsLastCharacter()
    {
        QCOMPARE(render(FakeRadio::textTraceFrame("hello")), QString("hello"));
        // Four bytes hold three characters and the terminator.
        QCOMPARE(render(FakeRadio::textTraceFrame("hello"), 4), QString("hel"));
        QCOMPARE(render(FakeRadio::textTraceFrame("")), QString(""));
    }

    void shortFramesAndLongLines()
    {
        QCOMPARE(render(QByteArray(6, 1)), QString(""));
        QCOMPARE(load(&appFile, definitions({{9, QByteArray(40, 'x')}})), int(ABL_OK));
        // Literal text that overflows the line turns into the dump, cut to the line.
        const QByteArray frame = FakeRadio::traceFrame(9, {});
        // 19 characters and the terminator: 15 of prefix, 3 for the first byte, and the line feed,
        // which is kept although the other bytes are cut.
        QCOMPARE(render(frame, 20), QString("Unknown trace: 02 \n"));
    }

    void bb2Records()
    {
        // Both tables read through the PSA's context.
        QCOMPARE(load(&appFile, definitions({{3, "three"}, {0x0102, "mac %u/%d %s"}}), true), int(ABL_OK));
        const QByteArray record = FakeRadio::bb2Record(
            0x0102, {{1, be(0xFFFF, 2)}, {2, be(0xFFFF, 2)}, {3, be(3, 4)}});
        // The same two bytes FF FF give 65535 under %u and -1 under %d; the third parameter is the
        // id of the text "three".
        QCOMPARE(renderBB2(record), QString("mac 65535/-1 three"));
        const QByteArray other = FakeRadio::bb2Record(0x0999, {});
        QCOMPARE(renderBB2(other), unknown(other, false));
        // A parameter claiming more bytes than the record holds.
        QByteArray cut = FakeRadio::bb2Record(0x0102, {{1, be(1, 2)}});
        cut[4] = char(0x7F);
        QCOMPARE(renderBB2(cut), unknown(cut, false));
    }
};

QTEST_GUILESS_MAIN(TestTrace)
#include "tst_trace.moc"
