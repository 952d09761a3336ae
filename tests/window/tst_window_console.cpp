// The maintenance console through the real window and worker: the window's
// own keywords, the model override, and a text command answered by a
// simulated Vorna unit.

#include "windowfixture.h"

#include "radio/vorna_glue.h"
#include "sim/simradio.h"
#include "sim/simradiomodule.h"
#include "support/httpserver.h"

#include "app/brand.h"
#include "device/vornaglue.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace windowtest;

namespace {

// Upper limit for each wait on the worker. The waits end as soon as their condition holds, so a
// generous value costs time only when a test fails.
constexpr int kWaitMs = 20000;

// One simulated unit and its radio together with a complete window. The unit exists from the start
// but is off the bus until plugIn(), so keyword tests can run with no unit attached.
struct ConsoleWindow
{
    WindowFixture f;
    std::shared_ptr<SimulatedUnit> unit;
    std::unique_ptr<SimRadioModule> radio;

    // The glue, the unit and the radio's prepared answers are all in place before build() creates
    // the window, so nothing the window starts can meet a half-prepared unit. The side is a
    // parameter because technician mode depends on it.
    explicit ConsoleWindow(quint8 side = DOSK_SIDE_TX)
    {
        vorna_install_glue();
        unit = std::make_shared<SimulatedUnit>(2541, 42);
        // The length is given because the last byte is zero; without it the array would end at
        // that byte and hold two bytes instead of three.
        unit->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        unit->setBleVersion(QByteArray("\x01\x05", 2));
        radio = std::make_unique<SimRadioModule>(unit);
        radio->radio().side = side;
        radio->radio().setReadAnswer(1002, QByteArray("\x07\x08\x0D", 3));
        f.build();
    }
    // Members are destroyed in reverse order of declaration, which would remove the radio before
    // the window. Resetting the window first ends its use of the radio, and the global glue
    // pointer is cleared last so that it does not carry over into the next test.
    ~ConsoleWindow()
    {
        f.window.reset();
        radio.reset();
        VornaGlue::setInstance(nullptr);
    }
    DoskCommsThread *worker() const { return f.window->commsWorker(); }
    // Puts the unit on the bus and runs the event loop until the worker reports a side other than
    // 0. The result is false on a timeout, so callers check it before they send anything to the
    // unit.
    bool plugIn()
    {
        f.bus.addUnit(unit);
        return QTest::qWaitFor([this] { return worker()->getDoskSide() != 0; }, kWaitMs);
    }
    // One entry through the button; a null text cancels.
    void enter(const QString &text)
    {
        // The text is queued before the click because the click opens the entry dialog at once,
        // and the prompter answers from its queue.
        f.prompter.texts.enqueue(text);
        f.widget<QPushButton>("sendMessageBtn")->click();
    }
    // Joins title and text as "title / text" so that one comparison covers both. It is empty when
    // no box was shown; the entry dialog counts as a box too.
    QString lastBox() const
    {
        return f.prompter.shown.isEmpty() ? QString()
                                          : f.prompter.shown.last().title + QStringLiteral(" / ")
                                                + f.prompter.shown.last().text;
    }
};

// The placeholder takes the entry as typed. Both the window's own refusals and the worker's answer
// for an unrecognised command are matched against this line.
const QString kRefusal = QStringLiteral("Send Message - \"%1\": Unrecognized request!\n");

} // namespace

// The tests share one local HTTP server and the process-wide m_dosk state, so cleanup() resets
// what a test may have changed there.
class TstWindowConsole : public QObject
{
    Q_OBJECT

    HttpServer analyticsServer;

private slots:
    void initTestCase()
    {
        prepareProcess();
        analyticsServer.serve(QStringLiteral("/collect"), HttpServer::ok(QByteArray()));
        // Sends analytics events to the local server, where textCommandAnalytics can count them.
        setDoskSetting(googleAnalytics::kHostKey, analyticsServer.hostAndPort());
    }
    // Qt Test calls this after each test function and each data row. fileLoading relies on it: its
    // check for exactly one catalogue entry would fail if the previous row's file were still
    // listed.
    void cleanup()
    {
        m_dosk.packageFiles.clear();
        setDoskSetting("EnableAnalytics", false);
        analyticsServer.clearRequests();
    }

