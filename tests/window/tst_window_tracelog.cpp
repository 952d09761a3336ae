// The Logs page through the real window, worker and radio glue against a
// simulated Vorna unit: the trace-definition files reaching the worker, the
// level and mode requests with their failures, the log file and its ".txt"
// rule, and the trace lines of the simulated radio module in file and view.

#include "windowfixture.h"

#include "radio/vorna_glue.h"
#include "sim/simradiomodule.h"

#include "device/vornaglue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <QTextBrowser>

using namespace windowtest;

namespace {

// Upper limit for one wait, not a fixed delay: the polling helpers return as soon as their
// condition holds, so only a failing test takes this long.
constexpr int kWaitMs = 20000;
// Command id by which levelWrites() picks the trace level writes out of everything the simulated
// radio received.
constexpr quint16 kApiTraceLevel = 0x3EF;

// The installed glue, recording the trace-definition paths each radio write
// and trace switch carried.
class PathRecordingGlue : public VornaGlue
{
public:
    // The inner glue is borrowed, not owned, and each call is passed on to it, so it must outlive
    // this object.
    explicit PathRecordingGlue(VornaGlue *inner) : m_inner(inner) {}

    // Guards lastApp and lastMac, so that a test can call paths() while a glue call is recording.
    QMutex mutex;
    QByteArray lastApp, lastMac;

    int vorna_get_version(UsbHandle h, quint8 *bytes, int *count) override
    {
        return m_inner->vorna_get_version(h, bytes, count);
    }
    int vorna_get_side(UsbHandle h, int *side) override { return m_inner->vorna_get_side(h, side); }
    int vorna_write_cmd(UsbHandle h, quint16 id, const quint8 *data, quint64 len, const QByteArray &app,
                        const QByteArray &mac) override
    {
        // Recorded before the call is passed on, so the paths are kept even when the inner glue
        // returns an error.
        record(app, mac);
        return m_inner->vorna_write_cmd(h, id, data, len, app, mac);
    }
    int vorna_read_cmd(UsbHandle h, quint16 id, const quint8 *data, quint64 len, quint8 *out, quint64 *outLen,
                       const QByteArray &app, const QByteArray &mac) override
    {
        // Reads carry the two paths as well but leave the record alone, so a later read cannot
        // replace what the last write or trace switch stored. Upgrades are passed through in the
        // same way.
        return m_inner->vorna_read_cmd(h, id, data, len, out, outLen, app, mac);
    }
    int vorna_WaitForDeviceRestart(UsbHandle h) override { return m_inner->vorna_WaitForDeviceRestart(h); }
    int vorna_set_trace_mode(UsbHandle h, bool on, const QByteArray &app, const QByteArray &mac) override
    {
        record(app, mac);
        return m_inner->vorna_set_trace_mode(h, on, app, mac);
    }
    int vorna_upgrade_all(UsbHandle h, const QByteArray &rir, const QByteArray &app, const QByteArray &mac,
                          int *code) override
    {
        return m_inner->vorna_upgrade_all(h, rir, app, mac, code);
    }
    void vorna_shutdown() override { m_inner->vorna_shutdown(); }
    bool traceHandleOpen() override { return m_inner->traceHandleOpen(); }
    int traceHandleWrite(const quint8 *data, int size) override { return m_inner->traceHandleWrite(data, size); }

    // Returns copies of both paths taken under one lock, so the pair comes from a single recorded
    // call and never mixes two.
    QPair<QByteArray, QByteArray> paths()
    {
        QMutexLocker l(&mutex);
        return {lastApp, lastMac};
    }

private:
    void record(const QByteArray &app, const QByteArray &mac)
    {
        QMutexLocker l(&mutex);
        lastApp = app;
        lastMac = mac;
    }
    VornaGlue *m_inner;
};

// The rig each test builds for itself: window, simulated unit, radio module, recording glue and a
// temporary directory. Nothing carries over between tests, so they can run alone or in any order.
struct TraceWindow
{
    WindowFixture f;
    std::shared_ptr<SimulatedUnit> unit;
    std::unique_ptr<SimRadioModule> radio;
    std::unique_ptr<PathRecordingGlue> glue;
    QTemporaryDir dir;

