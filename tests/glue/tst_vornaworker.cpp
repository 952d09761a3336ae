// A Vorna unit found and served by the running worker: its loop reads the
// radio's items through the glue.
#include "radio/vorna_glue.h"

#include "device/clock.h"
#include "device/doskcommsthread.h"
#include "device/vornaglue.h"
#include "sim/simradiomodule.h"
#include "sim/simulatedbus.h"

#include <QThread>
#include <QtTest>

namespace {

// The worker on its own thread, wired as the window wires it, with a Vorna
// unit on the simulated bus and the radio glue installed.
struct RunningVornaUnit {
    ScaledClock clock{100};
    SimulatedBus bus;
    std::shared_ptr<SimulatedUnit> unit;
    std::unique_ptr<SimRadioModule> radio;
    DoskCommsThread worker;
    QThread thread;

    RunningVornaUnit()
    {
        Clock::setInstance(&clock);
        UsbTransport::setInstance(&bus);
        DoskCommsThread::setSharedStampKey(QStringLiteral("tst-vornaworker-%1").arg(QCoreApplication::applicationPid()));
        unit = bus.addUnit(2541, 42);
        unit->setControllerInfo(0, 0);
        unit->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        radio = std::make_unique<SimRadioModule>(unit);
        vorna_install_glue();
        worker.moveToThread(&thread);
        QObject::connect(&worker, &DoskCommsThread::threadStartRequested, &thread, [this] { thread.start(); },
                         Qt::DirectConnection);
        QObject::connect(&thread, &QThread::started, &worker, &DoskCommsThread::threadTask);
        QObject::connect(&worker, &DoskCommsThread::threadStopped, &thread, &QThread::quit, Qt::DirectConnection);
        m_pDoskCommsThread = &worker;
    }
    ~RunningVornaUnit()
    {
        worker.stopThread();
        thread.wait(20000);
        radio.reset();
        m_pDoskCommsThread = nullptr;
        VornaGlue::setInstance(nullptr);
        UsbTransport::setInstance(nullptr);
        Clock::setInstance(nullptr);
    }
};

} // namespace

class TestVornaWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void loopReadsTheRadioItems()
    {
        RunningVornaUnit u;
        u.radio->radio().setReadAnswer(0x57, QByteArray(1, 4));
        u.radio->radio().setReadAnswer(0x15A, "Cam-7");
        // The worker signals from its own thread; a spy would be filled
        // there while this thread reads it. Queued to this thread instead.
        qlonglong signalled = 0;
        QObject receiver;
        connect(
            &u.worker, &DoskCommsThread::deviceInfoChanged, &receiver,
            [&signalled](qlonglong mask) { signalled |= mask; }, Qt::QueuedConnection);
        u.worker.startThread();
        QTRY_VERIFY_WITH_TIMEOUT(u.worker.getRadioVersion() != 0, 10000);
        QCOMPARE(u.worker.getRadioVersion() & 0xFFFFFF, qint64(RadioAppVer{1, 2, 3}.packed()));
        QTRY_VERIFY_WITH_TIMEOUT(u.worker.getDoskSide() == 1, 10000);

        signed char region = 0;
        QTRY_VERIFY_WITH_TIMEOUT(u.worker.getRegion(&region) && region == 4, 10000);
        char name[DoskCommsThread::kOsdNameBytes + 1] = {};
        QTRY_VERIFY_WITH_TIMEOUT(u.worker.getApiTxOsdName(name) && QByteArray(name) == "Cam-7", 10000);
        // The worker stores an item before it signals it: wait for the signal.
        QTRY_VERIFY_WITH_TIMEOUT(signalled & DEVICE_INFO_VORNA_VERSION, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(signalled & DEVICE_INFO_OSD_NAME, 10000);
    }
};

QTEST_GUILESS_MAIN(TestVornaWorker)
#include "tst_vornaworker.moc"
