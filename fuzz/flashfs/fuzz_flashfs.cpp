// Feeds arbitrary flash images to the flash file system parser, the way the
// worker leaves them after a read. Input: two bytes of directory length,
// the 256-byte partition table, the directory, then the files data.

#include "colour/flashfilesystem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t declared = size_t(data[0]) << 8 | data[1];
    const char *body = reinterpret_cast<const char *>(data + 2);
    size_t left = size - 2;
    const size_t tableBytes = std::min<size_t>(left, kPartitionTableBytes);
    left -= tableBytes;
    const size_t directoryBytes = std::min(left, declared);
    left -= directoryBytes;

    static flashfilesystem fs; // reused like the window's one instance
    fs.clearFlashFilesystem();
    fs.partitionTable = QByteArray(body, int(tableBytes));
    if (fs.partitionTable.size() >= 6)
        fs.startAddress = quint32(quint8(fs.partitionTable[4])) << 24 | quint32(quint8(fs.partitionTable[5])) << 16;
    fs.regroupBytes(fs.partitionTable, 252);
    fs.calculateChecksum(reinterpret_cast<const quint8 *>(fs.partitionTable.constData()),
                         quint8(std::min(fs.partitionTable.size(), kPartitionTableSummedBytes)));
    fs.directoryTable = QByteArray(body + tableBytes, int(directoryBytes));
    fs.filesData = QByteArray(body + tableBytes + directoryBytes, int(left));

    fs.generateFlashFilesystemVectors();
    fs.recalculateCurrentAddress();
    for (const DirectoryRecordStruct &record : fs.directoryRecords) {
        fs.isRecordFileWithinFilesArea(record, 0x2000000);
        fs.createContentTypeStr(record);
    }
    if (fs.lutPresets.size() + fs.freqPresets.size() != fs.directoryRecords.size())
        std::abort();

    // Every parsed record serialises back to the bytes it came from.
    const QByteArray parsed = fs.directoryTable.left(fs.directoryRecords.size() * kDirectoryRecordBytes);
    fs.generateFlashFilesystemArrays();
    if (fs.directoryTable != parsed)
        std::abort();
    return 0;
}
