/*
 * Drives the download manager against a scripted local HTTP server and checks what a caller can
 * see: the status, the bytes in memory, the file on disk and the progress and finished signals. A
 * typical test scripts an answer, passes the address and perhaps a target file to downloadSetup,
 * then lets runToEnd start the download and turn the event loop until the finished signal comes.
 * The server and one large body are made once in initTestCase and shared, so a test that counts
 * requests clears the server's record first. The manager itself is made anew in each test, and
 * reused within some to show that it is free again after an end.
 */
#include "catalogue/cdosk.h"
#include "catalogue/downloadmanager.h"
#include "support/httpserver.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// QSignalSpy stores signal arguments as QVariant, and value<DM_STATUS>() can read them back only
// for declared metatypes.
Q_DECLARE_METATYPE(DM_STATUS)
Q_DECLARE_METATYPE(DM_PACKAGE)

namespace {

// An upper bound, not a delay: the waits return as soon as their signal or condition arrives, so
// only a failing test spends the whole time.
constexpr int kWaitMs = 5000;

// Runs one download to its end and returns the one finished signal's status.
struct Run {
    // These defaults are what a test sees when the start was refused or the wait timed out. No
    // test expects READY or QSGUIDE from a run, so such a run cannot pass for a real result.
    DM_STATUS status = DM_STATUS_READY;
    DM_PACKAGE package = DM_PACKAGE_QSGUIDE;
    int finishedSignals = 0;
};

// The caller must have done downloadSetup already. The spy is attached before the start, so no
// finished signal can slip by unseen.
Run runToEnd(DownloadManager &dm, DM_PACKAGE package = DM_PACKAGE_FIRMWARE)
{
    QSignalSpy finished(&dm, &DownloadManager::signalDownloadFinished);
    Run run;
    if (!dm.downloadStart(package))
        return run;
    // wait() counts only signals that arrive while it runs. A manager that reported its end inside
    // downloadStart would therefore time out here and come back with finishedSignals at 0.
    if (!finished.wait(kWaitMs))
        return run;
    // Any second signal would come at once; give it a moment.
    QTest::qWait(20);
    // The count is taken after the extra wait and the values from the first signal, so a doubled
    // signal shows as 2 instead of being hidden.
    run.finishedSignals = finished.count();
    run.status = finished.first().at(0).value<DM_STATUS>();
    run.package = finished.first().at(1).value<DM_PACKAGE>();
    return run;
}

// An unreadable file gives a marker text instead of an empty array, so that a missing file and an
// empty one compare differently.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// True only if every byte was accepted. The file is closed when f goes out of scope, so the
// content is on disk before the caller starts a download over it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Qt Test calls the private slots in the order declared, initTestCase once before the rest. A slot
// ending in _data is no test of its own: it supplies the rows for the slot of the same name, and
// the pairing goes by name, so the two need not stand together.
class TestDownloadManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void startsReady();
    void fetchesIntoMemory_data();
    void fetchesIntoMemory();
    void followsRedirects_data();
    void followsRedirects();
    void refusesBadRedirects_data();
    void refusesBadRedirects();
    void failuresAreNotFinished_data();
    void failuresAreNotFinished();
    void cancelEndsAsFailedAndKeepsOldFile();
    void fileTargets();
    void fileWriteFailureIsReported();
    void refusesSecondDownloadWhileRunning();
    void cancelWhenIdleDoesNothing();
    void finishedWithoutRequestFails();
    void reportsProgress();
    void destroyedWhileRunning();
    void oversizedDownloadFails_data();
    void catalogueThenPackageFromTheHostSetting();
    void stalledDownloadFails();
    void onlyWebAddressesAreFetched_data();
    void onlyWebAddressesAreFetched();
    void oversizedDownloadFails();

private:
    // Null until initTestCase runs; afterwards owned by this object through its QObject parent.
    HttpServer *server = nullptr;
    QByteArray bigBody;
};

void TestDownloadManager::initTestCase()
{
    // Sends the standard locations to test folders, so that the user's own files are left alone.
    // It has to come before anything asks for such a location.
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<DM_STATUS>("DM_STATUS");
    qRegisterMetaType<DM_PACKAGE>("DM_PACKAGE");
    server = new HttpServer(this);
    QVERIFY(server->isListening());
    // 256 KiB in which the bytes run 3, 10, 17 and so on, cut to eight bits: index 37 gives 262,
    // stored as 6. As 7 is odd, each block of 256 holds every byte value once, zero included, so
    // text handling or a piece shifted by less than a block spoils the comparison.
    bigBody.resize(256 * 1024);
    for (int i = 0; i < bigBody.size(); ++i)
        bigBody[i] = char(i * 7 + 3);
}

