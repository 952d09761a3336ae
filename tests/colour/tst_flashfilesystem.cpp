/*
 * Builds small flash filesystem images in memory, turns them into bytes and checks those bytes,
 * the allocated addresses and the result of parsing them back. The helpers append LUT and
 * frequency presets to a flashfilesystem, whose generateFlashFilesystemArrays() turns the records
 * into directoryTable and filesData. readBack() then copies these tables into a second object and
 * parses them with generateFlashFilesystemVectors(), so both directions are checked against each
 * other. Directory records and LUT presets are matched by position, and each LUT added moves
 * currentAddress on, so the order of the add calls decides the expected offsets.
 */
#include "colour/flashfilesystem.h"
#include "colour/lut.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

// Reads a big-endian word independently of regroupBytes(). The casts through quint8 matter where
// char is signed: a byte 0xFF would otherwise widen to 0xFFFFFFFF and overwrite the higher bytes.
// The caller must keep at + 3 inside the array.
quint32 be32(const QByteArray &b, int at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8)
           | quint32(quint8(b[at + 3]));
}

// Recomputes the plain byte sum that the tables store as their checksum, without calling the class
// under test. Bytes count as 0 to 255.
quint32 byteSum(const QByteArray &b, int from, int count)
{
    quint32 sum = 0;
    for (int i = from; i < from + count; ++i)
        sum += quint8(b[i]);
    return sum;
}

// Fills the first size bytes with a pattern that repeats after 256 bytes, since 31 is odd. Seed 1
// gives 1, 32, 63 and so on, and a different seed differs at every index, so data landing in the
// wrong preset shows up. The size must not exceed kLutDataBytes.
std::unique_ptr<Preset3DLUTStruct> lutPreset(const QString &name, quint32 size, quint8 seed, quint8 seq = 0)
{
    std::unique_ptr<Preset3DLUTStruct> p(new Preset3DLUTStruct);
    p->name = name;
    p->srcGridSize = 33;
    p->hwGridSize = 17;
    p->seqNum = seq;
    for (quint32 i = 0; i < size; ++i)
        p->data[i] = quint8(seed + i * 31);
    return p;
}

// Appends a LUT preset the way the presets page does.
DirectoryRecordStruct addLut(flashfilesystem &fs, const Preset3DLUTStruct &preset, quint32 size)
{
    // The size is an input to the populate call, which uses it for the checksum and the space to
    // reserve, so it must be set first.
    DirectoryRecordStruct record;
    record.size = size;
    Preset3DLUTStruct copy = preset;
    // Writes the offset into the record and advances currentAddress, so the next LUT lands behind
    // this one.
    fs.populateDirectoryRecordStructWithLUT(record, copy);
    fs.directoryRecords.append(record);
    // Appended together with the record, so that entry i of both lists describes the same LUT.
    fs.lutPresets.append(copy);
    return record;
}

// Adds a record whose whole content lives in its attributes, so it occupies no file space.
DirectoryRecordStruct addFreq(flashfilesystem &fs, const QString &name, quint32 khz)
{
    FreqPresetStruct preset;
    preset.name = name;
    // Taken before the append, so the first record gets index 0 and the second index 1.
    preset.index = quint8(fs.directoryRecords.size());
    preset.frequency = khz;
    DirectoryRecordStruct record;
    fs.populateDirectoryRecordStructWithFreqPreset(record, preset);
    fs.directoryRecords.append(record);
    fs.freqPresets.append(preset);
    return record;
}

// What the worker leaves in a fresh object after reading `from` back.
void readBack(const flashfilesystem &from, flashfilesystem &to)
{
    // Must come first, because clearing also empties directoryTable and filesData, which are
    // copied in below.
    to.clearFlashFilesystem();
    to.partitionTable = from.partitionTable;
    to.startAddress = from.startAddress;
    to.directoryTable = from.directoryTable;
    to.filesData = from.filesData;
    to.directoryRecords.clear();
    to.lutPresets.clear();
    to.generateFlashFilesystemVectors();
    // Needs both the copied start address and the parsed records, since the next free address is
    // derived from them.
    to.recalculateCurrentAddress();
}

