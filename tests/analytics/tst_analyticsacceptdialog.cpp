/*
 * Tests the consent dialog for diagnostics through its widgets: the form, what Ok and closing
 * leave in the settings, and how the stored answer decides what happens at start-up. Before each
 * test the settings are cleared, the cache file is removed and a fresh local HTTP server is
 * entered as the analytics host, so hits arrive where the test can count them. Results are read
 * back from the settings, the cache file and the server's list of requests. Tests with a _data
 * function run once for each row it adds.
 */
#include "analytics/analyticsacceptdialog.h"
#include "analytics/googleanalytics.h"
#include "support/httpserver.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTextDocument>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

// Upper limit for the waiting macros, which return as soon as their condition holds.
constexpr int kWaitMs = 5000;

// The QSettings object is local, so its destructor flushes the value on return. Other instances
// with the same two names in this process see the change.
void setSetting(const QString &key, const QVariant &value)
{
    QSettings s(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    s.beginGroup(QStringLiteral("Settings"));
    s.setValue(key, value);
}

// Returns an invalid QVariant for a missing key, which lets a test tell "never answered" from a
// stored "0".
QVariant setting(const QString &key)
{
    QSettings s(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    s.beginGroup(QStringLiteral("Settings"));
    return s.value(key);
}

// Built from the home directory, which the QStandardPaths test mode does not redirect, so HOME
// decides which file is written and removed.
QString cachePath()
{
    return QDir::homePath() + QStringLiteral("/Library/Application Support/DoskManager/analyticsCacheFile.txt");
}

} // namespace

class TestAnalyticsAcceptDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void formAsDesigned();
    void okStoresTheAnswer_data();
    void okStoresTheAnswer();
    void closingStoresNothing();
    void retrieveLeavesFlagWhenAbsent();
    void privacyLinkOpensBrowser();
    void startUp_data();
    void startUp();
    void nothingIsSentWithoutConsent();

private:
    // Replaced in init, so its request list starts empty for each test and each data row.
    std::unique_ptr<HttpServer> server;
};

void TestAnalyticsAcceptDialog::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestAnalyticsAcceptDialog::init()
{
    QSettings s(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    s.clear();
    s.sync();
    QFile::remove(cachePath());
    server = std::make_unique<HttpServer>();
    server->serve("/collect", HttpServer::ok(""));
    // Has to follow the clear above, which would wipe the host again.
    setSetting(googleAnalytics::kHostKey, server->hostAndPort());
}

void TestAnalyticsAcceptDialog::formAsDesigned()
{
    QWidget window;
    analyticsacceptDialog dialog(&window);
    QCOMPARE(dialog.parentWidget(), &window);
    QCOMPARE(dialog.windowTitle(), QString("Vantrel Diagnostics"));
    QCOMPARE(dialog.size(), QSize(444, 154));
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    QVERIFY(!dialog.enabled);
    // Widgets are looked up by object name, so renaming one in the form breaks these tests.
    auto *box = dialog.findChild<QCheckBox *>("analyticscheckBox");
    QVERIFY(box);
    QVERIFY(box->isChecked());
    QCOMPARE(box->text(), QString("Automatically Send"));
    QCOMPARE(box->geometry(), QRect(22, 80, 141, 21));
    auto *ok = dialog.findChild<QPushButton *>("analyticsapplyButton");
    QVERIFY(ok);
    QCOMPARE(ok->text(), QString("Ok"));
    QCOMPARE(ok->geometry(), QRect(340, 80, 75, 23));
    auto *text = dialog.findChild<QLabel *>("pairingWarningLabel");
    QVERIFY(text);
    QCOMPARE(text->geometry(), QRect(20, 14, 411, 51));
    QVERIFY(text->wordWrap());
    // Passed through QTextDocument so that the wording is compared without its markup.
    QTextDocument doc;
    doc.setHtml(text->text());
    QCOMPARE(doc.toPlainText(),
             QString("Help Vantrel improve its products and services by automatically sending anonymous diagnostic "
                     "and usage data. Diagnostic data may include system and location information."));
    auto *link = dialog.findChild<QLabel *>("pairingWarningLabel_2");
    QVERIFY(link);
    QCOMPARE(link->geometry(), QRect(140, 120, 171, 31));
    // text() gives back the label's HTML source, hence the escaped ampersand.
    QVERIFY(link->text().contains("About Diagnostics &amp; Privacy"));
    QVERIFY(link->text().contains("href=\"http://www.vantrel.com/pages/dosk-manager-privacy-policy\""));
    QVERIFY(link->text().contains("#66ffff"));
}

void TestAnalyticsAcceptDialog::okStoresTheAnswer_data()
{
    QTest::addColumn<bool>("checked");
    QTest::newRow("agree") << true;
    QTest::newRow("refuse") << false;
}

void TestAnalyticsAcceptDialog::okStoresTheAnswer()
{
    QFETCH(bool, checked);
    QWidget window;
    analyticsacceptDialog dialog(&window);
    // Starts at the opposite of the expected answer, so the comparison after the click cannot pass
    // unless Ok really sets it. flag below is treated the same way.
    dialog.enabled = !checked;
    dialog.show();
    dialog.findChild<QCheckBox *>("analyticscheckBox")->setChecked(checked);
    QTest::mouseClick(dialog.findChild<QPushButton *>("analyticsapplyButton"), Qt::LeftButton);
    QCOMPARE(dialog.enabled, checked);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    // Stored as the text "1" or "0".
    QCOMPARE(setting("EnableAnalytics").toString(), QString(checked ? "1" : "0"));
    bool flag = !checked;
    QVERIFY(analyticsacceptDialog::analyticsRetrievePreference(flag));
    QCOMPARE(flag, checked);

    // Shown again later: the box starts checked again and Ok replaces the answer.
    analyticsacceptDialog again(&window);
    QVERIFY(again.findChild<QCheckBox *>("analyticscheckBox")->isChecked());
    again.show();
    again.findChild<QCheckBox *>("analyticscheckBox")->setChecked(!checked);
    QTest::mouseClick(again.findChild<QPushButton *>("analyticsapplyButton"), Qt::LeftButton);
    QCOMPARE(setting("EnableAnalytics").toString(), QString(checked ? "0" : "1"));
}

// Neither Escape nor closing the window counts as an answer. The box starts checked, yet enabled
// stays false and the key stays absent, the state in which startUp shows the dialog.
void TestAnalyticsAcceptDialog::closingStoresNothing()
{
    QWidget window;
    analyticsacceptDialog dialog(&window);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.enabled);
    QVERIFY(!setting("EnableAnalytics").isValid());
    dialog.show();
    dialog.close();
    QVERIFY(!setting("EnableAnalytics").isValid());
}

