#pragma once

#include "sim/simulatedunit.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QStringList>

#include <memory>

class flashfilesystem;

// The flash behind a simulated unit's file-system commands: a sparse store
// of flashEnd bytes that reads 0xFF where nothing was written. 0x54 ... 0x56
// frame a read session in which 0x55 answers the block at a big-endian
// address; 0x50 ... 0x53 frame a write session in which 0x51 sets the write
// address and 0x52 writes a block there and advances it. Every command is
// recorded, and so is every slip of the host.
class SimFlash
{
public:
    // Damage done to a file system placed with place(); record names the
    // directory record (from 0) where one is concerned.
    enum class Damage {
        ErasedTable,
        TableSumWrong,
        RecordSumWrong,
        FileSumWrong,
        // The offset or size moved past the files area, with the record's
        // sum made right again so only the bounds show.
        OffsetPastFilesArea,
        SizePastFilesArea,
    };

    struct Operation
    {
        quint8 cmd;
        quint32 address; // 0x55, 0x51: the address sent; 0x52: where it wrote; 0x50: start
        quint32 length;  // 0x55: the block; 0x52: bytes written; 0x50: end address
    };

    SimFlash(const std::shared_ptr<SimulatedUnit> &unit, quint32 flashEnd, int blockBytes = 64);

    quint32 flashEnd() const;
    void write(quint32 address, const QByteArray &bytes);
    QByteArray read(quint32 address, quint32 count) const;
    // Erases everything.
    void erase();

    // Builders of file systems to place: count LUT presets of bytes each
    // (patterned data, never ending in an erased block), with files from
    // start; or type-2 frequency presets (name, MHz).
    static void buildLuts(flashfilesystem &fs, quint32 flashEnd, quint32 start, int count, quint32 bytes);
    static void buildFreqPresets(flashfilesystem &fs, quint32 flashEnd, const QList<QPair<QString, int>> &presets);

    // Writes fs's partition table, directory and files below flashEnd (the
    // unit's own end unless given), as the worker would.
    void place(flashfilesystem &fs, quint32 flashEnd = 0);
    void damage(Damage what, int record = 0, quint32 flashEnd = 0);
    // Sets table bytes 4 and 5 and makes its sum right again.
    void setTableStartBytes(quint8 high, quint8 low, quint32 flashEnd = 0);

    // The unit leaves the bus when the nth 0x52 (from 1) of the next write
    // arrives.
    void unplugAtBlockWrite(int nth);

    // The next `times` 0x55 of the block at address get no reply.
    void dropReadAt(quint32 address, int times);

    QList<Operation> operations() const;
    QList<quint8> commandIds() const;
    // The ranges of the 0x50 commands received.
    QList<QPair<quint32, quint32>> writeRanges() const;
    // What the host did out of order, and sessions still open.
    QStringList slips() const;
    void clearRecords();

private:
    SimulatedUnit::Reply handle(quint8 cmd, const QByteArray &data);
    void writeLocked(quint32 address, const QByteArray &bytes);
    QByteArray readLocked(quint32 address, quint32 count) const;
    quint32 endOr(quint32 flashEnd) const { return flashEnd ? flashEnd : m_flashEnd; }
    void rewriteRecordSumLocked(quint32 recordAddress);

    std::weak_ptr<SimulatedUnit> m_unit;
    mutable QMutex m_mutex;
    const quint32 m_flashEnd;
    const int m_blockBytes;
    // Pages of kPageBytes by page number.
    QMap<quint32, QByteArray> m_pages;
    QList<Operation> m_operations;
    QList<QPair<quint32, quint32>> m_ranges;
    QStringList m_slips;
    bool m_reading = false;
    bool m_writing = false;
    bool m_addressSet = false;
    quint32 m_writeAddress = 0;
    int m_blockWrites = 0;
    int m_unplugAtBlock = 0;
    QMap<quint32, int> m_dropReads;
};