void TestDownloadManager::startsReady()
{
    DownloadManager dm;
    QString s;
    QCOMPARE(dm.GetStatus(), DM_STATUS_READY);
    // The codes as the tests use them: 0 is file only, 1 is memory only, 2 is both. A new manager
    // stands at 2 although no file is named yet.
    QCOMPARE(dm.GetDownloadTo(), 2);
    dm.GetQStrFromUrl(s);
    QVERIFY(s.isEmpty());
    dm.GetQStrToFilename(s);
    QVERIFY(s.isEmpty());
    QVERIFY(dm.data.isEmpty());
}

void TestDownloadManager::fetchesIntoMemory_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("catalogue with length") << "/json/?v=2" << true << QByteArray("{\"tavrin\":{}}");
    QTest::newRow("catalogue without length") << "/json/?v=2" << false << QByteArray("{\"tavrin\":{}}");
    // The body is left empty here because the test puts bigBody in its place, recognising the row
    // by its path.
    QTest::newRow("large without length") << "/pkg/big.bin" << false << QByteArray();
    QTest::newRow("empty body") << "/empty" << true << QByteArray();
}

void TestDownloadManager::fetchesIntoMemory()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(bool, withLength);
    QFETCH(QByteArray, body);
    if (pathAndQuery == "/pkg/big.bin")
        body = bigBody;
    // Answers are scripted by path alone and the query is recorded apart: "/json/?v=2" is served
    // as "/json/" and must be seen with the query "v=2". For "/empty" the query part is an empty
    // string.
    const QString path = pathAndQuery.section('?', 0, 0);
    server->serve(path, withLength ? HttpServer::ok(body) : HttpServer::okWithoutLength(body));
    server->clearRequests();

    DownloadManager dm;
    QVERIFY(dm.downloadSetup(server->url(pathAndQuery)));
    QCOMPARE(dm.GetDownloadTo(), 1);
    // Not the default package of runToEnd, so the check below proves that the signal carries the
    // value given to downloadStart.
    const Run run = runToEnd(dm, DM_PACKAGE_MANAGER_WIN);
    QCOMPARE(run.finishedSignals, 1);
    QCOMPARE(run.status, DM_STATUS_FINISHED);
    QCOMPARE(run.package, DM_PACKAGE_MANAGER_WIN);
    QCOMPARE(dm.GetStatus(), DM_STATUS_FINISHED);
    QCOMPARE(dm.data, body);

    // The network layer may resend a request whose connection the server
    // closed; every copy must be the same.
    QVERIFY(!server->requests().isEmpty());
    for (const HttpServer::Request &req : server->requests()) {
        QCOMPARE(req.method, QByteArray("GET"));
        QCOMPARE(req.path, path);
        QCOMPARE(req.query, pathAndQuery.section('?', 1));
        QCOMPARE(req.header("User-Agent"), QByteArray("DoskManager"));
    }
}

void TestDownloadManager::followsRedirects_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("absolute");
    QTest::newRow("301 relative") << 301 << false;
    QTest::newRow("302 relative") << 302 << false;
    QTest::newRow("301 absolute") << 301 << true;
    QTest::newRow("302 absolute") << 302 << true;
}

void TestDownloadManager::followsRedirects()
{
    QFETCH(int, code);
    QFETCH(bool, absolute);
    // The relative form is resolved against the address that redirected: "../moved/here.bin" seen
    // from "/old/here.bin" is "/moved/here.bin", so both forms must end at the same path.
    const QByteArray target = absolute ? server->url("/moved/here.bin").toUtf8() : QByteArray("../moved/here.bin");
    server->serve("/old/here.bin", HttpServer::redirect(code, target));
    server->serve("/moved/here.bin", HttpServer::ok("the package"));
    server->clearRequests();

    DownloadManager dm;
    const QString first = server->url("/old/here.bin");
    QVERIFY(dm.downloadSetup(first));
    const Run run = runToEnd(dm);
    QCOMPARE(run.finishedSignals, 1);
    QCOMPARE(run.status, DM_STATUS_FINISHED);
    QCOMPARE(dm.data, QByteArray("the package"));
    QString url;
    dm.GetQStrFromUrl(url);
    // The manager goes on reporting the address it was given, not the one the redirect led to.
    // Callers can thus match a finished download with their own request.
    QCOMPARE(url, first);

    const QList<HttpServer::Request> reqs = server->requests();
    QCOMPARE(reqs.size(), 2);
    QCOMPARE(reqs.at(0).header("User-Agent"), QByteArray("DoskManager"));
    QCOMPARE(reqs.at(1).path, QString("/moved/here.bin"));
    // The header is not carried over a redirect.
    QVERIFY(reqs.at(1).header("User-Agent") != QByteArray("DoskManager"));
}

