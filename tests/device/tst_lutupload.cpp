// The live LUT of the real worker against the simulated unit: the upload in
// either of the unit's modes, its failures, the switches and the grid size.
#include "workerfixture.h"

#include "colour/flashfilesystem.h"
#include "colour/lut.h"
#include "sim/simlivelut.h"

#include <cstring>

namespace {

// Uploads a LUT through the real worker and compares what the simulated unit received, byte by
// byte and command by command. Each upload case fills the work buffer owned by fsOwner, sets its
// byte count and the unit's mode, then calls dude_upload_LUT(). The mode decides whether the
// packed words go out as they are or a direct-load image is first built in the other half of the
// buffer. A successful upload opens with 0x6A, carries its pieces in 0x6B commands and closes with
// 0x6C, so finishedUploads() tells a complete transfer from an aborted one.
constexpr int kPieceBytes = 57;
// Modes set on the simulated unit: 1 sends the packed words, 3 the direct-load image. The failure
// rows use 0 and 7 as modes the worker must refuse.
constexpr quint8 kPackedWords = 1;
constexpr quint8 kDirectLoad = 3;

// count bytes of LUT words that never hold an erased block.
void fillWords(LUTWorkBuffer &buffer, quint32 count)
{
    // The remainder is at most 250, so no byte equals the erased value 0xFF: i = 35 gives 246 and
    // i = 36 wraps to 2. The pattern repeats every 251 bytes, out of step with both 57-byte pieces
    // and 256-byte blocks, so misplaced data is noticed.
    for (quint32 i = 0; i < count; ++i)
        buffer.lutWords()[i] = quint8((i * 7 + 1) % 251);
}

} // namespace

class TestLutUpload : public QObject
{
    Q_OBJECT

    std::unique_ptr<WorkerFixture> f;
    std::unique_ptr<SimLiveLut> lut;
    std::unique_ptr<TestWorker> worker;
    // Borrowed from fsOwner and valid only as long as it lives; init() sets it again for each
    // case.
    LUTWorkBuffer *buffer = nullptr;
    std::unique_ptr<flashfilesystem> fsOwner;

    // Counts commands the unit logged, so a piece it refused is included.
    int dataCommands() const { return int(f->unit->commandIds().count(0x6B)); }

private slots:
    void init()
    {
        f.reset(new WorkerFixture);
        lut.reset(new SimLiveLut(f->unit));
        worker.reset(new TestWorker);
        QVERIFY(!f->open(*worker).isNull());
        // Opening and identifying leave nothing in the unit's command log: packedWords() expects
        // 0x6A as its first entry and noWorkBuffer() expects it empty.
        WorkerFixture::identify(*worker, DOSK_CONTROLLER_MK22_512KB, DOSK_FIRMWARE_FPGA_BB3, XmegaVer{2, 40, 1}, 2511);
        fsOwner.reset(new flashfilesystem);
        buffer = fsOwner->lutWorkBuffer;
    }
    void cleanup()
    {
        // The worker goes first, while the file system, simulated LUT and unit it works with still
        // exist.
        worker.reset();
        fsOwner.reset();
        lut.reset();
        f.reset();
    }

