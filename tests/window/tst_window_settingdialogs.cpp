// The fan, audio phase, quality and broadcast buttons through the real
// window, worker and radio glue against a simulated Vorna unit.

#include "windowfixture.h"

#include "radio/vorna_glue.h"
#include "sim/simradiomodule.h"
#include "support/modaldialog.h"

#include "device/vornaglue.h"
#include "ui/audiophasecontroldialog.h"
#include "ui/fancontroldialog.h"
#include "ui/highqualitymodedialog.h"
#include "ui/uplinkmodedialog.h"

#include <QComboBox>
#include <QPushButton>

using namespace windowtest;

namespace {

constexpr int kWaitMs = 20000;

// The worker with the quality and broadcast modes marked read, as a unit
// that reported them would leave it; this edition's poll never reads them.
class ModesReadWorker : public DoskCommsThread
{
public:
    void markModesRead(quint8 quality, bool uplink)
    {
        QMutexLocker l(&mutex);
        qualityMode = quality;
        uplinkMode = uplink ? 1 : 0;
        qualityModeRead = true;
        uplinkModeRead = true;
    }
};

// The window with a Vorna TX whose radio answers through the glue.
struct ButtonsWindow
{
    WindowFixture f;
    std::shared_ptr<SimulatedUnit> unit;
    std::unique_ptr<SimRadioModule> radio;

    ButtonsWindow()
    {
        vorna_install_glue();
        unit = std::make_shared<SimulatedUnit>(2541, 42);
        unit->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        unit->setBleVersion(QByteArray("\x01\x05", 2));
        radio = std::make_unique<SimRadioModule>(unit);
        radio->radio().setRegion(4);
        radio->radio().setOsdName("Cam-7");
        radio->radio().side = DOSK_SIDE_TX;
        radio->radio().setReadAnswer(1002, QByteArray("\x07\x08\x0D", 3));
        f.build();
    }
    ~ButtonsWindow()
    {
        f.window.reset();
        radio.reset();
        VornaGlue::setInstance(nullptr);
    }

    DoskCommsThread *worker() const { return f.window->commsWorker(); }

    bool plugIn()
    {
        f.bus.addUnit(unit);
        return QTest::qWaitFor(
            [this] {
                bool region = false;
                return (worker()->getRadioVersion() & 0xFF) != 0 && worker()->getRegionReadyFlag(&region) && region;
            },
            kWaitMs);
    }

    // Clicks a button whatever its visibility (this edition hides them).
    void click(const char *button) { QMetaObject::invokeMethod(f.widget<QPushButton>(button), "click"); }

    // The writes of cmd (0x03 without data is the poll's fan-mode read).
    QList<QByteArray> commandData(quint8 cmd) const
    {
        QList<QByteArray> out;
        for (const SimulatedUnit::Command &c : unit->commands())
            if (c.cmd == cmd && !c.data.isEmpty())
                out.append(c.data);
        return out;
    }
    QStringList boxes() const
    {
        QStringList out;
        for (const RecordingPrompter::Shown &s : f.prompter.shown)
            out.append(s.title + QStringLiteral(" / ") + s.text);
        return out;
    }
};

template <typename Dialog>
std::shared_ptr<ModalDialogWatch> answer(int item, bool ok)
{
    return ModalDialogWatch::next<Dialog>([item, ok](Dialog *d) {
        d->template findChild<QComboBox *>()->setCurrentIndex(item);
        d->template findChild<QPushButton *>(ok ? QStringLiteral("applyButton") : QStringLiteral("closeButton"))
            ->click();
    });
}

} // namespace

class TestWindowSettingDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareProcess(); }

    // Fan and audio phase need no ready flag: the byte reaches the unit and
    // the result box follows.
    void fanAndAudioPhaseEndToEnd_data()
    {
        QTest::addColumn<bool>("fan");
        QTest::newRow("fan") << true;
        QTest::newRow("audio phase") << false;
    }

    void fanAndAudioPhaseEndToEnd()
    {
        QFETCH(bool, fan);
        ButtonsWindow w;
        QVERIFY(w.plugIn());
        auto watch = fan ? answer<FanControlDialog>(2, true) : answer<AudioPhaseControlDialog>(1, true);
        w.click(fan ? "selectFanModeButton" : "setAudioPhaseButton");
        QTRY_VERIFY_WITH_TIMEOUT(watch->handled(), kWaitMs);
        const quint8 cmd = fan ? 0x03 : 0x04;
        QTRY_COMPARE_WITH_TIMEOUT(w.commandData(cmd).size(), 1, kWaitMs);
        QCOMPARE(w.commandData(cmd).first(), QByteArray(1, char(fan ? 2 : 1)));
        QTRY_COMPARE_WITH_TIMEOUT(w.f.prompter.shown.size(), 1, kWaitMs);
        if (fan) {
            QCOMPARE(w.boxes().first(), QStringLiteral("Device Fan Mode Setting / Setting changed successfully."));
            QVERIFY(w.f.statusPage().contains(QLatin1String("Device Settings - applying new fan operation mode setting.")));
        } else {
            QVERIFY(w.boxes().first().startsWith(QLatin1String("Device Audio Phase Detection Setting / ")));
            QVERIFY(w.f.statusPage().contains(
                QLatin1String("Device Settings - Applying new Audio Phase Detection setting.")));
        }
    }

    void cancelSendsNothing()
    {
        ButtonsWindow w;
        QVERIFY(w.plugIn());
        auto watch = answer<FanControlDialog>(1, false);
        w.click("selectFanModeButton");
        QTRY_VERIFY_WITH_TIMEOUT(watch->handled(), kWaitMs);
        QTest::qWait(200);
        QVERIFY(w.commandData(0x03).isEmpty());
        QVERIFY(w.f.prompter.shown.isEmpty());
        QVERIFY(!w.f.statusPage().contains(QLatin1String("fan operation mode")));
    }

    // This edition's worker never reads the quality and broadcast modes, so
    // their buttons say the settings are not read yet and queue nothing.
    void qualityAndBroadcastWaitForTheirSettings_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("quality") << "setHighQualityModeButton";
        QTest::newRow("broadcast") << "setBroadcastModeButton";
    }

    void qualityAndBroadcastWaitForTheirSettings()
    {
        QFETCH(QString, button);
        ButtonsWindow w;
        QVERIFY(w.plugIn());
        w.click(qPrintable(button));
        QTRY_COMPARE_WITH_TIMEOUT(w.f.prompter.shown.size(), 1, kWaitMs);
        QCOMPARE(w.boxes().first(), QStringLiteral("Device Settings / Error - Could not read settings. Please try again"));
        QVERIFY(!w.f.statusPage().contains(QLatin1String("Applying new")));
    }

    // The OK path of quality and broadcast, with their settings read.
    void qualityAndBroadcastOk_data()
    {
        QTest::addColumn<bool>("quality");
        QTest::addColumn<int>("cached");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("line");
        QTest::newRow("quality on") << true << 0 << 1 << "Device Settings - Applying new Quality setting.";
        QTest::newRow("quality with no item for the cached value")
            << true << 2 << -1 << QString();
        QTest::newRow("broadcast on") << false << 0 << 1 << "Device Settings - Applying new uplink mode setting.";
    }

    void qualityAndBroadcastOk()
    {
        QFETCH(bool, quality);
        QFETCH(int, cached);
        QFETCH(int, item);
        QFETCH(QString, line);
        ModesReadWorker *made = nullptr;
        updatesdialog::setWorkerFactory([&made] { return made = new ModesReadWorker; });
        ButtonsWindow w;
        updatesdialog::setWorkerFactory(nullptr);
        QVERIFY(made);
        QVERIFY(w.plugIn());
        made->markModesRead(quint8(cached), false);
        int shown = -2;
        std::shared_ptr<ModalDialogWatch> watch;
        if (quality)
            watch = ModalDialogWatch::next<highqualitymodedialog>([&](highqualitymodedialog *d) {
                auto *combo = d->findChild<QComboBox *>();
                shown = combo->currentIndex();
                if (item >= 0)
                    combo->setCurrentIndex(item);
                d->findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
            });
        else
            watch = ModalDialogWatch::next<uplinkmodedialog>([&](uplinkmodedialog *d) {
                auto *combo = d->findChild<QComboBox *>();
                shown = combo->currentIndex();
                combo->setCurrentIndex(item);
                d->findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
            });
        w.click(quality ? "setHighQualityModeButton" : "setBroadcastModeButton");
        QTRY_VERIFY_WITH_TIMEOUT(watch->handled(), kWaitMs);
        if (line.isEmpty()) {
            // A cached value without an item opens with none current; OK
            // then sends nothing.
            QCOMPARE(shown, -1);
            QTest::qWait(200);
            QVERIFY(!w.f.statusPage().contains(QLatin1String("Applying new Quality")));
            QVERIFY(w.f.prompter.shown.isEmpty());
            return;
        }
        QCOMPARE(shown, 0);
        QTRY_VERIFY_WITH_TIMEOUT(w.f.statusPage().contains(line), kWaitMs);
        // The worker serves it: a box reports the result.
        QTRY_COMPARE_WITH_TIMEOUT(w.f.prompter.shown.size(), 1, kWaitMs);
        QVERIFY(w.boxes().first().startsWith(quality ? QLatin1String("Device High Quality Setting / ")
                                                     : QLatin1String("Device Broadcasting Setting / ")));
    }

    void withoutAUnitNothingIsQueued()
    {
        ButtonsWindow w;
        w.click("selectFanModeButton");
        QTRY_COMPARE_WITH_TIMEOUT(w.f.prompter.shown.size(), 1, kWaitMs);
        QCOMPARE(w.boxes().first(), QStringLiteral("Device Settings / Error - Cannot communicate with Vantrel device!"));
    }
};

QTEST_MAIN(TestWindowSettingDialogs)
#include "tst_window_settingdialogs.moc"
