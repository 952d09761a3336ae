// The Settings tab's region and OSD name buttons through the real window,
// worker and radio glue against a simulated Vorna unit; the region and name
// dialogs alone; the region and range warnings; the region button's
// analytics event.

#include "windowfixture.h"

#include "radio/vorna_glue.h"
#include "sim/simradiomodule.h"
#include "support/modaldialog.h"

#include "device/vornaglue.h"
#include "ui/apiconfiguration.h"
#include "ui/configuration.h"
#include "ui/osdnamedialog.h"
#include "ui/vornaconfiguration.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

using namespace windowtest;

namespace {

// Upper limit for waits on the worker and the simulated radio. The wait macros return as soon as
// their condition holds, so the length costs time only when a test fails.
constexpr int kWaitMs = 20000;

// Packs a version as three raw bytes, major first: version(7, 8, 13) gives 07 08 0d. The simulated
// radio answers with these bytes, and japanSwitch() picks them apart again into a RadioVer.
QByteArray version(int major, int minor, int build)
{
    // Starting from a QByteArray makes each + append one byte; adding the chars directly would sum
    // them as integers.
    return QByteArray(1, char(major)) + char(minor) + char(build);
}

// What the busy dialog looked like each time it was shown.
class ShowRecorder : public QObject
{
public:
    // Copies taken at the moment of showing. The dialog is shared by the whole window, so its
    // title and texts may be different by the time a test looks.
    struct Shown {
        QString title;
        QString label;
        bool cancelButton;
        int maximum;
    };
    // Records from construction on. Tests therefore create it after the unit is plugged in and
    // just before the click, so that anything shown while connecting is not counted.
    explicit ShowRecorder(QProgressDialog *dialog) : m_dialog(dialog) { dialog->installEventFilter(this); }
    QList<Shown> shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A dialog receives many events; each Show adds one entry, so the size of the list is the
        // number of times it appeared.
        if (watched == m_dialog && event->type() == QEvent::Show) {
            bool cancel = false;
            // isVisibleTo() asks whether the button would be visible with the dialog up, so the
            // answer does not depend on how far the showing has got.
            for (QPushButton *b : m_dialog->findChildren<QPushButton *>())
                cancel |= b->isVisibleTo(m_dialog);
            QProgressBar *bar = m_dialog->findChild<QProgressBar *>();
            // A maximum of 0 is Qt's busy indicator without a percentage; -1 marks a dialog that
            // has no bar at all.
            shown.append({m_dialog->windowTitle(), m_dialog->labelText(), cancel, bar ? bar->maximum() : -1});
        }
        // Returning false passes the event on to the dialog. Returning true would swallow it, and
        // the recorder would change what it observes.
        return false;
    }

private:
    QProgressDialog *m_dialog;
};

// The window with a Vorna unit whose radio reports the given version, side
// and region.
struct SettingsWindow
{
    WindowFixture f;
    std::shared_ptr<SimulatedUnit> unit;
    std::unique_ptr<SimRadioModule> radio;

    // Sets up glue, unit and radio first and builds the window last, but leaves the unit off the
    // bus. A test can still change answers or refusals before plugIn() or its own addUnit(). The
    // defaults give a TX of model 2541 with radio 7.8.13 and region 4, a combination that raises
    // no region warning.
    explicit SettingsWindow(signed char region = 4, const QByteArray &radioVersion = version(7, 8, 13),
                            quint8 side = DOSK_SIDE_TX, int model = 2541)
    {
        vorna_install_glue();
        unit = std::make_shared<SimulatedUnit>(model, 42);
        unit->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
        unit->setBleVersion(QByteArray("\x01\x05", 2));
        radio = std::make_unique<SimRadioModule>(unit);
        // The radio keeps the region as an unsigned byte, so the test value -1 goes in as 255 and
        // reaches the signed char side as -1 again.
        radio->radio().setRegion(quint8(region));
        // osdNameEndToEnd() expects to find this name in the dialog, so the two must be changed
        // together.
        radio->radio().setOsdName("Cam-7");
        radio->radio().side = side;
        // The three version bytes are the radio's answer to a read of item 1002. With 0.0.0 here
        // the window treats the unit as one it cannot talk to.
        radio->radio().setReadAnswer(1002, radioVersion);
        f.build();
    }
    // The order matters. Members die in reverse order of declaration, which would take the radio
    // away while the window and its worker still run. The window therefore goes first, then the
    // radio, and the global glue instance is cleared when no window is left to use it.
    ~SettingsWindow()
    {
        f.window.reset();
        radio.reset();
        VornaGlue::setInstance(nullptr);
    }

    // Belongs to the window, so the pointer must not be used after f.window is reset.
    DoskCommsThread *worker() const { return f.window->commsWorker(); }

