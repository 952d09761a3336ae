// The Pairing tab on the real window: wired pairing driven by the worker's
// reports over a prepared list of units, unpairing, and the wireless pages;
// then wired pairing and unpairing end to end, with the real worker and a
// bus of several units.

#include "windowfixture.h"

#include "device/vornaglue.h"
#include "radio/vorna_glue.h"
#include "sim/simradiomodule.h"

#include <QSemaphore>

#include <vector>

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

using namespace windowtest;

namespace {

// The model numbers decide the side: entries with kTx act as the transmitter and those with kRx as
// receivers, both in the hand-made lists and on the simulated bus.
constexpr int kTx = 2541;
constexpr int kRx = 2542;
const QString kStatusTitle = QStringLiteral("Wired Pairing Status");

// Builds a list entry with a serial number that starts with its model, so units of different
// models never share one here: unitEntry(kRx, 2) gives 2542 * 100000 + 2 = 254200002, which fits a
// quint32. A number below 100000 keeps the model digits intact. pairRequested left at 0 means that
// the unit has not been chosen for pairing.
ConnectedDevice unitEntry(int model, quint32 number, quint8 pairRequested = 0)
{
    ConnectedDevice d;
    d.modelInfo.model = model;
    d.modelInfo.serialNumber = quint32(model) * 100000u + number;
    d.pairRequested = pairRequested;
    return d;
}

// An upper limit, not a delay: the waits that take it return as soon as their condition holds, so
// a large value costs time only when a test is going to fail.
constexpr int kWaitMs = 30000;

// The real window and worker with a Vorna TX (the main unit) and further RX
// units, each with a radio of its own; only the main unit is plugged in at
// first.
struct WiredWindow
{
    // The unit is shared because the bus and the radio module are handed the same object. The
    // radio is declared after it and so is destroyed before this struct lets go of the unit.
    struct Unit
    {
        std::shared_ptr<SimulatedUnit> unit;
        std::unique_ptr<SimRadioModule> radio;
    };
    WindowFixture f;
    std::vector<Unit> units;

    // Prepares the units and builds the window, but puts nothing on the bus. That is left to
    // plugIn(), so a test can still change a unit's behaviour before the window meets it.
    explicit WiredWindow(int rxUnits)
    {
        vorna_install_glue();
        // The bound is inclusive because rxUnits counts the units beyond the main one.
        // WiredWindow(2) makes three, numbered 42, 43 and 44, with the TX at index 0;
        // WiredWindow(0) makes the TX alone.
        for (int i = 0; i <= rxUnits; ++i) {
            auto u = std::make_shared<SimulatedUnit>(i == 0 ? kTx : kRx, quint32(42 + i));
            // The explicit length keeps the last byte, which is zero: built from the literal
            // alone, the array would end before it and hold two bytes.
            u->setXmegaVersion(QByteArray("\x02\x28\x00", 3));
            u->setBleVersion(QByteArray("\x01\x05", 2));
            auto radio = std::make_unique<SimRadioModule>(u);
            radio->radio().setRegion(4);
            radio->radio().setOsdName("Cam-7");
            radio->radio().side = i == 0 ? DOSK_SIDE_TX : DOSK_SIDE_RX;
            radio->radio().setReadAnswer(1002, QByteArray("\x07\x08\x0d", 3));
            units.push_back({u, std::move(radio)});
        }
        f.build();
    }
    ~WiredWindow()
    {
        // A worker still held in a unit would never stop.
        proceed.release(100);
        // The window goes while the units, their radios and both semaphores still exist, because
        // its worker may be using them until it stops. Clearing the units first would pull them
        // from under a running request.
        f.window.reset();
        units.clear();
        // The glue instance is global to the process, so it is cleared here and the next
        // WiredWindow installs its own.
        VornaGlue::setInstance(nullptr);
    }
    SimulatedUnit &unit(int i) { return *units.at(size_t(i)).unit; }
    DoskCommsThread *worker() { return f.window->commsWorker(); }

