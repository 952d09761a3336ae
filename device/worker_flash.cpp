// The preset file system at the top of the unit's flash: moved between the
// window's flashfilesystem and the unit with controller commands 0x50-0x56,
// and the settings requests that read and write it, and upload the live LUT.
#include "device/doskcommsthread.h"

#include "colour/flashfilesystem.h"
#include "colour/lut.h"
#include "app/brand.h"
#include "device/clock.h"

#include <QDebug>
#include <QtEndian>

namespace {

// Writing is a session: 0x50 announces the address range, 0x51 sets the address of one piece, 0x52
// carries its blocks without an address, and 0x53 closes it. Reading opens with 0x54 and closes
// with 0x56, but there each 0x55 names its own address. The read and write functions below send
// the closing command on their failure paths too.
constexpr quint8 kCmdWriteStart = 0x50;
constexpr quint8 kCmdWriteAddress = 0x51;
constexpr quint8 kCmdWriteBlock = 0x52;
constexpr quint8 kCmdWriteFinish = 0x53;
constexpr quint8 kCmdReadStart = 0x54;
constexpr quint8 kCmdReadBlock = 0x55;
constexpr quint8 kCmdReadFinish = 0x56;

constexpr int kReadStartMs = 10000;
constexpr int kReadBlockMs = 5000;
constexpr int kReadFinishMs = 1000;
constexpr int kWriteStartMs = 120000;
constexpr int kWriteAddressMs = 120000;
constexpr int kWriteBlockMs = 2000;
constexpr int kWriteFinishMs = 1000;
// Pause before the single repeat of a block read that failed.
constexpr int kReadRetryWaitMs = 50;

constexpr quint8 kCmdHwLutSize = 0x28;
constexpr quint8 kCmdLutOn = 0x60;
constexpr quint8 kCmdLutOff = 0x61;
constexpr quint8 kCmdSplitScreen = 0x62;
constexpr quint8 kCmdLiveLutStart = 0x6A;
constexpr quint8 kCmdLiveLutData = 0x6B;
constexpr quint8 kCmdLiveLutFinish = 0x6C;
constexpr int kLutSwitchMs = 1000;
constexpr int kHwLutSizeMs = 1000;
constexpr int kLiveLutStartMs = 1000;
constexpr int kLiveLutDataMs = 2000;
constexpr int kLiveLutFinishMs = 1000;
// Largest payload of one live LUT piece. An image of 130 bytes goes out as 57, 57 and 16.
constexpr int kLiveLutPieceBytes = 57;
// Mode byte the unit returns to the live LUT start command; it decides which of the two images is
// sent.
constexpr quint8 kLiveLutModePackedWords = 1;
constexpr quint8 kLiveLutModeDirectLoad = 3;
constexpr int kLiveLutUnknownMode = -1;

constexpr int kVornaBlockBytes = 64;
// Also the size of the stack buffer that receives a block, so it has to stay the largest block
// size in use.
constexpr int kOtherBlockBytes = 128;
// Both replies land in one array of kWriteBlockReplyRoom bytes, so this value must not grow beyond
// that one.
constexpr int kWriteAddressReplyRoom = 4;
constexpr int kWriteBlockReplyRoom = 57;
constexpr int kFileAlignBytes = 256;

constexpr quint32 kMiB = 1024 * 1024;
// Table and directory are found by counting down from the flash end, so the same code reads the
// old layout once it is given this end.
constexpr quint32 kOldLayoutFlashEnd = 8 * kMiB;
constexpr quint32 kMicroLargeFlashEnd = 16 * kMiB;
// Inclusive bounds for a start address taken over from the old layout; a value outside them is
// replaced by the lowest one.
constexpr quint32 kMovedStartLowest = 0x320000;
constexpr quint32 kMovedStartHighest = 0xFF0000;
// The frequency-preset image ends this far below the flash end.
constexpr quint32 kFreqPresetImageEndBelowFlashEnd = 0xFD00;
// Keeps the upper 16 bits, which gives a multiple of 64 KiB: 0x345600 becomes 0x340000.
constexpr quint32 kRangeEndMask = 0xFFFF0000u;

// Upper limits for the directory scan, which ends sooner at the first record without a marker.
constexpr int kMicroRecordLimit = 16;
constexpr int kVornaRecordLimit = 30;
constexpr int kOtherRecordLimit = 16;

// The failure codes of the read that mean something other than a transfer
// failure; a command's own code must never be passed back as one of them.
constexpr int kReadNoTable = -1;
constexpr int kReadTableSumWrong = -2;
constexpr int kReadRecordDamaged = -3;
// Asks for the whole read to be run once more, either after a failed record or file read or after
// the presets were moved.
constexpr int kReadAgain = -4;

// Most significant byte first: 0x00320000 becomes 00 32 00 00.
QByteArray bigEndian32(quint32 value)
{
    QByteArray b(4, '\0');
    qToBigEndian<quint32>(value, reinterpret_cast<uchar *>(b.data()));
    return b;
}

// Pads with erased bytes to a multiple of 256, to at least minimum bytes.
QByteArray paddedToFileBlocks(QByteArray bytes, int minimum = 0)
{
    // Rounds up: 300 bytes need (300 + 255) / 256 = 2 blocks, so 212 bytes of 0xFF follow. Empty
    // input stays empty unless a minimum is given; with a minimum of 256 it becomes one full block
    // of 0xFF.
    const int blocks = (qMax(bytes.size(), minimum) + kFileAlignBytes - 1) / kFileAlignBytes;
    bytes.append(QByteArray(blocks * kFileAlignBytes - bytes.size(), char(0xFF)));
    return bytes;
}

} // namespace

