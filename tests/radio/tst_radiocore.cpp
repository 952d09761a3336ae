// Byte-level rules of the radio library: checksums, the byte buffer, the
// event manager, diagnostics, and the application and bootloader packets.
#include "radio/applicationpacket.h"
#include "radio/bootloaderpacket.h"
#include "radio/platform.h"

#include "device/clock.h"

#include <QMutex>
#include <QStringList>
#include <QtTest>

#include <functional>
#include <thread>

namespace {

// Shared by the handler and the tests; init() clears it, so a check on its size counts the lines
// of one test row.
QStringList g_debugLines;

void captureDebug(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_debugLines.append(text);
}

// Its address matters, not its body: DebugPrintArray prints through Qt when given this function
// and stays silent when given nullptr.
void printOn(const char *) {}

// Makes a deep copy, so the result stays usable after the source array is changed or destroyed, as
// with the temporary uses of Serialize() below.
QByteArray bytesOf(const ByteArray &array)
{
    return QByteArray(reinterpret_cast<const char *>(array.GetData()), int(array.GetSize()));
}

// Counts allocations and fails once a budget is spent.
class CountingMemory : public MemoryManagerInterface
{
public:
    // A negative budget never runs out, zero refuses, and a positive one counts down. With a
    // budget of 1 the first call succeeds and leaves 0, and the next returns nullptr. Refused
    // calls are not counted in allocations, so the counter can be balanced against deallocations.
    void *Allocate(size_t size) override
    {
        if (budget == 0)
            return nullptr;
        if (budget > 0)
            --budget;
        ++allocations;
        sizes.append(size);
        return std::malloc(size);
    }
    // Counts each call, even one with a null pointer, so a needless release upsets the balance
    // just as a leak does.
    void Deallocate(void *pointer) override
    {
        ++deallocations;
        std::free(pointer);
    }
    // Tests may change this between steps to make storage run out at a chosen point; the default
    // of -1 means no limit.
    int budget = -1;
    int allocations = 0;
    int deallocations = 0;
    QList<size_t> sizes;
};

// A clock under the test's control: a wait runs a hook with the mutex
// released, then reports that the whole time ran out.
class SteppedClock : public Clock
{
public:
    qint64 nowMs() override { return now; }
    void sleepMs(qint64 ms) override { now += ms; }
    // The hook runs on the waiting thread and calls back into the EventManager, which needs this
    // mutex; it is therefore unlocked first, as a real condition wait would do, and locked again
    // because the caller expects to hold it on return. The false result says the time ran out,
    // even if the hook has just set the event.
    bool waitMs(QWaitCondition &, QMutex &mutex, qint64 ms) override
    {
        mutex.unlock();
        if (onWait)
            onWait();
        mutex.lock();
        now += ms;
        return false;
    }
    // Moves only when a sleep or a wait is asked for, so a test can read off how much time was
    // requested in total.
    qint64 now = 0;
    // Stays in place for later waits until the test replaces it; an empty function means that
    // nothing happens during the wait.
    std::function<void()> onWait;
};

} // namespace

class TestRadioCore : public QObject
{
    Q_OBJECT

private slots:
    // The token counter is shared by all commands, so without the reset the expected tokens would
    // depend on which tests ran before.
    void init()
    {
        g_debugLines.clear();
        Command::ResetTokenCounter();
    }
    // Runs after each test, also after one that a failed check ended early, so the pointer to a
    // clock on that test's stack is not carried into the next.
    void cleanup() { Clock::setInstance(nullptr); }

    void checksumVectors()
    {
        const QByteArray check("123456789");
        const u8 *bytes = reinterpret_cast<const u8 *>(check.constData());
        // F4 is the usual check value of the plain CRC-8 with polynomial 07 and a start value of
        // 0; no bytes at all give that start value back.
        QCOMPARE(int(CRC8(bytes, 9)), 0xF4);
        QCOMPARE(int(CRC8(bytes, 0)), 0);
        // The third argument is the running value: zero bytes return it unchanged, 5 in and 5 out.
        // The result differs from the common CRC-32 check value CBF43926, so a stock routine with
        // its usual inversions cannot be swapped in.
        QCOMPARE(CRC32(bytes, 9, 0), 0x2DFD2D88u);
        QCOMPARE(CRC32(bytes, 0, 5), 5u);
        // Any bytes closed by their own CRC-8 check to 0.
        u8 packet[7] = {0x02, 0xA1, 0x03, 0x08, 0x01, 0x00, 0};
        packet[6] = CRC8(packet, 6);
        QCOMPARE(int(CRC8(packet, 7)), 0);
    }

