#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

// In-memory model of the preset file system at the top of the unit's flash:
// a 256-byte partition table, a directory of 64-byte records and a files
// area. It builds the byte images the worker writes and rebuilds the presets
// from the images the worker reads back. Multi-byte flash fields are
// big-endian.

// Largest LUT a preset or the live upload can hold (a 33-point direct-load
// image, 33 * 34 * 34 * 4).
constexpr quint32 kLutDataBytes = 152592;
constexpr quint32 kLutWorkBufferBytes = 2 * kLutDataBytes + 4;
constexpr quint32 kLutWorkBufferDirectLoadOffset = kLutDataBytes;
constexpr quint32 kLutWorkBufferCountOffset = 2 * kLutDataBytes;

constexpr int kPartitionTableBytes = 256;
constexpr int kPartitionTableSummedBytes = 252;
constexpr int kDirectoryRecordBytes = 64;
constexpr int kDirectoryRecordSummedBytes = 60;
constexpr int kRecordAttributeBytes = 46;
constexpr int kPresetNameBytes = 16;

constexpr quint8 kPartitionTableMarker = 0xAA;
constexpr quint8 kDirectoryRecordMarker = 0xA5;

// Distance of the directory below the flash end, and of the partition table.
constexpr quint32 kDirectoryBelowFlashEnd = 0x10000;
constexpr quint32 kPartitionTableBelowFlashEnd = 0x100;

constexpr quint32 kDefaultFilesStartAddress = 0x320000;
constexpr quint32 kDefaultFlashSize = 0x800000;
constexpr quint8 kDefaultHwLutGridSize = 17;

enum PresetContentType : quint8 {
    PRESET_CONTENT_3D_LUT = 1,
    PRESET_CONTENT_FREQ_PRESET = 2,
};

struct DirectoryRecordStruct
{
    quint8 marker = 0;
    quint8 type = 0;
    quint32 offset = 0;        // file position relative to startAddress
    quint32 size = 0;          // file length in bytes
    quint32 fileChecksum = 0;  // byte sum of the file
    quint8 attributes[kRecordAttributeBytes] = {};
    quint32 recordChecksum = 0; // byte sum of bytes 0..59 of the flash form
};

struct Preset3DLUTStruct
{
    QString filePath;
    QString name;
    quint8 srcGridSize = 0;
    quint8 hwGridSize = 0;
    quint8 seqNum = 0;
    quint8 data[kLutDataBytes] = {};
};

struct FreqPresetStruct
{
    QString name;
    quint8 index = 0;
    quint32 frequency = 0; // kHz
};

// Scratch block of the live-LUT upload, laid out byte for byte:
// [0, 152592) the LUT words to send, [152592, 305184) room for the
// direct-load image, and at 305184 a native u32 with the number of bytes to
// send. Starts zeroed.
class LUTWorkBuffer
{
public:
    LUTWorkBuffer();

    quint8 *data() { return m_bytes; }
    const quint8 *data() const { return m_bytes; }
    quint8 *lutWords() { return m_bytes; }
    quint8 *directLoadImage() { return m_bytes + kLutWorkBufferDirectLoadOffset; }
    const quint8 *directLoadImage() const { return m_bytes + kLutWorkBufferDirectLoadOffset; }

    // The stored count, capped at the size of one half of the buffer, so a
    // caller can never send past the data it names.
    quint32 byteCount() const;
    void setByteCount(quint32 count);
    void clear();

private:
    quint8 m_bytes[kLutWorkBufferBytes];
};

class flashfilesystem
{
public:
    flashfilesystem();
    ~flashfilesystem();
    flashfilesystem(const flashfilesystem &) = delete;
    flashfilesystem &operator=(const flashfilesystem &) = delete;

    bool instantiateFlashFilesystem(quint32 start);
    bool generatePartitionTable();
    // Empties records, presets, directoryTable and filesData; the partition
    // table and the addresses stay. Returns false, as callers expect.
    bool clearFlashFilesystem();

