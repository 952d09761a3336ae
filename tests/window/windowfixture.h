#pragma once

// The real main window, its worker and thread, on a simulated bus with a
// fast clock and a prompter that records every box. The update server
// points at a port that refuses at once, so the start-up catalogue check
// ends quickly and is then forgotten.

#include "sim/simulatedbus.h"
#include "support/httpserver.h"
#include "support/recordingprompter.h"

#include "analytics/analyticsacceptdialog.h"
#include "analytics/googleanalytics.h"
#include "catalogue/cdosk.h"
#include "device/clock.h"
#include "device/doskcommsthread.h"
#include "device/usbtransport.h"
#include "ui/updatesdialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

namespace windowtest {

// Stores (or removes, with an invalid value) a key of the "DoskManager" settings.
inline void setDoskSetting(const char *key, const QVariant &value)
{
    QSettings s(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    s.beginGroup(QStringLiteral("Settings"));
    if (value.isValid())
        s.setValue(QString::fromLatin1(key), value);
    else
        s.remove(QString::fromLatin1(key));
    s.sync();
}

// Sets up the process once: test paths, refused update server, stored consent.
inline void prepareProcess(const QVariant &analyticsPreference = false)
{
    QStandardPaths::setTestModeEnabled(true);
    setDoskSetting(CDosk::kUpdateServerHostKey, QStringLiteral("127.0.0.1:9"));
    setDoskSetting("EnableAnalytics", analyticsPreference);
    m_dosk.updateServerAddresses();
}

// The analytics host: an in-process server that takes every hit. Start it
// once the process is prepared; reset it after each test.
struct AnalyticsSink
{
    HttpServer server;

    void start()
    {
        server.serve(QStringLiteral("/collect"), HttpServer::ok(QByteArray()));
        setDoskSetting(googleAnalytics::kHostKey, server.hostAndPort());
    }
    // Consent off again and the hits forgotten.
    void reset()
    {
        setDoskSetting("EnableAnalytics", false);
        server.clearRequests();
    }
    // The bodies of the hits that contain part.
    QList<QByteArray> hits(const QByteArray &part) const
    {
        QList<QByteArray> bodies;
        for (const HttpServer::Request &request : server.requestsFor(QStringLiteral("/collect")))
            if (request.body.contains(part))
                bodies.append(request.body);
        return bodies;
    }
};

// A Tavrin Micro TX, revision C, controller 2.34.1 (shown "2.34"), video
// processor 1.2.3, BLE 1.5: the unit most window tests plug in.
inline std::shared_ptr<SimulatedUnit> standardUnit(quint32 number = 42, int model = 2541,
                                                   const QByteArray &controller = QByteArray("\x02\x22\x01", 3))
{
    auto unit = std::make_shared<SimulatedUnit>(model, number);
    unit->setHardwareRevision(3);
    unit->setXmegaVersion(controller);
    unit->setFpgaVersion(QByteArray("\x01\x02\x03", 3));
    unit->setBleVersion(QByteArray("\x01\x05", 2));
    return unit;
}

struct WindowFixture
{
    static constexpr int kClockFactor = 50;

    ScaledClock clock{kClockFactor};
    SimulatedBus bus;
    RecordingPrompter prompter;
    std::unique_ptr<updatesdialog> window;

    WindowFixture()
    {
        Clock::setInstance(&clock);
        UsbTransport::setInstance(&bus);
        Prompter::setInstance(&prompter);
        DoskCommsThread::setSharedStampKey(
            QStringLiteral("tst-window-%1").arg(QCoreApplication::applicationPid()));
    }

    ~WindowFixture()
    {
        window.reset();
        Prompter::setInstance(nullptr);
        UsbTransport::setInstance(nullptr);
        Clock::setInstance(nullptr);
    }

    // Builds the window and lets the start-up catalogue check fail and be
    // reported, then forgets what it showed.
    void build()
    {
        window.reset(new updatesdialog);
        QTRY_VERIFY_WITH_TIMEOUT(statusPage().contains(QLatin1String("Could not check for a newer application")), 5000);
        prompter.clear();
        window->findChild<QTextBrowser *>(QStringLiteral("debugOutputTextBrowser"))->clear();
    }

    template <typename T>
    T *widget(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }

    QString statusPage() const { return widget<QTextBrowser>("debugOutputTextBrowser")->toPlainText(); }
};

} // namespace windowtest
