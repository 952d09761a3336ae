#pragma once

#include "radio/vorna_glue.h"

#include "device/clock.h"
#include "device/doskcommsthread.h"
#include "device/vornaglue.h"
#include "sim/simradiomodule.h"
#include "sim/simulatedbus.h"

#include <QtTest>

#include <memory>

// Opens the worker's members that the radio tests script.
class GlueWorker : public DoskCommsThread
{
public:
    using DoskCommsThread::radioAppVersion;
    using DoskCommsThread::radioDualImageSize;
    using DoskCommsThread::radioDualPath;
    using DoskCommsThread::appTraceFile;
    using DoskCommsThread::batchRunning;
    using DoskCommsThread::connectAttempts;
    using DoskCommsThread::connected;
    using DoskCommsThread::dualUpgradeRunning;
    using DoskCommsThread::macTraceFile;
    using DoskCommsThread::maxRange;
    using DoskCommsThread::modelInfo;
    using DoskCommsThread::modelInfoRead;
    using DoskCommsThread::osdName;
    using DoskCommsThread::radioVersionRead;
    using DoskCommsThread::runPass;
    using DoskCommsThread::region;
    using DoskCommsThread::runUpgradeBatch;
    using DoskCommsThread::settingsRequestMask;
    using DoskCommsThread::side;
    using DoskCommsThread::traceLevel;
    using DoskCommsThread::traceModeActive;
    using DoskCommsThread::traceModeRequested;
    using DoskCommsThread::upgradeRequestMask;
    using DoskCommsThread::usbCommsMode;
    using DoskCommsThread::usbHandle;
    using DoskCommsThread::wantedRegion;
    using DoskCommsThread::xmegaVersion;
};

// A Vorna unit on the simulated bus whose controller carries the radio
// module, the worker holding its open handle (the test thread plays the
// worker thread), the radio glue installed, and time a hundred times faster.
struct GlueFixture {
    static constexpr int kClockFactor = 100;

    RadioPacedClock clock{kClockFactor};
    SimulatedBus bus;
    std::shared_ptr<SimulatedUnit> unit;
    std::unique_ptr<SimRadioModule> radio;
    GlueWorker worker;
    UsbHandle handle;

    GlueFixture()
    {
        Clock::setInstance(&clock);
        UsbTransport::setInstance(&bus);
        DoskCommsThread::setSharedStampKey(QStringLiteral("tst-glue-%1").arg(QCoreApplication::applicationPid()));
        unit = bus.addUnit(2541, 42);
        unit->setControllerInfo(0, 0);
        unit->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        radio = std::make_unique<SimRadioModule>(unit);
        m_pDoskCommsThread = &worker;
        bus.init();
        QVector<UsbDeviceInfo> devices;
        bus.enumerate(&devices);
        if (!devices.isEmpty() && bus.open(devices.first(), &handle) == 0)
            bus.claimInterface(handle, 1);
        worker.usbHandle = handle;
        worker.connected = true;
        worker.usbCommsMode = USB_COMMS_CONTROLLER;
        worker.modelInfo.model = 2541;
        worker.modelInfo.serialNumber = 2541u * 100000u + 42u;
        worker.modelInfo.controllerType = 0;
        worker.modelInfo.firmwareType = 0;
        worker.xmegaVersion = XmegaVer{2, 40, 0};
        vorna_install_glue();
        // An answer is on its way while the radio has it due or the unit
        // holds it for the reader.
        clock.pace([this](qint64 dueMs) { return radio->radio().answerDueBy(dueMs) || unit->hostInPending(); });
    }
    ~GlueFixture()
    {
        vorna_set_trace_mode(handle, false, nullptr, nullptr);
        clock.pace(nullptr);
        radio.reset();
        VornaGlue::setInstance(nullptr);
        m_pDoskCommsThread = nullptr;
        bus.close(handle);
        bus.exit();
        UsbTransport::setInstance(nullptr);
        Clock::setInstance(nullptr);
    }

    QList<quint8> controllerCommands() const { return unit->commandIds(); }
};
