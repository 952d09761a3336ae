// The flash file system transfer of the real worker against the simulated
// unit's flash.
#include "workerfixture.h"

#include "colour/flashfilesystem.h"
#include "sim/simflash.h"

namespace {

constexpr XmegaVer kNewFirmware{2, 40, 1};
constexpr quint32 kMiB = 1024 * 1024;
// The three flash ends are 0x2000000, 0x1000000 and 0x800000. The partition table takes the last
// 256 bytes below the end, and the directory of records starts 0x10000 below it.
constexpr quint32 kVornaEnd = 32 * kMiB;
constexpr quint32 kMicroEnd = 16 * kMiB;
constexpr quint32 kOldEnd = 8 * kMiB;
// Not a multiple of 256, so that padding shows: a file of this size takes 77 blocks of 256 bytes,
// which is 19712.
constexpr quint32 kLutBytes = 19652;
constexpr quint32 kLutFilesStart = 0x1000000;
constexpr DOSK_MODEL kLutModel = 2511;
constexpr DOSK_MODEL kMicroModel = 2541;
constexpr DOSK_MODEL kPresetModel = 2571;

// What is wrong with the flash or the replies in a row. The direct read tests and the service
// tests share these values but each has its own switch, so a new value needs a case in the switch
// of the test that uses it; otherwise it falls to the default and the flash stays intact.
enum class Scenario {
    Intact,
    ErasedTable,
    TableSumWrong,
    EmptyDirectory,
    RecordSumWrong,
    FileSumWrong,
    OffsetPastFilesArea,
    SizePastFilesArea,
    StartFails,
    TableIoError,
    TableShortTwice,
    BlockFailsOnce,
    ShortReplyOnce,
    RecordUnreadable,
    RecordUnreadableOnce,
    FileUnreadable,
};

// Sum of the data written by the 0x52 blocks from address on, up to the
// next 0x51.
quint32 bytesWrittenAt(const QList<SimFlash::Operation> &ops, quint32 address)
{
    // Replays the log as a small state machine: a 0x51 with the wanted address turns counting on,
    // a 0x51 with another address turns it off, and the 0x52 lengths between them are added up. If
    // the same address is set twice, both runs count.
    quint32 total = 0;
    bool inside = false;
    for (const SimFlash::Operation &op : ops) {
        if (op.cmd == 0x51)
            inside = op.address == address;
        else if (op.cmd == 0x52 && inside)
            total += op.length;
    }
    return total;
}

constexpr int kServiceWaitMs = 20000;

using Result = QPair<bool, quint64>;

// The worker on its thread against the unit of a fresh fixture, with the
// unit's flash.
struct ServiceUnit
{
    // Declared first because the spies below are built on its worker: members are built in this
    // order and destroyed in reverse, so the spies go before the worker does. They are also in
    // place before start() runs the thread, so no early signal is missed.
    RunningWorker run;
    SimFlash flash;
    DOSK_MODEL model;
    QSignalSpy finished{&run.worker, &DoskCommsThread::setFinished};
    QSignalSpy debug{&run.worker, &DoskCommsThread::sendDebugOutput};

    ServiceUnit(WorkerFixture *f, DOSK_MODEL m)
        : flash(f->unit, kVornaEnd)
        , model(m)
    {
        // The model makes up the leading digits of the serial number: 2511 gives 251100042.
        // start() then waits for the worker to report that same model.
        f->unit->setSerialNumber(quint32(m) * 100000u + 42u);
    }
    // True once the worker is connected, knows the model and has worked out a flash of 32 MiB. A
    // request posted earlier could meet a worker that does not know the flash size yet. The size
    // is fixed to kVornaEnd, so this helper suits models with that flash.
    bool start()
    {
        run.worker.startThread();
        return QTest::qWaitFor(
            [this] {
                return run.worker.isConnected() && run.worker.getDoskModelInfo().model == model
                       && run.worker.get_flash_memory_size() == kVornaEnd;
            },
            kServiceWaitMs);
    }
    // Turns the arguments of setFinished into pairs of success and request id, in the order the
    // worker reported them.
    QList<Result> results() const
    {
        QList<Result> out;
        for (const QList<QVariant> &args : finished)
            out.append({args.at(0).toBool(), args.at(1).toULongLong()});
        return out;
    }
    QStringList lines() const
    {
        QStringList out;
        for (const QList<QVariant> &args : debug)
            out.append(args.at(0).toString());
        return out;
    }
    quint64 pendingMask()
    {
        // The worker's thread changes the mask under this mutex. The lock is held until the return
        // value has been copied.
        QMutexLocker l(&run.worker.mutex);
        return run.worker.settingsRequestMask;
    }
};

} // namespace

