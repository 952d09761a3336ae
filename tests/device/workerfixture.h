#pragma once

#include "device/clock.h"
#include "device/doskcommsthread.h"
#include "sim/simulatedbus.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

// Opens the worker's members to the tests.
class TestWorker : public DoskCommsThread
{
public:
    using DoskCommsThread::radioMacVersion;
    using DoskCommsThread::radioAppVersion;
    using DoskCommsThread::connectAttempts;
    using DoskCommsThread::connected;
    using DoskCommsThread::disconnectFromDoskUsbDevice;
    using DoskCommsThread::lpcRecoveryPending;
    using DoskCommsThread::fpgaImage;
    using DoskCommsThread::modelInfo;
    using DoskCommsThread::mutex;
    using DoskCommsThread::osdName;
    using DoskCommsThread::postSettings;
    using DoskCommsThread::running;
    using DoskCommsThread::settingsRequestMask;
    using DoskCommsThread::side;
    using DoskCommsThread::sideRead;
    using DoskCommsThread::stopRequested;
    using DoskCommsThread::tcpRequestLength;
    using DoskCommsThread::timerProgressStep;
    using DoskCommsThread::timerProgressTicks;
    using DoskCommsThread::timerProgressTotal;
    using DoskCommsThread::traceModeActive;
    using DoskCommsThread::upgradeRequestMask;
    using DoskCommsThread::usbCommsMode;
    using DoskCommsThread::usbHandle;
    using DoskCommsThread::wantedOsdName;
    using DoskCommsThread::wantedRegion;
    using DoskCommsThread::xmegaImage;
    using DoskCommsThread::xmegaImageName;
    using DoskCommsThread::xmegaVersion;
};

// A simulated bus with one controller, installed as the transport, and a fast
// clock. open() gives the worker an open controller handle as detection would.
struct WorkerFixture
{
    static constexpr int kClockFactor = 100;

    ScaledClock clock{kClockFactor};
    SimulatedBus bus;
    std::shared_ptr<SimulatedUnit> unit;

    WorkerFixture()
    {
        Clock::setInstance(&clock);
        UsbTransport::setInstance(&bus);
        unit = bus.addUnit(2541, 42);
        DoskCommsThread::setSharedStampKey(QStringLiteral("tst-device-%1").arg(QCoreApplication::applicationPid()));
    }
    ~WorkerFixture()
    {
        UsbTransport::setInstance(nullptr);
        Clock::setInstance(nullptr);
    }

    // Opens the unit on interface 1 and hands it to the worker, connected.
    UsbHandle open(TestWorker &worker)
    {
        bus.init();
        QVector<UsbDeviceInfo> devices;
        bus.enumerate(&devices);
        UsbHandle h;
        if (devices.isEmpty() || bus.open(devices.first(), &h) != 0 || bus.claimInterface(h, 1) != 0)
            return UsbHandle{};
        worker.usbHandle = h;
        worker.connected = true;
        worker.usbCommsMode = USB_COMMS_CONTROLLER;
        return h;
    }

    // Sets the identity and controller version that the protocol's rules ask.
    static void identify(TestWorker &worker, int controllerType, int firmwareType, XmegaVer version,
                         DOSK_MODEL model = 2541)
    {
        worker.modelInfo.model = model;
        worker.modelInfo.serialNumber = quint32(model) * 100000u + 42u;
        worker.modelInfo.controllerType = controllerType;
        worker.modelInfo.firmwareType = firmwareType;
        worker.xmegaVersion = version;
    }
};

// The worker on its own thread, wired as the window wires it.
struct RunningWorker
{
    TestWorker worker;
    QThread thread;

    RunningWorker()
    {
        worker.moveToThread(&thread);
        QObject::connect(&worker, &DoskCommsThread::threadStartRequested, &thread, [this] { thread.start(); },
                         Qt::DirectConnection);
        QObject::connect(&thread, &QThread::started, &worker, &DoskCommsThread::threadTask);
        QObject::connect(&worker, &DoskCommsThread::threadStopped, &thread, &QThread::quit, Qt::DirectConnection);
        m_pDoskCommsThread = &worker;
    }
    ~RunningWorker()
    {
        stop();
        m_pDoskCommsThread = nullptr;
    }
    bool stop()
    {
        worker.stopThread();
        return thread.wait(20000);
    }
};

// dfu-programmer stood in by a script in a folder of its own, which the
// worker's setting points at while this lives: it fails the step that
// failStep names (as the tool does when the unit leaves the bus under it)
// and succeeds otherwise.
struct DfuStandIn
{
    QTemporaryDir folder;
    bool ok = false;

    explicit DfuStandIn(const QByteArray &failStep)
    {
        QStandardPaths::setTestModeEnabled(true);
        QFile tool(folder.filePath(QStringLiteral("dfu-programmer")));
        ok = folder.isValid() && tool.open(QIODevice::WriteOnly)
             && tool.write("#!/bin/sh\nif [ \"$2\" = \"$DFU_FAIL_STEP\" ]; then exit 1; fi\nexit 0\n") > 0;
        tool.close();
        ok = ok && tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
        settings.setValue(QStringLiteral("Settings/DfuToolsFolder"), folder.path());
        settings.sync();
        qputenv("DFU_FAIL_STEP", failStep);
    }
    ~DfuStandIn()
    {
        qunsetenv("DFU_FAIL_STEP");
        QSettings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager")).remove(QStringLiteral("Settings"));
    }
};
