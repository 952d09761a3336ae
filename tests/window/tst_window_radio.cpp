// The window with a Vorna unit whose controller carries its radio module:
// the worker reads the radio's version through the radio glue and the
// firmware table shows it in the radio row.

#include "windowfixture.h"

#include "radio/vorna_glue.h"
#include "sim/simradiomodule.h"

#include "device/vornaglue.h"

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
};

QTEST_MAIN(TstWindowRadio)
#include "tst_window_radio.moc"