    // Plugs the unit in and waits until the window has shown it with its
    // radio's items read.
    bool plugIn()
    {
        // The simulator must be fully set up by now, since the worker may start reading as soon as
        // the unit is on the bus.
        f.bus.addUnit(unit);
        // Every condition must hold at once, and false comes back after kWaitMs otherwise. A radio
        // reporting 0.0.0, or one that refuses the region or name read, does not get through,
        // which is why buttonRefuses() adds its unit to the bus by itself.
        return QTest::qWaitFor(
            [this] {
                // Each getter answers twice: its return value says whether the call worked, the
                // flag whether the item has been read. Both are required, and the flags start as
                // false so a failed call cannot pass on a leftover value.
                bool region = false, name = false;
                return (worker()->getRadioVersion() & 0xFF) != 0 && worker()->getRegionReadyFlag(&region) && region
                       && worker()->getTxNameReadyFlag(&name) && name && worker()->getDoskSide() != 0
                       && !f.widget<QPushButton>("setTxNameButton")->isHidden();
            },
            kWaitMs);
    }

    // click() returns when the button's slot has finished. If the slot opens a modal dialog, a
    // ModalDialogWatch has to be in place beforehand, or nothing answers the dialog and the call
    // does not come back. click() also works on a hidden button, which the refusal tests need.
    void clickRegion() { f.widget<QPushButton>("selectRegionButton")->click(); }
    // Technician mode as service staff turn it on: the console's word (a TX
    // takes it, an RX does not). The entry dialog is forgotten.
    void enterTechnicianMode()
    {
        // The answer is queued before the click, because the click asks the prompter for it
        // straight away. Clearing the prompter afterwards lets later checks demand an empty list
        // of boxes.
        f.prompter.texts.enqueue(QStringLiteral("dorplivastomwixnbark"));
        f.widget<QPushButton>("sendMessageBtn")->click();
        f.prompter.clear();
    }
    void clickName() { f.widget<QPushButton>("setTxNameButton")->click(); }

    // The radio API writes of this id the unit received, in order.
    QList<QByteArray> radioWrites(quint16 id) const
    {
        // Keeps repeats and order, so comparing with a list of one entry also proves that the
        // value was written exactly once.
        QList<QByteArray> out;
        for (const FakeRadio::Received &r : radio->radio().commands())
            if (r.id == id)
                out.append(r.params);
        return out;
    }
    QStringList boxes() const
    {
        // Joins title and text with " / ", so one string comparison covers both, and comparing the
        // whole list also catches an extra box.
        QStringList out;
        for (const RecordingPrompter::Shown &s : f.prompter.shown)
            out.append(s.title + QStringLiteral(" / ") + s.text);
        return out;
    }
};

// Texts in row order, so a comparison fails on a wrong order as well as on a wrong name.
QStringList itemsOf(QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out.append(combo->itemText(i));
    return out;
}

// Both lines are matched letter for letter, line feed included; "applying" and "Applying" differ
// between them just as they do on the Status page.
const QString kRegionLine = QStringLiteral("Device Settings - applying new Region Setting.\n");
const QString kNameLine = QStringLiteral("Device Settings - Applying new Tx Osd name setting.\n");

} // namespace

// Qt Test runs each slot once per row of its _data function, in the order declared. The first
// group creates a dialog directly and needs no window; the later ones build a SettingsWindow of
// their own per row, so no unit or window state carries over. The analytics sink is the one object
// they share.
class TstWindowSettings : public QObject
{
    Q_OBJECT

    AnalyticsSink analytics;

private slots:
    // Runs once, before the first test, so the sink is up before any window is built.
    void initTestCase()
    {
        prepareProcess();
        analytics.start();
    }
    // Runs after every data row, so hits caused by one row are not counted in the next.
    void cleanup() { analytics.reset(); }

    // ---- the dialogs alone

    void fullRegionList_data()
    {
        // The region is the code the radio stores, not the row in the list: Taiwan is code 7 but
        // stands in row 6, and Europe (5GHz only) is code 13 in row 8.
        QTest::addColumn<int>("region");
        QTest::addColumn<QString>("current"); // empty: none
        QTest::addColumn<int>("written");
        QTest::newRow("USA") << 0 << "USA" << 0;
        QTest::newRow("Europe") << 1 << "Europe" << 1;
        QTest::newRow("Japan indoor") << 2 << "Japan Indoor" << 2;
        QTest::newRow("Taiwan") << 7 << "Taiwan" << 7;
        QTest::newRow("FCC") << 10 << "FCC (5GHz only)" << 10;
        QTest::newRow("Europe 5GHz") << 13 << "Europe (5GHz only)" << 13;
        QTest::newRow("Japan outdoor") << 17 << "Japan Outdoor (5GHz only)" << 17;
        QTest::newRow("Australia 5GHz") << 18 << "Australia (5GHz only)" << 18;
        // Codes without an item open with none current, and give -1.
        for (int code : {8, 14, 16, 20, 28, -1, 100})
            QTest::newRow(qPrintable(QStringLiteral("no item for %1").arg(code))) << code << QString() << -1;
    }
    // Goes both ways through the dialog: code to selected row, then row back to code. For a code
    // with an item the result must be the code put in, so pressing OK without choosing leaves the
    // region as it was.
    void fullRegionList()
    {
        QFETCH(int, region);
        QFETCH(QString, current);
        QFETCH(int, written);
        vornaconfiguration dialog;
        dialog.setVornaRegionComboBoxes(static_cast<signed char>(region));
        auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("vornaCountryComboBox"));
        QCOMPARE(itemsOf(combo),
                 (QStringList{"USA", "Europe", "Australia", "Canada", "China", "Korea", "Taiwan", "FCC (5GHz only)",
                              "Europe (5GHz only)", "Japan Indoor", "Japan Outdoor (5GHz only)",
                              "Australia (5GHz only)"}));
        // A combo box with no current row gives an empty text, which is what the rows with an
        // empty "current" rely on.
        QCOMPARE(combo->currentText(), current);
        QCOMPARE(int(dialog.getVornaRegionFromComboBoxes()), written);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Region Selection"));

