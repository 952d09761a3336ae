// The window with a Vorna unit whose controller carries its radio module:
// the worker reads the radio's version, side and region through the radio
// glue; the firmware table shows the version in the radio row and the
// settings buttons follow the side and region.

#include "windowfixture.h"

#include "radio/vorna_glue.h"
#include "sim/simradiomodule.h"

#include "device/vornaglue.h"

#include <QPushButton>
#include <QTableWidget>

using namespace windowtest;

class TstWindowRadio : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareProcess(); }

    void radioVersionIsShown()
    {
        WindowFixture f;
        vorna_install_glue();
        auto unit = std::make_shared<SimulatedUnit>(2541, 42);
        unit->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        unit->setBleVersion(QByteArray("\x01\x05", 2));
        SimRadioModule radio(unit);
        radio.radio().setReadAnswer(1002, QByteArray("\x0b\x02\x21", 3));
        f.build();
        f.bus.addUnit(unit);
        QTRY_COMPARE_WITH_TIMEOUT(f.window->firmwareRow(updatesdialog::FW_ROW_RADIO).currentItem->text(),
                                  QStringLiteral("11.2.33"), 15000);
        QVERIFY(f.prompter.shown.isEmpty());
        f.window.reset();
        VornaGlue::setInstance(nullptr);
    }

    // A TX set to a Japan region may switch between indoor and outdoor; in
    // other regions the region button stays hidden.
    void regionButtonOfATx_data()
    {
        QTest::addColumn<int>("region");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Japan 17") << 17 << true;
        QTest::newRow("Japan 2") << 2 << true;
        QTest::newRow("region 4") << 4 << false;
    }

    void regionButtonOfATx()
    {
        QFETCH(int, region);
        QFETCH(bool, shown);
        WindowFixture f;
        vorna_install_glue();
        auto unit = std::make_shared<SimulatedUnit>(2541, 42);
        unit->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        unit->setBleVersion(QByteArray("\x01\x05", 2));
        SimRadioModule radio(unit);
        radio.radio().setReadAnswer(0x57, QByteArray(1, char(region)));
        f.build();
        f.bus.addUnit(unit);
        auto *name = f.widget<QPushButton>("setTxNameButton");
        QTRY_VERIFY_WITH_TIMEOUT(f.window->commsWorker()->getDoskSide() == DOSK_SIDE_TX, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!name->isHidden(), 5000);
        QCOMPARE(name->text(), QStringLiteral("Select TX Name..."));
        signed char read = 0;
        QTRY_VERIFY_WITH_TIMEOUT(f.window->commsWorker()->getRegion(&read) && read == region, 10000);
        auto *button = f.widget<QPushButton>("selectRegionButton");
        QTRY_COMPARE_WITH_TIMEOUT(!button->isHidden(), shown, 5000);
        if (shown)
            QCOMPARE(button->text(), QStringLiteral("Switch To Indoor or Outdoor..."));
        f.window.reset();
        VornaGlue::setInstance(nullptr);
    }
};

QTEST_MAIN(TstWindowRadio)
#include "tst_window_radio.moc"