// Lets the type travel in a QVariant, which the test data columns need. The macro has to stand at
// global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(XmegaVer)
Q_DECLARE_METATYPE(Result)

class TestFlashTransfer : public QObject
{
    Q_OBJECT

    std::unique_ptr<WorkerFixture> f;
    // Built on the unit of f, so it has to go before f does; both cleanup() and freshBus() keep
    // that order.
    std::unique_ptr<SimFlash> flash;
    std::unique_ptr<TestWorker> worker;

    // Gives the worker a new identity and the unit a new, matching flash. The flash size is not
    // passed to the worker: it has to follow from the identity, and the check catches a row that
    // pairs them wrongly. The micro model, for example, has 16 MiB with version 2.40.1 and 8 MiB
    // with 2.26.0.
    void setUnit(DOSK_MODEL model, quint32 flashEnd, XmegaVer version = kNewFirmware)
    {
        flash.reset(new SimFlash(f->unit, flashEnd));
        WorkerFixture::identify(*worker, DOSK_CONTROLLER_MK22_512KB, DOSK_FIRMWARE_FPGA_BB3, version, model);
        QCOMPARE(quint32(worker->get_flash_memory_size()), flashEnd);
    }

    // Every session the worker opened it closed, and nothing went out of order.
    void verifyClean()
    {
        // A slip is a flash command out of its session's order; the list is compared whole, so a
        // failure prints what went wrong.
        QCOMPARE(flash->slips(), QStringList());
        QCOMPARE(f->unit->protocolErrors(), QStringList());
    }

    // The service tests run their own worker on a bus nobody opened.
    void freshBus()
    {
        // From here on worker and flash are null, so setUnit() and verifyClean() cannot be used;
        // the service tests go through their ServiceUnit instead.
        worker.reset();
        flash.reset();
        // The old fixture uninstalls its clock and bus: gone before the new one.
        f.reset();
        f.reset(new WorkerFixture);
    }

private slots:
    void init()
    {
        f.reset(new WorkerFixture);
        worker.reset(new TestWorker);
        QVERIFY(!f->open(*worker).isNull());
        // The default for each row is a LUT model with 32 MiB. Tests that need another unit call
        // setUnit() again, which replaces this flash.
        setUnit(kLutModel, kVornaEnd);
    }
    void cleanup()
    {
        // The worker has the fixture's unit open and goes first. After a service test worker and
        // flash are already null and these resets do nothing; the ServiceUnit, a local of the
        // test, is gone by then as well.
        worker.reset();
        flash.reset();
        f.reset();
    }

