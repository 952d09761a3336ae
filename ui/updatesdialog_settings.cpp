// Settings pages: the settings-button pattern, the region and OSD name
// buttons, and the region and radio range warnings.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "analytics/googleanalytics.h"
#include "app/brand.h"
#include "catalogue/devicemodels.h"
#include "device/doskcommsthread.h"
#include "ui/apiconfiguration.h"
#include "ui/configuration.h"
#include "ui/osdnamedialog.h"
#include "ui/prompter.h"
#include "ui/vornaconfiguration.h"

#include <QMessageBox>

#include <algorithm>
#include <initializer_list>

namespace {

// One row of the tables below. The code is signed because -1 is a row of its own in the first
// table, reported as "Unknown".
struct RegionLabel {
    signed char region;
    const char *label;
};

// Analytics labels of the region button: radios of 7.7 and later, and older.
constexpr RegionLabel kUnii5RegionLabels[] = {
    {-1, "Unknown"}, {0, "USA"}, {1, "Europe"}, {2, "Japan"}, {4, "Canada"}, {10, "FCC (5GHz only)"},
    {13, "Europe (5GHz only)"}, {14, "Europe Outdoor"}, {16, "Japan Indoor"}, {17, "Japan Outdoor"},
    {18, "Australia"}, {20, "Canada Indoor"}, {28, "Korea Outdoor"},
};
// Several codes share a label here: 2, 7, 16 and 17 all report "Japan". A code can also mean
// different things in the two tables, as 4 is "Canada" above and "USA" here, so the caller has to
// pick the table by radio version.
constexpr RegionLabel kOlderRegionLabels[] = {
    {2, "Japan"}, {7, "Japan"}, {16, "Japan"}, {17, "Japan"}, {3, "Europe"}, {13, "Europe"}, {14, "Europe"},
    {15, "Europe"}, {4, "USA"}, {10, "USA"}, {11, "USA"}, {12, "USA"}, {5, "China"}, {18, "Australia"},
    {19, "Australia"}, {20, "Canada"}, {21, "Canada"},
};

// Searches the table from the top and returns the label of the first matching row. The array size
// is deduced, so rows can be added without touching this function. Code 5 gives "China" from the
// older table and "NA" from the newer one, which has no such row.
template <size_t N>
QByteArray labelOf(const RegionLabel (&table)[N], signed char region)
{
    for (const RegionLabel &row : table)
        if (row.region == region)
            return QByteArray(row.label);
    return QByteArrayLiteral("NA");
}

// The regions a TX may hold, by unit: old-API units, new-API units and
// Vorna radios older than 7.7, Vorna radios of 7.7 and later.
constexpr quint8 kOldApiValidRegions[] = {2, 3, 4, 7};
// Region 2 is missing here although both other sets hold it, so the sets can't be merged or
// swapped.
constexpr quint8 kApiValidRegions[] = {5, 10, 13, 16, 17, 18, 20};
constexpr quint8 kUnii5ValidRegions[] = {0, 1, 2, 4, 10, 13, 16, 17, 18, 20};

template <size_t N>
bool contains(const quint8 (&set)[N], signed char region)
{
    // Read as an unsigned byte, a negative code matches no set.
    return region >= 0 && std::find(std::begin(set), std::end(set), quint8(region)) != std::end(set);
}

// The models whose radio must reach further than 200 or 400 m.
constexpr DOSK_MODEL kRangeCheckedModels[] = {2541, 2542, 2556, 2557, 2591, 2592, 2596, 2597};
// Matched by equality, not as a limit: a range of 300 raises no warning.
constexpr quint16 kMismatchedRanges[] = {200, 400};

// The worker packs more than one version into this number. The mask keeps the three lowest bytes,
// which hold the radio application version, and drops the MAC version bytes above them.
RadioVer radioVersionOf(DoskCommsThread *worker)
{
    return RadioVer::fromPacked(quint32(worker->getRadioVersion() & 0xFFFFFF));
}

} // namespace

