// Screen controls on the real window: each of the nineteen buttons writes its
// Status line and its key reaches the simulated radio; with no unit, or with
// a radio that has not reported a version, each gives the "no comms" warning
// and nothing is sent; a key the radio does not confirm gives the failure
// box; in the radio module's own USB mode the key goes out as one frame.

#include "windowfixture.h"

#include "radio/vorna_glue.h"
#include "sim/simradio.h"
#include "sim/simradiomodule.h"
#include "support/modaldialog.h"

#include "device/vornaglue.h"
#include "ui/selectdoskmodeldialog.h"

#include <QProgressDialog>
#include <QPushButton>

using namespace windowtest;

namespace {

constexpr int kWaitMs = 20000;

struct Key
{
    const char *button;
    const char *name;
    quint8 code;
};

const Key kKeys[] = {
    {"irCmdSetupBtn", "Menu", 10},     {"irCmdStatusBtn", "Status", 127}, {"irCmdUpBtn", "Up", 16},
    {"irCmdLeftBtn", "Left", 4},       {"irCmdSelectBtn", "OK", 8},       {"irCmdRightBtn", "Right", 7},
    {"irCmdDownBtn", "Down", 31},      {"irCmdOpenBtn", "Source", 13},    {"irCmdEscBtn", "Exit", 11},
    {"irCmdAddBtn", "Add", 30},        {"irCmdDeleteBtn", "Delete", 2},   {"irCmdInput1Btn", "Input 1", 1},
    {"irCmdInput2Btn", "Input 2", 9},  {"irCmdInput3Btn", "Input 3", 0},  {"irCmdInput4Btn", "Input 4", 100},
    {"irCmdInput5Btn", "Input 5", 101}, {"irCmdInput6Btn", "Input 6", 102}, {"irCmdInput7Btn", "Input 7", 103},
    {"irCmdInput8Btn", "Input 8", 104},
};

void addKeyRows()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    for (const Key &k : kKeys)
        QTest::newRow(k.button) << QByteArray(k.button) << QString::fromLatin1(k.name) << int(k.code);
}

QString clickedLine(const QString &name)
{
    return QStringLiteral("Screen Controls - \"%1\" button clicked.\n").arg(name);
}

const QString kNoCommsLine =
    QStringLiteral("Screen Controls - Action request failed: no comms with Vantrel device.\n");

// The window with one unit (or none): a Vorna unit whose radio answers the
// radio library (its version, through the glue) and the radio frames (the
// key frame 0x20) at once, or the radio module alone in its own USB mode.
struct ControlsWindow
{
    WindowFixture f;
    std::shared_ptr<SimulatedUnit> unit;
    std::unique_ptr<SimRadio> frames;
    std::unique_ptr<SimRadioModule> module;

    ControlsWindow() { f.build(); }
    ~ControlsWindow()
    {
        f.window.reset();
        module.reset();
        frames.reset();
        VornaGlue::setInstance(nullptr);
    }

    DoskCommsThread *worker() const { return f.window->commsWorker(); }

    // A Vorna TX whose radio reports version (major, minor, build).
    bool plugVorna(const QByteArray &radioVersion)
    {
        vorna_install_glue();
        unit = std::make_shared<SimulatedUnit>(2541, 42);
        unit->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        unit->setBleVersion(QByteArray("\x01\x05", 2));
        frames = std::make_unique<SimRadio>(unit);
        module = std::make_unique<SimRadioModule>(unit);
        module->radio().setRegion(4);
        module->radio().side = DOSK_SIDE_TX;
        module->radio().setReadAnswer(1002, radioVersion);
        f.bus.addUnit(unit);
        const quint32 wanted =
            RadioAppVer{quint8(radioVersion[0]), quint8(radioVersion[1]), quint8(radioVersion[2])}.packed();
        return QTest::qWaitFor(
            [&] { return worker()->isConnected() && quint32(worker()->getRadioVersion() & 0xFFFFFF) == wanted; },
            kWaitMs);
    }

