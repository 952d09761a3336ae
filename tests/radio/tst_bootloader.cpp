// The bootloader worker and command set against the fake radio in its
// bootloader mode: acknowledges, operation status, data both ways, flash
// fragments with verification, erase, boot sources, quick burn and the
// flash lookup table.
#include "radiofixture.h"

#include <QtTest>

namespace {

// Copies the engine's array into a Qt one, so QCOMPARE can compare it and the result does not
// depend on the source's lifetime.
QByteArray bytesOf(const ByteArray &array)
{
    return QByteArray(reinterpret_cast<const char *>(array.GetData()), int(array.GetSize()));
}

// Keeps the order of sending, so index i of the result is the i-th such packet. A negative command
// matches any command; otherwise type and command must both agree.
QList<FakeRadio::BootPacket> ofType(const QList<FakeRadio::BootPacket> &packets, uint8_t type, int command = -1)
{
    QList<FakeRadio::BootPacket> found;
    for (const FakeRadio::BootPacket &p : packets)
        if (p.type == type && (command < 0 || p.command == command))
            found.append(p);
    return found;
}

// Reads the packet number from bytes 3 and 4, low byte first: 01 02 gives 0x0201. The packet must
// have at least five bytes. The uint8_t casts keep a char above 0x7F from being sign-extended into
// the high byte.
uint16_t numberOf(const FakeRadio::BootPacket &packet)
{
    return uint16_t(uint8_t(packet.bytes[3]) | uint8_t(packet.bytes[4]) << 8);
}

// Reads four bytes, low byte first: 00 04 02 00 gives 0x20400. Each byte is widened to uint32_t
// before it is shifted, because shifting a promoted int by 24 could reach the sign bit. The caller
// must make sure that offset + 3 lies inside the array.
uint32_t le32At(const QByteArray &bytes, int offset)
{
    return uint32_t(uint8_t(bytes[offset])) | uint32_t(uint8_t(bytes[offset + 1])) << 8
           | uint32_t(uint8_t(bytes[offset + 2])) << 16 | uint32_t(uint8_t(bytes[offset + 3])) << 24;
}

} // namespace

Q_DECLARE_METATYPE(FakeRadio::Fault)