    // Packed words: the first C bytes go out less trailing erased blocks, in
    // 57-byte pieces, and the upload is closed.
    void packedWords_data()
    {
        QTest::addColumn<quint32>("count");
        QTest::addColumn<quint32>("erasedTail");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("pieces");
        // The block 744 to 999 is erased, the block 488 to 743 is not.
        QTest::newRow("1000 bytes, the last 488 erased") << 1000u << 488u << 744 << 14;
        // 17 * 17 * 17 points of 4 bytes are 19652 bytes: 344 full pieces and a last one of 44.
        QTest::newRow("a 17-point LUT") << 19652u << 0u << 19652 << 345;
        // A length that fills its piece exactly must not add an empty second one.
        QTest::newRow("one piece exactly") << 57u << 0u << 57 << 1;
        // Trimming must not reduce an upload to nothing, so a wholly erased buffer is sent
        // untrimmed: four full pieces and one of 28 bytes.
        QTest::newRow("all erased goes out whole") << 256u << 256u << 256 << 5;
        // A count past the words half of the buffer is capped there.
        QTest::newRow("count past the buffer") << 0xFFFFFFFFu << 0u << int(kLutDataBytes) << 2678;
    }
    void packedWords()
    {
        QFETCH(quint32, count);
        QFETCH(quint32, erasedTail);
        QFETCH(int, sent);
        QFETCH(int, pieces);
        // Limits the test's own writes to the words half; filling by the raw count of 0xFFFFFFFF
        // would run past the buffer.
        const quint32 filled = qMin(count, kLutDataBytes);
        fillWords(*buffer, filled);
        std::memset(buffer->lutWords() + filled - erasedTail, 0xFF, erasedTail);
        // The uncapped count is passed on purpose, leaving the cap to the code under test.
        buffer->setByteCount(count);
        lut->setMode(kPackedWords);

        QCOMPARE(worker->dude_upload_LUT(fsOwner.get()), 0);
        const QList<QByteArray> got = lut->pieces();
        QCOMPARE(got.size(), pieces);
        // Every piece but the last must be full; the last may be shorter.
        for (int i = 0; i + 1 < got.size(); ++i)
            QCOMPARE(got.at(i).size(), kPieceBytes);
        QCOMPARE(lut->received(), QByteArray(reinterpret_cast<const char *>(buffer->lutWords()), sent));
        QCOMPARE(lut->finishedUploads(), 1);
        QCOMPARE(f->unit->commandIds().first(), quint8(0x6A));
        QCOMPARE(f->unit->commandIds().last(), quint8(0x6C));
        QCOMPARE(f->unit->protocolErrors(), QStringList());
    }

