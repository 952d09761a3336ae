// The application command engine against the fake radio: matching answers
// to requests, negative acknowledges, time-outs, fragments both ways, and
// the extended-error record.
#include "radiofixture.h"

#include <QtTest>

Q_DECLARE_METATYPE(FakeRadio::Fault)

namespace {

// The handlers given to the fixture receive only bytes and a size, with no context pointer, so
// what they capture has to sit in globals. These outlive the fixture, and a test that reads them
// must clear them first.
QByteArray g_trace;
QByteArray g_transfer;

// Takes a deep copy, so the captured frame stays valid after the engine's buffer is reused. A
// second call replaces the first capture.
void recordTrace(const u8 *frame, size_t size)
{
    g_trace = QByteArray(reinterpret_cast<const char *>(frame), int(size));
}

void recordTransfer(const u8 *data, size_t size)
{
    g_transfer = QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// Copies the parameters out of the answer, so the result can be compared after the engine moves
// on. An answer without parameters gives an empty array.
QByteArray params(const Command &answer)
{
    return QByteArray(reinterpret_cast<const char *>(answer.GetParameters()), int(answer.GetParametersSize()));
}

const int kShortTimeoutMs = 2000;
// A real second at the fixture's speed.
const int kAnswerWaitMs = 1000 * AppEngineFixture::kTimeScale;

} // namespace

// Each test builds its own AppEngineFixture, so radio scripts, counters and the error record start
// fresh for each data row. What the tests do share is the static token counter and the two capture
// globals.
class TestAppBoardWorker : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test and each data row. Restarting the counter makes tokens
    // predictable: lateAnswerToAnEarlierRequestIsSkipped relies on its second command carrying
    // token 1.
    void init() { Command::ResetTokenCounter(); }

    void readIsMatchedToItsRequest()
    {
        AppEngineFixture f;
        f.radio.setReadAnswer(GET_RF_REGION, QByteArray("\x05", 1));
        u8 value = 0;
        QCOMPARE(f.worker.GetByteParam(GET_RF_REGION, value), int(ABL_OK));
        QCOMPARE(int(value), 5);
        const QList<FakeRadio::Received> seen = f.radio.commands();
        QCOMPARE(seen.size(), 1);
        QCOMPARE(int(seen[0].id), int(GET_RF_REGION));
        QCOMPARE(int(seen[0].type), int(COMMAND_TYPE_READ));

        // The write direction: the value travels as a single parameter byte, and the radio's log
        // is checked as well as the result, since the result alone would not show what was sent.
        QCOMPARE(f.worker.SetByteParam(SET_RF_REGION, 7), int(ABL_OK));
        QCOMPARE(f.radio.commands().last().params, QByteArray("\x07", 1));
    }