void TestDownloadManager::refusesBadRedirects_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<int>("expectedRequests");
    // The first request plus one for each redirect that may be followed; the next redirect after
    // those must end the download. The empty location marks this row for the test.
    QTest::newRow("loop") << QByteArray() << 1 + DownloadManager::kMaxRedirects;
    // In this row and the two below only the first request reaches the server, since the target's
    // scheme is refused.
    QTest::newRow("file scheme") << QByteArray("file:///etc/passwd") << 1;
    QTest::newRow("ftp scheme") << QByteArray("ftp://127.0.0.1/pkg.bin") << 1;
    QTest::newRow("data scheme") << QByteArray("data:,hello") << 1;
}

void TestDownloadManager::refusesBadRedirects()
{
    QFETCH(QByteArray, location);
    QFETCH(int, expectedRequests);
    // Without a location the two paths are scripted to send the client back and forth without end.
    if (location.isEmpty())
        server->serveRedirectLoop("/loop/a", "/loop/b");
    else
        server->serve("/loop/a", HttpServer::redirect(302, location));
    server->clearRequests();

    DownloadManager dm;
    QVERIFY(dm.downloadSetup(server->url("/loop/a")));
    const Run run = runToEnd(dm);
    QCOMPARE(run.finishedSignals, 1);
    QCOMPARE(run.status, DM_STATUS_FAILED);
    QVERIFY(dm.data.isEmpty());
    QCOMPARE(server->requests().size(), expectedRequests);
}

void TestDownloadManager::failuresAreNotFinished_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("downloadTo");
    // Each kind of failure is run in all three target modes, which makes 18 rows.
    for (int mode : {0, 1, 2}) {
        const QByteArray m = "mode " + QByteArray::number(mode);
        QTest::newRow(m + " 404 with body") << "404" << mode;
        QTest::newRow(m + " 404 empty") << "404empty" << mode;
        QTest::newRow(m + " 500") << "500" << mode;
        QTest::newRow(m + " closed mid-body") << "cut" << mode;
        QTest::newRow(m + " closed before answer") << "drop" << mode;
        QTest::newRow(m + " refused") << "refused" << mode;
    }
}

void TestDownloadManager::failuresAreNotFinished()
{
    QFETCH(QString, kind);
    QFETCH(int, downloadTo);
    // Holds for every kind but "refused", which replaces the address below with one where nothing
    // listens.
    QString url = server->url("/fail/" + kind);
    if (kind == "404")
        server->serve("/fail/404", HttpServer::notFound("<html>Not here</html>"));
    else if (kind == "404empty")
        server->serve("/fail/404empty", HttpServer::notFound(QByteArray()));
    else if (kind == "500")
        server->serve("/fail/500", HttpServer::error(500, "Internal Server Error", "oops"));
    else if (kind == "cut")
        server->serve("/fail/cut", HttpServer::closedMidBody(bigBody, 1000));
    else if (kind == "drop")
        server->serve("/fail/drop", HttpServer::dropped());
    else {
        // Port 0 lets the system pick a free port. Once the listener is closed, a connection to
        // that port is refused. The port number has to be read before close(), after which
        // serverPort() gives 0.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1/pkg.bin").arg(closed.serverPort());
        closed.close();
    }

    QTemporaryDir dir;
    const QString target = dir.filePath("Tavrin.bin");
    // Stands for a package from an earlier download, which a failed one must not touch.
    QVERIFY(writeFile(target, "good cached package"));

    DownloadManager dm;
    // Memory only is chosen by the form of downloadSetup without a file name. With a name, the
    // last argument decides between mode 0 and mode 2.
    if (downloadTo == 1)
        QVERIFY(dm.downloadSetup(url));
    else
        QVERIFY(dm.downloadSetup(url, target, downloadTo == 2));
    const Run run = runToEnd(dm);
    QCOMPARE(run.finishedSignals, 1);
    QCOMPARE(run.status, DM_STATUS_FAILED);
    QCOMPARE(dm.GetStatus(), DM_STATUS_FAILED);
    // Neither the text of an error page nor the first part of a cut body may be left behind as if
    // it were the package.
    QVERIFY(dm.data.isEmpty());
    QCOMPARE(readFile(target), QByteArray("good cached package"));
}

