// The controller's downgrade rules on both upgrade starts, against a
// Tavrin Micro RX whose controller runs 2.26.1.

#include "upgradefixture.h"

#include <QProgressDialog>

using namespace upgradetest;

// Each data row runs against a fresh window and unit: init clears the loaded package, builds the
// window and plugs the unit in, and cleanup destroys the fixture. Both upgrade starts share one
// test body and are judged by the boxes shown, the worker's pending actions and the progress
// dialog.
class TstUpgradeRules : public QObject
{
    Q_OBJECT

    std::unique_ptr<UpgradeFixture> f;

    DoskCommsThread *worker() const { return f->window->commsWorker(); }
    QProgressDialog *dialog() const { return f->window->sharedProgressDialog(); }

    // Needs a loaded package, and any answer must be queued beforehand, because the question comes
    // up while the click is being handled.
    void startAdvanced(std::initializer_list<int> rows)
    {
        for (int row : rows)
            f->box(row)->setChecked(true);
        f->widget<QPushButton>("upgradeBtn")->click();
    }

private slots:
    void initTestCase() { prepareProcess(); }

    void init()
    {
        // The package data is global, so without this a row would start with the components the
        // previous row loaded.
        forgetPackage();
        f.reset(new UpgradeFixture);
        f->build();
        // 0x1a is 26, so the three bytes read as 2.26.1. This comes after build because plugUnit
        // waits on the window's rows.
        f->plugUnit(77, 2542, QByteArray("\x02\x1a\x01", 3));
    }

    void cleanup() { f.reset(); }

    // A Micro RX at controller 2.26.1 may lose its LUT list to an older
    // controller: asked on the advanced page, and in the wizard only for
    // packages from 2.19.0 on. Only a Yes goes on.
    void controllerDowngradeQuestion_data()
    {
        QTest::addColumn<bool>("wizard");
        QTest::addColumn<QString>("package");
        QTest::addColumn<int>("answer"); // -1: no question expected
        QTest::addColumn<bool>("queued");
        QTest::newRow("advanced, no") << false << "2.25.0" << int(QMessageBox::No) << false;
        // Escape must count as a refusal, just like No.
        QTest::newRow("advanced, escape") << false << "2.25.0" << int(QMessageBox::Escape) << false;
        QTest::newRow("advanced, yes") << false << "2.25.0" << int(QMessageBox::Yes) << true;
        QTest::newRow("advanced, 2.18.0 asks") << false << "2.18.0" << int(QMessageBox::No) << false;
        QTest::newRow("advanced, no downgrade") << false << "2.27.0" << -1 << true;
        QTest::newRow("wizard, 2.25.0 asks") << true << "2.25.0" << int(QMessageBox::No) << false;
        // The same package asks on the advanced page, so this row and "advanced, 2.18.0 asks" pin
        // the difference between the two starts.
        QTest::newRow("wizard, 2.18.0 does not ask") << true << "2.18.0" << -1 << true;
        // The version text here is a word, not a number, so there is nothing to compare as a
        // downgrade and the upgrade goes ahead.
        QTest::newRow("hand-loaded image") << false << "xmega" << -1 << true;
    }

    void controllerDowngradeQuestion()
    {
        QFETCH(bool, wizard);
        QFETCH(QString, package);
        QFETCH(int, answer);
        QFETCH(bool, queued);
        PackageBuilder b(QStringLiteral("lumvirs5"));
        // The model must match the 2542 unit plugged in by init.
        b.addComponent(QStringLiteral("2542"), QStringLiteral("@-Z"), QStringLiteral("xmega"), package,
                       QStringLiteral("c.bin"), PackageBuilder::image(1000, 1));
        f->loadFile(f->writePackage(b.build()));
        // Drops the boxes shown by the load, so that shownTexts holds just those of the upgrade
        // start.
        f->prompter.clear();
        if (answer >= 0)
            f->prompter.answers.enqueue(QMessageBox::StandardButton(answer));
        if (wizard) {
            f->widget<QPushButton>("s1_nextBtn")->click();
            f->widget<QPushButton>("s2_upgradeBtn")->click();
        } else {
            startAdvanced({updatesdialog::FW_ROW_CONTROLLER});
        }
        const QString question = QStringLiteral("Upgrade Warning / Downgrading to this version may erase your "
                                                "device\u2019s current LUT list. Would you like to proceed?");
        QStringList expected;
        if (answer >= 0)
            expected << question;
        if (wizard && !queued)
            expected.clear(), expected << question;
        QCOMPARE(f->shownTexts(), expected);
        QVERIFY(f->prompter.unexpected.isEmpty());
        // Compared for equality, so any additional pending action would fail the row too.
        QCOMPARE(worker()->getUpgradeActionsPending(), queued ? quint32(UPGRADE_XMEGA) : 0u);
        QCOMPARE(dialog()->isVisible(), queued);
    }

};

QTEST_MAIN(TstUpgradeRules)
#include "tst_upgrade_rules.moc"