    // The main unit, then the others once the window lists the main unit
    // and shows its pairing page (the poll's model report picks the page).
    bool plugIn()
    {
        // The TX goes in alone so that it becomes the window's own unit and takes row 0. The tests
        // rely on this order when they address the RX units as rows 1 and 2. A timeout returns
        // false before any RX unit is added.
        f.bus.addUnit(units.front().unit);
        auto *stack = f.widget<QStackedWidget>("pairingStackedWidget");
        if (!QTest::qWaitFor(
                [&] { return worker()->getConnectedDevices().size() == 1 && stack->currentIndex() == 11; }, kWaitMs))
            return false;
        for (size_t i = 1; i < units.size(); ++i)
            f.bus.addUnit(units.at(i).unit);
        return true;
    }
    // Plugs the units in and enters wired pairing once the button allows it.
    bool enterWiredPairing()
    {
        if (!plugIn())
            return false;
        // click() on a disabled button does nothing and reports nothing, so the wait for the
        // enabled state is what makes the click below count. Without it a later wait for the table
        // would time out with no hint of the cause.
        auto *enter = f.widget<QPushButton>("wiredPairingModeButton_2");
        if (!QTest::qWaitFor([enter] { return enter->isEnabled(); }, kWaitMs))
            return false;
        enter->click();
        return true;
    }
    // Holds the worker inside a unit's 0x72 until released.
    void holdGetInfo(int i)
    {
        // The answer is taken before the handler is installed, so the held command still ends with
        // the unit's ordinary pairing info and the leg can go on normally afterwards.
        const QByteArray info = unit(i).pairingInfo();
        unit(i).setHandler(0x72, [this, info](quint8, const QByteArray &) {
            held.release();
            proceed.acquire();
            return SimulatedUnit::Reply{true, info};
        });
    }
    QSemaphore held;
    QSemaphore proceed;
};

} // namespace

// Two kinds of test share this class. The first use one window, kept in f for the whole run, and
// play the worker's part by filling its list and calling wiredPairingStatus() directly. The
// end-to-end tests drop f and build a WiredWindow each, where the reports come from the real
// worker. In those calls the first argument is a row of the list, or -1 for a report on the list
// as a whole.
class TstWindowPairing : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    DoskCommsThread *worker() { return f->window->commsWorker(); }
    // A reference to the worker's own list, not a copy, so assigning to it changes what the window
    // finds at the next report. The window does not redraw by itself: a wiredPairingStatus(-1,
    // false, 0) has to follow.
    QList<ConnectedDevice> &list() { return *worker()->connectedDevicesPtr; }
    int mode()
    {
        // Starts from a value that is no mode, so a call that leaves it unwritten fails the
        // comparison. In these tests 0 is idle, 1 is scanning and 2 is pairing.
        int m = -1;
        worker()->getWiredPairingMode(&m);
        return m;
    }
    int page() { return f->widget<QStackedWidget>("pairingStackedWidget")->currentIndex(); }
    QPushButton *button(const char *name) { return f->widget<QPushButton>(name); }
    // Starts at tab 1 because wired pairing locks the other tabs while tab 0 is left out of the
    // check. The answer is true only if the whole range agrees, so tabsFromOneEnabled(false) is
    // not the negation of tabsFromOneEnabled(true): with a mix of states both are false.
    bool tabsFromOneEnabled(bool enabled)
    {
        auto *tabs = f->widget<QTabWidget>("doskOptionsTabs");
        for (int t = 1; t < tabs->count(); ++t)
            if (tabs->isTabEnabled(t) != enabled)
                return false;
        return true;
    }
    // Needs at least one recorded box, since last() on an empty list is not allowed; callers
    // compare the count first. The reference points into the record, so it is read at once and not
    // kept across a further box.
    const RecordingPrompter::Shown &lastBox() { return f->prompter.shown.last(); }

    // Scanning over a list of a TX and two RX units, the table drawn.
    void scanTxAndTwoRx()
    {
        list() = {unitEntry(kTx, 1), unitEntry(kRx, 2), unitEntry(kRx, 3)};
        button("wiredPairingModeButton_2")->click();
        f->window->wiredPairingStatus(-1, false, 0);
        QVERIFY(button("startWiredPairingButton")->isEnabled());
    }
    // Starts with both RX rows still checked, as a freshly drawn table has them, so rows 1 and 2
    // are both part of the run.
    void startPairing()
    {
        scanTxAndTwoRx();
        button("startWiredPairingButton")->click();
        QCOMPARE(mode(), 2);
    }

