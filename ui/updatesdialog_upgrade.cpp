// Upgrade starts: the advanced page and the two-step wizard, the controller's
// downgrade rules, the region migration a newer radio image needs, the
// hand-over of images to the worker, and the Upgrade tab's navigation.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "analytics/analyticsacceptdialog.h"
#include "analytics/googleanalytics.h"
#include "app/brand.h"
#include "catalogue/cdosk.h"
#include "device/doskcommsthread.h"
#include "ui/originadoskresetlupdatedialog.h"
#include "ui/prompter.h"
#include "ui/reconnectusbcabledialog.h"
#include "ui/selectdoskmodeldialog.h"

#include <QCheckBox>
#include <QDir>
#include <QProgressBar>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableWidgetItem>

namespace {

// Stands in the model name while the unit's firmware details are still being fetched. Both upgrade
// buttons and the wizard summary compare against it by exact text, so it must stay identical to
// the text stored in m_dosk.deviceModelName during that time.
const char *const kRetrievingText = "...retrieving...";
// A fixed name, so each hand-over replaces the image of the one before instead of piling up files.
const char *const kDualTempFileName = "RadioDualUpgradeTempFile.rir";

// Controller versions below which a downgrade breaks or may erase the unit.
const XmegaVer kLutListVersion{2, 26, 1};
// Used twice in controllerRulesAllow: as the hard limit for Lite 1MB units, and as the version
// below which the wizard does not ask about the LUT list.
const XmegaVer kLite1MBVersion{2, 19, 0};
const XmegaVer kBgaVersion{2, 27, 1};

// The region codes that newer radio images replace, in the order asked.
struct RegionMigration {
    // Rows are tried from the top, and one whose limit the radio has already reached is skipped: a
    // 7.8.10 radio passes over the first three rows and can only match region 16 or 18.
    RadioAppVer below; // applies to units whose radio is below this version
    VORNA_REGION from;
    VORNA_REGION to;
};
// Each source region appears once, so a unit matches at most one row and is asked at most one
// question.
const RegionMigration kRegionMigrations[] = {
    {{7, 7, 0}, 10, 0}, {{7, 7, 0}, 20, 4}, {{7, 8, 8}, 13, 1}, {{7, 8, 13}, 16, 2}, {{7, 8, 18}, 18, 3},
};

// One component of a batch, in the order batches queue them.
struct Component {
    // Index into firmwareRows, and into the wizard's scheduled array.
    int row;
    // A pointer to member rather than to data, so the constant table reads whatever package and
    // unit m_dosk holds at the moment of use.
    ComponentVersions CDosk::*versions;
    const char *eventLabel;
    const char *missingText;
};
// Both upgrade buttons build their queue by walking this table, so its order is the flashing
// order. It has to keep the Video Processor ahead of the radio parts, and Radio 1 ahead of Radio 2
// and Storage, because the checks in on_upgradeBtn_clicked accept a batch that ticks them
// together.
const Component kComponents[] = {
    {updatesdialog::FW_ROW_CONTROLLER, &CDosk::xmega, "XMega", "Error - There is no upgrade file for the Controller!"},
    {updatesdialog::FW_ROW_VIDEO_PROCESSOR, &CDosk::fpga, "FPGA",
     "Error - There is no upgrade file for the Video Processor!"},
    {updatesdialog::FW_ROW_USB_DRIVER, &CDosk::fx3, "Fx3", "Error - There is no upgrade file for the USB Driver!"},
    {updatesdialog::FW_ROW_RADIO_1, &CDosk::radioApp, "RadioApp",
     "Error - There is no upgrade file for the Radio 1 Component!"},
    {updatesdialog::FW_ROW_RADIO_2, &CDosk::radioMac, "RadioMac",
     "Error - There is no upgrade file for the Radio 2 Component!"},
    {updatesdialog::FW_ROW_RADIO, &CDosk::radioDual, "RadioDual",
     "Error - There is no upgrade file for the Radio Component!"},
    {updatesdialog::FW_ROW_STORAGE, &CDosk::radioStorage, "RadioStorage",
     "Error - There is no upgrade file for the Storage Component!"},
};

// The image a component's package file name names, or null.
const fileAndInfo *packageImage(const ComponentVersions &c)
{
    // An empty name means the package does not offer this component. The wizard tells that apart
    // from a name without an image, which it treats as a damaged package.
    if (c.packageFilename.isEmpty())
        return nullptr;
    return m_dosk.GetFileAndInfoWithFilename(c.packageFilename);
}

// A dotted version as the rules read it: parts 0 and 1, and part 2 unless
// the text holds exactly one "."; each kept to its low byte.
XmegaVer controllerPackageVersion(const QString &text)
{
    // "2.26" gives 2.26.0 and "2.26.1" gives 2.26.1. A part that is not a number counts as 0, and
    // 300 would be kept as 44, its low byte.
    const QStringList parts = text.split(QLatin1Char('.'));
    const auto part = [&parts](int i) { return i < parts.size() ? quint8(parts[i].toInt()) : quint8(0); };
    XmegaVer v;
    v.major = part(0);
    v.minor = part(1);
    v.build = text.count(QLatin1Char('.')) == 1 ? 0 : part(2);
    return v;
}

// Reads the text by position: "7.8" becomes 7.8.0, and a text without numbers such as "RIR"
// becomes 0.0.0, so callers must sort such texts out beforehand.
RadioAppVer radioPackageVersion(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    const auto part = [&parts](int i) { return i < parts.size() ? quint8(parts[i].toInt()) : quint8(0); };
    return RadioAppVer{part(0), part(1), part(2)};
}

// Numbers of a dotted version text; false when a part is not a number
// (texts such as "Not programmed" or "N/A").
bool numericParts(const QString &text, QList<int> &out)
{
    // After a false return the list may hold the parts read before the bad one, so it is usable
    // only when the result is true.
    out.clear();
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // An empty part, as in "2..1", fails the conversion too, and the whole text then counts as not
    // numeric.
    for (const QString &p : t.split(QLatin1Char('.'))) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (!ok)
            return false;
        out << n;
    }
    return true;
}