// Takes the mutex itself, because the model is shared state; the callers here do not hold it at
// that point.
int DoskCommsThread::flashBlockBytes()
{
    QMutexLocker l(&mutex);
    return isVornaModel(modelInfo.model) ? kVornaBlockBytes : kOtherBlockBytes;
}

int DoskCommsThread::dude_LUT_filesystem_read_start()
{
    return dude_send_cmd(currentUsbHandle(), kCmdReadStart, nullptr, 0, nullptr, nullptr, kReadStartMs);
}

int DoskCommsThread::dude_LUT_filesystem_read_finish()
{
    return dude_send_cmd(currentUsbHandle(), kCmdReadFinish, nullptr, 0, nullptr, nullptr, kReadFinishMs);
}

// Sends eight bytes, start before end. The status byte is received but not examined, so only the
// code from dude_send_cmd decides the result.
int DoskCommsThread::dude_LUT_filesystem_write_start(quint32 start, quint32 end)
{
    QByteArray range = bigEndian32(start) + bigEndian32(end);
    quint8 status = 0;
    int room = 1;
    return dude_send_cmd(currentUsbHandle(), kCmdWriteStart, reinterpret_cast<quint8 *>(range.data()), range.size(),
                         &status, &room, kWriteStartMs);
}

int DoskCommsThread::dude_LUT_filesystem_write_finish()
{
    quint8 status = 0;
    int room = 1;
    return dude_send_cmd(currentUsbHandle(), kCmdWriteFinish, nullptr, 0, &status, &room, kWriteFinishMs);
}