    // The entry dialog: its texts, the pre-fill from the last entry, and a
    // cancel that changes nothing.
    void entryDialog()
    {
        ConsoleWindow w;
        // The blanks around the entry and its capitals must not matter: the keyword is recognised,
        // and the Status page names it in lower case.
        w.enter(QStringLiteral("  WobbinTrasqueFlor  "));
        QCOMPARE(w.f.prompter.shown.first().title, QStringLiteral("Enter Message"));
        QCOMPARE(w.f.prompter.shown.first().text, QStringLiteral("Message: <text> "));
        QVERIFY(w.f.statusPage().contains(QStringLiteral("\"wobbintrasqueflor\": Now turned on!")));
        w.f.prompter.clear();
        w.enter(QString()); // cancelled
        // The pre-fill is the last entry without its outer blanks but with its capitals kept,
        // unlike the lower-case form on the Status page.
        QCOMPARE(w.f.prompter.shown.first().text, QStringLiteral("Message: <text> WobbinTrasqueFlor"));
        QVERIFY(!w.f.statusPage().contains(QStringLiteral("Now turned off")));
        QVERIFY(!w.f.window->sharedProgressDialog()->isVisible());
        w.f.prompter.clear();
        w.enter(QStringLiteral("x"));
        // The box offers the entry from before the cancel, which shows that cancelling did not
        // overwrite the remembered text with an empty one.
        QCOMPARE(w.f.prompter.shown.first().text, QStringLiteral("Message: <text> WobbinTrasqueFlor"));
    }

    // Flags, refusals, the version line and the two hidden tabs.
    void localKeywords()
    {
        ConsoleWindow w;
        w.enter(QStringLiteral("morvintaplexiquodrabensful"));
        // The same keyword in capitals turns the flag off again, so matching ignores case and each
        // entry toggles.
        w.enter(QStringLiteral("MORVINTAPLEXIQUODRABENSFUL"));
        // These two are refused by the window itself, with no unit attached. Slightly different
        // forms, "setbledfu=1" and "setmodelserial", count as text commands instead; see
        // textCommand_data.
        w.enter(QStringLiteral("setbledfu"));
        w.enter(QStringLiteral("SetModelSerial = 123"));
        w.enter(QStringLiteral("softwareversion"));
        const QString page = w.f.statusPage();
        QVERIFY(page.contains(QStringLiteral("\"morvintaplexiquodrabensful\": Now turned on!\n")));
        QVERIFY(page.contains(QStringLiteral("\"morvintaplexiquodrabensful\": Now turned off!\n")));
        QVERIFY(page.contains(kRefusal.arg(QStringLiteral("setbledfu"))));
        QVERIFY(page.contains(kRefusal.arg(QStringLiteral("SetModelSerial = 123"))));
        QVERIFY(page.contains(QStringLiteral("Send Message - \"softwareversion\": ")));
        // The busy dialog belongs to commands handed to the worker. Its absence shows that these
        // entries were all settled in the window.
        QVERIFY(!w.f.window->sharedProgressDialog()->isVisible());

        QVERIFY(!w.f.window->getTabVisibility(updatesdialog::TAB_SCREEN_CONTROLS));
        // The tab keyword is a toggle, entered twice to see the tab appear and go away, with a
        // message box each time and a line on the Status page.
        w.enter(QStringLiteral("plumbatorvixen"));
        QVERIFY(w.f.window->getTabVisibility(updatesdialog::TAB_SCREEN_CONTROLS));
        QCOMPARE(w.lastBox(), QStringLiteral("Manager Configuration / Screen controls are now available!"));
        w.enter(QStringLiteral("plumbatorvixen"));
        QVERIFY(!w.f.window->getTabVisibility(updatesdialog::TAB_SCREEN_CONTROLS));
        QCOMPARE(w.lastBox(), QStringLiteral("Manager Configuration / Screen controls are no longer available!"));
        w.enter(QStringLiteral("wendabriksu"));
        QVERIFY(w.f.window->getTabVisibility(updatesdialog::TAB_LOGS));
        QCOMPARE(w.lastBox(), QStringLiteral("Manager Configuration / Logs capturing is now available!"));
        QVERIFY2(w.f.statusPage().contains(
            QStringLiteral("Send Message - \"wendabriksu\": Logs capturing is now available.")), qPrintable(w.f.statusPage()));
        QVERIFY(w.f.statusPage().contains(
            QStringLiteral("Send Message - \"plumbatorvixen\": Screen controls are no longer available.\n")));
    }

