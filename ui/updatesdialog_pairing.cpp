// The Pairing tab: wired pairing of several units, unpairing, and the
// wireless pairing pages of other generations.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "app/brand.h"
#include "catalogue/cdosk.h"
#include "device/doskcommsthread.h"
#include "ui/gen2pairinstructionsdialog.h"
#include "ui/gen3pairinstructionsdialog.h"
#include "ui/prompter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Pages of pairingStackedWidget this file shows.
constexpr int kGenericNewGenPage = 8;
// These page numbers are positions in pairingStackedWidget and go straight to setCurrentIndex(),
// so adding or moving a page in the form ahead of them means changing them here too.
constexpr int kWiredPairingPage = 9;
constexpr int kWirelessNewGenPage = 10;
// Both leaving wired pairing and the gen4 link lead to this page.
constexpr int kGenericDosk4KPage = 11;

constexpr int kWiredCellMargin = 4;
// Used both to fill the region cell and to hide the column, so the two stay in agreement if the
// layout moves.
constexpr int kRegionColumn = 2;

// The worker's wired-pairing modes.
constexpr int kModeOff = 0;
// In this mode reports rebuild the table and decide whether pairing may start.
constexpr int kModeScan = 1;
// In this mode reports move the bars and announce the end of the pairing, and the table is left as
// it is.
constexpr int kModePair = 2;

// Read as a failed pairing only in kModePair. In kModeScan the same number falls to the default
// text of validationText().
constexpr int kPairingFailedCode = 6;

// Centres inner in a plain holder with the table's cell margins.
QWidget *cellHolder(QWidget *inner)
{
    // The holder owns inner, and the table owns the holder once it is set as a cell widget, so
    // removing a row also destroys the check box or bar in it. Nothing else has to delete them.
    auto *holder = new QWidget;
    inner->setParent(holder);
    auto *layout = new QHBoxLayout(holder);
    layout->addWidget(inner);
    layout->setAlignment(Qt::AlignCenter);
    layout->setContentsMargins(kWiredCellMargin, kWiredCellMargin, kWiredCellMargin, kWiredCellMargin);
    return holder;
}

// The two texts go different ways: box is passed through tr() and shown to the user, statusLine is
// written untranslated to the debug output. Both point to string literals, so returning the struct
// by value is enough.
struct ValidationText {
    const char *box;
    const char *statusLine;
};

// Gives the texts for an error reported while scanning. Zero means no error and is filtered out by
// the caller, since it would otherwise get the "Unknown error" texts here.
ValidationText validationText(int code)
{
    switch (code) {
    case 1:
        return {"More than 4 RX units connected! \n You can only pair one TX unit with up to 4 RX units. "
                "Please remove extra RX units and try again.",
                "Wired Pairing: More than 4 RX units connected.\n"};
    case 2:
        return {"Multiple TX units connected! You can only pair one TX unit with up to 4 RX units. "
                "Please remove extra TX units and try again.",
                "Wired Pairing: Multiple TX units connected.\n"};
    case 3:
        return {"Range mismatch detected! You can only pair same range units. "
                "Please remove incompatible units and try again.",
                "Wired Pairing: Range mismatch detected.\n"};
    case 4:
        return {"Region mismatch detected! You can only pair same region units. "
                "Please remove incompatible units and try again.",
                "Wired Pairing: Region mismatch detected.\n"};
    case 5:
        return {"Incompatible radio software detected! Please update all devices to the latest radio "
                "software and try again.",
                "Wired Pairing: Wrong Radio software detected.\n"};
    default:
        return {"Unknown error. Please try again.", "Wired Pairing: Unknown error.\n"};
    }
}

} // namespace

// ---- the table

void updatesdialog::initWiredPairingTableCheckBox(int row, int column, QCheckBox **box)
{
    // A box starts disabled and unticked. updateConnectedDevicesDisplay() then ticks each row and
    // enables the box only where the user has a choice.
    auto *check = new QCheckBox;
    check->setEnabled(false);
    check->setChecked(false);
    ui->connectedDevicesTableWidget->setCellWidget(row, column, cellHolder(check));
    *box = check;
}

void updatesdialog::initWiredPairingTableProgressBar(int row, int column, QProgressBar **bar)
{
    // The normal range is 0 to 100. wiredPairingStatus() sets the maximum to 0 while a unit is
    // being paired, which turns the bar into a busy animation, and puts 100 back afterwards.
    auto *progress = new QProgressBar;
    progress->setRange(0, 100);
    progress->setValue(0);
    ui->connectedDevicesTableWidget->setCellWidget(row, column, cellHolder(progress));
    *bar = progress;
}