    // The radio module alone in its own USB mode, an RX; the model dialog
    // that this makes the window run is cancelled.
    bool plugRadioUsb()
    {
        unit = std::make_shared<SimulatedUnit>(2541, 42);
        unit->replug(SimulatedUnit::Form::RadioUsb);
        frames = std::make_unique<SimRadio>(unit);
        frames->setSide(DOSK_SIDE_RX);
        frames->setAppVersion(QByteArray::fromHex("07080d"));
        frames->setStorageCell(1, QByteArray::fromHex("04"));
        auto model = ModalDialogWatch::next<SelectDoskModelDialog>(
            [](SelectDoskModelDialog *d) { pressDialogButton(d, QStringLiteral("Cancel")); });
        f.bus.addUnit(unit);
        return QTest::qWaitFor(
                   [&] {
                       return model->handled() && worker()->getUsbCommsMode() == USB_COMMS_RADIO
                              && (worker()->getRadioVersion() & 0xFF) == 7;
                   },
                   kWaitMs)
               && QTest::qWaitFor([&] { return !f.window->modelSelectionDialog()->isVisible(); }, kWaitMs);
    }

    // The Status page's own lines of this tab (the unit's other reports,
    // such as its wired pairing, arrive when they will).
    QString controlLines() const
    {
        QString out;
        for (const QString &line : f.statusPage().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(QLatin1String("Screen Controls - ")))
                out += line + QLatin1Char('\n');
        return out;
    }

    void forget()
    {
        f.prompter.clear();
        f.widget<QTextBrowser>("debugOutputTextBrowser")->clear();
        if (frames)
            frames->clearRecords();
    }

    QList<SimRadio::Frame> keyFrames() const
    {
        QList<SimRadio::Frame> out;
        for (const SimRadio::Frame &fr : frames->frames())
            if (fr.cmd == 0x20)
                out.append(fr);
        return out;
    }

    // Presses button and checks the busy dialog it puts up at once.
    void pressAndSeeBusy(const QByteArray &button)
    {
        QProgressDialog *busy = f.window->sharedProgressDialog();
        f.widget<QPushButton>(button.constData())->click();
        QVERIFY(busy->isVisible());
        QCOMPARE(busy->windowTitle(), QStringLiteral("Device Controls"));
        QCOMPARE(busy->labelText(), QStringLiteral("Sending control command..."));
    }
};

} // namespace

class TstWindowControls : public QObject
{
    Q_OBJECT

    // One window at a time (the clock, bus and prompter are the process's);
    // each test takes the kind it needs and keeps it for its rows.
    enum class Kind { NoUnit, RadioVersionZero, Vorna, RadioUsb };
    std::unique_ptr<ControlsWindow> w;
    Kind kind = Kind::NoUnit;

    // Null when the unit could not be brought up.
    ControlsWindow *window(Kind wanted)
    {
        if (!w || kind != wanted) {
            w.reset();
            w.reset(new ControlsWindow);
            kind = wanted;
            bool plugged = true;
            if (wanted == Kind::RadioVersionZero)
                plugged = w->plugVorna(QByteArray("\x00\x08\x0D", 3));
            else if (wanted == Kind::Vorna)
                plugged = w->plugVorna(QByteArray("\x07\x08\x0D", 3));
            else if (wanted == Kind::RadioUsb)
                plugged = w->plugRadioUsb();
            if (!plugged)
                w.reset();
        }
        if (w)
            w->forget();
        return w.get();
    }

    // The refusal of step 2.1: warning, "no comms" line, no busy dialog,
    // nothing sent.
    void verifyRefused(Kind state)
    {
        QFETCH(QByteArray, button);
        QFETCH(QString, name);
        ControlsWindow *c = window(state);
        QVERIFY(c);
        c->f.widget<QPushButton>(button.constData())->click();
        QCOMPARE(c->controlLines(), clickedLine(name) + kNoCommsLine);
        QCOMPARE(c->f.prompter.shown.size(), 1);
        QCOMPARE(c->f.prompter.shown.first().title, QStringLiteral("Device Controls"));
        QCOMPARE(c->f.prompter.shown.first().text, QStringLiteral("Error - Cannot communicate with Vantrel device!"));
        QVERIFY(!c->f.window->sharedProgressDialog()->isVisible());
        QCOMPARE(c->worker()->getUpgradeActionsPending(), 0u);
        if (c->frames) {
            QTest::qWait(100);
            QVERIFY(c->keyFrames().isEmpty());
        }
    }

private slots:
    void initTestCase() { prepareProcess(); }
    void cleanupTestCase() { w.reset(); }

