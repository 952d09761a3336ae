// The window as start-up leaves it, its log sinks, tab visibility, the
// remembered file-dialog folder, and the analytics wiring (consent first).

#include "windowfixture.h"

#include "support/httpserver.h"

#include "ui/originadoskresetlupdatedialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>

#include <algorithm>

using namespace windowtest;

namespace {

// QObject::isSignalConnected is protected; its member pointer is not.
struct SignalPeek : QObject {
    // Naming the function through the derived class satisfies the access check, and the result is
    // a plain pointer to a QObject member, so it can be called on any sender. It tells that
    // something is connected to the signal, not what.
    static bool connected(const QObject *sender, const QMetaMethod &signal)
    {
        return (sender->*(&SignalPeek::isSignalConnected))(signal);
    }
};

} // namespace

// Slots run in the order declared, and several share one window to save building it each time.
// Tests that need their own window reset the shared one first, so two windows do not compete for
// the global worker pointer; the next call of sharedWindow() builds a new one. The analytics
// server lives as long as the class and is emptied after every row.
class TstWindowShell : public QObject
{
    Q_OBJECT

    HttpServer analyticsServer;

    // Answers /collect with an empty success and stores the server's address as the analytics
    // host. It has to run before the first window is built, so that no event leaves for the real
    // endpoint.
    void pointAnalyticsAtServer()
    {
        analyticsServer.serve(QStringLiteral("/collect"), HttpServer::ok(QByteArray()));
        setDoskSetting(googleAnalytics::kHostKey, analyticsServer.hostAndPort());
    }

    // Counts the hits since the last clearRequests(), which cleanup() calls after each row.
    int collected() const { return analyticsServer.requestsFor(QStringLiteral("/collect")).size(); }

    // One window for the tests that only look at it; those that build their
    // own (shutdown, analytics at start) drop it first.
    std::unique_ptr<WindowFixture> shared;
    // Builds the window on first use and empties the prompter and both text pages each time. Other
    // changes, such as visible tabs or ticked boxes, stay, so a test that depends on them must set
    // them itself.
    WindowFixture &sharedWindow()
    {
        if (!shared) {
            shared.reset(new WindowFixture);
            shared->build();
        }
        shared->prompter.clear();
        shared->widget<QTextBrowser>("debugOutputTextBrowser")->clear();
        shared->widget<QTextBrowser>("logTextBrowser")->clear();
        return *shared;
    }

private slots:
    // Runs once, ahead of every window.
    void initTestCase()
    {
        prepareProcess();
        pointAnalyticsAtServer();
    }

    void cleanupTestCase() { shared.reset(); }

    // Restores the defaults after each row: no cached hits, a stored refusal and no requests.
    // storedRefusalSendsNothing() sets no consent itself and depends on the refusal written here.
    void cleanup()
    {
        QFile::remove(QDir::homePath() + QStringLiteral("/Library/Application Support/DoskManager/analyticsCacheFile.txt"));
        setDoskSetting("EnableAnalytics", false);
        analyticsServer.clearRequests();
    }