// Rebuilds the table from the given list and returns whether it holds a TX unit. Row i,
// wiredPairingRows[i] and entry i of the list describe the same unit; the start handler and
// wiredPairingStatus() index by that rule, so rows must not be sorted or skipped.
bool updatesdialog::updateConnectedDevicesDisplay(QList<ConnectedDevice> ConnectedDeviceList)
{
    QTableWidget *table = ui->connectedDevicesTableWidget;
    // Emptying the table destroys the items and cell widgets that wiredPairingRows points to, so
    // the pointers are dropped in the same step, before new rows are built.
    table->clearContents();
    table->setRowCount(0);
    wiredPairingRows.clear();
    bool hasTx = false;

    for (int i = 0; i < ConnectedDeviceList.size(); ++i) {
        const ConnectedDevice &device = ConnectedDeviceList.at(i);
        QString modelText;
        CDosk::GetDoskModelNameFromModelId(device.modelInfo.model, modelText);
        QString regionText;
        CDosk::GetDoskRegionNameFromRegionId(device.region, regionText, device.radioVersion);

        WiredPairingRow row;
        row.modelItem = new QTableWidgetItem(modelText);
        row.serialItem = new QTableWidgetItem(QString::number(device.modelInfo.serialNumber));
        row.regionItem = new QTableWidgetItem(regionText);
        for (QTableWidgetItem *item : {row.modelItem, row.serialItem, row.regionItem})
            item->setTextAlignment(Qt::AlignCenter);
        table->insertRow(i);
        table->setItem(i, 0, row.modelItem);
        table->setItem(i, 1, row.serialItem);
        table->setItem(i, kRegionColumn, row.regionItem);
        initWiredPairingTableCheckBox(i, 3, &row.checkBox);
        initWiredPairingTableProgressBar(i, 4, &row.progressBar);

        row.checkBox->setChecked(true);
        // The box of a TX row keeps the disabled state it was created with, so it shows a tick
        // that can't be removed.
        if (getSide(device.modelInfo.model) == DOSK_SIDE_TX) {
            // The partner of every pairing: always part of it, nothing to untick.
            row.progressBar->setValue(100);
            row.progressBar->setEnabled(false);
            hasTx = true;
        } else {
            row.checkBox->setEnabled(true);
            // A unit already marked for pairing gets a full bar, so the mark is visible again
            // after a rebuild.
            row.progressBar->setValue(device.pairRequested ? 100 : 0);
        }
        row.progressBar->setTextVisible(false);
        wiredPairingRows.append(row);
    }

    // The column is hidden and not removed, so the fixed column numbers 3 and 4 used above stay
    // right for these models too.
    if (isVornaModel(worker->getDoskModelInfo().model))
        table->setColumnHidden(kRegionColumn, true);
    table->resizeColumnToContents(0);
    return hasTx;
}

// ---- entering, leaving and the worker's reports

int updatesdialog::currentWiredPairingMode()
{
    // The worker answers through the pointer. Starting from kModeOff means that an answer left
    // unwritten reads as "not pairing".
    int mode = kModeOff;
    worker->getWiredPairingMode(&mode);
    return mode;
}

// Both buttons open the same wired pairing page, so they are switched together.
void updatesdialog::setWiredPairingButtonsEnabled(bool enabled)
{
    ui->wiredPairingModeButton->setEnabled(enabled);
    ui->wiredPairingModeButton_2->setEnabled(enabled);
}

void updatesdialog::showWiredPairingBox(const QString &text)
{
    Prompter::instance().message(this, Prompter::Kind::Information, tr("Wired Pairing Status"), text, QMessageBox::Ok,
                                 QMessageBox::NoButton);
}

// Prepares the shared dialog for either waiting phase, pairing or canceling, and leaves showing it
// to the caller.
void updatesdialog::setUpWiredPairingDialog(const QString &label, bool cancellable)
{
    wiredPairingProgressDialog.setWindowFlags(Qt::WindowFlags(kBusyDialogFlags));
    wiredPairingProgressDialog.setWindowTitle(tr("%1 Settings").arg(brandDeviceWord));
    wiredPairingProgressDialog.setLabelText(label);
    // Passing a null button removes the Cancel button. setCancelButtonText() creates a new one if
    // there is none, so a later cancellable phase gets its button back.
    if (cancellable)
        wiredPairingProgressDialog.setCancelButtonText(tr("Cancel"));
    else
        wiredPairingProgressDialog.setCancelButton(nullptr);
    wiredPairingProgressBar->setValue(0);
    // A minimum and maximum of 0 make a Qt progress bar run as a busy animation, because the
    // length of the wait isn't known.
    wiredPairingProgressBar->setMaximum(0);
    wiredPairingProgressBar->setTextVisible(false);
}