// Runs the steps the settings buttons share: check the link, check that the setting has been read,
// run the dialog, then write. runDialog returns the write as a function, and an empty function
// means there is nothing to write. True means the write was called, not that the unit confirmed
// it.
bool updatesdialog::runSettingsButton(const std::function<bool(bool *)> &readyFlag,
                                      const std::function<std::function<void()>()> &runDialog,
                                      const QString &statusLine)
{
    const QString title = QStringLiteral("%1 Settings").arg(brandDeviceWord);
    // A major version of 0 counts as no communication even while the worker says it is connected.
    if (!worker->isConnected() || radioVersionOf(worker).major == 0) {
        Prompter::instance().warning(this, title,
                                     QStringLiteral("Error - Cannot communicate with %1!").arg(brandDeviceName));
        return false;
    }
    bool ready = true;
    // An empty readyFlag skips this check. Otherwise both the call's result and the flag it fills
    // must be true.
    if (readyFlag && (!readyFlag(&ready) || !ready)) {
        Prompter::instance().warning(this, title, QStringLiteral("Error - Could not read settings. Please try again"));
        return false;
    }
    const std::function<void()> apply = runDialog();
    if (!apply)
        return false;
    // The busy dialog goes up only after the settings dialog has closed with something to write,
    // and it is still showing when this function returns.
    showBusyDialog(title, QStringLiteral("Applying changes..."));
    apply();
    outputDebugString(statusLine);
    return true;
}

void updatesdialog::on_selectRegionButton_clicked()
{
    runSettingsButton(
        [this](bool *ready) { return worker->getRegionReadyFlag(ready); },
        [this]() -> std::function<void()> {
            signed char region = 0;
            worker->getRegion(&region);
            RadioVer radio = radioVersionOf(worker);
            const bool unii5 = useUNII5VornaRegions(radio);
            // Sent before a dialog opens, so the event carries the region in force before the edit
            // and is sent even if the user cancels.
            analytics->sendEvent(analyticsDialog, QByteArrayLiteral("Configuration"), QByteArrayLiteral("Edit Region"),
                                 unii5 ? labelOf(kUnii5RegionLabels, region) : labelOf(kOlderRegionLabels, region));

            const DOSK_MODEL model = lastDoskModelInfo.model;
            bool accepted = false;
            // Stays negative until a dialog supplies a region, which the test further down treats
            // as nothing chosen.
            signed char chosen = -1;
            if (isVornaModel(model) && unii5) {
                vornaRegionConfig = new vornaconfiguration(this);
                // Outside technician mode, a unit in one of these regions gets the narrower Japan
                // choice instead of the full region list.
                const bool japanSwitch = !technicianMode && vornaconfiguration::isJapanSwitchRegion(region);
                if (japanSwitch)
                    vornaRegionConfig->setJapanSwitchComboBoxes(radio, region);
                else
                    vornaRegionConfig->setVornaRegionComboBoxes(region);
                accepted = vornaRegionConfig->exec() == QDialog::Accepted;
                // The getter has to match the setter used above, hence the same flag. The value is
                // read before the dialog is deleted, and a cancelled dialog's value is discarded
                // below.
                chosen = japanSwitch ? vornaRegionConfig->getJapanSwitchFromComboBoxes(radio)
                                     : vornaRegionConfig->getVornaRegionFromComboBoxes();
                delete vornaRegionConfig;
                vornaRegionConfig = nullptr;
            } else if (isVornaModel(model) || isNewApiCommsModel(model)) {
                // Vorna radios that don't use the newer regions share this dialog with the new-API
                // models.
                apiRegionConfig->setApiRegionComboBoxes(region, 0);
                accepted = apiRegionConfig->exec() == QDialog::Accepted;
                chosen = apiRegionConfig->getApiRegionFromComboBoxes();
            } else {
                oldApiRegionConfig->setRegionComboBoxes(region);
                accepted = oldApiRegionConfig->exec() == QDialog::Accepted;
                chosen = oldApiRegionConfig->getRegionFromComboBoxes();
            }
            // With no item chosen there is no region to write: the unit
            // keeps the one it has.
            if (!accepted || chosen < 0)
                return {};
            // The region is captured by value because this lambda runs after the enclosing one has
            // returned and its locals are gone.
            return [this, chosen] {
                signed char value = chosen;
                worker->setRegion(&value, false);
            };
        },
        QStringLiteral("%1 Settings - applying new Region Setting.\n").arg(brandDeviceWord));
}