    void integerHelpers()
    {
        // The most significant byte comes first in both directions, and the test values have
        // differing bytes so that a swap would show.
        QCOMPARE(int(HostUnsignedInteger16(0x12, 0x34)), 0x1234);
        u8 high = 0, low = 0;
        HostUnsignedInteger16(0xBEEF, high, low);
        QCOMPARE(int(high), 0xBE);
        QCOMPARE(int(low), 0xEF);
        QCOMPARE(HostUnsignedInteger32(0x12, 0x34, 0x56, 0x78), 0x12345678u);
        u8 b3, b2, b1, b0;
        HostUnsignedInteger32(0xCAFEF00D, b3, b2, b1, b0);
        const char split[4] = {char(b3), char(b2), char(b1), char(b0)};
        QCOMPARE(QByteArray(split, 4), QByteArray("\xCA\xFE\xF0\x0D", 4));
    }

    // Capacity follows the need exactly, without spare room: nothing is allocated for an empty
    // array, one inserted byte gives 1, and three more give 4.
    void byteArrayGrowsExactly()
    {
        CountingMemory memory;
        ByteArray empty(memory, nullptr, 0, 0);
        QCOMPARE(memory.allocations, 0);
        QVERIFY(empty.GetData() == nullptr);
        QVERIFY(empty.Insert(7));
        QCOMPARE(empty.GetCapacity(), size_t(1));
        QVERIFY(empty.Append(reinterpret_cast<const u8 *>("abc"), 3));
        QCOMPARE(empty.GetCapacity(), size_t(4));
        QCOMPARE(bytesOf(empty), QByteArray("\x07" "abc"));

        // Shrinking changes only the size. The storage stays at 4, and growing back to 4 brings
        // the old bytes into view again, so Resize neither frees nor wipes them.
        QVERIFY(empty.Resize(1));
        QCOMPARE(empty.GetCapacity(), size_t(4));
        QVERIFY(empty.Resize(4));
        QCOMPARE(bytesOf(empty), QByteArray("\x07" "abc"));

        ByteArray copy(empty);
        QCOMPARE(copy.GetCapacity(), size_t(4));
        QVERIFY(copy == empty);
        // Equality goes by content: an array that was filled and then cleared equals one that
        // never held anything.
        copy.Clear();
        QVERIFY(copy != empty);
        ByteArray other(memory);
        QVERIFY(copy == other);
        other = empty;
        QVERIFY(other == empty);
    }

    void byteArrayReportsAllocationFailure()
    {
        CountingMemory memory;
        // The single allowed allocation goes to the constructor, so the append, which needs room
        // for four bytes, is the one that fails. The array then reports itself invalid but still
        // holds "ab".
        memory.budget = 1;
        ByteArray array(memory, reinterpret_cast<const u8 *>("ab"), 2, 0);
        QVERIFY(array.IsValid());
        QVERIFY(!array.Append(reinterpret_cast<const u8 *>("cd"), 2));
        QVERIFY(!array.IsValid());
        QCOMPARE(bytesOf(array), QByteArray("ab"));

        // A packet whose storage cannot be had is invalid, not a crash.
        memory.budget = 0;
        // The getters of an invalid command must give zeros, since there are no packet bytes to
        // read them from.
        Command command(memory, IS_ALIVE, COMMAND_TYPE_READ, nullptr, 0);
        QVERIFY(!command.IsValid());
        QCOMPARE(command.GetParametersSize(), size_t(0));
        QCOMPARE(int(command.GetId()), 0);
        // Here the object's own memory comes from the manager as well. When that is refused the
        // new expression yields nullptr and the constructor is not run, so callers have to test
        // the pointer before using it.
        ApplicationPacket *packet = new (&memory) ApplicationPacket(memory, PROTOCOL_TYPE_COMMAND, 0, 1, nullptr, 0);
        QVERIFY(packet == nullptr);
    }

