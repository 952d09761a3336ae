// The fan, audio phase, quality and broadcast buttons through the real
// window, worker and radio glue against a simulated Vorna unit, and the
// frequency channel button with the radio module in its own USB mode.

#include "windowfixture.h"

#include "radio/vorna_glue.h"
#include "sim/simradio.h"
#include "sim/simradiomodule.h"
#include "support/modaldialog.h"

#include "device/vornaglue.h"
#include "ui/audiophasecontroldialog.h"
#include "ui/configfreqchannelsdialog.h"
#include "ui/fancontroldialog.h"
#include "ui/highqualitymodedialog.h"
#include "ui/selectdoskmodeldialog.h"
#include "ui/uplinkmodedialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>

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

// The title and label of the busy dialog each time it is shown: it is up
// only while the request is served, which may be too short to look at.
class BusyShows : public QObject
{
public:
    explicit BusyShows(QProgressDialog *busy)
        : m_busy(busy)
    {
        busy->installEventFilter(this);
    }
    QStringList shows;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_busy && event->type() == QEvent::Show)
            shows.append(m_busy->windowTitle() + QStringLiteral(" / ") + m_busy->labelText());
        return false;
    }

private:
    QProgressDialog *m_busy;
};

// The window with the radio module alone in its own USB mode, an RX of
// region 4 whose channel cell holds list (the pairs of the switched-off
// channels).
struct RadioUsbWindow
{
    WindowFixture f;
    std::shared_ptr<SimulatedUnit> unit = std::make_shared<SimulatedUnit>(2541, 42);
    std::unique_ptr<SimRadio> radio;

    explicit RadioUsbWindow(const QByteArray &list)
    {
        unit->replug(SimulatedUnit::Form::RadioUsb);
        radio = std::make_unique<SimRadio>(unit);
        radio->setSide(DOSK_SIDE_RX);
        radio->setAppVersion(QByteArray::fromHex("07080d"));
        radio->setStorageCell(1, QByteArray::fromHex("04"));
        radio->setStorageCell(0x76, list);
        f.build();
    }
    ~RadioUsbWindow()
    {
        f.window.reset();
        radio.reset();
    }

    DoskCommsThread *worker() const { return f.window->commsWorker(); }

    // A unit found through its radio module cannot be named by the window:
    // the model dialog comes up and the user cancels it.
    bool plugIn()
    {
        auto model = ModalDialogWatch::next<SelectDoskModelDialog>(
            [](SelectDoskModelDialog *d) { pressDialogButton(d, QStringLiteral("Cancel")); });
        f.bus.addUnit(unit);
        return QTest::qWaitFor(
            [&] {
                bool channels = false, region = false;
                return model->handled() && !f.window->modelSelectionDialog()->isVisible()
                       && worker()->getFreqChannelsReadyFlag(&channels) && channels
                       && worker()->getRegionReadyFlag(&region) && region;
            },
            kWaitMs);
    }

    QList<SimRadio::Frame> framesOf(quint8 cmd) const
    {
        QList<SimRadio::Frame> out;
        for (const SimRadio::Frame &fr : radio->frames())
            if (fr.cmd == cmd)
                out.append(fr);
        return out;
    }
};

// The channel list as the radio's cell holds it: one pair per switched-off
// 40 MHz channel, then zeros up to the cell's 28 bytes.
QByteArray channelCell(std::initializer_list<int> pairs)
{
    QByteArray cell(28, '\0');
    int at = 0;
    for (int b : pairs)
        cell[at++] = char(b);
    return cell;
}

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

    AnalyticsSink analytics;

    // The analytics events sent, by their bodies.
    QList<QByteArray> events() const { return analytics.hits("t=event"); }