void TestAnalyticsAcceptDialog::retrieveLeavesFlagWhenAbsent()
{
    // With a single start value, a function that wrote that same value would go unnoticed.
    for (bool start : {false, true}) {
        bool flag = start;
        QVERIFY(!analyticsacceptDialog::analyticsRetrievePreference(flag));
        QCOMPARE(flag, start);
    }
}

void TestAnalyticsAcceptDialog::privacyLinkOpensBrowser()
{
    UrlCatcher catcher;
    // Stored before the dialog is built, because its link text is expected to hold this host
    // already.
    setSetting(analyticsacceptDialog::kPrivacyHostKey, "127.0.0.1:8080");
    QWidget window;
    analyticsacceptDialog dialog(&window);
    auto *link = dialog.findChild<QLabel *>("pairingWarningLabel_2");
    QVERIFY(link->text().contains("href=\"http://127.0.0.1:8080/pages/dosk-manager-privacy-policy\""));
    // Emits the label's signal directly, which avoids having to hit the link's position inside the
    // rich text with a mouse click.
    emit link->linkActivated(dialog.privacyUrl());
    QCOMPARE(catcher.opened, QList<QUrl>({QUrl("http://127.0.0.1:8080/pages/dosk-manager-privacy-policy")}));
}

void TestAnalyticsAcceptDialog::startUp_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("dialogShown");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("replayed");
    // An invalid QVariant means that startUp writes no preference. That differs from "refused",
    // where the dialog stays hidden and nothing is sent either.
    QTest::newRow("no preference") << QVariant() << true << false << false;
    QTest::newRow("refused") << QVariant("0") << false << false << false;
    QTest::newRow("agreed") << QVariant("1") << false << true << true;
}

void TestAnalyticsAcceptDialog::startUp()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, dialogShown);
    QFETCH(bool, enabled);
    QFETCH(bool, replayed);
    if (stored.isValid())
        setSetting("EnableAnalytics", stored);
    QDir().mkpath(QFileInfo(cachePath()).path());
    {
        // The inner block closes the file, and so flushes it, before start-up looks for it. It is
        // written for all rows, so a missing replay is visible too.
        QFile f(cachePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("v=1&t=event&ec=c&ea=cached\n");
    }

    QWidget window;
    window.show();
    // Both objects belong to window, which deletes them when the test ends.
    auto *dialog = new analyticsacceptDialog(&window);
    auto *client = new googleAnalytics(&window);
    dialog->startUp(client);
    // Start-up goes on at once: the dialog is not run in a local loop.
    QCOMPARE(dialog->isVisible(), dialogShown);
    QCOMPARE(dialog->enabled, enabled);
    if (replayed) {
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsFor("/collect").size(), 1, kWaitMs);
        QCOMPARE(server->requests().first().body, QByteArray("v=1&t=event&ec=c&ea=cached"));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(cachePath()), kWaitMs);
    } else {
        // There is no event to wait for when nothing should be sent, so a stray request gets 50 ms
        // to show itself.
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
        QVERIFY(QFile::exists(cachePath()));
    }
}

void TestAnalyticsAcceptDialog::nothingIsSentWithoutConsent()
{
    QWidget window;
    auto *dialog = new analyticsacceptDialog(&window);
    auto *client = new googleAnalytics(&window);
    dialog->startUp(client);
    QVERIFY(dialog->isVisible());
    client->sendEvent(dialog, "Top Level Info", "Active Tab", "Status");
    QCOMPARE(client->hitsInFlight(), 0);
    // The event is still recorded in eventInfo; without consent it is just not posted.
    QCOMPARE(client->eventInfo.label, QByteArray("Status"));

    // Ok with the box ticked: from now on events go out.
    QTest::mouseClick(dialog->findChild<QPushButton *>("analyticsapplyButton"), Qt::LeftButton);
    QVERIFY(dialog->enabled);
    client->sendEvent(dialog, "Top Level Info", "Active Tab", "Upgrade");
    QTRY_COMPARE_WITH_TIMEOUT(server->requestsFor("/collect").size(), 1, kWaitMs);
    // Compares the tail alone, since the body's head carries a generated client ID.
    QVERIFY(server->requests().first().body.endsWith("&ec=Top%20Level%20Info&ea=Active%20Tab&el=Upgrade"));
    QTRY_COMPARE_WITH_TIMEOUT(client->hitsInFlight(), 0, kWaitMs);
}

// The offscreen platform plugin does not free its screen and cursor.
extern "C" const char *__lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by name and ignores leaks whose stack matches the
    // pattern. In a build without it nothing calls the function.
    return "leak:libqoffscreen\n";
}

// QTEST_MAIN creates the QApplication that widgets need. The moc include below is required because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestAnalyticsAcceptDialog)
#include "tst_analyticsacceptdialog.moc"
