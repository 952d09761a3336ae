#pragma once

// The running worker with a simulated Vorna unit, or with the radio module
// alone in its own USB mode, for the tests of the settings pass.
#include "radio/vorna_glue.h"

#include "device/vornaglue.h"
#include "sim/simradio.h"
#include "sim/simradiomodule.h"
#include "workerfixture.h"

namespace {

constexpr int kWaitMs = 20000;

using Result = QPair<bool, quint64>;

// The (succeeded, id) pairs that setFinished reported, in order.
QList<Result> resultsOf(const QSignalSpy &finished)
{
    QList<Result> out;
    for (const QList<QVariant> &args : finished)
        out.append({args.at(0).toBool(), args.at(1).toULongLong()});
    return out;
}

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
        // The range reply in full, as a unit gives it: a shorter one is a
        // failed read, asked again on every pass.
        radio().setReadAnswer(0x014E, QByteArray(50, '\0'));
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

    QList<Result> results() const { return resultsOf(finished); }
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
    // Waits until the worker has begun this many further passes.
    bool waitPasses(int passes)
    {
        const int start = unit().commandIds().count(0x00);
        return QTest::qWaitFor([&] { return unit().commandIds().count(0x00) >= start + passes; }, kWaitMs);
    }
    QList<ConnectedDevice> connectedDevices()
    {
        QMutexLocker l(&worker.mutex);
        return devices;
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

// The running worker with the radio module open in its own USB mode.
struct RadioModeUnit
{
    WorkerFixture fixture;
    std::unique_ptr<SimRadio> radio;
    RunningWorker run;
    TestWorker &worker = run.worker;
    QSignalSpy finished{&worker, &DoskCommsThread::setFinished};

    explicit RadioModeUnit(quint8 side)
    {
        fixture.unit->replug(SimulatedUnit::Form::RadioUsb);
        radio = std::make_unique<SimRadio>(fixture.unit);
        radio->setSide(side);
        radio->setAppVersion(QByteArray::fromHex("07080d"));
        radio->setStorageCell(1, bytes("05"));
    }
    ~RadioModeUnit()
    {
        run.stop();
        radio.reset();
    }
    bool start()
    {
        worker.startThread();
        return QTest::qWaitFor(
            [this] {
                bool ready = false;
                return worker.getUsbCommsMode() == USB_COMMS_RADIO && worker.getRegionReadyFlag(&ready) && ready
                       && worker.getDoskSide() != DOSK_SIDE_UNKNOWN;
            },
            kWaitMs);
    }
    QList<Result> results() const { return resultsOf(finished); }
    QList<SimRadio::Frame> framesOf(quint8 cmd) const
    {
        QList<SimRadio::Frame> out;
        for (const SimRadio::Frame &f : radio->frames())
            if (f.cmd == cmd)
                out.append(f);
        return out;
    }
    quint64 pendingMask()
    {
        QMutexLocker l(&worker.mutex);
        return worker.settingsRequestMask;
    }
};

} // namespace