// The package's and the unit's version differ. Both numeric: compared as
// numbers over every part either shows, a missing part counting 0, so
// "2.9" is "2.09" and "2.34" is "2.34.0" but not "2.34.1"; otherwise as texts.
bool versionsDiffer(const QString &newText, const QString &currentText)
{
    QList<int> a;
    QList<int> b;
    // One unreadable side is enough to fall back to text: "Not programmed" against "2.9" differs,
    // so the component gets scheduled, while "N/A" against "N/A" does not.
    if (!numericParts(newText, a) || !numericParts(currentText, b))
        return newText != currentText;
    const int n = qMax(a.size(), b.size());
    // QList::value() returns 0 past the end, which pads the shorter version. For "2.34" and
    // "2.34.1" the third round compares 0 with 1 and reports a difference.
    for (int i = 0; i < n; ++i)
        if (a.value(i) != b.value(i))
            return true;
    return false;
}

// A row without a check box counts as not ticked, and so does a partly checked box.
bool ticked(const updatesdialog::FirmwareRow &row)
{
    return row.checkBox && row.checkBox->checkState() == Qt::Checked;
}

// One component of the batch as the worker takes it (the worker copies the
// image); bytes receives what it adds to the batch's byte total (the DFU
// tool reports no bytes).
DoskCommsThread::UpgradeRequest componentRequest(const Component &c, const fileAndInfo &image, bool viaDfu,
                                                 qint64 *bytes)
{
    // The plain image size is the default share of the byte total; the cases below override it
    // where progress is counted differently.
    const qint32 size = qint32(image.data.size());
    DoskCommsThread::UpgradeRequest r;
    r.image = image.data;
    *bytes = size;
    switch (c.row) {
    case updatesdialog::FW_ROW_CONTROLLER:
        if (viaDfu) {
            r.fileId = UPGRADE_XMEGA_DFU;
            *bytes = 0;
        } else {
            r.fileId = UPGRADE_XMEGA;
            r.name = image.filename;
        }
        break;
    case updatesdialog::FW_ROW_VIDEO_PROCESSOR:
        // The share of the total comes from dude_fpga_get_size, which works it out from the image
        // contents, rather than from the file size.
        r.fileId = UPGRADE_FPGA;
        *bytes = DoskCommsThread::dude_fpga_get_size(image.data.constData(), size);
        break;
    case updatesdialog::FW_ROW_USB_DRIVER:
        r.fileId = UPGRADE_FX3;
        break;
    case updatesdialog::FW_ROW_RADIO_1: {
        r.fileId = UPGRADE_RADIO_APP;
        // Radio 1 may come with a second image, named by radioAppUpgradeStorage. It is optional:
        // scriptGiven tells the worker whether there is one, so a package without it still
        // upgrades. Its size is not added to the byte total.
        const fileAndInfo *script = packageImage(m_dosk.radioAppUpgradeStorage);
        r.scriptGiven = script != nullptr;
        if (script)
            r.script = script->data;
        break;
    }
    case updatesdialog::FW_ROW_RADIO_2:
        r.fileId = UPGRADE_RADIO_MAC;
        break;
    case updatesdialog::FW_ROW_RADIO:
        r.fileId = UPGRADE_RADIO_DUAL;
        // The request names the temporary file as well as carrying the image, so
        // handOverRadioImage must have written that file before the batch is queued.
        r.name = updatesdialog::radioDualTempFilePath();
        break;
    case updatesdialog::FW_ROW_STORAGE:
        r.fileId = UPGRADE_RADIO_STORAGE;
        break;
    // No row of kComponents gets here; a row added to the table needs its own case, or it would be
    // queued without a file id.
    default:
        *bytes = 0;
        break;
    }
    return r;
}

} // namespace