    // Checks the window before anything has touched it. It must stay the first test that uses the
    // shared window, because later ones leave changes in it.
    void startUpState()
    {
        WindowFixture &f = sharedWindow();
        updatesdialog &w = *f.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Tavrin Manager"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(53, 53, 53));
        QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::Highlight), QColor(102, 255, 255));
        // A disabled button or field is visibly dimmer than an enabled one,
        // which keeps the form's colours.
        QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::ButtonText), QColor(204, 229, 229));
        QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::Text), QColor(Qt::white));
        // All three start disabled, so the dimmer colours are what the user sees first.
        for (const char *name : {"upgradeBtn", "SendFreqPresetBtn", "AddFreqPresetBtn"}) {
            auto *button = f.widget<QPushButton>(name);
            QVERIFY2(!button->isEnabled(), name);
            const QPalette p = button->palette();
            for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text}) {
                const QColor on = p.color(QPalette::Active, role);
                const QColor off = p.color(QPalette::Disabled, role);
                // Lightness runs from 0 to 255. With white text at 255, the disabled colour must
                // lie below 195 to count as visibly dimmer.
                QVERIFY2(off.lightness() < on.lightness() - 60, name);
            }
        }
        QCOMPARE(qApp->styleSheet(),
                 QStringLiteral("QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }"));
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_DisableWindowContextHelpButton));
        QVERIFY(f.widget<QWidget>("doskLogoLabel")->isHidden());
        QCOMPARE(f.widget<QGroupBox>("aboutGroupBox")->title(), QStringLiteral("Tavrin Info"));
        // The buttons beside the hidden model combos spread over the combos' space.
        const auto spread = [&f](const char *check, const char *file, int x1, int x2, int width) {
            // Compares position and width alone. In both pairs the widths leave a gap of 8 between
            // the buttons: 10 + 141 = 151 against 159, and 120 + 176 = 296 against 304.
            const QRect a = f.widget<QWidget>(check)->geometry();
            const QRect b = f.widget<QWidget>(file)->geometry();
            return a.x() == x1 && b.x() == x2 && a.width() == width && b.width() == width;
        };
        QVERIFY(spread("checkUpdatesBtn", "updateFromFileBtn", 10, 159, 141));
        QVERIFY(spread("s1_checkUpdatesBtn", "s1_updateFromFileBtn", 120, 304, 176));

        auto *tabs = f.widget<QTabWidget>("doskOptionsTabs");
        QList<int> visible;
        // Collects the positions of the visible tabs, so the comparison catches a tab shown too
        // many as well as one missing.
        for (int t = 0; t < tabs->count(); ++t)
            if (tabs->isTabVisible(t))
                visible << t;
        QCOMPARE(visible, (QList<int>{0, 1, 3, 6, 7}));
        QCOMPARE(f.widget<QStackedWidget>("pairingStackedWidget")->currentIndex(), 12);

        auto *table = f.widget<QTableWidget>("tableWidget");
        const QStringList names = {"Controller:", "Video Processor:", "USB Driver:", "Radio 1:",
                                   "Radio 2:",    "Radio:",           "Storage:",   "BLE:"};
        // Every firmware row exists from the start but stays hidden, with its name and a
        // placeholder already filled in. The names are in the order of the FW_ROW values.
        for (int row = 0; row < updatesdialog::FW_ROW_COUNT; ++row) {
            QVERIFY(table->isRowHidden(row));
            const updatesdialog::FirmwareRow &r = w.firmwareRow(row);
            QCOMPARE(r.nameItem->text(), names.at(row));
            QVERIFY(!(r.currentItem->flags() & (Qt::ItemIsEditable | Qt::ItemIsSelectable)));
            QCOMPARE(r.newItem->text(), QStringLiteral("...not loaded..."));
            // The BLE row has neither check box nor progress bar, so code that walks the rows must
            // test those pointers before using them.
            if (row == updatesdialog::FW_ROW_BLE) {
                QVERIFY(!r.checkBox && !r.progressBar);
            } else {
                QVERIFY(r.checkBox && !r.checkBox->isEnabled() && !r.checkBox->isChecked());
                // QPalette(QColor) derives its Light shade from the colour given, so the expected
                // shade is computed the same way and not written out as a number.
                QCOMPARE(r.checkBox->palette().color(QPalette::Light), QPalette(QColor(80, 80, 80)).color(QPalette::Light));
                QCOMPARE(r.progressBar->maximum(), 100);
            }
        }

        // Each recovery button stands where its page's upgrade button is.
        QCOMPARE(f.widget<QWidget>("recoveryUpgradeBtn")->geometry(), f.widget<QWidget>("upgradeBtn")->geometry());
        QCOMPARE(f.widget<QWidget>("recoveryUpgradeBtn_2")->geometry(), f.widget<QWidget>("s2_upgradeBtn")->geometry());
        QVERIFY(f.widget<QWidget>("recoveryUpgradeBtn")->isHidden());
        QVERIFY(f.widget<QWidget>("doskManageUpdateBtn")->isHidden());
        QVERIFY(f.widget<QWidget>("openPlayerBtn")->isHidden());
        for (const char *button : {"selectFreqChannelsButton", "selectRegionButton", "setTxNameButton",
                                   "setHighQualityModeButton", "setBroadcastModeButton", "selectFanModeButton",
                                   "setAudioPhaseButton"})
            QVERIFY2(f.widget<QWidget>(button)->isHidden(), button);

        QCOMPARE(f.widget<QLabel>("aboutVersionLabel")->text(), QStringLiteral("1.0.0"));
        QCOMPARE(f.widget<QLabel>("aboutVersionLabel_Branch")->text(), QStringLiteral("tavrin-manager-release"));
        QVERIFY(f.widget<QTextBrowser>("licenseTextBrowser")->toPlainText().contains(QLatin1String("Tavrin Manager")));
        // The child dialogs exist from the start, hidden, with the window as parent.
        for (const char *dialog : {"OriginaDoskResetlUpdateDialog", "reconnectUSBcableDialog",
                                   "gen2PairInstructionsDialog", "gen3PairInstructionsDialog",
                                   "analyticsacceptDialog"}) {
            // The dialogs are found by class name, which spares including their headers. Searching
            // direct children alone proves that the window is their parent.
            QDialog *child = nullptr;
            for (QDialog *d : w.findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly))
                if (d->inherits(dialog))
                    child = d;
            QVERIFY2(child && child->isHidden(), dialog);
        }
        // The directions dialog's "Cancel Upgrade" reaches the window's cancel.
        const QObject *directions = w.upgradeDirectionsDialog();
        // Checks that the signal has a receiver; what the cancel does is not exercised here.
        QVERIFY(SignalPeek::connected(
            directions, QMetaMethod::fromSignal(&OriginaDoskResetlUpdateDialog::cancelUpgrade)));
        // The stored refusal: no consent dialog.
        QVERIFY(!w.analyticsConsentDialog()->isVisible());

        // The worker runs on its own thread, and the shared busy dialog waits hidden.
        QVERIFY(w.commsThread()->isRunning());
        // Slots of the worker called through queued connections run on this thread, so the worker
        // has to live there and not in the window's thread.
        QCOMPARE(w.commsWorker()->thread(), w.commsThread());
        // The global pointer must name this window's worker. shutdownStopsTheWorkerThread() checks
        // that it is cleared again.
        QCOMPARE(m_pDoskCommsThread, w.commsWorker());
        QVERIFY(!w.sharedProgressDialog()->isVisible());
    }

    // Building the window says nothing on the message log: no style-sheet
    // colour Qt cannot read, no slot named for a widget the form lacks.
    void constructionWarnsOfNothing()
    {
        // The shared window was built before the handler is in place, so it is dropped and a new
        // one is built under observation.
        shared.reset();
        // Static, because a message handler is a plain function pointer and the lambda may capture
        // nothing. Being static it keeps its contents between runs and is cleared first.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &, const QString &text) {
                // Debug and info messages are ignored; warnings and worse are collected.
                if (type != QtDebugMsg && type != QtInfoMsg)
                    warnings << text;
            });
        {
            // The inner block ends the window while the handler is still installed, so warnings
            // during shutdown count too.
            WindowFixture f;
            f.build();
            f.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        }
        // The former handler is back before the result is checked, so that the test's own failure
        // message takes the usual path.
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // Every report of the worker reaches the window (a connection whose
    // argument types differ would fail at run time, not at build time);
    // only killTaskWait stays unconnected.
    void everyWorkerSignalIsConnected()
    {
        WindowFixture &f = sharedWindow();
        const QMetaObject &mo = DoskCommsThread::staticMetaObject;
        QStringList unconnected;
        // Starts at methodOffset() to leave out the signals inherited from QObject, such as
        // destroyed().
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod m = mo.method(i);
            if (m.methodType() == QMetaMethod::Signal && !SignalPeek::connected(f.window->commsWorker(), m))
                unconnected << QString::fromLatin1(m.name());
        }
        // Compares the whole list: a new signal without a connection fails the test, and so does
        // connecting killTaskWait.
        QCOMPARE(unconnected, QStringList{QStringLiteral("killTaskWait")});
    }

    // Destroying the window must end the worker's thread completely: the stop signal comes once,
    // the thread object is gone and the global pointer is null.
    void shutdownStopsTheWorkerThread()
    {
        shared.reset();
        WindowFixture f;
        f.build();
        // A QPointer turns null when its object is deleted, so the check below proves more than
        // that the thread has stopped.
        QPointer<QThread> thread = f.window->commsThread();
        // The spy keeps its list after the worker is gone, so it can still be read once the window
        // has been destroyed.
        QSignalSpy stopped(f.window->commsWorker(), &DoskCommsThread::threadStopped);
        f.window.reset();
        QVERIFY(thread.isNull());
        QCOMPARE(stopped.size(), 1);
        QVERIFY(!m_pDoskCommsThread);
    }

    void appendCapped_data()
    {
        // The cap is 10000 characters. The page in these rows is made of 100 lines of 100
        // characters, line feed included, which fills it exactly.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const QString line = QString(99, QLatin1Char('a')) + QLatin1Char('\n');
        const QString full = line.repeated(100);
        // 9990 + 10 is 10000, so nothing is dropped.
        QTest::newRow("exactly at the cap") << full.left(9990) << QString(10, QLatin1Char('b'))
                                           << full.left(9990) + QString(10, QLatin1Char('b'));
        // 10000 + 1 is one too many. Dropping a single character would leave a broken first line,
        // so the rest of that line goes as well: 100 characters are lost and 9901 remain.
        QTest::newRow("one over drops a char and the rest of its line")
            << full << QStringLiteral("z") << full.mid(100) + QStringLiteral("z");
        const QString noLineFeed(10005, QLatin1Char('x'));
        // 10005 + 2 is seven too many. With no line feed to cut at, just those seven go and the
        // newest 10000 stay, 9998 old ones plus the message.
        QTest::newRow("no line feed keeps the newest") << noLineFeed << QStringLiteral("yz")
                                                       << QString(9998, QLatin1Char('x')) + QStringLiteral("yz");
        QTest::newRow("short") << QStringLiteral("a\n") << QStringLiteral("b\n") << QStringLiteral("a\nb\n");
    }

    // Works on plain strings, so the trimming is tested without a window.
    void appendCapped()
    {
        QFETCH(QString, page);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(updatesdialog::appendCapped(page, message, updatesdialog::kStatusPageMaxChars), expected);
    }

    void displayVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two parts") << "1.2\n" << "1.2";
        QTest::newRow("four parts") << "2.1.0.7" << "2.1.0";
        QTest::newRow("white space") << "  3.4.5 \n" << "3.4.5";
        QTest::newRow("empty parts kept") << "1..2" << "1..2";
    }

    void displayVersion()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(updatesdialog::displayVersion(text), shown);
    }

    void serialNumberText_data()
    {
        // Serials from 70000000 to 79999999 stand for a unit without one and give "N/A" whatever
        // the revision. Revisions 1 to 26 become the letters A to Z, so 3 is C; 0 and 27 lie
        // outside and add nothing.
        QTest::addColumn<quint32>("serial");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("text");
        QTest::newRow("lowest without serial") << 70000000u << 3 << "N/A";
        QTest::newRow("highest without serial") << 79999999u << 0 << "N/A";
        QTest::newRow("with revision C") << 80000000u << 3 << "80000000 C";
        QTest::newRow("revision Z") << 254100042u << 26 << "254100042 Z";
        QTest::newRow("revision 0 adds nothing") << 254100042u << 0 << "254100042";
        QTest::newRow("revision 27 adds nothing") << 254100042u << 27 << "254100042";
    }

    void serialNumberText()
    {
        QFETCH(quint32, serial);
        QFETCH(int, revision);
        QFETCH(QString, text);
        QCOMPARE(updatesdialog::serialNumberText(serial, quint8(revision)), text);
    }

    // Writes 120 lines of about 96 characters, some 11500 in all, so the page has to be trimmed on
    // the way.
    void statusPageStaysCappedAndScrolled()
    {
        WindowFixture &f = sharedWindow();
        for (int i = 0; i < 120; ++i)
            f.window->outputDebugString(QStringLiteral("Line %1 of the Status page, long enough to fill it in fewer lines than it would take otherwise.\n").arg(i));
        const QString page = f.statusPage();
        QVERIFY(page.size() <= updatesdialog::kStatusPageMaxChars);
        // Shows that whole lines were dropped: the page must not begin in the middle of one.
        QVERIFY(page.startsWith(QLatin1String("Line ")));
        QVERIFY(page.endsWith(QLatin1String("Line 119 of the Status page, long enough to fill it in fewer lines than it would take otherwise.\n")));
        auto *browser = f.widget<QTextBrowser>("debugOutputTextBrowser");
        // characterCount() includes the closing paragraph mark, so the last cursor position is one
        // less. The cursor at the end keeps the newest line in view.
        QCOMPARE(browser->textCursor().position(), browser->document()->characterCount() - 1);
    }

    void traceSinks_data()
    {
        // In these rows a line appears on the Logs page when both its own capture box and the
        // common print box are ticked, and is missing when either is off.
        QTest::addColumn<bool>("mac");
        QTest::addColumn<bool>("capture");
        QTest::addColumn<bool>("print");
        QTest::addColumn<bool>("onLogsPage");
        QTest::newRow("app captured and printed") << false << true << true << true;
        QTest::newRow("app not captured") << false << false << true << false;
        QTest::newRow("mac captured, not printed") << true << true << false << false;
        QTest::newRow("mac captured and printed") << true << true << true << true;
        QTest::newRow("mac not captured") << true << false << true << false;
    }

    void traceSinks()
    {
        QFETCH(bool, mac);
        QFETCH(bool, capture);
        QFETCH(bool, print);
        QFETCH(bool, onLogsPage);
        WindowFixture &f = sharedWindow();
        // Ticks the capture box of the source under test and clears the other one, so a line
        // cannot get through on the wrong box. All three boxes are set each time because the
        // shared window remembers them.
        f.widget<QCheckBox>("appTraceLogEnableCheckBox")->setChecked(!mac && capture);
        f.widget<QCheckBox>("macTraceLogEnableCheckBox")->setChecked(mac && capture);
        f.widget<QCheckBox>("traceLogPrintCheckBox")->setChecked(print);
        const QString line = QStringLiteral("[1.234] TX MAC: trace line");
        if (mac)
            f.window->outputMacLogString(line);
        else
            f.window->outputAppLogString(line);
        // The sink adds the line feed itself; the trace line is passed without one.
        QCOMPARE(f.widget<QTextBrowser>("logTextBrowser")->toPlainText(), onLogsPage ? line + QLatin1Char('\n') : QString());
        // Trace lines never reach the Status page.
        QVERIFY(f.statusPage().isEmpty());
    }

    void tabVisibilityIgnoresUnknownTabs()
    {
        WindowFixture &f = sharedWindow();
        auto *tabs = f.widget<QTabWidget>("doskOptionsTabs");
        // The cast makes a tab number the window does not have. Asking for it must give false, and
        // setting it must do nothing, in particular not index past the last tab.
        QVERIFY(!f.window->getTabVisibility(updatesdialog::tabNumbering(9)));
        f.window->setTabVisibility(updatesdialog::tabNumbering(9), true);
        f.window->setTabVisibility(updatesdialog::TAB_LOGS, true);
        QVERIFY(tabs->isTabVisible(updatesdialog::TAB_LOGS));
        QVERIFY(f.window->getTabVisibility(updatesdialog::TAB_LOGS));
        QVERIFY(!f.window->getTabVisibility(updatesdialog::TAB_SCREEN_CONTROLS));
    }

    // Escape closes the window as its close button does: finished runs and
    // the window hides, which ends the program's event loop.
    void escapeClosesTheWindow()
    {
        // Closing only hides the window. The worker's thread keeps running until the window is
        // destroyed, so the shared window can still be used by the tests that follow.
        WindowFixture &f = sharedWindow();
        f.window->show();
        // The window must be on screen before the key is sent, so that the later check for hidden
        // means something.
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QSignalSpy finished(f.window.get(), &QDialog::finished);
        QTest::keyClick(f.window.get(), Qt::Key_Escape);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!f.window->isVisible());
        QVERIFY(f.window->commsThread()->isRunning());
    }

    void packageFolderSetting()
    {
        QSettings store(QStringLiteral("Vantrel"), QStringLiteral("Tavrin Manager"));
        // Removes any stored folder and writes that out, so that the functions under test find no
        // value.
        store.remove(QStringLiteral("Settings/PackageFileLocation"));
        store.sync();
        QString folder;
        // With nothing stored, retrieveDirectory() must leave its argument alone: an empty string
        // stays empty and "/kept" is not overwritten.
        retrieveDirectory(folder);
        QVERIFY(folder.isEmpty());
        QString kept = QStringLiteral("/kept");
        retrieveDirectory(kept);
        QCOMPARE(kept, QStringLiteral("/kept"));

        QString chosen = QStringLiteral("/home/user/packages");
        saveDirectory(chosen);
        retrieveDirectory(folder);
        QCOMPARE(folder, chosen);
        // Brings this store up to date with what saveDirectory() wrote before the value is read.
        store.sync();
        QCOMPARE(store.value(QStringLiteral("Settings/PackageFileLocation")).toString(), chosen);
    }

    // First run: the consent dialog stands beside the window, and nothing is
    // sent, a tab change included, until the user agrees.
    void firstRunSendsNothingBeforeConsent()
    {
        shared.reset();
        // An invalid QVariant in place of true or false puts the setting into the state of a first
        // run, with no choice made yet.
        setDoskSetting("EnableAnalytics", QVariant());
        WindowFixture f;
        f.build();
        QVERIFY(f.window->analyticsConsentDialog()->isVisible());
        QVERIFY(!f.window->analyticsConsentDialog()->enabled);
        // The tab change would be an event if consent had been given. The pause after it gives a
        // wrong hit time to arrive.
        f.widget<QTabWidget>("doskOptionsTabs")->setCurrentIndex(updatesdialog::TAB_UPGRADE);
        QTest::qWait(200);
        QCOMPARE(collected(), 0);

        // Agreeing: the next tab change is one event at the endpoint.
        f.window->analyticsConsentDialog()->enabled = true;
        // Another tab than before, because selecting the current one again emits no change. The
        // count of one also shows that the earlier, refused change is not sent afterwards.
        f.widget<QTabWidget>("doskOptionsTabs")->setCurrentIndex(updatesdialog::TAB_STATUS);
        QTRY_COMPARE(collected(), 1);
        const QByteArray body = analyticsServer.requestsFor(QStringLiteral("/collect")).first().body;
        QVERIFY2(body.contains("ec=Top%20Level%20Info"), body.constData());
        QVERIFY2(body.contains("ea=Active%20Tab"), body.constData());
        QVERIFY2(body.contains("tid=UA-42137790-3"), body.constData());
    }

    void storedConsentReplaysTheCacheAtStart()
    {
        shared.reset();
        // Consent and cache file must both be in place before the window is built, since the
        // replay happens at start.
        setDoskSetting("EnableAnalytics", true);
        const QString folder = googleAnalytics::supportFolder();
        QDir().mkpath(folder);
        QFile cache(folder + QStringLiteral("/analyticsCacheFile.txt"));
        QVERIFY(cache.open(QIODevice::WriteOnly));
        // One hit per line. Each line must arrive as a request body of its own, without the line
        // feed.
        cache.write("v=1&t=event&ec=cached&ea=one\nv=1&t=event&ec=cached&ea=two\n");
        // Closing flushes the file, so the window reads both lines.
        cache.close();

        WindowFixture f;
        f.build();
        QVERIFY(!f.window->analyticsConsentDialog()->isVisible());
        QTRY_COMPARE(collected(), 2);
        // The two hits travel on parallel connections: either may arrive first.
        QList<QByteArray> bodies;
        for (const auto &request : analyticsServer.requestsFor(QStringLiteral("/collect")))
            bodies << request.body;
        // Sorted so that the comparison does not depend on the order of arrival.
        std::sort(bodies.begin(), bodies.end());
        QCOMPARE(bodies, (QList<QByteArray>{"v=1&t=event&ec=cached&ea=one", "v=1&t=event&ec=cached&ea=two"}));
    }

    // Offers two things to send, a cached hit at start and a tab change, and expects neither to go
    // out. The refusal itself is the one cleanup() stored after the previous test.
    void storedRefusalSendsNothing()
    {
        shared.reset();
        const QString folder = googleAnalytics::supportFolder();
        QDir().mkpath(folder);
        QFile cache(folder + QStringLiteral("/analyticsCacheFile.txt"));
        QVERIFY(cache.open(QIODevice::WriteOnly));
        cache.write("v=1&t=event&ec=cached&ea=one\n");
        cache.close();

        WindowFixture f;
        f.build();
        f.widget<QTabWidget>("doskOptionsTabs")->setCurrentIndex(updatesdialog::TAB_ABOUT);
        // Nothing is expected, so there is no condition to wait for, just a fixed time in which a
        // wrong request could come in.
        QTest::qWait(200);
        QCOMPARE(collected(), 0);
    }
};

QTEST_MAIN(TstWindowShell)
#include "tst_window_shell.moc"
