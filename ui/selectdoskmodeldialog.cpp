/*
 * Translates between a selection index and the state of the model, side and revision combos, and
 * shows only the widgets that fit the present choice. setSelectedDoskModel() goes from index to
 * combos through kSelections, and getSelectedDoskModel() goes back through its own branches, so
 * the two must be changed together. The combos themselves hold the choice; no copy is kept. After
 * a change of model or side, applyVisibilityRule() first fits the side entries and then picks the
 * revision combo.
 */
#include "ui/selectdoskmodeldialog.h"
#include "ui_selectdoskmodeldialog.h"

#include "catalogue/cdosk.h"
#include "ui/serialrevhelpdialog.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

// Which revision combo a selection index sets.
enum class Revision { None, ProSdiTx, ProSdiRx, Pro2kTx };

// The combo entries that stand for one unit; a row's position in kSelections is its selection
// index. Row 11, for example, is the 2000 as SDI TX with revision entry 1. Where model and side
// have no revision combo, revisionEntry is not used.
struct Selection {
    int model;
    int side;
    Revision revision;
    int revisionEntry;
};

// Selection indexes 0 to 13, in order.
const Selection kSelections[SelectDoskModelDialog::kOtherIndex] = {
    {SelectDoskModelDialog::MODEL_DOSK, SelectDoskModelDialog::RXTX_SDI_TX, Revision::None, 0},
    {SelectDoskModelDialog::MODEL_DOSK, SelectDoskModelDialog::RXTX_SDI_RX, Revision::None, 0},
    {SelectDoskModelDialog::MODEL_DOSK, SelectDoskModelDialog::RXTX_HDMI_TX, Revision::None, 0},
    {SelectDoskModelDialog::MODEL_DOSK, SelectDoskModelDialog::RXTX_HDMI_RX, Revision::None, 0},
    {SelectDoskModelDialog::MODEL_DOSK_PRO, SelectDoskModelDialog::RXTX_HDMI_TX, Revision::None, 0},
    {SelectDoskModelDialog::MODEL_DOSK_PRO, SelectDoskModelDialog::RXTX_HDMI_RX, Revision::None, 0},
    {SelectDoskModelDialog::MODEL_DOSK_PRO, SelectDoskModelDialog::RXTX_SDI_TX, Revision::ProSdiTx, 0},
    {SelectDoskModelDialog::MODEL_DOSK_PRO, SelectDoskModelDialog::RXTX_SDI_TX, Revision::ProSdiTx, 1},
    {SelectDoskModelDialog::MODEL_DOSK_PRO, SelectDoskModelDialog::RXTX_SDI_RX, Revision::ProSdiRx, 0},
    {SelectDoskModelDialog::MODEL_DOSK_PRO, SelectDoskModelDialog::RXTX_SDI_RX, Revision::ProSdiRx, 1},
    {SelectDoskModelDialog::MODEL_DOSK_2000, SelectDoskModelDialog::RXTX_SDI_TX, Revision::Pro2kTx, 0},
    {SelectDoskModelDialog::MODEL_DOSK_2000, SelectDoskModelDialog::RXTX_SDI_TX, Revision::Pro2kTx, 1},
    {SelectDoskModelDialog::MODEL_DOSK_2000, SelectDoskModelDialog::RXTX_SDI_TX, Revision::Pro2kTx, 2},
    {SelectDoskModelDialog::MODEL_DOSK_2000, SelectDoskModelDialog::RXTX_SDI_RX, Revision::None, 0},
};

} // namespace

SelectDoskModelDialog::SelectDoskModelDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::SelectDoskModelDialog)
{
    // Must come first: it creates the combos and labels used below and connects the on_ slots by
    // widget name.
    ui->setupUi(this);
    // A child of this dialog, so Qt deletes it; the destructor frees only ui.
    helpDialog = new serialRevHelpDialog(this);
    // With no model chosen, getSelectedDoskModel() returns kOtherIndex and the visibility rule
    // hides the rest.
    ui->origDoskComboBox->setCurrentIndex(-1);
    ui->origDoskRxTxComboBox->setCurrentIndex(RXTX_SDI_TX);
    applyVisibilityRule(ui->origDoskComboBox->currentIndex());
}