// Parsed names keep the NUL bytes of their 16-byte field, and QString counts these when comparing.
// "First" therefore has to be matched with eleven NULs behind it. Meant for names of at most 16
// characters.
QString padded(const QString &name)
{
    return name + QString(16 - name.size(), QChar(0));
}

} // namespace

// The tests build their own flashfilesystem objects and so do not depend on each other's order.
// Stored settings outlive an object, which is why fpgaSizeSetting() removes its key before it
// starts.
class TestFlashFilesystem : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the test functions, so test mode is on before any of them
    // resolves a standard location.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void defaultsAndWorkBuffer()
    {
        flashfilesystem fs;
        QCOMPARE(fs.startAddress, 0x320000u);
        QCOMPARE(fs.currentAddress, 0x320000u);
        QCOMPARE(fs.flashSize, 0x800000u);
        QCOMPARE(int(fs.hwLutGridSize), 17);
        QVERIFY(fs.directoryRecords.isEmpty() && fs.partitionTable.isEmpty());
        // Two halves of 152592 bytes plus the four-byte count give 305188, so the size also proves
        // that there is no padding.
        QCOMPARE(int(sizeof(LUTWorkBuffer)), 305188);
        const quint8 *b = fs.lutWorkBuffer->data();
        QVERIFY(std::all_of(b, b + 305188, [](quint8 v) { return v == 0; }));

        // The count sits in the last four bytes and can never name more than
        // the LUT half of the buffer.
        fs.lutWorkBuffer->setByteCount(19652);
        quint32 raw;
        // Copies the count in the host's byte order, unlike the big-endian fields of the flash
        // tables.
        std::memcpy(&raw, b + 305184, 4);
        QCOMPARE(raw, 19652u);
        QCOMPARE(fs.lutWorkBuffer->byteCount(), 19652u);
        fs.lutWorkBuffer->setByteCount(0xFFFFFFFF);
        QCOMPARE(fs.lutWorkBuffer->byteCount(), 152592u);
        // The direct-load image starts exactly where the LUT half ends.
        QCOMPARE(fs.lutWorkBuffer->directLoadImage() - fs.lutWorkBuffer->data(), 152592);
    }

    // After the first two bytes the header holds three big-endian 16-bit values in units of 64
    // KiB: last block, start block and number of blocks from the start. For 8 MiB with start
    // 0x320000 these are 0x80 - 1 = 0x7F, 0x32 and 0x80 - 0x32 = 0x4E. The 32 MiB row makes the
    // values exceed one byte.
    void partitionTableBytes_data()
    {
        QTest::addColumn<quint32>("flash");
        QTest::addColumn<quint32>("start");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("8 MiB") << 0x800000u << 0x320000u << QByteArray::fromHex("AA01007F0032004E");
        QTest::newRow("16 MiB") << 0x1000000u << 0x320000u << QByteArray::fromHex("AA0100FF003200CE");
        QTest::newRow("32 MiB") << 0x2000000u << 0x1000000u << QByteArray::fromHex("AA0101FF01000100");
    }

    void partitionTableBytes()
    {
        QFETCH(quint32, flash);
        QFETCH(quint32, start);
        QFETCH(QByteArray, head);
        flashfilesystem fs;
        // Must be set before instantiating, because the header bytes are computed from the flash
        // size.
        fs.flashSize = flash;
        QVERIFY(fs.instantiateFlashFilesystem(start));
        QCOMPARE(fs.currentAddress, start);
        const QByteArray &t = fs.partitionTable;
        QCOMPARE(t.size(), 256);
        QCOMPARE(t.left(8), head);
        QCOMPARE(t.mid(8, 244), QByteArray(244, char(0xFF)));
        // The sum covers bytes 0 to 251 and leaves out its own field. In the 8 MiB row the head
        // adds up to 426 and the 244 filler bytes to 62220, giving 62646.
        QCOMPARE(be32(t, 252), byteSum(t, 0, 252));
        QCOMPARE(fs.regroupBytes(t, 252), be32(t, 252));
        QCOMPARE(fs.calculateChecksum(reinterpret_cast<const quint8 *>(t.constData()), 252), byteSum(t, 0, 252));
    }

    void damagedTablesAreDetectable()
    {
        flashfilesystem fs;
        fs.instantiateFlashFilesystem(0x320000);
        const QByteArray good = fs.partitionTable;
        const QByteArray erased(256, char(0xFF));
        // An erased table is recognised by its first byte, before any checksum is looked at.
        QVERIFY(quint8(erased[0]) != kPartitionTableMarker);
        QByteArray corrupt = good;
        // Replaces a filler byte 0xFF, so the computed sum drops by 237 while the stored one
        // stays.
        corrupt[100] = 0x12;
        auto sumOk = [&](const QByteArray &t) {
            return fs.calculateChecksum(reinterpret_cast<const quint8 *>(t.constData()), 252) == fs.regroupBytes(t, 252);
        };
        QVERIFY(sumOk(good));
        QVERIFY(!sumOk(corrupt));
        // Byte 5 is taken unsigned by readers.
        QByteArray high = good;
        high[4] = 0x01;
        high[5] = char(0xFF);
        // With a signed byte 5 the result would be 0xFFFF0000, because the sign bits would cover
        // byte 4.
        QCOMPARE((quint32(quint8(high[4])) << 24) | (quint32(quint8(high[5])) << 16), 0x01FF0000u);
        // Out-of-range reads of a stored field give 0, never bytes past the end.
        QCOMPARE(fs.regroupBytes(good, 253), 0u);
        // An empty array and a negative position are treated like a field that runs past the end.
        QCOMPARE(fs.regroupBytes(QByteArray(), 0), 0u);
        QCOMPARE(fs.regroupBytes(good, -1), 0u);
        QCOMPARE(fs.calculateChecksum(nullptr, 0), 0u);
    }

    void lutRecordsAndAllocation()
    {
        flashfilesystem fs;
        fs.instantiateFlashFilesystem(0x320000);
        auto a = lutPreset(QStringLiteral("Rec709"), 19652, 1, 0);
        auto b = lutPreset(QStringLiteral("Log to Rec"), 19652, 2, 1);
        auto c = lutPreset(QStringLiteral("Small"), 512, 3, 2);
        const DirectoryRecordStruct ra = addLut(fs, *a, 19652);
        const DirectoryRecordStruct rb = addLut(fs, *b, 19652);
        QCOMPARE(ra.offset, 0u);
        // Space is reserved in 256-byte pages, as size / 256 + 1 of them. 19652 bytes need 76 + 1
        // = 77 pages, which is 19712 bytes.
        QCOMPARE(rb.offset, 19712u);
        const DirectoryRecordStruct rc = addLut(fs, *c, 512);
        QCOMPARE(rc.offset, 2 * 19712u);
        // An exact multiple still gets an extra page: 512 bytes take 2 + 1 = 3 pages, hence 768.
        QCOMPARE(fs.currentAddress, 0x320000u + 2 * 19712u + 768u);

        QByteArray bytes;
        // The generator takes a non-const record, and rb is const.
        DirectoryRecordStruct copy = rb;
        QVERIFY(fs.generateDirectoryRecordByteArrayFromDirectoryRecordStruct(bytes, copy));
        QCOMPARE(bytes.size(), 64);
        QCOMPARE(bytes.left(2), QByteArray::fromHex("A501"));
        // Offset, size and file checksum follow the marker and type as big-endian words. The size
        // is the exact 19652, not the page-rounded 19712.
        QCOMPARE(be32(bytes, 2), 19712u);
        QCOMPARE(be32(bytes, 6), 19652u);
        QCOMPARE(be32(bytes, 10), calculateLUTChecksum(b->data, 19652));
        QCOMPARE(bytes.mid(14, 16), QByteArray("Log to Rec").leftJustified(16, '\0'));
        // The attributes begin at byte 14, so the bytes after the 16-byte name are attributes 16
        // to 18: source grid 33, hardware grid 17 and sequence number 1.
        QCOMPARE(bytes.mid(30, 3), QByteArray::fromHex("211101"));
        QCOMPARE(bytes.mid(33, 27), QByteArray(27, char(0xFF)));
        QCOMPARE(be32(bytes, 60), byteSum(bytes, 0, 60));
        // The checksum computed from the struct must equal the one taken over the serialised
        // bytes, or records built in memory would disagree with records read back.
        QCOMPARE(fs.calculateRecordChecksum(copy), be32(bytes, 60));
        QCOMPARE(fs.createContentTypeStr(rb), QStringLiteral("3D LUT"));
    }

    void namesAreCutToSixteenBytes()
    {
        flashfilesystem fs;
        auto p = lutPreset(QStringLiteral("ABCDEFGHIJKLMNOPQRST"), 64, 1, 9);
        const DirectoryRecordStruct r = addLut(fs, *p, 64);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.attributes), 16), QByteArray("ABCDEFGHIJKLMNOP"));
        // A name of 20 characters must not spill into the fields that follow it.
        QCOMPARE(int(r.attributes[16]), 33);
        QCOMPARE(int(r.attributes[17]), 17);
        QCOMPARE(int(r.attributes[18]), 9);

        // A two-byte UTF-8 character may be cut in the middle.
        auto u = lutPreset(QString::fromUtf8("123456789012345\xC3\xA9"), 64, 1);
        const DirectoryRecordStruct ru = addLut(fs, *u, 64);
        // The name takes 17 bytes in UTF-8, so the lead byte 0xC3 fills the last place and 0xA9 is
        // dropped.
        QCOMPARE(int(ru.attributes[15]), 0xC3);
        QCOMPARE(int(ru.attributes[16]), 33);

        // A frequency preset copies at most as many bytes as it has characters.
        const DirectoryRecordStruct f = addFreq(fs, QStringLiteral("Seventeen chars!!"), 5800000);
        // The second exclamation mark is overwritten by the preset's index, which is 2 because two
        // LUT records came before it. The explicit length makes the comparison include that byte.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.attributes), 17), QByteArray("Seventeen chars!\x02", 17));
    }

    void imageBuildsAndParsesBackByteForByte()
    {
        flashfilesystem fs;
        fs.flashSize = 0x2000000;
        fs.instantiateFlashFilesystem(0x1000000);
        auto a = lutPreset(QStringLiteral("First"), 19652, 5, 0);
        auto b = lutPreset(QStringLiteral("Second"), 777, 9, 1);
        addLut(fs, *a, 19652);
        addLut(fs, *b, 777);
        QVERIFY(fs.generateFlashFilesystemArrays());
        QCOMPARE(fs.directoryTable.size(), 128);
        // filesData holds the files back to back without page padding. The second file starts at
        // 19652 here, although its record's offset is 19712, so a parser has to add up sizes
        // instead of using offsets.
        QCOMPARE(fs.filesData.size(), 19652 + 777);
        QVERIFY(std::memcmp(fs.filesData.constData(), a->data, 19652) == 0);
        QVERIFY(std::memcmp(fs.filesData.constData() + 19652, b->data, 777) == 0);

        flashfilesystem back;
        readBack(fs, back);
        QCOMPARE(back.directoryRecords.size(), 2);
        QCOMPARE(back.lutPresets.size(), 2);
        QCOMPARE(back.lutPresets[0].name, padded(QStringLiteral("First")));
        QCOMPARE(back.lutPresets[1].name, padded(QStringLiteral("Second")));
        // The path is not part of a record and cannot come back from flash.
        QVERIFY(back.lutPresets[0].filePath.isEmpty());
        QCOMPARE(int(back.lutPresets[1].seqNum), 1);
        QCOMPARE(int(back.lutPresets[1].srcGridSize), 33);
        QVERIFY(std::memcmp(back.lutPresets[0].data, a->data, 19652) == 0);
        QVERIFY(std::memcmp(back.lutPresets[1].data, b->data, 777) == 0);
        // Bytes behind the file's 777 stay zero in the parsed preset.
        QCOMPARE(back.lutPresets[1].data[777], quint8(0));
        QCOMPARE(back.currentAddress, fs.currentAddress);

        // Built again from what was parsed, the image is the same bytes.
        QVERIFY(back.generateFlashFilesystemArrays());
        // The NUL-padded names fill the same 16 bytes as the short ones did, so even the checksums
        // agree.
        QCOMPARE(back.directoryTable, fs.directoryTable);
        QCOMPARE(back.filesData, fs.filesData);
    }

    void frequencyPresetsRoundTrip()
    {
        flashfilesystem fs;
        fs.flashSize = 0x2000000;
        fs.instantiateFlashFilesystem(0x2000000 - 0x10000);
        const DirectoryRecordStruct r = addFreq(fs, QStringLiteral("Cine"), 5825000);
        addFreq(fs, QStringLiteral("Studio B"), 5180000);
        QCOMPARE(r.offset, 0u);
        QCOMPARE(r.size, 0u);
        QCOMPARE(r.fileChecksum, 0u);
        QCOMPARE(int(r.attributes[16]), 0);
        // The frequency is stored big-endian in attributes 17 to 20, behind the index: 5825000 is
        // 0x0058E1E8.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.attributes + 17), 4), QByteArray::fromHex("0058E1E8"));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.attributes + 21), 25), QByteArray(25, char(0xFF)));
        QCOMPARE(fs.createContentTypeStr(r), QStringLiteral("Frequency Preset"));

        fs.generateFlashFilesystemArrays();
        QVERIFY(fs.filesData.isEmpty());
        flashfilesystem back;
        readBack(fs, back);
        QCOMPARE(back.freqPresets.size(), 2);
        // Frequency records get no placeholder among the LUT presets.
        QVERIFY(back.lutPresets.isEmpty());
        QCOMPARE(back.freqPresets[0].name, padded(QStringLiteral("Cine")));
        QCOMPARE(back.freqPresets[0].name.size(), 16);
        QCOMPARE(back.freqPresets[0].frequency, 5825000u);
        QCOMPARE(int(back.freqPresets[1].index), 1);
    }

    void emptyDirectory()
    {
        flashfilesystem fs;
        fs.instantiateFlashFilesystem(0x320000);
        fs.generateFlashFilesystemArrays();
        QVERIFY(fs.directoryTable.isEmpty() && fs.filesData.isEmpty());
        flashfilesystem back;
        // Four slots of erased flash: none starts with the record marker, so parsing ends at the
        // first.
        back.directoryTable = QByteArray(256, char(0xFF));
        back.generateFlashFilesystemVectors();
        QVERIFY(back.directoryRecords.isEmpty() && back.lutPresets.isEmpty() && back.freqPresets.isEmpty());
        back.recalculateCurrentAddress();
        QCOMPARE(back.currentAddress, back.startAddress);
    }

    void directoryEndsAtFirstUnusedRecord()
    {
        flashfilesystem fs;
        for (int i = 0; i < 4; ++i)
            addFreq(fs, QStringLiteral("P%1").arg(i), 5000000);
        fs.generateFlashFilesystemArrays();
        // Byte 128 is the marker of the third 64-byte record. Parsing stops there, so the intact
        // fourth record is not picked up either.
        fs.directoryTable[128] = 0x00;
        flashfilesystem back;
        readBack(fs, back);
        QCOMPARE(back.directoryRecords.size(), 2);
        QCOMPARE(back.freqPresets.size(), 2);

        // A trailing partial record is not taken.
        flashfilesystem partial;
        // 94 bytes hold one whole record and 30 bytes of the next.
        partial.directoryTable = fs.directoryTable.left(64 + 30);
        partial.generateFlashFilesystemVectors();
        QCOMPARE(partial.directoryRecords.size(), 1);
    }

    void unknownRecordTypeDoesNotShiftLaterFiles()
    {
        flashfilesystem fs;
        auto a = lutPreset(QStringLiteral("A"), 300, 1);
        auto b = lutPreset(QStringLiteral("B"), 400, 2);
        addLut(fs, *a, 300);
        // A record of a type this program does not know, claiming a file.
        DirectoryRecordStruct odd;
        odd.marker = kDirectoryRecordMarker;
        odd.type = 7;
        odd.offset = 1024;
        odd.size = 1000;
        // Computed last, because it covers the fields set above.
        odd.recordChecksum = fs.calculateRecordChecksum(odd);
        fs.directoryRecords.append(odd);
        // Gives the unknown record an empty entry, so that B stays at index 2 in both lists.
        fs.lutPresets.resize(fs.lutPresets.size() + 1);
        addLut(fs, *b, 400);
        fs.generateFlashFilesystemArrays();
        // The unit's read appends only the files of type-1 records.
        QCOMPARE(fs.filesData.size(), 700);
        QCOMPARE(fs.createContentTypeStr(odd), QStringLiteral("UNKNOWN"));

        flashfilesystem back;
        readBack(fs, back);
        QCOMPARE(back.directoryRecords.size(), 3);
        // Parsing also keeps a placeholder for the unknown type, so positions still match.
        QCOMPARE(back.lutPresets.size(), 3);
        QVERIFY(std::memcmp(back.lutPresets[0].data, a->data, 300) == 0);
        // B is found at byte 300. Counting the unknown record's 1000 bytes would have moved the
        // search to 1300, past the 700 bytes present.
        QVERIFY(std::memcmp(back.lutPresets[2].data, b->data, 400) == 0);
        QCOMPARE(back.lutPresets[1].data[0], quint8(0));
    }

    void sizesPastTheFilesAreBounded()
    {
        flashfilesystem fs;
        auto a = lutPreset(QStringLiteral("A"), 300, 1);
        addLut(fs, *a, 300);
        fs.generateFlashFilesystemArrays();
        // The second record claims more bytes than were read, the third more
        // than a preset holds.
        DirectoryRecordStruct big;
        big.marker = kDirectoryRecordMarker;
        big.type = PRESET_CONTENT_3D_LUT;
        big.size = 5000;
        QByteArray rec;
        fs.generateDirectoryRecordByteArrayFromDirectoryRecordStruct(rec, big);
        fs.directoryTable += rec;
        big.size = 0xFFFFFFF0u;
        fs.generateDirectoryRecordByteArrayFromDirectoryRecordStruct(rec, big);
        fs.directoryTable += rec;
        // Together with the first file there are now 500 bytes, so 200 remain for a record that
        // claims 5000.
        fs.filesData += QByteArray(200, char(0x5A));

        flashfilesystem back;
        readBack(fs, back);
        QCOMPARE(back.lutPresets.size(), 3);
        QVERIFY(std::memcmp(back.lutPresets[0].data, a->data, 300) == 0);
        // The preset takes the 200 bytes that exist, and the rest stays zero.
        QCOMPARE(back.lutPresets[1].data[199], quint8(0x5A));
        QCOMPARE(back.lutPresets[1].data[200], quint8(0));
        // Rebuilding never reads past a preset's data.
        QVERIFY(back.generateFlashFilesystemArrays());
        // The records keep their claimed sizes, so the second contributes its full 5000 bytes,
        // zeros included. The third is cut to what a preset holds.
        QCOMPARE(back.filesData.size(), 300 + 5000 + int(kLutDataBytes));
        QCOMPARE(flashfilesystem::boundedFileSize(big), kLutDataBytes);
        // Start address plus the claimed size does not fit in 32 bits. The result is held at the
        // maximum, since a wrapped sum would be a low address that looks free.
        QCOMPARE(back.currentAddress, 0xFFFFFFFFu);

        // A file the worker must not read: outside the files area or too big.
        flashfilesystem area;
        area.startAddress = 0x1000000;
        DirectoryRecordStruct r;
        r.type = PRESET_CONTENT_3D_LUT;
        r.size = 19652;
        r.offset = 0;
        QVERIFY(area.isRecordFileWithinFilesArea(r, 0x2000000));
        // The files area ends 64 KiB before the end of flash. At this offset the file ends exactly
        // on that limit, 0x1FF0000, which is still allowed; one byte further is not.
        r.offset = 0x1000000 - 0x10000 - 19652;
        QVERIFY(area.isRecordFileWithinFilesArea(r, 0x2000000));
        r.offset += 1;
        QVERIFY(!area.isRecordFileWithinFilesArea(r, 0x2000000));
        // In 32 bits, start plus offset would wrap to 0xFFFF00 and appear to fit, so the check has
        // to hold without wrapping.
        r.offset = 0xFFFFFF00u;
        QVERIFY(!area.isRecordFileWithinFilesArea(r, 0x2000000));
        r.offset = 0;
        // The position is fine again here, so the size alone causes the refusal.
        r.size = kLutDataBytes + 1;
        QVERIFY(!area.isRecordFileWithinFilesArea(r, 0x2000000));

        // A caller's size above what a preset holds is cut before summing.
        DirectoryRecordStruct huge;
        huge.size = 0x7FFFFFFF;
        auto p = lutPreset(QStringLiteral("H"), kLutDataBytes, 1);
        QVERIFY(fs.populateDirectoryRecordStructWithLUT(huge, *p));
        // The cut size is written back to the record, which keeps it in step with the checksum.
        QCOMPARE(huge.size, kLutDataBytes);
        QCOMPARE(huge.fileChecksum, calculateLUTChecksum(p->data, int(kLutDataBytes)));
    }

    void recordParsingOfShortArrays()
    {
        flashfilesystem fs;
        DirectoryRecordStruct r;
        // A stale value that parsing an empty array must reset.
        r.marker = 0x77;
        fs.generateDirectoryRecordStructFromDirectoryRecordByteArray(r, QByteArray());
        QCOMPARE(int(r.marker), 0);
        fs.generateDirectoryRecordStructFromDirectoryRecordByteArray(r, QByteArray::fromHex("A50100000100"));
        // Six bytes are enough for marker, type and offset. The fields beyond the end read as 0.
        QCOMPARE(int(r.type), 1);
        QCOMPARE(r.offset, 256u);
        QCOMPARE(r.size, 0u);
        QCOMPARE(r.recordChecksum, 0u);
    }

    void currentAddressAfterMovedPresets()
    {
        flashfilesystem fs;
        fs.instantiateFlashFilesystem(0x320000);
        auto p = lutPreset(QStringLiteral("X"), 19652, 1);
        addLut(fs, *p, 19652);
        addLut(fs, *p, 19652);
        addLut(fs, *p, 512);
        // Presets moved: the record that ends highest is no longer last.
        std::swap(fs.directoryRecords[0], fs.directoryRecords[1]);
        // The offsets now stand in the order 19712, 39424, 0, with the highest in the middle.
        std::swap(fs.directoryRecords[1], fs.directoryRecords[2]);
        fs.generateFlashFilesystemArrays();
        flashfilesystem back;
        readBack(fs, back);
        // The next address comes from the record that ends highest, 39424 + 768. Going by the last
        // record would give 19712 and hand out space already in use.
        QCOMPARE(back.currentAddress, 0x320000u + 19712u * 2 + 768u);
        DirectoryRecordStruct next;
        next.size = 100;
        auto q = lutPreset(QStringLiteral("Next"), 100, 2);
        back.populateDirectoryRecordStructWithLUT(next, *q);
        QCOMPARE(next.offset, 19712u * 2 + 768u);
    }

    void clearKeepsTableAndAddresses()
    {
        flashfilesystem fs;
        fs.instantiateFlashFilesystem(0x400000);
        auto p = lutPreset(QStringLiteral("X"), 100, 1);
        addLut(fs, *p, 100);
        addFreq(fs, QStringLiteral("F"), 1);
        fs.generateFlashFilesystemArrays();
        const QByteArray table = fs.partitionTable;
        // The return value is false although the clearing takes place, so callers cannot read it
        // as a failure.
        QCOMPARE(fs.clearFlashFilesystem(), false);
        QVERIFY(fs.directoryRecords.isEmpty() && fs.lutPresets.isEmpty() && fs.freqPresets.isEmpty());
        QVERIFY(fs.directoryTable.isEmpty() && fs.filesData.isEmpty());
        QCOMPARE(fs.partitionTable, table);
        QCOMPARE(fs.startAddress, 0x400000u);
        // After a clear the next address is one 256-byte page past the start, whereas
        // recalculating with no records yields the start itself.
        QCOMPARE(fs.currentAddress, 0x400000u + 256u);
    }

    void fpgaSizeSetting()
    {
        QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
        settings.remove(QStringLiteral("Settings/FPGAFirmwareSize"));
        settings.sync();
        flashfilesystem fs;
        int size = 42;
        fs.retrieveFPGAsize(size);
        // With no stored value the argument keeps what the caller put in, so callers can pass a
        // default.
        QCOMPARE(size, 42);
        fs.saveFPGAsize(1234567);
        fs.retrieveFPGAsize(size);
        QCOMPARE(size, 1234567);
        QCOMPARE(QSettings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"))
                     .value(QStringLiteral("Settings/FPGAFirmwareSize"))
                     .toInt(),
                 1234567);
        {
            // The inner scope destroys this object, which writes its changes out, before the value
            // is read again.
            QSettings s(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
            s.setValue(QStringLiteral("Settings/FPGAFirmwareSize"), QStringLiteral("not a number"));
        }
        fs.retrieveFPGAsize(size);
        // Text that is not a number leaves the argument alone, as a missing key does.
        QCOMPARE(size, 1234567);
    }

    void spareOperations()
    {
        flashfilesystem fs;
        quint8 table[200];
        QVERIFY(fs.formatDirectoryTable(table, sizeof table));
        QVERIFY(std::all_of(table, table + 200, [](quint8 b) { return b == 0xFF; }));
        quint8 record[64];
        // The first byte of each stored copy is then no longer 0xFF, so a filled slot does not
        // look free to the next call.
        std::memset(record, 0xA5, sizeof record);
        // Three whole slots fit in 200 bytes; a fourth would run past.
        QVERIFY(fs.updateDirectoryTable(record, table, 200));
        QVERIFY(fs.updateDirectoryTable(record, table, 200));
        QVERIFY(fs.updateDirectoryTable(record, table, 200));
        QVERIFY(!fs.updateDirectoryTable(record, table, 200));
        // The eight bytes left after three slots are untouched by the refused call.
        QCOMPARE(table[192], quint8(0xFF));
        QVERIFY(!fs.updateDirectoryTable(record, table, 0));

        QCOMPARE(fs.setPresetTypeStr(1), QStringLiteral("3D LUT"));
        // The plural differs from createContentTypeStr(), which returns "Frequency Preset" for the
        // same type.
        QCOMPARE(fs.setPresetTypeStr(2), QStringLiteral("Frequency Presets"));
        QCOMPARE(fs.setPresetTypeStr(9), QStringLiteral("UNKNOWN"));

        fs.calculateStartFilesystemAddress(0x500000);
        QCOMPARE(fs.currentAddress, 0x500000u);
        QCOMPARE(fs.calculateAddressOffset(256), 0u);
        // Each call returns the current offset from the start and then reserves pages. The 256
        // bytes before took 256 / 256 + 1 = 2 pages, so this one starts at 512, and its single
        // byte takes one page more.
        QCOMPARE(fs.calculateAddressOffset(1), 512u);
        QCOMPARE(fs.currentAddress, 0x500000u + 768u);

        // Presets sharing a sequence number are all kept.
        QVector<Preset3DLUTStruct> presets(4);
        const quint8 seqs[] = {3, 1, 3, 0};
        for (int i = 0; i < 4; ++i) {
            presets[i].seqNum = seqs[i];
            presets[i].name = QString::number(i);
        }
        fs.sortPresetsVector(presets);
        QStringList order;
        for (const Preset3DLUTStruct &p : presets)
            order << p.name;
        // Sorted by sequence number 0, 1, 3, 3. The two presets with number 3 keep their earlier
        // order, "0" before "2".
        QCOMPARE(order, QStringList({"3", "1", "0", "2"}));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestFlashFilesystem)
#include "tst_flashfilesystem.moc"