private slots:
    void initTestCase()
    {
        prepareProcess();
        analytics.start();
    }
    void cleanup() { analytics.reset(); }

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
        setDoskSetting("EnableAnalytics", true);
        ButtonsWindow w;
        QVERIFY(w.plugIn());
        analytics.server.clearRequests();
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
        // Unlike the region and channel buttons, these send no event.
        QTest::qWait(200);
        QVERIFY(events().isEmpty());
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

    // The channel button in radio USB mode, the only mode in which the
    // worker reads the list: the old form opens with the unit's switched-off
    // channel unchecked, and the user's change lands in the RX's cell.
    void channelsInRadioUsbMode()
    {
        setDoskSetting("EnableAnalytics", true);
        RadioUsbWindow w(channelCell({56, 60}));
        QVERIFY(w.plugIn());
        analytics.server.clearRequests();
        w.radio->clearRecords();
        w.f.prompter.clear();
        BusyShows busy(w.f.window->sharedProgressDialog());
        QStringList rows;
        QList<bool> checked;
        bool bandShown = true;
        // Reads the rows, unchecks 5755 MHz and presses OK (or Cancel).
        auto press = [&](bool ok) {
            rows.clear();
            checked.clear();
            auto watch = ModalDialogWatch::next<ConfigFreqChannelsDialog>([&, ok](ConfigFreqChannelsDialog *d) {
                auto *table = d->findChild<QTableWidget *>(QStringLiteral("FreqTable"));
                bandShown = !d->findChild<QGroupBox *>(QStringLiteral("BandGroupBox"))->isHidden();
                QCheckBox *box5755 = nullptr;
                for (int r = 0; r < table->rowCount(); ++r) {
                    QCheckBox *box = table->cellWidget(r, 1)->findChild<QCheckBox *>();
                    rows << table->item(r, 0)->text();
                    checked << box->isChecked();
                    if (rows.last().startsWith(QLatin1String("5755")))
                        box5755 = box;
                }
                if (box5755)
                    box5755->setChecked(false);
                d->findChild<QPushButton *>(ok ? QStringLiteral("applyButton") : QStringLiteral("closeButton"))
                    ->click();
            });
            QMetaObject::invokeMethod(w.f.widget<QPushButton>("selectFreqChannelsButton"), "click");
            return QTest::qWaitFor([&] { return watch->handled(); }, kWaitMs);
        };
        QVERIFY(press(true));
        QVERIFY(!bandShown);
        QCOMPARE(rows.size(), 9);
        QCOMPARE(rows.first(), QStringLiteral("5190 MHz"));
        QCOMPARE(checked, (QList<bool>{false, true, true, true, true, true, true, true, true}));

        QTRY_COMPARE_WITH_TIMEOUT(w.f.prompter.shown.size(), 1, kWaitMs);
        QCOMPARE(w.f.prompter.shown.first().kind, Prompter::Kind::Information);
        QCOMPARE(w.f.prompter.shown.first().title, QStringLiteral("Device Frequency Channels Setting"));
        QCOMPARE(w.f.prompter.shown.first().text,
                 QStringLiteral("Setting changed successfully. Your device will restart now."));
        QCOMPARE(busy.shows, QStringList{QStringLiteral("Device Settings / Applying changes...")});
        QVERIFY(!w.f.window->sharedProgressDialog()->isVisible());
        const QString page = w.f.statusPage();
        const int applying = page.indexOf(QLatin1String("Device Settings - applying new Frequencies Setting.\n"));
        QVERIFY(applying >= 0);
        QVERIFY(page.indexOf(QLatin1String("Device Frequency Channels Setting - Action request succeeded.\n"))
                > applying);

        // One storage write of the cell's 28 bytes, straight to the radio.
        const QByteArray written = channelCell({56, 60, 169, 173});
        QCOMPARE(w.framesOf(0x8B).size(), 1);
        QCOMPARE(w.framesOf(0x8B).first().payload, QByteArray::fromHex("7600") + written);
        QCOMPARE(w.radio->storageCell(0x76), written);
        QVERIFY(w.f.prompter.unexpected.isEmpty());

        // The button's event, without a label.
        QTRY_COMPARE_WITH_TIMEOUT(events().size(), 1, kWaitMs);
        const QByteArray body = events().first();
        QVERIFY2(body.contains("ec=Configuration&ea=Edit%20Channels") && !body.contains("el="), body.constData());

        // The list is read back after the change: the next press shows it.
        w.f.prompter.clear();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                bool ready = false;
                return w.worker()->getFreqChannelsReadyFlag(&ready) && ready;
            }(),
            kWaitMs);
        QVERIFY(press(false));
        QCOMPARE(checked, (QList<bool>{false, true, true, true, true, true, true, false, true}));
        QVERIFY(w.f.prompter.shown.isEmpty());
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
