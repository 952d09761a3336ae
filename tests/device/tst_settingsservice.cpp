// The settings pass of the running worker against a simulated Vorna unit:
// the order of the requests and the common rule, what each request puts on
// the wire, the radio USB mode subset and the remote command.
#include "radio/vorna_glue.h"

#include "device/vornaglue.h"
#include "sim/simradio.h"
#include "sim/simradiomodule.h"
#include "workerfixture.h"

#include <QTcpSocket>

namespace {

constexpr int kWaitMs = 20000;

using Result = QPair<bool, quint64>;

// Holds the worker inside one controller command until opened, so that a
// test posts its requests at a known point of a pass. The command gets its
// built-in reply back when the gate goes.
class CommandGate
{
public:
    CommandGate(SimulatedUnit &unit, quint8 cmd, SimulatedUnit::Reply reply = {})
        : m_unit(unit)
        , m_cmd(cmd)
    {
        std::shared_ptr<State> state = m_state;
        unit.setHandler(cmd, [state, reply](quint8, const QByteArray &) {
            QMutexLocker l(&state->mutex);
            if (state->closed) {
                state->held = true;
                state->change.wakeAll();
                while (state->closed)
                    state->change.wait(&state->mutex);
                state->held = false;
            }
            return reply;
        });
    }
    ~CommandGate()
    {
        m_unit.setHandler(m_cmd, nullptr);
        open();
    }
    void close()
    {
        QMutexLocker l(&m_state->mutex);
        m_state->closed = true;
    }
    // True once the worker waits in the gate.
    bool waitHeld()
    {
        QMutexLocker l(&m_state->mutex);
        QDeadlineTimer deadline(kWaitMs);
        while (!m_state->held)
            if (!m_state->change.wait(&m_state->mutex, deadline))
                return false;
        return true;
    }
    void open()
    {
        QMutexLocker l(&m_state->mutex);
        m_state->closed = false;
        m_state->change.wakeAll();
    }

private:
    struct State
    {
        QMutex mutex;
        QWaitCondition change;
        bool closed = false;
        bool held = false;
    };
    SimulatedUnit &m_unit;
    quint8 m_cmd;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The running worker with a Vorna unit: the radio glue installed, the fake
// radio behind the controller and a frame radio for the AA BB frames.
struct SettingsUnit
{
    WorkerFixture fixture;
    std::unique_ptr<SimRadio> frames;
    std::unique_ptr<SimRadioModule> module;
    RunningWorker run;
    TestWorker &worker = run.worker;
    QList<ConnectedDevice> devices;
    QSignalSpy finished{&worker, &DoskCommsThread::setFinished};
    QSignalSpy debug{&worker, &DoskCommsThread::sendDebugOutput};
    QSignalSpy pairing{&worker, &DoskCommsThread::wiredPairingStatus};
    QSignalSpy responses{&worker, &DoskCommsThread::sendCmdResponse};

    explicit SettingsUnit(quint8 firmwareType = 0)
    {
        SimulatedUnit &unit = *fixture.unit;
        unit.setControllerInfo(0, firmwareType);
        unit.setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        frames = std::make_unique<SimRadio>(fixture.unit);
        module = std::make_unique<SimRadioModule>(fixture.unit);
        radio().setRegion(4);
        radio().setOsdName("Cam-7");
        vorna_install_glue();
        worker.connectedDevicesPtr = &devices;
    }
    ~SettingsUnit()
    {
        run.stop();
        module.reset();
        frames.reset();
        VornaGlue::setInstance(nullptr);
    }

    SimulatedUnit &unit() { return *fixture.unit; }
    FakeRadio &radio() { return module->radio(); }

