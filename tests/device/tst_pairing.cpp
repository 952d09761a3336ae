// Wireless pairing through the running worker: registration and unpair all
// on the controller, the remote key sequences inside pass-through with their
// pauses, and the same requests with the radio module in its own USB mode.
#include "settingsfixture.h"

namespace {

constexpr quint8 kExit = 11, kDelete = 2, kOk = 8, kAdd = 30;
// A firmware type whose radio is reached through pass-through (0x31 ... 0x32).
constexpr quint8 kPassThroughFirmware = 4;

QByteArray keyFrame(quint8 key)
{
    return bytes("aabb2007ff0000000800") + QByteArray(1, char(key)) + QByteArray(1, char(key ^ 0xC1));
}

struct Sequence
{
    QList<quint8> keys;
    QList<int> pausesMs; // after each key but the last
};

Sequence deletePairAndScan()
{
    return {{kExit, kExit, kDelete, kOk, kOk, kExit, kAdd}, {500, 500, 700, 700, 2000, 750}};
}

Sequence selectFoundTx()
{
    return {{kOk, kOk}, {0}};
}

// The key frames taken match the sequence, and each began no earlier than
// its predecessor's pause after it.
void checkKeys(const QList<SimRadio::Frame> &frames, const Sequence &expected)
{
    QCOMPARE(frames.size(), expected.keys.size());
    for (int i = 0; i < frames.size(); ++i) {
        QCOMPARE(frames.at(i).wire, keyFrame(expected.keys.at(i)));
        if (i > 0)
            QVERIFY2(frames.at(i).atMs - frames.at(i - 1).atMs >= expected.pausesMs.at(i - 1),
                     qPrintable(QStringLiteral("key %1 came %2 ms after the one before")
                                    .arg(i)
                                    .arg(frames.at(i).atMs - frames.at(i - 1).atMs)));
    }
}

QList<SimRadio::Frame> keyFrames(const SimRadio &radio)
{
    QList<SimRadio::Frame> out;
    for (const SimRadio::Frame &f : radio.frames())
        if (f.cmd == 0x20)
            out.append(f);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Sequence)

class TestPairing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Registration and unpair all are one controller command each; a unit
    // that does not answer fails the request.
    void controllerCommands_data()
    {
        QTest::addColumn<quint64>("id");
        QTest::addColumn<quint8>("command");
        QTest::addColumn<bool>("answered");
        QTest::newRow("registration") << quint64(SETTINGS_REQUEST_PAIRING_START_REGISTRATION) << quint8(0x2A) << true;
        QTest::newRow("unpair all") << quint64(SETTINGS_REQUEST_UNPAIR_ALL) << quint8(0x78) << true;
        QTest::newRow("registration unanswered")
            << quint64(SETTINGS_REQUEST_PAIRING_START_REGISTRATION) << quint8(0x2A) << false;
        QTest::newRow("unpair all unanswered") << quint64(SETTINGS_REQUEST_UNPAIR_ALL) << quint8(0x78) << false;
    }
    void controllerCommands()
    {
        QFETCH(quint64, id);
        QFETCH(quint8, command);
        QFETCH(bool, answered);
        SettingsUnit u;
        QVERIFY(u.start());
        if (!answered)
            u.unit().addFault(Fault::DropReply, kFaultForever, command);
        if (id == SETTINGS_REQUEST_UNPAIR_ALL)
            u.worker.unpairAll();
        else
            u.worker.setPairingStartRegistration();
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(answered, id));
        QVERIFY(u.unit().commandIds().contains(command));
        QVERIFY(keyFrames(*u.frames).isEmpty());
    }

    // A failed registration drops the unpair all posted with it.
    void failedRegistrationDropsUnpairAll()
    {
        SettingsUnit u;
        QVERIFY(u.start());
        u.unit().addFault(Fault::DropReply, kFaultForever, 0x2A);
        u.postTogether([&] {
            u.worker.setPairingStartRegistration();
            u.worker.unpairAll();
        });
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(false, SETTINGS_REQUEST_PAIRING_START_REGISTRATION));
        QCOMPARE(u.pendingMask(), quint64(0));
        QVERIFY(u.waitPasses(2));
        QCOMPARE(u.results().size(), 1);
        QVERIFY(!u.unit().commandIds().contains(0x78));
    }

    // The key sequences inside pass-through: their keys, their pauses on
    // the clock, and a failure when a key went unanswered, after the whole
    // sequence has still played.
    void keySequences_data()
    {
        QTest::addColumn<quint64>("id");
        QTest::addColumn<Sequence>("sequence");
        QTest::addColumn<int>("fault"); // -1: none
        QTest::newRow("delete pair and scan") << quint64(SETTINGS_REQUEST_PAIRING_SCAN_FOR_TX) << deletePairAndScan()
                                              << -1;
        QTest::newRow("select found TX") << quint64(SETTINGS_REQUEST_PAIRING_SELECT_TX) << selectFoundTx() << -1;
        QTest::newRow("scan, a key refused") << quint64(SETTINGS_REQUEST_PAIRING_SCAN_FOR_TX) << deletePairAndScan()
                                             << int(SimRadio::RadioFault::Nak);
        QTest::newRow("scan, a key unanswered")
            << quint64(SETTINGS_REQUEST_PAIRING_SCAN_FOR_TX) << deletePairAndScan()
            << int(SimRadio::RadioFault::DropReply);
        QTest::newRow("select, a key unanswered") << quint64(SETTINGS_REQUEST_PAIRING_SELECT_TX) << selectFoundTx()
                                                  << int(SimRadio::RadioFault::DropReply);
    }
    void keySequences()
    {
        QFETCH(quint64, id);
        QFETCH(Sequence, sequence);
        QFETCH(int, fault);
        SettingsUnit u(kPassThroughFirmware);
        QVERIFY(u.start());
        if (fault >= 0)
            u.frames->addFault(SimRadio::RadioFault(fault), 1, 0x20);
        u.frames->clearRecords();
        const int commandsBefore = u.unit().commandIds().size();
        u.worker.postSettings(id, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(fault < 0, id));
        checkKeys(keyFrames(*u.frames), sequence);
        const QList<quint8> after = u.unit().commandIds().mid(commandsBefore);
        QVERIFY(after.contains(0x31));
        QVERIFY(after.contains(0x32));
        QVERIFY(after.indexOf(0x31) < after.indexOf(0x32));
    }

    // Pass-through that cannot be entered plays no key and fails.
    void keySequenceWithoutPassThrough()
    {
        SettingsUnit u(kPassThroughFirmware);
        QVERIFY(u.start());
        u.unit().addFault(Fault::DropReply, kFaultForever, 0x31);
        u.frames->clearRecords();
        u.worker.setPairingScanForTx();
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(false, SETTINGS_REQUEST_PAIRING_SCAN_FOR_TX));
        QVERIFY(keyFrames(*u.frames).isEmpty());
    }

    // Shutdown does not wait out the sequence's pauses and remaining keys.
    void stopEndsTheSequence()
    {
        SettingsUnit u(kPassThroughFirmware);
        QVERIFY(u.start());
        u.frames->addFault(SimRadio::RadioFault::DropReply, kFaultForever, 0x20);
        u.frames->clearRecords();
        u.worker.setPairingScanForTx();
        QTRY_VERIFY_WITH_TIMEOUT(!keyFrames(*u.frames).isEmpty(), kWaitMs);
        QVERIFY(u.run.stop());
        QVERIFY(keyFrames(*u.frames).size() < deletePairAndScan().keys.size());
    }

    // Radio USB mode: the registration frame and its reply, the key frames
    // straight to the module.
    void radioModeRegistration_data()
    {
        QTest::addColumn<int>("fault"); // -1: none
        QTest::newRow("answered") << -1;
        QTest::newRow("no reply") << int(SimRadio::RadioFault::DropReply);
        QTest::newRow("write fails") << int(SimRadio::RadioFault::WriteFails);
    }
    void radioModeRegistration()
    {
        QFETCH(int, fault);
        RadioModeUnit u(DOSK_SIDE_RX);
        QVERIFY(u.start());
        if (fault >= 0)
            u.radio->addFault(SimRadio::RadioFault(fault), kFaultForever, 0x2A);
        u.radio->clearRecords();
        u.worker.setPairingStartRegistration();
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(fault < 0, SETTINGS_REQUEST_PAIRING_START_REGISTRATION));
        if (fault == int(SimRadio::RadioFault::WriteFails))
            return;
        QCOMPARE(u.framesOf(0x2A).size(), 1);
        QCOMPARE(u.framesOf(0x2A).first().wire, bytes("aabb2a003b"));
    }

    void radioModeKeySequences_data()
    {
        QTest::addColumn<quint64>("id");
        QTest::addColumn<Sequence>("sequence");
        QTest::addColumn<bool>("answered");
        QTest::newRow("delete pair and scan") << quint64(SETTINGS_REQUEST_PAIRING_SCAN_FOR_TX) << deletePairAndScan()
                                              << true;
        QTest::newRow("select found TX") << quint64(SETTINGS_REQUEST_PAIRING_SELECT_TX) << selectFoundTx() << true;
        QTest::newRow("scan, a key refused") << quint64(SETTINGS_REQUEST_PAIRING_SCAN_FOR_TX) << deletePairAndScan()
                                             << false;
    }
    void radioModeKeySequences()
    {
        QFETCH(quint64, id);
        QFETCH(Sequence, sequence);
        QFETCH(bool, answered);
        RadioModeUnit u(DOSK_SIDE_RX);
        QVERIFY(u.start());
        if (!answered)
            u.radio->addFault(SimRadio::RadioFault::Nak, 1, 0x20);
        u.radio->clearRecords();
        u.worker.postSettings(id, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(answered, id));
        checkKeys(u.framesOf(0x20), sequence);
    }

    // Unpair all needs a controller: it waits while the module alone stays
    // connected, and the disconnect reports it with the rest.
    void radioModeUnpairAllWaits()
    {
        RadioModeUnit u(DOSK_SIDE_RX);
        QVERIFY(u.start());
        u.worker.postSettings(SETTINGS_REQUEST_UNPAIR_ALL | SETTINGS_REQUEST_PAIRING_START_REGISTRATION, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        // A later pass serves a later request and still leaves it.
        u.worker.setPairingSelectTx();
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 2, kWaitMs);
        QCOMPARE(u.results(), (QList<Result>{{true, SETTINGS_REQUEST_PAIRING_START_REGISTRATION},
                                            {true, SETTINGS_REQUEST_PAIRING_SELECT_TX}}));
        QCOMPARE(u.pendingMask(), quint64(SETTINGS_REQUEST_UNPAIR_ALL));
        u.fixture.unit->unplug();
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 3, kWaitMs);
        QCOMPARE(u.results().last(), Result(false, SETTINGS_REQUEST_UNPAIR_ALL));
    }
};

QTEST_GUILESS_MAIN(TestPairing)
#include "tst_pairing.moc"