void TestDownloadManager::cancelEndsAsFailedAndKeepsOldFile()
{
    server->serve("/slow.bin", HttpServer::slow(bigBody, 512, 10));
    QTemporaryDir dir;
    const QString target = dir.filePath("Tavrin.bin");
    QVERIFY(writeFile(target, "good cached package"));

    DownloadManager dm;
    QVERIFY(dm.downloadSetup(server->url("/slow.bin"), target, true));
    QSignalSpy progress(&dm, &DownloadManager::signalDownloadProgress);
    QSignalSpy finished(&dm, &DownloadManager::signalDownloadFinished);
    QVERIFY(dm.downloadStart(DM_PACKAGE_FIRMWARE_4K));
    // Waits until the progress signal reports received bytes, so that the cancel strikes in the
    // middle of the body and not before the answer has begun.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toLongLong() > 0, kWaitMs);
    QVERIFY(finished.isEmpty());
    dm.downloadCancel();
    // Accepts a finished signal sent from within downloadCancel as well as one sent later from the
    // event loop; finished.wait() would miss the first kind.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(finished.first().at(0).value<DM_STATUS>(), DM_STATUS_FAILED);
    QCOMPARE(finished.first().at(1).value<DM_PACKAGE>(), DM_PACKAGE_FIRMWARE_4K);
    QVERIFY(dm.data.isEmpty());
    QCOMPARE(readFile(target), QByteArray("good cached package"));

    // The manager is free again and the next download works.
    server->serve("/after.bin", HttpServer::ok("after"));
    QVERIFY(dm.downloadSetup(server->url("/after.bin")));
    QCOMPARE(runToEnd(dm).status, DM_STATUS_FINISHED);
    QCOMPARE(dm.data, QByteArray("after"));
}

void TestDownloadManager::fileTargets()
{
    server->serve("/pkg.bin", HttpServer::ok("new package"));
    QTemporaryDir dir;
    const QString target = dir.filePath("Tavrin.bin");

    // File only: an existing file is replaced and nothing is kept in memory.
    QVERIFY(writeFile(target, "an older and longer package file"));
    DownloadManager dm;
    QVERIFY(dm.downloadSetup(server->url("/pkg.bin"), target, false));
    QCOMPARE(dm.GetDownloadTo(), 0);
    QCOMPARE(runToEnd(dm).status, DM_STATUS_FINISHED);
    // The old content was longer than the new, so a file overwritten in place without being cut
    // short would keep a tail and fail here.
    QCOMPARE(readFile(target), QByteArray("new package"));
    QVERIFY(dm.data.isEmpty());
    QString name;
    dm.GetQStrToFilename(name);
    QCOMPARE(name, target);

    // File and memory.
    QVERIFY(QFile::remove(target));
    // The target was removed first, so the file found afterwards must come from this second run.
    // The same manager is used again to show that a new setup replaces the old mode.
    QVERIFY(dm.downloadSetup(server->url("/pkg.bin"), target, true));
    QCOMPARE(dm.GetDownloadTo(), 2);
    QCOMPARE(runToEnd(dm).status, DM_STATUS_FINISHED);
    QCOMPARE(readFile(target), QByteArray("new package"));
    QCOMPARE(dm.data, QByteArray("new package"));

    // Straight after construction: memory and file, but no file named.
    DownloadManager fresh;
    QVERIFY(fresh.downloadSetup(server->url("/pkg.bin"), QString(), true));
    QCOMPARE(runToEnd(fresh).status, DM_STATUS_FAILED);
    // Here the transfer worked and only the writing failed, so the bytes stay in memory although
    // the status is FAILED. After a network failure data is empty instead.
    QCOMPARE(fresh.data, QByteArray("new package"));
}

