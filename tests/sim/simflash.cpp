/*
 * Plays the flash of a simulated unit: commands the unit receives are dispatched to handle(),
 * which reads or writes a sparse page map and notes operations, ranges and protocol slips for
 * tests to inspect. Tests fill the same map directly, usually by building a file system, calling
 * place() and then damage() or setTableStartBytes(). One mutex guards the pages, session state,
 * scripted failures and logs. Methods ending in Locked expect the caller to hold it, because a
 * QMutex locked twice by one thread deadlocks.
 */
#include "sim/simflash.h"

#include "colour/flashfilesystem.h"

#include <QtEndian>

namespace {

constexpr quint32 kPageBytes = 4096;
constexpr quint8 kStatusOk = 0;
// Position of the big-endian sum within the partition table. The record positions below count from
// the start of a directory record.
constexpr int kTableSumAt = 252;
constexpr int kRecordOffsetAt = 2;
constexpr int kRecordSizeAt = 6;
constexpr int kRecordFileSumAt = 10;
constexpr int kRecordSumAt = 60;
constexpr quint32 kFarOffset = 0x7FFFFF00u;

// Needs at least four bytes from at onwards; nothing here checks it, so callers test the size
// first or pass a full-length record.
quint32 be32(const QByteArray &b, int at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(b.constData()) + at);
}

void putBe32(QByteArray &b, int at, quint32 v)
{
    qToBigEndian<quint32>(v, reinterpret_cast<uchar *>(b.data()) + at);
}

// Stops at count or at the end of b, whichever comes first. The cast makes 0xFF add 255 where a
// signed char would add -1.
quint32 byteSum(const QByteArray &b, int count)
{
    quint32 sum = 0;
    for (int i = 0; i < count && i < b.size(); ++i)
        sum += quint8(b[i]);
    return sum;
}

} // namespace

// The handlers capture this, so the object must outlive every command the unit passes to them. The
// unit is held weakly, so this object does not keep it alive.
SimFlash::SimFlash(const std::shared_ptr<SimulatedUnit> &unit, quint32 flashEnd, int blockBytes)
    : m_unit(unit)
    , m_flashEnd(flashEnd)
    , m_blockBytes(blockBytes)
{
    for (quint8 cmd = 0x50; cmd <= 0x56; ++cmd)
        unit->setHandler(cmd, [this](quint8 c, const QByteArray &d) { return handle(c, d); });
}

quint32 SimFlash::flashEnd() const
{
    return m_flashEnd;
}

void SimFlash::write(quint32 address, const QByteArray &bytes)
{
    QMutexLocker l(&m_mutex);
    writeLocked(address, bytes);
}

QByteArray SimFlash::read(quint32 address, quint32 count) const
{
    QMutexLocker l(&m_mutex);
    return readLocked(address, count);
}

// Dropping the pages is enough, since an absent page reads as 0xFF. Logs, open sessions and
// scripted failures stay as they are.
void SimFlash::erase()
{
    QMutexLocker l(&m_mutex);
    m_pages.clear();
}

void SimFlash::writeLocked(quint32 address, const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i) {
        // Computed in 64 bits so that an address near the top of the range cannot wrap to 0. Bytes
        // from m_flashEnd on are silently dropped, while those before it are kept.
        const quint64 at = quint64(address) + quint64(i);
        if (at >= m_flashEnd)
            return;
        // Creates the page on first use, filled with 0xFF so that its unwritten bytes still read
        // as erased. Four bytes at 0x1FFE put two at the end of page 1 and two at the start of
        // page 2.
        QByteArray &page = m_pages[quint32(at / kPageBytes)];
        if (page.isEmpty())
            page = QByteArray(int(kPageBytes), char(0xFF));
        page[int(at % kPageBytes)] = bytes[i];
    }
}

// The result has count bytes whatever the address: gaps and addresses past the flash end read
// 0xFF. constFind keeps a read from creating pages.
QByteArray SimFlash::readLocked(quint32 address, quint32 count) const
{
    QByteArray out(int(count), char(0xFF));
    for (quint32 i = 0; i < count; ++i) {
        const quint64 at = quint64(address) + i;
        const auto page = m_pages.constFind(quint32(at / kPageBytes));
        if (page != m_pages.constEnd())
            out[int(i)] = page.value().at(int(at % kPageBytes));
    }
    return out;
}