    // The order matters. The real glue is installed first so that there is an instance to wrap,
    // the wrapper then takes its place, and the window is built last, when glue, unit and radio
    // are all ready. The unit is not on the bus yet; plugIn() puts it there.
    TraceWindow()
    {
        vorna_install_glue();
        glue = std::make_unique<PathRecordingGlue>(VornaGlue::instance());
        VornaGlue::setInstance(glue.get());
        unit = std::make_shared<SimulatedUnit>(2541, 42);
        // The length is given because the data ends in a zero byte; without it QByteArray would
        // stop at that byte and hold two bytes instead of three.
        unit->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        unit->setBleVersion(QByteArray("\x01\x05", 2));
        radio = std::make_unique<SimRadioModule>(unit);
        radio->radio().side = DOSK_SIDE_TX;
        radio->radio().setReadAnswer(1002, QByteArray("\x07\x08\x0d", 3));
        f.build();
    }
    // Members are destroyed in reverse order of declaration, which would leave the window in f
    // until last, after the glue and radio were gone. So the window is taken down by hand first,
    // then the radio, and the global glue pointer is cleared before the wrapper it points to is
    // deleted.
    ~TraceWindow()
    {
        f.window.reset();
        radio.reset();
        VornaGlue::setInstance(nullptr);
    }

    DoskCommsThread *worker() const { return f.window->commsWorker(); }

    // Puts the unit on the bus and waits until the worker is connected and the low byte of the
    // radio version is non-zero. Being connected is not enough by itself. Returns false on
    // timeout, so callers wrap it in QVERIFY.
    bool plugIn()
    {
        f.bus.addUnit(unit);
        return QTest::qWaitFor([this] { return worker()->isConnected() && (worker()->getRadioVersion() & 0xFF) != 0; },
                               kWaitMs);
    }