// Appends to out and does not clear it. After a failure the blocks read so far are still in out,
// so a caller must go by the return code and not by the size.
int DoskCommsThread::dude_LUT_filesystem_read_data(quint32 address, QByteArray &out, quint32 count)
{
    if (count == 0)
        return 0;
    const UsbHandle handle = currentUsbHandle();
    const int blockBytes = flashBlockBytes();
    quint8 block[kOtherBlockBytes];
    // One block: a reply shorter than the bytes wanted would leave stale
    // bytes in the data, so it counts as a failed read.
    const auto readBlock = [&](quint32 at, int wanted) {
        quint8 where[4];
        qToBigEndian<quint32>(at, where);
        // Set anew for each command, because the call replaces it with the length of the reply,
        // which is compared with wanted below.
        int room = blockBytes;
        const int rc = dude_send_cmd(handle, kCmdReadBlock, where, int(sizeof where), block, &room, kReadBlockMs);
        if (rc != 0)
            return rc;
        return room < wanted ? kFlashTransferFailed : 0;
    };
    // Room for the whole read at once, up to a preset's data.
    if (count <= kLutDataBytes)
        out.reserve(out.size() + int(count));
    // The offset has 64 bits so that it cannot wrap for a count close to the 32-bit limit. With
    // blocks of 128, a count of 300 gives wanted values of 128, 128 and 44.
    for (quint64 offset = 0; offset < count; offset += quint64(blockBytes)) {
        const int wanted = int(qMin<quint64>(quint64(blockBytes), count - offset));
        const quint32 at = quint32(address + offset);
        int rc = readBlock(at, wanted);
        if (rc != 0) {
            // One repeat per block. Each request carries its address, so asking again fetches the
            // same bytes, and nothing has been appended yet that would be doubled.
            Clock::instance().sleepMs(kReadRetryWaitMs);
            rc = readBlock(at, wanted);
            if (rc != 0) {
                qDebug().noquote() << "dude_LUT_filesystem_read_data(): block at" << Qt::hex << at << "failed:" << Qt::dec
                                   << rc;
                return rc;
            }
        }
        // Only the wanted bytes are taken; the last block may have brought more than the caller
        // asked for.
        out.append(reinterpret_cast<const char *>(block), wanted);
    }
    return 0;
}