void SimFlash::buildLuts(flashfilesystem &fs, quint32 flashEnd, quint32 start, int count, quint32 bytes)
{
    fs.clearFlashFilesystem();
    fs.flashSize = flashEnd;
    fs.instantiateFlashFilesystem(start);
    fs.lutPresets.resize(count);
    for (int i = 0; i < count; ++i) {
        Preset3DLUTStruct &p = fs.lutPresets[i];
        p.name = QStringLiteral("LUT %1").arg(i);
        p.srcGridSize = 17;
        p.hwGridSize = 17;
        p.seqNum = quint8(i);
        // The remainder is at most 250, so no byte equals the erased value 0xFF. The term in i
        // shifts the pattern per preset: byte 0 is 1 in preset 0 and 8 in preset 1.
        for (quint32 b = 0; b < bytes && b < kLutDataBytes; ++b)
            p.data[b] = quint8((b * 31 + quint32(i) * 7 + 1) % 251);
        DirectoryRecordStruct r;
        r.size = bytes;
        fs.populateDirectoryRecordStructWithLUT(r, p);
        fs.directoryRecords.append(r);
    }
    fs.generateFlashFilesystemArrays();
}

void SimFlash::buildFreqPresets(flashfilesystem &fs, quint32 flashEnd, const QList<QPair<QString, int>> &presets)
{
    fs.clearFlashFilesystem();
    fs.flashSize = flashEnd;
    fs.instantiateFlashFilesystem(flashEnd - kDirectoryBelowFlashEnd);
    for (const auto &p : presets) {
        FreqPresetStruct preset;
        preset.name = p.first;
        // Taken before the record is appended, so the first preset gets index 0.
        preset.index = quint8(fs.directoryRecords.size());
        // Turns MHz into thousandths: 600 becomes 600000.
        preset.frequency = quint32(p.second) * 1000u;
        DirectoryRecordStruct r;
        fs.populateDirectoryRecordStructWithFreqPreset(r, preset);
        fs.directoryRecords.append(r);
        fs.freqPresets.append(preset);
    }
    fs.generateFlashFilesystemArrays();
}

// Overlays the file system on what is already stored without erasing first, so older bytes outside
// the written ranges remain.
void SimFlash::place(flashfilesystem &fs, quint32 flashEnd)
{
    const quint32 end = endOr(flashEnd);
    QMutexLocker l(&m_mutex);
    writeLocked(end - kPartitionTableBelowFlashEnd, fs.partitionTable);
    writeLocked(end - kDirectoryBelowFlashEnd, fs.directoryTable);
    // Record i is paired with LUT preset i. The smaller count bounds the loop, so a file system
    // without LUT presets gets only its two tables.
    const int pairs = qMin(fs.directoryRecords.size(), fs.lutPresets.size());
    for (int i = 0; i < pairs; ++i) {
        const DirectoryRecordStruct &r = fs.directoryRecords.at(i);
        if (r.type != PRESET_CONTENT_3D_LUT)
            continue;
        writeLocked(fs.startAddress + r.offset,
                    QByteArray(reinterpret_cast<const char *>(fs.lutPresets.at(i).data),
                               int(flashfilesystem::boundedFileSize(r))));
    }
}

// Call after changing a record's other fields, since the sum is taken from the bytes stored at
// that moment.
void SimFlash::rewriteRecordSumLocked(quint32 recordAddress)
{
    QByteArray rec = readLocked(recordAddress, kDirectoryRecordBytes);
    putBe32(rec, kRecordSumAt, byteSum(rec, kDirectoryRecordSummedBytes));
    writeLocked(recordAddress, rec);
}

