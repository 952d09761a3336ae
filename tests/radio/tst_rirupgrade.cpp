// The library facade against the fake radio: whole RIR upgrades of a TX and
// of an RX through application, bootloader and back, every error code of the
// upgrade, and the facade's own operations.
#include "radio/internalabl.h"

#include "radio/fakeradio.h"
#include "radiofixture.h"
#include "rirbuilder.h"

#include "device/clock.h"

#include <QtTest>

#include <cstdlib>
#include <cstring>

namespace {

// The context that the library hands to the write and read callbacks.
struct Link {
    // Must be set before the library writes, since linkWrite passes it straight on to the fake
    // radio.
    FakeRadio *radio = nullptr;
    QByteArray rir;
};

size_t linkWrite(const u8 *data, size_t size, void *context)
{
    return FakeRadio::Write(data, size, static_cast<Link *>(context)->radio);
}

// Reads like a file: an offset at or past the end gives 0, and a request crossing the end is
// shortened. For 1000 bytes, asking for 256 at offset 900 returns 100. Sections that declare more
// than the file holds therefore show up as short reads.
uint64_t linkRead(uint64_t offset, u8 *buffer, uint64_t size, void *context)
{
    const QByteArray &rir = static_cast<Link *>(context)->rir;
    if (offset >= uint64_t(rir.size()))
        return 0;
    const uint64_t n = qMin<uint64_t>(size, uint64_t(rir.size()) - offset);
    memcpy(buffer, rir.constData() + offset, size_t(n));
    return n;
}

// Records every percentage posted.
class RecordingEvents : public EventManager
{
public:
    // Listens in on the progress events and then passes every event on to the base class, without
    // which the library's own waits would never be woken. The inner block releases the lock before
    // that call, so the two locks are not held together.
    void SetEventWithParams(u8 key, const u8 *data, u16 size) override
    {
        if (key == PROGRESS_EVENT && size == 1) {
            QMutexLocker locker(&m_lock);
            progress.append(data[0]);
        }
        EventManager::SetEventWithParams(key, data, size);
    }
    // Returns a copy taken under the lock, so a test can walk through it while further events may
    // still arrive.
    QList<int> posted()
    {
        QMutexLocker locker(&m_lock);
        return progress;
    }

private:
    QMutex m_lock;
    QList<int> progress;
};

// A global because the baud callback receives only the rate and no context; the fixture's
// constructor empties it.
QList<u32> g_baudRates;
void recordBaud(u32 rate)
{
    g_baudRates.append(rate);
}

// The order of the members matters. They are destroyed in reverse, so the clock and its installer
// go last: the global clock pointer is reset only after the radio and the events are gone, and
// before the clock itself is.
struct LibraryFixture {
    static constexpr int kTimeScale = 100;
    struct ClockInstaller {
        explicit ClockInstaller(Clock *clock) { Clock::setInstance(clock); }
        ~ClockInstaller() { Clock::setInstance(nullptr); }
    };

    RadioPacedClock clock{kTimeScale};
    ClockInstaller installer{&clock};
    MemoryManager memory;
    RecordingEvents events;
    LockFactory locks;
    FakeRadio radio;
    Link link;
    InternalABL *library = nullptr;

    // The library keeps pointers to members of this object, such as link as the callback context,
    // so a fixture must not be copied or moved. A test may pass its own memory manager, which then
    // has to outlive the fixture.
    explicit LibraryFixture(bool baud = false, MemoryManagerInterface *otherMemory = nullptr)
    {
        link.radio = &radio;
        g_baudRates.clear();
        const PSA psa(&locks, &events, otherMemory ? otherMemory : &memory, nullptr, 0, linkWrite, &link, nullptr,
                      nullptr, nullptr, baud ? recordBaud : nullptr);
        library = new InternalABL(psa, DEVICE_APPLICATION);
        // Connected only once the library exists, since the lambda calls into it for whatever the
        // radio sends.
        radio.setReceiver([this](const uint8_t *data, size_t size) { library->DeviceDataReceivedCallback(data, size); });
        clock.pace(&radio);
    }
    // The radio is detached first so that no late bytes reach the library while it is being
    // deleted; the clock then stops following the radio.
    ~LibraryFixture()
    {
        radio.detach();
        clock.pace(nullptr);
        delete library;
    }

