// The configure-time check of the radio bootloader refresh images: images of
// the embedded form pass, and any departure from it stops the configure.
#include "support/radioimages.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Each row writes an RX image, a known good TX image and a small CMake script to a temporary
// directory, runs the script with cmake -P and takes the exit code as the verdict. Since the TX
// image stays valid, a refusal comes from the RX bytes.
class TestRefreshImageCheck : public QObject
{
    Q_OBJECT
private slots:
    void check_data()
    {
        QTest::addColumn<QByteArray>("rx");
        QTest::addColumn<bool>("accepted");
        const QByteArray good = RadioImages::refreshImageRx();
        QByteArray badSum = good;
        // Changes the last character of a record, a checksum digit, to another hex digit: A
        // becomes B and the rest become A. Length and alphabet stay the same, so the sum alone is
        // wrong.
        badSum[good.indexOf('\n', 30) - 1] = badSum[good.indexOf('\n', 30) - 1] == 'A' ? 'B' : 'A';
        QTest::newRow("the embedded form") << good << true;
        QTest::newRow("one character more") << QByteArray(good + "\n") << false;
        QTest::newRow("CR LF lines") << QByteArray(good).replace("\n", "\r\n") << false;
        QTest::newRow("bad checksum") << badSum << false;
        QTest::newRow("data below 0x08005800") << RadioImages::hexImage(0x08004800, QByteArray(16, 'x')) << false;
        QTest::newRow("wrong record count") << RadioImages::refreshImage(243, 3886, 0x21) << false;
        // Dropping the first line feed and adding one at the end keeps the length, so a size check
        // alone could not catch this row.
        QTest::newRow("no leading line feed") << QByteArray(good.mid(1) + "\n") << false;
    }
    void check()
    {
        QFETCH(QByteArray, rx);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile file(dir.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write(QStringLiteral("bootloaderRefreshImageRx.hex"), rx));
        QVERIFY(write(QStringLiteral("bootloaderRefreshImageTx.hex"), RadioImages::refreshImageTx()));
        const QString module = qEnvironmentVariable("DOSK_TEST_SOURCE_DIR") + QStringLiteral("/cmake/RadioRefreshImages.cmake");
        // The numbers after each path are the values that image is checked against; the "wrong
        // record count" row builds 243 records where 244 are given here.
        QVERIFY(write(QStringLiteral("check.cmake"),
                      QStringLiteral("include(%1)\n"
                                     "dosk_check_refresh_image(\"%2/bootloaderRefreshImageRx.hex\" 10749 244 3886)\n"
                                     "dosk_check_refresh_image(\"%2/bootloaderRefreshImageTx.hex\" 12013 272 4350)\n")
                          .arg(module, dir.path())
                          .toUtf8()));
        QProcess cmake;
        cmake.start(QStringLiteral(DOSK_CMAKE_COMMAND), {QStringLiteral("-P"), dir.filePath(QStringLiteral("check.cmake"))});
        QVERIFY(cmake.waitForFinished(60000));
        QCOMPARE(cmake.exitStatus(), QProcess::NormalExit);
        // On a mismatch the test prints what cmake wrote to standard error.
        QVERIFY2((cmake.exitCode() == 0) == accepted, cmake.readAllStandardError().constData());
    }
};

QTEST_GUILESS_MAIN(TestRefreshImageCheck)
#include "tst_refreshimagecheck.moc"