    // Each file keyword fills its catalogue entry and row; a second load
    // replaces the contents in place.
    void fileLoading_data()
    {
        // The row is the index in the firmware table, and the version is the text that row shows
        // after the load. The keyword is given in mixed case once, for the first file.
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("success");
        QTest::newRow("xmega") << "LoadFileXMEGA" << 0 << "XMEGA" << "XMega File has loaded successfully!";
        QTest::newRow("fpga") << "loadfilefpga" << 1 << "FPGA" << "FPGA File has loaded successfully!";
        QTest::newRow("fx3") << "loadfilefx3" << 2 << "FX3" << "FX3 File has loaded successfully!";
        QTest::newRow("app") << "loadfileapp" << 3 << "APP" << "APP File has loaded successfully!";
        QTest::newRow("mac") << "loadfilemac" << 4 << "MAC" << "MAC File has loaded successfully!";
        QTest::newRow("radio") << "loadfileradio" << 5 << "RIR" << "RIR File has loaded successfully!";
        QTest::newRow("storage") << "loadfilestorage" << 6 << "STORAGE" << "STORAGE File has loaded successfully!";
        QTest::newRow("ble") << "loadfileble" << 7 << "BLE" << "BLE File has loaded successfully!";
    }
    void fileLoading()
    {
        QFETCH(QString, keyword);
        QFETCH(int, row);
        QFETCH(QString, version);
        QFETCH(QString, success);
        ConsoleWindow w;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("image.bin"));
        // The same path is loaded twice with different contents. The catalogue must still hold one
        // entry afterwards, now with the second contents, so a load replaces and does not append.
        for (const QByteArray &contents : {QByteArray("first"), QByteArray("second")}) {
            QFile file(path);
            // WriteOnly empties the existing file, so the second pass leaves none of "first"
            // behind. Closing it before the load makes sure the bytes are on disk when the window
            // reads them.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
            file.close();
            w.f.prompter.fileNames.enqueue(path);
            w.enter(QStringLiteral("  ") + keyword + QStringLiteral(" "));
            QCOMPARE(w.lastBox(), QStringLiteral("Load Status / ") + success);
            // The radio file is the exception: its catalogue entry is named by the full path,
            // while the others are named by their version text.
            const QString name = version == QLatin1String("RIR") ? path : version;
            QCOMPARE(m_dosk.packageFiles.size(), 1);
            QCOMPARE(m_dosk.packageFiles[0].filename, name);
            QCOMPARE(m_dosk.packageFiles[0].data, contents);
        }
        const updatesdialog::FirmwareRow &r = w.f.window->firmwareRow(row);
        QCOMPARE(r.newItem->text(), version);
        // Not each row is certain to have a check box, so the pointer is tested first.
        if (r.checkBox)
            QVERIFY(r.checkBox->isEnabled());
        QVERIFY(w.f.widget<QPushButton>("upgradeBtn")->isEnabled());
        if (row == updatesdialog::FW_ROW_USB_DRIVER)
            QVERIFY(!w.f.widget<QTableWidget>("tableWidget")->isRowHidden(row));