// The one place that builds this path: the writer and the worker's request both call it and so
// agree on the file. Empty when the system offers no data folder, which handOverRadioImage checks
// for.
QString updatesdialog::radioDualTempFilePath()
{
    // Qt only names this folder and does not create it; handOverRadioImage does that before
    // writing.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + QLatin1String(kDualTempFileName);
}

bool updatesdialog::radio2VersionsDiffer(const QString &a, const QString &b)
{
    const QStringList x = a.split(QLatin1Char('.'));
    const QStringList y = b.split(QLatin1Char('.'));
    // A text with fewer than three parts, such as "N/A", is reported as no difference, so Radio 2
    // is not scheduled on an unreadable version.
    if (x.size() < 3 || y.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i)
        if (x[i] != y[i])
            return true;
    return x.size() >= 4 && y.size() >= 4 && x[3] != y[3];
}

// Created on first use and owned by this window as its parent. The cancel signal is connected only
// in the creating branch, so repeated calls do not make one cancel run the handler several times.
OriginaDoskResetlUpdateDialog *updatesdialog::upgradeDirectionsDialog()
{
    if (!directionsDialog) {
        directionsDialog = new OriginaDoskResetlUpdateDialog(this);
        connect(directionsDialog, &OriginaDoskResetlUpdateDialog::cancelUpgrade, this, &updatesdialog::cancelUpgrade);
    }
    return directionsDialog;
}

reconnectUSBcableDialog *updatesdialog::reconnectCableDialog()
{
    if (!reconnectDialog)
        reconnectDialog = new reconnectUSBcableDialog(this);
    return reconnectDialog;
}

void updatesdialog::sendUpgradeEvent(const QByteArray &action, const QByteArray &label, qint32 value)
{
    analytics->sendEvent(analyticsDialog, QByteArrayLiteral("Firmware Upgrade"), action, label, value);
}

// True lets the upgrade go on. On false the user has already been shown the refusal or has
// declined, so callers just return, and they must do so before anything is queued.
bool updatesdialog::controllerRulesAllow(ControllerRules which)
{
    // An image loaded by hand through the console carries no version.
    if (m_dosk.xmega.packageVersion.compare(QLatin1String("XMEGA"), Qt::CaseInsensitive) == 0)
        return true;
    // The installed version comes from the unit itself, not from the text in the table, because
    // the rules need the patch level.
    const XmegaVer device = XmegaVer::fromPacked(worker->getXmegaVersion());
    const XmegaVer package = controllerPackageVersion(m_dosk.xmega.packageVersion);
    const DoskModelInfo unit = worker->getDoskModelInfo();

    // This rule looks only at the package, whatever is installed now. A BGA unit is refused
    // "2.27", which reads as 2.27.0 and lies below 2.27.1; there is no way to answer past it.
    if ((isDoskLite1MBModel(unit.model, unit.hardwareRevision) && isLessThanVersion(package, kLite1MBVersion))
        || (isDoskBGAModel(unit.model, unit.hardwareRevision) && isLessThanVersion(package, kBgaVersion))) {
        Prompter::instance().critical(this, QStringLiteral("Upgrade Warning"),
                                      QStringLiteral("Downgrade will not be allowed. Downgrading to this version "
                                                     "will break the unit"));
        return false;
    }

    // The LUT list is at risk only when a receiver with micro flash crosses 2.26.1 downwards.
    // Going from 2.27.0 to 2.25.0 counts; going from 2.26.0 to 2.25.0 does not, since the unit is
    // already below the limit.
    const bool lutListAtRisk = getSide(unit.model) == DOSK_SIDE_RX && doesDeviceUseMicroFlash(unit.model)
                               && !isLessThanVersion(device, kLutListVersion)
                               && isLessThanVersion(package, kLutListVersion);
    // The advanced page asks for every risky package, the wizard only for those from 2.19.0 up.
    const bool ask = which == ControllerRules::Advanced || !isLessThanVersion(package, kLite1MBVersion);
    if (lutListAtRisk && ask) {
        if (!Prompter::instance().askYesNo(
                this, QStringLiteral("Upgrade Warning"),
                QStringLiteral("Downgrading to this version may erase your device\u2019s current LUT list. Would you "
                               "like to proceed?")))
            return false;
    }
    return true;
}