    void readResults_data()
    {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<int>("result");
        // The number of files that were taken before the read stopped. Damage to record or file 1
        // leaves file 0 in filesData, hence the 1 in the rows that return -3.
        QTest::addColumn<int>("filesRead");
        const int failed = DoskCommsThread::kFlashTransferFailed;
        QTest::newRow("intact") << Scenario::Intact << 0 << 3;
        QTest::newRow("erased table") << Scenario::ErasedTable << -1 << 0;
        QTest::newRow("table sum wrong") << Scenario::TableSumWrong << -2 << 0;
        QTest::newRow("empty directory") << Scenario::EmptyDirectory << 0 << 0;
        QTest::newRow("record sum wrong") << Scenario::RecordSumWrong << -3 << 1;
        QTest::newRow("file sum wrong") << Scenario::FileSumWrong << -3 << 1;
        QTest::newRow("offset past the files area") << Scenario::OffsetPastFilesArea << -3 << 1;
        QTest::newRow("size past the files area") << Scenario::SizePastFilesArea << -3 << 1;
        // Transfer errors never read as a missing or damaged table.
        QTest::newRow("read start fails") << Scenario::StartFails << failed << 0;
        QTest::newRow("table read: I/O error") << Scenario::TableIoError << failed << 0;
        QTest::newRow("table read: short twice") << Scenario::TableShortTwice << failed << 0;
        // A block that fails is asked for again once, so a single fault goes unnoticed and the
        // rows that must fail need two.
        QTest::newRow("a block fails once") << Scenario::BlockFailsOnce << 0 << 3;
        QTest::newRow("a short reply once") << Scenario::ShortReplyOnce << 0 << 3;
        QTest::newRow("record unreadable") << Scenario::RecordUnreadable << -4 << 0;
        QTest::newRow("file unreadable") << Scenario::FileUnreadable << -4 << 2;
    }
    void readResults()
    {
        QFETCH(Scenario, scenario);
        QFETCH(int, result);
        QFETCH(int, filesRead);

        flashfilesystem built;
        SimFlash::buildLuts(built, kVornaEnd, kLutFilesStart, scenario == Scenario::EmptyDirectory ? 0 : 3, kLutBytes);
        flash->place(built);
        // Address of the first directory record; a read dropped there hits record 0, before any
        // file is taken.
        const quint32 directory = kVornaEnd - kDirectoryBelowFlashEnd;
        switch (scenario) {
        case Scenario::ErasedTable:
            flash->damage(SimFlash::Damage::ErasedTable);
            break;
        case Scenario::TableSumWrong:
            flash->damage(SimFlash::Damage::TableSumWrong);
            break;
        case Scenario::RecordSumWrong:
            flash->damage(SimFlash::Damage::RecordSumWrong, 1);
            break;
        case Scenario::FileSumWrong:
            flash->damage(SimFlash::Damage::FileSumWrong, 1);
            break;
        case Scenario::OffsetPastFilesArea:
            flash->damage(SimFlash::Damage::OffsetPastFilesArea, 1);
            break;
        case Scenario::SizePastFilesArea:
            flash->damage(SimFlash::Damage::SizePastFilesArea, 1);
            break;
        case Scenario::StartFails:
            f->unit->addFault(Fault::DropReply, 1, 0x54);
            break;
        case Scenario::TableIoError:
            // Each call queues one fault: the first spoils the read of the table block and the
            // second its repetition.
            f->unit->addFault(Fault::IoError, 1, 0x55);
            f->unit->addFault(Fault::IoError, 1, 0x55);
            break;
        case Scenario::TableShortTwice:
            f->unit->addFault(Fault::ShortReply, 2, 0x55);
            break;
        case Scenario::BlockFailsOnce:
            f->unit->addFault(Fault::DropReply, 1, 0x55);
            break;
        case Scenario::ShortReplyOnce:
            f->unit->addFault(Fault::ShortReply, 1, 0x55);
            break;
        case Scenario::RecordUnreadable:
            flash->dropReadAt(directory, 2);
            break;
        case Scenario::FileUnreadable:
            // Record offsets count from the start of the files area. This is the third file, so
            // files 0 and 1 have been read when both tries fail.
            flash->dropReadAt(kLutFilesStart + built.directoryRecords.at(2).offset, 2);
            break;
        default:
            break;
        }

        flashfilesystem fs;
        QCOMPARE(worker->dude_read_flash_filesystem(&fs, false), result);
        // The finish command closes the read on every row, even when the start got no answer.
        QCOMPARE(f->unit->commandIds().last(), quint8(0x56));
        verifyClean();
        QByteArray expectedFiles;
        // Files stand in filesData end to end without the padding they have in flash: three of
        // them make 58956 bytes, not 59136.
        for (int i = 0; i < filesRead; ++i)
            expectedFiles.append(reinterpret_cast<const char *>(built.lutPresets.at(i).data), int(kLutBytes));
        QCOMPARE(fs.filesData, expectedFiles);
        if (result == 0)
            QCOMPARE(fs.directoryTable, built.directoryTable);
    }