// Shows the pairing page and puts the worker in scan mode. From here on the page is driven by
// wiredPairingStatus(), which fills the table and enables the start button.
void updatesdialog::enterWiredPairing()
{
    ui->pairingStackedWidget->setCurrentIndex(kWiredPairingPage);
    ui->scanningConnectedDevicesLabel->show();
    ui->pairingConnectedDevicesLabel->hide();
    // Stays disabled until a report in scan mode has checked the connected units, so pairing can't
    // be started on an old table.
    ui->startWiredPairingButton->setEnabled(false);
    // Tab 0 stays usable and the others are locked while pairing is on.
    // on_cancelWiredPairingButton_clicked() unlocks the same range.
    for (int t = 1; t < ui->doskOptionsTabs->count(); ++t)
        ui->doskOptionsTabs->setTabEnabled(t, false);
    worker->setWiredPairingMode(kModeScan);
}

void updatesdialog::on_wiredPairingModeButton_2_clicked() { enterWiredPairing(); }

void updatesdialog::on_wiredPairingModeButton_clicked() { enterWiredPairing(); }

// Undoes enterWiredPairing(). Besides the button, the two failure branches of wiredPairingStatus()
// use it to leave the page.
void updatesdialog::on_cancelWiredPairingButton_clicked()
{
    // The mode buttons stay disabled until a report arrives with the mode off, no error and at
    // least one unit in the list. This keeps the user from going back in while the worker is still
    // leaving.
    setWiredPairingButtonsEnabled(false);
    worker->setWiredPairingMode(kModeOff);
    ui->pairingStackedWidget->setCurrentIndex(kGenericDosk4KPage);
    for (int t = 1; t < ui->doskOptionsTabs->count(); ++t)
        ui->doskOptionsTabs->setTabEnabled(t, true);
}

// Passes the ticks of the table to the worker as pair requests, then switches it to pair mode if
// at least one was accepted.
void updatesdialog::on_startWiredPairingButton_clicked()
{
    // Row 0 is the partner of every pairing and is not looked at.
    // The worker shares the list: it is changed only through its lock.
    bool anyRequested = false;
    const int units = worker->getConnectedDevices().size();
    if (units >= 2) {
        // Both limits are needed: the worker's list may have grown or shrunk since the rows were
        // built, and an index must be valid in each of them.
        for (int i = 1; i < units && i < wiredPairingRows.size(); ++i) {
            const bool ticked = wiredPairingRows.at(i).checkBox->isChecked();
            // The worker is called for unticked rows too, so that an earlier request is withdrawn.
            // Testing ticked first would skip that call. With row 1 ticked and row 2 not, both are
            // passed on and only row 1 sets anyRequested.
            if (worker->setConnectedDevicePairRequested(i, ticked) && ticked) {
                wiredPairingRows.at(i).progressBar->setValue(0);
                anyRequested = true;
            }
        }
    }
    // Also reached with fewer than two units, when the loop never runs. The worker then simply
    // stays in scan mode.
    if (!anyRequested) {
        showWiredPairingBox(tr("Please select at least one RX unit for pairing."));
        return;
    }

    // The requests are stored before the mode changes, so the worker finds them when it starts to
    // pair.
    worker->setWiredPairingMode(kModePair);
    ui->scanningConnectedDevicesLabel->hide();
    ui->pairingConnectedDevicesLabel->show();
    outputDebugString(QStringLiteral("Wired Pairing: Pairing Process Started\n"));
    setUpWiredPairingDialog(tr("Pairing devices..."), true);
    // reset() clears an earlier cancel and can hide the dialog, so it has to come before show().
    wiredPairingProgressDialog.reset();
    wiredPairingProgressDialog.show();
}

// Swaps the pairing dialog for one without a Cancel button, so a cancel can't be sent twice, and
// then asks the worker to stop. The dialog isn't closed here: a report that ends the pairing hides
// it in wiredPairingStatus().
void updatesdialog::cancelWiredPairing()
{
    outputDebugString(QStringLiteral("Wired Pairing: - Pairing Canceled\n"));
    setUpWiredPairingDialog(tr("Canceling wired pairing...\nPlease wait..."), false);
    wiredPairingProgressDialog.show();
    worker->cancelWiredPairing();
}