        // A missing file and a cancelled dialog leave the catalogue alone.
        w.f.prompter.fileNames.enqueue(dir.filePath(QStringLiteral("missing.bin")));
        w.enter(keyword);
        QCOMPARE(w.lastBox(), QStringLiteral("File Load Status / Error - File does not exist!"));
        // No file name is queued this time, which the prompter answers as a cancelled file dialog.
        // The entry loaded before must survive both this and the missing file.
        w.enter(keyword);
        QCOMPARE(m_dosk.packageFiles.size(), 1);
    }

    // The override's value forms.
    void modelOverride_data()
    {
        // The columns are the entry, the Status line it should produce, and the model and revision
        // expected afterwards. Model 0 means the override must stay off.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("line"); // empty: nothing written
        QTest::addColumn<int>("model");    // 0: no override
        QTest::addColumn<int>("revision");
        const QString enabled = QStringLiteral(
            "Send Message - \"tuskawendrobplimy\": Model info override enabled with Model=2571 and HW-Rev=%1!\n");
        QTest::newRow("on") << "tuskawendrobplimy=2571,1" << enabled.arg(1) << 2571 << 1;
        // The revision is kept as one byte: 257 is 0x101, so 1 remains, and the Status line shows
        // the reduced value too.
        QTest::newRow("revision low byte") << "tuskawendrobplimy=2571,257" << enabled.arg(1) << 2571 << 1;
        for (const char *bad : {"tuskawendrobplimy=2571", "tuskawendrobplimy=2571,1,2", "tuskawendrobplimy="})
            QTest::newRow(bad) << bad << kRefusal.arg(QLatin1String(bad)) << 0 << 0;
        // With two parts that are not both numbers, the entry is neither refused nor sent: no line
        // is written and the override stays off. A wrong number of parts, as in the rows above,
        // does bring a refusal.
        QTest::newRow("no number") << "tuskawendrobplimy=abc,1" << QString() << 0 << 0;
        QTest::newRow("no revision") << "tuskawendrobplimy=2571,x" << QString() << 0 << 0;
    }
    void modelOverride()
    {
        QFETCH(QString, entry);
        QFETCH(QString, line);
        QFETCH(int, model);
        QFETCH(int, revision);
        ConsoleWindow w;
        w.enter(entry);
        if (line.isEmpty())
            QVERIFY(!w.f.statusPage().contains(QStringLiteral("Send Message")));
        else
            QVERIFY2(w.f.statusPage().contains(line), qPrintable(w.f.statusPage()));
        // The override lives in the worker but needs no unit, so no plugIn() comes before it.
        QCOMPARE(w.worker()->isDoskIdentityOverrideOn(), model != 0);
        QVERIFY(!w.f.window->sharedProgressDialog()->isVisible());
        if (model) {
            const DoskModelInfo info = w.worker()->getDoskModelInfo();
            QCOMPARE(int(info.model), model);
            // The serial number is made up from the model: 2571 gives 257100000.
            QCOMPARE(info.serialNumber, quint32(model) * 100000u);
            QCOMPARE(int(info.hardwareRevision), revision);
            // Turning it off tolerates capitals, blanks around the equals sign and a trailing
            // blank.
            w.enter(QStringLiteral("TuskaWendroBPlimy = OFF "));
            QVERIFY(!w.worker()->isDoskIdentityOverrideOn());
            QVERIFY(w.f.statusPage().contains(QStringLiteral(
                "Send Message - \"tuskawendrobplimy\": Model info override has been turned off!\n")));
        }
    }

    // Technician mode turns on for a TX only, by the word of the setting
    // (the built-in one when it is absent or empty), and nothing of it
    // reaches the Status page.
    void technicianMode_data()
    {
        QTest::addColumn<int>("side");
        // An invalid QVariant stands for an absent setting and a null string for an empty one.
        // Both must fall back to the built-in word.
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("turnsOn");
        const QString builtIn = QStringLiteral(" DorplivaStomwixnbark ");
        QTest::newRow("TX") << int(DOSK_SIDE_TX) << QVariant() << builtIn << true;
        QTest::newRow("RX") << int(DOSK_SIDE_RX) << QVariant() << builtIn << false;
        QTest::newRow("empty setting: built-in word") << int(DOSK_SIDE_TX) << QVariant(QString()) << builtIn << true;
        // The setting has outer blanks and other capitals than the entry, so both sides have to be
        // trimmed and compared without regard to case. Once a site has its own word, the built-in
        // one stops working, as the next row checks.
        QTest::newRow("the site's word") << int(DOSK_SIDE_TX) << QVariant(" Open Sesame ") << "open SESAME" << true;
        QTest::newRow("the built-in word no longer") << int(DOSK_SIDE_TX) << QVariant("Open Sesame") << builtIn
                                                     << false;
    }
    void technicianMode()
    {
        QFETCH(int, side);
        QFETCH(QVariant, setting);
        QFETCH(QString, entry);
        QFETCH(bool, turnsOn);
        setDoskSetting("TechnicianKeyword", setting);
        ConsoleWindow w{quint8(side)};
        // The side is known only after the unit has been found, and the keyword's effect depends
        // on it.
        QVERIFY(w.plugIn());
        w.enter(entry);
        // The setting is removed before the checks, because a failed check leaves the function at
        // once and would pass the word on to the next row.
        setDoskSetting("TechnicianKeyword", QVariant());
        QCOMPARE(w.f.window->isTechnicianMode(), turnsOn);
        QCOMPARE(!w.f.widget<QPushButton>("selectRegionButton")->isHidden(), turnsOn);
        // A word that is not the keyword goes to the unit like other text, so the test waits for
        // the busy dialog to close. On an RX the right word is still not sent: it has no effect
        // and leaves no trace.
        if (side == DOSK_SIDE_TX && !turnsOn) {
            // Not a keyword: a text command for the unit.
            QTRY_VERIFY_WITH_TIMEOUT(!w.f.window->sharedProgressDialog()->isVisible(), kWaitMs);
        } else {
            // The one box is the entry dialog itself, so no message about the mode was shown. The
            // page must not reveal the word in any capitalisation.
            QCOMPARE(w.f.prompter.shown.size(), 1);
            QVERIFY(!w.f.statusPage().contains(entry.trimmed(), Qt::CaseInsensitive));
        }
    }

    // Entries that look like keywords but are not go to the unit as given;
    // the busy dialog shows until the worker's answer is in.
    void textCommand_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("blank inside") << "loadfile xmega";
        QTest::newRow("suffix") << "loadfilexmega2";
        QTest::newRow("unknown key") << "setbledfu=1";
        QTest::newRow("no equals") << "setmodelserial";
        QTest::newRow("three parts") << "a=b=c";
        // Percent signs in an entry must survive formatting. The expected line is safe to build
        // with arg() because the inserted text is not scanned for placeholders again.
        QTest::newRow("format text") << "%1 %s";
    }
    void textCommand()
    {
        QFETCH(QString, entry);
        ConsoleWindow w;
        QVERIFY(w.plugIn());
        w.enter(entry);
        QProgressDialog *busy = w.f.window->sharedProgressDialog();
        // The dialog's texts can be read right after enter(), since the window sets them before
        // the worker answers.
        QCOMPARE(busy->windowTitle(), QStringLiteral("%1 Send Message").arg(QLatin1String(brandDeviceWord)));
        QCOMPARE(busy->labelText(), QStringLiteral("Sending message..."));
        // The answer comes from the worker, so the event loop has to run until the line appears.
        // Here the entry reaches the unit's side and comes back as unrecognised.
        QTRY_VERIFY_WITH_TIMEOUT(w.f.statusPage().contains(kRefusal.arg(entry)), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!busy->isVisible(), kWaitMs);
        QCOMPARE(w.f.prompter.shown.size(), 1);
    }

    // A text command end to end: the unit's frame radio answers a storage
    // read from its cell, and the worker's reply reaches the Status page.
    void storageReadEndToEnd()
    {
        ConsoleWindow w;
        // The cell is filled before the unit is plugged in, so the worker cannot read it too
        // early.
        SimRadio frames(w.unit);
        frames.setStorageCell(5, QByteArray("\x07\x08", 2));
        QVERIFY(w.plugIn());
        w.enter(QStringLiteral("storage 5"));
        QVERIFY(w.f.window->sharedProgressDialog()->isVisible());
        // The two stored bytes come back as decimal numbers separated by commas: 0x07 and 0x08
        // give "7,8".
        QTRY_VERIFY_WITH_TIMEOUT(
            w.f.statusPage().contains(QStringLiteral("Send Message - \"storage 5\": successful response = 7,8\n")),
            kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w.f.window->sharedProgressDialog()->isVisible(), kWaitMs);
        QCOMPARE(w.f.prompter.shown.size(), 1);
        // The frame radio was declared after the console window and is destroyed before it.
        // Closing the window here stops the worker from using the radio once it is gone.
        w.f.window.reset();
    }

    // One analytics event per text command, with the entry as its label;
    // none for a keyword.
    void textCommandAnalytics()
    {
        // Set before the window is built, so it is on from the start; cleanup() turns it off
        // again.
        setDoskSetting("EnableAnalytics", true);
        ConsoleWindow w;
        QVERIFY(w.plugIn());
        // Drops whatever events starting up and finding the unit produced, so that counting begins
        // with the entries below.
        analyticsServer.clearRequests();
        // Collects afresh at each call, so the waiting check below sees requests that arrive late.
        // The action name is matched in its URL-encoded form, with %20 for the blank.
        auto hits = [&] {
            QList<QByteArray> bodies;
            for (const auto &request : analyticsServer.requestsFor(QStringLiteral("/collect")))
                if (request.body.contains("ea=Send%20Message"))
                    bodies.append(request.body);
            return bodies;
        };
        // The keyword goes first. If it caused an event too, that one would come ahead of the text
        // command's, and the label check on the first hit would fail.
        w.enter(QStringLiteral("wobbintrasqueflor"));
        w.enter(QStringLiteral(" hello there "));
        QTRY_COMPARE_WITH_TIMEOUT(hits().size(), 1, kWaitMs);
        QVERIFY2(hits().first().contains("hello%20there"), hits().first().constData());
        QVERIFY(hits().first().contains("Status"));
        // Lets the worker finish the command before the window is torn down.
        QTRY_VERIFY_WITH_TIMEOUT(!w.f.window->sharedProgressDialog()->isVisible(), kWaitMs);
    }
};

// The macro's main function creates the application object for the window, and the moc file
// included below completes the class declared in this source file.
QTEST_MAIN(TstWindowConsole)
#include "tst_window_console.moc"
