/*
 * Checks how commands are framed for the unit and how replies are taken apart again, against
 * frames spelled out in hex. A full frame is 12 34, the command, a two-byte length with the high
 * byte first, the data and two zero bytes; the Radio form leaves the two zeros off. StrictParser
 * is fed a stream in pieces and carries its place in the frame from one feed to the next, while
 * parseLenient judges a single read by itself. The table-driven tests pair a _data slot, which
 * declares columns and rows, with the slot of the same name that Qt Test runs once per row.
 */
#include "device/dudeframe.h"

#include <QtTest>

using namespace DudeFrame;

namespace {
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}
// The pointer goes into the array's own buffer, so it holds just as long as the array lives
// unchanged.
const quint8 *bytes(const QByteArray &a)
{
    return reinterpret_cast<const quint8 *>(a.constData());
}
} // namespace

class TestDudeFrame : public QObject
{
    Q_OBJECT
private slots:
    void frameLayout()
    {
        QCOMPARE(buildFrame(0x10, nullptr, 0), hex("12341000000000"));
        const quint8 data[] = {0xAA, 0xBB};
        // Command 04, length 00 02, the two data bytes, then the trailer: 7 bytes of framing
        // around 2 of data.
        QCOMPARE(buildFrame(0x04, data, 2), hex("12340400" "02" "aabb" "0000"));
        // Null data or a negative length frame no data.
        QCOMPARE(buildFrame(0x04, nullptr, 5), hex("12340400000000"));
        QCOMPARE(buildFrame(0x04, data, -3), hex("12340400000000"));
        QByteArray big(kMaxDataBytes, 'x');
        QCOMPARE(buildFrame(0x22, bytes(big), big.size()).size(), kMaxDataBytes + 7);
        // One byte over the limit gives an empty array, not a shortened frame. The temporary big +
        // "y" lives until the whole expression is done, so the pointer into it holds during the
        // call.
        QVERIFY(buildFrame(0x22, bytes(big + "y"), big.size() + 1).isEmpty());
    }

