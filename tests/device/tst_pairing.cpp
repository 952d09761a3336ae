// Pairing through the running worker: wireless registration and unpair all
// on the controller, the remote key sequences inside pass-through with their
// pauses, the same requests with the radio module in its own USB mode, and
// wired pairing with several units on the bus.
#include "settingsfixture.h"

#include "catalogue/cdosk.h"

#include <atomic>
#include <vector>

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

// The debug-log lines written while one lives.
class DebugLog
{
public:
    DebugLog()
    {
        QMutexLocker l(&s_mutex);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&DebugLog::take);
    }
    ~DebugLog() { qInstallMessageHandler(m_previous); }
    int count(const QString &text) const
    {
        QMutexLocker l(&s_mutex);
        int n = 0;
        for (const QString &line : qAsConst(s_lines))
            n += line == text ? 1 : 0;
        return n;
    }

private:
    static void take(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker l(&s_mutex);
        s_lines.append(message);
    }
    inline static QMutex s_mutex;
    inline static QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

QString nameOf(int model)
{
    QString name;
    CDosk::GetDoskModelNameFromModelId(model, name);
    return name;
}

QString report(int index, bool active, int code)
{
    return QStringLiteral("(%1,%2,%3)").arg(index).arg(active ? 1 : 0).arg(code);
}

constexpr int kTx = 2541, kRx = 2542;
const QString kAdded = QStringLiteral("Wired Pairing: Device Added\n");
const QString kRemoved = QStringLiteral("Wired Pairing: Device Removed\n");
const QString kPairFailed = QStringLiteral("Wired Pairing: TX - RX Pairing Failed\n");
const QString kPairSucceeded = QStringLiteral("Wired Pairing: TX - RX Pairing Succeeded\n");

// The running worker connected to a main unit, with further units of the
// edition on the bus, each with a radio of its own behind its controller.
struct WiredUnits : SettingsUnit
{
    struct Extra
    {
        std::shared_ptr<SimulatedUnit> unit;
        std::unique_ptr<SimRadioModule> radio;
    };
    std::vector<Extra> extras;
    int reportsMark = 0;
    int linesMark = 0;

    explicit WiredUnits(int mainModel = kTx)
    {
        unit().setSerialNumber(quint32(mainModel) * 100000u + 42u);
    }
    ~WiredUnits() { run.stop(); }

    SimulatedUnit &addExtra(int model = kRx, quint8 firmwareType = 0, quint8 region = 4)
    {
        auto u = std::make_shared<SimulatedUnit>(model, quint32(100 + extras.size()));
        u->setControllerInfo(0, firmwareType);
        u->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        auto radio = std::make_unique<SimRadioModule>(u);
        radio->radio().setRegion(region);
        radio->radio().setReadAnswer(0x014E, QByteArray(50, '\0'));
        fixture.bus.addUnit(u);
        extras.push_back({u, std::move(radio)});
        return *u;
    }
    SimulatedUnit &extra(int i) { return *extras.at(size_t(i)).unit; }

