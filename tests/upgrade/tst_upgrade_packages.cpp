// Package loading from a file and from the update server: what the Upgrade
// page shows, the candidate passwords as settings, nothing of an earlier
// package surviving a new load, the per-user cache written only for a good
// download and read back quietly at the next connection, and cancel.

#include "upgradefixture.h"

#include "support/httpserver.h"

#include <QProgressDialog>

using namespace upgradetest;

namespace {

// Builds the smallest catalogue these tests need: one latest firmware entry with its address. The
// address is put into the JSON as it is, so it must not contain quotes or backslashes.
QByteArray catalogueNaming(const QString &url)
{
    return QStringLiteral("{\"tavrin\":{\"firmware\":{\"latest\":{\"version\":\"2.0.0\",\"url\":\"%1\"}}}}")
        .arg(url)
        .toUtf8();
}

// The package most tests here use: the standard content for models 2541 and 2542, with the
// password left to the caller, so that a test decides whether it can be opened.
PackageBuilder micro(const QString &password)
{
    return PackageBuilder::standard(password, QStringLiteral("2541,2542"));
}

} // namespace

// Every test gets a new window, while settings, package data and cache file live outside it and
// are put back by init(). Tests with a server have to call useServer() before the action that
// downloads, and the server object must live until the download has ended.
class TstUpgradePackages : public QObject
{
    Q_OBJECT

    std::unique_ptr<UpgradeFixture> f;

    // Points the update server at server; the window reads the address when
    // a download starts.
    void useServer(const HttpServer &server)
    {
        setDoskSetting(CDosk::kUpdateServerHostKey, server.hostAndPort());
        m_dosk.updateServerAddresses();
    }

private slots:
    void initTestCase() { prepareProcess(); }

    // Puts the shared state back before the window exists. A cache left by another test would be
    // loaded at the first connection, and a changed password would make the default packages
    // unreadable.
    void init()
    {
        QFile::remove(cachePath());
        for (const char *key : {"PackagePassword1", "PackagePassword2", "PackagePassword3", "PackagePassword4"})
            setDoskSetting(key, QVariant());
        // Points the update server at a local port where no test server listens, so a window whose
        // test brings no server fails its requests on this machine and does not depend on a
        // network.
        setDoskSetting(CDosk::kUpdateServerHostKey, QStringLiteral("127.0.0.1:9"));
        m_dosk.updateServerAddresses();
        forgetPackage();
        f.reset(new UpgradeFixture);
        f->build();
        f->plugUnit();
    }

    void cleanup() { f.reset(); }

