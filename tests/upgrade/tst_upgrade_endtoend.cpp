// Whole upgrades with nothing stood in: the real window, worker and thread
// write the package's images to a simulated unit that takes the controller's
// upgrade commands, restarts after them and is found again.

#include "upgradefixture.h"

#include "sim/simupgrades.h"

#include <QProgressDialog>
#include <QStackedWidget>
#include <QThread>

using namespace upgradetest;

namespace {

constexpr qint64 kRestartAbsentMs = 3000;

const QByteArray kController = PackageBuilder::image(6000, 11, true);
const QByteArray kFpga = PackageBuilder::image(40000, 12, true);

QByteArray package()
{
    PackageBuilder b(QStringLiteral("lumvirs5"));
    b.setPackageVersion(QStringLiteral("2.5.0"));
    b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("xmega"), QStringLiteral("2.40.1"),
                   QStringLiteral("ctrl.bin"), kController);
    b.addComponent(QStringLiteral("2541"), QStringLiteral("@-Z"), QStringLiteral("fpga"), QStringLiteral("3.0.0"),
                   QStringLiteral("video.rpd"), kFpga);
    return b.build();
}

} // namespace

class TstUpgradeEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<UpgradeFixture> f;
    std::unique_ptr<SimUpgrades> sim;

    QProgressDialog *dialog() const { return f->window->sharedProgressDialog(); }

    void loadAndTick()
    {
        f->loadFile(f->writePackage(package()));
        QCOMPARE(f->shownTexts(), QStringList{QStringLiteral("Firmware File Load Status / Successfully loaded firmware file.")});
        f->prompter.clear();
        f->box(updatesdialog::FW_ROW_CONTROLLER)->setChecked(true);
        f->box(updatesdialog::FW_ROW_VIDEO_PROCESSOR)->setChecked(true);
    }

private slots:
    void initTestCase() { prepareProcess(); }

    void init()
    {
        QFile::remove(cachePath());
        forgetPackage();
        f.reset(new UpgradeFixture);
        f->build();
        f->plugUnit();
        sim.reset(new SimUpgrades(f->unit));
        sim->restartAfterUpgrade(kRestartAbsentMs);
    }

    void cleanup()
    {
        f.reset();
        sim.reset();
    }

    void advancedPageUpgradesTheUnit()
    {
        loadAndTick();
        int lastControllerValue = -1;
        bool sawTotal = false;
        connect(f->window->commsWorker(), &DoskCommsThread::upgradeProgess, this,
                [&](qlonglong, qlonglong, int fileId) {
                    if (fileId == UPGRADE_XMEGA)
                        lastControllerValue = f->bar(updatesdialog::FW_ROW_CONTROLLER)->value();
                    sawTotal = sawTotal || dialog()->labelText().contains(QLatin1String("(Total upgrade progress: "));
                });
        f->widget<QPushButton>("upgradeBtn")->click();
        QVERIFY(dialog()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 20000);
        QVERIFY2(f->shownTexts() == QStringList{QStringLiteral("Upgrade Status / Firmware upgrade completed successfully.")},
                 qPrintable(f->statusPage()));
        QVERIFY(!dialog()->isVisible());
        QCOMPARE(sim->upload(SimUpgrades::Component::Mk22).image, kController);
        QCOMPARE(sim->upload(SimUpgrades::Component::Fpga).image, kFpga);
        QCOMPARE(f->bar(updatesdialog::FW_ROW_CONTROLLER)->value(), 100);
        QCOMPARE(f->bar(updatesdialog::FW_ROW_VIDEO_PROCESSOR)->value(), 100);
        QVERIFY(lastControllerValue >= 0);
        QVERIFY(sawTotal);
        const QString status = f->statusPage();
        const int started = status.indexOf(QLatin1String("Upgrade Status - upgrade process has started.\n"));
        const int controller = status.indexOf(QLatin1String("Upgrade Status - Controler firmware upgrade completed successfully.\n"));
        const int video = status.indexOf(QLatin1String("Upgrade Status - Video Processor firmware upgrade completed successfully.\n"));
        const int all = status.indexOf(QLatin1String("Upgrade Status - Firmware upgrade completed successfully.\n"));
        QVERIFY2(started >= 0 && started < controller && controller < video && video < all, qPrintable(status));
    }

    void wizardUpgradesTheUnit()
    {
        f->loadFile(f->writePackage(package()), "s1_updateFromFileBtn");
        f->prompter.clear();
        f->widget<QPushButton>("s1_nextBtn")->click();
        f->widget<QPushButton>("s2_upgradeBtn")->click();
        QVERIFY(dialog()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 20000);
        QCOMPARE(f->shownTexts(), QStringList{QStringLiteral("Upgrade Status / Firmware upgrade completed successfully.")});
        QCOMPARE(sim->upload(SimUpgrades::Component::Mk22).image, kController);
        QCOMPARE(sim->upload(SimUpgrades::Component::Fpga).image, kFpga);
        QVERIFY(f->statusPage().contains(QLatin1String("Upgrade Status - Upgrade process has started.\n")));
    }

    // Cancel while the video processor's pieces go out: the transfer stops,
    // its failure closes the busy dialog, and the window starts again.
    void cancelDuringTheVideoProcessor()
    {
        loadAndTick();
        f->box(updatesdialog::FW_ROW_CONTROLLER)->setChecked(false);
        sim->setCommandHook([](quint8 cmd) {
            if (cmd == 0x22)
                QThread::msleep(5);
        });
        f->widget<QPushButton>("upgradeBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->labelText().startsWith(QLatin1String("Upgrading Video Processor component")),
                                 20000);
        dialog()->findChild<QPushButton *>()->click();
        QCOMPARE(dialog()->labelText(), QStringLiteral("Canceling upgrade...\nPlease wait..."));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog()->isVisible(), 20000);
        QVERIFY(!sim->upload(SimUpgrades::Component::Fpga).finished);
        QCOMPARE(f->window->commsWorker()->getUpgradeActionsPending(), 0u);

        sim->setCommandHook(nullptr);
        f->prompter.clear();
        QTRY_VERIFY_WITH_TIMEOUT(f->window->commsWorker()->isConnected(), 20000);
        f->box(updatesdialog::FW_ROW_VIDEO_PROCESSOR)->setChecked(true);
        f->widget<QPushButton>("upgradeBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f->prompter.shown.isEmpty(), 20000);
        QCOMPARE(f->shownTexts().last(), QStringLiteral("Upgrade Status / Firmware upgrade completed successfully."));
        QCOMPARE(sim->upload(SimUpgrades::Component::Fpga).image, kFpga);
    }
};

QTEST_MAIN(TstUpgradeEndToEnd)
#include "tst_upgrade_endtoend.moc"