    // The inner block ends before the counters are compared, so the destructors of the command and
    // the packetizer have run. The packetizer still holds an unfetched fragment at that point and
    // has to release it itself.
    void memoryManagerCarriesEveryAllocation()
    {
        CountingMemory memory;
        {
            Command command(memory, SET_RF_REGION, COMMAND_TYPE_WRITE, reinterpret_cast<const u8 *>("\x01"), 1);
            FramePacketizer packetizer(memory, 256);
            QCOMPARE(int(packetizer.ProcessPacket(command)), 1);
        }
        // Without this check, code that bypassed the manager entirely would pass with 0 equal to
        // 0.
        QVERIFY(memory.allocations > 0);
        QCOMPARE(memory.deallocations, memory.allocations);
    }

    // An event set before anyone waits is kept until a wait takes it. A second set replaces the
    // first instead of queueing behind it: the wait returns the two bytes 09 08, and the next wait
    // with no time allowed finds nothing.
    void eventsLatch()
    {
        EventManager events;
        u8 buffer[8] = {};
        // 99 is a size that no step here produces, so a wait that forgot to write the size would
        // be noticed.
        u16 size = 99;
        events.SetEventWithParams(RESPONSE_EVENT, reinterpret_cast<const u8 *>("\x01\x02\x03"), 3);
        events.SetEventWithParams(RESPONSE_EVENT, reinterpret_cast<const u8 *>("\x09\x08"), 2);
        QCOMPARE(events.WaitForEventWithParams(RESPONSE_EVENT, 0, buffer, sizeof buffer, size), int(ABL_OK));
        QCOMPARE(int(size), 2);
        QCOMPARE(int(buffer[0]), 9);
        QCOMPARE(events.WaitForEventWithParams(RESPONSE_EVENT, 0, buffer, sizeof buffer, size), int(ABL_TIMEOUT));

        // Setting the same key without parameters drops the three stored bytes, so the wait
        // reports a size of 0 and not 3.
        events.SetEventWithParams(DATA_PACKET_EVENT, reinterpret_cast<const u8 *>("\x01\x02\x03"), 3);
        events.SetEvent(DATA_PACKET_EVENT);
        size = 99;
        QCOMPARE(events.WaitForEventWithParams(DATA_PACKET_EVENT, 0, buffer, sizeof buffer, size), int(ABL_OK));
        QCOMPARE(int(size), 0);

        // Four bytes meet room for two: the copy is cut to fit, the wait still succeeds, and the
        // size is the number copied, not the number posted.
        events.SetEventWithParams(DATA_PACKET_EVENT, reinterpret_cast<const u8 *>("\x01\x02\x03\x04"), 4);
        QCOMPARE(events.WaitForEventWithParams(DATA_PACKET_EVENT, 0, buffer, 2, size), int(ABL_OK));
        QCOMPARE(int(size), 2);

        events.SetEvent(PAUSE_EVENT);
        events.ClearEvent(PAUSE_EVENT);
        QCOMPARE(events.WaitForEvent(PAUSE_EVENT, 0), int(ABL_TIMEOUT));
        // A wait that timed out leaves the key ready to latch again.
        events.SetEvent(PAUSE_EVENT);
        QCOMPARE(events.WaitForEvent(PAUSE_EVENT, 0), int(ABL_OK));
    }

    // Whether the setter fires before or after the wait begins does not matter, because the event
    // latches. The last wait shows that one set satisfies one wait only.
    void eventFromAnotherThread()
    {
        ScaledClock clock(1000);
        Clock::setInstance(&clock);
        EventManager events;
        std::thread setter([&] {
            Clock::instance().sleepMs(500);
            events.SetEventWithParams(OPERATION_STATUS_EVENT, reinterpret_cast<const u8 *>("\x2A"), 1);
        });
        u8 byte = 0;
        u16 size = 0;
        QCOMPARE(events.WaitForEventWithParams(OPERATION_STATUS_EVENT, 60000, &byte, 1, size), int(ABL_OK));
        setter.join();
        QCOMPARE(int(byte), 0x2A);
        QCOMPARE(events.WaitForEvent(OPERATION_STATUS_EVENT, 100), int(ABL_TIMEOUT));
    }

    // The event arrives during the wait, yet the clock then reports a timeout. WaitForEvent must
    // look at the event once more before giving up, or something set at the last moment would be
    // lost.
    void eventSetAtTheDeadlineIsTaken()
    {
        SteppedClock clock;
        Clock::setInstance(&clock);
        EventManager events;
        clock.onWait = [&] { events.SetEvent(RESPONSE_EVENT); };
        QCOMPARE(events.WaitForEvent(RESPONSE_EVENT, 100), int(ABL_OK));
        clock.onWait = nullptr;
        QCOMPARE(events.WaitForEvent(RESPONSE_EVENT, 100), int(ABL_TIMEOUT));
        // Two waits of 100 add up to 200, so neither waited again after its time had run out.
        QCOMPARE(clock.now, qint64(200));
    }