    QPushButton *start() const { return f.widget<QPushButton>("traceLogStartBtn"); }
    QComboBox *level() const { return f.widget<QComboBox>("traceLevelComboBox"); }
    QProgressDialog *busy() const { return f.window->sharedProgressDialog(); }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Waits until the Status page holds line, and the busy dialog is down.
    bool finished(const QString &line) const
    {
        // A line left by an earlier request satisfies this too, so it suits only the first
        // occurrence of a line. Tests that expect the same line again count its occurrences
        // instead.
        return QTest::qWaitFor([&] { return f.statusPage().contains(line) && !busy()->isVisible(); }, kWaitMs);
    }
    void chooseLogFile(const QString &name)
    {
        // The answer has to be queued before the click, because the chooser takes it while the
        // click is being handled.
        f.prompter.fileNames.enqueue(name);
        f.widget<QPushButton>("traceLogFileBrowseBtn")->click();
    }
    // Lists the parameters of each trace level write so far, in the order received. Writes from
    // before the step under test are included, so a caller notes the size first and looks only at
    // what follows.
    QList<QByteArray> levelWrites() const
    {
        QList<QByteArray> out;
        for (const FakeRadio::Received &r : radio->radio().commands())
            if (r.id == kApiTraceLevel)
                out.append(r.params);
        return out;
    }
};

QString contentsOf(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which lets a test start polling before the
    // window has created it. A check that some text is absent therefore means something only after
    // other text has been found in the same file.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

const QString kLevelSucceeded = QStringLiteral("Device Trace Level Setting - Trace Level Set succeeded.\n");
const QString kModeSucceeded = QStringLiteral("Device Trace Mode Setting - Trace Mode Set succeeded.\n");

} // namespace

class TstWindowTraceLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareProcess(); }

    void fileChoosersAndLevelReachTheWorker()
    {
        TraceWindow w;
        QVERIFY(w.plugIn());
        const QString app = w.path("app.xml"), mac = w.path("mac.xml");
        w.f.prompter.fileNames.enqueue(app);
        w.f.widget<QPushButton>("appTraceFileBrowseBtn")->click();
        w.f.prompter.fileNames.enqueue(mac);
        w.f.widget<QPushButton>("macTraceFileBrowseBtn")->click();
        QCOMPARE(w.f.widget<QLineEdit>("appTraceFilenameLineEdit")->text(), app);
        QCOMPARE(w.f.widget<QLineEdit>("macTraceFilenameLineEdit")->text(), mac);
        // A cancelled chooser changes nothing.
        w.f.widget<QPushButton>("appTraceFileBrowseBtn")->click();
        QCOMPARE(w.f.widget<QLineEdit>("appTraceFilenameLineEdit")->text(), app);
        // Two choosers answered and one cancelled. The third click found no queued name, which the
        // prompter treats as a cancel.
        QCOMPARE(w.f.prompter.shown.size(), 3);
        for (const RecordingPrompter::Shown &s : w.f.prompter.shown)
            QCOMPARE(s.title, QStringLiteral("Open File"));
        // Empties the record so that the last check of this test sees only boxes raised by the
        // level request.
        w.f.prompter.clear();

        // The level goes out with tracing off, under the busy dialog, and
        // carries both paths to the radio library.
        const int before = w.levelWrites().size();
        w.level()->setCurrentIndex(2);
        // Checked with no wait in between: the dialog must already be up when the index change
        // returns.
        QVERIFY(w.busy()->isVisible());
        QCOMPARE(w.busy()->windowTitle(), QStringLiteral("Device Settings"));
        QCOMPARE(w.busy()->labelText(), QStringLiteral("Applying Trace Level..."));
        QVERIFY(w.f.statusPage().contains(QStringLiteral("Device Settings - applying new Trace Level Setting.\n")));
        QVERIFY(w.finished(kLevelSucceeded));
        QVERIFY(w.f.statusPage().contains(QStringLiteral("Setting Status - Set Trace Level in Vantrel device\n")));
        // Exactly one new write is expected, holding the chosen index as a single byte: index 2
        // gives 0x02.
        QCOMPARE(w.levelWrites().mid(before), QList<QByteArray>{QByteArray(1, '\x02')});
        QCOMPARE(w.glue->paths(), qMakePair(app.toUtf8(), mac.toUtf8()));
        // The message may be evaluated even when the check passes. value(0) then yields a default
        // entry for the empty list, where first() would assert.
        QVERIFY2(w.f.prompter.shown.isEmpty(), qPrintable(w.f.prompter.shown.value(0).title + w.f.prompter.shown.value(0).text));
    }

    // A level or a mode result the unit did not confirm, while tracing runs:
    // the button, the switch-off, the box, and tracingOn following the
    // button, so the next press asks for tracing again.
    void failedRequestsSwitchTracingOff_data()
    {
        // The request values are single bits above the 32-bit range, bit 35 for the level and bit
        // 36 for the mode, so the column needs a 64-bit type.
        QTest::addColumn<qlonglong>("request");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("level") << qlonglong(0x800000000LL) << "Device Trace Level Setting"
                               << "Error - Failed to apply Trace Level setting!";
        QTest::newRow("mode") << qlonglong(0x1000000000LL) << "Device Trace Mode Setting"
                              << "Error - Failed to apply Trace Mode setting!";
    }
    void failedRequestsSwitchTracingOff()
    {
        QFETCH(qlonglong, request);
        QFETCH(QString, title);
        QFETCH(QString, text);
        TraceWindow w;
        QVERIFY(w.plugIn());
        w.start()->click();
        QCOMPARE(w.start()->text(), QStringLiteral("Stop Tracing"));
        // Each completed mode request adds the same status line, so the test counts them: 1 after
        // the first start, 2 after the switch-off that follows the failure, 3 after the second
        // start.
        QTRY_VERIFY_WITH_TIMEOUT(w.f.statusPage().count(kModeSucceeded) == 1 && !w.busy()->isVisible(), kWaitMs);
        QVERIFY(w.glue->traceHandleOpen());

        // Hands the window a failed result directly, so the simulated radio does not have to fail.
        // The button and the box are checked straight afterwards, without waiting.
        w.f.window->setFinished(false, request);
        QCOMPARE(w.start()->text(), QStringLiteral("Start Tracing"));
        QCOMPARE(w.f.prompter.shown.size(), 1);
        QCOMPARE(w.f.prompter.shown.first().title, title);
        QCOMPARE(w.f.prompter.shown.first().text, text);
        // The switch-off it posted.
        QTRY_VERIFY_WITH_TIMEOUT(w.f.statusPage().count(kModeSucceeded) == 2, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w.glue->traceHandleOpen(), kWaitMs);

        w.start()->click();
        QCOMPARE(w.start()->text(), QStringLiteral("Stop Tracing"));
        QTRY_VERIFY_WITH_TIMEOUT(w.f.statusPage().count(kModeSucceeded) == 3 && !w.busy()->isVisible(), kWaitMs);
        QVERIFY(w.glue->traceHandleOpen());
    }

    void startStopAndTheLogFile()
    {
        TraceWindow w;
        QVERIFY(w.plugIn());
        auto *appBox = w.f.widget<QCheckBox>("appTraceLogEnableCheckBox");
        auto *macBox = w.f.widget<QCheckBox>("macTraceLogEnableCheckBox");
        auto *print = w.f.widget<QCheckBox>("traceLogPrintCheckBox");
        auto *view = w.f.widget<QTextBrowser>("logTextBrowser");
        appBox->setChecked(true);
        macBox->setChecked(false);
        print->setChecked(true);

        // A name without ".txt" gets it; an existing file is appended to.
        QFile old(w.path("first.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("kept\n");
        // Closing flushes the line to disk before the window opens the same file.
        old.close();
        w.chooseLogFile(w.path("first"));
        QCOMPARE(w.f.widget<QLineEdit>("traceLogFilenameLineEdit")->text(), w.path("first.txt"));
        QCOMPARE(w.f.prompter.shown.size(), 1);
        QCOMPARE(w.f.prompter.shown.first().title, QStringLiteral("Save as..."));

        w.start()->click();
        QCOMPARE(w.busy()->labelText(), QStringLiteral("Trace Configuration..."));
        QVERIFY(w.f.statusPage().contains(QStringLiteral("Device Settings - applying Trace Mode Setting.\n")));
        QVERIFY(w.finished(kModeSucceeded));
        QVERIFY(w.glue->traceHandleOpen());

        w.radio->pushAppTrace(FakeRadio::textTraceFrame("first app line"));
        QTRY_VERIFY_WITH_TIMEOUT(contentsOf(w.path("first.txt")).contains("first app line"), kWaitMs);
        QVERIFY(contentsOf(w.path("first.txt")).startsWith("kept\n"));
        QVERIFY(view->toPlainText().contains("first app line"));
        // MAC lines are captured only with their box ticked.
        w.radio->pushMacTrace(QByteArray::fromHex("b7bb014142d9"));
        // An absence cannot be waited for, so a marker is pushed after the MAC frame. Once the
        // marker is in the file, the earlier frame has had its turn. This relies on frames being
        // handled in the order they were pushed.
        w.radio->pushAppTrace(FakeRadio::textTraceFrame("marker one"));
        QTRY_VERIFY_WITH_TIMEOUT(contentsOf(w.path("first.txt")).contains("marker one"), kWaitMs);
        QVERIFY(!contentsOf(w.path("first.txt")).contains("MAC: "));

        // A second file, already named ".TXT": the first is closed and keeps
        // its lines; later lines go only to the second.
        w.chooseLogFile(w.path("second.TXT"));
        // The suffix test ignores case: the name stays "second.TXT" and does not become
        // "second.TXT.txt".
        QCOMPARE(w.f.widget<QLineEdit>("traceLogFilenameLineEdit")->text(), w.path("second.TXT"));
        w.f.prompter.clear();
        macBox->setChecked(true);
        print->setChecked(false);
        // Snapshot taken with printing off. The next lines must reach the file while the view
        // stays exactly as it is here.
        const QString shown = view->toPlainText();
        w.radio->pushMacTrace(QByteArray::fromHex("b7bb014142d9"));
        w.radio->pushAppTrace(FakeRadio::textTraceFrame("second app line"));
        QTRY_VERIFY_WITH_TIMEOUT(contentsOf(w.path("second.TXT")).contains("second app line"), kWaitMs);
        QVERIFY(contentsOf(w.path("second.TXT")).contains("MAC: "));
        QVERIFY(!contentsOf(w.path("first.txt")).contains("second app line"));
        QCOMPARE(view->toPlainText(), shown);

        // Nothing reaches the file with both boxes unticked.
        appBox->setChecked(false);
        macBox->setChecked(false);
        // The spies show that both lines did leave the worker, so their absence from the file is
        // down to the boxes and not to lines that never arrived.
        QSignalSpy appLines(w.worker(), &DoskCommsThread::sendAppLogOutput);
        QSignalSpy macLines(w.worker(), &DoskCommsThread::sendMacLogOutput);
        w.radio->pushAppTrace(FakeRadio::textTraceFrame("unticked line"));
        w.radio->pushMacTrace(QByteArray::fromHex("b7bb014142d9"));
        // The lines are queued to the window by the time the spies see them.
        QTRY_VERIFY_WITH_TIMEOUT(!appLines.isEmpty() && !macLines.isEmpty(), kWaitMs);
        // Delivers the queued lines while both boxes are still unticked. If the box were ticked
        // first, "unticked line" could be written to the file after all.
        QCoreApplication::processEvents();
        appBox->setChecked(true);
        w.radio->pushAppTrace(FakeRadio::textTraceFrame("marker two"));
        QTRY_VERIFY_WITH_TIMEOUT(contentsOf(w.path("second.TXT")).contains("marker two"), kWaitMs);
        QVERIFY(!contentsOf(w.path("second.TXT")).contains("unticked line"));

        // Stop, the second press.
        w.start()->click();
        QCOMPARE(w.start()->text(), QStringLiteral("Start Tracing"));
        // The start already left one such line, so only a count of 2 shows that the stop went
        // through as well.
        QTRY_VERIFY_WITH_TIMEOUT(w.f.statusPage().count(kModeSucceeded) == 2 && !w.busy()->isVisible(), kWaitMs);
        QVERIFY(!w.glue->traceHandleOpen());
        QVERIFY2(w.f.prompter.shown.isEmpty(), qPrintable(w.f.prompter.shown.value(0).title + w.f.prompter.shown.value(0).text));
    }

    void noUnitRefusesLevelAndMode()
    {
        TraceWindow w;
        w.level()->setCurrentIndex(1);
        w.start()->click();
        QCOMPARE(w.start()->text(), QStringLiteral("Start Tracing"));
        QVERIFY(!w.busy()->isVisible());
        // One box for the level and one for the mode: each request is refused separately.
        QCOMPARE(w.f.prompter.shown.size(), 2);
        for (const RecordingPrompter::Shown &s : w.f.prompter.shown) {
            QCOMPARE(s.title, QStringLiteral("Device Settings"));
            QCOMPARE(s.text, QStringLiteral("Error - Cannot communicate with Vantrel device!"));
        }
        // Both status lines that announce a request contain this word, so one check covers level
        // and mode.
        QVERIFY(!w.f.statusPage().contains(QStringLiteral("applying")));
        // Nothing was posted: with a unit, the first press starts tracing.
        QVERIFY(w.plugIn());
        // Connecting may bring level writes of its own, so the list is not required to be empty;
        // only the refused index 1 must not turn up in it.
        for (const QByteArray &written : w.levelWrites())
            QVERIFY(written != QByteArray(1, '\x01'));
        w.start()->click();
        QCOMPARE(w.start()->text(), QStringLiteral("Stop Tracing"));
        QVERIFY(w.finished(kModeSucceeded));
    }
};

QTEST_MAIN(TstWindowTraceLog)
#include "tst_window_tracelog.moc"