SelectDoskModelDialog::~SelectDoskModelDialog()
{
    delete ui;
}

QString SelectDoskModelDialog::downloadPageUrl()
{
    return QStringLiteral("http://") + CDosk::webSiteHost() + QStringLiteral("/pages/downloads#")
           + QLatin1String(kDownloadFragment);
}

// The model comes first, then the side entries it allows, then the side. After index 13 the side
// combo holds only the two SDI entries, so going to index 2 needs entry 2, HDMI TX, put back
// before it can be made current.
void SelectDoskModelDialog::setSelectedDoskModel(int index)
{
    const bool named = index >= 0 && index < kOtherIndex;
    const int model = named ? kSelections[index].model : -1;
    ui->origDoskComboBox->setCurrentIndex(model);
    fitRxTxEntries(model);
    ui->origDoskRxTxComboBox->setCurrentIndex(named ? kSelections[index].side : RXTX_SDI_TX);
    if (named) {
        const Selection &s = kSelections[index];
        // Null for units without a choice of revision, such as indexes 0 to 5 and 13.
        if (QComboBox *revision = revisionComboFor(s.model, s.side))
            revision->setCurrentIndex(s.revisionEntry);
    }
    // Setting a combo from code does not emit activated(), so the slots that normally apply the
    // rule do not run.
    applyVisibilityRule(model);
}

int SelectDoskModelDialog::getSelectedDoskModel()
{
    const int model = ui->origDoskComboBox->currentIndex();
    const int side = ui->origDoskRxTxComboBox->currentIndex();
    switch (model) {
    case MODEL_DOSK:
        // For this model the side entries 0 to 3 are the selection indexes themselves.
        if (side >= RXTX_SDI_TX && side <= RXTX_HDMI_RX)
            return side;
        break;
    case MODEL_DOSK_PRO:
        if (side == RXTX_HDMI_TX)
            return 4;
        if (side == RXTX_HDMI_RX)
            return 5;
        // Entry 0 gives 6; everything else gives 7, including a combo with no current entry.
        if (side == RXTX_SDI_TX)
            return ui->origDoskProSDITxRevComboBox->currentIndex() == 0 ? 6 : 7;
        if (side == RXTX_SDI_RX)
            return ui->origDoskProSDIRxRevComboBox->currentIndex() == 0 ? 8 : 9;
        break;
    case MODEL_DOSK_2000:
        if (side == RXTX_SDI_TX) {
            const int revision = ui->origDoskPro2KTxRevComboBox->currentIndex();
            // Entries 0 and 1 give 10 and 11; any other state, including no current entry, gives
            // 12.
            return revision == 0 ? 10 : revision == 1 ? 11 : 12;
        }
        if (side == RXTX_SDI_RX)
            return 13;
        break;
    default:
        break;
    }
    // Reached when the combos name no unit, for example with no model chosen.
    return kOtherIndex;
}

// Can be called repeatedly: entries are removed only while more than two are left and added only
// when fewer than four are there, so none is duplicated. Every model value other than the 2000, -1
// included, gets all four.
void SelectDoskModelDialog::fitRxTxEntries(int model)
{
    QComboBox *side = ui->origDoskRxTxComboBox;
    if (model == MODEL_DOSK_2000) {
        // The 2000 exists only with SDI: an HDMI choice becomes its SDI twin.
        if (side->currentIndex() == RXTX_HDMI_TX)
            side->setCurrentIndex(RXTX_SDI_TX);
        else if (side->currentIndex() == RXTX_HDMI_RX)
            side->setCurrentIndex(RXTX_SDI_RX);
        // Removes at the same position each time: once entry 2 is gone, HDMI RX moves from 3 to 2
        // and goes in the second pass. The current choice was moved to an SDI entry above, so the
        // removal cannot change it.
        while (side->count() >= 3)
            side->removeItem(RXTX_HDMI_TX);
    } else if (side->count() < 4) {
        // Inserted in this order, the entries land at 2 and 3 again and match RxTxEntry, on which
        // kSelections and getSelectedDoskModel() rely.
        side->insertItem(RXTX_HDMI_TX, QStringLiteral("HDMI TX"));
        side->insertItem(RXTX_HDMI_RX, QStringLiteral("HDMI RX"));
    }
}