// Handles each report of the worker according to the current mode. While scanning, errorCode is a
// validation result for the whole set of units. While pairing, index 0 without an error means that
// the whole run is complete, and a higher index reports one unit, with active telling whether it
// is still at work.
void updatesdialog::wiredPairingStatus(int deviceIndex, bool active, int errorCode)
{
    // A copy taken under the worker's lock: the worker changes the list on
    // its own thread.
    const QList<ConnectedDevice> connectedDevices = worker->getConnectedDevices();
    // Drops a report about a unit that has gone since. With an empty list even index 0 is dropped,
    // while a negative index passes and can still refresh the table.
    if (deviceIndex >= connectedDevices.size())
        return;

    // The mode now, not when the report was sent: a change may be under way.
    switch (currentWiredPairingMode()) {
    case kModeOff:
        updateConnectedDevicesDisplay(connectedDevices);
        setWiredPairingButtonsEnabled(!connectedDevices.isEmpty() && errorCode == 0);
        return;
    case kModeScan: {
        const bool hasTx = updateConnectedDevicesDisplay(connectedDevices);
        // The table is refreshed before the box comes up, so the user sees the units that the
        // message is about.
        if (errorCode != 0) {
            const ValidationText text = validationText(errorCode);
            showWiredPairingBox(tr(text.box));
            outputDebugString(QString::fromLatin1(text.statusLine));
        }
        // Every unit is paired with row 0, so row 0 must be the TX.
        const bool rowZeroIsTx =
            !connectedDevices.isEmpty() && getSide(connectedDevices.first().modelInfo.model) == DOSK_SIDE_TX;
        // Having a TX isn't enough. With an RX in row 0 and the TX in row 1, hasTx is true but
        // rowZeroIsTx is false, and the button stays disabled.
        ui->startWiredPairingButton->setEnabled(hasTx && rowZeroIsTx && connectedDevices.size() >= 2
                                                && errorCode == 0);
        return;
    }
    case kModePair:
        if (errorCode == kPairingFailedCode) {
            wiredPairingProgressDialog.hide();
            // The change of mode is requested before the box is shown, so that later reports are
            // no longer taken as results of this pairing.
            worker->setWiredPairingMode(kModeScan);
            showWiredPairingBox(tr("Pairing Failed. Please try again."));
            outputDebugString(QStringLiteral("Wired Pairing: Pairing Process Failed\n"));
            // A failure leaves the page altogether: this sets the mode to off, returns to the
            // generic page and unlocks the tabs.
            on_cancelWiredPairingButton_clicked();
        } else if (errorCode == 0 && deviceIndex == 0) {
            wiredPairingProgressDialog.hide();
            // Success goes back to scanning and keeps the page open, so the next reports rebuild
            // the table and another pairing can follow.
            worker->setWiredPairingMode(kModeScan);
            ui->scanningConnectedDevicesLabel->show();
            ui->pairingConnectedDevicesLabel->hide();
            showWiredPairingBox(tr("Pairing Complete."));
            outputDebugString(QStringLiteral("Wired Pairing: Pairing Process Succeeded\n"));
        } else if (errorCode == 0) {
            // The upper limit was checked against the worker's list, but the rows may be fewer, so
            // the index is checked again before it is used on them.
            if (deviceIndex < 1 || deviceIndex >= wiredPairingRows.size())
                return;
            QProgressBar *bar = wiredPairingRows.at(deviceIndex).progressBar;
            if (active) {
                // A maximum of 0 shows the busy animation for the unit being paired. When it is no
                // longer active, the maximum of 100 and a full value end the animation.
                bar->setMaximum(0);
                bar->setValue(0);
            } else {
                bar->setMaximum(100);
                bar->setValue(100);
            }
        } else {
            // Any other code while pairing ends the run like a failure, with a general text, since
            // the messages of validationText() belong to scanning.
            wiredPairingProgressDialog.hide();
            showWiredPairingBox(tr("Unknown error. Please try again."));
            outputDebugString(QStringLiteral("Wired Pairing: Pairing Process Failed\n"));
            on_cancelWiredPairingButton_clicked();
        }
        return;
    default:
        return;
    }
}

// ---- unpairing

void updatesdialog::on_unpairAllButton_clicked()
{
    // Parented to the window like every other box, so it stays in front of it.
    if (!Prompter::instance().askYesNo(this, tr("Unpair All"), tr("Are you sure you want to unpair your device?"),
                                       QMessageBox::NoButton))
        return;
    // Reached only after a Yes. The busy dialog goes up before the worker is asked.
    showBusyDialog(tr("%1 Settings").arg(brandDeviceWord), tr("Unpairing Device..."));
    worker->unpairAll();
    outputDebugString(
        QStringLiteral("%1 Settings - Unpairing device from all paired devices.\n").arg(brandDeviceWord));
}