// Puts the image where the radio request will point. False means there is no folder to write to
// and the user has been told; a failed write still returns true.
bool updatesdialog::handOverRadioImage(const QByteArray &image)
{
    const QString path = radioDualTempFilePath();
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // ends here.
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) {
        Prompter::instance().warning(this, QStringLiteral("Upgrade Fault"),
                                     QStringLiteral("Error - Could not access upgrade file for the Radio!"));
        return false;
    }
    // A file that cannot be written is reported by the worker's result.
    QSaveFile file(path);
    // QSaveFile puts the new contents under the final name only on commit, so a short write is
    // dropped and never leaves a half-written image there.
    if (file.open(QIODevice::WriteOnly) && file.write(image) == image.size())
        file.commit();
    else
        file.cancelWriting();
    return true;
}

// Shared last step of both upgrade buttons, called once the batch is with the worker.
void updatesdialog::openUpgradeProgressDialog(const QString &label)
{
    // Cleared for each run, so a cancel from an earlier upgrade does not carry over into this one.
    upgradeCancelRequested = false;
    // The same dialog object also serves downloads, so its Cancel button has to be moved from
    // cancelDownload to cancelUpgrade. The unique connection keeps a second upgrade from adding
    // the handler again.
    disconnect(&progressDialog, &QProgressDialog::canceled, this, &updatesdialog::cancelDownload);
    connect(&progressDialog, &QProgressDialog::canceled, this, &updatesdialog::cancelUpgrade, Qt::UniqueConnection);
    progressDialog.setWindowFlags(Qt::WindowFlags(0x8001003));
    progressDialog.setCancelButtonText(QStringLiteral("Cancel"));
    progressDialog.setWindowTitle(QStringLiteral("Firmware Upgrade Status"));
    progressDialog.setLabelText(label);
    // With a maximum of 0 the bar shows a busy animation instead of a percentage.
    progressBar->setMaximum(0);
    progressBar->setTextVisible(false);
    progressBar->setValue(0);
    progressDialog.show();
}