void SimFlash::damage(Damage what, int record, quint32 flashEnd)
{
    const quint32 end = endOr(flashEnd);
    const quint32 tableAt = end - kPartitionTableBelowFlashEnd;
    // Record 0 starts the directory; record 2 lies two record lengths further on.
    const quint32 recordAt = end - kDirectoryBelowFlashEnd + quint32(record * kDirectoryRecordBytes);
    QMutexLocker l(&m_mutex);
    switch (what) {
    case Damage::ErasedTable:
        writeLocked(tableAt, QByteArray(kPartitionTableBytes, char(0xFF)));
        break;
    case Damage::TableSumWrong: {
        QByteArray t = readLocked(tableAt, kPartitionTableBytes);
        // One more than the stored sum always differs from it, even when 0xFFFFFFFF wraps to 0.
        putBe32(t, kTableSumAt, be32(t, kTableSumAt) + 1);
        writeLocked(tableAt, t);
        break;
    }
    case Damage::RecordSumWrong: {
        QByteArray rec = readLocked(recordAt, kDirectoryRecordBytes);
        putBe32(rec, kRecordSumAt, be32(rec, kRecordSumAt) + 1);
        writeLocked(recordAt, rec);
        break;
    }
    case Damage::FileSumWrong: {
        QByteArray rec = readLocked(recordAt, kDirectoryRecordBytes);
        putBe32(rec, kRecordFileSumAt, be32(rec, kRecordFileSumAt) + 1);
        writeLocked(recordAt, rec);
        // The file sum field belongs to the record, so the record's own sum is renewed to leave
        // the file sum as the only mismatch.
        rewriteRecordSumLocked(recordAt);
        break;
    }
    case Damage::OffsetPastFilesArea:
    case Damage::SizePastFilesArea: {
        QByteArray rec = readLocked(recordAt, kDirectoryRecordBytes);
        if (what == Damage::OffsetPastFilesArea)
            putBe32(rec, kRecordOffsetAt, kFarOffset);
        else
            putBe32(rec, kRecordSizeAt, end);
        writeLocked(recordAt, rec);
        rewriteRecordSumLocked(recordAt);
        break;
    }
    }
}

void SimFlash::setTableStartBytes(quint8 high, quint8 low, quint32 flashEnd)
{
    const quint32 tableAt = endOr(flashEnd) - kPartitionTableBelowFlashEnd;
    QMutexLocker l(&m_mutex);
    QByteArray t = readLocked(tableAt, kPartitionTableBytes);
    t[4] = char(high);
    t[5] = char(low);
    // Summed after both bytes are in place; an earlier sum would describe the old contents.
    putBe32(t, kTableSumAt, byteSum(t, kPartitionTableSummedBytes));
    writeLocked(tableAt, t);
}

// Restarts the count, so blocks seen under an earlier setting do not matter. An nth of 0 disarms
// it.
void SimFlash::unplugAtBlockWrite(int nth)
{
    QMutexLocker l(&m_mutex);
    m_unplugAtBlock = nth;
    m_blockWrites = 0;
}

// Matches the exact address sent in 0x55, not a range. A second call for an address replaces the
// remaining count.
void SimFlash::dropReadAt(quint32 address, int times)
{
    QMutexLocker l(&m_mutex);
    m_dropReads.insert(address, times);
}

QList<SimFlash::Operation> SimFlash::operations() const
{
    QMutexLocker l(&m_mutex);
    return m_operations;
}

QList<quint8> SimFlash::commandIds() const
{
    QMutexLocker l(&m_mutex);
    QList<quint8> ids;
    for (const Operation &op : m_operations)
        ids.append(op.cmd);
    return ids;
}

QList<QPair<quint32, quint32>> SimFlash::writeRanges() const
{
    QMutexLocker l(&m_mutex);
    return m_ranges;
}

QStringList SimFlash::slips() const
{
    QMutexLocker l(&m_mutex);
    // Works on a copy, so the open-session entries vanish from later calls once the session is
    // closed.
    QStringList all = m_slips;
    if (m_reading)
        all.append(QStringLiteral("read session left open"));
    if (m_writing)
        all.append(QStringLiteral("write session left open"));
    return all;
}

// Leaves session flags, stored bytes and scripted failures alone, so a session still open is
// reported by slips() afterwards.
void SimFlash::clearRecords()
{
    QMutexLocker l(&m_mutex);
    m_operations.clear();
    m_ranges.clear();
    m_slips.clear();
}

