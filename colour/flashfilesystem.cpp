/*
 * Turns preset structs into flash directory records and packed file bytes, and turns such bytes
 * back into structs. For a build, the populate methods fill each record and take its file position
 * from currentAddress, the caller collects records and presets in the vectors, and
 * generateFlashFilesystemArrays serialises them. For a read, directoryTable and filesData are
 * filled first, generateFlashFilesystemVectors parses them, and recalculateCurrentAddress then
 * finds where the next file may go. Both directions share startAddress and currentAddress, so the
 * start must be set before a record is populated.
 */
#include "colour/flashfilesystem.h"

#include "colour/lut.h"

#include <QSettings>

#include <algorithm>
#include <cstring>

namespace {

// These strings form the path under which QSettings stores the value, so changing one makes sizes
// saved earlier unreachable.
const char kSettingsOrganisation[] = "Vantrel";
const char kSettingsApplication[] = "DoskManager";
const char kSettingsGroup[] = "Settings";
const char kFpgaSizeKey[] = "FPGAFirmwareSize";

// Offsets within the 46 attribute bytes. Bytes from 16 on, just after the name, mean different
// things for the two record types, so the type must be known before they are read.
constexpr int kAttrNameOffset = 0;
constexpr int kAttrLutSrcGrid = 16;
constexpr int kAttrLutHwGrid = 17;
constexpr int kAttrLutSeqNum = 18;
constexpr int kAttrLutFillerFrom = 19;
constexpr int kAttrFreqIndex = 16;
constexpr int kAttrFreqFrequency = 17;
constexpr int kAttrFreqFillerFrom = 21;

// Byte layout of a 64-byte record: 1 + 1 + 4 + 4 + 4 + 46 + 4. The 32-bit fields at 2, 6, 10 and
// 14 - 4 are not aligned, which is why they are moved byte by byte.
constexpr int kRecordMarker = 0;
constexpr int kRecordType = 1;
constexpr int kRecordOffset = 2;
constexpr int kRecordSize = 6;
constexpr int kRecordFileChecksum = 10;
constexpr int kRecordAttributes = 14;
constexpr int kRecordChecksum = 60;

constexpr quint32 kFileAlignBytes = 256;

void putBe32(quint8 *p, quint32 v)
{
    p[0] = quint8(v >> 24);
    p[1] = quint8(v >> 16);
    p[2] = quint8(v >> 8);
    p[3] = quint8(v);
}

quint32 getBe32(const quint8 *p)
{
    // Each byte is widened to unsigned before the shift; a plain quint8 would promote to int, and
    // a top byte of 0x80 or more would reach the sign bit.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

void putBe16(quint8 *p, quint16 v)
{
    p[0] = quint8(v >> 8);
    p[1] = quint8(v);
}

// Bytes a file of `size` takes in the files area: rounded up to 256, and a
// whole extra block when it already is a multiple.
quint64 allocatedBytes(quint32 size)
{
    // The sum is 64-bit so that a size near 4 GiB does not wrap. Examples: 0 gives 256, 100 gives
    // 256, 256 gives 512, and a full LUT of 152592 gives 152832.
    return (quint64(size) + kFileAlignBytes) & ~quint64(kFileAlignBytes - 1);
}

// Written field by field because the struct in memory has padding and native byte order. out must
// have room for 64 bytes.
void serialiseRecord(const DirectoryRecordStruct &record, quint8 *out)
{
    out[kRecordMarker] = record.marker;
    out[kRecordType] = record.type;
    putBe32(out + kRecordOffset, record.offset);
    putBe32(out + kRecordSize, record.size);
    putBe32(out + kRecordFileChecksum, record.fileChecksum);
    std::memcpy(out + kRecordAttributes, record.attributes, kRecordAttributeBytes);
    putBe32(out + kRecordChecksum, record.recordChecksum);
}

} // namespace

LUTWorkBuffer::LUTWorkBuffer()
{
    clear();
}

// Copied with memcpy because m_bytes is a plain byte array with no promised alignment for a
// quint32. The cap is applied here and not in setByteCount, so it also holds for a count written
// through data(): a stored 200000 reads as 152592.
quint32 LUTWorkBuffer::byteCount() const
{
    quint32 count;
    std::memcpy(&count, m_bytes + kLutWorkBufferCountOffset, sizeof count);
    return std::min(count, kLutDataBytes);
}

void LUTWorkBuffer::setByteCount(quint32 count)
{
    std::memcpy(m_bytes + kLutWorkBufferCountOffset, &count, sizeof count);
}

void LUTWorkBuffer::clear()
{
    std::memset(m_bytes, 0, sizeof m_bytes);
}

flashfilesystem::flashfilesystem()
    : lutWorkBuffer(new LUTWorkBuffer)
{
}

// The work buffer is owned through a raw pointer; the deleted copy operations keep two objects
// from deleting the same one.
flashfilesystem::~flashfilesystem()
{
    delete lutWorkBuffer;
}

// Call this before populating records, since their offsets are measured from startAddress.
// flashSize must already be right, because the table is computed from it at once. Records and
// presets from earlier use are kept.
bool flashfilesystem::instantiateFlashFilesystem(quint32 start)
{
    startAddress = start;
    currentAddress = start;
    partitionTable.clear();
    return generatePartitionTable();
}

// Addresses are stored in units of 64 KiB, so the low 16 bits of startAddress are lost. With the
// defaults the directory is at 0x7F, the files start at 0x32 and the length is 0x80 - 0x32 = 0x4E
// units, which counts the directory's own unit too.
bool flashfilesystem::generatePartitionTable()
{
    partitionTable = QByteArray(kPartitionTableBytes, char(0xFF));
    quint8 *t = reinterpret_cast<quint8 *>(partitionTable.data());
    t[0] = kPartitionTableMarker;
    t[1] = 0x01;
    putBe16(t + 2, quint16((flashSize - kDirectoryBelowFlashEnd) >> 16));
    putBe16(t + 4, quint16(startAddress >> 16));
    putBe16(t + 6, quint16((flashSize >> 16) - (startAddress >> 16)));
    // Summed last, over the 252 bytes before the checksum field, including the 0xFF filler.
    putBe32(t + kPartitionTableSummedBytes, calculateChecksum(t, kPartitionTableSummedBytes));
    return true;
}

// currentAddress is not rewound, so new files would continue after the old ones;
// recalculateCurrentAddress with no records sets it back to startAddress.
bool flashfilesystem::clearFlashFilesystem()
{
    directoryRecords.clear();
    lutPresets.clear();
    freqPresets.clear();
    directoryTable.clear();
    filesData.clear();
    return false;
}

bool flashfilesystem::populateDirectoryRecordStructWithLUT(DirectoryRecordStruct &record, Preset3DLUTStruct &preset)
{
    // The checksum below reads `size` bytes of preset.data.
    record.size = std::min(record.size, kLutDataBytes);
    record.marker = kDirectoryRecordMarker;
    record.type = PRESET_CONTENT_3D_LUT;
    // This reserves the space by advancing currentAddress, so populate once per file: a second
    // call for the same preset takes a new place. After a first full LUT at offset 0, the next
    // file gets offset 152832.
    record.offset = calculateAddressOffset(record.size);
    record.fileChecksum = calculateLUTChecksum(preset.data, int(record.size));
    populate3DLUTFileAttributes(preset, record);
    // Must come last, as it covers all the fields set above.
    record.recordChecksum = calculateRecordChecksum(record);
    return true;
}

void flashfilesystem::populate3DLUTFileAttributes(Preset3DLUTStruct &preset, DirectoryRecordStruct &record)
{
    quint8 *a = record.attributes;
    // Zeroes pad a short name. A name of 16 bytes or more fills the field and has no terminator,
    // and the cut is by bytes, not by characters.
    std::memset(a, 0, kPresetNameBytes);
    const QByteArray name = preset.name.toUtf8();
    std::memcpy(a + kAttrNameOffset, name.constData(), size_t(std::min(name.size(), kPresetNameBytes)));
    a[kAttrLutSrcGrid] = preset.srcGridSize;
    a[kAttrLutHwGrid] = preset.hwGridSize;
    a[kAttrLutSeqNum] = preset.seqNum;
    std::memset(a + kAttrLutFillerFrom, 0xFF, kRecordAttributeBytes - kAttrLutFillerFrom);
}

// A frequency preset lives wholly in the record's attributes. It has no file, so offset and size
// are 0 and currentAddress does not move.
bool flashfilesystem::populateDirectoryRecordStructWithFreqPreset(DirectoryRecordStruct &record,
                                                                  FreqPresetStruct &preset)
{
    record.marker = kDirectoryRecordMarker;
    record.type = PRESET_CONTENT_FREQ_PRESET;
    record.offset = 0;
    record.size = 0;
    record.fileChecksum = 0;
    populateFreqPresetFileAttributes(preset, record);
    record.recordChecksum = calculateRecordChecksum(record);
    return true;
}

void flashfilesystem::populateFreqPresetFileAttributes(FreqPresetStruct &preset, DirectoryRecordStruct &record)
{
    quint8 *a = record.attributes;
    std::memset(a, 0, kPresetNameBytes);
    // As many bytes as the name has characters; never past the encoded form.
    const QByteArray name = preset.name.toLocal8Bit();
    const int count = std::min({preset.name.size(), name.size(), kPresetNameBytes});
    std::memcpy(a + kAttrNameOffset, name.constData(), size_t(count));
    a[kAttrFreqIndex] = preset.index;
    // Big-endian in bytes 17 to 20: 5800000 kHz is stored as 00 58 80 40.
    putBe32(a + kAttrFreqFrequency, preset.frequency);
    std::memset(a + kAttrFreqFillerFrom, 0xFF, kRecordAttributeBytes - kAttrFreqFillerFrom);
}

// The whole record is serialised, but only the first 60 bytes are summed, so whatever
// recordChecksum held before does not affect the result.
quint32 flashfilesystem::calculateRecordChecksum(DirectoryRecordStruct &record)
{
    quint8 bytes[kDirectoryRecordBytes];
    serialiseRecord(record, bytes);
    return calculateChecksum(bytes, kDirectoryRecordSummedBytes);
}

// The count is a quint8, so at most 255 bytes can be summed; the 252 and 60 used here fit. LUT
// data is far longer and goes through calculateLUTChecksum.
quint32 flashfilesystem::calculateChecksum(const quint8 *data, quint8 count)
{
    quint32 sum = 0;
    for (int i = 0; i < count; ++i)
        sum += data[i];
    return sum;
}

quint32 flashfilesystem::regroupBytes(const QByteArray &bytes, int index)
{
    // Subtracting from the size avoids overflow for a large index, and an array shorter than four
    // bytes gives a negative limit that rejects every index.
    if (index < 0 || index > bytes.size() - 4)
        return 0;
    return getBe32(reinterpret_cast<const quint8 *>(bytes.constData()) + index);
}

bool flashfilesystem::generateDirectoryRecordByteArrayFromDirectoryRecordStruct(QByteArray &out,
                                                                                DirectoryRecordStruct &record)
{
    out.resize(kDirectoryRecordBytes);
    serialiseRecord(record, reinterpret_cast<quint8 *>(out.data()));
    return true;
}

// Neither marker nor checksums are verified here. recordChecksum is kept as stored, so it can be
// compared with calculateRecordChecksum.
bool flashfilesystem::generateDirectoryRecordStructFromDirectoryRecordByteArray(DirectoryRecordStruct &record,
                                                                                const QByteArray &bytes)
{
    quint8 b[kDirectoryRecordBytes] = {};
    std::memcpy(b, bytes.constData(), size_t(std::min(bytes.size(), kDirectoryRecordBytes)));
    record.marker = b[kRecordMarker];
    record.type = b[kRecordType];
    record.offset = getBe32(b + kRecordOffset);
    record.size = getBe32(b + kRecordSize);
    record.fileChecksum = getBe32(b + kRecordFileChecksum);
    std::memcpy(record.attributes, b + kRecordAttributes, kRecordAttributeBytes);
    record.recordChecksum = getBe32(b + kRecordChecksum);
    return true;
}

bool flashfilesystem::generateFlashFilesystemArrays()
{
    clearFlashFilesystemByteArrays();
    generateDirectoryTableByteArrayFromDirectoryTableVector();
    generateFilesDataByteArrayFromFilesDataVector();
    return true;
}

bool flashfilesystem::generateDirectoryTableByteArrayFromDirectoryTableVector()
{
    directoryTable.clear();
    directoryTable.reserve(directoryRecords.size() * kDirectoryRecordBytes);
    QByteArray one;
    for (DirectoryRecordStruct &record : directoryRecords) {
        generateDirectoryRecordByteArrayFromDirectoryRecordStruct(one, record);
        directoryTable.append(one);
    }
    return true;
}

bool flashfilesystem::generateFilesDataByteArrayFromFilesDataVector()
{
    // Only type-1 records own a file; filesData is then exactly what a read
    // of the unit produces, so a build parses back to the same presets.
    filesData.clear();
    // Preset i is paired with record i, so LUT records must stand in the same order as lutPresets
    // and ahead of any frequency records.
    const int pairs = std::min(lutPresets.size(), directoryRecords.size());
    for (int i = 0; i < pairs; ++i) {
        const DirectoryRecordStruct &record = directoryRecords.at(i);
        if (record.type != PRESET_CONTENT_3D_LUT)
            continue;
        // Files are packed without the 256-byte rounding used in flash: sizes 100 and 200 give 300
        // bytes here, while their flash offsets are 0 and 256.
        filesData.append(reinterpret_cast<const char *>(lutPresets.at(i).data), int(boundedFileSize(record)));
    }
    return true;
}

bool flashfilesystem::generateFlashFilesystemVectors()
{
    // The records must be parsed first, because their types and sizes tell how filesData is
    // divided.
    generateDirectoryTableVectorFromDirectoryTableByteArray();
    generateFilesDataVectorFromFilesDataByteArray();
    return true;
}

// Stops at the first slot without the marker, such as an erased one starting with 0xFF, and
// ignores a tail shorter than 64 bytes. Records are appended to those already in directoryRecords,
// so that vector should be empty beforehand.
bool flashfilesystem::generateDirectoryTableVectorFromDirectoryTableByteArray()
{
    for (int at = 0; at + kDirectoryRecordBytes <= directoryTable.size(); at += kDirectoryRecordBytes) {
        if (quint8(directoryTable.at(at)) != kDirectoryRecordMarker)
            break;
        DirectoryRecordStruct record;
        generateDirectoryRecordStructFromDirectoryRecordByteArray(record, directoryTable.mid(at, kDirectoryRecordBytes));
        directoryRecords.append(record);
    }
    return true;
}

bool flashfilesystem::generateFilesDataVectorFromFilesDataByteArray()
{
    lutPresets.clear();
    freqPresets.clear();
    const quint8 *files = reinterpret_cast<const quint8 *>(filesData.constData());
    const quint32 filesBytes = quint32(filesData.size());
    quint32 cursor = 0;
    // Each preset carries a 150 KiB data block: no regrowth copies.
    lutPresets.reserve(directoryRecords.size());
    for (DirectoryRecordStruct &record : directoryRecords) {
        if (record.type == PRESET_CONTENT_FREQ_PRESET) {
            FreqPresetStruct preset;
            generateFreqPresetStructFromFileAttributes(preset, record);
            freqPresets.append(preset);
            continue;
        }
        // Grown in place, so no 150 KiB temporary is put on the stack and copied. The reference
        // taken next is valid until the vector changes again.
        lutPresets.resize(lutPresets.size() + 1);
        Preset3DLUTStruct &preset = lutPresets.last();
        generatePreset3DLUTStructFromFileAttributes(preset, record);
        // Only type-1 records have their file in filesData; a record of any
        // other type keeps its place in lutPresets but takes no bytes, so
        // the files of the records after it stay where they are.
        if (record.type != PRESET_CONTENT_3D_LUT)
            continue;
        // Cannot underflow, since cursor advances by no more than what is left. If sizes 200 and
        // 150 meet 300 bytes, the second preset gets 100 and the rest of its data stays zero.
        const quint32 available = filesBytes - cursor;
        const quint32 take = std::min(record.size, available);
        std::memcpy(preset.data, files + cursor, std::min(take, kLutDataBytes));
        // Advances by the full take even when the copy was cut to kLutDataBytes, so the next file
        // is still read from its own start.
        cursor += take;
    }
    return true;
}

bool flashfilesystem::generateFreqPresetStructFromFileAttributes(FreqPresetStruct &preset,
                                                                 DirectoryRecordStruct &record)
{
    const quint8 *a = record.attributes;
    // The length is explicit because a 16-byte name has no terminator; the zero padding of a
    // shorter name stays in the string as NUL characters.
    preset.name = QString::fromLatin1(reinterpret_cast<const char *>(a + kAttrNameOffset), kPresetNameBytes);
    preset.index = a[kAttrFreqIndex];
    preset.frequency = getBe32(a + kAttrFreqFrequency);
    return true;
}

bool flashfilesystem::generatePreset3DLUTStructFromFileAttributes(Preset3DLUTStruct &preset,
                                                                  DirectoryRecordStruct &record)
{
    const quint8 *a = record.attributes;
    preset.name = QString::fromLatin1(reinterpret_cast<const char *>(a + kAttrNameOffset), kPresetNameBytes);
    preset.srcGridSize = a[kAttrLutSrcGrid];
    preset.hwGridSize = a[kAttrLutHwGrid];
    preset.seqNum = a[kAttrLutSeqNum];
    return true;
}

QString flashfilesystem::createContentTypeStr(DirectoryRecordStruct record)
{
    switch (record.type) {
    case PRESET_CONTENT_3D_LUT:
        return QStringLiteral("3D LUT");
    case PRESET_CONTENT_FREQ_PRESET:
        return QStringLiteral("Frequency Preset");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

void flashfilesystem::saveFPGAsize(int size)
{
    QSettings settings(QString::fromLatin1(kSettingsOrganisation), QString::fromLatin1(kSettingsApplication));
    settings.beginGroup(QString::fromLatin1(kSettingsGroup));
    settings.setValue(QString::fromLatin1(kFpgaSizeKey), size);
    settings.endGroup();
}

// size is left alone when the key is absent or its value is not a number, so the caller should set
// a default first.
void flashfilesystem::retrieveFPGAsize(int &size)
{
    QSettings settings(QString::fromLatin1(kSettingsOrganisation), QString::fromLatin1(kSettingsApplication));
    settings.beginGroup(QString::fromLatin1(kSettingsGroup));
    const QString key = QString::fromLatin1(kFpgaSizeKey);
    if (settings.contains(key)) {
        bool ok = false;
        const int stored = settings.value(key).toInt(&ok);
        if (ok)
            size = stored;
    }
    settings.endGroup();
}

// Takes the maximum because directory order need not follow file position. A last file at offset
// 152832 with 152592 bytes ends at 305664, or 0x4AA00, giving 0x36AA00 with the default start. A
// frequency record counts as 256 bytes at offset 0.
void flashfilesystem::recalculateCurrentAddress()
{
    quint64 highestEnd = 0;
    for (const DirectoryRecordStruct &record : directoryRecords)
        highestEnd = std::max(highestEnd, quint64(record.offset) + allocatedBytes(record.size));
    currentAddress = quint32(std::min<quint64>(quint64(startAddress) + highestEnd, 0xFFFFFFFFu));
}

bool flashfilesystem::isRecordFileWithinFilesArea(const DirectoryRecordStruct &record, quint32 flashEnd) const
{
    // The second test keeps the subtraction below from wrapping for a tiny flashEnd.
    if (record.size > kLutDataBytes || flashEnd < kDirectoryBelowFlashEnd)
        return false;
    // 64-bit sums keep a huge offset read from flash from wrapping into range. With the default
    // addresses the limit is 0x7F0000, so offset plus size may reach 0x4D0000.
    const quint64 begin = quint64(startAddress) + record.offset;
    const quint64 end = begin + record.size;
    return end <= quint64(flashEnd - kDirectoryBelowFlashEnd);
}

quint32 flashfilesystem::boundedFileSize(const DirectoryRecordStruct &record)
{
    return std::min(record.size, kLutDataBytes);
}

quint64 flashfilesystem::allocatedFileBytes(quint32 size)
{
    return allocatedBytes(size);
}

void flashfilesystem::calculateStartFilesystemAddress(quint32 start)
{
    startAddress = start;
    currentAddress = start;
}

bool flashfilesystem::clearFlashFilesystemByteArrays()
{
    directoryTable.clear();
    filesData.clear();
    return true;
}

// Returns the offset the file gets and then moves currentAddress past its rounded size. The flash
// end is not considered here; isRecordFileWithinFilesArea makes that test.
quint32 flashfilesystem::calculateAddressOffset(quint32 size)
{
    const quint32 offset = currentAddress - startAddress;
    currentAddress = quint32(quint64(currentAddress) + allocatedBytes(size));
    return offset;
}

// 0xFF is the erased state of flash and also what updateDirectoryTable takes as a free slot.
bool flashfilesystem::formatDirectoryTable(quint8 *buffer, quint16 length)
{
    std::memset(buffer, 0xFF, length);
    return true;
}

// Copies the 64-byte record into the first slot whose first byte is 0xFF. False means no free
// slot: a 256-byte table holds four records.
bool flashfilesystem::updateDirectoryTable(const quint8 *record, quint8 *table, quint16 length)
{
    for (int slot = 0; slot + kDirectoryRecordBytes <= int(length); slot += kDirectoryRecordBytes) {
        if (table[slot] == 0xFF) {
            std::memcpy(table + slot, record, kDirectoryRecordBytes);
            return true;
        }
    }
    return false;
}

QString flashfilesystem::setPresetTypeStr(char type)
{
    switch (type) {
    case PRESET_CONTENT_3D_LUT:
        return QStringLiteral("3D LUT");
    case PRESET_CONTENT_FREQ_PRESET:
        return QStringLiteral("Frequency Presets");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

// Must stay a strict less-than, as std::stable_sort requires; equal numbers have to compare false
// both ways.
bool flashfilesystem::cmpSeqNums(const Preset3DLUTStruct &a, const Preset3DLUTStruct &b)
{
    return a.seqNum < b.seqNum;
}

// Only the presets move. Sort before the records are made, or the pairing by index in
// generateFilesDataByteArrayFromFilesDataVector no longer matches.
void flashfilesystem::sortPresetsVector(QVector<Preset3DLUTStruct> &presets)
{
    // Stable, so presets sharing a sequence number are all kept in their
    // order instead of one of them being repeated in place of the others.
    std::stable_sort(presets.begin(), presets.end(), cmpSeqNums);
}