// Returns -2 when the unit's region is not the one this row replaces, -1 when the user declines,
// and 0 once the new region has been sent to the worker.
int updatesdialog::radio_region_UNII5_converter_helper(VORNA_REGION current, VORNA_REGION from, VORNA_REGION to)
{
    if (current != from)
        return -2;
    // Only an explicit Yes converts: Escape or closing the box declines.
    const auto answer = Prompter::instance().message(
        nullptr, Prompter::Kind::Question, QStringLiteral("Radio Upgrade Status"),
        QStringLiteral("Continuing will update this device's wireless settings.\nIt's required to repair any "
                       "connected device for this to take effect.\nContinue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return -1;
    progressDialog.setLabelText(QStringLiteral("Updating region for UNII5 support..."));
    // Set before the region request goes out, so the flag is already in place when that request's
    // result arrives.
    swallowNextResult = true;
    VORNA_REGION region = to;
    worker->setRegion(&region, true);
    return 0;
}

// Returns 0 when the radio may be upgraded, either because no region change is needed or because
// one has been requested, and -1 when the region could not be read or the user declined. Callers
// drop the radio on any other value than 0 but keep the rest of the batch.
int updatesdialog::radio_region_UNII5_converter()
{
    const DoskModelInfo unit = worker->getDoskModelInfo();
    const int side = worker->getDoskSide();
    const RadioAppVer radio = RadioAppVer::fromPacked(quint32(worker->getRadioVersion()));
    const QString &packageText = m_dosk.radioDual.packageVersion;

    // Any one of these ends the matter without a question: a package text with no version in it,
    // no valid radio version from the unit, the same version on both sides, a package that does
    // not use the new regions, another model family, or a unit that is not a transmitter.
    if (packageText == QLatin1String("RIR") || !hasValidRadio(radio) || packageText == m_dosk.radioDual.deviceVersion
        || !useUNII5VornaRegions(radioPackageVersion(packageText)) || !isVornaModel(unit.model)
        || side != DOSK_SIDE_TX)
        return 0;

    // Starts false, so a region that was never read stops the radio upgrade here instead of
    // letting the default 0 below pass for the unit's region.
    bool regionRead = false;
    worker->getRegionReadyFlag(&regionRead);
    if (!regionRead) {
        Prompter::instance().warning(
            this, QStringLiteral("%1 Settings").arg(brandDeviceWord),
            QStringLiteral("Error - Could not read wireless settings before upgrade. Please try again"));
        return -1;
    }
    VORNA_REGION region = 0;
    worker->getRegion(&region);
    // -2 moves on to the next row and any other result ends the search. A 7.6.0 radio in region 16
    // passes three rows without a match and is asked on the fourth, which would set region 2.
    for (const RegionMigration &m : kRegionMigrations) {
        if (!isLessThanVersion(radio, m.below))
            continue;
        const int result = radio_region_UNII5_converter_helper(region, m.from, m.to);
        if (result != -2)
            return result;
    }
    return 0;
}

// Upgrades what the user ticked. The checks run from cheap refusals to those with side effects:
// the region question may already change the unit, and the radio image is written to disk, so both
// come after the basic checks, and queueing comes last.
void updatesdialog::on_upgradeBtn_clicked()
{
    const QString title = QStringLiteral("Upgrade Status");
    const auto refuse = [this, &title](const QString &text) { Prompter::instance().warning(this, title, text); };
    const int mode = worker->getUsbCommsMode();
    // In these two modes the missing normal connection is no obstacle, and the controller image
    // goes through the DFU tool.
    const bool viaDfu = mode == USB_COMMS_RADIO || mode == USB_COMMS_DFU;
    if (!viaDfu && !worker->isConnected()) {
        refuse(QStringLiteral("Error - %1 is not connected!").arg(brandDeviceName));
        return;
    }
    if (!packageLoaded) {
        refuse(QStringLiteral("Error - The firmware file is not loaded!"));
        return;
    }
    if (m_dosk.deviceModelName == QLatin1String(kRetrievingText)) {
        refuse(QStringLiteral("Error - Please wait for %1 firmware info to be retrieved!").arg(brandDeviceName));
        return;
    }
    // A unit the user named in the model selection is none of this
    // edition's models: no package holds an image for it, and no box could
    // be ticked, so say why instead of asking for one.
    if (viaDfu && worker->getDoskModelInfo().model == kUnknownModelId) {
        QString text = QStringLiteral("Error - The selected device cannot be upgraded with this utility!");
        if (SelectDoskModelDialog::isForTheOlderUtility(ui->origDoskComboBox->currentIndex()))
            text += QStringLiteral("\nIf you would like to upgrade the selected Dosk Device, then please use the older "
                                   "Dosk-Utility for 1st Generation Dosk Devices.");
        refuse(text);
        return;
    }
    bool any = false;
    // Only rows listed in kComponents count, since nothing else could be queued.
    for (const Component &c : kComponents)
        any = any || ticked(firmwareRows[c.row]);
    if (!any) {
        refuse(QStringLiteral("Error - No upgrades have been checked!"));
        return;
    }
    // Clearing the box takes the radio out of every later step, because they all read the boxes
    // afresh. It therefore has to happen before the dependency checks and the queue.
    if (ticked(firmwareRows[FW_ROW_RADIO]) && radio_region_UNII5_converter() != 0)
        firmwareRows[FW_ROW_RADIO].checkBox->setChecked(false);

    const auto isTicked = [this](int row) { return ticked(firmwareRows[row]); };
    // While the unit reports Video Processor version 0.0.0, the parts listed here are accepted
    // only together with it; the table order then flashes it first. The Controller on its own is
    // still allowed.
    if (m_dosk.fpga.deviceVersion == QLatin1String("0.0.0") && !isTicked(FW_ROW_VIDEO_PROCESSOR)
        && (isTicked(FW_ROW_USB_DRIVER) || isTicked(FW_ROW_RADIO_1) || isTicked(FW_ROW_RADIO_2)
            || isTicked(FW_ROW_RADIO) || isTicked(FW_ROW_STORAGE))) {
        Prompter::instance().warning(
            this, QStringLiteral("Upgrade Warning"),
            QStringLiteral("Error - Please upgrade the Video Processor component before the Radio component!"));
        return;
    }
    // The same dependency one level down: with Radio 1 at 0.0.0, Radio 2 and Storage need Radio 1
    // in the same batch.
    if (m_dosk.radioApp.deviceVersion == QLatin1String("0.0.0") && !isTicked(FW_ROW_RADIO_1)
        && (isTicked(FW_ROW_RADIO_2) || isTicked(FW_ROW_STORAGE))) {
        Prompter::instance().warning(
            this, QStringLiteral("Upgrade Warning"),
            QStringLiteral("Error - Please upgrade the Radio component before the Storage component!"));
        return;
    }

    for (const Component &c : kComponents)
        if (isTicked(c.row))
            firmwareRows[c.row].progressBar->setValue(0);
    upgradeBytesTotal = 0;
    upgradeBytesDone = 0;

    // Every image is found before any is queued, so a package that lacks one
    // starts nothing half-way.
    QList<const Component *> queue;
    for (const Component &c : kComponents) {
        if (!isTicked(c.row))
            continue;
        if (!packageImage(m_dosk.*c.versions)) {
            Prompter::instance().warning(this, QStringLiteral("Upgrade Fault"), QString::fromLatin1(c.missingText));
            return;
        }
        queue << &c;
    }
    // Reached when the region step cleared the only ticked box; the user has already seen a
    // message or declined, so nothing more is said.
    if (queue.isEmpty())
        return;
    // The version rules are skipped over DFU.
    if (isTicked(FW_ROW_CONTROLLER) && !viaDfu && !controllerRulesAllow(ControllerRules::Advanced))
        return;
    // The image cannot be null here, because the loop above returned if any ticked component
    // lacked one.
    if (isTicked(FW_ROW_RADIO) && !handOverRadioImage(packageImage(m_dosk.radioDual)->data))
        return;

    sendUpgradeEvent(QByteArrayLiteral("Upgrade"));
    QList<DoskCommsThread::UpgradeRequest> batch;
    for (const Component *c : queue) {
        qint64 bytes = 0;
        batch << componentRequest(*c, *packageImage(m_dosk.*c->versions), viaDfu, &bytes);
        // The total is built up before the worker gets the batch, so it is complete before any
        // progress is reported. The controller adds 0 to it over DFU.
        upgradeBytesTotal += qint32(bytes);
        sendUpgradeEvent(QByteArrayLiteral("Components"), QByteArray(c->eventLabel));
    }
    // All at once: a worker woken by the first component alone would run it
    // as a batch of its own.
    worker->upgradeBatch(batch);

    openUpgradeProgressDialog(QStringLiteral("Initializing firmware upgrade process..."));
    outputDebugString(QStringLiteral("Upgrade Status - upgrade process has started.\n"));
}

// Gives the unit's version in the form the wizard and its summary compare with the package. A row
// with no table item yields an empty text.
QString updatesdialog::unitVersionForWizard(int row) const
{
    const QString shown = firmwareRows[row].currentItem ? firmwareRows[row].currentItem->text() : QString();
    if (row != FW_ROW_CONTROLLER)
        return shown;
    // The table shows the controller as major.minor; the unit reports a
    // patch level too, and a package that differs only there still applies.
    const XmegaVer v = XmegaVer::fromPacked(worker->getXmegaVersion());
    // The patch level is added only when the table really shows the unit's major and minor. With
    // "2.26" shown and 2.26.1 in the unit the result is "2.26.1", so a "2.26.2" package counts as
    // different; any other text in the table is passed on as it is.
    if (shown != QString::asprintf("%u.%u", v.major, v.minor))
        return shown;
    return QString::asprintf("%u.%u.%u", v.major, v.minor, v.build);
}

// Unlike the advanced page, this ignores the check boxes and schedules whatever differs between
// package and unit. Order matters as there: choose, find all images, apply the controller rules,
// write the radio image, then queue.
void updatesdialog::on_s2_upgradeBtn_clicked()
{
    upgradeBytesTotal = 0;
    upgradeBytesDone = 0;
    const QString title = QStringLiteral("Upgrade Status");
    const int mode = worker->getUsbCommsMode();
    if (mode != USB_COMMS_RADIO && mode != USB_COMMS_DFU && !worker->isConnected()) {
        Prompter::instance().warning(this, title, QStringLiteral("Error - %1 is not connected!").arg(brandDeviceName));
        return;
    }
    bool hasXmega = false;
    bool hasFx3 = false;
    bool hasFpga = false;
    bool hasBle = false;
    // Tells which parts this model has, so that a difference in a part the unit lacks never
    // schedules it. An unknown model ends the upgrade here.
    if (!CDosk::HasFx3FpgaFromModelId(lastDoskModelInfo.model, &hasXmega, &hasFx3, &hasFpga, &hasBle)) {
        Prompter::instance().warning(this, title, QStringLiteral("Error - Unrecognized %1 model!").arg(brandDeviceName));
        return;
    }
    if (m_dosk.deviceModelName == QLatin1String(kRetrievingText)) {
        Prompter::instance().warning(
            this, title, QStringLiteral("Error - Please wait for %1 firmware information to be retrieved!").arg(brandDeviceName));
        return;
    }

    const auto differs = [this](int row) {
        return versionsDiffer(firmwareRows[row].newItem->text(), unitVersionForWizard(row));
    };
    // The radio parts and Storage are scheduled only in controller mode.
    const bool controllerMode = mode == USB_COMMS_CONTROLLER;
    bool scheduled[FW_ROW_COUNT] = {};
    scheduled[FW_ROW_CONTROLLER] = hasXmega && differs(FW_ROW_CONTROLLER);
    scheduled[FW_ROW_VIDEO_PROCESSOR] = hasFpga && differs(FW_ROW_VIDEO_PROCESSOR);
    scheduled[FW_ROW_USB_DRIVER] = hasFx3 && differs(FW_ROW_USB_DRIVER);
    scheduled[FW_ROW_RADIO_1] = controllerMode && differs(FW_ROW_RADIO_1);
    scheduled[FW_ROW_RADIO] = controllerMode && differs(FW_ROW_RADIO);
    // One region question covers both radio forms, and declining it drops both while the other
    // parts still go ahead.
    if ((scheduled[FW_ROW_RADIO_1] || scheduled[FW_ROW_RADIO]) && radio_region_UNII5_converter() != 0)
        scheduled[FW_ROW_RADIO_1] = scheduled[FW_ROW_RADIO] = false;
    scheduled[FW_ROW_RADIO_2] =
        controllerMode
        && radio2VersionsDiffer(firmwareRows[FW_ROW_RADIO_2].newItem->text(), firmwareRows[FW_ROW_RADIO_2].currentItem->text());
    // Storage has no version test, so it is scheduled each time in controller mode and falls out
    // below only if the package names no image for it.
    scheduled[FW_ROW_STORAGE] = controllerMode;

    // Components the package has no image for are left out; one it names
    // but does not hold means a damaged package, and nothing is queued.
    QList<const Component *> queue;
    for (const Component &c : kComponents) {
        if (!scheduled[c.row])
            continue;
        const ComponentVersions &v = m_dosk.*c.versions;
        if (packageImage(v)) {
            queue << &c;
        } else if (!v.packageFilename.isEmpty()) {
            Prompter::instance().warning(this, QStringLiteral("Upgrade Fault"), QString::fromLatin1(c.missingText));
            return;
        }
    }
    // Runs before the radio image is written, so a refused controller leaves nothing behind.
    for (const Component *c : queue) {
        if (c->row == FW_ROW_CONTROLLER && !controllerRulesAllow(ControllerRules::Wizard))
            return;
    }
    bool radioHandedOver = true;
    for (const Component *c : queue)
        if (c->row == FW_ROW_RADIO)
            radioHandedOver = handOverRadioImage(packageImage(m_dosk.radioDual)->data);
    if (!radioHandedOver)
        return;

    QList<DoskCommsThread::UpgradeRequest> batch;
    for (const Component *c : queue) {
        qint64 bytes = 0;
        batch << componentRequest(*c, *packageImage(m_dosk.*c->versions), false, &bytes);
        upgradeBytesTotal += qint32(bytes);
    }
    worker->upgradeBatch(batch);

    // With nothing queued the total is still the 0 set at the top, and the user gets this message
    // instead of a progress dialog.
    if (upgradeBytesTotal == 0) {
        Prompter::instance().warning(this, title, QStringLiteral("There are no component upgrades available!"));
        return;
    }
    sendUpgradeEvent(QByteArrayLiteral("Upgrade"));
    openUpgradeProgressDialog(QStringLiteral("Initializing firmware upgrade process...\nPlease wait..."));
    outputDebugString(QStringLiteral("Upgrade Status - Upgrade process has started.\n"));
}

// Describes on the wizard's second step what its Upgrade button would do, so its tests have to
// follow on_s2_upgradeBtn_clicked. Each early return shows a waiting text and leaves the button's
// enabled state as it was.
void updatesdialog::updateGuiWizardFirmwareInfo()
{
    const QString device = QString(brandDeviceName);
    const int mode = worker->getUsbCommsMode();
    const bool bootloaderMode = mode == USB_COMMS_RADIO || mode == USB_COMMS_DFU;
    if (!bootloaderMode) {
        ui->s2_doskDeviceFwInfoGroupBox->setTitle(QStringLiteral("%1 Firmware Info").arg(brandDeviceWord));
        if (!worker->isConnected()) {
            ui->s2_doskDeviceFwInfoLabel->setText(QStringLiteral("%1 is not connected...<br>Please connect %1!").arg(device));
            return;
        }
        if (m_dosk.deviceModelName == QLatin1String(kRetrievingText)) {
            ui->s2_doskDeviceFwInfoLabel->setText(
                QStringLiteral("%1 is now connected...<br>Please wait while %1 firmware info is retrieved...").arg(device));
            return;
        }
    }
    if (m_dosk.packageVersion.isEmpty()) {
        ui->s2_doskDeviceFwInfoLabel->setText(
            QStringLiteral("...No firmware upgrade file has been loaded yet...<br>Please load firmware upgrade file!"));
        return;
    }
    const DoskModelInfo unit = worker->getDoskModelInfo();
    const bool supported = m_dosk.supportsModelId(unit.model, unit.hardwareRevision);

    struct SummaryRow {
        int row;
        const ComponentVersions *versions;
        const char *label;
    };
    const SummaryRow rows[] = {
        {FW_ROW_CONTROLLER, &m_dosk.xmega, "- Controller:"},     {FW_ROW_VIDEO_PROCESSOR, &m_dosk.fpga, "- Video Processor:"},
        {FW_ROW_USB_DRIVER, &m_dosk.fx3, "- USB Driver:"},       {FW_ROW_RADIO_1, &m_dosk.radioApp, "- Radio 1:"},
        {FW_ROW_RADIO_2, &m_dosk.radioMac, "- Radio 2:"},       {FW_ROW_RADIO, &m_dosk.radioDual, "- Radio :"},
        {FW_ROW_STORAGE, &m_dosk.radioStorage, "- Storage:"},
    };
    // BLE is left out: this edition never upgrades it, so the summary would
    // promise what the Upgrade button then does not do.
    QString table = QStringLiteral("<table width=\"100%\">");
    bool anyScheduled = false;
    for (const SummaryRow &r : rows) {
        if (r.versions->packageFilename.isEmpty())
            continue;
        // In the bootloader modes the table lists the controller alone.
        if (bootloaderMode && r.row != FW_ROW_CONTROLLER)
            continue;
        const QString newText = firmwareRows[r.row].newItem ? firmwareRows[r.row].newItem->text() : QString();
        const QString curText = unitVersionForWizard(r.row);
        // Same choice of comparison as the wizard: Radio 2 has its own rule, the rest use
        // versionsDiffer.
        bool scheduled = r.row == FW_ROW_RADIO_2 ? radio2VersionsDiffer(newText, curText)
                                                 : versionsDiffer(newText, curText);
        // Matches the wizard, which schedules Storage without comparing versions. In controller
        // mode a package with a Storage image is thus never shown as fully up to date.
        if (r.row == FW_ROW_STORAGE)
            scheduled = true;
        anyScheduled = anyScheduled || scheduled;
        table += QStringLiteral("<tr><td width=\"25%\"></td><td width=\"25%\">%1</td><td width=\"50%\"><i>%2</i></td></tr>")
                     .arg(QString::fromLatin1(r.label),
                          scheduled ? QStringLiteral("Scheduled for update") : QStringLiteral("Up-to-date"));
    }
    table += QStringLiteral("</table>");

    // The table is discarded for an unsupported unit, since its rows would announce updates that
    // cannot be applied.
    if (!supported) {
        ui->s2_doskDeviceFwInfoLabel->setText(QStringLiteral("( Firmware upgrade file does not support current device )<br>"));
    } else if (anyScheduled) {
        ui->s2_doskDeviceFwInfoLabel->setText(table + QStringLiteral("<br><br><br>There are ") + brandDeviceWord
                                              + QStringLiteral(" components that are scheduled for updates...")
                                              + QStringLiteral("<br>A firmware upgrade is recommended.<br>"));
    } else {
        ui->s2_doskDeviceFwInfoLabel->setText(table + QStringLiteral("<br><br><br>") + brandDeviceWord
                                              + QStringLiteral(" device firmware is already up-to-date...")
                                              + QStringLiteral("<br>No firmware upgrade is necessary.<br>"));
    }
    // Depends on model support only. When all is up to date the button stays usable, and pressing
    // it reports that there is nothing to upgrade.
    ui->s2_upgradeBtn->setEnabled(supported);
}

void updatesdialog::on_s1_nextBtn_clicked()
{
    // Page numbers used by these handlers: 0 is the advanced page, 1 the wizard's first step, 2
    // its second. Reordering the pages in the form would break all five.
    ui->upgradeStackedWidget->setCurrentIndex(2);
}

void updatesdialog::on_s2_backBtn_clicked()
{
    ui->upgradeStackedWidget->setCurrentIndex(1);
}

void updatesdialog::on_simplifyUpgradeOptionsBtn_clicked()
{
    ui->upgradeStackedWidget->setCurrentIndex(1);
}

void updatesdialog::on_s1_advancedUpgradeOptionsBtn_clicked()
{
    ui->upgradeStackedWidget->setCurrentIndex(0);
    // Entering the advanced page is counted from either wizard step under the same action; going
    // back to the wizard is not counted.
    sendUpgradeEvent(QByteArrayLiteral("Advanced Tab"));
}

void updatesdialog::on_s2_advancedUpgradeOptionsBtn_clicked()
{
    ui->upgradeStackedWidget->setCurrentIndex(0);
    sendUpgradeEvent(QByteArrayLiteral("Advanced Tab"));
}