private slots:
    void initTestCase()
    {
        // The process is prepared before the first fixture exists. The window is then built once
        // and reused, so each test has to leave it idle, which cleanup() sees to.
        prepareProcess();
        f.reset(new WindowFixture);
        f->build();
    }
    void cleanupTestCase() { f.reset(); }
    void init()
    {
        // The end-to-end tests leave f empty, and this function still runs before each one that
        // follows them. The same holds for cleanup().
        if (!f)
            return;
        // Tests count boxes from zero and compare the whole status text, so records of the
        // previous test must go. Answers are emptied too, because one that was queued but not used
        // would otherwise reply to a later question.
        f->prompter.clear();
        f->prompter.answers.clear();
        f->widget<QTextBrowser>("debugOutputTextBrowser")->clear();
    }
    void cleanup()
    {
        if (!f)
            return;
        f->window->wiredPairingDialog()->hide();
        f->window->sharedProgressDialog()->hide();
        // Puts the worker back to idle before its list is emptied, so the next test starts from
        // mode 0 with no entries, even if this one failed halfway through a run.
        worker()->setWiredPairingMode(0);
        list().clear();
        // A box that no test expected is recorded rather than shown, and turns into a failure here
        // even when the test itself looked at something else.
        QVERIFY(f->prompter.unexpected.isEmpty());
    }

    void enterAndLeave_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("4K page") << QByteArray("wiredPairingModeButton_2");
        QTest::newRow("generic page twin") << QByteArray("wiredPairingModeButton");
    }
    void enterAndLeave()
    {
        QFETCH(QByteArray, entry);
        list() = {unitEntry(kTx, 1)};
        // The entry button is enabled by hand because the list was filled without a report, and a
        // click on a disabled button would be lost.
        button(entry.constData())->setEnabled(true);
        button(entry.constData())->click();
        QCOMPARE(page(), 9);
        QCOMPARE(mode(), 1);
        // isHidden() reads the widget's own state. isVisible() would also need every ancestor to
        // be on screen, which is not what is being checked.
        QVERIFY(!f->widget<QLabel>("scanningConnectedDevicesLabel")->isHidden());
        QVERIFY(f->widget<QLabel>("pairingConnectedDevicesLabel")->isHidden());
        QVERIFY(!button("startWiredPairingButton")->isEnabled());
        QVERIFY(tabsFromOneEnabled(false));

        // Only the window's unit: one row, nothing to pair with.
        f->window->wiredPairingStatus(-1, false, 0);
        QCOMPARE(f->widget<QTableWidget>("connectedDevicesTableWidget")->rowCount(), 1);
        QVERIFY(!button("startWiredPairingButton")->isEnabled());

        button("cancelWiredPairingButton")->click();
        // Leaving goes to page 11 from either entry button, also from the generic page's twin; the
        // page one came from is not restored.
        QCOMPARE(page(), 11);
        QCOMPARE(mode(), 0);
        QVERIFY(tabsFromOneEnabled(true));
        // Cancelling sets the mode to 0 at once, but the units count as released only when the
        // worker reports again. Until then the entry button stays disabled, so pairing cannot be
        // entered again too early.
        QVERIFY(!button("wiredPairingModeButton_2")->isEnabled());
        // The release report of the worker enables the buttons again.
        f->window->wiredPairingStatus(-1, false, 0);
        QVERIFY(button("wiredPairingModeButton_2")->isEnabled());
        QVERIFY(button("wiredPairingModeButton")->isEnabled());
        // The same report gives the opposite result over an empty list: with one unit both entry
        // buttons were enabled, with none the button is disabled again.
        list().clear();
        f->window->wiredPairingStatus(-1, false, 0);
        QVERIFY(!button("wiredPairingModeButton_2")->isEnabled());
        QVERIFY(f->prompter.shown.isEmpty());
    }

    void tableRows()
    {
        // The two RX entries differ in pairRequested, 0 and 1, which is what separates their bars
        // below: row 1 starts at 0 and row 2 at 100.
        list() = {unitEntry(kTx, 1), unitEntry(kRx, 2, 0), unitEntry(kRx, 3, 1)};
        button("wiredPairingModeButton_2")->click();
        f->window->wiredPairingStatus(-1, false, 0);

        auto *table = f->widget<QTableWidget>("connectedDevicesTableWidget");
        QCOMPARE(table->rowCount(), 3);
        QVERIFY(table->isColumnHidden(2));
        const auto &rows = f->window->wiredPairingTableRows();
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QString name;
            CDosk::GetDoskModelNameFromModelId(list().at(i).modelInfo.model, name);
            QCOMPARE(table->item(i, 0)->text(), name);
            QCOMPARE(table->item(i, 1)->text(), QString::number(list().at(i).modelInfo.serialNumber));
            // Compares pointers: the row record must refer to the very item in the table, not to a
            // copy with the same text, or later changes made through the record would not show.
            QCOMPARE(rows.at(i).modelItem, table->item(i, 0));
            QVERIFY(rows.at(i).checkBox->isChecked());
            QVERIFY(!rows.at(i).progressBar->isTextVisible());
        }
        // Row 0 is the unit that the others are paired with. Its box is checked but locked, so the
        // user cannot leave it out, and its bar stands at 100 because it has no leg of its own.
        QVERIFY(!rows.at(0).checkBox->isEnabled());
        QCOMPARE(rows.at(0).progressBar->value(), 100);
        QVERIFY(!rows.at(0).progressBar->isEnabled());
        QVERIFY(rows.at(1).checkBox->isEnabled());
        QCOMPARE(rows.at(1).progressBar->value(), 0);
        QCOMPARE(rows.at(2).progressBar->value(), 100);
    }

    void pairDevicesRule_data()
    {
        QTest::addColumn<QList<int>>("models");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("TX then RX") << QList<int>{kTx, kRx} << 0 << true;
        QTest::newRow("TX alone") << QList<int>{kTx} << 0 << false;
        QTest::newRow("two RX") << QList<int>{kRx, kRx} << 0 << false;
        // Every unit is paired with row 0: an RX there would give RX-RX attempts.
        QTest::newRow("RX at row 0, TX after it") << QList<int>{kRx, kTx} << 0 << false;
        // Has the same units as the first row, which enables Start. Only the report's code
        // differs, so this shows that a non-zero code overrules an otherwise valid list.
        QTest::newRow("validation report") << QList<int>{kTx, kRx} << 1 << false;
    }
    void pairDevicesRule()
    {
        QFETCH(QList<int>, models);
        QFETCH(int, code);
        QFETCH(bool, enabled);
        // Numbers run from 1 in list order, so two RX units get different serial numbers,
        // 254200001 and 254200002, and are not mistaken for one unit.
        for (int i = 0; i < models.size(); ++i)
            list().append(unitEntry(models.at(i), quint32(i + 1)));
        button("wiredPairingModeButton_2")->click();
        // Serves the box that a non-zero code brings up. A row that shows no box leaves the answer
        // queued, and init() discards it before the next one.
        f->prompter.answers.enqueue(QMessageBox::Ok);
        f->window->wiredPairingStatus(-1, false, code);
        QCOMPARE(button("startWiredPairingButton")->isEnabled(), enabled);
    }

    void validationBoxes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        const QString remove = QStringLiteral("Please remove incompatible units and try again.");
        QTest::newRow("1") << 1
                           << "More than 4 RX units connected! \n You can only pair one TX unit with up to 4 RX "
                              "units. Please remove extra RX units and try again."
                           << "Wired Pairing: More than 4 RX units connected.\n";
        QTest::newRow("2") << 2
                           << "Multiple TX units connected! You can only pair one TX unit with up to 4 RX units. "
                              "Please remove extra TX units and try again."
                           << "Wired Pairing: Multiple TX units connected.\n";
        QTest::newRow("3") << 3 << "Range mismatch detected! You can only pair same range units. " + remove
                           << "Wired Pairing: Range mismatch detected.\n";
        QTest::newRow("4") << 4 << "Region mismatch detected! You can only pair same region units. " + remove
                           << "Wired Pairing: Region mismatch detected.\n";
        QTest::newRow("5") << 5
                           << "Incompatible radio software detected! Please update all devices to the latest "
                              "radio software and try again."
                           << "Wired Pairing: Wrong Radio software detected.\n";
        // Code 9 has no text of its own and stands for the values that fall through to the general
        // message.
        QTest::newRow("other") << 9 << "Unknown error. Please try again."
                               << "Wired Pairing: Unknown error.\n";
    }
    void validationBoxes()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, line);
        list() = {unitEntry(kTx, 1), unitEntry(kRx, 2)};
        button("wiredPairingModeButton_2")->click();
        f->window->wiredPairingStatus(-1, false, code);
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(lastBox().kind, Prompter::Kind::Information);
        QCOMPARE(lastBox().title, kStatusTitle);
        QCOMPARE(lastBox().text, text);
        // An exact comparison, not a search: the report adds this one line and entering the scan
        // adds none.
        QCOMPARE(f->statusPage(), line);
    }

    void nothingSelected()
    {
        scanTxAndTwoRx();
        const auto &rows = f->window->wiredPairingTableRows();
        // Row 0 stays checked because its box is locked, so the rule has to count the RX rows
        // alone; counting checked boxes would find one and start a run with nobody to pair.
        rows.at(1).checkBox->setChecked(false);
        rows.at(2).checkBox->setChecked(false);
        button("startWiredPairingButton")->click();
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(lastBox().text, QStringLiteral("Please select at least one RX unit for pairing."));
        QCOMPARE(mode(), 1);
        QVERIFY(!f->window->wiredPairingDialog()->isVisible());
    }

    void pairingSucceeds()
    {
        scanTxAndTwoRx();
        f->window->wiredPairingTableRows().at(2).checkBox->setChecked(false);
        button("startWiredPairingButton")->click();
        QCOMPARE(mode(), 2);
        // The check boxes reach the worker through its list: Start writes 1 for the checked row 1
        // and 0 for the unchecked row 2.
        QCOMPARE(list().at(1).pairRequested, quint8(1));
        QCOMPARE(list().at(2).pairRequested, quint8(0));
        QVERIFY(f->widget<QLabel>("scanningConnectedDevicesLabel")->isHidden());
        QVERIFY(!f->widget<QLabel>("pairingConnectedDevicesLabel")->isHidden());
        QVERIFY(f->statusPage().contains(QLatin1String("Wired Pairing: Pairing Process Started")));
        QProgressDialog *dialog = f->window->wiredPairingDialog();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->labelText(), QStringLiteral("Pairing devices..."));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Device Settings"));

        QProgressBar *bar = f->window->wiredPairingTableRows().at(1).progressBar;
        f->window->wiredPairingStatus(1, true, 0);
        // A maximum of 0, equal to the minimum, makes a QProgressBar show a moving busy bar. The
        // end of the leg puts the maximum back to 100 and fills it.
        QCOMPARE(bar->maximum(), 0);
        // A list report while pairing changes no row.
        f->window->wiredPairingStatus(-1, false, 0);
        QCOMPARE(f->window->wiredPairingTableRows().at(1).progressBar, bar);
        QCOMPARE(bar->maximum(), 0);
        f->window->wiredPairingStatus(1, false, 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 100);
        // An index beyond the list is ignored.
        f->window->wiredPairingStatus(3, false, 6);
        QVERIFY(f->prompter.shown.isEmpty());

        // Row 0 has no leg, so a report on it stands for the end of the whole run. Success returns
        // to scanning, mode 1 on page 9, so that further units can be paired without entering
        // again.
        f->window->wiredPairingStatus(0, false, 0);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(mode(), 1);
        QCOMPARE(page(), 9);
        QVERIFY(!f->widget<QLabel>("scanningConnectedDevicesLabel")->isHidden());
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(lastBox().text, QStringLiteral("Pairing Complete."));
        QVERIFY(f->statusPage().contains(QLatin1String("Wired Pairing: Pairing Process Succeeded")));
    }

    void pairingEndsInFailure_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("box");
        QTest::newRow("cancelled") << true << 6 << "Pairing Failed. Please try again.";
        QTest::newRow("failed") << false << 6 << "Pairing Failed. Please try again.";
        // The same code means different things by row: with -1, code 3 is the range mismatch of
        // the validation boxes, while on a pairing row it has no text of its own and gives the
        // general error.
        QTest::newRow("unknown code") << false << 3 << "Unknown error. Please try again.";
    }
    void pairingEndsInFailure()
    {
        QFETCH(bool, cancel);
        QFETCH(int, code);
        QFETCH(QString, box);
        startPairing();
        QProgressDialog *dialog = f->window->wiredPairingDialog();
        if (cancel) {
            emit dialog->canceled(); // what its Cancel button does
            // A QProgressDialog hides itself when cancelled. Here it has to stay up with a new
            // text, because the worker is still finishing its leg and the run ends only with the
            // report below.
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->labelText(), QStringLiteral("Canceling wired pairing...\nPlease wait..."));
            QVERIFY(f->statusPage().contains(QLatin1String("Wired Pairing: - Pairing Canceled")));
        }
        // A failure on one row ends the run for all: row 2 never gets a report. Unlike success,
        // this leaves wired pairing altogether, with mode 0, page 11 and the tabs unlocked.
        f->window->wiredPairingStatus(1, false, code);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(lastBox().title, kStatusTitle);
        QCOMPARE(lastBox().text, box);
        QVERIFY(f->statusPage().contains(QLatin1String("Wired Pairing: Pairing Process Failed")));
        QCOMPARE(page(), 11);
        QCOMPARE(mode(), 0);
        QVERIFY(tabsFromOneEnabled(true));
    }

    void unpairAllDeclined_data()
    {
        QTest::addColumn<QByteArray>("buttonName");
        QTest::addColumn<int>("answer");
        // Two buttons times three answers give six rows. Anything other than Yes must count as a
        // refusal, including Escape and a box closed without a button.
        for (const char *name : {"unpairAllButton", "unpairAllButton_ThirdGen"}) {
            QTest::newRow(QByteArray(name).append(" no").constData()) << QByteArray(name) << int(QMessageBox::No);
            QTest::newRow(QByteArray(name).append(" escape").constData())
                << QByteArray(name) << int(QMessageBox::Escape);
            QTest::newRow(QByteArray(name).append(" closed").constData())
                << QByteArray(name) << int(QMessageBox::NoButton);
        }
    }
    void unpairAllDeclined()
    {
        QFETCH(QByteArray, buttonName);
        QFETCH(int, answer);
        // Queued before the click, since the question is asked and answered while click() is still
        // running.
        f->prompter.answers.enqueue(QMessageBox::StandardButton(answer));
        button(buttonName.constData())->click();
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(lastBox().kind, Prompter::Kind::Question);
        QCOMPARE(lastBox().title, QStringLiteral("Unpair All"));
        QCOMPARE(lastBox().text, QStringLiteral("Are you sure you want to unpair your device?"));
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
        QVERIFY(f->statusPage().isEmpty());
    }

    void unpairAllAccepted_data()
    {
        QTest::addColumn<QByteArray>("buttonName");
        QTest::newRow("4K page") << QByteArray("unpairAllButton");
        QTest::newRow("generic page, text command") << QByteArray("unpairAllButton_ThirdGen");
    }
    void unpairAllAccepted()
    {
        QFETCH(QByteArray, buttonName);
        f->prompter.answers.enqueue(QMessageBox::Yes);
        button(buttonName.constData())->click();
        QProgressDialog *busy = f->window->sharedProgressDialog();
        // The busy dialog comes up as soon as the request is made, before any answer. This test
        // does not wait for one; cleanup() hides the dialog.
        QVERIFY(busy->isVisible());
        QCOMPARE(busy->labelText(), QStringLiteral("Unpairing Device..."));
        QCOMPARE(busy->windowTitle(), QStringLiteral("Device Settings"));
        QVERIFY(f->statusPage().contains(QLatin1String("Device Settings - Unpairing device from all paired devices.")));
    }

    void wirelessButtonsWithoutUnit_data()
    {
        QTest::addColumn<QByteArray>("buttonName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        QTest::newRow("start pair mode") << QByteArray("pairingStartRegistrationBtn") << "Start Pair Mode"
                                         << "Start Pair Mode - Action request failed : no comms with Vantrel device.\n";
        for (const char *name : {"pairingScanForTxBtn", "pairingScanForTx2KBtn"})
            QTest::newRow(name) << QByteArray(name) << "Scan for TX"
                                << "Scan for TX - Action request failed : no comms with Vantrel device.\n";
        for (const char *name : {"pairingSelectTxBtn", "pairingSelectTx2KBtn"})
            QTest::newRow(name) << QByteArray(name) << "Select TX for Pairing"
                                << "Select TX for Pairing - Action request failed : no comms with Vantrel device.\n";
    }
    void wirelessButtonsWithoutUnit()
    {
        QFETCH(QByteArray, buttonName);
        QFETCH(QString, title);
        QFETCH(QString, line);
        button(buttonName.constData())->click();
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(lastBox().kind, Prompter::Kind::Warning);
        QCOMPARE(lastBox().title, title);
        QCOMPARE(lastBox().text, QStringLiteral("Error - Cannot communicate with Vantrel device!"));
        QCOMPARE(f->statusPage(), line);
        // The check for a unit comes before the busy dialog is shown; otherwise it would stay up,
        // waiting for a reply that cannot come.
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
    }

    void pairModePostsUnchecked()
    {
        // Unlike the wireless buttons above, this one does not look for a unit first, so without
        // one it gives neither a warning nor a status line.
        button("pairModeButton")->click();
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
        QVERIFY(f->prompter.shown.isEmpty());
        QVERIFY(f->statusPage().isEmpty());
    }

    void pageLinks()
    {
        button("cancelWirelessPairingButton")->click();
        QCOMPARE(page(), 8);

        auto *gen2 = f->window->findChild<QDialog *>(QStringLiteral("gen2PairInstructionsDialog"));
        auto *gen3 = f->window->findChild<QDialog *>(QStringLiteral("gen3PairInstructionsDialog"));
        QVERIFY(gen2 && gen3);
        // Emitting the signal stands in for the user's click on the link. The instructions are not
        // modal, so they can stay open while the user works in the window.
        emit f->widget<QLabel>("usbConnectAndPowerLabel_gen2")->linkActivated(QStringLiteral("#"));
        QVERIFY(gen2->isVisible());
        QVERIFY(!gen2->isModal());
        emit f->widget<QLabel>("usbConnectAndPowerLabel_gen3")->linkActivated(QStringLiteral("#"));
        QVERIFY(gen3->isVisible());
        gen2->hide();
        gen3->hide();

        // Hidden on purpose, so that finding it shown afterwards proves that the link reveals it
        // and that it was not simply visible all along.
        button("unpairAllButton")->hide();
        emit f->widget<QLabel>("usbConnectAndPowerLabel_gen4")->linkActivated(QStringLiteral("#"));
        QCOMPARE(page(), 11);
        QVERIFY(!button("unpairAllButton")->isHidden());
        QVERIFY(f->prompter.shown.isEmpty());
    }

    // ---- end to end: the real worker and a bus of three units. The shared
    // window steps aside first (one worker at a time), so these come last.

    void wiredPairingEndToEnd()
    {
        // Qt Test runs the slots in the order of their declaration. From here on f is empty, so a
        // test that uses the shared window must stay above this one or it would follow a null
        // pointer.
        f.reset();
        WiredWindow w(2);
        QVERIFY(w.enterWiredPairing());
        auto *stack = w.f.widget<QStackedWidget>("pairingStackedWidget");
        QCOMPARE(stack->currentIndex(), 9);
        QVERIFY(!w.f.widget<QLabel>("scanningConnectedDevicesLabel")->isHidden());
        auto *tabs = w.f.widget<QTabWidget>("doskOptionsTabs");
        for (int t = 1; t < tabs->count(); ++t)
            QVERIFY(!tabs->isTabEnabled(t));

        // The scan lists the RX units after the TX.
        auto *table = w.f.widget<QTableWidget>("connectedDevicesTableWidget");
        auto *start = w.f.widget<QPushButton>("startWiredPairingButton");
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 3, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), kWaitMs);
        // The scan keeps a handle open on each of the three units. Leaving wired pairing has to
        // bring this down to one, the main unit's.
        QCOMPARE(w.f.bus.openHandleCount(), 3);
        QVERIFY(table->isColumnHidden(2));
        for (int i = 0; i < 3; ++i) {
            QString name;
            CDosk::GetDoskModelNameFromModelId(i == 0 ? kTx : kRx, name);
            QCOMPARE(table->item(i, 0)->text(), name);
            QCOMPARE(table->item(i, 1)->text(), QString::number(w.unit(i).serialNumber()));
        }
        const auto &rows = w.f.window->wiredPairingTableRows();
        QVERIFY(rows.at(0).checkBox->isChecked() && !rows.at(0).checkBox->isEnabled());
        QCOMPARE(rows.at(0).progressBar->value(), 100);
        QVERIFY(!rows.at(0).progressBar->isEnabled());
        for (int i = 1; i < 3; ++i)
            QVERIFY(rows.at(i).checkBox->isChecked() && rows.at(i).checkBox->isEnabled());

        // Pairing: row 1's bar busy while its first leg runs.
        w.holdGetInfo(1);
        start->click();
        QProgressDialog *dialog = w.f.window->wiredPairingDialog();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->labelText(), QStringLiteral("Pairing devices..."));
        // This blocks the test's thread without handling events, so the worker must reach the
        // command without help from the window. Its reports wait in the queue meanwhile, which is
        // why the bar is polled on the next line and not compared once.
        QVERIFY(w.held.tryAcquire(1, kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(w.f.window->wiredPairingTableRows().at(1).progressBar->maximum(), 0, kWaitMs);
        QProgressBar *bar = w.f.window->wiredPairingTableRows().at(1).progressBar;
        // A list report while pairing changes no row.
        w.f.window->wiredPairingStatus(-1, false, 0);
        QCOMPARE(w.f.window->wiredPairingTableRows().at(1).progressBar, bar);
        QCOMPARE(bar->maximum(), 0);
        // The handler is removed before the permit is given. In the opposite order a further 0x72
        // could enter it and block again, with no permit left to free it.
        w.unit(1).setHandler(0x72, nullptr);
        w.proceed.release();

        QTRY_VERIFY_WITH_TIMEOUT(!w.f.prompter.shown.isEmpty(), kWaitMs);
        QCOMPARE(w.f.prompter.shown.last().text, QStringLiteral("Pairing Complete."));
        QVERIFY(w.f.statusPage().contains(QLatin1String("Wired Pairing: Pairing Process Succeeded\n")));
        QVERIFY(!dialog->isVisible());
        for (int i = 1; i < 3; ++i) {
            QCOMPARE(w.f.window->wiredPairingTableRows().at(i).progressBar->maximum(), 100);
            QCOMPARE(w.f.window->wiredPairingTableRows().at(i).progressBar->value(), 100);
            // One 0x79 per RX unit shows that each was paired once, without a repeat.
            QCOMPARE(w.unit(i).commandIds().count(0x79), 1);
        }
        // The scan resumes.
        int mode = -1;
        QVERIFY(w.worker()->getWiredPairingMode(&mode));
        QCOMPARE(mode, 1);
        QCOMPARE(stack->currentIndex(), 9);

        // "<< Back" releases the units.
        w.f.widget<QPushButton>("cancelWiredPairingButton")->click();
        QCOMPARE(stack->currentIndex(), 11);
        for (int t = 1; t < tabs->count(); ++t)
            QVERIFY(tabs->isTabEnabled(t));
        // The worker closes the handles in its own time after the click, so this waits, while the
        // page and tabs above change at once.
        QTRY_COMPARE_WITH_TIMEOUT(w.f.bus.openHandleCount(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(w.worker()->getConnectedDevices().size(), 1, kWaitMs);
        QVERIFY(w.f.prompter.unexpected.isEmpty());
    }

    // Cancel during a leg: the cancelling dialog, then the failure box and
    // the idle state, the units released.
    void wiredPairingCancelledEndToEnd()
    {
        f.reset();
        WiredWindow w(2);
        QVERIFY(w.enterWiredPairing());
        auto *start = w.f.widget<QPushButton>("startWiredPairingButton");
        QTRY_COMPARE_WITH_TIMEOUT(w.f.window->wiredPairingTableRows().size(), 3, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), kWaitMs);
        w.holdGetInfo(1);
        start->click();
        QVERIFY(w.held.tryAcquire(1, kWaitMs));
        QProgressDialog *dialog = w.f.window->wiredPairingDialog();
        // The worker is known to be inside row 1's command here, so the cancel falls in the middle
        // of a leg on every run and does not depend on timing.
        emit dialog->canceled();
        QCOMPARE(dialog->labelText(), QStringLiteral("Canceling wired pairing...\nPlease wait..."));
        w.unit(1).setHandler(0x72, nullptr);
        w.proceed.release();

        QTRY_VERIFY_WITH_TIMEOUT(!w.f.prompter.shown.isEmpty(), kWaitMs);
        QCOMPARE(w.f.prompter.shown.last().text, QStringLiteral("Pairing Failed. Please try again."));
        QVERIFY(!dialog->isVisible());
        QCOMPARE(w.f.widget<QStackedWidget>("pairingStackedWidget")->currentIndex(), 11);
        // Row 2 was never attempted.
        QVERIFY(!w.unit(2).commandIds().contains(0x72));
        // Together with the check on row 2, this shows that the cancelled leg is not tried again
        // once the worker is let go.
        QCOMPARE(w.unit(1).commandIds().count(0x72), 1);
        QTRY_COMPARE_WITH_TIMEOUT(w.f.bus.openHandleCount(), 1, kWaitMs);
        int mode = -1;
        QVERIFY(w.worker()->getWiredPairingMode(&mode));
        QCOMPARE(mode, 0);
        QCOMPARE(w.f.prompter.shown.size(), 1);
    }

    // Unpair All with a unit: 0x78 reaches it, and its answer decides the
    // Status line or the warning.
    void unpairAllEndToEnd_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered") << true;
        QTest::newRow("reply dropped") << false;
    }
    void unpairAllEndToEnd()
    {
        QFETCH(bool, answered);
        f.reset();
        WiredWindow w(0);
        QVERIFY(w.plugIn());
        // The command still arrives and is recorded, but its reply is lost each time, so repeated
        // attempts cannot succeed either. That is why the wait for 0x78 below holds for both rows.
        if (!answered)
            w.unit(0).addFault(Fault::DropReply, kFaultForever, 0x78);
        w.f.prompter.answers.enqueue(QMessageBox::Yes);
        w.f.widget<QPushButton>("unpairAllButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.unit(0).commandIds().contains(0x78), kWaitMs);
        const QString line = answered ? QStringLiteral("Device Pairing Setting - Unpair succeeded.\n")
                                      : QStringLiteral("Device Pairing Setting - Failed to unpair device.\n");
        QTRY_VERIFY_WITH_TIMEOUT(w.f.statusPage().contains(line), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w.f.window->sharedProgressDialog()->isVisible(), kWaitMs);
        if (answered) {
            QCOMPARE(w.f.prompter.shown.size(), 1); // the question alone
        } else {
            // The question comes first and the warning after it, so the last box is the one to
            // read.
            QCOMPARE(w.f.prompter.shown.size(), 2);
            QCOMPARE(w.f.prompter.shown.last().kind, Prompter::Kind::Warning);
            QCOMPARE(w.f.prompter.shown.last().title, QStringLiteral("Device Pairing Setting"));
            QCOMPARE(w.f.prompter.shown.last().text, QStringLiteral("Error - Failed to unpair device!"));
        }
    }

    // The wireless requests with a unit: Start Pair Mode's busy dialog and
    // its command at the unit, and page 8's Unpair All as the console's
    // "apicmd 170", a read of radio API 170.
    void wirelessRequestsEndToEnd()
    {
        f.reset();
        WiredWindow w(0);
        QVERIFY(w.plugIn());
        QProgressDialog *busy = w.f.window->sharedProgressDialog();
        w.f.widget<QPushButton>("pairingStartRegistrationBtn")->click();
        QVERIFY(busy->isVisible());
        QCOMPARE(busy->labelText(), QStringLiteral("Sending 'Start Pair Mode' command..."));
        QTRY_VERIFY_WITH_TIMEOUT(w.unit(0).commandIds().contains(0x2A), kWaitMs);
        // Both requests use the same busy dialog. Waiting for it to close makes sure that seeing
        // it again below is the work of the second one.
        QTRY_VERIFY_WITH_TIMEOUT(!busy->isVisible(), kWaitMs);

        // Looks in the radio's own record, not the unit's command list, since this request is
        // meant for the radio behind the unit.
        auto radioReads170 = [&] {
            for (const FakeRadio::Received &r : w.units.front().radio->radio().commands())
                if (r.id == 170)
                    return true;
            return false;
        };
        // Checked before the click as well, so that a read found later was caused by the button
        // and not by the window's earlier polling.
        QVERIFY(!radioReads170());
        w.f.prompter.answers.enqueue(QMessageBox::Yes);
        w.f.widget<QPushButton>("unpairAllButton_ThirdGen")->click();
        QVERIFY(busy->isVisible());
        QCOMPARE(busy->labelText(), QStringLiteral("Unpairing Device..."));
        QTRY_VERIFY_WITH_TIMEOUT(radioReads170(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!busy->isVisible(), kWaitMs);
        QVERIFY(w.f.prompter.unexpected.isEmpty());
    }
};

QTEST_MAIN(TstWindowPairing)
#include "tst_window_pairing.moc"