    // Three ways to fail are kept apart. A NACK or a matching answer of the wrong type ends the
    // command with ABL_FAILED; an answer that cannot be matched or decoded is passed over, so the
    // wait runs out with ABL_TIMEOUT; a short write gives ABL_WRITE_FAILED. The first four rows
    // only disturb the delivery and must still succeed.
    void faults_data()
    {
        QTest::addColumn<FakeRadio::Fault>("fault");
        QTest::addColumn<int>("result");
        using F = FakeRadio::Fault;
        QTest::newRow("stray frames first") << F::StrayFrames << int(ABL_OK);
        QTest::newRow("ack first") << F::AckFirst << int(ABL_OK);
        QTest::newRow("split into bytes") << F::SplitChunks << int(ABL_OK);
        QTest::newRow("merged into one chunk") << F::MergedChunks << int(ABL_OK);
        QTest::newRow("nack") << F::Nack << int(ABL_FAILED);
        QTest::newRow("wrong type") << F::BadType << int(ABL_FAILED);
        QTest::newRow("wrong token") << F::BadToken << int(ABL_TIMEOUT);
        QTest::newRow("wrong id") << F::BadId << int(ABL_TIMEOUT);
        QTest::newRow("silence") << F::Silence << int(ABL_TIMEOUT);
        QTest::newRow("bad header crc") << F::BadHeaderCrc << int(ABL_TIMEOUT);
        QTest::newRow("bad closing crc") << F::BadPayloadCrc << int(ABL_TIMEOUT);
        QTest::newRow("short write") << F::ShortWrite << int(ABL_WRITE_FAILED);
    }
    void faults()
    {
        QFETCH(FakeRadio::Fault, fault);
        QFETCH(int, result);
        AppEngineFixture f;
        f.radio.setReadAnswer(GET_PRODUCT_ID, QByteArray("\x0A\x0B", 2));
        // The fault is used up by the first command, which is why the second one below can be
        // expected to succeed in each row.
        f.radio.inject(fault);
        Command command(f.memory, GET_PRODUCT_ID, COMMAND_TYPE_READ, nullptr, 0);
        // An answer that comes must be waited for long enough even on a
        // loaded machine; only the rows that end in a time-out keep the
        // short wait.
        const int wait = result == ABL_TIMEOUT ? kShortTimeoutMs : kAnswerWaitMs;
        QCOMPARE(f.worker.SendCommand(command, wait), result);
        if (result == ABL_OK)
            QCOMPARE(params(f.worker.GetResponseParams()), QByteArray("\x0A\x0B", 2));
        // The engine is ready for the next command whatever happened.
        f.radio.waitIdle();
        // A new Command takes a new token, so anything left over from the faulty exchange cannot
        // be mistaken for its answer.
        Command next(f.memory, GET_PRODUCT_ID, COMMAND_TYPE_READ, nullptr, 0);
        QCOMPARE(f.worker.SendCommand(next, kAnswerWaitMs), int(ABL_OK));
    }

    void nackEndsAfterOneWait()
    {
        AppEngineFixture f;
        f.radio.inject(FakeRadio::Fault::Nack);
        const qint64 start = f.clock.nowMs();
        // The wait allowed is 60000 ms, so an elapsed time below that on the fixture's clock shows
        // that the NACK itself ended the command, not the time-out.
        QCOMPARE(f.worker.SendCommand(IS_ALIVE, COMMAND_TYPE_READ, 60000), int(ABL_FAILED));
        QVERIFY(f.clock.nowMs() - start < 60000);
    }

    void lateAnswerToAnEarlierRequestIsSkipped()
    {
        AppEngineFixture f;
        // The first command gives up at 2000 ms and its answer comes at 2500 ms, about 500 ms into
        // the second command. The second command's own answer takes 1000 ms, so the stale one
        // arrives first and has to be told apart by its token.
        f.radio.lateAnswerMs = kShortTimeoutMs + 500;
        f.radio.answerDelayMs = 1000;
        f.radio.inject(FakeRadio::Fault::LateAnswer);
        QCOMPARE(f.worker.SendCommand(IS_ALIVE, COMMAND_TYPE_READ, kShortTimeoutMs), int(ABL_TIMEOUT));
        // The stale answer lands during this command's wait and is passed over.
        QCOMPARE(f.worker.SendCommand(IS_ALIVE, COMMAND_TYPE_READ, 8000), int(ABL_OK));
        // Token 0 went to the command that timed out. Seeing 1 here proves that the stale answer
        // was not the one accepted.
        QCOMPARE(int(f.worker.GetResponseParams().GetCommandToken()), 1);
    }

    void tenForeignAnswersFail()
    {
        AppEngineFixture f;
        f.radio.inject(FakeRadio::Fault::BadToken, FakeRadio::kForever);
        // Queues twelve answers a second apart, each with the right id but the next token; the
        // cast wraps 255 to 0. The tenth is due at 10000 ms, beyond the 8000 ms wait, so reaching
        // a limit of ten needs the wait to start again after each foreign answer. The result is
        // ABL_FAILED, not ABL_TIMEOUT.
        f.radio.setHandler(IS_ALIVE, [&](const FakeRadio::Received &r) {
            for (int i = 1; i <= 12; ++i)
                f.radio.sendRaw(FakeRadio::applicationFrame(
                                    3, FakeRadio::commandPayload(3, uint8_t(r.token + 1), r.id, QByteArray())),
                                i * 1000);
            return FakeRadio::Answer();
        });
        QCOMPARE(f.worker.SendCommand(IS_ALIVE, COMMAND_TYPE_READ, 8000), int(ABL_FAILED));
    }