void TestDownloadManager::fileWriteFailureIsReported()
{
    server->serve("/pkg.bin", HttpServer::ok("new package"));
    QTemporaryDir dir;
    const QString intoMissingFolder = dir.filePath("no/such/folder/Tavrin.bin");
    const QString ontoFolder = dir.filePath("a-folder");
    QVERIFY(QDir().mkpath(ontoFolder));

    // Two targets that cannot be written, one because its parent folders are missing and one
    // because a folder already has that name. Each must fail with and without a copy in memory, so
    // good bytes in memory do not hide the lost file.
    for (const QString &target : {intoMissingFolder, ontoFolder}) {
        for (bool alsoInMemory : {false, true}) {
            DownloadManager dm;
            QVERIFY(dm.downloadSetup(server->url("/pkg.bin"), target, alsoInMemory));
            QCOMPARE(runToEnd(dm).status, DM_STATUS_FAILED);
        }
    }
    // The manager does not create missing folders on its own, nor does it replace a folder with
    // the package.
    QVERIFY(!QFile::exists(intoMissingFolder));
    QVERIFY(QFileInfo(ontoFolder).isDir());
    // No temporary file is left beside the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

void TestDownloadManager::refusesSecondDownloadWhileRunning()
{
    server->serve("/slow.bin", HttpServer::slow(bigBody, 4096, 5));
    DownloadManager dm;
    QVERIFY(dm.downloadSetup(server->url("/slow.bin")));
    QSignalSpy finished(&dm, &DownloadManager::signalDownloadFinished);
    QVERIFY(dm.downloadStart(DM_PACKAGE_FIRMWARE));
    QCOMPARE(dm.GetStatus(), DM_STATUS_DOWNLOADING);
    // While a download runs, a second start and both forms of downloadSetup return false.
    QVERIFY(!dm.downloadStart(DM_PACKAGE_MANAGER_OSX));
    QVERIFY(!dm.downloadSetup(server->url("/other")));
    QVERIFY(!dm.downloadSetup(server->url("/other"), "x", true));
    QString url;
    dm.GetQStrFromUrl(url);
    // The refused setups must leave the stored address as it was.
    QCOMPARE(url, server->url("/slow.bin"));

    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).value<DM_STATUS>(), DM_STATUS_FINISHED);
    // The package of the refused start must not replace the one that is running.
    QCOMPARE(finished.first().at(1).value<DM_PACKAGE>(), DM_PACKAGE_FIRMWARE);
    QCOMPARE(dm.data, bigBody);

    // From finished, a new start is allowed directly.
    QCOMPARE(runToEnd(dm, DM_PACKAGE_MANAGER_OSX).package, DM_PACKAGE_MANAGER_OSX);
}

void TestDownloadManager::cancelWhenIdleDoesNothing()
{
    DownloadManager dm;
    QSignalSpy finished(&dm, &DownloadManager::signalDownloadFinished);
    dm.downloadCancel();
    // Turns the event loop, so that a signal queued by the cancel would arrive before the check.
    QTest::qWait(20);
    QVERIFY(finished.isEmpty());
    QCOMPARE(dm.GetStatus(), DM_STATUS_READY);
}

void TestDownloadManager::finishedWithoutRequestFails()
{
    DownloadManager dm;
    QSignalSpy finished(&dm, &DownloadManager::signalDownloadFinished);
    // Calls the handler directly, with no download ever started. It has to cope with the absent
    // request and report the failure at once: the count is checked without turning the event loop.
    dm.downloadFinished();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).value<DM_STATUS>(), DM_STATUS_FAILED);
    QCOMPARE(dm.GetStatus(), DM_STATUS_FAILED);
}

void TestDownloadManager::reportsProgress()
{
    server->serve("/with-length.bin", HttpServer::ok(bigBody));
    server->serve("/without-length.bin", HttpServer::okWithoutLength(bigBody));
    for (const bool withLength : {true, false}) {
        DownloadManager dm;
        QVERIFY(dm.downloadSetup(server->url(withLength ? "/with-length.bin" : "/without-length.bin")));
        QSignalSpy progress(&dm, &DownloadManager::signalDownloadProgress);
        QCOMPARE(runToEnd(dm).status, DM_STATUS_FINISHED);
        QVERIFY(!progress.isEmpty());
        for (const QList<QVariant> &p : progress) {
            // The signal carries the bytes received and then the total. Where the server announces
            // no length the total may be -1, Qt's value for unknown, or the full size once that is
            // known.
            const qlonglong total = p.at(1).toLongLong();
            if (withLength)
                QCOMPARE(total, qlonglong(bigBody.size()));
            else
                QVERIFY(total == -1 || total == bigBody.size());
        }
        // The last report must reach the full 262144 bytes, so that a progress display ends
        // complete.
        QCOMPARE(progress.last().at(0).toLongLong(), qlonglong(bigBody.size()));
    }
}

