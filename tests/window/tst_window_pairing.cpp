// The Pairing tab on the real window: wired pairing driven by the worker's
// reports over a prepared list of units, unpairing, and the wireless pages.

#include "windowfixture.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

using namespace windowtest;

namespace {

constexpr int kTx = 2541;
constexpr int kRx = 2542;
const QString kStatusTitle = QStringLiteral("Wired Pairing Status");

ConnectedDevice unitEntry(int model, quint32 number, quint8 pairRequested = 0)
{
    ConnectedDevice d;
    d.modelInfo.model = model;
    d.modelInfo.serialNumber = quint32(model) * 100000u + number;
    d.pairRequested = pairRequested;
    return d;
}

} // namespace

class TstWindowPairing : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    DoskCommsThread *worker() { return f->window->commsWorker(); }
    QList<ConnectedDevice> &list() { return *worker()->connectedDevicesPtr; }
    int mode()
    {
        int m = -1;
        worker()->getWiredPairingMode(&m);
        return m;
    }
    int page() { return f->widget<QStackedWidget>("pairingStackedWidget")->currentIndex(); }
    QPushButton *button(const char *name) { return f->widget<QPushButton>(name); }
    bool tabsFromOneEnabled(bool enabled)
    {
        auto *tabs = f->widget<QTabWidget>("doskOptionsTabs");
        for (int t = 1; t < tabs->count(); ++t)
            if (tabs->isTabEnabled(t) != enabled)
                return false;
        return true;
    }
    const RecordingPrompter::Shown &lastBox() { return f->prompter.shown.last(); }

    // Scanning over a list of a TX and two RX units, the table drawn.
    void scanTxAndTwoRx()
    {
        list() = {unitEntry(kTx, 1), unitEntry(kRx, 2), unitEntry(kRx, 3)};
        button("wiredPairingModeButton_2")->click();
        f->window->wiredPairingStatus(-1, false, 0);
        QVERIFY(button("startWiredPairingButton")->isEnabled());
    }
    void startPairing()
    {
        scanTxAndTwoRx();
        button("startWiredPairingButton")->click();
        QCOMPARE(mode(), 2);
    }

private slots:
    void initTestCase()
    {
        prepareProcess();
        f.reset(new WindowFixture);
        f->build();
    }
    void cleanupTestCase() { f.reset(); }
    void init()
    {
        f->prompter.clear();
        f->prompter.answers.clear();
        f->widget<QTextBrowser>("debugOutputTextBrowser")->clear();
    }
    void cleanup()
    {
        f->window->wiredPairingDialog()->hide();
        f->window->sharedProgressDialog()->hide();
        worker()->setWiredPairingMode(0);
        list().clear();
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
        button(entry.constData())->setEnabled(true);
        button(entry.constData())->click();
        QCOMPARE(page(), 9);
        QCOMPARE(mode(), 1);
        QVERIFY(!f->widget<QLabel>("scanningConnectedDevicesLabel")->isHidden());
        QVERIFY(f->widget<QLabel>("pairingConnectedDevicesLabel")->isHidden());
        QVERIFY(!button("startWiredPairingButton")->isEnabled());
        QVERIFY(tabsFromOneEnabled(false));

        // Only the window's unit: one row, nothing to pair with.
        f->window->wiredPairingStatus(-1, false, 0);
        QCOMPARE(f->widget<QTableWidget>("connectedDevicesTableWidget")->rowCount(), 1);
        QVERIFY(!button("startWiredPairingButton")->isEnabled());

        button("cancelWiredPairingButton")->click();
        QCOMPARE(page(), 11);
        QCOMPARE(mode(), 0);
        QVERIFY(tabsFromOneEnabled(true));
        QVERIFY(!button("wiredPairingModeButton_2")->isEnabled());
        // The release report of the worker enables the buttons again.
        f->window->wiredPairingStatus(-1, false, 0);
        QVERIFY(button("wiredPairingModeButton_2")->isEnabled());
        QVERIFY(button("wiredPairingModeButton")->isEnabled());
        list().clear();
        f->window->wiredPairingStatus(-1, false, 0);
        QVERIFY(!button("wiredPairingModeButton_2")->isEnabled());
        QVERIFY(f->prompter.shown.isEmpty());
    }

    void tableRows()
    {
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
            QCOMPARE(rows.at(i).modelItem, table->item(i, 0));
            QVERIFY(rows.at(i).checkBox->isChecked());
            QVERIFY(!rows.at(i).progressBar->isTextVisible());
        }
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
        QTest::newRow("validation report") << QList<int>{kTx, kRx} << 1 << false;
    }
    void pairDevicesRule()
    {
        QFETCH(QList<int>, models);
        QFETCH(int, code);
        QFETCH(bool, enabled);
        for (int i = 0; i < models.size(); ++i)
            list().append(unitEntry(models.at(i), quint32(i + 1)));
        button("wiredPairingModeButton_2")->click();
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
        QCOMPARE(f->statusPage(), line);
    }

    void nothingSelected()
    {
        scanTxAndTwoRx();
        const auto &rows = f->window->wiredPairingTableRows();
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
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->labelText(), QStringLiteral("Canceling wired pairing...\nPlease wait..."));
            QVERIFY(f->statusPage().contains(QLatin1String("Wired Pairing: - Pairing Canceled")));
        }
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
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
    }

    void pairModePostsUnchecked()
    {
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
        emit f->widget<QLabel>("usbConnectAndPowerLabel_gen2")->linkActivated(QStringLiteral("#"));
        QVERIFY(gen2->isVisible());
        QVERIFY(!gen2->isModal());
        emit f->widget<QLabel>("usbConnectAndPowerLabel_gen3")->linkActivated(QStringLiteral("#"));
        QVERIFY(gen3->isVisible());
        gen2->hide();
        gen3->hide();

        button("unpairAllButton")->hide();
        emit f->widget<QLabel>("usbConnectAndPowerLabel_gen4")->linkActivated(QStringLiteral("#"));
        QCOMPARE(page(), 11);
        QVERIFY(!button("unpairAllButton")->isHidden());
        QVERIFY(f->prompter.shown.isEmpty());
    }
};

QTEST_MAIN(TstWindowPairing)
#include "tst_window_pairing.moc"