    void answerTooShortForTokenIsNotMatched()
    {
        AppEngineFixture f;
        f.radio.answerDelayMs = 1000;
        // Sends a two-byte payload, too short to hold a token, ahead of the real answer. The
        // engine must drop it without reading past its end and go on waiting for the answer due
        // 1000 ms later.
        f.radio.setHandler(IS_ALIVE, [&](const FakeRadio::Received &) {
            f.radio.sendRaw(FakeRadio::applicationFrame(3, QByteArray("\xFF\x03", 2)));
            return FakeRadio::Answer{QByteArray("\x01", 1), -1};
        });
        QCOMPARE(f.worker.SendCommand(IS_ALIVE, COMMAND_TYPE_READ, 8000), int(ABL_OK));
        QCOMPARE(params(f.worker.GetResponseParams()), QByteArray("\x01", 1));
    }

    void answerLength_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("result");
        // 243 parameter bytes are the most an answer may carry. One more is refused as a whole,
        // not cut down to fit, even though the fragments themselves arrive correctly.
        QTest::newRow("fills the buffer") << 243 << int(ABL_OK);
        QTest::newRow("one byte more, in two fragments") << 244 << int(ABL_FAILED);
        QTest::newRow("three fragments") << 600 << int(ABL_FAILED);
    }
    void answerLength()
    {
        QFETCH(int, size);
        QFETCH(int, result);
        AppEngineFixture f;
        QByteArray answer(size, 0);
        // A counting pattern shows lost, repeated or shifted bytes, which a constant fill would
        // hide.
        for (int i = 0; i < size; ++i)
            answer[i] = char(i);
        f.radio.setReadAnswer(GET_TRANSMITTER_NAME, answer);
        QCOMPARE(f.worker.SendCommand(GET_TRANSMITTER_NAME, COMMAND_TYPE_READ, 8000), result);
        if (result == ABL_OK)
            QCOMPARE(params(f.worker.GetResponseParams()), answer);
        else
            QCOMPARE(f.worker.GetResponseParams().GetParametersSize(), size_t(0));
    }

    void longCommandGoesOutInFragments()
    {
        AppEngineFixture f;
        // With the two-byte cell id in front, the 300 data bytes make 302 parameter bytes, too
        // many for one 256-byte write. The command therefore goes out in two, the first of them
        // full.
        QByteArray cell(300, 0);
        for (int i = 0; i < cell.size(); ++i)
            cell[i] = char(i * 3);
        QCOMPARE(f.worker.SetStorageCellbyId(0x0102, reinterpret_cast<const u8 *>(cell.constData()), u16(cell.size())),
                 int(ABL_OK));
        QCOMPARE(f.radio.frameWrites(), 2);
        QCOMPARE(f.radio.writes()[0].size(), 256);
        const FakeRadio::Received seen = f.radio.commands().last();
        QCOMPARE(int(seen.id), int(SET_STORAGE_CELL));
        // The fake radio has joined the fragments again, so this checks both order and
        // completeness. The id 0x0102 goes out low byte first, as 02 01.
        QCOMPARE(seen.params, QByteArray("\x02\x01", 2) + cell);
    }

    void storageCellReads()
    {
        AppEngineFixture f;
        // Echoing the request's parameters in front of the text lets the answer reveal which cell
        // id was really sent.
        f.radio.setHandler(GET_STORAGE_CELL, [](const FakeRadio::Received &r) {
            return FakeRadio::Answer{r.params + "cell", -1};
        });
        QCOMPARE(f.worker.GetStorageCellbyId(0x0304), int(ABL_OK));
        // The literal is split because a hex escape takes every hex digit that follows: the c and
        // e of "cell" would otherwise be read as part of \x03.
        QCOMPARE(params(f.worker.GetResponseParams()), QByteArray("\x04\x03" "cell"));
        QCOMPARE(f.worker.VerifyStorageCellbyId(9), int(ABL_OK));
        QCOMPARE(int(f.radio.commands().last().id), int(VERIFY_STORAGE_CELL));
    }

    void byteParamNeedsExactlyOneByte()
    {
        AppEngineFixture f;
        f.radio.setReadAnswer(GET_RF_REGION, QByteArray("\x01\x02", 2));
        // A marker value: an answer of the wrong length must fail and also leave the caller's
        // variable untouched.
        u8 value = 0x77;
        QCOMPARE(f.worker.GetByteParam(GET_RF_REGION, value), int(ABL_FAILED));
        QCOMPARE(int(value), 0x77);
    }

    void extendedErrorKeepsTheLastExchange()
    {
        AppEngineFixture f;
        f.radio.setReadAnswer(GET_STORAGE_CELL, QByteArray(100, char(0x5A)));
        QCOMPARE(f.worker.GetStorageCellbyId(7), int(ABL_OK));
        const ExtendedErrorInformation &record = f.extendedError.Record();
        QCOMPARE(int(record.requestCommandId), int(GET_STORAGE_CELL));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(record.request), int(record.requestSize)),
                 QByteArray("\x07\x00", 2));
        // The record keeps at most 64 response bytes, so of the 100 received only the first 64 are
        // stored, and index 63 is the last valid one.
        QCOMPARE(int(record.responseSize), 64);
        QCOMPARE(int(record.response[63]), 0x5A);

        // A command without parameters that gets no answer must leave both sizes at 0, so nothing
        // of the earlier 2-byte request or 64-byte response shows through.
        f.radio.inject(FakeRadio::Fault::Silence);
        QCOMPARE(f.worker.SendCommand(IS_ALIVE, COMMAND_TYPE_READ, kShortTimeoutMs), int(ABL_TIMEOUT));
        ExtendedErrorInformation info;
        f.extendedError.GetExtendedErrorInfo(info);
        QCOMPARE(QByteArray(info.name), QByteArray("IS_ALIVE"));
        QCOMPARE(int(info.requestSize), 0);
        QCOMPARE(int(info.responseSize), 0);
        // After GetExtendedErrorInfo has handed out its copy, the live record is expected to hold
        // id 0, so details must be taken from the copy.
        QCOMPARE(int(f.extendedError.Record().requestCommandId), 0);
    }

    void unsolicitedFrames()
    {
        g_trace.clear();
        g_transfer.clear();
        // The trace handler is expected to get the whole frame, the transfer handler only the
        // bytes after the three leading ones.
        AppEngineFixture f(true, recordTrace, recordTransfer);
        const QByteArray trace = FakeRadio::applicationFrame(1, QByteArray("\xFFhi", 3));
        const QByteArray transfer = FakeRadio::applicationFrame(2, QByteArray("\x02\x00\x01" "data", 7));
        const QByteArray sent = FakeRadio::applicationFrame(2, QByteArray("\x03\x00\x01", 3));
        // Two frames in one chunk: the receiver has to find the boundary itself and hand each to
        // its own handler.
        f.radio.sendRaw(trace + transfer);
        f.radio.sendRaw(sent);
        f.radio.sendRaw(FakeRadio::applicationFrame(4, QByteArray("\x01\x00", 2)));
        // The waits below have a time-out of 0 and so only see events already raised. The radio
        // must finish delivering first.
        QVERIFY(f.radio.waitIdle());
        QCOMPARE(g_trace, trace);
        QCOMPARE(g_transfer, QByteArray("data"));
        u8 buffer[32];
        u16 size = 0;
        QCOMPARE(f.events.WaitForEventWithParams(DATA_TRANSFER_EVENT, 0, buffer, sizeof buffer, size), int(ABL_OK));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), size), sent);
        // The last frame, built with 4, does not raise this event, so a zero wait reports a
        // time-out.
        QCOMPARE(f.events.WaitForEvent(NOTIFICATION_EVENT, 0), int(ABL_TIMEOUT));
    }
};

// Runs the tests without a GUI, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAppBoardWorker)
#include "tst_appboardworker.moc"