    void radioWrap()
    {
        const quint8 data[] = {0x57, 0x00, 0x01};
        quint8 out[8] = {};
        quint16 outLen = 0;
        // Success is told by returning the caller's own buffer; the frame length comes back
        // through outLen, here 5 header bytes plus 3 of data.
        QCOMPARE(Radio_WrapPacket(1, data, 3, out, &outLen), out);
        QCOMPARE(outLen, quint16(8));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 8), hex("1234010003570001"));
        QCOMPARE(Radio_WrapPacket(1, nullptr, 0, out, &outLen), out);
        QCOMPARE(outLen, quint16(5));
        // 0xFFFB plus the 5 header bytes is 65536, one more than the 16-bit outLen can hold. Both
        // arrays are far smaller than that, so the refusal has to come before any copying.
        QVERIFY(!Radio_WrapPacket(1, data, 0xFFFB, out, &outLen));
    }

    void packets_data()
    {
        QTest::addColumn<int>("frameBytes");
        QTest::addColumn<int>("packetSize");
        QTest::addColumn<bool>("padTo8");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("no data") << 7 << 64 << false << QList<int>{7};
        // A transfer that ends on a full packet is closed with an empty one, so 64 bytes go out as
        // 64 and 0.
        QTest::newRow("exactly one packet gets a ZLP") << 64 << 64 << false << QList<int>{64, 0};
        QTest::newRow("one byte over") << 65 << 64 << false << QList<int>{64, 1};
        // The last piece holds 1 byte and is padded to 8. A closing empty packet stays empty with
        // the same flag set, as the row for an exact packet shows.
        QTest::newRow("LPC pads the last piece") << 65 << 64 << true << QList<int>{64, 8};
        QTest::newRow("LPC short frame") << 7 << 64 << true << QList<int>{8};
        QTest::newRow("LPC exact packet still gets a ZLP") << 64 << 64 << true << QList<int>{64, 0};
        QTest::newRow("two packets exactly") << 128 << 64 << false << QList<int>{64, 64, 0};
        QTest::newRow("512 exact") << 512 << 512 << false << QList<int>{512, 0};
        QTest::newRow("512 plus one, LPC") << 513 << 512 << true << QList<int>{512, 8};
    }
    void packets()
    {
        QFETCH(int, frameBytes);
        QFETCH(int, packetSize);
        QFETCH(bool, padTo8);
        QFETCH(QList<int>, sizes);
        // The fill byte is not zero, so padding can be told from frame bytes when the zeros are
        // counted below.
        QByteArray frame(frameBytes, '\x5A');
        const QVector<QByteArray> out = packetise(frame, packetSize, padTo8);
        QList<int> got;
        QByteArray joined;
        for (const QByteArray &p : out) {
            got.append(p.size());
            joined.append(p);
        }
        QCOMPARE(got, sizes);
        // The frame goes out whole and in order; only zeros are added.
        QCOMPARE(joined.left(frameBytes), frame);
        QCOMPARE(joined.mid(frameBytes).count('\0'), joined.size() - frameBytes);
    }

    void strictParser_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("fits") << hex("12341000" "02" "aabb" "0000") << 2 << true << hex("aabb");
        // The frame announces 2 bytes for a room of 1: it is dropped whole instead of being cut,
        // so the parser never completes.
        QTest::newRow("longer than the room is passed over") << hex("12341000" "02" "aabb" "0000") << 1 << false
                                                             << QByteArray();
        QTest::newRow("bytes between 12 and 34 skipped") << hex("1277" "341000" "01" "cc" "0000") << 4 << true
                                                         << hex("cc");
        QTest::newRow("junk, then the reply") << hex("5599" "12341000" "01" "cc" "0000") << 4 << true << hex("cc");
        QTest::newRow("foreign command, then ours")
            << hex("12342000" "01" "ee" "0000" "12341000" "01" "cc" "0000") << 4 << true << hex("cc");
        QTest::newRow("no data") << hex("12341000000000") << 0 << true << QByteArray();
        QTest::newRow("missing trailer") << hex("12341000" "01" "cc" "01") << 4 << false << QByteArray();
        // The first header announces 0x00FF, or 255 bytes, for a room of 4. The parser must look
        // for the next 12 34 right after that header; waiting for 255 bytes would swallow the good
        // frame.
        QTest::newRow("dropped oversize frame, then a good one")
            << hex("12341000fff0" "aabb" "12341000" "01" "cc" "0000") << 4 << true << hex("cc");
    }
    void strictParser()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, room);
        QFETCH(bool, complete);
        QFETCH(QByteArray, data);
        // Fed one byte at a time and all at once: the state carries over reads.
        for (int chunk : {1, stream.size()}) {
            // With a room of 0 the buffer still has one byte, while r tells the parser the true
            // room.
            QByteArray resp(qMax(room, 1), '\0');
            int r = room;
            StrictParser p(0x10, reinterpret_cast<quint8 *>(resp.data()), &r);
            bool done = false;
            // The call to feed stands left of the || so that it runs for each chunk; the other way
            // round, no chunk would be fed once done is true.
            for (int at = 0; at < stream.size(); at += chunk)
                done = p.feed(bytes(stream) + at, qMin(chunk, stream.size() - at)) || done;
            QCOMPARE(done, complete);
            if (complete) {
                QCOMPARE(p.length(), data.size());
                QCOMPARE(resp.left(data.size()), data);
            }
        }
    }

    void strictParserWithoutRoomStoresNothing()
    {
        // resp without a room has no bound: nothing may be written to it.
        quint8 guard = 0x77;
        StrictParser p(0x10, &guard, nullptr);
        const QByteArray reply = hex("12341000" "03" "aabbcc" "0000");
        QVERIFY(p.feed(bytes(reply), reply.size()));
        // The length is still counted from the frame although the data went nowhere.
        QCOMPARE(p.length(), 3);
        QCOMPARE(guard, quint8(0x77));
    }

    void lenientParser_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("match");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("with trailer") << hex("12341000" "03" "010203" "0000") << 16 << true << hex("010203");
        QTest::newRow("without trailer") << hex("12341000" "03" "010203") << 16 << true << hex("010203");
        // Where StrictParser drops a frame longer than the room, this parser keeps what fits: 2 of
        // the 3 bytes.
        QTest::newRow("cut to the room") << hex("12341000" "03" "010203") << 2 << true << hex("0102");
        // The length says 255 but the read holds 2 data bytes, so the copy is bounded by the read
        // as well as by the room.
        QTest::newRow("length beyond the read") << hex("12341000" "ff" "0102") << 16 << true << hex("0102");
        QTest::newRow("header only") << hex("1234100003") << 16 << true << QByteArray();
        QTest::newRow("reply not at the start") << hex("55" "12341000" "01" "01") << 16 << false << QByteArray();
        QTest::newRow("other command") << hex("12342000" "01" "01") << 16 << false << QByteArray();
        QTest::newRow("too short to match") << hex("1234") << 16 << false << QByteArray();
    }
    void lenientParser()
    {
        QFETCH(QByteArray, read);
        QFETCH(int, room);
        QFETCH(bool, match);
        QFETCH(QByteArray, data);
        // Four bytes more than the parser is told of, filled with a value that no row's data
        // contains, show any write past the room.
        QByteArray resp(room + 4, '\x77');
        // Goes in as the room and comes back as the number of bytes copied, which is checked just
        // for a match.
        int r = room;
        QCOMPARE(parseLenient(bytes(read), read.size(), 0x10, reinterpret_cast<quint8 *>(resp.data()), &r), match);
        if (match) {
            QCOMPARE(r, data.size());
            QCOMPARE(resp.left(r), data);
        }
        // Never a byte past the room.
        QCOMPARE(resp.mid(room).count('\x77'), 4);
    }
};

QTEST_GUILESS_MAIN(TestDudeFrame)
#include "tst_dudeframe.moc"