    // The caller sets record.size to the valid bytes of preset.data first
    // (a size above kLutDataBytes is cut to it).
    bool populateDirectoryRecordStructWithLUT(DirectoryRecordStruct &record, Preset3DLUTStruct &preset);
    void populate3DLUTFileAttributes(Preset3DLUTStruct &preset, DirectoryRecordStruct &record);
    bool populateDirectoryRecordStructWithFreqPreset(DirectoryRecordStruct &record, FreqPresetStruct &preset);
    void populateFreqPresetFileAttributes(FreqPresetStruct &preset, DirectoryRecordStruct &record);

    quint32 calculateRecordChecksum(DirectoryRecordStruct &record);
    quint32 calculateChecksum(const quint8 *data, quint8 count);
    // Big-endian u32 at byte index; 0 when the four bytes are not all there.
    quint32 regroupBytes(const QByteArray &bytes, int index);

    bool generateDirectoryRecordByteArrayFromDirectoryRecordStruct(QByteArray &out, DirectoryRecordStruct &record);
    // Parses up to 64 bytes; missing bytes read as 0.
    bool generateDirectoryRecordStructFromDirectoryRecordByteArray(DirectoryRecordStruct &record, const QByteArray &bytes);

    bool generateFlashFilesystemArrays();
    bool generateDirectoryTableByteArrayFromDirectoryTableVector();
    bool generateFilesDataByteArrayFromFilesDataVector();

    bool generateFlashFilesystemVectors();
    bool generateDirectoryTableVectorFromDirectoryTableByteArray();
    bool generateFilesDataVectorFromFilesDataByteArray();
    bool generateFreqPresetStructFromFileAttributes(FreqPresetStruct &preset, DirectoryRecordStruct &record);
    bool generatePreset3DLUTStructFromFileAttributes(Preset3DLUTStruct &preset, DirectoryRecordStruct &record);

    QString createContentTypeStr(DirectoryRecordStruct record);

    void saveFPGAsize(int size);
    void retrieveFPGAsize(int &size);

    // currentAddress after a read: startAddress plus the highest end among
    // the records, so the next file never lands on an existing one.
    void recalculateCurrentAddress();

    // True when a type-1 record's file lies inside the files area below the
    // directory of a flash ending at flashEnd and fits a preset's data.
    // The worker checks this before reading the file.
    bool isRecordFileWithinFilesArea(const DirectoryRecordStruct &record, quint32 flashEnd) const;
    // The bytes of a preset's data that a record names, never more than the
    // preset holds.
    static quint32 boundedFileSize(const DirectoryRecordStruct &record);
    // Bytes a file of size takes in the files area, where the next file may start.
    static quint64 allocatedFileBytes(quint32 size);

    // Operations no other part of the program calls.
    void calculateStartFilesystemAddress(quint32 start);
    bool clearFlashFilesystemByteArrays();
    quint32 calculateAddressOffset(quint32 size);
    bool formatDirectoryTable(quint8 *buffer, quint16 length);
    bool updateDirectoryTable(const quint8 *record, quint8 *table, quint16 length);
    QString setPresetTypeStr(char type);
    void sortPresetsVector(QVector<Preset3DLUTStruct> &presets);
    static bool cmpSeqNums(const Preset3DLUTStruct &a, const Preset3DLUTStruct &b);

    quint32 startAddress = kDefaultFilesStartAddress;
    quint32 currentAddress = kDefaultFilesStartAddress;
    quint32 flashSize = kDefaultFlashSize;
    quint8 hwLutGridSize = kDefaultHwLutGridSize;
    QByteArray partitionTable;
    QByteArray directoryTable;
    QByteArray filesData;
    QVector<Preset3DLUTStruct> lutPresets;
    QVector<FreqPresetStruct> freqPresets;
    QVector<DirectoryRecordStruct> directoryRecords;
    LUTWorkBuffer *lutWorkBuffer = nullptr;
};
