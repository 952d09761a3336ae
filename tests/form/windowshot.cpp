// Renders the real window offscreen to PNG files, first with no unit and
// then with a simulated unit plugged in, one file per visible tab and page.
// Not a test; scripts/screenshot.sh runs it when the window is built.

#include "shot.h"
#include "sim/simulatedbus.h"
#include "support/recordingprompter.h"

#include "catalogue/cdosk.h"
#include "device/usbtransport.h"
#include "ui/updatesdialog.h"

#include <QEventLoop>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace {

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
        return 1;
    }
    // The user's own settings stay untouched; no consent dialog, no network.
    QStandardPaths::setTestModeEnabled(true);
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    settings.beginGroup(QStringLiteral("Settings"));
    settings.setValue(QStringLiteral("EnableAnalytics"), QStringLiteral("0"));
    settings.setValue(QString::fromLatin1(CDosk::kUpdateServerHostKey), QStringLiteral("127.0.0.1:9"));
    settings.sync();
    m_dosk.updateServerAddresses();

    SimulatedBus bus;
    RecordingPrompter prompter;
    UsbTransport::setInstance(&bus);
    Prompter::setInstance(&prompter);

    bool ok = true;
    {
        updatesdialog window;
        window.show();
        settle(500);
        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("doskOptionsTabs"));
        ok &= shot::save(&window, dir + QStringLiteral("/window-nounit.png"));
        if (tabs)
            ok &= shot::renderPages(&window, tabs, dir, QStringLiteral("window-nounit"), false);

        bus.addUnit();
        // The worker looks for a unit every pass and then reads its identity.
        settle(5000);
        ok &= shot::save(&window, dir + QStringLiteral("/window-unit.png"));
        if (tabs)
            ok &= shot::renderPages(&window, tabs, dir, QStringLiteral("window-unit"), false);
    }
    Prompter::setInstance(nullptr);
    UsbTransport::setInstance(nullptr);
    for (const RecordingPrompter::Shown &s : prompter.shown)
        std::printf("box: %s - %s\n", qPrintable(s.title), qPrintable(s.text));
    return ok ? 0 : 1;
}