// Asks the same question as on_unpairAllButton_clicked() but unpairs with a text command instead
// of unpairAll().
void updatesdialog::on_unpairAllButton_ThirdGen_clicked()
{
    if (!Prompter::instance().askYesNo(this, tr("Unpair All"), tr("Are you sure you want to unpair your device?"),
                                       QMessageBox::NoButton))
        return;
    showBusyDialog(tr("%1 Settings").arg(brandDeviceWord), tr("Unpairing Device..."));
    worker->setSendStringCommand(QStringLiteral("apicmd 170"));
    outputDebugString(
        QStringLiteral("%1 Settings - Unpairing device from all paired devices.\n").arg(brandDeviceWord));
}

// ---- wireless pairing pages

void updatesdialog::postWirelessPairingRequest(const char *title, const char *busyLabel, const char *statusLine,
                                               bool (DoskCommsThread::*request)())
{
    // Without a connection the request is never posted: the user gets a warning box and the debug
    // output gets the status line, whose %1 is filled with the device name.
    if (!worker->isConnected()) {
        Prompter::instance().message(this, Prompter::Kind::Warning, tr(title),
                                     tr("Error - Cannot communicate with %1!").arg(brandDeviceName), QMessageBox::Ok,
                                     QMessageBox::NoButton);
        outputDebugString(QString::fromLatin1(statusLine).arg(brandDeviceName));
        return;
    }
    showBusyDialog(tr("%1 Controls").arg(brandDeviceWord), tr(busyLabel));
    (worker->*request)();
}

void updatesdialog::on_pairingStartRegistrationBtn_clicked()
{
    // The three request handlers differ only in their texts and in the member function they pass,
    // which postWirelessPairingRequest() calls on the worker once the connection has been checked.
    postWirelessPairingRequest("Start Pair Mode", "Sending 'Start Pair Mode' command...",
                               "Start Pair Mode - Action request failed : no comms with %1.\n",
                               &DoskCommsThread::setPairingStartRegistration);
}

void updatesdialog::on_pairingScanForTxBtn_clicked()
{
    postWirelessPairingRequest("Scan for TX", "Sending 'Scanning for TX' command...",
                               "Scan for TX - Action request failed : no comms with %1.\n",
                               &DoskCommsThread::setPairingScanForTx);
}

void updatesdialog::on_pairingSelectTxBtn_clicked()
{
    postWirelessPairingRequest("Select TX for Pairing", "Sending 'Select TX for Pairing' command...",
                               "Select TX for Pairing - Action request failed : no comms with %1.\n",
                               &DoskCommsThread::setPairingSelectTx);
}

void updatesdialog::on_pairingScanForTx2KBtn_clicked() { on_pairingScanForTxBtn_clicked(); }

void updatesdialog::on_pairingSelectTx2KBtn_clicked() { on_pairingSelectTxBtn_clicked(); }

// Posts the request directly, without the connection check and busy dialog of
// postWirelessPairingRequest().
void updatesdialog::on_pairModeButton_clicked() { worker->setPairingStartRegistration(); }

void updatesdialog::on_wirelessPairingModeButton_clicked()
{
    // A connected Vorna unit starts registration at once. Other models, and the case of no
    // connection, get the page of the wireless pairing steps.
    if (worker->isConnected() && isVornaModel(worker->getDoskModelInfo().model))
        worker->setPairingStartRegistration();
    else
        ui->pairingStackedWidget->setCurrentIndex(kWirelessNewGenPage);
}

void updatesdialog::on_cancelWirelessPairingButton_clicked()
{
    ui->pairingStackedWidget->setCurrentIndex(kGenericNewGenPage);
}

// Opens the instructions with show(), so the call returns at once. The link itself isn't looked
// at.
void updatesdialog::on_usbConnectAndPowerLabel_gen2_linkActivated(const QString &) { gen2PairDialog->show(); }

void updatesdialog::on_usbConnectAndPowerLabel_gen3_linkActivated(const QString &) { gen3PairDialog->show(); }

void updatesdialog::on_usbConnectAndPowerLabel_gen4_linkActivated(const QString &)
{
    ui->pairingStackedWidget->setCurrentIndex(kGenericDosk4KPage);
    // The page is shared with wired pairing, so the unpair button is made visible explicitly on
    // this way in.
    ui->unpairAllButton->setVisible(true);
}
