// The radio application, MAC and storage upgrades from the window: a Vorna
// unit with its controller open, whose radio answers the library's calls
// (its version) and the radio frames of the three steps at the same time.

#include "upgradefixture.h"

#include "device/vornaglue.h"
#include "radio/vorna_glue.h"
#include "sim/simradio.h"
#include "sim/simradiomodule.h"
#include "support/radioimages.h"

#include <QProgressDialog>
#include <QTimer>

using namespace upgradetest;

namespace {

const QByteArray kAppImage = RadioImages::hexImage(0x08010000, RadioImages::refreshImageData(600, 9));
const QByteArray kAppScript("storageread=1\nupgradeapp=\nstoragewriteback=1\n");
const QByteArray kMacImage = RadioImages::macImage(200, 180, 400);
const QByteArray kStorageScript("12=3,4\n13=5\n");

QByteArray package()
{
    PackageBuilder b(QStringLiteral("lumvirs5"));
    b.setPackageVersion(QStringLiteral("2.5.0"));
    const QString model = QStringLiteral("2541");
    const QString revisions = QStringLiteral("@-Z");
    b.addComponent(model, revisions, QStringLiteral("radioapp"), QStringLiteral("12.0.0"), QStringLiteral("app.hex"),
                   kAppImage);
    b.addComponent(model, revisions, QStringLiteral("radioappupgradestorage"), QStringLiteral("1.0.0"),
                   QStringLiteral("app.ini"), kAppScript);
    b.addComponent(model, revisions, QStringLiteral("radiomac"), QStringLiteral("12.0.0"), QStringLiteral("mac.alf"),
                   kMacImage);
    b.addComponent(model, revisions, QStringLiteral("radiostorage"), QStringLiteral("1.0.0"),
                   QStringLiteral("storage.ini"), kStorageScript);
    return b.build();
}

} // namespace

class TstUpgradeRadio : public QObject
{
    Q_OBJECT

    std::unique_ptr<UpgradeFixture> f;
    std::unique_ptr<SimRadioModule> module;
    std::unique_ptr<SimRadio> radio;

    QProgressDialog *dialog() const { return f->window->sharedProgressDialog(); }

    void loadPackage(const char *button)
    {
        f->loadFile(f->writePackage(package()), button);
        f->prompter.clear();
    }

    // Loads the package on the wizard's first page and starts its upgrade.
    void runWizard()
    {
        loadPackage("s1_updateFromFileBtn");
        f->widget<QPushButton>("s1_nextBtn")->click();
        f->widget<QPushButton>("s2_upgradeBtn")->click();
        QVERIFY(dialog()->isVisible());
    }

    // Ticks the three radio rows on the advanced page and starts them.
    void runAdvanced()
    {
        loadPackage("updateFromFileBtn");
        for (int row : {updatesdialog::FW_ROW_RADIO_1, updatesdialog::FW_ROW_RADIO_2, updatesdialog::FW_ROW_STORAGE})
            f->box(row)->setChecked(true);
        f->widget<QPushButton>("upgradeBtn")->click();
        QVERIFY(dialog()->isVisible());
    }

private slots:
    void initTestCase() { prepareProcess(); }

    void init()
    {
        QFile::remove(cachePath());
        forgetPackage();
        f.reset(new UpgradeFixture);
        vorna_install_glue();
        // A controller firmware that carries the radio's frames in pass-through.
        f->unit = standardUnit(42, 2541, QByteArray("\x02\x1d\x00", 3));
        module.reset(new SimRadioModule(f->unit));
        module->radio().setReadAnswer(1002, QByteArray("\x0b\x02\x21", 3));
        radio.reset(new SimRadio(f->unit));
        radio->setMacImage(kMacImage);
        radio->setStorageCell(1, QByteArray(1, '\x07'));
        f->build();
        f->bus.addUnit(f->unit);
        QTRY_COMPARE_WITH_TIMEOUT(f->window->firmwareRow(updatesdialog::FW_ROW_BLE).currentItem->text(),
                                  QStringLiteral("1.5"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f->window->firmwareRow(updatesdialog::FW_ROW_RADIO).currentItem->text(),
                                  QStringLiteral("11.2.33"), 15000);
    }

    void cleanup()
    {
        f.reset();
        radio.reset();
        module.reset();
        VornaGlue::setInstance(nullptr);
    }

    // The wizard takes the radio application (its version differs) and the
    // storage script (always, with the controller open); the MAC only when
    // the unit's MAC version is known and differs, which it is not here.
    void wizardSchedulesTheRadioRows()
    {
        QList<int> order;
        QObject watch;
        connect(f->window->commsWorker(), &DoskCommsThread::upgradeFinished, &watch,
                [&](bool ok, int id, int, int) {
                    if (ok)
                        order << id;
                });
        QCOMPARE(f->window->firmwareRow(updatesdialog::FW_ROW_RADIO_2).currentItem->text(),
                 QStringLiteral("Not programmed"));
        runWizard();
        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 30000);
        QVERIFY2(f->shownTexts() == QStringList{QStringLiteral("Upgrade Status / Firmware upgrade completed successfully.")},
                 qPrintable(f->shownTexts().join('\n') + '\n' + f->statusPage()));
        QCOMPARE(order, (QList<int>{UPGRADE_RADIO_APP, UPGRADE_RADIO_STORAGE}));
        QVERIFY(!radio->commandIds().contains(0x7B));
        QCOMPARE(radio->storageCell(12), QByteArray::fromHex("0304"));
        QCOMPARE(radio->storedImages().size(), 1);
    }