// Slips are only noted: an out-of-order command is still carried out and answered as usual.
SimulatedUnit::Reply SimFlash::handle(quint8 cmd, const QByteArray &data)
{
    // Declared before the locker, so it is released after the mutex is unlocked, even if it is the
    // last reference to the unit.
    std::shared_ptr<SimulatedUnit> unit = m_unit.lock();
    QMutexLocker l(&m_mutex);
    SimulatedUnit::Reply reply;
    const quint32 address = data.size() >= 4 ? be32(data, 0) : 0;
    switch (cmd) {
    case 0x54:
        if (m_reading)
            m_slips.append(QStringLiteral("0x54 inside a read session"));
        m_reading = true;
        m_operations.append({cmd, 0, 0});
        break;
    case 0x55: {
        m_operations.append({cmd, address, quint32(m_blockBytes)});
        if (!m_reading)
            m_slips.append(QStringLiteral("0x55 outside a read session"));
        // With 64-byte blocks a read at flash end minus 64 is the last one accepted; one byte
        // higher is a slip. The 64-bit sum cannot wrap.
        if (data.size() != 4 || quint64(address) + quint64(m_blockBytes) > m_flashEnd)
            m_slips.append(QStringLiteral("0x55 at 0x%1 outside the flash").arg(address, 0, 16));
        const auto drop = m_dropReads.find(address);
        // A count of 2 leaves two reads unanswered; the entry then stays at 0 and the third read
        // gets its data.
        if (drop != m_dropReads.end() && drop.value() != 0) {
            --drop.value();
            reply.send = false;
            break;
        }
        reply.data = readLocked(address, quint32(m_blockBytes));
        // With 64-byte blocks the reply keeps its first 32 bytes.
        if (unit && unit->takeFault(Fault::ShortReply, cmd))
            reply.data.chop(m_blockBytes / 2);
        break;
    }
    case 0x56:
        if (!m_reading)
            m_slips.append(QStringLiteral("0x56 without a read session"));
        m_reading = false;
        m_operations.append({cmd, 0, 0});
        break;
    case 0x50: {
        const quint32 end = data.size() >= 8 ? be32(data, 4) : 0;
        if (m_writing)
            m_slips.append(QStringLiteral("0x50 inside a write session"));
        if (data.size() != 8)
            m_slips.append(QStringLiteral("0x50 with %1 data bytes").arg(data.size()));
        m_writing = true;
        // Each write session needs its own 0x51; an address left from the previous one counts as
        // unset.
        m_addressSet = false;
        m_operations.append({cmd, address, end});
        m_ranges.append({address, end});
        reply.data = QByteArray(1, char(kStatusOk));
        break;
    }
    case 0x51:
        if (!m_writing)
            m_slips.append(QStringLiteral("0x51 outside a write session"));
        m_addressSet = true;
        m_writeAddress = address;
        m_operations.append({cmd, address, 0});
        reply.data = QByteArray(1, char(kStatusOk));
        break;
    case 0x52:
        if (!m_addressSet)
            m_slips.append(QStringLiteral("0x52 before any 0x51"));
        if (!m_writing)
            m_slips.append(QStringLiteral("0x52 outside a write session"));
        // Blocks are counted only while armed. With 3, two blocks are stored and the third
        // triggers the unplug, unrecorded and unwritten. Clearing the setting lets later writes
        // through.
        if (m_unplugAtBlock > 0 && ++m_blockWrites == m_unplugAtBlock) {
            m_unplugAtBlock = 0;
            // Released first so that anything unplug() runs can call into this object without
            // deadlocking.
            l.unlock();
            if (unit)
                unit->unplug();
            reply.send = false;
            return reply;
        }
        m_operations.append({cmd, m_writeAddress, quint32(data.size())});
        writeLocked(m_writeAddress, data);
        // Lets the next 0x52 continue without another 0x51: 64 bytes at 0x1000 move the address to
        // 0x1040.
        m_writeAddress += quint32(data.size());
        reply.data = QByteArray(1, char(kStatusOk));
        break;
    case 0x53:
        if (!m_writing)
            m_slips.append(QStringLiteral("0x53 without a write session"));
        m_writing = false;
        m_addressSet = false;
        m_operations.append({cmd, 0, 0});
        reply.data = QByteArray(1, char(kStatusOk));
        break;
    }
    return reply;
}