// Used both to set a revision and to decide which combo is visible, so the two agree. Null means
// the unit has no revision to choose.
QComboBox *SelectDoskModelDialog::revisionComboFor(int model, int side) const
{
    if (model == MODEL_DOSK_PRO && side == RXTX_SDI_TX)
        return ui->origDoskProSDITxRevComboBox;
    if (model == MODEL_DOSK_PRO && side == RXTX_SDI_RX)
        return ui->origDoskProSDIRxRevComboBox;
    if (model == MODEL_DOSK_2000 && side == RXTX_SDI_TX)
        return ui->origDoskPro2KTxRevComboBox;
    return nullptr;
}

void SelectDoskModelDialog::applyVisibilityRule(int model)
{
    fitRxTxEntries(model);
    QComboBox *const revisions[] = {ui->origDoskProSDITxRevComboBox, ui->origDoskProSDIRxRevComboBox,
                                    ui->origDoskPro2KTxRevComboBox};
    if (model < MODEL_DOSK || model > MODEL_DOSK_2000) {
        ui->origDoskRxTxComboBox->hide();
        for (QComboBox *revision : revisions)
            revision->hide();
        ui->snAndRevLabel->hide();
        ui->helpButton->hide();
        ui->warningUpgradableLabel->hide();
        ui->warningNotUpgradeableLabel->hide();
        return;
    }
    // Read after fitRxTxEntries(), which may have changed the side. Switching from the Pro with
    // HDMI RX to the 2000 turns side 3 into 1, SDI RX, which has no revision combo.
    QComboBox *shown = revisionComboFor(model, ui->origDoskRxTxComboBox->currentIndex());
    // At most one combo matches; when shown is null, all three are hidden.
    for (QComboBox *revision : revisions)
        revision->setVisible(revision == shown);
    ui->snAndRevLabel->setVisible(shown != nullptr);
    ui->helpButton->setVisible(shown != nullptr);
    ui->warningNotUpgradeableLabel->hide();
    ui->warningUpgradableLabel->show();
    ui->origDoskRxTxComboBox->show();
}

void SelectDoskModelDialog::applyNoteRule(int revisionEntry)
{
    // Entry 0 of every revision combo is a unit only the older utility upgrades.
    ui->warningNotUpgradeableLabel->setVisible(revisionEntry == 0);
    // The exact opposite of the condition above, so one of the two notes is visible, never both.
    ui->warningUpgradableLabel->setVisible(revisionEntry != 0);
}

// These are the rows of kSelections with a revision combo at entry 0. Inserting or reordering rows
// there means changing these numbers too.
bool SelectDoskModelDialog::isForTheOlderUtility(int index)
{
    return index == 6 || index == 8 || index == 10;
}

// Nothing is stored on accepting; the combos keep their state, from which getSelectedDoskModel()
// works out the index.
void SelectDoskModelDialog::on_applyButton_clicked()
{
    accept();
}

void SelectDoskModelDialog::on_closeButton_clicked()
{
    reject();
}

void SelectDoskModelDialog::on_helpButton_clicked()
{
    helpDialog->show();
}

void SelectDoskModelDialog::on_origDoskComboBox_activated(int index)
{
    applyVisibilityRule(index);
}

// The new side is not taken from the argument, because applyVisibilityRule() reads it from the
// combo after fitting the entries.
void SelectDoskModelDialog::on_origDoskRxTxComboBox_activated(int)
{
    applyVisibilityRule(ui->origDoskComboBox->currentIndex());
}

// A change of revision affects only the note, so the full visibility rule is not needed; the other
// two revision slots do the same.
void SelectDoskModelDialog::on_origDoskProSDITxRevComboBox_activated(int index)
{
    applyNoteRule(index);
}

void SelectDoskModelDialog::on_origDoskProSDIRxRevComboBox_activated(int index)
{
    applyNoteRule(index);
}

void SelectDoskModelDialog::on_origDoskPro2KTxRevComboBox_activated(int index)
{
    applyNoteRule(index);
}

// The link text in the label is ignored; the address comes from downloadPageUrl() and opens in the
// system's browser.
void SelectDoskModelDialog::on_warningNotUpgradeableLabel_linkActivated(const QString &)
{
    QDesktopServices::openUrl(QUrl(downloadPageUrl()));
}