    // Starts the worker and waits until the poll has read the radio's items.
    bool start()
    {
        worker.startThread();
        return QTest::qWaitFor(
            [this] {
                bool region = false, name = false;
                return worker.getRegionReadyFlag(&region) && region && worker.getTxNameReadyFlag(&name) && name;
            },
            kWaitMs);
    }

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
    // The parameters of the radio commands with this id, in order.
    QList<QByteArray> radioParams(quint16 id) const
    {
        QList<QByteArray> out;
        for (const FakeRadio::Received &r : module->radio().commands())
            if (r.id == id)
                out.append(r.params);
        return out;
    }
    quint64 pendingMask()
    {
        QMutexLocker l(&worker.mutex);
        return worker.settingsRequestMask;
    }
    // Posts every bit of mask at once while the worker is held before a pass.
    void postTogether(const std::function<void()> &post)
    {
        CommandGate gate(unit(), 0x00);
        gate.close();
        QVERIFY(gate.waitHeld());
        post();
        gate.open();
    }
};

QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

Q_DECLARE_METATYPE(Result)

class TestSettingsService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The pending requests in the pass's order, whatever order they came in.
    void servesInTheFixedOrder()
    {
        SettingsUnit u;
        QVERIFY(u.start());
        char name[DoskCommsThread::kOsdNameBytes + 1] = "Stage";
        signed char region = 7;
        u.postTogether([&] {
            u.worker.setRadioTraceLevel(5);
            u.worker.setLoadedLUTSplitScreen();
            u.worker.setLoadedLUTOff();
            u.worker.setLoadedLUTOn();
            u.worker.setApiTxOsdName(name);
            u.worker.setRegion(&region, false);
        });
        const QList<Result> expected = {
            {true, SETTINGS_REQUEST_REGION},   {true, SETTINGS_REQUEST_OSD_NAME},
            {true, SETTINGS_REQUEST_LUT_ON},   {true, SETTINGS_REQUEST_LUT_OFF},
            {true, SETTINGS_REQUEST_LUT_SPLIT_SCREEN}, {true, SETTINGS_REQUEST_TRACE_LEVEL},
        };
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), expected.size(), kWaitMs);
        QCOMPARE(u.results(), expected);
        QCOMPARE(u.pendingMask(), quint64(0));
    }

    // A request posted while the pass runs is served in it when its turn is
    // still to come, else in the next pass.
    void postedDuringThePass()
    {
        SettingsUnit u;
        QVERIFY(u.start());
        CommandGate lutOn(u.unit(), 0x60, SimulatedUnit::Reply{true, QByteArray(1, 0)});
        lutOn.close();
        u.worker.setLoadedLUTOn();
        QVERIFY(lutOn.waitHeld());
        signed char region = 9;
        u.worker.setRegion(&region, false);
        u.worker.setRadioTraceLevel(2);
        lutOn.open();
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 3, kWaitMs);
        QCOMPARE(u.results(), (QList<Result>{{true, SETTINGS_REQUEST_LUT_ON},
                                             {true, SETTINGS_REQUEST_TRACE_LEVEL},
                                             {true, SETTINGS_REQUEST_REGION}}));
    }

    // Steps that are not served yet fail by the common rule and take the
    // requests after them along. Rows leave as their steps are served.
    void stepNotServedYetFails_data()
    {
        QTest::addColumn<quint64>("bit");
        QTest::newRow("fan mode") << quint64(SETTINGS_REQUEST_FAN_MODE);
        QTest::newRow("audio phase") << quint64(SETTINGS_REQUEST_AUDIO_PHASE);
        QTest::newRow("quality mode") << quint64(SETTINGS_REQUEST_HIGH_QUALITY);
        QTest::newRow("uplink mode") << quint64(SETTINGS_REQUEST_UPLINK);
        QTest::newRow("frequency channels") << quint64(SETTINGS_REQUEST_FREQ_CHANNELS);
        QTest::newRow("console command") << quint64(SETTINGS_REQUEST_SEND_STRING);
        QTest::newRow("wireless registration") << quint64(SETTINGS_REQUEST_PAIRING_START_REGISTRATION);
        QTest::newRow("scan for a TX") << quint64(SETTINGS_REQUEST_PAIRING_SCAN_FOR_TX);
        QTest::newRow("select the TX") << quint64(SETTINGS_REQUEST_PAIRING_SELECT_TX);
        QTest::newRow("read flash file system") << quint64(SETTINGS_REQUEST_READ_FLASH_FS);
        QTest::newRow("write flash file system") << quint64(SETTINGS_REQUEST_WRITE_FLASH_FS);
        QTest::newRow("live LUT upload") << quint64(SETTINGS_REQUEST_UPLOAD_LUT);
        QTest::newRow("unpair all") << quint64(SETTINGS_REQUEST_UNPAIR_ALL);
        QTest::newRow("wired pairing") << quint64(SETTINGS_REQUEST_WIRED_PAIRING);
    }
    void stepNotServedYetFails()
    {
        QFETCH(quint64, bit);
        SettingsUnit u;
        QVERIFY(u.start());
        const int levelWrites = u.radioParams(0x3EF).size();
        u.postTogether([&] { u.worker.postSettings(bit | SETTINGS_REQUEST_TRACE_LEVEL, nullptr); });
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(false, bit));
        QCOMPARE(u.pendingMask(), quint64(0));
        QCOMPARE(u.radioParams(0x3EF).size(), levelWrites);
    }
};

QTEST_GUILESS_MAIN(TestSettingsService)
#include "tst_settingsservice.moc"