    // All three from the advanced page: each row's bar and the total move,
    // and the batch ends in the success box.
    void advancedPageUpgradesTheRadio()
    {
        QList<int> order;
        qint64 maxTotal = 0;
        QMap<int, int> bars;
        QObject watch;
        auto *worker = f->window->commsWorker();
        connect(worker, &DoskCommsThread::upgradeFinished, &watch,
                [&](bool ok, int id, int, int) {
                    if (ok)
                        order << id;
                });
        // Read on the worker's thread as each step reports, before the next poll.
        QMutex passThroughLock;
        QList<bool> passThroughAtEnd;
        connect(
            worker, &DoskCommsThread::upgradeFinished, &watch,
            [&](bool, int, int, int) {
                QMutexLocker l(&passThroughLock);
                passThroughAtEnd << f->unit->passThroughOn();
            },
            Qt::DirectConnection);
        // Read as each report is handled, right after the window's own slot
        // (connected first): a later read could come after the step's end
        // has reset its bar.
        connect(worker, &DoskCommsThread::upgradeProgess, &watch, [&](qlonglong, qlonglong, int id) {
            const int row = id == UPGRADE_RADIO_APP   ? updatesdialog::FW_ROW_RADIO_1
                            : id == UPGRADE_RADIO_MAC ? updatesdialog::FW_ROW_RADIO_2
                                                      : updatesdialog::FW_ROW_STORAGE;
            bars[row] = qMax(bars.value(row), f->bar(row)->value());
            maxTotal = qMax<qint64>(maxTotal, f->window->batchBytesDone());
        });
        runAdvanced();
        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 30000);
        QVERIFY2(f->shownTexts() == QStringList{QStringLiteral("Upgrade Status / Firmware upgrade completed successfully.")},
                 qPrintable(f->shownTexts().join('\n') + '\n' + f->statusPage()));
        QCOMPARE(order, (QList<int>{UPGRADE_RADIO_APP, UPGRADE_RADIO_MAC, UPGRADE_RADIO_STORAGE}));
        QVERIFY2(radio->protocolErrors().isEmpty(), qPrintable(radio->protocolErrors().join('\n')));
        QVERIFY(radio->macComplete());
        QCOMPARE(radio->storageCell(12), QByteArray::fromHex("0304"));
        QCOMPARE(radio->storageCell(1), QByteArray(1, '\x07'));
        QCOMPARE(radio->storedImages().size(), 1);
        for (int row : {updatesdialog::FW_ROW_RADIO_1, updatesdialog::FW_ROW_RADIO_2, updatesdialog::FW_ROW_STORAGE})
            QVERIFY2(bars.value(row) > 0, qPrintable(QString::number(row)));
        QVERIFY(maxTotal > 0);
        QMutexLocker l(&passThroughLock);
        QCOMPARE(passThroughAtEnd, (QList<bool>{false, false, false}));
    }

    void failedMacStopsTheBatch()
    {
        radio->addFault(SimRadio::RadioFault::WriteFails, 1, 0x7B);
        runAdvanced();
        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 30000);
        const QString status = f->statusPage();
        QVERIFY2(status.contains(QLatin1String("Error Code: 8\n")), qPrintable(status));
        QVERIFY(status.contains(QLatin1String("Failing in MAC start cmd send\n")));
        QVERIFY(!status.contains(QLatin1String("Upgrade Status - starting Storage upgrade\n")));
        QVERIFY(radio->storageCell(12).isEmpty());
        QCOMPARE(radio->storedImages().size(), 1);
    }
};

QTEST_MAIN(TstUpgradeRadio)
#include "tst_upgrade_radio.moc"