    // Both passwords have to open a package without any setting being changed, so the first two
    // candidates have working defaults.
    void fileLoadShowsThePackage_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("first password") << QStringLiteral("lumvirs5");
        QTest::newRow("second password") << QStringLiteral("7sopnaul");
    }

    void fileLoadShowsThePackage()
    {
        QFETCH(QString, password);
        PackageBuilder b = micro(password);
        b.setPackageDescription(QStringLiteral("Fixes the link at long range"));
        // A second record of the same model and range joins the first item.
        b.addComponent(QStringLiteral("2541"), QStringLiteral("B-Z"), QStringLiteral("xmega"), QStringLiteral("2.35.0"),
                       QStringLiteral("late_ctrl.bin"), PackageBuilder::image(1024, 9));
        f->loadFile(f->writePackage(b.build()));

        QCOMPARE(f->shownTexts(), QStringList{QStringLiteral("Firmware File Load Status / Successfully loaded firmware file.")});
        QVERIFY(f->statusPage().endsWith(QLatin1String("Firmware File Load Status - Successfully loaded firmware file.\n")));
        QCOMPARE(f->widget<QLabel>("fwVerLabel")->text(), QStringLiteral("2.0.0"));
        QCOMPARE(f->widget<QLabel>("s1_fwVerLabel")->text(), QStringLiteral("2.0.0"));
        QCOMPARE(f->widget<QTextBrowser>("s1_releaseNotesTextBrowser")->toPlainText(),
                 QStringLiteral("Fixes the link at long range"));
        // The unit is revision C: the later record's controller applies.
        QCOMPARE(f->newVersion(updatesdialog::FW_ROW_CONTROLLER), QStringLiteral("2.35.0"));
        // The added record names only a controller, so the radio version still comes from the
        // standard record. Records that match the unit complement each other, and the later one
        // wins only for what it contains.
        QCOMPARE(f->newVersion(updatesdialog::FW_ROW_RADIO), QStringLiteral("7.7.1"));

        auto *tree = f->widget<QTreeWidget>("fwpackageTreeWidget");
        // Both records of model 2541 have to end up under one heading. A second top-level item
        // would mean that the added record had been filed separately.
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *top = tree->topLevelItem(0);
        QCOMPARE(top->text(0), QStringLiteral("Supported Device Models:"));
        QVERIFY(top->isExpanded());
        // The model name is looked up and not written out, so the test follows the model table if
        // a name changes there.
        QString name;
        CDosk::GetDoskModelNameFromModelId(2541, name);
        QStringList models;
        for (int i = 0; i < top->childCount(); ++i)
            models << top->child(i)->text(0);
        QVERIFY2(models.contains(name + QStringLiteral(" [ for all revs ]")), qPrintable(models.join('|')));
        // The range B-Z of the added record is shown in words: it starts at B and runs to the last
        // letter, hence "revs B and above".
        QVERIFY2(models.contains(name + QStringLiteral(" [ revs B and above ]")), qPrintable(models.join('|')));
        // The passwords never reach the Status page.
        for (const char *pw : {"lumvirs5", "7sopnaul", "pimblat", "sunofre"})
            QVERIFY(!f->statusPage().contains(QLatin1String(pw)));
    }

    void passwordsAreSettings_data()
    {
        QTest::addColumn<QString>("packagePassword");
        QTest::addColumn<QString>("firstSetting");
        QTest::addColumn<bool>("loads");
        QTest::newRow("changed first password opens") << "newpass1" << "newpass1" << true;
        // The setting replaces the default and does not add to it: once the first password is
        // newpass1, a package locked with lumvirs5 must fail.
        QTest::newRow("old default no longer opens") << "lumvirs5" << "newpass1" << false;
        // An empty first setting leaves the defaults in force, so this row and the next show that
        // the load stops after two candidates.
        QTest::newRow("third password is not tried") << "pimblat" << QString() << false;
        QTest::newRow("fourth password is not tried") << "sunofre" << QString() << false;
    }

    void passwordsAreSettings()
    {
        QFETCH(QString, packagePassword);
        QFETCH(QString, firstSetting);
        QFETCH(bool, loads);
        if (!firstSetting.isEmpty())
            setDoskSetting("PackagePassword1", firstSetting);
        f->loadFile(f->writePackage(micro(packagePassword).build()));
        const QString expected = loads ? QStringLiteral("Firmware File Load Status / Successfully loaded firmware file.")
                                       : QStringLiteral("Firmware File Load Status / Error - Failed to extract firmware file!");
        QCOMPARE(f->shownTexts(), QStringList{expected});
        // Holds for the failing rows too, so an error line must not quote the password that was
        // tried.
        QVERIFY(!f->statusPage().contains(packagePassword));
    }

    // A failed load after a good one leaves nothing of the first package to
    // be offered: no files, no component names, no versions, no tree.
    void failedSecondLoadForgetsTheFirst_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("not an archive") << QByteArray("VTFP nothing of a package");
        // A complete package, locked with a password that is none of the candidates, so it fails
        // at opening and not because of its content.
        QTest::newRow("other password") << micro(QStringLiteral("elsewise")).build();
        PackageBuilder factory = micro(QStringLiteral("lumvirs5"));
        // This one opens with the right password and is turned away for its type alone. It is
        // therefore the case in which files have been unpacked although the load fails.
        factory.setPackageType(QStringLiteral("factory"));
        QTest::newRow("not an upgrade") << factory.build();
    }

    // Loads and ticks a good package first, so there is something to forget, and then checks each
    // place where it could survive: the component data, the unpacked files, the tree and the tick
    // itself.
    void failedSecondLoadForgetsTheFirst()
    {
        QFETCH(QByteArray, second);
        f->loadStandardPackage();
        f->box(updatesdialog::FW_ROW_CONTROLLER)->setChecked(true);
        f->loadFile(f->writePackage(second, QStringLiteral("second.bin")));
        // The three rows fail for different reasons with different texts, so only the number of
        // boxes and their kind are compared.
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(f->prompter.shown[0].kind, Prompter::Kind::Warning);

        QVERIFY(m_dosk.xmega.packageFilename.isEmpty());
        QVERIFY(m_dosk.radioDual.packageFilename.isEmpty());
        QVERIFY(m_dosk.xmega.packageVersion.isEmpty());
        // An archive that opened keeps its files, but loads nothing from them.
        if (QTest::currentDataTag() != QByteArray("not an upgrade"))
            QVERIFY(m_dosk.GetFileAndInfoWithFilename(QStringLiteral("tavrin_ctrl.bin")) == nullptr);
        QCOMPARE(f->widget<QTreeWidget>("fwpackageTreeWidget")->topLevelItemCount(), 0);
        QVERIFY(f->box(updatesdialog::FW_ROW_CONTROLLER)->checkState() != Qt::Checked);

        // No upgrade can start from what is left.
        f->prompter.clear();
        f->box(updatesdialog::FW_ROW_CONTROLLER)->setChecked(true);
        // It does not matter here whether the button is disabled or the start is refused; what
        // counts is that nothing is queued, counted or shown.
        f->widget<QPushButton>("upgradeBtn")->click();
        QCOMPARE(f->window->commsWorker()->getUpgradeActionsPending(), 0u);
        QCOMPARE(f->window->batchBytesTotal(), 0);
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
    }

    void missingFileIsReported()
    {
        // The path lies in the fixture's own folder and no file was written under that name, so it
        // is certain not to exist.
        f->loadFile(f->files.filePath(QStringLiteral("gone.bin")));
        QCOMPARE(f->shownTexts(), QStringList{QStringLiteral("File Load Status / Error - Firmware file does not exist!")});
        f->prompter.clear();
        // Cancelling the dialog does nothing.
        f->loadFile(QString());
        QVERIFY(f->prompter.shown.isEmpty());
    }

    // Catalogue, then the package it names; cached once loaded; loaded
    // quietly by the next window at the next connection.
    void downloadCachesAndLoadsAtNextConnection()
    {
        HttpServer server;
        const QByteArray package = micro(QStringLiteral("lumvirs5")).build();
        server.serve(QStringLiteral("/json/"), HttpServer::ok(catalogueNaming(server.url("/fw/latest.bin")), "application/json"));
        server.serve(QStringLiteral("/fw/latest.bin"), HttpServer::ok(package));
        useServer(server);

        f->widget<QPushButton>("checkUpdatesBtn")->click();
        QVERIFY(f->window->sharedProgressDialog()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(f->shownTexts(),
                                  QStringList{QStringLiteral("Firmware File Load Status / Successfully loaded firmware file.")},
                                  10000);
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
        QVERIFY(f->statusPage().contains(
            QLatin1String("Download Status - Attempting to load latest firmware file from the Internet.\n")));
        QCOMPARE(server.requestsFor(QStringLiteral("/json/")).size(), 1);
        // The cache holds the package exactly as the server sent it, byte for byte, and so still
        // locked with its password.
        QCOMPARE(readFile(cachePath()), package);

        // The window, the package data and the server address are all taken away before the second
        // half. The version that appears afterwards can then only come from the cached file.
        f.reset();
        forgetPackage();
        setDoskSetting(CDosk::kUpdateServerHostKey, QStringLiteral("127.0.0.1:9"));
        m_dosk.updateServerAddresses();
        f.reset(new UpgradeFixture);
        f->build();
        f->plugUnit(43);
        // No button is pressed here: plugging in the unit is what triggers the load, and it must
        // not raise a box.
        QTRY_COMPARE_WITH_TIMEOUT(f->widget<QLabel>("fwVerLabel")->text(), QStringLiteral("2.0.0"), 10000);
        QVERIFY(f->prompter.shown.isEmpty());
    }

    // What did not come whole, or did not load, never replaces a good cache.
    void badDownloadKeepsTheCache_data()
    {
        // Kind 0 is an error reply, 1 a body that breaks off halfway, 2 a complete reply that is
        // no package. The first two fail as downloads; the third gets through the download and
        // fails at unpacking, hence the other text.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("box");
        QTest::newRow("error page") << 0 << QStringLiteral("Download Status / Failed to download firmware file");
        QTest::newRow("cut body") << 1 << QStringLiteral("Download Status / Failed to download firmware file");
        QTest::newRow("not a package")
            << 2 << QStringLiteral("Firmware File Load Status / Error - Failed to extract firmware file!");
    }

    void badDownloadKeepsTheCache()
    {
        QFETCH(int, kind);
        QFETCH(QString, box);
        const QByteArray good = micro(QStringLiteral("lumvirs5")).build();
        // Opening a file for writing does not create its folder, and on a fresh profile the cache
        // folder may not exist yet.
        QDir().mkpath(QFileInfo(cachePath()).absolutePath());
        {
            // The inner block closes the file at its end, so the good bytes are on disk before the
            // window or the final comparison reads them.
            QFile cache(cachePath());
            QVERIFY(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
            cache.write(good);
        }
        HttpServer server;
        server.serve(QStringLiteral("/json/"), HttpServer::ok(catalogueNaming(server.url("/fw/latest.bin"))));
        // Version 3.0.0 makes this package differ from the cached one. If part of it had been
        // written over the cache, the last comparison would notice.
        const QByteArray other = micro(QStringLiteral("lumvirs5")).setPackageVersion(QStringLiteral("3.0.0")).build();
        if (kind == 0)
            server.serve(QStringLiteral("/fw/latest.bin"), HttpServer::notFound("<html>moved</html>"));
        else if (kind == 1)
            server.serve(QStringLiteral("/fw/latest.bin"), HttpServer::closedMidBody(other, other.size() / 2));
        else
            server.serve(QStringLiteral("/fw/latest.bin"), HttpServer::ok("<html>captive portal</html>"));
        useServer(server);

        f->widget<QPushButton>("checkUpdatesBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 10000);
        QCOMPARE(f->shownTexts(), QStringList{box});
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
        QCOMPARE(readFile(cachePath()), good);
    }

    void cancelStopsTheDownload()
    {
        HttpServer server;
        const QByteArray package = micro(QStringLiteral("lumvirs5")).build();
        server.serve(QStringLiteral("/json/"), HttpServer::ok(catalogueNaming(server.url("/fw/slow.bin"))));
        // The package is sent slowly so that the cancel falls into the transfer and not after it.
        server.serve(QStringLiteral("/fw/slow.bin"), HttpServer::slow(package, 1024, 20));
        useServer(server);

        f->widget<QPushButton>("checkUpdatesBtn")->click();
        QProgressDialog *dialog = f->window->sharedProgressDialog();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->labelText(), QStringLiteral("Downloading the latest firmware file..."), 10000);
        // The label alone could change before the request has left. Waiting until the server has
        // seen it makes sure that the package transfer is what gets cancelled.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestsFor(QStringLiteral("/fw/slow.bin")).size() == 1, 10000);
        dialog->findChild<QPushButton *>()->click();
        QVERIFY(!dialog->isVisible());
        // A cancel is not a failure: a Status line says so, and no box.
        const QString cancelled = QStringLiteral("Download Status - Download of the latest firmware file was cancelled.\n");
        QTRY_VERIFY_WITH_TIMEOUT(f->statusPage().endsWith(cancelled), 10000);
        QVERIFY2(f->prompter.shown.isEmpty(), qPrintable(f->shownTexts().join('\n')));
        QVERIFY(!f->statusPage().contains(QLatin1String("Failed to download")));
        // init() removed the cache, so a file here could only be the partial download.
        QVERIFY(!QFile::exists(cachePath()));
        QCOMPARE(f->widget<QLabel>("fwVerLabel")->text(), QStringLiteral("...not loaded..."));

        // The window is usable again: a file loads at once.
        f->prompter.clear();
        f->loadStandardPackage();
    }

    // "Load from Web" pressed while the start-up version check still
    // downloads: the dialog is the user's (the check's bytes never move its
    // bar), and the user's download runs once the check has ended. A cancel
    // while it waits drops only the user's request.
    void userDownloadWaitsForTheStartupCheck_data()
    {
        QTest::addColumn<bool>("cancelWhileWaiting");
        QTest::newRow("download runs after the check") << false;
        QTest::newRow("cancelled while waiting") << true;
    }

    void userDownloadWaitsForTheStartupCheck()
    {
        QFETCH(bool, cancelWhileWaiting);
        // The first window was built while the address led nowhere. A new one has to start with
        // the test server already set, because its own start-up check is what this test needs.
        f.reset();
        HttpServer server;
        const QByteArray package = micro(QStringLiteral("lumvirs5")).build();
        // The catalogue answers two questions: the firmware entry serves the user's download, and
        // the application entry with version 9.0.0 lets the check find something newer and show
        // its button.
        const QByteArray catalogue =
            QStringLiteral("{\"tavrin\":{\"firmware\":{\"latest\":{\"version\":\"2.0.0\",\"url\":\"%1\"}},"
                           "\"tavrin-manager-win\":{\"latest\":{\"version\":\"9.0.0\",\"url\":\"%2\"}}}}")
                .arg(server.url("/fw/latest.bin"), server.url("/app.dmg"))
                .toUtf8();
        // Slow enough that the press lands while the check runs.
        server.serve(QStringLiteral("/json/"), HttpServer::slow(catalogue, 8, 40));
        server.serve(QStringLiteral("/fw/latest.bin"), HttpServer::ok(package));
        useServer(server);

        UpgradeFixture g;
        g.window.reset(new updatesdialog);
        // Waits until the check's request has reached the server, so that the press below really
        // meets a running check.
        QTRY_COMPARE_WITH_TIMEOUT(server.requestsFor(QStringLiteral("/json/")).size(), 1, 10000);
        QProgressDialog *dialog = g.window->sharedProgressDialog();
        g.widget<QPushButton>("checkUpdatesBtn")->click();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->labelText(), QStringLiteral("Checking for latest available firmware file..."));
        auto *bar = dialog->findChild<QProgressBar *>();
        if (cancelWhileWaiting) {
            dialog->findChild<QPushButton *>()->click();
            QVERIFY(!dialog->isVisible());
            QVERIFY(g.statusPage().endsWith(
                QLatin1String("Download Status - Download of the latest firmware file was cancelled.\n")));
        }

        // The check ends and still answers its own question.
        QTRY_VERIFY_WITH_TIMEOUT(g.widget<QPushButton>("doskManageUpdateBtn")->isVisibleTo(g.window.get()), 10000);
        if (cancelWhileWaiting) {
            // That nothing happens cannot be waited for, so the test gives a dropped request a
            // moment to turn up. The count has to stay at the one request the check made.
            QTest::qWait(200);
            QCOMPARE(server.requestsFor(QStringLiteral("/json/")).size(), 1);
            QVERIFY(!dialog->isVisible());
            QVERIFY(g.prompter.shown.isEmpty());
            return;
        }
        // The check has now received its whole catalogue, yet the bar still reads 0.0%, so those
        // bytes were not counted for the user's download.
        QCOMPARE(bar->format(), QStringLiteral("0.0%"));
        QTRY_VERIFY_WITH_TIMEOUT(!g.prompter.shown.isEmpty(), 10000);
        QCOMPARE(g.shownTexts(), QStringList{QStringLiteral("Firmware File Load Status / Successfully loaded firmware file.")});
        // One catalogue request belongs to the check and one to the user, so the waiting download
        // asks afresh. The package itself is fetched once, by the user's download.
        QCOMPARE(server.requestsFor(QStringLiteral("/json/")).size(), 2);
        QCOMPARE(server.requestsFor(QStringLiteral("/fw/latest.bin")).size(), 1);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(g.widget<QLabel>("fwVerLabel")->text(), QStringLiteral("2.0.0"));
    }

    // Without a network the start-up question for a newer application ends
    // without any box.
    void startupCheckFailsQuietly()
    {
        // The address set by init() leads nowhere, which stands in for a missing network. The new
        // window has to note the failure on the Status page and nowhere else.
        f.reset();
        UpgradeFixture fresh;
        fresh.window.reset(new updatesdialog);
        QTRY_VERIFY_WITH_TIMEOUT(fresh.statusPage().contains(QLatin1String("Could not check for a newer application")),
                                 5000);
        QVERIFY(fresh.prompter.shown.isEmpty());
        QVERIFY(!fresh.widget<QPushButton>("doskManageUpdateBtn")->isVisible());
    }
};

QTEST_MAIN(TstUpgradePackages)
#include "tst_upgrade_packages.moc"