class TestBootloader : public QObject
{
    Q_OBJECT

private slots:
    // Faults are passed as int so that -1 can stand for an undisturbed exchange, which a Fault
    // value could not express.
    void acknowledges_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("result");
        QTest::newRow("ack") << -1 << int(ABL_OK);
        QTest::newRow("nack") << int(FakeRadio::Fault::NackPacket) << int(ABL_FAILED);
        QTest::newRow("no ack") << int(FakeRadio::Fault::NoAck) << int(ABL_TIMEOUT);
        // A command answer in the way is neither an acknowledge nor a NACK.
        QTest::newRow("stray answer, then ack") << int(FakeRadio::Fault::StrayAnswer) << int(ABL_OK);
        QTest::newRow("short write") << int(FakeRadio::Fault::ShortWrite) << int(ABL_WRITE_FAILED);
    }
    void acknowledges()
    {
        QFETCH(int, fault);
        QFETCH(int, result);
        BootloaderFixture f;
        if (fault >= 0)
            f.radio.inject(FakeRadio::Fault(fault));
        QCOMPARE(f.api.Ping(), result);
        // The second Ping meets no fault. It shows that a refused, unanswered or partly written
        // packet leaves nothing behind that spoils the next exchange.
        QCOMPARE(f.api.Ping(), int(ABL_OK));
    }

    // Here the command has been accepted, and what varies is the status the radio reports
    // afterwards: good, bad or absent.
    void operationStatus_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("result");
        QTest::newRow("good") << -1 << int(ABL_OK);
        QTest::newRow("bad status") << int(FakeRadio::Fault::BadStatus) << int(ABL_FAILED);
        QTest::newRow("no status") << int(FakeRadio::Fault::NoStatus) << int(ABL_TIMEOUT);
    }
    void operationStatus()
    {
        QFETCH(int, fault);
        QFETCH(int, result);
        BootloaderFixture f;
        if (fault >= 0)
            f.radio.inject(FakeRadio::Fault(fault));
        QCOMPARE(f.api.SetUpgradeState(UPGRADE_STATE_STARTED), result);
        // Lets the radio finish handling what was written before its packet log is counted.
        f.radio.waitIdle();
        // A status that arrived is acknowledged whatever it says.
        const int acks = ofType(f.radio.bootPackets(), 0x10, 4098).size();
        QCOMPARE(acks, fault == int(FakeRadio::Fault::NoStatus) ? 0 : 1);
    }

    void writeDataSlices_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("slices");
        // A data packet holds at most 57 bytes, so 1024 bytes need 17 full packets (969 bytes) and
        // one of 55.
        QList<int> big;
        for (int i = 0; i < 17; ++i)
            big << 57;
        big << 55;
        QTest::newRow("1024") << 1024 << big;
        // An empty buffer still sends one data packet, of length 0. It must not be skipped.
        QTest::newRow("empty") << 0 << QList<int>{0};
    }
    void writeDataSlices()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, slices);
        BootloaderFixture f;
        const QByteArray data = patternBytes(size);
        ByteArray buffer(f.memory, reinterpret_cast<const u8 *>(data.constData()), size_t(size));
        QCOMPARE(f.bootloader.WriteData(buffer), int(ABL_OK));
        const QList<FakeRadio::BootPacket> packets = f.radio.bootPackets();
        const QList<FakeRadio::BootPacket> writes = ofType(packets, 0x01, 10);
        QCOMPARE(writes.size(), 1);
        // The total size is announced at offset 3 of the write command, before any data packet is
        // sent.
        QCOMPARE(int(le32At(writes[0].bytes, 3)), size);
        const QList<FakeRadio::BootPacket> data_ = ofType(packets, 0x04, 10);
        QCOMPARE(data_.size(), slices.size());
        for (int i = 0; i < slices.size(); ++i) {
            // Packet numbers start at 1, not 0, and rise by one without gaps. Byte 5 holds the
            // length of the slice.
            QCOMPARE(int(numberOf(data_[i])), i + 1);
            QCOMPARE(int(uint8_t(data_[i].bytes[5])), slices[i]);
        }
    }

    // This read has no operation status to wait for: the single data packet, number 1, is
    // acknowledged and the call is finished.
    void readDataWithoutStatus()
    {
        BootloaderFixture f;
        BasicInformation info;
        QCOMPARE(f.api.GetBasicInformation(info), int(ABL_OK));
        QCOMPARE(info.flag, 1u);
        QCOMPARE(info.deviceType, 1u);
        QCOMPARE(info.value, 0x12345678u);
        const QList<FakeRadio::BootPacket> acks = ofType(f.radio.bootPackets(), 0x10, 3);
        QCOMPARE(acks.size(), 1);
        QCOMPARE(int(numberOf(acks[0])), 1);

        // The transfer itself still works; only the content changes. A 3 in element 0 must make
        // the call fail, so the answer is checked and not just copied out.
        f.radio.basicInformation[0] = 3;
        QCOMPARE(f.api.GetBasicInformation(info), int(ABL_FAILED));
    }

    void repeatedDataPacketIsTakenOnce()
    {
        BootloaderFixture f;
        const QByteArray stored = patternBytes(300, 4);
        f.radio.setFlash(0x1000, stored);
        // Two of the data packets arrive twice. A repeat has to be recognised and dropped, or its
        // bytes would be appended again and the output would no longer equal the stored 300 bytes.
        f.radio.inject(FakeRadio::Fault::RepeatDataPacket, 2);
        ByteArray out(f.memory);
        QCOMPARE(f.api.ReadFragment(0x1000, 300, out), int(ABL_OK));
        QCOMPARE(bytesOf(out), stored);
        // Every packet, the repeats included, was acknowledged.
        const int packets = (300 + 56) / 57;
        QCOMPARE(ofType(f.radio.bootPackets(), 0x10, 16).size(), packets + 2);
    }

    // Both ways of verifying must behave alike: one mismatch is repaired by writing the block
    // again, while a third mismatch in a row gives up with ABL_FAILED.
    void fragmentWrittenAndVerified_data()
    {
        QTest::addColumn<bool>("checksum");
        QTest::addColumn<int>("mismatches");
        QTest::addColumn<int>("result");
        QTest::newRow("checksum") << true << 0 << int(ABL_OK);
        QTest::newRow("read back") << false << 0 << int(ABL_OK);
        QTest::newRow("checksum, one mismatch retried") << true << 1 << int(ABL_OK);
        QTest::newRow("read back, one mismatch retried") << false << 1 << int(ABL_OK);
        QTest::newRow("checksum, three mismatches") << true << 3 << int(ABL_FAILED);
        QTest::newRow("read back, three mismatches") << false << 3 << int(ABL_FAILED);
    }
    void fragmentWrittenAndVerified()
    {
        QFETCH(bool, checksum);
        QFETCH(int, mismatches);
        QFETCH(int, result);
        BootloaderFixture f;
        // Decides how each block is verified: by the radio's checksum, or by reading the bytes
        // back when the radio offers none.
        f.radio.checksumSupported = checksum;
        MemoryImage image{patternBytes(2500, 7)};
        BufferedReader reader(MemoryImage::Read, &image);
        if (mismatches)
            f.radio.inject(FakeRadio::Fault::VerifyMismatch, mismatches);
        QCOMPARE(f.api.WriteFragment(0x20000, 2500, reader, false), result);
        if (result == ABL_OK)
            QCOMPARE(f.radio.flash(0x20000, 2500), image.bytes);
        QList<uint32_t> configured;
        QList<uint32_t> sizes;
        // These packets carry the flash address at offset 4 and the block length at offset 8, so
        // the list shows each attempt to write a block, retries included.
        for (const FakeRadio::BootPacket &p : ofType(f.radio.bootPackets(), 0x02, 9)) {
            configured << le32At(p.bytes, 4);
            sizes << le32At(p.bytes, 8);
        }
        if (mismatches == 0) {
            // 2500 bytes split into 1024, 1024 and 452, each block starting 0x400 after the one
            // before.
            QCOMPARE(configured, (QList<uint32_t>{0x20000, 0x20400, 0x20800}));
            QCOMPARE(sizes, (QList<uint32_t>{1024, 1024, 452}));
        } else if (mismatches == 3) {
            // The same address three times: a failed block is tried again in place, and the blocks
            // after it are never started.
            QCOMPARE(configured, (QList<uint32_t>{0x20000, 0x20000, 0x20000}));
        }
    }

    // The radio's checksum covers whole words only; the 1 to 3 bytes after
    // them are verified by reading them back.
    void fragmentTailsAreVerified_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("mismatches");
        QTest::addColumn<int>("result");
        // 6 bytes are one word and a tail of 2; 3 bytes are all tail with no word to sum; 1021
        // bytes are 255 words and a tail of 1; 1024 bytes leave no tail.
        QTest::newRow("tail of 2, one mismatch retried") << 6 << 1 << int(ABL_OK);
        QTest::newRow("tail of 2, three mismatches") << 6 << 3 << int(ABL_FAILED);
        QTest::newRow("3 bytes, three mismatches") << 3 << 3 << int(ABL_FAILED);
        QTest::newRow("tail of 1, one mismatch retried") << 1021 << 1 << int(ABL_OK);
        QTest::newRow("whole words, one mismatch retried") << 1024 << 1 << int(ABL_OK);
    }
    void fragmentTailsAreVerified()
    {
        QFETCH(int, size);
        QFETCH(int, mismatches);
        QFETCH(int, result);
        BootloaderFixture f;
        MemoryImage image{patternBytes(size, 5)};
        BufferedReader reader(MemoryImage::Read, &image);
        // Disturbs the tail check, which a checksum over whole words would not notice. The retry
        // limit is the same as for other mismatches.
        f.radio.inject(FakeRadio::Fault::TailMismatch, mismatches);
        QCOMPARE(f.api.WriteFragment(0x30000, size_t(size), reader, false), result);
        if (result == ABL_OK)
            QCOMPARE(f.radio.flash(0x30000, size), image.bytes);
    }

    void allocationFailureIsReportedNeverTakenForSuccess()
    {
        const QByteArray data = patternBytes(200, 3);
        // Run -1 refuses nothing and counts the allocations; each later run
        // refuses the next one of them. A refusal may fail an operation but
        // never lets one succeed with other bytes than the image's.
        int allocations = 0;
        // The bound is still 0 when the loop starts, so run -1 always happens and sets it. Runs 0
        // to allocations - 1 then refuse one allocation each.
        for (int failAt = -1; failAt < allocations; ++failAt) {
            // Declared outside the inner block so that it outlives the fixture using it, and the
            // count below is read after the fixture has been destroyed.
            FailOnceMemory memory(failAt);
            {
                BootloaderFixture f(false, &memory);
                // Reading back also needs buffers for the received data, so this way of verifying
                // puts more allocations within reach of the test.
                f.radio.checksumSupported = false;
                writeLookupTable(f.radio, {{9, 0x100000, 0x8000}});
                MemoryImage image{data};
                BufferedReader reader(MemoryImage::Read, &image);
                const int written = f.api.WriteFragment(0x20000, size_t(data.size()), reader, false);
                ByteArray out(f.allocator);
                const int read = f.api.ReadFragment(0x20000, size_t(data.size()), out);
                const int table = f.lookup.ReadTableFromDevice();
                u32 address = 0, size = 0;
                // If the table could not be read, its error is passed on and the lookup is not
                // tried.
                const int found = table == ABL_OK ? f.lookup.GetFlashLookupInfo(FLASH_LOOKUP_TYPE_APPLICATION, address, size) : table;
                // Without a refusal each operation must succeed; otherwise the conditional checks
                // below could pass without testing anything.
                if (failAt < 0) {
                    QCOMPARE(written, int(ABL_OK));
                    QCOMPARE(read, int(ABL_OK));
                    QCOMPARE(found, int(ABL_OK));
                }
                if (written == ABL_OK)
                    QCOMPARE(f.radio.flash(0x20000, data.size()), data);
                // The read is compared only if the write succeeded too, since after a failed write
                // the flash may rightly hold other bytes.
                if (read == ABL_OK && written == ABL_OK)
                    QCOMPARE(bytesOf(out), data);
                if (found == ABL_OK)
                    QVERIFY(address == 0x100000 && size == 0x8000);
            }
            if (failAt < 0)
                allocations = memory.allocations();
        }
        // Guards against an empty test: if the allocations no longer went through this memory, the
        // loop would end after the first run and prove nothing.
        QVERIFY(allocations > 5);
    }

    void checksumCountsWholeWordsOnly()
    {
        // One word of value 1 and two tail bytes. The tail is left out, so the sum is 1; with a
        // size of 3 there is no whole word and the sum is 0.
        const u8 six[6] = {1, 0, 0, 0, 0xFF, 0xFF};
        QCOMPARE(FirmwareUpgradeApi::WordSum(six, 6), 1u);
        QCOMPARE(FirmwareUpgradeApi::WordSum(six, 3), 0u);
        // The sum wraps at 32 bits: 0xFFFFFFFF + 2 leaves 1.
        const u8 wrap[8] = {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0};
        QCOMPARE(FirmwareUpgradeApi::WordSum(wrap, 8), 1u);
    }

    void eraseAndBootSources()
    {
        BootloaderFixture f;
        f.radio.setFlash(0x10000, QByteArray(16, 0x00));
        f.radio.setFlash(0x20000, QByteArray(16, 0x00));
        f.radio.setFlash(0x30000, QByteArray(16, 0x00));
        // The second argument is a size. From 0x10000 it reaches 0x28000, one and a half sectors
        // of 0x10000, and is rounded up to two. The data at 0x30000 must survive.
        QCOMPARE(f.api.EraseFlash(0x10000, 0x18000), int(ABL_OK));
        QCOMPARE(f.radio.erasedSectors(), (QList<uint32_t>{0x10000, 0x20000}));
        QCOMPARE(f.radio.flash(0x10000, 16), QByteArray(16, char(0xFF)));
        QCOMPARE(f.radio.flash(0x30000, 16), QByteArray(16, 0x00));
        // A size of 0 succeeds without erasing a sector; the count of 3 further down would show an
        // extra one.
        QCOMPARE(f.api.EraseFlash(0, 0), int(ABL_OK));

        f.radio.inject(FakeRadio::Fault::BadStatus);
        QCOMPARE(f.api.EraseFlash(0x40000, 0x20000), int(ABL_FAILED));
        // Two sectors were asked for, but the first one reports a bad status and the second is not
        // tried: 2 earlier erases plus 1 make 3.
        QCOMPARE(f.radio.erasedSectors().size(), 3);

        QCOMPARE(f.api.SetAppBootSource(1), int(ABL_OK));
        QCOMPARE(f.api.SetMacBootSource(1), int(ABL_OK));
        // Each call sends one byte, and the log lists them in the order of the calls.
        QCOMPARE(f.radio.bootSourceBytes(), (QList<uint8_t>{3, 2}));
        QCOMPARE(f.api.Reboot(2), int(ABL_OK));
        QCOMPARE(f.radio.reboots(), QList<uint8_t>{2});
    }

    void waitToFinishErase_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("polls");
        // Answer 1 means still busy and 2 means done. Polling stops at the first 2, and after five
        // polls without one the call reports a time-out, whether the radio stayed busy or said
        // nothing.
        QTest::newRow("done at once") << QList<int>{2} << false << int(ABL_OK) << 1;
        QTest::newRow("busy, busy, done") << QList<int>{1, 1, 2} << false << int(ABL_OK) << 3;
        QTest::newRow("never done") << QList<int>{1} << false << int(ABL_TIMEOUT) << 5;
        QTest::newRow("silent") << QList<int>{2} << true << int(ABL_TIMEOUT) << 5;
    }
    void waitToFinishErase()
    {
        QFETCH(QList<int>, answers);
        QFETCH(bool, silent);
        QFETCH(int, result);
        QFETCH(int, polls);
        BootloaderFixture f;
        f.radio.eraseStatusAnswers.clear();
        for (int a : answers)
            f.radio.eraseStatusAnswers << uint8_t(a);
        if (silent)
            f.radio.inject(FakeRadio::Fault::Silence, FakeRadio::kForever);
        QCOMPARE(f.api.WaitToFinishErase(), result);
        int sent = 0;
        // A status poll is recognised by its length of 263 and by FF FF at bytes 2 and 3. The
        // length is tested first, so shorter writes are never indexed out of range. The comparison
        // adds 1 or 0 to the count.
        for (const QByteArray &w : f.radio.writes())
            sent += w.size() == 263 && uint8_t(w[2]) == 0xFF && uint8_t(w[3]) == 0xFF;
        QCOMPARE(sent, polls);
    }

    void quickBurnRepairsLostBlocks_data()
    {
        QTest::addColumn<QList<int>>("lost");
        QTest::addColumn<bool>("overstated");
        QTest::newRow("none lost") << QList<int>{} << false;
        QTest::newRow("three lost") << QList<int>{3, 7, 40} << false;
        // Thirty lost blocks do not fit in one list, so the repair has to ask, resend and ask
        // again until nothing is missing.
        QTest::newRow("more than one answer lists") << [] {
            QList<int> lost;
            for (int k = 0; k < 30; ++k)
                lost << k;
            return lost;
        }() << false;
        // The radio claims more missing blocks than it lists. Only the listed ones may be sent
        // again, and the repair must still come to an end.
        QTest::newRow("count overstated") << QList<int>{5, 6} << true;
    }
    void quickBurnRepairsLostBlocks()
    {
        QFETCH(QList<int>, lost);
        QFETCH(bool, overstated);
        BootloaderFixture f;
        // Gives 12900 bytes: 50 full blocks of 256 and a last one of 100, 51 in all. Block indexes
        // count from 0.
        const int size = 50 * 256 + 100;
        MemoryImage image{patternBytes(size, 9)};
        BufferedReader reader(MemoryImage::Read, &image);
        f.radio.dropBlocks = lost;
        if (overstated)
            f.radio.inject(FakeRadio::Fault::OverstatedMissing, FakeRadio::kForever);
        QCOMPARE(f.api.IsBootloaderSupportQuickBurn(), int(ABL_OK));
        QCOMPARE(f.api.SendStartQuickBurn(DEVICE_MAC, size_t(size)), int(ABL_OK));
        QCOMPARE(f.radio.quickBurnDevice(), int(DEVICE_MAC));
        // The order matters: the start command begins the erase, and image data is sent only once
        // the radio says the erase is done.
        QCOMPARE(f.api.WaitToFinishErase(), int(ABL_OK));
        QCOMPARE(f.api.SendImageData(reader, size_t(size)), int(ABL_OK));
        // The resend goes back in the image through the same reader, which stands at the end after
        // SendImageData.
        QCOMPARE(f.api.SendMissedMessages(reader, size_t(size), 0), int(ABL_OK));
        QCOMPARE(f.api.ResetBootloaderQuickBurn(false), int(ABL_OK));
        QCOMPARE(f.radio.quickBurnImage(), image.bytes);
        QCOMPARE(f.radio.quickBurnResets(), QList<uint16_t>{QUICK_BURN_RESET_AFTER_MAC});
        // Each lost block is sent exactly once more. With blocks 3, 7 and 40 lost, the total is
        // 54.
        QCOMPARE(f.radio.quickBurnBlocksSent(), 51 + lost.size());
    }

    void resendSendsEachListedBlock()
    {
        BootloaderFixture f;
        MemoryImage image{patternBytes(1000, 2)};
        BufferedReader reader(MemoryImage::Read, &image);
        MissingPacketMessage message;
        // 1000 bytes make four blocks, so index 3 is the short last one of 232 bytes. It is listed
        // twice and is sent twice: the list is followed as it stands, without removing duplicates.
        message.count = 3;
        message.blocks[0] = 3;
        message.blocks[1] = 3;
        message.blocks[2] = 1;
        QCOMPARE(f.api.ResendMissingPacket(message, reader, 1000, 0), int(ABL_OK));
        QCOMPARE(f.radio.quickBurnBlocksSent(), 3);
        message.count = 1;
        // Block 9 would start at byte 2304, beyond the 1000-byte image, so the call must fail.
        message.blocks[0] = 9;
        QCOMPARE(f.api.ResendMissingPacket(message, reader, 1000, 0), int(ABL_FAILED));
    }

    void quickBurnAnswers()
    {
        BootloaderFixture f;
        f.radio.inject(FakeRadio::Fault::Nack);
        QCOMPARE(f.api.ResetBootloaderQuickBurn(true), int(ABL_FAILED));
        f.radio.quickBurnSupported = false;
        QCOMPARE(f.api.IsBootloaderSupportQuickBurn(), int(ABL_FAILED));
        // Nothing started: no block is missing.
        MemoryImage image{QByteArray(10, 1)};
        BufferedReader reader(MemoryImage::Read, &image);
        QCOMPARE(f.api.SendMissedMessages(reader, 0, 0), int(ABL_OK));
        int queries = 0;
        // Queries for missing blocks have FE FF where the erase polls have FF FF. The count covers
        // all writes of this test, not just those of the last call.
        for (const QByteArray &w : f.radio.writes())
            queries += w.size() == 263 && uint8_t(w[2]) == 0xFE && uint8_t(w[3]) == 0xFF;
        QCOMPARE(queries, 2);
    }

    void lookupTable_data()
    {
        QTest::addColumn<bool>("badCrc");
        QTest::addColumn<int>("result");
        QTest::newRow("good") << false << int(ABL_OK);
        QTest::newRow("bad crc") << true << int(ABL_FAILED);
    }
    void lookupTable()
    {
        QFETCH(bool, badCrc);
        QFETCH(int, result);
        BootloaderFixture f;
        // Each entry is a type, an address and a size. Type 9 appears twice on purpose, to settle
        // which entry wins.
        writeLookupTable(f.radio, {{9, 0x100000, 0x4000}, {6, 0x200000, 0x8000}, {9, 0x300000, 0x1000}}, badCrc);
        QCOMPARE(f.lookup.ReadTableFromDevice(), result);
        // A table with a bad CRC is refused as a whole, so there are no entries to look up.
        if (result != ABL_OK)
            return;
        u32 address = 0, size = 0;
        QCOMPARE(f.lookup.GetFlashLookupInfo(FLASH_LOOKUP_TYPE_APPLICATION, address, size), int(ABL_OK));
        // The first entry of a type wins: 0x100000, not the later 0x300000.
        QCOMPARE(address, 0x100000u);
        QCOMPARE(size, 0x4000u);
        QCOMPARE(f.lookup.GetFlashLookupInfo(FLASH_LOOKUP_TYPE_MAC, address, size), int(ABL_OK));
        QCOMPARE(address, 0x200000u);
        QCOMPARE(f.lookup.GetFlashLookupInfo(FLASH_LOOKUP_TYPE(7), address, size), int(ABL_FAILED));
        // A type that is not in the table fails and leaves the output as it was, here still the
        // MAC address from the lookup before.
        QCOMPARE(address, 0x200000u);
    }
};

QTEST_GUILESS_MAIN(TestBootloader)
#include "tst_bootloader.moc"