void TestDownloadManager::destroyedWhileRunning()
{
    server->serve("/slow.bin", HttpServer::slow(bigBody, 512, 10));
    // On the heap, so that the test can choose the moment of its destruction.
    auto *dm = new DownloadManager;
    QSignalSpy finished(dm, &DownloadManager::signalDownloadFinished);
    QVERIFY(dm->downloadSetup(server->url("/slow.bin")));
    QVERIFY(dm->downloadStart(DM_PACKAGE_FIRMWARE));
    // The request has to be under way before the delete, or the test would only destroy a manager
    // that is still waiting to begin.
    QTRY_VERIFY_WITH_TIMEOUT(!server->requestsFor("/slow.bin").isEmpty(), kWaitMs);
    delete dm;
    // Lets events still pending from the transfer be delivered; one that reached the deleted
    // manager would crash the test here.
    QTest::qWait(30);
}

void TestDownloadManager::oversizedDownloadFails_data()
{
    // An announced length can show the excess before the body arrives. Without one, the limit can
    // be enforced only by counting the bytes as they come in.
    QTest::addColumn<QString>("path");
    QTest::newRow("announced length") << "/big-with-length.bin";
    QTest::newRow("no length") << "/big-without-length.bin";
    QTest::newRow("slow stream") << "/big-slow.bin";
}

void TestDownloadManager::oversizedDownloadFails()
{
    QFETCH(QString, path);
    server->serve("/big-with-length.bin", HttpServer::ok(bigBody));
    server->serve("/big-without-length.bin", HttpServer::okWithoutLength(bigBody));
    server->serve("/big-slow.bin", HttpServer::slow(bigBody, 8192, 1));
    QTemporaryDir dir;
    const QString target = dir.filePath("Tavrin.bin");
    QVERIFY(writeFile(target, "good cached package"));

    DownloadManager dm;
    // One byte less than the body, 262143 against 262144, so the smallest possible excess has to
    // fail.
    dm.setSizeLimit(bigBody.size() - 1);
    QVERIFY(dm.downloadSetup(server->url(path), target, true));
    const Run run = runToEnd(dm);
    QCOMPARE(run.finishedSignals, 1);
    QCOMPARE(run.status, DM_STATUS_FAILED);
    QVERIFY(dm.data.isEmpty());
    QCOMPARE(readFile(target), QByteArray("good cached package"));

    // At the limit exactly, the download is whole.
    dm.setSizeLimit(bigBody.size());
    // No new setup is made: the address, target and mode of the failed run are still held, so a
    // start alone repeats it.
    QCOMPARE(runToEnd(dm).status, DM_STATUS_FINISHED);
    QCOMPARE(dm.data, bigBody);
}