// Sets the address once and then sends the blocks in order; as they carry no address, none may be
// skipped or swapped. With null data only the address is sent.
int DoskCommsThread::dude_LUT_filesystem_write_data(quint32 address, const char *data, quint32 length)
{
    const UsbHandle handle = currentUsbHandle();
    QByteArray where = bigEndian32(address);
    quint8 reply[kWriteBlockReplyRoom] = {};
    int room = kWriteAddressReplyRoom;
    int rc = dude_send_cmd(handle, kCmdWriteAddress, reinterpret_cast<quint8 *>(where.data()), where.size(), reply,
                           &room, kWriteAddressMs);
    if (rc != 0)
        return rc;
    if (!data)
        return 0;
    const int blockBytes = flashBlockBytes();
    // The length is capped before it is narrowed to int, so a large value cannot turn negative.
    // Whatever the trimming cuts from the end is not sent.
    const int n = trimTrailingErasedBlocks(data, int(qMin<quint32>(length, quint32(INT_MAX))));
    for (int offset = 0; offset < n; offset += blockBytes) {
        // The address command and each block reply overwrite room, so the full size of the buffer
        // is offered again every time.
        room = kWriteBlockReplyRoom;
        rc = dude_send_cmd(handle, kCmdWriteBlock, reinterpret_cast<quint8 *>(const_cast<char *>(data + offset)),
                           qMin(blockBytes, n - offset), reply, &room, kWriteBlockMs);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Reads the partition table, then the directory record by record, and after each 3D LUT record its
// file. The raw bytes are collected in fs; directoryTable and filesData are appended to, so fs has
// to be cleared beforehand. Returns 0, one of the kRead codes or kFlashTransferFailed, and after a
// failure fs may be partly filled.
int DoskCommsThread::dude_read_flash_filesystem(flashfilesystem *fs, bool oldLayout)
{
    if (!fs)
        return kFlashTransferFailed;
    DOSK_MODEL model;
    {
        // The lock is held just for the copy and not during the transfers, which take the same
        // mutex through flashBlockBytes.
        QMutexLocker l(&mutex);
        model = modelInfo.model;
    }
    const quint32 flashEnd = oldLayout ? kOldLayoutFlashEnd : quint32(get_flash_memory_size());

    int rc = dude_LUT_filesystem_read_start();
    if (rc != 0) {
        dude_LUT_filesystem_read_finish();
        qDebug().noquote() << "dude_read_flash_filesystem(): read start failed:" << rc;
        // The command's own code is only logged. Passed on, a code of -2, for instance, would be
        // reported as a wrong table checksum.
        return kFlashTransferFailed;
    }
    QByteArray table;
    rc = dude_LUT_filesystem_read_data(flashEnd - kPartitionTableBelowFlashEnd, table, kPartitionTableBytes);
    if (rc != 0) {
        dude_LUT_filesystem_read_finish();
        qDebug().noquote() << "dude_read_flash_filesystem(): partition table read failed:" << rc;
        return kFlashTransferFailed;
    }
    const quint32 storedSum = fs->regroupBytes(table, kPartitionTableSummedBytes);
    const quint32 sum = fs->calculateChecksum(reinterpret_cast<const quint8 *>(table.constData()),
                                              kPartitionTableSummedBytes);
    fs->partitionTable = table;
    // The first byte exists here, because a read that returned 0 has delivered the full table.
    const bool marked = quint8(table.at(0)) == kPartitionTableMarker;
    const bool valid = marked && storedSum == sum;

    // A micro unit whose flash grew to 16 MiB still keeps its presets at the
    // top of 8 MiB until they are moved once.
    if (!oldLayout && !valid && doesDeviceUseMicroFlash(model) && flashEnd == kMicroLargeFlashEnd) {
        // The nested read opens a session of its own, so this one is closed first.
        dude_LUT_filesystem_read_finish();
        // With oldLayout set, the flash end is 8 MiB and this branch is not entered again, so the
        // nesting stops at one level.
        rc = dude_read_flash_filesystem(fs, true);
        if (rc != 0)
            return rc;
        // An old start of 0x100000, for example, lies below the range and becomes 0x320000.
        if (fs->startAddress < kMovedStartLowest || fs->startAddress > kMovedStartHighest)
            fs->startAddress = kMovedStartLowest;
        fs->currentAddress = fs->startAddress;
        fs->flashSize = kMicroLargeFlashEnd;
        fs->generatePartitionTable();
        // Emptied before they are generated anew, so that nothing from before the move stays in
        // them.
        fs->directoryRecords.clear();
        fs->lutPresets.clear();
        fs->freqPresets.clear();
        fs->generateFlashFilesystemVectors();
        // After the furthest file, not the last record's, so no moved file is
        // overwritten by the next one added.
        fs->recalculateCurrentAddress();
        rc = dude_write_flash_filesystem(fs);
        if (rc != 0) {
            qDebug().noquote() << "dude_read_flash_filesystem(): writing the moved file system failed:" << rc;
            return kFlashTransferFailed;
        }
        // The move succeeded, but fs still holds the state of the old read. The next pass starts
        // from a cleared fs and finds the table at its new place.
        return kReadAgain;
    }

    // Tested before the checksum, so that flash without a table is reported as having none and not
    // as damaged.
    if (!marked) {
        dude_LUT_filesystem_read_finish();
        return kReadNoTable;
    }
    if (storedSum != sum) {
        dude_LUT_filesystem_read_finish();
        return kReadTableSumWrong;
    }
    // Only the upper two bytes are taken, so the start is a multiple of 64 KiB: bytes 0x00 and
    // 0x32 give 0x00320000.
    fs->startAddress = quint32(quint8(table.at(4))) << 24 | quint32(quint8(table.at(5))) << 16;

    const int recordLimit = !isVornaModel(model)           ? kOtherRecordLimit
                            : doesDeviceUseMicroFlash(model) ? kMicroRecordLimit
                                                             : kVornaRecordLimit;
    const quint32 directory = flashEnd - kDirectoryBelowFlashEnd;
    int result = 0;
    for (int i = 0; i < recordLimit; ++i) {
        QByteArray recordBytes;
        if (dude_LUT_filesystem_read_data(directory + quint32(i * kDirectoryRecordBytes), recordBytes,
                                          kDirectoryRecordBytes)
            != 0) {
            // Unlike a failed table read, this asks for a repeat of the whole read.
            result = kReadAgain;
            break;
        }
        if (quint8(recordBytes.at(0)) != kDirectoryRecordMarker)
            break;
        // Kept before the type is looked at, so records of other types stay in the directory too.
        // They add nothing to filesData, whose positions therefore need not match those of the
        // records.
        fs->directoryTable.append(recordBytes);
        DirectoryRecordStruct record;
        fs->generateDirectoryRecordStructFromDirectoryRecordByteArray(record, recordBytes);
        if (record.type != PRESET_CONTENT_3D_LUT)
            continue;
        // Offset and size come from the unit: a file outside the files area
        // or larger than a preset is damage, not something to read.
        if (!fs->isRecordFileWithinFilesArea(record, flashEnd)) {
            result = kReadRecordDamaged;
            break;
        }
        // The record's offset counts from the start address and not from the beginning of the
        // flash.
        QByteArray file;
        if (dude_LUT_filesystem_read_data(fs->startAddress + record.offset, file,
                                          flashfilesystem::boundedFileSize(record))
            != 0) {
            result = kReadAgain;
            break;
        }
        // Record and file have separate checksums made by different functions, and both have to
        // match.
        const quint32 recordSum = fs->calculateChecksum(reinterpret_cast<const quint8 *>(recordBytes.constData()),
                                                        kDirectoryRecordSummedBytes);
        const quint32 fileSum = calculateLUTChecksum(reinterpret_cast<const quint8 *>(file.constData()), file.size());
        if (record.recordChecksum != recordSum || record.fileChecksum != fileSum) {
            result = kReadRecordDamaged;
            break;
        }
        // Reached only after both checksums matched, so filesData holds no unverified file, while
        // directoryTable may already hold the damaged record.
        fs->filesData.append(file);
    }
    // Every way out of the loop is a break, so the session is closed here in each case.
    dude_LUT_filesystem_read_finish();
    return result;
}

// Opens a session over the address range, then writes the partition table, the directory and the
// files. It changes fs on the way: the directory is padded, and for models with frequency presets
// the addresses are set anew. Those models get no LUT files from here.
int DoskCommsThread::dude_write_flash_filesystem(flashfilesystem *fs)
{
    if (!fs)
        return kFlashTransferFailed;
    DOSK_MODEL model;
    {
        QMutexLocker l(&mutex);
        model = modelInfo.model;
    }
    const quint32 flashEnd = quint32(get_flash_memory_size());
    const bool freqPresets = supportsFreqPresets(model);

    quint32 start;
    quint32 end;
    if (freqPresets) {
        fs->startAddress = flashEnd - kDirectoryBelowFlashEnd;
        fs->currentAddress = fs->startAddress;
        // For a flash end of 0x800000 this gives 0x7F0300.
        fs->flashSize = flashEnd - kFreqPresetImageEndBelowFlashEnd;
        start = fs->startAddress;
        end = fs->flashSize;
    } else {
        start = fs->startAddress;
        // Equal addresses mean that no files have been placed, and then the range reaches up to
        // flashSize.
        end = (fs->currentAddress == fs->startAddress ? fs->flashSize : fs->currentAddress) & kRangeEndMask;
    }

    // Closes the session, even when its start was what failed, and passes the command's own code
    // on, which the read avoids doing.
    const auto fail = [this](const char *what, int rc) {
        dude_LUT_filesystem_write_finish();
        qDebug().noquote() << "dude_write_flash_filesystem():" << what << "failed:" << rc;
        return rc;
    };
    int rc = dude_LUT_filesystem_write_start(start, end);
    if (rc != 0)
        return fail("write start", rc);
    const QByteArray table = fs->partitionTable.left(kPartitionTableBytes);
    rc = dude_LUT_filesystem_write_data(flashEnd - kPartitionTableBelowFlashEnd, table.constData(),
                                        quint32(table.size()));
    if (rc != 0)
        return fail("partition table", rc);
    // At least one block, so an empty directory still covers the records an
    // earlier file system left there.
    fs->directoryTable = paddedToFileBlocks(fs->directoryTable, kFileAlignBytes);
    rc = dude_LUT_filesystem_write_data(flashEnd - kDirectoryBelowFlashEnd, fs->directoryTable.constData(),
                                        quint32(fs->directoryTable.size()));
    if (rc != 0)
        return fail("directory", rc);

    if (!freqPresets) {
        for (int i = 0; i < fs->directoryRecords.size(); ++i) {
            // Record and preset belong together by index, so both lists have to be kept in the
            // same order.
            const DirectoryRecordStruct &record = fs->directoryRecords.at(i);
            // A record without its preset ends the files like an unused one.
            if (record.marker != kDirectoryRecordMarker || record.type != PRESET_CONTENT_3D_LUT
                || i >= fs->lutPresets.size())
                break;
            // The size comes from the record and is then rounded up: a file of 1000 bytes is
            // handed over as 1024.
            const QByteArray file = paddedToFileBlocks(QByteArray(
                reinterpret_cast<const char *>(fs->lutPresets.at(i).data), int(flashfilesystem::boundedFileSize(record))));
            rc = dude_LUT_filesystem_write_data(fs->startAddress + record.offset, file.constData(),
                                                quint32(file.size()));
            if (rc != 0)
                return fail("LUT file", rc);
        }
    }
    dude_LUT_filesystem_write_finish();
    return 0;
}

namespace {

// A one-byte status reply, not examined.
int statusCommand(DoskCommsThread *worker, quint8 cmd, int timeoutMs)
{
    quint8 status = 0;
    int room = 1;
    return worker->dude_send_cmd(worker->currentUsbHandle(), cmd, nullptr, 0, &status, &room, timeoutMs);
}

// The grid sizes the direct-load image can hold.
bool isDirectLoadGridSize(int n)
{
    // Each size is a power of two plus one. The same test guards the size read from the unit, so
    // hwLutGridSize is never set from it to anything else.
    return n == 3 || n == 5 || n == 9 || n == 17 || n == 33;
}

} // namespace

int DoskCommsThread::dude_set_LUT_on()
{
    return statusCommand(this, kCmdLutOn, kLutSwitchMs);
}

int DoskCommsThread::dude_set_LUT_off()
{
    return statusCommand(this, kCmdLutOff, kLutSwitchMs);
}

int DoskCommsThread::dude_set_split_screen()
{
    return statusCommand(this, kCmdSplitScreen, kLutSwitchMs);
}

// Returns 0 even when the size is not accepted; hwLutGridSize then keeps its earlier value. With a
// null fs the size is asked for and dropped.
int DoskCommsThread::dude_fpga_read_hw_lut_size(flashfilesystem *fs)
{
    quint8 size = 0;
    int room = 1;
    const int rc = dude_send_cmd(currentUsbHandle(), kCmdHwLutSize, nullptr, 0, &size, &room, kHwLutSizeMs);
    if (rc != 0)
        return rc;
    // Any other size would leave the direct-load image empty.
    if (fs && room >= 1 && isDirectLoadGridSize(size))
        fs->hwLutGridSize = size;
    return 0;
}

int DoskCommsThread::dude_upload_LUT_start(quint8 *resp, int *respLen)
{
    return dude_send_cmd(currentUsbHandle(), kCmdLiveLutStart, nullptr, 0, resp, respLen, kLiveLutStartMs);
}

// Takes one piece; splitting the image is up to the caller. The data goes without an offset, so
// the order of calls is what places it.
int DoskCommsThread::dude_upload_LUT_data(const char *data, quint32 length)
{
    quint8 status = 0;
    int room = 1;
    return dude_send_cmd(currentUsbHandle(), kCmdLiveLutData, reinterpret_cast<quint8 *>(const_cast<char *>(data)),
                         int(length), &status, &room, kLiveLutDataMs);
}

int DoskCommsThread::dude_upload_LUT_finish(quint8 *resp, int *respLen)
{
    return dude_send_cmd(currentUsbHandle(), kCmdLiveLutFinish, nullptr, 0, resp, respLen, kLiveLutFinishMs);
}

// The unit chooses the form: its reply to the start command selects either the packed words or an
// image generated from them. That form is then sent in pieces and closed with the finish command.
int DoskCommsThread::dude_upload_LUT(flashfilesystem *fs)
{
    if (!fs || !fs->lutWorkBuffer)
        return kFlashTransferFailed;
    LUTWorkBuffer &buffer = *fs->lutWorkBuffer;
    quint8 mode = 0;
    int room = 1;
    int rc = dude_upload_LUT_start(&mode, &room);
    if (rc != 0)
        return rc;
    // Without a reply byte the mode counts as 0, which ends in the unknown-mode branch.
    if (room < 1)
        mode = 0;

    const char *data = nullptr;
    if (mode == kLiveLutModePackedWords) {
        // The byte count is not set for this mode, so it must already match the packed words when
        // the upload begins.
        data = reinterpret_cast<const char *>(buffer.lutWords());
    } else if (mode == kLiveLutModeDirectLoad) {
        const int length = generate_direct_lut_load(buffer.lutWords(), fs->hwLutGridSize, buffer.directLoadImage());
        // Replaces the buffer's byte count with the length of the image, so the count no longer
        // describes the packed words. The lower limit of 0 keeps a negative length from turning
        // into a huge unsigned one: -1 would become 4294967295.
        buffer.setByteCount(quint32(qMax(0, length)));
        // An empty image would otherwise go out as nothing and read as a success.
        if (length <= 0) {
            qDebug().noquote() << "dude_upload_LUT(): no direct-load image for grid size" << fs->hwLutGridSize;
            return kLiveLutNoImage;
        }
        data = reinterpret_cast<const char *>(buffer.directLoadImage());
    } else {
        qDebug().noquote() << "dude_upload_LUT(): unknown LUT mode" << mode;
        return kLiveLutUnknownMode;
    }
    // Read back through the buffer, which caps it at what one half holds.
    const int n = trimTrailingErasedBlocks(data, int(buffer.byteCount()));
    for (int offset = 0; offset < n; offset += kLiveLutPieceBytes) {
        rc = dude_upload_LUT_data(data + offset, quint32(qMin(kLiveLutPieceBytes, n - offset)));
        if (rc != 0) {
            qDebug().noquote() << "dude_upload_LUT(): piece at" << offset << "failed:" << rc;
            return rc;
        }
    }
    quint8 status = 0;
    room = 1;
    return dude_upload_LUT_finish(&status, &room);
}

// The lock covers fetching the pointer, not the later use of the object.
flashfilesystem *DoskCommsThread::flashFilesystemLocked()
{
    QMutexLocker l(&mutex);
    return flashFilesystemPtr;
}

// The handle passed in is not used; the commands fetch the current one themselves.
DoskCommsThread::SettingsOutcome DoskCommsThread::serveReadFlashFilesystemRequest(UsbHandle)
{
    emit sendDebugOutput(QStringLiteral("Upgrade Status - Reading Flash Filesystem\n"));
    flashfilesystem *fs = flashFilesystemLocked();
    if (!fs)
        return SettingsOutcome::failure();
    // The read appends to the directory and the files, so a repeated pass without this would store
    // them twice.
    fs->clearFlashFilesystem();
    const int rc = dude_read_flash_filesystem(fs, false);
    {
        QMutexLocker l(&mutex);
        // One repeat: a record that cannot be read on the next pass either
        // would otherwise keep the request, and the window's busy dialog,
        // pending for ever.
        if (rc == kReadAgain && flashReadRepeats == 0) {
            // The first kReadAgain leaves the request pending and the read runs again. A second
            // one finds the counter at 1, clears it and ends in the default case below as a
            // failure.
            flashReadRepeats = 1;
            return SettingsOutcome::pending();
        }
        // Cleared with every final outcome, so the next request has its own repeat.
        flashReadRepeats = 0;
    }
    switch (rc) {
    case 0:
        return SettingsOutcome::success();
    case kReadNoTable:
        return SettingsOutcome::failure(SETTINGS_REQUEST_FLASH_FS_NO_PARTITION);
    case kReadTableSumWrong:
        return SettingsOutcome::failure(SETTINGS_REQUEST_FLASH_FS_PARTITION_CRC);
    case kReadRecordDamaged:
        return SettingsOutcome::failure(SETTINGS_REQUEST_FLASH_FS_RECORD_CRC);
    default:
        return SettingsOutcome::failure();
    }
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveWriteFlashFilesystemRequest(UsbHandle)
{
    emit sendDebugOutput(QStringLiteral("Upgrade Status - Writing Flash Filesystem\n"));
    flashfilesystem *fs = flashFilesystemLocked();
    if (!fs)
        return SettingsOutcome::failure();
    return SettingsOutcome::of(dude_write_flash_filesystem(fs));
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveUploadLutRequest(UsbHandle)
{
    emit sendDebugOutput(QStringLiteral("Upgrade Status - Uploading 3D LUT to %1\n").arg(brandDeviceName));
    flashfilesystem *fs = flashFilesystemLocked();
    if (!fs)
        return SettingsOutcome::failure();
    return SettingsOutcome::of(dude_upload_LUT(fs));
}