    void startAddressFromTable()
    {
        flashfilesystem built;
        SimFlash::buildLuts(built, kVornaEnd, kLutFilesStart, 0, kLutBytes);
        flash->place(built);
        // The table holds the upper two bytes of the start address, high byte first, so 01 C0
        // reads as 0x01C00000 and a start address is a multiple of 0x10000.
        flash->setTableStartBytes(0x01, 0xC0);
        flashfilesystem fs;
        QCOMPARE(worker->dude_read_flash_filesystem(&fs, false), 0);
        QCOMPARE(fs.startAddress, quint32(0x01C00000));
        QVERIFY(fs.directoryTable.isEmpty());
        QVERIFY(fs.filesData.isEmpty());
    }

    // Type-2 records carry no file and are taken without their sums checked.
    void recordLimit_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<quint32>("flashEnd");
        QTest::addColumn<int>("limit");
        QTest::newRow("Vorna unit") << int(kLutModel) << kVornaEnd << 30;
        QTest::newRow("micro-flash unit") << int(kMicroModel) << kMicroEnd << 16;
    }
    void recordLimit()
    {
        QFETCH(int, model);
        QFETCH(quint32, flashEnd);
        QFETCH(int, limit);
        setUnit(DOSK_MODEL(model), flashEnd);
        // One record more than the larger limit of 30, so on both units the limit ends the read
        // and not the end of the directory.
        QList<QPair<QString, int>> presets;
        for (int i = 0; i < 31; ++i)
            presets.append({QStringLiteral("P%1").arg(i), 5850 + i});
        flashfilesystem built;
        SimFlash::buildFreqPresets(built, flashEnd, presets);
        flash->place(built);
        for (int i = 0; i < 31; ++i)
            flash->damage(SimFlash::Damage::RecordSumWrong, i);
        flashfilesystem fs;
        QCOMPARE(worker->dude_read_flash_filesystem(&fs, false), 0);
        // Records beyond the limit are left out without an error: 30 records of 64 bytes give 1920
        // bytes, 16 give 1024.
        QCOMPARE(fs.directoryTable.size(), limit * kDirectoryRecordBytes);
        // The first record past the limit must not even be asked for, which the returned table
        // alone could not show.
        const quint32 beyond = flashEnd - kDirectoryBelowFlashEnd + quint32(limit * kDirectoryRecordBytes);
        for (const SimFlash::Operation &op : flash->operations())
            QVERIFY(op.cmd != 0x55 || op.address != beyond);
        verifyClean();
    }

    // A micro unit whose flash grew keeps its presets at the top of 8 MiB
    // until the first read moves them.
    void oldLayoutMove()
    {
        setUnit(kMicroModel, kMicroEnd);
        flashfilesystem built;
        SimFlash::buildLuts(built, kOldEnd, 0x320000, 3, kLutBytes);
        // The first record's file lies furthest up: the move must not
        // allocate from the last record's end.
        std::swap(built.directoryRecords[0], built.directoryRecords[2]);
        std::swap(built.lutPresets[0], built.lutPresets[2]);
        built.generateFlashFilesystemArrays();
        flash->place(built, kOldEnd);

        flashfilesystem fs;
        // The first read moves the presets and then returns -4, the same result as for an
        // unreadable record. The settings service answers that result with one more read, which
        // finds the new layout.
        QCOMPARE(worker->dude_read_flash_filesystem(&fs, false), -4);
        // The end of the highest file: its offset plus 19652 bytes rounded up to 19712. After the
        // swap that file belongs to record 0, so taking the last record's end would give a lower
        // address.
        const quint32 furthest = built.directoryRecords.at(0).offset + ((kLutBytes + 256) & ~255u);
        QCOMPARE(fs.currentAddress, 0x320000 + furthest);
        // One write session in all. Its start is the old files area, and its end is rounded down
        // to a multiple of 0x10000.
        QCOMPARE(flash->writeRanges(), (QList<QPair<quint32, quint32>>{{0x320000, (0x320000 + furthest) & 0xFFFF0000}}));
        verifyClean();

        flashfilesystem again;
        QCOMPARE(worker->dude_read_flash_filesystem(&again, false), 0);
        QCOMPARE(again.directoryTable, built.directoryTable);
        QCOMPARE(again.filesData, built.filesData);
        // The files keep their address; it is the tables that now stand below the 16 MiB end.
        QCOMPARE(again.startAddress, quint32(0x320000));
        // First byte of the partition table at its new place, the last 256 bytes of the grown
        // flash.
        QCOMPARE(flash->read(kMicroEnd - 256, 1), QByteArray(1, char(0xAA)));
        verifyClean();
    }

    void oldLayoutOnlyOnGrownMicroUnits_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<quint32>("flashEnd");
        QTest::addColumn<XmegaVer>("version");
        // With this version the worker still counts 8 MiB, so the old end is the unit's own end
        // and there is nothing to move.
        QTest::newRow("micro before 2.26.1") << int(kMicroModel) << kOldEnd << XmegaVer{2, 26, 0};
        QTest::newRow("Vorna unit") << int(kLutModel) << kVornaEnd << kNewFirmware;
    }
    void oldLayoutOnlyOnGrownMicroUnits()
    {
        QFETCH(int, model);
        QFETCH(quint32, flashEnd);
        QFETCH(XmegaVer, version);
        setUnit(DOSK_MODEL(model), flashEnd, version);
        flashfilesystem built;
        SimFlash::buildLuts(built, kOldEnd, 0x320000, 1, kLutBytes);
        // The Vorna unit gets a valid old layout at 8 MiB, which the read must ignore. For the
        // micro unit a layout there would simply be its current one, so its table is erased
        // instead.
        if (flashEnd != kOldEnd)
            flash->place(built, kOldEnd);
        else
            flash->damage(SimFlash::Damage::ErasedTable);
        flashfilesystem fs;
        QCOMPARE(worker->dude_read_flash_filesystem(&fs, false), -1);
        QVERIFY(flash->writeRanges().isEmpty());
    }

    void writeRange_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("files");
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("end");
        // Three files of 19712 bytes end at 0x100E700. Rounded down as in the row below, that is
        // 0x1000000, so start and end of the range are equal.
        const quint32 threeFiles = kLutFilesStart + 3 * ((kLutBytes + 256) & ~255u);
        // The range is 0x1FF0000 to 0x1FF0300, 768 bytes at the start of the directory, and its
        // end is not rounded to 0x10000.
        QTest::newRow("frequency-preset model") << int(kPresetModel) << 0 << kVornaEnd - 0x10000 << kVornaEnd - 0xFD00;
        QTest::newRow("LUT model with files") << int(kLutModel) << 3 << kLutFilesStart << (threeFiles & 0xFFFF0000);
        // With no file to give an end, the range runs up to the end of the flash.
        QTest::newRow("LUT model, no file allocated") << int(kLutModel) << 0 << kLutFilesStart << kVornaEnd;
    }
    void writeRange()
    {
        QFETCH(int, model);
        QFETCH(int, files);
        QFETCH(quint32, start);
        QFETCH(quint32, end);
        setUnit(DOSK_MODEL(model), kVornaEnd);
        flashfilesystem fs;
        SimFlash::buildLuts(fs, kVornaEnd, kLutFilesStart, files, kLutBytes);
        QCOMPARE(worker->dude_write_flash_filesystem(&fs), 0);
        QCOMPARE(flash->writeRanges(), (QList<QPair<quint32, quint32>>{{start, end}}));
        // buildLuts() set the start to kLutFilesStart. For this model the write replaces it in the
        // caller's structure and leaves the two ends of the range there.
        if (model == kPresetModel) {
            QCOMPARE(fs.startAddress, kVornaEnd - 0x10000);
            QCOMPARE(fs.currentAddress, kVornaEnd - 0x10000);
            QCOMPARE(fs.flashSize, kVornaEnd - 0xFD00);
        }
        QCOMPARE(flash->commandIds().last(), quint8(0x53));
        verifyClean();
    }

    // Write, then read back what was written.
    void writeThenRead()
    {
        flashfilesystem fs;
        SimFlash::buildLuts(fs, kVornaEnd, kLutFilesStart, 3, kLutBytes);
        // Copied before the write, because the write pads fs.directoryTable in place from 192 to
        // 256 bytes.
        const QByteArray directory = fs.directoryTable;
        QCOMPARE(worker->dude_write_flash_filesystem(&fs), 0);
        // Three records of 64 bytes go out as one 256-byte block of the table.
        QCOMPARE(fs.directoryTable, directory + QByteArray(256 - 3 * 64, char(0xFF)));
        const QList<SimFlash::Operation> ops = flash->operations();
        // The directory block comes first, then the partition table in the last 256 bytes, then
        // each file with its 19652 bytes filled up to whole blocks.
        QCOMPARE(bytesWrittenAt(ops, kVornaEnd - 0x10000), 256u);
        QCOMPARE(bytesWrittenAt(ops, kVornaEnd - 256), 256u);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(bytesWrittenAt(ops, kLutFilesStart + fs.directoryRecords.at(i).offset), 19712u);
        verifyClean();

        flashfilesystem back;
        QCOMPARE(worker->dude_read_flash_filesystem(&back, false), 0);
        // The 64 bytes of 0xFF behind the third record are padding and do not come back as a
        // record.
        QCOMPARE(back.directoryTable, directory);
        QCOMPARE(back.filesData, fs.filesData);
        QCOMPARE(back.partitionTable, fs.partitionTable);
        verifyClean();
    }

    void emptyDirectoryCoversOldRecords()
    {
        flashfilesystem old;
        SimFlash::buildLuts(old, kVornaEnd, kLutFilesStart, 2, 256);
        flash->place(old);
        flashfilesystem fs;
        SimFlash::buildLuts(fs, kVornaEnd, kLutFilesStart, 0, 0);
        QCOMPARE(worker->dude_write_flash_filesystem(&fs), 0);
        // An empty directory still goes out as one block of 0xFF. Without it the two old records
        // would stay in flash and the next read would take them as current.
        QCOMPARE(flash->read(kVornaEnd - 0x10000, 256), QByteArray(256, char(0xFF)));
        flashfilesystem back;
        QCOMPARE(worker->dude_read_flash_filesystem(&back, false), 0);
        QVERIFY(back.directoryTable.isEmpty());
    }

    // A record whose preset is missing ends the files.
    void recordWithoutPreset()
    {
        flashfilesystem fs;
        SimFlash::buildLuts(fs, kVornaEnd, kLutFilesStart, 3, kLutBytes);
        // Three records now face two presets. The write still returns 0; the third file just gets
        // no block.
        fs.lutPresets.removeLast();
        QCOMPARE(worker->dude_write_flash_filesystem(&fs), 0);
        const QList<SimFlash::Operation> ops = flash->operations();
        QCOMPARE(bytesWrittenAt(ops, kLutFilesStart + fs.directoryRecords.at(1).offset), 19712u);
        QCOMPARE(bytesWrittenAt(ops, kLutFilesStart + fs.directoryRecords.at(2).offset), 0u);
        verifyClean();
    }

    // The finish command goes out on every path, after a failed start too.
    void writeFailures_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<int>("result");
        QTest::newRow("write start unanswered") << Fault::DropReply << 0x50 << int(UsbError::Timeout);
        QTest::newRow("table address: I/O error") << Fault::IoError << 0x51 << int(UsbError::Io);
        QTest::newRow("table block unanswered") << Fault::DropReply << 0x52 << int(UsbError::Timeout);
    }
    void writeFailures()
    {
        QFETCH(Fault, fault);
        QFETCH(int, cmd);
        QFETCH(int, result);
        flashfilesystem fs;
        SimFlash::buildLuts(fs, kVornaEnd, kLutFilesStart, 2, kLutBytes);
        // One fault is enough here: unlike a read, a failed write command is not sent again.
        f->unit->addFault(fault, 1, cmd);
        QCOMPARE(worker->dude_write_flash_filesystem(&fs), result);
        QCOMPARE(flash->commandIds().last(), quint8(0x53));
        // With the block fault a single 0x52 goes out, so neither a repetition nor a later block
        // follows it. The other two rows fail before the first block.
        QCOMPARE(flash->commandIds().count(0x52), cmd == 0x52 ? 1 : 0);
        verifyClean();
    }

    void unplugDuringTheFiles()
    {
        flashfilesystem fs;
        SimFlash::buildLuts(fs, kVornaEnd, kLutFilesStart, 2, kLutBytes);
        flash->unplugAtBlockWrite(20);
        QCOMPARE(worker->dude_write_flash_filesystem(&fs), int(UsbError::NoDevice));
        // The cable goes at the 20th block, which is not logged, and no further block is sent
        // after it.
        QCOMPARE(flash->commandIds().count(0x52), 19);
    }

    // ---- through the settings service of the running worker

    void serviceReadIds_data()
    {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<bool>("succeeded");
        // A failed read reports its cause through the id: the results -1, -2 and -3 of the direct
        // read each have their own, while transfer errors keep the plain read id with false.
        QTest::addColumn<quint64>("id");
        QTest::addColumn<int>("readStarts");
        QTest::newRow("read") << Scenario::Intact << true << quint64(SETTINGS_REQUEST_READ_FLASH_FS) << 1;
        QTest::newRow("no partition table") << Scenario::ErasedTable << false
                                            << quint64(SETTINGS_REQUEST_FLASH_FS_NO_PARTITION) << 1;
        QTest::newRow("table sum wrong") << Scenario::TableSumWrong << false
                                         << quint64(SETTINGS_REQUEST_FLASH_FS_PARTITION_CRC) << 1;
        QTest::newRow("record damaged") << Scenario::RecordSumWrong << false
                                        << quint64(SETTINGS_REQUEST_FLASH_FS_RECORD_CRC) << 1;
        // Never "no partition table", so the window formats nothing away.
        QTest::newRow("table read: I/O error") << Scenario::TableIoError << false
                                               << quint64(SETTINGS_REQUEST_READ_FLASH_FS) << 1;
        // Read again once, then given up.
        QTest::newRow("record unreadable twice") << Scenario::RecordUnreadable << false
                                                 << quint64(SETTINGS_REQUEST_READ_FLASH_FS) << 2;
        QTest::newRow("record unreadable once") << Scenario::RecordUnreadableOnce << true
                                                << quint64(SETTINGS_REQUEST_READ_FLASH_FS) << 2;
    }
    void serviceReadIds()
    {
        QFETCH(Scenario, scenario);
        QFETCH(bool, succeeded);
        QFETCH(quint64, id);
        QFETCH(int, readStarts);
        // Has to come before the ServiceUnit, which takes its unit from the new fixture.
        freshBus();
        ServiceUnit s(f.get(), kLutModel);
        flashfilesystem built;
        SimFlash::buildLuts(built, kVornaEnd, kLutFilesStart, 2, kLutBytes);
        s.flash.place(built);
        const quint32 directory = kVornaEnd - kDirectoryBelowFlashEnd;
        switch (scenario) {
        case Scenario::ErasedTable:
            s.flash.damage(SimFlash::Damage::ErasedTable);
            break;
        case Scenario::TableSumWrong:
            s.flash.damage(SimFlash::Damage::TableSumWrong);
            break;
        case Scenario::RecordSumWrong:
            s.flash.damage(SimFlash::Damage::RecordSumWrong, 1);
            break;
        case Scenario::TableIoError:
            f->unit->addFault(Fault::IoError, 2, 0x55);
            break;
        case Scenario::RecordUnreadable:
            // Two tries in each of the two reads make four dropped replies; with the two of the
            // next case the second read succeeds.
            s.flash.dropReadAt(directory, 4);
            break;
        case Scenario::RecordUnreadableOnce:
            s.flash.dropReadAt(directory, 2);
            break;
        default:
            break;
        }
        // Flash contents and faults are set up before the thread starts, so the worker cannot run
        // ahead of them.
        QVERIFY(s.start());
        flashfilesystem fs;
        // The read has to replace what the caller's structure held before; the comparison at the
        // end would catch leftovers.
        fs.directoryTable = QByteArray("stale");
        // The worker fills fs through this pointer on its own thread, so fs is looked at after the
        // result has arrived.
        s.run.worker.flashFilesystemPtr = &fs;
        s.run.worker.readFPGAFilesystem();
        QTRY_COMPARE_WITH_TIMEOUT(s.results().size(), 1, kServiceWaitMs);
        QCOMPARE(s.results().first(), Result(succeeded, id));
        QCOMPARE(s.flash.commandIds().count(0x54), readStarts);
        QCOMPARE(s.lines().count(QStringLiteral("Upgrade Status - Reading Flash Filesystem\n")), readStarts);
        if (succeeded)
            QCOMPARE(fs.directoryTable, built.directoryTable);
        QCOMPARE(s.pendingMask(), quint64(0));
    }

    // A read and a write pending together: the read first; a failed read
    // takes the write with it.
    void serviceReadAndWrite_data()
    {
        QTest::addColumn<bool>("readFails");
        QTest::newRow("both served") << false;
        QTest::newRow("failed read clears the write") << true;
    }
    void serviceReadAndWrite()
    {
        QFETCH(bool, readFails);
        freshBus();
        ServiceUnit s(f.get(), kLutModel);
        flashfilesystem built;
        SimFlash::buildLuts(built, kVornaEnd, kLutFilesStart, 1, kLutBytes);
        s.flash.place(built);
        if (readFails)
            s.flash.damage(SimFlash::Damage::ErasedTable);
        QVERIFY(s.start());
        flashfilesystem fs;
        SimFlash::buildLuts(fs, kVornaEnd, kLutFilesStart, 1, kLutBytes);
        // Both bits are posted in one call, so the two requests are pending together and the
        // service has to choose the order.
        s.run.worker.postSettings(SETTINGS_REQUEST_WRITE_FLASH_FS | SETTINGS_REQUEST_READ_FLASH_FS,
                                  [&] { s.run.worker.flashFilesystemPtr = &fs; });
        if (readFails) {
            QTRY_COMPARE_WITH_TIMEOUT(s.results().size(), 1, kServiceWaitMs);
            // One result stands for both requests: the write that was dropped gets no report of
            // its own.
            QCOMPARE(s.results(), (QList<Result>{{false, SETTINGS_REQUEST_FLASH_FS_NO_PARTITION}}));
            QVERIFY(!s.flash.commandIds().contains(0x50));
            QVERIFY(!s.lines().contains(QStringLiteral("Upgrade Status - Writing Flash Filesystem\n")));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(s.results().size(), 2, kServiceWaitMs);
            QCOMPARE(s.results(), (QList<Result>{{true, SETTINGS_REQUEST_READ_FLASH_FS},
                                                 {true, SETTINGS_REQUEST_WRITE_FLASH_FS}}));
            const QList<quint8> ids = s.flash.commandIds();
            // The read session is finished before the write session starts; the two must not
            // overlap on the unit.
            QVERIFY(ids.indexOf(0x56) < ids.indexOf(0x50));
            QVERIFY(s.lines().contains(QStringLiteral("Upgrade Status - Writing Flash Filesystem\n")));
        }
        // Holds after the failed read too, so the dropped write does not stay pending and run
        // later.
        QCOMPARE(s.pendingMask(), quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestFlashTransfer)
#include "tst_flashtransfer.moc"