    QList<ConnectedDevice> entries() { return worker.getConnectedDevices(); }
    // Scans until the list holds size entries.
    bool scanTo(int size)
    {
        worker.setWiredPairingMode(1);
        return QTest::qWaitFor([&] { return entries().size() == size; }, kWaitMs);
    }
    // What came since the last mark.
    void mark()
    {
        reportsMark = pairing.size();
        linesMark = debug.size();
    }
    QStringList reports() const
    {
        QStringList out;
        for (int i = reportsMark; i < pairing.size(); ++i)
            out.append(report(pairing.at(i).at(0).toInt(), pairing.at(i).at(1).toBool(), pairing.at(i).at(2).toInt()));
        return out;
    }
    int linesSinceMark(const QString &line) const { return lines().mid(linesMark).count(line); }
    // Ticks the entries and pairs; true once the pass has reported its end.
    bool pair(const QList<int> &ticked)
    {
        for (int i : ticked)
            if (!worker.setConnectedDevicePairRequested(i, true))
                return false;
        mark();
        worker.setWiredPairingMode(2);
        return QTest::qWaitFor(
            [&] {
                const QStringList r = reports();
                return !r.isEmpty() && (r.last() == report(0, false, 0) || r.last().endsWith(QLatin1String(",0,6)")));
            },
            kWaitMs);
    }
    // The unit's wired-pairing commands, in order.
    static QList<quint8> pairingIds(const SimulatedUnit &u)
    {
        QList<quint8> out;
        for (quint8 id : u.commandIds())
            if (id == 0x72 || id == 0x73 || id == 0x74 || id == 0x76 || id == 0x79 || id == 0x7A)
                out.append(id);
        return out;
    }
    static QList<QByteArray> dataOf(const SimulatedUnit &u, quint8 cmd)
    {
        QList<QByteArray> out;
        for (const SimulatedUnit::Command &c : u.commands())
            if (c.cmd == cmd)
                out.append(c.data);
        return out;
    }
};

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

    // ---- wired pairing

    // The scan opens every further unit once (a listed unit's claim is
    // busy), reads its identity, region and radio version, and lists it.
    void scanListsUnits()
    {
        WiredUnits u;
        u.addExtra(kRx, 0, 4);
        u.addExtra(kRx, 0, 0xF0).setHardwareRevision(5);
        QVERIFY(u.start());
        u.mark();
        QVERIFY(u.scanTo(3));
        const QList<ConnectedDevice> list = u.entries();
        QCOMPARE(list.at(0).modelInfo.serialNumber, u.unit().serialNumber());
        for (int i = 1; i < 3; ++i) {
            const ConnectedDevice &d = list.at(i);
            QCOMPARE(d.modelInfo.serialNumber, u.extra(i - 1).serialNumber());
            QCOMPARE(int(d.modelInfo.model), kRx);
            QCOMPARE(d.pairRequested, quint8(0));
            // The types as the unit reported them.
            QCOMPARE(int(d.modelInfo.controllerType), 0);
            QCOMPARE(int(d.modelInfo.firmwareType), 0);
            QCOMPARE(d.radioVersion.major, quint8(1));
            QVERIFY(u.fixture.bus.claimedInterfaces(d.handle).contains(1));
            QCOMPARE(u.extra(i - 1).commandIds().mid(0, 3), (QList<quint8>{0x02, 0x10, 0x03}));
        }
        QCOMPARE(list.at(1).region, 4);
        QCOMPARE(list.at(2).region, -16);
        QCOMPARE(int(list.at(2).modelInfo.hardwareRevision), 5);
        QVERIFY(u.waitPasses(3));
        QCOMPARE(u.entries().size(), 3);
        QCOMPARE(u.linesSinceMark(kAdded), 2);
        QCOMPARE(u.reports(), QStringList({report(-1, false, 0), report(-1, false, 0)}));
        QCOMPARE(u.fixture.bus.openHandleCount(), 3);
        QCOMPARE(u.results().size(), 0);
        QCOMPARE(u.pendingMask(), quint64(SETTINGS_REQUEST_WIRED_PAIRING));
    }

    // Once a unit's controller version and types are read, its exchanges
    // are framed by its own identity: a unit whose radio sits behind
    // pass-through is reached, although the main unit's needs none.
    void scanUsesTheUnitsOwnIdentity()
    {
        WiredUnits u;
        u.addExtra(kRx, kPassThroughFirmware);
        QVERIFY(u.start());
        QVERIFY(u.scanTo(2));
        QCOMPARE(int(u.entries().at(1).modelInfo.firmwareType), int(kPassThroughFirmware));
        const QList<quint8> ids = u.extra(0).commandIds();
        QVERIFY(ids.contains(0x31));
        QVERIFY(ids.indexOf(0x03) < ids.indexOf(0x31));
        QVERIFY(!u.unit().commandIds().contains(0x31));
    }

    // Types that cannot be read stay 0xFF, and the unit is still listed.
    void scanWithTypesUnread()
    {
        WiredUnits u;
        u.addExtra().addFault(Fault::DropReply, kFaultForever, 0x03);
        QVERIFY(u.start());
        QVERIFY(u.scanTo(2));
        QCOMPARE(int(u.entries().at(1).modelInfo.controllerType), 0xFF);
        QCOMPARE(int(u.entries().at(1).modelInfo.firmwareType), 0xFF);
    }

    // A unit that cannot be claimed, identified or asked its region or
    // version is closed again and left out; the next scan tries it again.
    void scanOpeningFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("claim fails") << "claim";
        QTest::newRow("identity unanswered") << "identity";
        QTest::newRow("region unanswered") << "region";
        QTest::newRow("radio version unanswered") << "version";
    }
    void scanOpeningFaults()
    {
        QFETCH(QString, fault);
        WiredUnits u;
        SimulatedUnit &x = u.addExtra();
        FakeRadio &radio = u.extras.front().radio->radio();
        const FakeRadio::Handler silent = [](const FakeRadio::Received &) {
            FakeRadio::Answer a;
            a.silent = true;
            return a;
        };
        if (fault == "claim")
            x.addFault(Fault::ClaimFails, kFaultForever);
        else if (fault == "identity")
            x.addFault(Fault::DropReply, kFaultForever, 0x02);
        else if (fault == "region")
            radio.setHandler(0x57, silent);
        else
            radio.setHandler(1002, silent);
        QVERIFY(u.start());
        u.mark();
        u.worker.setWiredPairingMode(1);
        QVERIFY(u.waitPasses(3));
        QCOMPARE(u.entries().size(), 1);
        QCOMPARE(u.linesSinceMark(kAdded), 0);
        if (fault != "claim")
            QVERIFY(x.commandIds().contains(0x02));
        // No handle left behind: after a stop only the main unit's is open.
        u.worker.setWiredPairingMode(0);
        QTRY_COMPARE_WITH_TIMEOUT(u.pendingMask(), quint64(0), kWaitMs);
        QCOMPARE(u.fixture.bus.openHandleCount(), 1);
        u.worker.setWiredPairingMode(1);

        x.clearFaults();
        radio.setReadAnswer(0x57, QByteArray(1, 4));
        radio.setReadAnswer(1002, QByteArray("\x01\x02\x03", 3));
        QTRY_COMPARE_WITH_TIMEOUT(u.entries().size(), 2, kWaitMs);
        QCOMPARE(u.linesSinceMark(kAdded), 1);
    }

    // A device whose descriptor cannot be read ends the opening there: the
    // units after it wait for a later scan.
    void scanStopsAtAnUnreadableDescriptor()
    {
        WiredUnits u;
        SimulatedUnit &a = u.addExtra();
        SimulatedUnit &b = u.addExtra();
        a.addFault(Fault::DescriptorUnreadable, kFaultForever);
        QVERIFY(u.start());
        u.worker.setWiredPairingMode(1);
        QVERIFY(u.waitPasses(3));
        QCOMPARE(u.entries().size(), 1);
        QVERIFY(!b.commandIds().contains(0x02));
        a.clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(u.entries().size(), 3, kWaitMs);
    }

    // An unplugged unit is closed, removed and reported; plugged in again
    // it comes back at the end of the list, and a unit seen under a new
    // handle loses its old entry.
    void scanFollowsHotPlug()
    {
        WiredUnits u;
        SimulatedUnit &a = u.addExtra();
        SimulatedUnit &b = u.addExtra();
        QVERIFY(u.start());
        QVERIFY(u.scanTo(3));
        u.mark();
        a.unplug();
        QTRY_COMPARE_WITH_TIMEOUT(u.entries().size(), 2, kWaitMs);
        QCOMPARE(u.linesSinceMark(kRemoved), 1);
        QCOMPARE(u.reports(), QStringList{report(-1, false, 0)});
        QCOMPARE(u.entries().at(1).modelInfo.serialNumber, b.serialNumber());

        u.mark();
        a.replug(SimulatedUnit::Form::Controller);
        QTRY_COMPARE_WITH_TIMEOUT(u.entries().size(), 3, kWaitMs);
        QCOMPARE(u.entries().at(2).modelInfo.serialNumber, a.serialNumber());

        // Pulled out and back between two scans: replaced, not removed.
        u.mark();
        b.replug(SimulatedUnit::Form::Controller);
        // The list is read whole each time: between the scan's removal of
        // the old entry and its new one it holds two.
        const auto thirdIsB = [&] {
            const QList<ConnectedDevice> list = u.entries();
            return list.size() == 3 && list.at(2).modelInfo.serialNumber == b.serialNumber();
        };
        QTRY_VERIFY_WITH_TIMEOUT(thirdIsB(), kWaitMs);
        QVERIFY(u.waitPasses(2));
        QCOMPARE(u.entries().size(), 3);
        QCOMPARE(u.entries().at(1).modelInfo.serialNumber, a.serialNumber());
        QCOMPARE(u.linesSinceMark(kAdded), 1);
        QCOMPARE(u.linesSinceMark(kRemoved), 0);
        QCOMPARE(u.fixture.bus.openHandleCount(), 3);
    }

    // The list rules are reported, and every unit stays listed.
    void scanReportsListRules_data()
    {
        QTest::addColumn<QList<int>>("models");
        QTest::addColumn<QString>("lastAdded");
        QTest::newRow("a sixth unit") << QList<int>{kRx, kRx, kRx, kRx, kRx} << report(-1, false, 1);
        QTest::newRow("a model of another edition") << QList<int>{2500} << report(-1, false, 3);
    }
    void scanReportsListRules()
    {
        QFETCH(QList<int>, models);
        QFETCH(QString, lastAdded);
        WiredUnits u;
        for (int model : models)
            u.addExtra(model);
        QVERIFY(u.start());
        u.mark();
        QVERIFY(u.scanTo(models.size() + 1));
        QVERIFY(u.waitPasses(2));
        QCOMPARE(u.entries().size(), models.size() + 1);
        const QStringList r = u.reports();
        QVERIFY(r.size() >= 2);
        QCOMPARE(r.mid(r.size() - 2), QStringList({lastAdded, report(-1, false, 0)}));
    }

    // The main unit failing the scan's ping keeps entry 0, and the other
    // entries are still pinged.
    void scanKeepsTheMainUnit()
    {
        WiredUnits u;
        SimulatedUnit &x = u.addExtra();
        QVERIFY(u.start());
        QVERIFY(u.scanTo(2));
        // Armed once by the extra unit's next ping, so that the main unit's
        // ping of the following scan goes unanswered (the loop's own ping
        // comes first).
        auto armed = std::make_shared<std::atomic<bool>>(false);
        x.setHandler(0x00, [&u, armed](quint8, const QByteArray &) {
            if (!armed->exchange(true))
                u.unit().addFault(Fault::DropReply, 1, 0x00, 1);
            return SimulatedUnit::Reply{};
        });
        u.mark();
        QTRY_VERIFY_WITH_TIMEOUT(*armed && !u.unit().hasFault(Fault::DropReply), kWaitMs);
        const int extraPings = x.commandIds().count(0x00);
        QTRY_VERIFY_WITH_TIMEOUT(x.commandIds().count(0x00) > extraPings, kWaitMs);
        x.setHandler(0x00, nullptr);
        QCOMPARE(u.entries().size(), 2);
        QCOMPARE(u.entries().at(0).modelInfo.serialNumber, u.unit().serialNumber());
        QCOMPARE(u.linesSinceMark(kRemoved), 0);
        QVERIFY(u.reports().contains(report(-1, false, 0)));
        QVERIFY(u.worker.isConnected());
    }

    // Mode 0 closes every further unit and keeps entry 0.
    void stopClosesTheUnits()
    {
        WiredUnits u;
        for (int i = 0; i < 3; ++i)
            u.addExtra();
        QVERIFY(u.start());
        QVERIFY(u.scanTo(4));
        QCOMPARE(u.fixture.bus.openHandleCount(), 4);
        u.mark();
        u.worker.setWiredPairingMode(0);
        QTRY_COMPARE_WITH_TIMEOUT(u.entries().size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(u.linesSinceMark(kRemoved), 3, kWaitMs);
        QCOMPARE(u.reports(), QStringList{report(-1, false, 0)});
        QCOMPARE(u.fixture.bus.openHandleCount(), 1);
        QCOMPARE(u.pendingMask(), quint64(0));
        QVERIFY(u.waitPasses(2));
        QCOMPARE(u.reports().size(), 1);
    }

    // The worker's disconnect closes the further units with their Status line.
    void disconnectClosesTheUnits()
    {
        WiredUnits u;
        u.addExtra();
        u.addExtra();
        QVERIFY(u.start());
        QVERIFY(u.scanTo(3));
        u.mark();
        u.unit().unplug();
        QTRY_COMPARE_WITH_TIMEOUT(u.fixture.bus.openHandleCount(), 0, kWaitMs);
        QCOMPARE(u.linesSinceMark(kRemoved), 2);
        QVERIFY(u.entries().isEmpty());
    }

    // The pairing pass against entry 0 (a TX), entry by entry.
    void pairingPass_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QList<int>>("ticked");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QStringList>("statusLines");
        QTest::addColumn<int>("mainPolls");      // 0x74 to entry 0
        QTest::addColumn<int>("mainPartDone");   // 0x76 to entry 0
        QTest::addColumn<QString>("debugLine");  // written once per attempt
        const QString a1 = report(1, true, 0), a2 = report(2, true, 0);
        const QString rx = nameOf(kRx), tx = nameOf(kTx);
        const QStringList threeFailures{a1, a1, a1, report(1, false, 6)};
        QTest::newRow("one RX paired") << "" << QList<int>{1}
                                       << QStringList{a1, report(1, false, 0), report(0, false, 0)}
                                       << QStringList{kPairSucceeded} << 3 << 1
                                       << rx + " Wired Registration Succeeded";
        QTest::newRow("two RX paired")
            << "" << QList<int>{1, 2}
            << QStringList{a1, report(1, false, 0), a2, report(2, false, 0), report(0, false, 0)}
            << QStringList{kPairSucceeded, kPairSucceeded} << 6 << 1 << QString();
        QTest::newRow("nothing ticked") << "" << QList<int>{} << QStringList{report(0, false, 0)} << QStringList{} << 0
                                        << 1 << QString();
        QTest::newRow("target answers 0 every time, entry 2 not attempted")
            << "always0" << QList<int>{1, 2} << threeFailures << QStringList{kPairFailed, kPairFailed, kPairFailed}
            << 30 << 3 << tx + " Wired Registration Failed";
        QTest::newRow("every poll fails")
            << "pollsFail" << QList<int>{1} << threeFailures << QStringList{} << 33 << 3
            << tx + " VT_DUDE_CMD_WIRED_PAIRING_GET_STATUS FAILED";
        QTest::newRow("status 5") << "status5" << QList<int>{1} << threeFailures
                                  << QStringList{kPairFailed, kPairFailed, kPairFailed} << 3 << 3
                                  << tx + " Wired Registration Failed. Reg status: 5";
        QTest::newRow("set-info answered without status") << "setInfoEmpty" << QList<int>{1} << threeFailures
                                                           << QStringList{} << 0 << 3
                                                           << tx + " VT_DUDE_API_CMD_WR_SET_INFO FAILED";
        QTest::newRow("get-info unanswered") << "getInfoFails" << QList<int>{1} << threeFailures << QStringList{} << 0
                                             << 3 << rx + " VT_DUDE_API_CMD_WR_GET_INFO FAILED";
        QTest::newRow("pairing data unanswered") << "dataFails" << QList<int>{1} << QStringList{report(1, false, 6)}
                                                 << QStringList{} << 0 << 1 << QString();
        QTest::newRow("pairing data short") << "dataShort" << QList<int>{1} << QStringList{report(1, false, 6)}
                                            << QStringList{} << 0 << 1 << QString();
        QTest::newRow("pairing data unanswered, nothing ticked")
            << "dataFails" << QList<int>{} << QStringList{report(0, false, 0)} << QStringList{} << 0 << 1 << QString();
    }
    void pairingPass()
    {
        QFETCH(QString, setup);
        QFETCH(QList<int>, ticked);
        QFETCH(QStringList, reports);
        QFETCH(QStringList, statusLines);
        QFETCH(int, mainPolls);
        QFETCH(int, mainPartDone);
        QFETCH(QString, debugLine);
        WiredUnits u;
        SimulatedUnit &rx1 = u.addExtra();
        SimulatedUnit &rx2 = u.addExtra();
        SimulatedUnit &main = u.unit();
        if (setup == "always0")
            main.setPairingStatuses({0});
        else if (setup == "status5")
            main.setPairingStatuses({5});
        else if (setup == "pollsFail")
            main.addFault(Fault::DropReply, kFaultForever, 0x74);
        else if (setup == "setInfoEmpty")
            main.addFault(Fault::ShortReply, kFaultForever, 0x73);
        else if (setup == "getInfoFails")
            rx1.addFault(Fault::DropReply, kFaultForever, 0x72);
        else if (setup == "dataFails")
            main.addFault(Fault::DropReply, kFaultForever, 0x7A);
        else if (setup == "dataShort")
            main.addFault(Fault::ShortReply, kFaultForever, 0x7A);
        QVERIFY(u.start());
        QVERIFY(u.scanTo(3));
        main.clearRecords();
        rx1.clearRecords();
        rx2.clearRecords();
        DebugLog log;
        QVERIFY(u.pair(ticked));
        QCOMPARE(u.reports(), reports);
        QStringList pairingLines;
        for (const QString &line : u.lines().mid(u.linesMark))
            if (line.contains(QLatin1String("Pairing Failed")) || line.contains(QLatin1String("Pairing Succeeded")))
                pairingLines.append(line);
        QCOMPARE(pairingLines, statusLines);

        const QList<quint8> mainIds = WiredUnits::pairingIds(main);
        QCOMPARE(mainIds.count(0x7A), 1);
        QCOMPARE(mainIds.first(), quint8(0x7A));
        QCOMPARE(mainIds.count(0x74), mainPolls);
        QCOMPARE(mainIds.count(0x76), mainPartDone);
        if (reports.last() == report(0, false, 0))
            QCOMPARE(mainIds.last(), quint8(0x76));
        if (!debugLine.isEmpty())
            QCOMPARE(log.count(debugLine), reports.count(report(1, true, 0)) * (setup == "pollsFail" ? 11 : 1));
        const int attempts = reports.count(report(1, true, 0));
        if (attempts > 0) {
            QCOMPARE(log.count("WP_DEV_1: " + nameOf(kTx)), attempts + reports.count(report(2, true, 0)));
            QCOMPARE(log.count("WP_DEV_2: " + nameOf(kRx)), attempts + reports.count(report(2, true, 0)));
        }
        // Each unit's part: a failed attempt ends with 0x76 to both units,
        // a paired unit keeps entry 0's pairing data and ends with 0x76.
        SimulatedUnit *units[] = {&rx1, &rx2};
        for (int i = 1; i <= 2; ++i) {
            SimulatedUnit &x = *units[i - 1];
            const QList<quint8> ids = WiredUnits::pairingIds(x);
            const bool paired = reports.contains(report(i, false, 0));
            const int failures = reports.count(report(i, true, 0)) - (paired ? 1 : 0);
            QCOMPARE(ids.count(0x76), failures + (paired ? 1 : 0));
            if (paired) {
                QCOMPARE(WiredUnits::dataOf(x, 0x79), QList<QByteArray>{main.pairingData()});
                QCOMPARE(ids.last(), quint8(0x76));
                // Each side got the other's information, whole.
                QCOMPARE(WiredUnits::dataOf(x, 0x73), QList<QByteArray>{main.pairingInfo()});
                QVERIFY(WiredUnits::dataOf(main, 0x73).contains(x.pairingInfo()));
            } else {
                QVERIFY(!ids.contains(0x79));
            }
            if (!ticked.contains(i) || (i == 2 && !reports.contains(report(2, true, 0))))
                QVERIFY(!ids.contains(0x72) && !ids.contains(0x73));
        }
    }

    // When the second unit is the TX, the first leg reads the first unit's
    // information and hands it to the second.
    void pairingWithTheTxSecond()
    {
        WiredUnits u(kRx);
        SimulatedUnit &tx = u.addExtra(kTx);
        SimulatedUnit &main = u.unit();
        QVERIFY(u.start());
        QVERIFY(u.scanTo(2));
        main.clearRecords();
        tx.clearRecords();
        DebugLog log;
        QVERIFY(u.pair({1}));
        QCOMPARE(u.reports(), QStringList({report(1, true, 0), report(1, false, 0), report(0, false, 0)}));
        QCOMPARE(log.count("WP_DEV_1: " + nameOf(kTx)), 1);
        QCOMPARE(log.count("WP_DEV_2: " + nameOf(kRx)), 1);
        QCOMPARE(WiredUnits::pairingIds(tx).mid(0, 2), (QList<quint8>{0x73, 0x74}));
        QCOMPARE(WiredUnits::dataOf(tx, 0x73), QList<QByteArray>{main.pairingInfo()});
        QCOMPARE(WiredUnits::dataOf(main, 0x73), QList<QByteArray>{tx.pairingInfo()});
        QCOMPARE(log.count(nameOf(kRx) + " Wired Registration Succeeded"), 1);
    }

    // The polls 500 ms apart and the 15 s after each failed attempt, on the
    // clock.
    void pairingWaitsOnTheClock()
    {
        WiredUnits u;
        u.addExtra();
        QList<qint64> polls;
        QMutex pollsMutex;
        u.unit().setHandler(0x74, [&](quint8, const QByteArray &) {
            QMutexLocker l(&pollsMutex);
            polls.append(Clock::instance().nowMs());
            return SimulatedUnit::Reply{true, QByteArray(1, '\0')};
        });
        QVERIFY(u.start());
        QVERIFY(u.scanTo(2));
        QVERIFY(u.pair({1}));
        QMutexLocker l(&pollsMutex);
        QCOMPARE(polls.size(), 30);
        for (int i = 1; i < polls.size(); ++i)
            QVERIFY2(polls.at(i) - polls.at(i - 1) >= (i % 10 == 0 ? 15000 : 500),
                     qPrintable(QStringLiteral("poll %1 came %2 ms after the one before")
                                    .arg(i)
                                    .arg(polls.at(i) - polls.at(i - 1))));
    }

    // A cancel during a leg lets the exchange finish, fails the attempt and
    // ends the pass with error 6 after the one attempt.
    void cancelDuringALeg()
    {
        WiredUnits u;
        SimulatedUnit &rx = u.addExtra();
        QVERIFY(u.start());
        QVERIFY(u.scanTo(2));
        const QByteArray info = rx.pairingInfo();
        rx.setHandler(0x72, [&u, info](quint8, const QByteArray &) {
            u.worker.cancelWiredPairing();
            return SimulatedUnit::Reply{true, info};
        });
        rx.clearRecords();
        u.unit().clearRecords();
        DebugLog log;
        QVERIFY(u.pair({1}));
        QCOMPARE(u.reports(), QStringList({report(1, true, 0), report(1, false, 6)}));
        QCOMPARE(log.count(nameOf(kRx) + " VT_DUDE_API_CMD_WR_GET_INFO FAILED"), 1);
        QCOMPARE(WiredUnits::pairingIds(rx), (QList<quint8>{0x72, 0x76}));
        QCOMPARE(WiredUnits::pairingIds(u.unit()), (QList<quint8>{0x7A, 0x76}));
    }

    // A unit pulled out during a leg fails its attempts; the scan that
    // follows removes it.
    void unplugDuringALeg()
    {
        WiredUnits u;
        SimulatedUnit &rx = u.addExtra();
        rx.addFault(Fault::Unplug, 1, 0x72);
        QVERIFY(u.start());
        QVERIFY(u.scanTo(2));
        DebugLog log;
        QVERIFY(u.pair({1}));
        QCOMPARE(u.reports(), QStringList({report(1, true, 0), report(1, true, 0), report(1, true, 0),
                                           report(1, false, 6)}));
        QCOMPARE(log.count(nameOf(kRx) + " VT_DUDE_API_CMD_WR_GET_INFO FAILED"), 3);
        u.mark();
        u.worker.setWiredPairingMode(1);
        QTRY_COMPARE_WITH_TIMEOUT(u.entries().size(), 1, kWaitMs);
        QCOMPARE(u.linesSinceMark(kRemoved), 1);
        QCOMPARE(u.fixture.bus.openHandleCount(), 1);
    }

    // A pass that has ended does not run again until the mode is set anew.
    void passRunsOncePerMode()
    {
        WiredUnits u;
        u.addExtra();
        QVERIFY(u.start());
        QVERIFY(u.scanTo(2));
        QVERIFY(u.pair({1}));
        QVERIFY(u.waitPasses(3));
        QCOMPARE(u.unit().commandIds().count(0x7A), 1);
        QCOMPARE(u.reports().size(), 3);
        QCOMPARE(u.pendingMask(), quint64(SETTINGS_REQUEST_WIRED_PAIRING));
        QVERIFY(u.pair({}));
        QCOMPARE(u.unit().commandIds().count(0x7A), 2);
    }

    // Nothing is paired while the list breaks a rule, or without entry 0.
    void passRefused_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("reports");
        QTest::newRow("a model of another edition ticked")
            << "foreign" << QStringList({report(-1, false, 3), report(1, false, 6)});
        QTest::newRow("empty list") << "empty" << QStringList{report(-1, false, 6)};
    }
    void passRefused()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, reports);
        WiredUnits u;
        SimulatedUnit &x = u.addExtra(setup == "foreign" ? 2500 : kRx);
        QVERIFY(u.start());
        QVERIFY(u.scanTo(2));
        if (setup == "empty") {
            QMutexLocker l(&u.worker.mutex);
            u.devices.clear();
        } else {
            QVERIFY(u.worker.setConnectedDevicePairRequested(1, true));
        }
        u.unit().clearRecords();
        x.clearRecords();
        u.mark();
        u.worker.setWiredPairingMode(2);
        QTRY_COMPARE_WITH_TIMEOUT(u.reports().size(), reports.size(), kWaitMs);
        QVERIFY(u.waitPasses(2));
        QCOMPARE(u.reports(), reports);
        QVERIFY(WiredUnits::pairingIds(u.unit()).isEmpty());
        QVERIFY(WiredUnits::pairingIds(x).isEmpty());
    }

    // Shutdown does not wait out the pause after a failed attempt, nor
    // attempt again.
    void stopEndsThePairingWait()
    {
        WiredUnits u;
        SimulatedUnit &rx = u.addExtra();
        rx.addFault(Fault::DropReply, kFaultForever, 0x72);
        QVERIFY(u.start());
        QVERIFY(u.scanTo(2));
        u.mark();
        {
            CommandGate gate(rx, 0x76, SimulatedUnit::Reply{true, QByteArray(1, '\0')});
            gate.close();
            QVERIFY(u.worker.setConnectedDevicePairRequested(1, true));
            u.worker.setWiredPairingMode(2);
            QVERIFY(gate.waitHeld());
            u.worker.stopThread();
        }
        QVERIFY(u.run.thread.wait(kWaitMs));
        QCOMPARE(u.reports().mid(0, 2), QStringList({report(1, true, 0), report(1, false, 6)}));
        QCOMPARE(rx.commandIds().count(0x72), 1);
    }
};

QTEST_GUILESS_MAIN(TestPairing)
#include "tst_pairing.moc"