void TestDownloadManager::catalogueThenPackageFromTheHostSetting()
{
    {
        // The inner block destroys the settings object, which writes the host out, before CDosk is
        // built. CDosk has its catalogue address ready straight after construction, so the value
        // must be stored by then.
        QSettings settings(QString::fromLatin1(CDosk::kSettingsOrganisation),
                           QString::fromLatin1(CDosk::kSettingsApplication));
        settings.beginGroup(QString::fromLatin1(CDosk::kSettingsGroup));
        settings.setValue(QString::fromLatin1(CDosk::kUpdateServerHostKey), server->hostAndPort());
    }
    CDosk dosk;
    QCOMPARE(dosk.catalogueUrl, server->url("/json/?v=2"));

    // A minimal catalogue whose package address points back at the same server, so that both steps
    // can be watched in one list of requests.
    const QByteArray catalogue = "{\"tavrin\":{\"firmware\":{\"latest\":{\"version\":\"3.1\",\"url\":\""
                                 + server->url("/fw/Tavrin.bin").toUtf8() + "\"}}}}";
    server->serve("/json/", HttpServer::ok(catalogue, "application/json"));
    server->serve("/fw/Tavrin.bin", HttpServer::ok(bigBody));
    server->clearRequests();

    DownloadManager dm;
    QVERIFY(dm.downloadSetup(dosk.catalogueUrl));
    QCOMPARE(runToEnd(dm, DM_PACKAGE_FIRMWARE).status, DM_STATUS_FINISHED);
    QString finishedUrl;
    dm.GetQStrFromUrl(finishedUrl);
    QCOMPARE(finishedUrl, dosk.catalogueUrl);
    QVERIFY(dosk.parseLatestJsonFileData(dm.data, DM_PACKAGE_FIRMWARE));
    QCOMPARE(dosk.latestVersion, QString("3.1"));

    // The second download uses the address parsed from the first one's data; its bytes then take
    // the place of the catalogue in dm.data.
    QVERIFY(dm.downloadSetup(dosk.latestUrl));
    QCOMPARE(runToEnd(dm, DM_PACKAGE_FIRMWARE).status, DM_STATUS_FINISHED);
    QCOMPARE(dm.data, bigBody);

    const QList<HttpServer::Request> reqs = server->requests();
    QCOMPARE(reqs.size(), 2);
    QCOMPARE(reqs.at(0).path, QString("/json/"));
    QCOMPARE(reqs.at(0).query, QString("v=2"));
    QCOMPARE(reqs.at(0).header("User-Agent"), QByteArray("DoskManager"));
    QCOMPARE(reqs.at(1).path, QString("/fw/Tavrin.bin"));
    // Unlike a redirected request, the package request is started by the manager itself and so
    // carries the header as well.
    QCOMPARE(reqs.at(1).header("User-Agent"), QByteArray("DoskManager"));
}

void TestDownloadManager::stalledDownloadFails()
{
    // The 3000 ms hold is far over the stall limit of 100 ms but under kWaitMs. Without the limit,
    // "late" would arrive within the wait and the run would end as FINISHED, so the test would
    // notice.
    server->serve("/stalled.bin", HttpServer::delayed(HttpServer::ok("late"), 3000));
    // The second case stalls after the answer has begun, so the limit must also cover gaps within
    // the body and not just the wait for the first byte.
    server->serve("/stalls-mid-body.bin", HttpServer::slow(bigBody, 1024, 3000));
    for (const char *path : {"/stalled.bin", "/stalls-mid-body.bin"}) {
        DownloadManager dm;
        dm.setStallTimeoutMs(100);
        QVERIFY(dm.downloadSetup(server->url(path)));
        const Run run = runToEnd(dm);
        QCOMPARE(run.finishedSignals, 1);
        QCOMPARE(run.status, DM_STATUS_FAILED);
        QVERIFY(dm.data.isEmpty());
    }
}

void TestDownloadManager::onlyWebAddressesAreFetched_data()
{
    // Qt's network layer can itself open file, qrc and data addresses, so the refusal has to come
    // from the manager. The last two rows have no scheme at all.
    QTest::addColumn<QString>("url");
    QTest::newRow("local file") << "file:///etc/hostname";
    QTest::newRow("resource") << "qrc:/myresources/VERSION_TAVRIN";
    QTest::newRow("data") << "data:,hello";
    QTest::newRow("empty") << "";
    QTest::newRow("no scheme") << "/etc/hostname";
}

void TestDownloadManager::onlyWebAddressesAreFetched()
{
    QFETCH(QString, url);
    DownloadManager dm;
    // The setup takes the address without judging it; the refusal shows only after the start,
    // through the finished signal.
    QVERIFY(dm.downloadSetup(url));
    QSignalSpy finished(&dm, &DownloadManager::signalDownloadFinished);
    QVERIFY(dm.downloadStart(DM_PACKAGE_FIRMWARE));
    // Reported later, from the event loop, as any other end.
    QVERIFY(finished.isEmpty());
    QCOMPARE(dm.GetStatus(), DM_STATUS_DOWNLOADING);
    // Code that attaches to the signal or updates its state after downloadStart returns can rely
    // on this order.
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).value<DM_STATUS>(), DM_STATUS_FAILED);
    QVERIFY(dm.data.isEmpty());
}

// Runs the tests under a QCoreApplication: the event loop that networking needs is there, but no
// display is required.
QTEST_GUILESS_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