        // The array must hold kFullListItems entries, since getDisplayRegionMap() gets no size and
        // reports its count only afterwards.
        VORNA_REGION_DISPLAY map[vornaconfiguration::kFullListItems] = {};
        int count = 0;
        getDisplayRegionMap(map, &count);
        QCOMPARE(count, 12);
        // Compares the entries in row order as raw memory, count bytes in all. That covers the
        // whole map only as long as one VORNA_REGION_DISPLAY takes one byte.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(map), count), QByteArray::fromHex("000103040506070809020c0d"));
    }

    void japanSwitch_data()
    {
        // The two-row Japan list changes with radio 7.8.13: before it, Japan Indoor is written as
        // 16, from it on as 2, and the outdoor label gains "(5GHz only)". Japan Outdoor is 17 in
        // both.
        QTest::addColumn<QByteArray>("radio");
        QTest::addColumn<int>("region");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("currentRow");
        QTest::addColumn<int>("indoorCode");
        const QStringList before{"Japan Indoor", "Japan Outdoor"};
        const QStringList from{"Japan Indoor", "Japan Outdoor (5GHz only)"};
        QTest::newRow("7.8.12, region 16") << version(7, 8, 12) << 16 << before << 0 << 16;
        // Region 2 on an older radio still opens on Japan Indoor, but reading the row back gives
        // 16, so the code is not simply returned unchanged.
        QTest::newRow("7.8.12, region 2") << version(7, 8, 12) << 2 << before << 0 << 16;
        QTest::newRow("7.8.12, region 17") << version(7, 8, 12) << 17 << before << 1 << 16;
        QTest::newRow("7.8.13, region 2") << version(7, 8, 13) << 2 << from << 0 << 2;
        QTest::newRow("7.8.13, region 17") << version(7, 8, 13) << 17 << from << 1 << 2;
        // Region 4 is neither of the two rows. No row is current and the getter gives -1 until one
        // is chosen.
        QTest::newRow("7.9.0, region 4") << version(7, 9, 0) << 4 << from << -1 << 2;
    }
    void japanSwitch()
    {
        QFETCH(QByteArray, radio);
        QFETCH(int, region);
        QFETCH(QStringList, items);
        QFETCH(int, currentRow);
        QFETCH(int, indoorCode);
        // The bytes are major, minor, build. The casts are needed because char may be signed and
        // braces do not allow a narrowing conversion.
        RadioVer v{quint8(radio[0]), quint8(radio[1]), quint8(radio[2])};
        vornaconfiguration dialog;
        dialog.setJapanSwitchComboBoxes(v, static_cast<signed char>(region));
        auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("vornaCountryComboBox"));
        QCOMPARE(itemsOf(combo), items);
        QCOMPARE(combo->currentIndex(), currentRow);
        // Row -1 must give -1, row 0 the indoor code of this radio version, row 1 always 17.
        QCOMPARE(int(dialog.getJapanSwitchFromComboBoxes(v)), currentRow < 0 ? -1 : currentRow == 0 ? indoorCode : 17);
        // Both rows are then chosen by hand, so each code is checked whatever the dialog opened
        // on, the case with no current row included.
        combo->setCurrentIndex(0);
        QCOMPARE(int(dialog.getJapanSwitchFromComboBoxes(v)), indoorCode);
        combo->setCurrentIndex(1);
        QCOMPARE(int(dialog.getJapanSwitchFromComboBoxes(v)), 17);
    }

    void apiRegionList_data()
    {
        // This list has codes of its own: USA is 10 here but 0 in the full list, and Europe is 13
        // here but 1 there. Reading a code with the wrong list would pick another country.
        QTest::addColumn<int>("region");
        QTest::addColumn<int>("index");
        QTest::newRow("USA") << 10 << 0;
        QTest::newRow("Europe") << 13 << 1;
        QTest::newRow("Canada") << 20 << 2;
        QTest::newRow("Japan indoors") << 16 << 3;
        QTest::newRow("Japan outdoors") << 17 << 4;
        QTest::newRow("Australia") << 18 << 5;
        QTest::newRow("region 5 has no item") << 5 << -1;
        QTest::newRow("unknown code 2") << 2 << -1;
        QTest::newRow("unknown code 21") << 21 << -1;
        QTest::newRow("negative code") << -3 << -1;
    }
    void apiRegionList()
    {
        QFETCH(int, region);
        QFETCH(int, index);
        apiconfiguration dialog;
        auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("apiCountryComboBox"));
        QCOMPARE(itemsOf(combo),
                 (QStringList{"USA", "Europe", "Canada", "Japan Indoors", "Japan Outdoors", "Australia"}));
        // Moves off the first row beforehand, so that USA and the unknown codes pass only if the
        // setter really moves or clears the selection.
        combo->setCurrentIndex(2);
        dialog.setApiRegionComboBoxes(static_cast<signed char>(region), 0);
        QCOMPARE(combo->currentIndex(), index);
        // With a row current the getter returns the code that was set; with none it returns -1,
        // which the window takes as nothing to send.
        QCOMPARE(int(dialog.getApiRegionFromComboBoxes()), index < 0 ? -1 : region);
    }

    void oldApiRegions_data()
    {
        // Four codes spread over two combo boxes. Japan appears once as a country and has the
        // codes 2 and 7, so the indoor box has to tell them apart; for Europe and USA it is hidden
        // and the group box shrinks from 90 to 60.
        QTest::addColumn<int>("region");
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("indoorShown");
        QTest::addColumn<int>("boxHeight");
        QTest::newRow("Japan indoor") << 2 << "Japan" << true << 90;
        QTest::newRow("Europe") << 3 << "Europe" << false << 60;
        QTest::newRow("USA") << 4 << "USA" << false << 60;
        QTest::newRow("Japan outdoor") << 7 << "Japan" << true << 90;
    }
    void oldApiRegions()
    {
        QFETCH(int, region);
        QFETCH(QString, country);
        QFETCH(bool, indoorShown);
        QFETCH(int, boxHeight);
        Configuration dialog;
        dialog.setRegionComboBoxes(static_cast<signed char>(region));
        QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("countryComboBox"))->currentText(), country);
        // isHidden() is used because the dialog itself is not shown here; isVisible() would be
        // false for every child.
        QCOMPARE(!dialog.findChild<QComboBox *>(QStringLiteral("indoorComboBox"))->isHidden(), indoorShown);
        QCOMPARE(dialog.findChild<QGroupBox *>(QStringLiteral("AreaGroupBox"))->height(), boxHeight);
        QCOMPARE(int(dialog.getRegionFromComboBoxes()), region);
        // Measured a second time because reading the region must not change the layout.
        QCOMPARE(dialog.findChild<QGroupBox *>(QStringLiteral("AreaGroupBox"))->height(), boxHeight);
    }

    // The name goes to the unit as at most ten bytes, cut at a character.
    void osdNameText_data()
    {
        // The limit is ten bytes of UTF-8. Six umlauts make 12 bytes, so five are kept. "a€€€€"
        // makes 1 + 4 * 3 = 13, so one euro sign goes and exactly 10 remain. "ab€€" makes 8 and is
        // padded with two zeros.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("ten ASCII characters") << "ABCDEFGHIJ" << QByteArray("ABCDEFGHIJ");
        QTest::newRow("short") << "Cam" << QByteArray("Cam");
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("six two-byte characters") << QString::fromUtf8("ÄÖÜäöü") << QByteArray("ÄÖÜäö");
        QTest::newRow("three-byte characters") << QString::fromUtf8("a€€€€") << QByteArray("a€€€");
        QTest::newRow("fits exactly") << QString::fromUtf8("ab€€") << QByteArray("ab€€");
    }
    void osdNameText()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, written);
        osdnamedialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("OSD Name Selection"));
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("TxOsdNameLineEdit"));
        // The field limits characters, not bytes. Ten characters can be well over ten bytes, so
        // the cut in getCurrentNameText() is needed as well.
        QCOMPARE(edit->maxLength(), 10);
        edit->setText(typed);
        char buffer[16];
        // The filler shows which bytes the dialog writes. The first ten must all be name or zero
        // padding, and the eleventh must still be 'x': no terminator is added, so a caller must
        // not treat a full name as a C string.
        memset(buffer, 'x', sizeof buffer);
        dialog.getCurrentNameText(buffer);
        QCOMPARE(QByteArray(buffer, 10), written.leftJustified(10, '\0'));
        QCOMPARE(buffer[10], 'x');
        char shown[] = "Cam-7";
        // Setting a name replaces the typed text completely.
        dialog.setCurrentNameText(shown);
        QCOMPARE(edit->text(), QStringLiteral("Cam-7"));
    }

    // ---- the settings-button pattern through the window

    void buttonRefuses_data()
    {
        // Both buttons run through the same three states, six rows in all. No unit and a radio
        // reporting 0.0.0 share one message; a unit that answers but whose item could not be read
        // gets the other.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("box");
        const QString cannot = QStringLiteral("Device Settings / Error - Cannot communicate with Vantrel device!");
        const QString notRead = QStringLiteral("Device Settings / Error - Could not read settings. Please try again");
        for (const char *button : {"region", "name"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, not connected").arg(button))) << button << "unplugged" << cannot;
            QTest::newRow(qPrintable(QStringLiteral("%1, radio 0.0.0").arg(button))) << button << "no radio" << cannot;
            QTest::newRow(qPrintable(QStringLiteral("%1, not read").arg(button))) << button << "not read" << notRead;
        }
    }
    void buttonRefuses()
    {
        QFETCH(QString, button);
        QFETCH(QString, state);
        QFETCH(QString, box);
        const bool region = button == QLatin1String("region");
        SettingsWindow w(4, state == QLatin1String("no radio") ? version(0, 0, 0) : version(7, 8, 13));
        // Refuses just the read behind the button under test: 0x57 for the region, 0x15A for the
        // name. It is set before the unit is on the bus, so even the first read fails.
        if (state == QLatin1String("not read"))
            w.radio->radio().refuse(region ? 0x57 : 0x15A, FakeRadio::Refusal::Nack);
        if (state != QLatin1String("unplugged")) {
            w.f.bus.addUnit(w.unit);
            // The side is the sign that the unit is known. plugIn() cannot be used, because these
            // states do not meet its conditions.
            QTRY_VERIFY_WITH_TIMEOUT(w.worker()->getDoskSide() != 0, kWaitMs);
        }
        ShowRecorder busy(w.f.window->sharedProgressDialog());
        region ? w.clickRegion() : w.clickName();
        // The prompter records the box without blocking, so it can be checked directly after the
        // click.
        QCOMPARE(w.boxes(), QStringList{box});
        QCOMPARE(w.f.prompter.shown.first().kind, Prompter::Kind::Warning);
        QVERIFY(busy.shown.isEmpty());
        QVERIFY(!w.f.statusPage().contains(QLatin1String("Device Settings - ")));
        // Gives the worker time to send a write that should not be there; checking at once could
        // pass merely because it had not gone out yet. 0x58 writes the region, 0x159 the name.
        QTest::qWait(100);
        QVERIFY(w.radioWrites(0x58).isEmpty());
        QVERIFY(w.radioWrites(0x159).isEmpty());
    }

    // Cancelling must leave no trace: no busy dialog, no status line, no box and no write. Region
    // 4 in technician mode opens the full region list.
    void cancelSendsNothing()
    {
        SettingsWindow w(4);
        QVERIFY(w.plugIn());
        w.enterTechnicianMode();
        ShowRecorder busy(w.f.window->sharedProgressDialog());
        auto region = ModalDialogWatch::next<vornaconfiguration>(
            [](vornaconfiguration *d) { QVERIFY(pressDialogButton(d, QStringLiteral("Cancel"))); });
        w.clickRegion();
        QVERIFY(region->handled());
        // The window must not keep a pointer to the region dialog once it has closed.
        QVERIFY(!w.f.window->vornaRegionDialog());
        auto name = ModalDialogWatch::next<osdnamedialog>(
            [](osdnamedialog *d) { QVERIFY(pressDialogButton(d, QStringLiteral("Cancel"))); });
        w.clickName();
        QVERIFY(name->handled());
        QVERIFY(busy.shown.isEmpty());
        // Holds because enterTechnicianMode() has already cleared the prompter's record of its own
        // entry dialog.
        QVERIFY(w.f.prompter.shown.isEmpty());
        QVERIFY(!w.f.statusPage().contains(QLatin1String("Device Settings - ")));
        QTest::qWait(100);
        QVERIFY(w.radioWrites(0x58).isEmpty());
        QVERIFY(w.radioWrites(0x159).isEmpty());
    }

    // The region dialog by radio version and technician mode, end to end:
    // the item chosen reaches the unit as API 0x58.
    void regionDialogEndToEnd_data()
    {
        // Two things choose the dialog. Without technician mode it is the two-row Japan list. With
        // it, radios from 7.7.0 on get the full list and older ones the API list; 7.7.0 and 7.6.9
        // stand on either side of that limit.
        QTest::addColumn<QByteArray>("radio");
        QTest::addColumn<bool>("technician");
        QTest::addColumn<int>("region");
        QTest::addColumn<QString>("dialogClass");
        QTest::addColumn<QStringList>("items");  // empty: the full list, not compared
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("choice");     // empty: OK without choosing
        QTest::addColumn<int>("written");        // -1: nothing sent
        const QStringList full;
        QTest::newRow("7.7.0 takes the full list") << version(7, 7, 0) << true << 4 << "vornaconfiguration" << full
                                                   << "Canada" << "Europe" << 1;
        QTest::newRow("7.6.9 takes the API list") << version(7, 6, 9) << true << 13 << "apiconfiguration" << full
                                                  << "Europe" << "Canada" << 20;
        QTest::newRow("7.8.12 indoor writes 16")
            << version(7, 8, 12) << false << 17 << "vornaconfiguration"
            << QStringList{"Japan Indoor", "Japan Outdoor"} << "Japan Outdoor" << "Japan Indoor" << 16;
        QTest::newRow("7.8.12 outdoor writes 17")
            << version(7, 8, 12) << false << 16 << "vornaconfiguration"
            << QStringList{"Japan Indoor", "Japan Outdoor"} << "Japan Indoor" << "Japan Outdoor" << 17;
        QTest::newRow("7.8.13 indoor writes 2")
            << version(7, 8, 13) << false << 17 << "vornaconfiguration"
            << QStringList{"Japan Indoor", "Japan Outdoor (5GHz only)"} << "Japan Outdoor (5GHz only)"
            << "Japan Indoor" << 2;
        QTest::newRow("7.8.13 outdoor writes 17")
            << version(7, 8, 13) << false << 2 << "vornaconfiguration"
            << QStringList{"Japan Indoor", "Japan Outdoor (5GHz only)"} << "Japan Indoor"
            << "Japan Outdoor (5GHz only)" << 17;
        // The full list writes 2 for Japan Indoor whatever the radio version, while the Japan list
        // on the same 7.8.12 writes 16.
        QTest::newRow("technician's Japan Indoor writes 2 on 7.8.12")
            << version(7, 8, 12) << true << 16 << "vornaconfiguration" << full << "" << "Japan Indoor" << 2;
        // Region 16 has no row in the full list, so the dialog opens with nothing current. OK then
        // yields -1, which must not reach the unit.
        QTest::newRow("OK on a region without an item sends nothing")
            << version(7, 8, 12) << true << 16 << "vornaconfiguration" << full << "" << "" << -1;
        QTest::newRow("OK on the API list without an item sends nothing")
            << version(7, 6, 9) << true << 5 << "apiconfiguration" << full << "" << "" << -1;
    }
    // Plugs in, opens the region dialog, picks an item and follows it down to the bytes the radio
    // received. Rows that expect -1 leave early, after checking that nothing happened.
    void regionDialogEndToEnd()
    {
        QFETCH(QByteArray, radio);
        QFETCH(bool, technician);
        QFETCH(int, region);
        QFETCH(QString, dialogClass);
        QFETCH(QStringList, items);
        QFETCH(QString, current);
        QFETCH(QString, choice);
        QFETCH(int, written);
        SettingsWindow w(static_cast<signed char>(region), radio);
        QVERIFY(w.plugIn());
        if (technician)
            w.enterTechnicianMode();
        ShowRecorder busy(w.f.window->sharedProgressDialog());
        QString shownClass, shownCurrent;
        QStringList shownItems;
        bool pointerSet = false;
        // Runs while the click is still inside the dialog. A failing QVERIFY here leaves just the
        // lambda, so the findings are stored in locals and compared after the click has returned.
        auto answer = ModalDialogWatch::next<QDialog>([&](QDialog *d) {
            shownClass = QString::fromLatin1(d->metaObject()->className());
            // Looked up by type alone, because the combo box has a different object name in each
            // of the two dialog classes.
            auto *combo = d->findChild<QComboBox *>();
            shownItems = itemsOf(combo);
            shownCurrent = combo->currentText();
            // Must be read while the dialog is open, since the pointer is cleared on closing. The
            // window offers it for the vornaconfiguration dialog but not for the API list.
            pointerSet = w.f.window->vornaRegionDialog() == d;
            // An empty choice presses OK on the row the dialog opened with, or on no row at all.
            if (!choice.isEmpty())
                combo->setCurrentIndex(combo->findText(choice));
            QVERIFY(pressDialogButton(d, QStringLiteral("OK")));
        });
        w.clickRegion();
        QVERIFY(answer->handled());
        QCOMPARE(shownClass, dialogClass);
        QCOMPARE(pointerSet, dialogClass == QLatin1String("vornaconfiguration"));
        QVERIFY(!w.f.window->vornaRegionDialog());
        if (!items.isEmpty())
            QCOMPARE(shownItems, items);
        QCOMPARE(shownCurrent, current);
        if (written < 0) {
            QVERIFY(busy.shown.isEmpty());
            QVERIFY(!w.f.statusPage().contains(kRegionLine));
            QTest::qWait(100);
            QVERIFY(w.radioWrites(0x58).isEmpty());
            QVERIFY(w.f.prompter.shown.isEmpty());
            return;
        }
        // One showing, without a cancel button and with a busy bar: the user cannot break off the
        // write once it has started.
        QCOMPARE(busy.shown.size(), 1);
        QCOMPARE(busy.shown.first().title, QStringLiteral("Device Settings"));
        QCOMPARE(busy.shown.first().label, QStringLiteral("Applying changes..."));
        QVERIFY(!busy.shown.first().cancelButton);
        QCOMPARE(busy.shown.first().maximum, 0);
        QVERIFY(w.f.statusPage().contains(kRegionLine));
        // The write goes through the worker's thread, so its result box comes later, while the
        // busy dialog and the status line are already there when the click returns.
        QTRY_VERIFY_WITH_TIMEOUT(!w.f.prompter.shown.isEmpty(), kWaitMs);
        QCOMPARE(w.boxes(), QStringList{QStringLiteral(
                                "Device Region Setting / Setting changed successfully. Your device will restart now.")});
        QVERIFY(!w.f.window->sharedProgressDialog()->isVisible());
        // A single write whose only parameter byte is the region code.
        QCOMPARE(w.radioWrites(0x58), QList<QByteArray>{QByteArray(1, char(written))});
    }

    // The OSD name the worker read is shown; the one typed goes to the unit.
    void osdNameEndToEnd_data()
    {
        // The name goes out with a closing zero. The length 11 takes in the literal's own
        // terminator: ten name bytes plus one. An empty name is sent as the two bytes ff 00 and
        // not as an empty parameter.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("ten ASCII characters") << "ABCDEFGHIJ" << QByteArray("ABCDEFGHIJ", 11);
        QTest::newRow("cut at a character") << QString::fromUtf8("ÄÖÜäöü") << QByteArray("ÄÖÜäö", 11);
        QTest::newRow("empty") << "" << QByteArray::fromHex("ff00");
    }
    void osdNameEndToEnd()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        SettingsWindow w;
        QVERIFY(w.plugIn());
        ShowRecorder busy(w.f.window->sharedProgressDialog());
        QString shown;
        auto answer = ModalDialogWatch::next<osdnamedialog>([&](osdnamedialog *d) {
            // The name on show is read before it is overwritten; it has to be the one the worker
            // got from the radio.
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("TxOsdNameLineEdit"));
            shown = edit->text();
            edit->setText(typed);
            // This dialog's button reads "Ok", the region dialogs' "OK", and each test asks for
            // the spelling of its dialog.
            QVERIFY(pressDialogButton(d, QStringLiteral("Ok")));
        });
        w.clickName();
        QVERIFY(answer->handled());
        QCOMPARE(shown, QStringLiteral("Cam-7"));
        QCOMPARE(busy.shown.size(), 1);
        QVERIFY(w.f.statusPage().contains(kNameLine));
        QTRY_VERIFY_WITH_TIMEOUT(!w.f.prompter.shown.isEmpty(), kWaitMs);
        QCOMPARE(w.boxes(), QStringList{QStringLiteral(
                                "Device TX OSD Name Setting / Setting changed successfully. Your device will restart now.")});
        QCOMPARE(w.radioWrites(0x159), QList<QByteArray>{sent});
    }

    // ---- warnings

    void regionWarning_data()
    {
        // A warning needs technician mode, a TX and a region that is not valid for the radio's
        // version. The first two rows use region 3, which is invalid, and drop one of the other
        // conditions each.
        QTest::addColumn<bool>("technician");
        QTest::addColumn<quint8>("side");
        QTest::addColumn<QByteArray>("radio");
        QTest::addColumn<int>("region");
        QTest::addColumn<bool>("warned");
        const QByteArray unii5 = version(7, 8, 13);
        QTest::newRow("technician mode off") << false << quint8(DOSK_SIDE_TX) << unii5 << 3 << false;
        QTest::newRow("an RX") << true << quint8(DOSK_SIDE_RX) << unii5 << 3 << false;
        for (int region : {3, 5, 6, 7, -1})
            QTest::newRow(qPrintable(QStringLiteral("7.7 or later, region %1").arg(region)))
                << true << quint8(DOSK_SIDE_TX) << unii5 << region << true;
        // Valid is not the same as listed: 20 raises no warning here although the full region list
        // has no item for it.
        for (int region : {0, 2, 20})
            QTest::newRow(qPrintable(QStringLiteral("7.7 or later, region %1 valid").arg(region)))
                << true << quint8(DOSK_SIDE_TX) << unii5 << region << false;
        // Older radios count by the API list's codes, so 13 is accepted and 1 is not, although 1
        // is Europe in the full list.
        QTest::newRow("older radio, region 13") << true << quint8(DOSK_SIDE_TX) << version(7, 6, 0) << 13 << false;
        QTest::newRow("older radio, region 1") << true << quint8(DOSK_SIDE_TX) << version(7, 6, 0) << 1 << true;
    }
    void regionWarning()
    {
        QFETCH(bool, technician);
        QFETCH(quint8, side);
        QFETCH(QByteArray, radio);
        QFETCH(int, region);
        QFETCH(bool, warned);
        SettingsWindow w(static_cast<signed char>(region), radio, side);
        QVERIFY(w.plugIn());
        if (technician)
            w.enterTechnicianMode();
        // The text already present shows that the function appends to its argument, and that it
        // leaves it untouched when there is nothing to warn of.
        QString warning = QStringLiteral("before. ");
        w.f.window->deviceInfoChanged_Region(warning);
        QCOMPARE(warning, warned ? QStringLiteral("before. The Region Setting is invalid! Please go to the Settings Tab "
                                                  "to select and set the Region. ")
                                 : QStringLiteral("before. "));
    }

    void rangeWarning_data()
    {
        // The same range can be right for one model and wrong for another: 400 warns on a 2541 but
        // not on a 2511, and a 2541 is content with 300.
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("warned");
        QTest::newRow("2541 at 400") << 2541 << 400 << true;
        QTest::newRow("2541 at 200") << 2541 << 200 << true;
        QTest::newRow("2597 at 200") << 2597 << 200 << true;
        QTest::newRow("2541 at 300") << 2541 << 300 << false;
        QTest::newRow("2511 at 400") << 2511 << 400 << false;
    }
    void rangeWarning()
    {
        QFETCH(int, model);
        QFETCH(int, range);
        QFETCH(bool, warned);
        SettingsWindow w(4, version(7, 8, 13), DOSK_SIDE_TX, model);
        // The range sits in the last two of 50 bytes, low byte first: 400 is 0x190, so byte 48 is
        // 0x90 and byte 49 is 0x01. It is stored before plugging in, so the first read already
        // returns it.
        QByteArray answer(50, '\0');
        answer[48] = char(range & 0xFF);
        answer[49] = char(range >> 8);
        w.radio->radio().setReadAnswer(0x14E, answer);
        QVERIFY(w.plugIn());
        short read = 0;
        // plugIn() does not wait for this item, so the test waits for the worker to hold the value
        // before it reports the range.
        QTRY_VERIFY_WITH_TIMEOUT(w.worker()->getMaxRange(&read) && read == range, kWaitMs);
        // However often it is reported: one box, the window's own.
        for (int i = 0; i < 3; ++i)
            w.f.window->deviceInfoChanged_Range();
        // Searches all descendants, so a second box made by a repeated report would be found. The
        // count is one in the rows without a warning too: there the box exists but stays hidden.
        const QList<QMessageBox *> boxes = w.f.window->findChildren<QMessageBox *>();
        QCOMPARE(boxes.size(), 1);
        QMessageBox *box = w.f.window->rangeWarningBox();
        QCOMPARE(boxes.first(), box);
        QCOMPARE(box->isVisible(), warned);
        QVERIFY(!box->isModal());
        QCOMPARE(box->windowTitle(), QStringLiteral("Radio Warning"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->text(), QStringLiteral("This Dosk's radio appears to be mismatched to the product model number "
                                             "and could be limiting its operating range.Please contact Vantrel "
                                             "support to verify the mismatch and arrange a repair."));
        // The warning is a box of the window and not one of the prompter's, so it does not block
        // the user.
        QVERIFY(w.f.prompter.shown.isEmpty());
    }

    // ---- analytics: the region button's event goes out before the dialog.
    void regionAnalytics_data()
    {
        // The label is the region's name, percent-encoded. It covers codes the dialog has no item
        // for: 16 is still reported as Japan Indoor on 7.8.13, while region 3 has no name and goes
        // out as NA.
        QTest::addColumn<bool>("consent");
        QTest::addColumn<QByteArray>("radio");
        QTest::addColumn<int>("region");
        QTest::addColumn<QByteArray>("label");
        QTest::newRow("7.7 or later, region 16") << true << version(7, 8, 13) << 16 << QByteArray("Japan%20Indoor");
        QTest::newRow("7.7 or later, region 3") << true << version(7, 8, 13) << 3 << QByteArray("NA");
        QTest::newRow("older radio, region 11") << true << version(7, 6, 0) << 11 << QByteArray("USA");
        QTest::newRow("without consent") << false << version(7, 8, 13) << 16 << QByteArray();
    }
    void regionAnalytics()
    {
        QFETCH(bool, consent);
        QFETCH(QByteArray, radio);
        QFETCH(int, region);
        QFETCH(QByteArray, label);
        // Stored before the window is built, so the window starts with this consent.
        setDoskSetting("EnableAnalytics", consent);
        SettingsWindow w(static_cast<signed char>(region), radio);
        QVERIFY(w.plugIn());
        w.enterTechnicianMode();
        // Drops what start-up and plugging in have sent, so that the hits counted below come from
        // the click.
        analytics.server.clearRequests();
        // Emptied so that the action seen in the dialog can only have been set by this click.
        w.f.window->analyticsClient()->eventInfo = analyticsEventInfo();
        QByteArray actionWhenShown;
        auto answer = ModalDialogWatch::next<QDialog>([&](QDialog *d) {
            // Taken while the dialog is still open, which proves the event was prepared before the
            // user answered.
            actionWhenShown = w.f.window->analyticsClient()->eventInfo.action;
            QVERIFY(pressDialogButton(d, QStringLiteral("Cancel")));
        });
        w.clickRegion();
        QVERIFY(answer->handled());
        // A lambda, so each round of the waiting macro counts the hits afresh.
        auto regionHits = [&] { return analytics.hits("ea=Edit%20Region"); };
        if (!consent) {
            // There is no event to wait for here, so the test allows a fixed time in which a wrong
            // hit could arrive.
            QTest::qWait(200);
            QVERIFY(regionHits().isEmpty());
            return;
        }
        // Sent before the dialog opened, whatever the user then chose.
        QCOMPARE(actionWhenShown, QByteArray("Edit Region"));
        QTRY_COMPARE_WITH_TIMEOUT(regionHits().size(), 1, kWaitMs);
        const QByteArray body = regionHits().first();
        QVERIFY2(body.contains("ec=Configuration"), body.constData());
        QVERIFY2(body.contains("el=" + label), body.constData());
    }
};

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstWindowSettings)
#include "tst_window_settings.moc"