    // Sets the code to OK beforehand, so a failure whose code the library did not fill in would be
    // noticed by the tests that check it.
    int upgrade(const QByteArray &rir, UPGRADE_ERROR_CODES &code)
    {
        link.rir = rir;
        code = RIR_UPGRADE_OK;
        return library->RirFirmwareUpgrade(linkRead, code);
    }
};

// The term i * 31 repeats every 256 bytes, which would make all blocks alike; mixing in i >> 8
// tells them apart. With seed 1, byte 0 is 7 and byte 256 is 6, so a block burnt in the wrong
// place changes the image.
QByteArray image(int size, int seed)
{
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7) ^ (i >> 8));
    return bytes;
}

// MAC, application and configuration for both sides.
RirBuilder twoSidedRir()
{
    // The arguments are section type, side and data. Sections 0 to 2 belong to side 1 and 3 to 5
    // to side 2, in the same order of types, which lets a test reach its own images by a starting
    // index.
    RirBuilder rir;
    rir.add(0, 1, image(3000, 1)).add(1, 1, image(2000, 2));
    rir.add(4, 1, configurationXml(cellXml(5, "1 2 3") + cellXml(6, "0x0a 0x0b")));
    rir.add(0, 2, image(2500, 3)).add(1, 2, image(1800, 4));
    rir.add(4, 2, configurationXml(cellXml(7, "9 9")));
    return rir;
}

} // namespace

class TestRirUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void wholeUpgrade_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<bool>("refusing");
        QTest::newRow("TX, quick burn") << 1 << true << false;
        QTest::newRow("RX, quick burn") << 2 << true << false;
        QTest::newRow("TX, legacy burn") << 1 << false << false;
        // Starting in a bootloader that answers IS_BOOTLDR with a NACK: the
        // flows switch it with the bootloader's own commands.
        QTest::newRow("RX, from a refusing bootloader") << 2 << true << true;
    }
    // Runs one upgrade and then inspects the radio from all sides: mode, versions, configuration
    // cells, burnt images, baud rates and progress.
    void wholeUpgrade()
    {
        QFETCH(int, side);
        QFETCH(bool, quick);
        QFETCH(bool, refusing);
        LibraryFixture f(true);
        if (refusing) {
            f.radio.setMode(FakeRadio::Mode::Bootloader);
            f.radio.bootloaderRefusesIsBootloader = true;
        }
        f.radio.side = uint8_t(side);
        // The side is set in two places because a radio in its bootloader refuses the board type
        // query, and the library then takes the side from the basic information.
        f.radio.basicInformation[1] = char(side);
        f.radio.quickBurnSupported = quick;
        // Blocks 2 and 5 are lost when first sent, so the quick-burn rows pass only if the library
        // asks what is missing and sends it again.
        f.radio.dropBlocks = {2, 5};
        const RirBuilder rir = twoSidedRir();
        const int first = side == 1 ? 0 : 3;
        // The slots get exactly the sizes of the images, the largest that still fits.
        if (!quick)
            writeLegacyTable(f.radio, rir.sections[first].data.size(), rir.sections[first + 1].data.size());

        UPGRADE_ERROR_CODES code;
        QCOMPARE(f.upgrade(rir.build(), code), int(ABL_OK));
        QCOMPARE(int(code), 0);
        QCOMPARE(f.radio.mode(), FakeRadio::Mode::Application);
        if (refusing)
            QCOMPARE(f.radio.bootSourceBytes().mid(0, 2), (QList<uint8_t>{4, 9}));
        QCOMPARE(f.radio.rirVersion(), rir.version);
        QCOMPARE(f.radio.productId(), rir.productId);
        QCOMPARE(f.radio.configurationVersion(), QByteArray("\x01\x02\x03\x04\x00\x00\x00\x00", 8));
        // Each side must receive its own cells and none of the other's, although the file carries
        // both.
        if (side == 1) {
            QCOMPARE(f.radio.cells().value(5), QByteArray("\x01\x02\x03", 3));
            QCOMPARE(f.radio.cells().value(6), QByteArray("\x0a\x0b", 2));
            QVERIFY(!f.radio.cells().contains(7));
        } else {
            QCOMPARE(f.radio.cells().value(7), QByteArray("\x09\x09", 2));
            QVERIFY(!f.radio.cells().contains(5));
        }
        if (quick) {
            // Both images burnt by quick burn, lost blocks repaired.
            QCOMPARE(f.radio.quickBurnImage(DEVICE_MAC), rir.sections[first].data);
            QCOMPARE(f.radio.quickBurnImage(DEVICE_APPLICATION), rir.sections[first + 1].data);
            // The MAC goes first and the application second, each with its own kind of reset.
            QCOMPARE(f.radio.quickBurnResets(),
                     (QList<uint16_t>{QUICK_BURN_RESET_AFTER_MAC, QUICK_BURN_RESET_AFTER_APPLICATION}));
            // The rate is raised for each image and put back after it, giving two pairs. Without
            // the step back the library would not match the radio once it restarts at its normal
            // rate.
            QCOMPARE(g_baudRates, (QList<u32>{921600, 115200, 921600, 115200}));
        } else {
            // The addresses are those that writeLegacyTable puts in the table: the application at
            // 0x100000 and the MAC at 0x200000.
            QCOMPARE(f.radio.flash(0x100000, rir.sections[first + 1].data.size()), rir.sections[first + 1].data);
            QCOMPARE(f.radio.flash(0x200000, rir.sections[first].data.size()), rir.sections[first].data);
        }
        // Progress must rise strictly, so no value is posted twice, and end at 100. The value
        // before that has to be at least 90, which rules out a large jump at the end.
        const QList<int> progress = f.events.posted();
        QVERIFY(progress.size() > 3);
        QCOMPARE(progress.last(), 100);
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i] > progress[i - 1]);
        QVERIFY(progress[progress.size() - 2] >= 90);
    }

    // The fault column is a key that errorCodes() turns into a damaged file or a misbehaving
    // radio. The upgrade code tells the stage that failed, while the result tells the way it
    // failed, so one code can come with different results.
    void errorCodes_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("result");
        QTest::newRow("21 count 3") << "count 3" << 21 << int(ABL_FAILED);
        QTest::newRow("21 count 15") << "count 15" << 21 << int(ABL_FAILED);
        QTest::newRow("21 reserved bytes") << "reserved" << 21 << int(ABL_FAILED);
        QTest::newRow("21 short block") << "short block" << 21 << int(ABL_FAILED);
        QTest::newRow("22 version not cleared") << "clear version silent" << 22 << int(ABL_TIMEOUT);
        QTest::newRow("23 no device type") << "board type silent" << 23 << int(ABL_TIMEOUT);
        QTest::newRow("24 burn fails") << "config fails" << 24 << int(ABL_FAILED);
        QTest::newRow("24 bad section type") << "bad type" << 24 << int(ABL_FAILED);
        QTest::newRow("25 other side past the end") << "past end" << 25 << int(ABL_WRITE_FAILED);
        QTest::newRow("26 no way back") << "no application" << 26 << int(ABL_WRITE_FAILED);
        QTest::newRow("27 never restarts") << "no restart" << 27 << int(ABL_TIMEOUT);
        QTest::newRow("28 version refused") << "final version refused" << 28 << int(ABL_FAILED);
    }
    void errorCodes()
    {
        QFETCH(QString, fault);
        QFETCH(int, code);
        QFETCH(int, result);
        LibraryFixture f;
        // A configuration for the TX and three sections of the RX.
        RirBuilder rir;
        // The radio is a TX by default, so section 0 is the one it burns and sections 1 to 3
        // belong to the other side. The faults below rely on these positions.
        rir.add(4, 1, configurationXml(cellXml(5, "1 2")));
        rir.add(0, 2, image(100, 1)).add(1, 2, image(100, 2)).add(4, 2, configurationXml(cellXml(6, "1")));
        // Faults on the file only change how it is built; those on the radio replace the answer to
        // one command.
        if (fault == "count 3")
            rir.countOverride = 3;
        else if (fault == "count 15")
            rir.countOverride = 15;
        else if (fault == "reserved")
            rir.sections[2].reserved = QByteArray("\x00\x00\x01\x00", 4);
        else if (fault == "short block")
            rir.truncateBlockTo = 200;
        else if (fault == "clear version silent")
            f.radio.setHandler(CMD_SET_RIR_VERSION, [](const FakeRadio::Received &) {
                FakeRadio::Answer a;
                a.silent = true;
                return a;
            });
        else if (fault == "board type silent")
            f.radio.setHandler(GET_APP_BOARD_TYPE, [](const FakeRadio::Received &) {
                FakeRadio::Answer a;
                a.silent = true;
                return a;
            });
        else if (fault == "config fails")
            rir.sections[0].data = configurationXml(cellXml(5, "1 300"));
        else if (fault == "bad type")
            rir.sections[0].type = 7;
        else if (fault == "past end")
            rir.sections[3].declaredSize = 100000;
        else if (fault == "no application") {
            // The radio stops answering once the configuration is burnt.
            f.radio.setHandler(IS_BOOTLDR, [&f](const FakeRadio::Received &r) {
                if (f.radio.configurationVersion().isEmpty())
                    return f.radio.builtInAnswer(r);
                FakeRadio::Answer a;
                a.silent = true;
                return a;
            });
        } else if (fault == "no restart") {
            // The silence is set before the built-in answer runs, so the restart command itself is
            // still answered while the radio never returns from it.
            f.radio.setHandler(SYSTEM_RESTART, [&f](const FakeRadio::Received &r) {
                f.radio.restartSilenceMs = FakeRadio::kForever;
                return f.radio.builtInAnswer(r);
            });
        } else if (fault == "final version refused") {
            // The same command both clears the version, with four FF bytes, and writes the final
            // one. Only the second is refused, so the upgrade gets as far as its last stage.
            f.radio.setHandler(CMD_SET_RIR_VERSION, [&f](const FakeRadio::Received &r) {
                FakeRadio::Answer a;
                a.nack = r.params != QByteArray(4, char(0xFF));
                if (!a.nack)
                    a = f.radio.builtInAnswer(r);
                return a;
            });
        }
        UPGRADE_ERROR_CODES reported;
        QCOMPARE(f.upgrade(rir.build(), reported), result);
        QCOMPARE(int(reported), code);
        // A failed upgrade may have posted some progress, but must never have announced 100.
        QVERIFY(f.events.posted().isEmpty() || f.events.posted().last() != 100);
    }

    // The burn of one image meeting a bootloader that fails it at each of
    // its steps; the start of a quick burn is tried twice.
    void imageBurnSteps_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("starts");
        QTest::newRow("bootloader never answers its ping") << "no ping" << int(ABL_TIMEOUT) << 0;
        QTest::newRow("mode answered with two bytes") << "mode length" << int(ABL_FAILED) << 0;
        QTest::newRow("start refused once, then taken") << "start once" << int(ABL_OK) << 2;
        QTest::newRow("start refused twice") << "start twice" << int(ABL_FAILED) << 2;
        QTest::newRow("erase never ends") << "erase" << int(ABL_TIMEOUT) << 1;
        QTest::newRow("lost block never repaired") << "repair" << int(ABL_FAILED) << 1;
        QTest::newRow("reset unanswered") << "reset" << int(ABL_TIMEOUT) << 1;
    }
    void imageBurnSteps()
    {
        QFETCH(QString, fault);
        QFETCH(int, result);
        QFETCH(int, starts);
        LibraryFixture f;
        RirBuilder rir;
        // 1000 bytes make four blocks, so block 2 exists for the repair row. The other three
        // sections belong to side 2 and are there because a file with a section count of 3 is
        // refused.
        rir.add(0, 1, image(1000, 1)).add(1, 2, "a").add(0, 2, "b").add(4, 2, "c");
        // Counts down inside the handler: one refusal lets the second attempt through, two use up
        // both attempts.
        int refusals = fault == "start once" ? 1 : fault == "start twice" ? 2 : 0;
        f.radio.setHandler(START_QUICK_BURN, [&f, &refusals](const FakeRadio::Received &r) {
            FakeRadio::Answer a = f.radio.builtInAnswer(r);
            if (refusals > 0) {
                --refusals;
                a.nack = true;
            }
            return a;
        });
        // The repair row lists block 2 once for the first sending and once more for each repair
        // pass, so it is lost every time. The rows without a branch here work through the refusals
        // or need no further setup.
        if (fault == "no ping")
            f.radio.inject(FakeRadio::Fault::NoAck, FakeRadio::kForever);
        else if (fault == "mode length")
            f.radio.setReadAnswer(IS_BOOTLDR, QByteArray(2, 0));
        else if (fault == "erase")
            f.radio.eraseStatusAnswers = {1};
        else if (fault == "repair")
            f.radio.dropBlocks = QVector<int>(kMissingBlockPasses + 1, 2).toList();
        else if (fault == "reset")
            f.radio.inject(FakeRadio::Fault::SilentQuickReset, FakeRadio::kForever);
        UPGRADE_ERROR_CODES code;
        QCOMPARE(f.upgrade(rir.build(), code), result);
        // Whatever step fails, the upgrade reports the same burn error; the result value is what
        // keeps a timeout apart from a refusal.
        QCOMPARE(int(code), result == ABL_OK ? 0 : int(RIR_UPGRADE_BURN_FAILED));
        // Counts the start commands the radio received, which shows whether the burn was begun at
        // all and whether it was retried.
        int sent = 0;
        for (const FakeRadio::Received &r : f.radio.commands())
            sent += r.id == START_QUICK_BURN;
        QCOMPARE(sent, starts);
        if (result == ABL_OK) {
            QCOMPARE(f.radio.quickBurnImage(DEVICE_MAC), rir.sections[0].data);
        } else {
            // Only a burn that started records the image's error; a radio
            // that never reached its bootloader has none.
            ExtendedErrorInformation info;
            f.library->GetExtendedErrorInfo(info);
            QCOMPARE(int(info.error), starts ? int(EXTENDED_ERROR_MAC_BURN_FAILED) : 0);
            QVERIFY(f.radio.rirVersion() != rir.version);
        }
    }

    // A file with nothing for the radio's own side burns nothing; it must not
    // be stamped and reported as an upgrade.
    void fileWithoutOwnSideFails_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QByteArray>("rir");
        // Has four sections, so the count is accepted. Its one section for the TX has a type that
        // is skipped, so the TX still has nothing to burn.
        RirBuilder rxOnly;
        rxOnly.add(0, 2, image(300, 1)).add(1, 2, image(300, 2)).add(4, 2, configurationXml(cellXml(7, "1")));
        rxOnly.add(2, 1, "skipped type for the TX");
        QTest::newRow("RX-only file on a TX") << 1 << rxOnly.build();
        QTest::newRow("radio of side 3") << 3 << twoSidedRir().build();
    }
    void fileWithoutOwnSideFails()
    {
        QFETCH(int, side);
        QFETCH(QByteArray, rir);
        LibraryFixture f;
        // Side 3 matches no section of the two-sided file.
        f.radio.side = uint8_t(side);
        UPGRADE_ERROR_CODES code;
        QVERIFY(f.upgrade(rir, code) != ABL_OK);
        QCOMPARE(int(code), int(RIR_UPGRADE_BURN_FAILED));
        // Nothing written, stamped or restarted.
        for (const FakeRadio::Received &r : f.radio.commands())
            QVERIFY2(r.id == GET_APP_BOARD_TYPE, qPrintable(QString("command %1 sent").arg(r.id)));
        QCOMPARE(f.radio.rirVersion(), QByteArray("\x01\x02\x03\x04", 4));
        QCOMPARE(f.radio.restarts(), 0);
        QVERIFY(f.events.posted().isEmpty());
    }

    // Block numbers at and above the first quick-burn command address would
    // be taken as commands (and past 16 bits wrap onto the image's start).
    void quickBurnRefusesSectionsBeyondTheBlockNumbers_data()
    {
        QTest::addColumn<quint32>("size");
        // The extra byte rounds up to 0xFFFB blocks, numbered 0 to 0xFFFA, so just the last number
        // is out of range. In the third row 0x10001 cut to 16 bits would be 1, and the section
        // would look tiny.
        QTest::newRow("one block past the numbers") << quint32(0xFFFAu * 256 + 1);
        QTest::newRow("0xFFFB blocks") << quint32(0xFFFBu * 256);
        QTest::newRow("0x10001 blocks") << quint32(0x10001u * 256);
    }
    void quickBurnRefusesSectionsBeyondTheBlockNumbers()
    {
        QFETCH(quint32, size);
        LibraryFixture f;
        // Only the descriptor is large; nothing may be read or sent of it.
        RirBuilder rir;
        rir.add(0, 1, image(600, 1)).add(1, 2, "a").add(0, 2, "b").add(4, 2, "c");
        // Changes the descriptor alone, so the file stays small while its announced size passes 16
        // MB.
        rir.sections[0].declaredSize = size;
        // A radio that would accept the start; refused here, the burn ends at once.
        f.radio.setHandler(START_QUICK_BURN, [](const FakeRadio::Received &) {
            FakeRadio::Answer a;
            a.nack = true;
            return a;
        });
        UPGRADE_ERROR_CODES code;
        QVERIFY(f.upgrade(rir.build(), code) != ABL_OK);
        QCOMPARE(int(code), int(RIR_UPGRADE_BURN_FAILED));
        // The refusal has to come from the size check itself, before the radio hears of the burn.
        for (const FakeRadio::Received &r : f.radio.commands())
            QVERIFY(r.id != START_QUICK_BURN);
        QCOMPARE(f.radio.quickBurnBlocksSent(), 0);
        ExtendedErrorInformation info;
        f.library->GetExtendedErrorInfo(info);
        // The image is named in the error although no start was sent, because the radio was
        // already being prepared for this image.
        QCOMPARE(int(info.error), int(EXTENDED_ERROR_MAC_BURN_FAILED));
    }

    void progressIsPostedByTheBytesAskedFor()
    {
        LibraryFixture f;
        // The radio's one section: a configuration of exactly 1000 bytes,
        // read one byte at a time, so each percent is posted once.
        QByteArray xml = configurationXml(cellXml(5, "1"));
        // Spaces after the closing tag do not change the XML. At 1000 bytes each percent is ten
        // bytes, and the sections of the other side must not count towards the total.
        xml += QByteArray(1000 - xml.size(), ' ');
        RirBuilder rir;
        rir.add(4, 1, xml).add(0, 2, "a").add(1, 2, "b").add(4, 2, "c");
        UPGRADE_ERROR_CODES code;
        QCOMPARE(f.upgrade(rir.build(), code), int(ABL_OK));
        QList<int> expected;
        // Ten one-byte reads fall on each percent, yet each value may appear only once; 100 comes
        // last, when the upgrade is done.
        for (int percent = 1; percent <= 99; ++percent)
            expected << percent;
        expected << 100;
        QCOMPARE(f.events.posted(), expected);
    }

    // A refusal of the clearing step is passed over, whereas no answer to it ends the upgrade with
    // code 22. The handler refuses just the four FF bytes and lets the final version through.
    void clearVersionRefusalIsTolerated()
    {
        LibraryFixture f;
        f.radio.setHandler(CMD_SET_RIR_VERSION, [&f](const FakeRadio::Received &r) {
            FakeRadio::Answer a = f.radio.builtInAnswer(r);
            a.nack = r.params == QByteArray(4, char(0xFF));
            return a;
        });
        RirBuilder rir;
        rir.add(4, 1, configurationXml(cellXml(5, "4"))).add(0, 2, "x").add(1, 2, "y").add(2, 1, "zz");
        // An id of FF bytes counts as no id; the last check confirms that nothing was written for
        // it.
        rir.productId = QByteArray(16, char(0xFF));
        UPGRADE_ERROR_CODES code;
        QCOMPARE(f.upgrade(rir.build(), code), int(ABL_OK));
        QCOMPARE(f.radio.cells().value(5), QByteArray("\x04", 1));
        // A product id that starts with FF is not sent.
        QVERIFY(f.radio.productId().isEmpty());
    }

    void legacyBurnRefusesAnImageLongerThanItsSlot()
    {
        LibraryFixture f;
        f.radio.quickBurnSupported = false;
        // Both slots hold 1000 bytes and the image has 1001, the smallest excess. The length has
        // to be compared before the first erase, or a neighbouring sector could already be lost.
        writeLegacyTable(f.radio, 1000, 1000);
        RirBuilder rir;
        rir.add(0, 1, image(1001, 1)).add(1, 2, "a").add(0, 2, "b").add(4, 2, "c");
        UPGRADE_ERROR_CODES code;
        QCOMPARE(f.upgrade(rir.build(), code), int(ABL_FAILED));
        QCOMPARE(int(code), 24);
        // Nothing past the slot was touched: the sector after it is still blank.
        QVERIFY(f.radio.erasedSectors().isEmpty());
        ExtendedErrorInformation info;
        f.library->GetExtendedErrorInfo(info);
        QCOMPARE(int(info.error), int(EXTENDED_ERROR_MAC_BURN_FAILED));
    }

    void facadeOperations()
    {
        LibraryFixture f;
        char text[64];
        f.library->GetSdkVersion(text, sizeof text);
        QCOMPARE(QByteArray(text), QByteArray("13.2.10.0"));
        QCOMPARE(f.library->GetRirVersion(text, sizeof text), int(ABL_OK));
        // The fake radio starts with the version bytes 01 02 03 04, of which the text shows the
        // first three.
        QCOMPARE(QByteArray(text), QByteArray("1.2.3"));
        DEVICE_TYPE type = 0;
        QCOMPARE(f.library->GetDeviceType(type), int(ABL_OK));
        QCOMPARE(type, DEVICE_TYPE(1));
        // Starts as true so that the answer false must really have been written.
        bool inBootloader = true;
        QCOMPARE(f.library->IsBootloader(inBootloader), int(ABL_OK));
        QVERIFY(!inBootloader);

        f.radio.setReadAnswer(GET_TRANSMITTER_NAME, "abc");
        u8 reply[8];
        // The length goes in as the room available and comes out as the size received. Three bytes
        // fit in exactly 3; with room for 2 the call fails and leaves the length alone; an empty
        // answer is a success with length 0.
        u16 length = 3;
        QCOMPARE(f.library->SendCommand(GET_TRANSMITTER_NAME, COMMAND_TYPE_READ, nullptr, 0, reply, length, 8000),
                 int(ABL_OK));
        QCOMPARE(int(length), 3);
        length = 2;
        QCOMPARE(f.library->SendCommand(GET_TRANSMITTER_NAME, COMMAND_TYPE_READ, nullptr, 0, reply, length, 8000),
                 int(ABL_FAILED));
        QCOMPARE(int(length), 2);
        f.radio.setReadAnswer(GET_TRANSMITTER_NAME, "");
        QCOMPARE(f.library->SendCommand(GET_TRANSMITTER_NAME, COMMAND_TYPE_READ, nullptr, 0, reply, length, 8000),
                 int(ABL_OK));
        QCOMPARE(int(length), 0);

        // In its bootloader the radio refuses the board type; the basic
        // information gives it.
        f.radio.setMode(FakeRadio::Mode::Bootloader);
        // Set to 2, unlike the earlier answer of 1, so a type remembered from the application
        // would be noticed.
        f.radio.basicInformation[1] = 2;
        QCOMPARE(f.library->GetDeviceType(type), int(ABL_OK));
        QCOMPARE(type, DEVICE_TYPE(2));
        QCOMPARE(f.library->IsBootloader(inBootloader), int(ABL_OK));
        QVERIFY(inBootloader);
    }

    void allocationFailureAnywhereIsReportedNotACrash()
    {
        const QByteArray definitions = "<root><trace><index>9</index><string>v=%d</string></trace></root>";
        const QByteArray frame = FakeRadio::traceFrame(9, {QByteArray("\x07", 1)});
        const QSet<int> reported{ABL_OK, ABL_FAILED, ABL_TIMEOUT};
        // Run -1 refuses nothing, shows what the operations give and counts
        // their allocations; each later run refuses the next one of them.
        int allocations = 0;
        // The limit is 0 at first and is set by run -1 at its end, so the loop then goes on
        // through refusals 0 to allocations - 1.
        for (int failAt = -1; failAt < allocations; ++failAt) {
            // Declared outside the inner block so that it outlives the fixture; the count read
            // afterwards then includes what the library allocates while shutting down.
            FailOnceMemory memory(failAt);
            {
                LibraryFixture f(false, &memory);
                f.radio.setReadAnswer(GET_TRANSMITTER_NAME, "abc");
                // The read callback serves whatever is in rir, here the trace definitions instead
                // of an upgrade file.
                f.link.rir = definitions;
                const int loaded = f.library->LoadTraceFile(linkRead);
                u8 reply[8];
                u16 length = sizeof reply;
                const int sent = f.library->SendCommand(GET_TRANSMITTER_NAME, COMMAND_TYPE_READ, nullptr, 0, reply,
                                                        length, 1000);
                // Filled beforehand so that the buffer is a valid string even if the call fails
                // without touching it.
                char text[64] = "x";
                const int version = f.library->GetRirVersion(text, sizeof text);
                char line[128] = "x";
                f.library->FormatTrace(reinterpret_cast<const u8 *>(frame.constData()), size_t(frame.size()), line,
                                       sizeof line);
                // Formatting returns nothing that is checked here, but the line must contain a
                // terminating zero within its 128 bytes even when memory was refused.
                QVERIFY(std::memchr(line, 0, sizeof line));
                if (failAt < 0) {
                    QCOMPARE(loaded, int(ABL_OK));
                    QCOMPARE(sent, int(ABL_OK));
                    QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply), length), QByteArray("abc"));
                    QCOMPARE(version, int(ABL_OK));
                    // The definition for index 9 is "v=%d" and the frame carries the byte 07,
                    // which gives "v=7".
                    QCOMPARE(QByteArray(line), QByteArray("v=7"));
                } else {
                    QVERIFY2(reported.contains(loaded) && reported.contains(sent) && reported.contains(version),
                             qPrintable(QString("refusal %1: %2 %3 %4").arg(failAt).arg(loaded).arg(sent).arg(version)));
                    // A success after a refusal is allowed, if the call did not depend on that
                    // allocation, but the length must still fit the buffer.
                    if (sent == ABL_OK)
                        QVERIFY(length <= sizeof reply);
                }
            }
            if (failAt < 0)
                allocations = memory.allocations();
        }
        // If the library made hardly any allocations through this manager, the loop above would
        // pass without testing much.
        QVERIFY(allocations > 5);
    }

    void restartThatNeverComesBackTimesOut()
    {
        LibraryFixture f;
        f.radio.restartSilenceMs = FakeRadio::kForever;
        QCOMPARE(f.library->SystemRestart(), int(ABL_TIMEOUT));
        // Its constructor installs its own clock while f is still alive, so f must not be used for
        // anything timed from here on.
        LibraryFixture g;
        QCOMPARE(g.library->SystemRestart(), int(ABL_OK));
        QCOMPARE(g.radio.restarts(), 1);
    }