    // The hook cancels while the wait is in progress. The waiter gets ABL_FAILED, which lets
    // callers tell a cancelled wait from one that ran out of time.
    void cancelReleasesWaiters()
    {
        SteppedClock clock;
        Clock::setInstance(&clock);
        EventManager events;
        clock.onWait = [&] { events.CancelAllEvents(); };
        QCOMPARE(events.WaitForEvent(RESPONSE_EVENT, 100), int(ABL_FAILED));
    }

    void debugPrintArrayLimit_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("dumped");
        QTest::newRow("empty") << 0 << true;
        // At three characters per byte the largest accepted array gives 1020 characters; one byte
        // more and the contents are replaced by a notice.
        QTest::newRow("340") << 340 << true;
        QTest::newRow("341") << 341 << false;
    }
    void debugPrintArrayLimit()
    {
        QFETCH(int, count);
        QFETCH(bool, dumped);
        const QByteArray bytes(count, char(0xAB));
        qInstallMessageHandler(captureDebug);
        DebugPrintArray(printOn, "dump", reinterpret_cast<const u8 *>(bytes.constData()), size_t(count));
        DebugPrintArray(nullptr, "silent", reinterpret_cast<const u8 *>(bytes.constData()), size_t(count));
        qInstallMessageHandler(nullptr);
        // Two calls but one line: the call without a print function must produce nothing. For 340
        // bytes the full text would be 6 + 1020 + 1 = 1027 characters, so the cut at 1023 loses
        // the last "ab " and the newline.
        QCOMPARE(g_debugLines.size(), 1);
        if (dumped)
            // The line itself is cut at the 1023 characters that one print holds.
            QCOMPARE(g_debugLines[0], (QString("dump: ") + QString("ab ").repeated(count) + "\n").left(1023));
        else
            QCOMPARE(g_debugLines[0], QString("dump: array is too long\n"));
    }

    void adapterRoutesPlainWrite()
    {
        // Static, so that the lambda below can reach it without a capture; it is cleared because
        // its contents outlive the call.
        static QByteArray written;
        written.clear();
        PSA psa;
        psa.deviceWrite = [](const u8 *data, size_t size) {
            written.append(reinterpret_cast<const char *>(data), int(size));
            return size;
        };
        PsaAdapter adapter(psa);
        const PSA &copy = adapter.GetPSA();
        // The caller set only the plain write. The adapter fills in the variant with a context, so
        // the rest of the library can use that one form; the context stored beside it must be
        // passed along.
        QVERIFY(copy.deviceWriteWithContext != nullptr);
        QCOMPARE(copy.deviceWriteWithContext(reinterpret_cast<const u8 *>("xyz"), 3, copy.deviceWriteContext), size_t(3));
        QCOMPARE(written, QByteArray("xyz"));
        QCOMPARE(PSA().connectionType, CONNECTION_TYPE(1));
    }

    // The 17 bytes are a 7-byte header, 5 bytes of command prefix, 4 parameters and the closing
    // CRC. The length byte 0C is 12, equal to the 9 payload bytes plus the 3 header bytes that
    // follow it. The header has its own CRC over the six bytes before it, so it can be checked
    // before the payload arrives.
    void commandSerializes()
    {
        MemoryManager memory;
        const u8 params[4] = {1, 2, 3, 4};
        Command command(memory, SET_RF_REGION, COMMAND_TYPE_WRITE, params, 4);
        const QByteArray frame = bytesOf(command.Serialize());
        QCOMPARE(frame.size(), 17);
        QCOMPARE(frame.left(6), QByteArray("\x02\xA1\x03\x0C\x01\x00", 6));
        QCOMPARE(int(uint8_t(frame[6])), int(CRC8(reinterpret_cast<const u8 *>(frame.constData()), 6)));
        QCOMPARE(frame.mid(7, 5), QByteArray("\xFF\x01\x00\x58\x00", 5));
        QCOMPARE(frame.mid(12, 4), QByteArray("\x01\x02\x03\x04", 4));
        QVERIFY(command.VerifyHeaderChecksum());
        QVERIFY(command.VerifyPayloadChecksum());
        QCOMPARE(int(command.GetId()), int(SET_RF_REGION));
        QCOMPARE(command.GetParametersSize(), size_t(4));
        QCOMPARE(QByteArray(GetCommandName(2000)), QByteArray("UNKNOWN"));
        QCOMPARE(QByteArray(GetCommandName(3001)), QByteArray("IS_QUICK_BURN_SUPPORTED"));
    }

    // The value 255 is never handed out: after 254 come two zeros in a row and then 1. Two
    // neighbouring commands can thus carry the same token, and code matching answers by token must
    // allow for that.
    void tokensWrapWithZeroTwice()
    {
        MemoryManager memory;
        QList<int> tokens;
        for (int i = 0; i < 258; ++i)
            tokens.append(Command(memory, IS_ALIVE, COMMAND_TYPE_READ, nullptr, 0).GetCommandToken());
        QCOMPARE(tokens[0], 0);
        QCOMPARE(tokens[254], 254);
        QCOMPARE(tokens[255], 0);
        QCOMPARE(tokens[256], 0);
        QCOMPARE(tokens[257], 1);
    }

    void fragmentation_data()
    {
        QTest::addColumn<int>("payload");
        QTest::addColumn<QList<int>>("fragments");
        // A 256-byte frame limit leaves 248 for the payload after 8 bytes of framing, so 600
        // splits into 248 + 248 + 104. An empty payload gives no fragment at all, not an empty
        // one.
        QTest::newRow("empty") << 0 << QList<int>{};
        QTest::newRow("one") << 1 << QList<int>{1};
        QTest::newRow("248") << 248 << QList<int>{248};
        QTest::newRow("249") << 249 << QList<int>{248, 1};
        QTest::newRow("600") << 600 << QList<int>{248, 248, 104};
    }
    void fragmentation()
    {
        QFETCH(int, payload);
        QFETCH(QList<int>, fragments);
        MemoryManager memory;
        QByteArray bytes(payload, 0);
        // Steps of 7 make the fragments differ: the first starts with 0 and the second with 248 *
        // 7 mod 256 = 200, so swapped fragments would not rejoin correctly.
        for (int i = 0; i < payload; ++i)
            bytes[i] = char(i * 7);
        ApplicationPacket packet(memory, PROTOCOL_TYPE_COMMAND, 0, 1, reinterpret_cast<const u8 *>(bytes.constData()),
                                 size_t(payload));
        FramePacketizer packetizer(memory, 256);
        QCOMPARE(int(packetizer.ProcessPacket(packet)), fragments.size());

        FrameDepacketizer reassembler(memory);
        QByteArray rejoined;
        for (int i = 0; i < fragments.size(); ++i) {
            ApplicationPacket *fragment = packetizer.GetNextPacket();
            QVERIFY(fragment);
            QByteArray frame = bytesOf(fragment->Serialize());
            QCOMPARE(frame.size(), fragments[i] + 8);
            ByteArray view(memory, reinterpret_cast<const u8 *>(frame.constData()), size_t(frame.size()));
            // Built from the raw bytes alone, as a receiver would do, so both checksums and the
            // numbering are read back from the frame and not from the packetizer's object.
            ApplicationPacket received(memory, view);
            QVERIFY(received.VerifyHeaderChecksum());
            QVERIFY(received.VerifyPayloadChecksum());
            QCOMPARE(int(received.GetPacketNumber()), i);
            QCOMPARE(int(received.GetPacketCount()), fragments.size());
            const bool complete = reassembler.ProcessPacket(received);
            QCOMPARE(complete, i == fragments.size() - 1);
            if (complete) {
                // The bytes are copied out at once: for a packet of a single fragment this
                // reference is the object passed in, and received is gone at the end of the
                // iteration.
                const ApplicationPacket &whole = reassembler.GetAccumulatedApplicationPacket();
                rejoined = QByteArray(reinterpret_cast<const char *>(whole.GetPayload()), int(whole.GetPayloadSize()));
            }
        }
        QVERIFY(packetizer.GetNextPacket() == nullptr);
        if (payload)
            QCOMPARE(rejoined, bytes);
    }

    void reassemblyRestartsOnBadSequence_data()
    {
        // Frames as (number, count, protocol); the last frame of each row
        // would complete a packet if the bad one had been appended.
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<bool>("completes");
        // The list is flat, three values per frame: 0,3,3 is frame number 0 of 3 with protocol 3.
        QTest::newRow("in order") << QList<int>{0, 3, 3, 1, 3, 3, 2, 3, 3} << true;
        QTest::newRow("gap") << QList<int>{0, 3, 3, 2, 3, 3} << false;
        QTest::newRow("repeat") << QList<int>{0, 3, 3, 1, 3, 3, 1, 3, 3, 2, 3, 3} << false;
        QTest::newRow("count changes") << QList<int>{0, 3, 3, 1, 2, 3} << false;
        QTest::newRow("protocol changes") << QList<int>{0, 2, 3, 1, 2, 1} << false;
        QTest::newRow("no start") << QList<int>{1, 2, 3} << false;
        // Number 2 of 2 is out of range and discards what was gathered, but a following frame 0
        // starts a new packet that completes normally.
        QTest::newRow("restart after bad") << QList<int>{0, 2, 3, 2, 2, 3, 0, 2, 3, 1, 2, 3} << true;
    }
    void reassemblyRestartsOnBadSequence()
    {
        QFETCH(QList<int>, frames);
        QFETCH(bool, completes);
        MemoryManager memory;
        FrameDepacketizer reassembler(memory);
        bool complete = false;
        for (int i = 0; i < frames.size(); i += 3) {
            // The first byte of each slice repeats the frame number, so the joined payload shows
            // which slices it was made from.
            const u8 slice[2] = {u8(frames[i]), 0xEE};
            ApplicationPacket frame(memory, PROTOCOL_TYPE(frames[i + 2]), u8(frames[i]), u8(frames[i + 1]), slice, 2);
            // Keeps only the last result; what earlier frames returned is not checked in this
            // test.
            complete = reassembler.ProcessPacket(frame);
        }
        QCOMPARE(complete, completes);
        if (completes) {
            const ApplicationPacket &whole = reassembler.GetAccumulatedApplicationPacket();
            // The count is the middle value of the last triple, hence the second entry from the
            // end. With three slices of two bytes the payload is 6 long, and bytes 0, 2 and 4 must
            // read 0, 1 and 2.
            const int count = frames[frames.size() - 2];
            QCOMPARE(int(whole.GetPayloadSize()), 2 * count);
            for (int i = 0; i < count; ++i)
                QCOMPARE(int(whole.GetPayloadParam(size_t(2 * i))), i);
        }
    }

    void oneFrameAfterFragments()
    {
        MemoryManager memory;
        FrameDepacketizer reassembler(memory);
        const u8 a[1] = {0xA}, b[1] = {0xB}, c[1] = {0xC};
        ApplicationPacket first(memory, PROTOCOL_TYPE_COMMAND, 0, 2, a, 1);
        ApplicationPacket second(memory, PROTOCOL_TYPE_COMMAND, 1, 2, b, 1);
        ApplicationPacket single(memory, PROTOCOL_TYPE_EVENT, 0, 1, c, 1);
        QVERIFY(!reassembler.ProcessPacket(first));
        QVERIFY(reassembler.ProcessPacket(second));
        QCOMPARE(int(reassembler.GetAccumulatedApplicationPacket().GetPayloadSize()), 2);
        QVERIFY(reassembler.ProcessPacket(single));
        // A packet that fits in one frame is not copied: the same object comes back. It must
        // outlive any use of the accumulated packet.
        QCOMPARE(&reassembler.GetAccumulatedApplicationPacket(), static_cast<const ApplicationPacket *>(&single));
    }

    void traceParameters()
    {
        MemoryManager memory;
        // type, spare, id (4), count, then parameters of 2 and 1 bytes, then
        // one whose length claims more than is left.
        const QByteArray payload("\x05\x00\x34\x12\x00\x00\x03\x02\xAA\xBB\x01\xCC\x09\xDD", 14);
        ApplicationPacket built(memory, PROTOCOL_TYPE_TRACE, 0, 1, reinterpret_cast<const u8 *>(payload.constData()),
                                size_t(payload.size()));
        Trace trace(memory, built.Serialize());
        QCOMPARE(trace.GetId(), 0x1234u);
        ByteArray out(memory);
        QVERIFY(trace.GetNextParameter(out));
        QCOMPARE(bytesOf(out), QByteArray("\xAA\xBB"));
        QVERIFY(trace.GetNextParameter(out));
        QCOMPARE(bytesOf(out), QByteArray("\xCC"));
        QVERIFY(!trace.GetNextParameter(out));

        // A payload starting with FF is handled as plain text: what follows is handed out once as
        // a single parameter.
        const QByteArray text("\xFFhello", 6);
        ApplicationPacket textBuilt(memory, PROTOCOL_TYPE_TRACE, 0, 1, reinterpret_cast<const u8 *>(text.constData()),
                                    size_t(text.size()));
        Trace textTrace(memory, textBuilt.Serialize());
        QVERIFY(textTrace.GetNextParameter(out));
        QCOMPARE(bytesOf(out), QByteArray("hello"));
        QVERIFY(!textTrace.GetNextParameter(out));

        // BB2: id (big-endian), spare, then tag + 16-bit big-endian length.
        const QByteArray record("\x01\x02\x00\x07\x00\x02\xAB\xCD\x08\x00\x05\xEE", 12);
        ByteArray raw(memory, reinterpret_cast<const u8 *>(record.constData()), size_t(record.size()));
        Trace bb2(memory, raw);
        QCOMPARE(int(bb2.GetBB2Id()), 0x0102);
        QVERIFY(bb2.BB2GetNextParameter(out));
        QCOMPARE(bytesOf(out), QByteArray("\xAB\xCD"));
        QVERIFY(!bb2.BB2GetNextParameter(out));
    }

    void bootloaderPackets()
    {
        MemoryManager memory;
        AckPacket ack(memory, BOOTLOADER_COMMAND_READ_FLASH_DATA, 1);
        QByteArray bytes = bytesOf(ack.Serialize());
        QCOMPARE(bytes.left(5), QByteArray("\x10\x10\x00\x01\x00", 5));
        QCOMPARE(int(uint8_t(bytes[5])), int(CRC8(reinterpret_cast<const u8 *>(bytes.constData()), 5)));

        const QByteArray data(57, char(0x42));
        // With 57 data bytes the packet comes to exactly 64, so 7 bytes are framing.
        DataPacket packet(memory, BOOTLOADER_COMMAND_WRITE_DATA, 3, reinterpret_cast<const u8 *>(data.constData()), 57);
        QCOMPARE(packet.Serialize().GetSize(), size_t(64));
        QVERIFY(packet.VerifyChecksum());
        QCOMPARE(int(packet.GetPacketNumber()), 3);
        QCOMPARE(int(packet.GetPayloadSize()), 57);

        // Even without parameters the two parameter bytes are present as zeros, which with the CRC
        // makes 5 bytes.
        ShortWritePacket empty(memory, BOOTLOADER_COMMAND_PING, nullptr, 0);
        QCOMPARE(bytesOf(empty.Serialize()).left(4), QByteArray("\x02\x01\x00\x00", 4));
        QCOMPARE(empty.GetData().GetSize(), size_t(5));

        NackPacket nack(memory, BOOTLOADER_COMMAND_PING, 2, 0x0304);
        nack.Serialize();
        QCOMPARE(int(nack.GetNackCause()), 0x0304);
        // Four different bytes in the size would expose any mistake in their order.
        ReadPacket read(memory, BOOTLOADER_COMMAND_READ_FLASH_DATA, 0x01020304);
        QCOMPARE(read.GetDataSize(), 0x01020304u);
        QCOMPARE(int(read.GetAddress()), 16);

        const QByteArray block(100, char(0x77));
        // A short block is padded to 256: 4 leading bytes, 100 of data and 156 zeros end at index
        // 260. The CRC there covers 258 bytes from index 2, so the first two bytes are left out of
        // it, and two fixed bytes close the 263.
        QuickBurnPacket burn(memory, QUICK_BURN_COMMAND(5), reinterpret_cast<const u8 *>(block.constData()), 100);
        bytes = bytesOf(burn.Serialize());
        QCOMPARE(bytes.size(), 263);
        QCOMPARE(bytes.mid(104, 156), QByteArray(156, 0));
        QCOMPARE(int(uint8_t(bytes[260])), int(CRC8(reinterpret_cast<const u8 *>(bytes.constData()) + 2, 258)));
        QCOMPARE(bytes.right(2), QByteArray("\xB1\xB2"));
        QCOMPARE(int(burn.GetAddress()), 5);
        QCOMPARE(QByteArray(GetBootloaderCommandName(20)), QByteArray("UNKNOWN"));
    }
};

QTEST_GUILESS_MAIN(TestRadioCore)
#include "tst_radiocore.moc"