    void noUnit_data() { addKeyRows(); }
    void noUnit() { verifyRefused(Kind::NoUnit); }

    // Until the radio has reported a version its major number is 0: a key
    // would go nowhere.
    void radioVersionZero_data() { addKeyRows(); }
    void radioVersionZero() { verifyRefused(Kind::RadioVersionZero); }

    // Each key reaches the radio as frame 0x20 with its code; the success
    // writes only its Status line.
    void keyReachesTheRadio_data() { addKeyRows(); }
    void keyReachesTheRadio()
    {
        QFETCH(QByteArray, button);
        QFETCH(QString, name);
        QFETCH(int, code);
        ControlsWindow *c = window(Kind::Vorna);
        QVERIFY(c);
        c->pressAndSeeBusy(button);
        QTRY_VERIFY_WITH_TIMEOUT(!c->f.window->sharedProgressDialog()->isVisible(), kWaitMs);
        QCOMPARE(c->controlLines(), clickedLine(name) + QStringLiteral("Screen Controls - Action request succeeded.\n"));
        QCOMPARE(c->keyFrames().size(), 1);
        QCOMPARE(c->keyFrames().first().payload, QByteArray::fromHex("ff00000008 00") + QByteArray(1, char(code)));
        QVERIFY(c->f.prompter.shown.isEmpty());
    }

    // No reply frame within the worker's time limit: the singular title.
    void withheldReply()
    {
        ControlsWindow *c = window(Kind::Vorna);
        QVERIFY(c);
        c->frames->addFault(SimRadio::RadioFault::DropReply, 1, 0x20);
        c->pressAndSeeBusy("irCmdInput3Btn");
        QTRY_COMPARE_WITH_TIMEOUT(c->f.prompter.shown.size(), 1, kWaitMs);
        QCOMPARE(c->f.prompter.shown.first().kind, Prompter::Kind::Warning);
        QCOMPARE(c->f.prompter.shown.first().title, QStringLiteral("Device Control"));
        QCOMPARE(c->f.prompter.shown.first().text, QStringLiteral("Error - Could not confirm screen control request!"));
        QVERIFY(!c->f.window->sharedProgressDialog()->isVisible());
        QCOMPARE(c->controlLines(),
                 clickedLine(QStringLiteral("Input 3"))
                     + QStringLiteral("Screen Controls - Action request could not be confirmed.\n"));
        QCOMPARE(c->keyFrames().size(), 1);

        // The next key goes out again and is confirmed.
        c->forget();
        c->pressAndSeeBusy("irCmdEscBtn");
        QTRY_VERIFY_WITH_TIMEOUT(c->controlLines().endsWith(QLatin1String("Action request succeeded.\n")), kWaitMs);
        QVERIFY(c->f.prompter.shown.isEmpty());
    }

    // In the radio module's own USB mode the key is the 12-byte frame, with
    // its check byte key XOR 0xC1.
    void radioUsbModeFrame_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<int>("code");
        QTest::newRow("Status") << QByteArray("irCmdStatusBtn") << 127;
        QTest::newRow("Input 3") << QByteArray("irCmdInput3Btn") << 0;
        QTest::newRow("Input 8") << QByteArray("irCmdInput8Btn") << 104;
    }
    void radioUsbModeFrame()
    {
        QFETCH(QByteArray, button);
        QFETCH(int, code);
        ControlsWindow *c = window(Kind::RadioUsb);
        QVERIFY(c);
        c->pressAndSeeBusy(button);
        QTRY_VERIFY_WITH_TIMEOUT(c->controlLines().endsWith(QLatin1String("Action request succeeded.\n")), kWaitMs);
        QCOMPARE(c->keyFrames().size(), 1);
        QCOMPARE(c->keyFrames().first().wire, QByteArray::fromHex("aabb2007ff00000008 00")
                                                 + QByteArray(1, char(code)) + QByteArray(1, char(code ^ 0xC1)));
        QVERIFY(c->f.prompter.shown.isEmpty());
        QVERIFY(!c->f.window->sharedProgressDialog()->isVisible());
    }
};

QTEST_MAIN(TstWindowControls)
#include "tst_window_controls.moc"