private:
    // Application slot at 0x100000, MAC slot at 0x200000.
    static void writeLegacyTable(FakeRadio &radio, int macSize, int appSize)
    {
        QByteArray table;
        auto entry = [&](uint8_t type, uint32_t address, uint32_t size) {
            table.append(char(type));
            for (int s = 0; s < 32; s += 8)
                table.append(char(address >> s));
            for (int s = 0; s < 32; s += 8)
                table.append(char(size >> s));
            table.append(2, 0);
        };
        entry(9, 0x100000, uint32_t(appSize));
        entry(6, 0x200000, uint32_t(macSize));
        // Covers the entries alone, starting from 0; the header that carries the result is not
        // part of it.
        const uint32_t crc = CRC32(reinterpret_cast<const u8 *>(table.constData()), size_t(table.size()), 0);
        QByteArray header(2, 0);
        // The table's length is written as a single byte, which holds its 22 bytes; a much longer
        // table would not fit.
        header.append(char(table.size())).append(char(0)).append(char(2));
        for (int s = 0; s < 32; s += 8)
            header.append(char(crc >> s));
        // Header and entries go in as one piece, 9 + 22 bytes from address 512, so the entries
        // directly follow the CRC.
        radio.setFlash(512, header + table);
    }
};

QTEST_GUILESS_MAIN(TestRirUpgrade)
#include "tst_rirupgrade.moc"
