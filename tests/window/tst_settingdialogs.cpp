// The fan, audio-phase, quality and broadcast dialogs alone: forms, and the
// unit's values to combo items and back.

#include "ui/apihighqualitymodedialog.h"
#include "ui/audiophasecontroldialog.h"
#include "ui/fancontroldialog.h"
#include "ui/highqualitymodedialog.h"
#include "ui/uplinkmodedialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// A name that matches no combo box gives an empty list, so a renamed widget shows up as a failed
// comparison and not as a null pointer access.
QStringList itemsOf(QWidget &d, const char *combo)
{
    QStringList items;
    auto *c = d.findChild<QComboBox *>(QLatin1String(combo));
    for (int i = 0; c && i < c->count(); ++i)
        items << c->itemText(i);
    return items;
}

} // namespace

// The dialogs are driven without the main window: a value goes in through the setter, the combo
// box shows it, and the getter turns the current item back into a value.
class TestSettingDialogs : public QObject
{
    Q_OBJECT

private slots:
    void forms()
    {
        FanControlDialog fan;
        QCOMPARE(fan.windowTitle(), QStringLiteral("Fan Control Settings"));
        // Equal minimum and maximum sizes are what make this dialog impossible to resize, so both
        // are checked.
        QCOMPARE(fan.minimumSize(), QSize(471, 161));
        QCOMPARE(fan.maximumSize(), QSize(471, 161));
        QCOMPARE(itemsOf(fan, "fanCtrlComboBox"),
                 (QStringList{"Run at constant low speed | Always on", "Run at constant low speed | Off for recording",
                              "Temperature controlled speed | Off for recording"}));
        AudioPhaseControlDialog audio;
        QCOMPARE(audio.windowTitle(), QStringLiteral("Dialog"));
        QCOMPARE(itemsOf(audio, "audioPhaseCtrlComboBox"),
                 (QStringList{"Automatic (Recommended)", "Ignore Audio Phase", "Don't Ignore Audio Phase"}));
        highqualitymodedialog quality;
        QCOMPARE(quality.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(itemsOf(quality, "highQualityModeComboBox"), (QStringList{"Off", "On"}));
        QVERIFY(quality.findChild<QLabel *>(QStringLiteral("infoLabel"))->text().contains("Enable high quality mode"));
        apihighqualitymodedialog api;
        QCOMPARE(api.windowTitle(), QStringLiteral("Quality Mode Selection"));
        QCOMPARE(itemsOf(api, "apihighQualityModeComboBox"),
                 (QStringList{"Maximum Range", "Balanced", "Maximum Quality"}));
        QVERIFY(api.findChild<QLabel *>(QStringLiteral("infoLabelNewApi"))->text().contains("Select Balanced"));
        uplinkmodedialog uplink;
        QCOMPARE(uplink.windowTitle(), QStringLiteral("Broadcast Mode Selection"));
        QCOMPARE(itemsOf(uplink, "uplinkModeComboBox"), (QStringList{"Off", "On"}));
        QVERIFY(uplink.findChild<QLabel *>(QStringLiteral("infoLabel"))->text().contains("WARNING"));
        // The list type is spelled out because the five addresses have different types and could
        // not be deduced as one. Going through QDialog lets the same check cover the button texts
        // of all five.
        for (QDialog *d : std::initializer_list<QDialog *>{&fan, &audio, &quality, &api, &uplink}) {
            QCOMPARE(d->findChild<QPushButton *>(QStringLiteral("applyButton"))->text(), QStringLiteral("OK"));
            QCOMPARE(d->findChild<QPushButton *>(QStringLiteral("closeButton"))->text(), QStringLiteral("Cancel"));
        }
    }

    void valuesAndItems_data()
    {
        // Each row gives the value set, the item index it should select (-1 for no item) and the
        // value the getter should return. Where an item exists, value and index are equal.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("readBack");
        for (const char *d : {"fan", "audio"}) {
            for (int v = 0; v < 3; ++v)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(d).arg(v))) << d << v << v << v;
            // The items are numbered 0 to 2, so 3 is the first value past the end. With no item
            // current the getter returns 255, the unsigned byte form of index -1.
            QTest::newRow(qPrintable(QStringLiteral("%1 3 has no item").arg(d))) << d << 3 << -1 << 255;
            // 255 is also what the getter reports for no selection, so feeding it back in must
            // again leave nothing selected.
            QTest::newRow(qPrintable(QStringLiteral("%1 255 has no item").arg(d))) << d << 255 << -1 << 255;
        }
        QTest::newRow("quality 0") << "quality" << 0 << 0 << 0;
        QTest::newRow("quality 1") << "quality" << 1 << 1 << 1;
        // This combo box has two items, so 2 is already out of range here, while the new-API
        // dialog below accepts it as its last item.
        QTest::newRow("quality 2 has no item") << "quality" << 2 << -1 << 255;
        QTest::newRow("new-API quality 2") << "api" << 2 << 2 << 2;
        QTest::newRow("new-API quality 3 has no item") << "api" << 3 << -1 << 255;
    }

    void valuesAndItems()
    {
        // A value without an item opens with none current, so OK cannot
        // send a value the user never chose.
        QFETCH(QString, dialog);
        QFETCH(int, value);
        QFETCH(int, item);
        QFETCH(int, readBack);
        const quint8 v = quint8(value);
        // The start value -2 matches no expected index or read-back, so a branch that failed to
        // store its result could not pass by chance.
        int shown = -2;
        int back = -2;
        // The dialogs share no setter or getter name, so each needs its own branch. A name other
        // than the first three falls through to the new-API dialog, which a new data row has to
        // allow for.
        if (dialog == QLatin1String("fan")) {
            FanControlDialog d;
            d.setFanControlMode(v);
            shown = d.findChild<QComboBox *>()->currentIndex();
            back = d.getFanControlMode();
        } else if (dialog == QLatin1String("audio")) {
            AudioPhaseControlDialog d;
            d.setAudioPhaseMode(v);
            shown = d.findChild<QComboBox *>()->currentIndex();
            back = d.getAudioPhaseMode();
        } else if (dialog == QLatin1String("quality")) {
            highqualitymodedialog d;
            d.setHighQualityMode(v);
            shown = d.findChild<QComboBox *>()->currentIndex();
            back = d.getHighQualityMode();
        } else {
            apihighqualitymodedialog d;
            d.setApiHighQualityMode(v);
            shown = d.findChild<QComboBox *>()->currentIndex();
            back = d.getApiHighQualityMode();
        }
        // The index is compared before the read-back, so a failure tells a wrong selection apart
        // from a wrong conversion back.
        QCOMPARE(shown, item);
        QCOMPARE(back, readBack);
    }

    void uplinkValues()
    {
        // This dialog carries a bool, so it is tested apart from the byte-valued ones, and no
        // value set through it lacks an item.
        uplinkmodedialog d;
        auto *combo = d.findChild<QComboBox *>();
        d.setUplinkMode(true);
        QCOMPARE(combo->currentIndex(), 1);
        QVERIFY(d.getUplinkMode());
        d.setUplinkMode(false);
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(!d.getUplinkMode());
        // With no current item the getter answers on, where the byte-valued dialogs return 255.
        // Code that clears the selection must not expect that to read as off.
        combo->setCurrentIndex(-1);
        QVERIFY(d.getUplinkMode());
    }

    void okAcceptsCancelRejects()
    {
        FanControlDialog d;
        d.show();
        // click() runs the connected slots before it returns, so the result can be read on the
        // next line without an event loop.
        d.findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // Closing hid the dialog, so it is shown again. Cancel comes second on purpose: Rejected
        // is 0, also a new dialog's initial result, and only after an accept does reading 0 prove
        // that the button set it.
        d.show();
        d.findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }
};

// As the class with Q_OBJECT lives in a source file, the generated moc file has to be included
// after it.
QTEST_MAIN(TestSettingDialogs)
#include "tst_settingdialogs.moc"