void updatesdialog::on_setTxNameButton_clicked()
{
    runSettingsButton(
        [this](bool *ready) { return worker->getTxNameReadyFlag(ready); },
        [this]() -> std::function<void()> {
            // One byte more than the longest name, zero-filled, so a name of full length still
            // ends in a zero.
            char name[DoskCommsThread::kOsdNameBytes + 1] = {};
            worker->getApiTxOsdName(name);
            osdNameConfig->setCurrentNameText(name);
            if (osdNameConfig->exec() != QDialog::Accepted)
                return {};
            char wanted[DoskCommsThread::kOsdNameBytes + 1] = {};
            osdNameConfig->getCurrentNameText(wanted);
            // Copies the text up to its first zero, so the returned function owns the name once
            // the local array is gone.
            const QByteArray chosen(wanted);
            return [this, chosen] {
                QByteArray value = chosen;
                worker->setApiTxOsdName(value.data());
            };
        },
        QStringLiteral("%1 Settings - Applying new Tx Osd name setting.\n").arg(brandDeviceWord));
}

// Adds a sentence to the caller's warning when the stored region is not in the set for this unit.
// Only technician mode is checked, and an RX is skipped.
void updatesdialog::deviceInfoChanged_Region(QString &warning)
{
    signed char region = 0;
    worker->getRegion(&region);
    const int side = worker->getDoskSide();
    const RadioVer radio = radioVersionOf(worker);
    const DOSK_MODEL model = worker->getDoskModelInfo().model;
    if (!technicianMode || side == DOSK_SIDE_RX)
        return;
    // The set depends on the model and, for Vorna, on the radio version. Region 2 on a Vorna radio
    // older than 7.7 is looked up in the API set and warned about, while on a later one it is
    // valid.
    bool valid;
    if (!isNewApiCommsModel(model) && !isVornaModel(model))
        valid = contains(kOldApiValidRegions, region);
    else if (isNewApiCommsModel(model) || !useUNII5VornaRegions(radio))
        valid = contains(kApiValidRegions, region);
    else
        valid = contains(kUnii5ValidRegions, region);
    if (!valid)
        warning += QStringLiteral("The Region Setting is invalid! Please go to the Settings Tab to select and set the "
                                  "Region. ");
}

void updatesdialog::deviceInfoChanged_Range()
{
    // Without a worker thread the range stays 0, which matches neither mismatched value, so no
    // warning appears.
    short range = 0;
    if (m_pDoskCommsThread)
        m_pDoskCommsThread->getMaxRange(&range);
    // One box, owned by the window and reused for every warning.
    if (!rangeWarning) {
        rangeWarning = new QMessageBox(this);
        // Non-modal, so show() returns at once and the handling of the device report carries on.
        rangeWarning->setWindowModality(Qt::NonModal);
    }
    rangeWarning->setWindowTitle(QStringLiteral("Radio Warning"));
    rangeWarning->setText(QStringLiteral("This Dosk's radio appears to be mismatched to the product model number and "
                                         "could be limiting its operating range.Please contact Vantrel support to "
                                         "verify the mismatch and arrange a repair."));
    rangeWarning->setIcon(QMessageBox::Critical);
    rangeWarning->setStandardButtons(QMessageBox::Ok);
    const DOSK_MODEL model = lastDoskModelInfo.model;
    const quint16 maximum = quint16(range);
    // The box is prepared on each call but shown only if the model is Vorna, is on the checked
    // list and reports exactly 200 or 400.
    if (isVornaModel(model)
        && std::find(std::begin(kMismatchedRanges), std::end(kMismatchedRanges), maximum) != std::end(kMismatchedRanges)
        && std::find(std::begin(kRangeCheckedModels), std::end(kRangeCheckedModels), model)
               != std::end(kRangeCheckedModels))
        rangeWarning->show();
}