    // Direct load: the image is built at byte 152592 for the unit's grid,
    // its length stored as the count, and sent.
    void directLoad_data()
    {
        QTest::addColumn<int>("grid");
        QTest::newRow("17 points") << 17;
        QTest::newRow("33 points") << 33;
    }
    void directLoad()
    {
        QFETCH(int, grid);
        const quint32 words = quint32(grid * grid * grid * 4);
        fillWords(*buffer, words);
        buffer->setByteCount(words);
        fsOwner->hwLutGridSize = quint8(grid);
        lut->setMode(kDirectLoad);

        QByteArray expected(int(kLutDataBytes), '\0');
        // Built in a separate buffer with the same generator, so this case checks where the worker
        // puts the image and what it sends, not the generator's arithmetic.
        const int length = generate_direct_lut_load(buffer->lutWords(), grid, reinterpret_cast<quint8 *>(expected.data()));
        // Two of the three axes get one extra point: 17 points give 17 * 18 * 18 * 4 = 22032
        // bytes, 33 give 152592.
        QCOMPARE(length, grid * (grid + 1) * (grid + 1) * 4);

        QCOMPARE(worker->dude_upload_LUT(fsOwner.get()), 0);
        // The upload replaces the caller's count: for 17 points 19652 becomes 22032. The stored
        // length is the untrimmed one, even when fewer bytes are sent.
        QCOMPARE(buffer->byteCount(), quint32(length));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer->directLoadImage()), length), expected.left(length));
        const int sent = DoskCommsThread::trimTrailingErasedBlocks(expected.constData(), length);
        QCOMPARE(lut->received(), expected.left(sent));
        QCOMPARE(lut->finishedUploads(), 1);
    }

    // Failures: nothing sent for an unknown mode, a grid the image cannot
    // hold or a silent start; a refused piece ends the upload there.
    void failures_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("piecesSent");
        const int failed = 1; // any failure of the exchange; checked as non-zero
        QTest::newRow("unknown mode") << "unknown" << -1 << 0;
        QTest::newRow("mode 0") << "mode0" << -1 << 0;
        QTest::newRow("no image for the grid") << "grid" << int(DoskCommsThread::kLiveLutNoImage) << 0;
        QTest::newRow("silence on the start") << "silent" << failed << 0;
        // Three, not two, because the refused piece had already been sent when the unit turned it
        // down.
        QTest::newRow("third piece refused") << "refused" << failed << 3;
    }
    void failures()
    {
        QFETCH(QString, scenario);
        QFETCH(int, result);
        QFETCH(int, piecesSent);
        fillWords(*buffer, 1000);
        buffer->setByteCount(1000);
        if (scenario == "unknown")
            lut->setMode(7);
        else if (scenario == "mode0")
            lut->setMode(0);
        else if (scenario == "grid") {
            lut->setMode(kDirectLoad);
            fsOwner->hwLutGridSize = 16;
        } else if (scenario == "silent")
            f->unit->addFault(Fault::DropReply, 1, 0x6A);
        else
            lut->refusePieceAt(3);

        const int rc = worker->dude_upload_LUT(fsOwner.get());
        // The value 1 stands for any exchange error, which must stay distinct from -1 for a bad
        // mode and from kLiveLutNoImage.
        if (result == 1)
            QVERIFY(rc != 0 && rc != -1 && rc != DoskCommsThread::kLiveLutNoImage);
        else
            QCOMPARE(rc, result);
        QCOMPARE(dataCommands(), piecesSent);
        QCOMPARE(lut->finishedUploads(), 0);
        // A grid with no image leaves the count at 0 instead of the 1000 set above, so it must be
        // set again before another upload.
        if (scenario == "grid")
            QCOMPARE(buffer->byteCount(), 0u);
    }

    void noWorkBuffer()
    {
        flashfilesystem bare;
        delete bare.lutWorkBuffer;
        // Nulled after the delete so that neither the upload nor the destructor of bare meets a
        // freed pointer.
        bare.lutWorkBuffer = nullptr;
        QVERIFY(worker->dude_upload_LUT(&bare) != 0);
        QVERIFY(worker->dude_upload_LUT(nullptr) != 0);
        QVERIFY(f->unit->commandIds().isEmpty());
    }

    void switches()
    {
        QCOMPARE(worker->dude_set_LUT_on(), 0);
        QCOMPARE(worker->dude_set_LUT_off(), 0);
        QCOMPARE(worker->dude_set_split_screen(), 0);
        QCOMPARE(lut->switches(), (QList<quint8>{0x60, 0x61, 0x62}));
        // Loses one reply to 0x61, the command the off switch sent above, so the same call that
        // just succeeded must now report failure.
        f->unit->addFault(Fault::DropReply, 1, 0x61);
        QVERIFY(worker->dude_set_LUT_off() != 0);
    }

    // Only a size the direct-load image holds replaces the default.
    void hardwareGridSize_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("taken");
        QTest::newRow("33") << 33 << 33;
        QTest::newRow("9") << 9 << 9;
        QTest::newRow("3") << 3 << 3;
        // Unusable answers fall back to the default, including 0 and 255 at the ends of the byte
        // range.
        QTest::newRow("16 is no image size") << 16 << int(kDefaultHwLutGridSize);
        QTest::newRow("0") << 0 << int(kDefaultHwLutGridSize);
        QTest::newRow("255") << 255 << int(kDefaultHwLutGridSize);
    }
    void hardwareGridSize()
    {
        QFETCH(int, answer);
        QFETCH(int, taken);
        lut->setGridSize(quint8(answer));
        // Zero means the exchange worked, not that the answer was accepted: a reply of 16 also
        // returns 0, so callers must look at hwLutGridSize.
        QCOMPARE(worker->dude_fpga_read_hw_lut_size(fsOwner.get()), 0);
        QCOMPARE(int(fsOwner->hwLutGridSize), taken);
    }
    void hardwareGridSizeUnanswered()
    {
        lut->setGridSize(33);
        // The unit has a usable 33 to give, but its reply to 0x28 is lost; the call must fail and
        // leave the default in place.
        f->unit->addFault(Fault::DropReply, 1, 0x28);
        QVERIFY(worker->dude_fpga_read_hw_lut_size(fsOwner.get()) != 0);
        QCOMPARE(int(fsOwner->hwLutGridSize), int(kDefaultHwLutGridSize));
    }
};

QTEST_GUILESS_MAIN(TestLutUpload)
#include "tst_lutupload.moc"
