// Update packages: loading one from bytes, the "New Version" column, the
// catalogue and package downloads and the per-user package cache.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "analytics/googleanalytics.h"
#include "app/brand.h"
#include "catalogue/cdosk.h"
#include "catalogue/vtarchive.h"
#include "device/doskcommsthread.h"
#include "ui/prompter.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QSaveFile>
#include <QSettings>
#include <QTreeWidgetItem>

namespace {

// Gets a firmware package from a file or the Internet, unpacks it into m_dosk and shows which
// models it serves. Bytes from either source go through loadUpdatePackage, and downloaded ones are
// cached after that succeeds. A firmware download passes through downloadFinished twice: first for
// the catalogue, which yields the package's address, then for the package itself. The start-up
// check for a newer application shares the same download manager, so startupCheckRunning holds a
// firmware request back until that check reports. The model combo decides both the package to
// fetch and the passwords to try.
const char *const kPackageInfoName = "packageinfo.json";
const char *const kLoadTitle = "Firmware File Load Status";
const char *const kDownloadCancelledLine = "Download Status - Download of the latest firmware file was cancelled.\n";

// The package passwords are settings (organisation "Vantrel", application
// "DoskManager", group "Settings") whose defaults are the ones packages use.
const char *const kPasswordKeys[4] = {"PackagePassword1", "PackagePassword2", "PackagePassword3",
                                      "PackagePassword4"};
// Matched to kPasswordKeys by position. Entries 0 and 1 are tried for the first model combo entry,
// 2 and 3 for the others, so reordering one array alone breaks loading.
const char *const kPasswordDefaults[4] = {"lumvirs5", "7sopnaul", "pimblat", "sunofre"};

// Reads the settings at each call, so a changed password takes effect at the next load. The index
// must be 0 to 3.
QString packagePassword(int index)
{
    QSettings settings(QString::fromLatin1(CDosk::kSettingsOrganisation),
                       QString::fromLatin1(CDosk::kSettingsApplication));
    settings.beginGroup(QString::fromLatin1(CDosk::kSettingsGroup));
    return settings.value(QString::fromLatin1(kPasswordKeys[index]), QString::fromLatin1(kPasswordDefaults[index]))
        .toString();
}

// Revision 0 is the first one and has no letter; 1 to 26 map to A to Z through 64 + r. A last
// revision of 26 stands for an open end: (0, 26) gives "for all revs", (3, 26) "revs C and above",
// (1, 3) "revs. A to C". Equality is tested first, so (26, 26) reads "rev. Z" and not "Z and
// above".
QString revisionSuffix(quint8 first, quint8 last)
{
    const auto letter = [](quint8 r) { return QString(QChar(ushort(64 + r))); };
    if (first == last)
        return first == 0 ? QStringLiteral(" [ 1st rev ]") : QStringLiteral(" [ rev. %1 ]").arg(letter(first));
    if (first == 0)
        return last == 26 ? QStringLiteral(" [ for all revs ]")
                          : QStringLiteral(" [ all revs up to %1 ]").arg(letter(last));
    if (last == 26)
        return QStringLiteral(" [ revs %1 and above ]").arg(letter(first));
    return QStringLiteral(" [ revs. %1 to %2 ]").arg(letter(first), letter(last));
}

// Parts of a dotted version as numbers; a part that is not one counts 0.
QList<int> versionParts(const QString &text)
{
    QList<int> parts;
    // simplified() strips a trailing line break, which would otherwise cling to the last part.
    // "1.10.2" gives 1, 10, 2, and an empty text gives a single 0.
    for (const QString &p : text.simplified().split(QLatin1Char('.')))
        parts << p.toInt();
    return parts;
}

// Compares as numbers, so "1.9.0" is lower than "1.10.0", which a text comparison would get wrong.
// The first differing part decides; equal versions give false, and a fourth part is ignored.
bool isLowerVersion(const QString &running, const QString &latest)
{
    const QList<int> a = versionParts(running);
    const QList<int> b = versionParts(latest);
    // Missing parts count as 0, so "1.2" equals "1.2.0".
    for (int i = 0; i < 3; ++i) {
        const int x = i < a.size() ? a[i] : 0;
        const int y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y;
    }
    return false;
}

} // namespace

// The two firmware packages have separate files, so caching one leaves the other alone. A value
// other than DM_PACKAGE_FIRMWARE gets the 4K path.
QString updatesdialog::cachedPackagePath(DM_PACKAGE package)
{
    const QString folder = googleAnalytics::supportFolder() + QLatin1Char('/');
    if (package == DM_PACKAGE_FIRMWARE)
        return folder + QStringLiteral("tavrin_fw/Tavrin.bin");
    return folder + QStringLiteral("tavrin-4k_fw/Tavrin-4k_fw.bin");
}

// Failures end silently: the package is already loaded by the time downloadFinished calls this, so
// the user loses only the cached copy.
void updatesdialog::storeCachedPackage(DM_PACKAGE package, const QByteArray &bytes)
{
    const QString path = cachedPackagePath(package);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    // Written aside and renamed over the old file only when whole, so a good
    // cached package is never left half replaced.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // A short write, as on a full disk, drops the temporary file and leaves the earlier cached
    // package in place.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

// Clears the window and m_dosk, opens the archive, reads its package info and then fills the
// labels and the model tree. The earlier package is gone even when the new one fails. The flags
// are separate: quiet silences the extraction and parsing errors, while showResult controls the
// success box and the box for a missing info file.
bool updatesdialog::loadUpdatePackage(const QByteArray &data, bool showResult, bool quiet)
{
    // Cleared first so that each early return below leaves it false.
    packageLoaded = false;
    ui->fwpackageTreeWidget->clear();
    m_dosk.updateStringsForFirmwareFileNotLoaded();
    updateGuiDoskPkgVersions();
    for (int row = 0; row < FW_ROW_BLE; ++row) {
        firmwareRows[row].progressBar->setValue(0);
        firmwareRows[row].checkBox->setChecked(false);
    }
    ui->tableWidget->hideRow(FW_ROW_STORAGE);

    // Page 0 of the stack uses the s2 combo, other pages the s1 combo. selectedFirmwarePackage
    // makes the same choice and the two must agree: entry 0 means the 4K package there and
    // password indexes 0 and 1 here, other entries mean indexes 2 and 3.
    QComboBox *combo = ui->upgradeStackedWidget->currentIndex() == 0 ? ui->s2_modelComboBox : ui->s1_modelComboBox;
    const int pair = combo->currentIndex() == 0 ? 0 : 2;

    // Nothing of an earlier package, or of the attempt with the first
    // password, may stay behind to be offered for another model.
    const auto forgetPackage = [] {
        m_dosk.packageFiles.clear();
        m_dosk.supportedModels.clear();
        for (ComponentVersions *c : {&m_dosk.fx3, &m_dosk.fpga, &m_dosk.xmega, &m_dosk.radioApp, &m_dosk.radioMac,
                                     &m_dosk.radioDual, &m_dosk.radioStorage, &m_dosk.radioAppUpgradeStorage,
                                     &m_dosk.ble}) {
            c->packageVersion.clear();
            c->packageFilename.clear();
        }
    };
    forgetPackage();
    // The second password of the pair is tried only if the first does not open the archive. The
    // worker is not asked for a model here, so a package loads by the combo's choice alone.
    bool opened = VTArchiveToFiles(packagePassword(pair), data, m_dosk.packageFiles);
    if (!opened) {
        forgetPackage();
        opened = VTArchiveToFiles(packagePassword(pair + 1), data, m_dosk.packageFiles);
    }
    if (!opened)
        forgetPackage();
    // The box gets the translated text; the log line stays untranslated.
    const auto failed = [this](const char *text, const char *line) {
        Prompter::instance().warning(this, tr(kLoadTitle), tr(text));
        outputDebugString(QString::fromLatin1(kLoadTitle) + QStringLiteral(" - ") + QString::fromLatin1(line));
    };
    if (!opened) {
        if (!quiet)
            failed("Error - Failed to extract firmware file!", "Failed to extract firmware file.\n");
        return false;
    }

    const fileAndInfo *info = m_dosk.GetFileAndInfoWithFilename(QString::fromLatin1(kPackageInfoName));
    if (!info) {
        if (showResult)
            failed("Error - failed to get info on extracted firmware file!",
                   "Failed to get info on extracted firmware file.\n");
        return false;
    }
    // Held in its own QByteArray, so the parser's input does not depend on info staying valid
    // while m_dosk changes.
    const QByteArray json = info->data;
    // First of two passes over the same JSON. This one needs no unit and takes the package version
    // and supported models; updateFirmwareUpgradeTable makes the second one for a particular model
    // and revision.
    if (!m_dosk.parsePackageInfoJsonFileDataGetPkgVerAndDeviceModels(json)) {
        // The quiet load of the cached package stays quiet: a damaged cache
        // is not worth a box at every connection.
        if (!quiet)
            failed("Error - failed to get info on extracted firmware file!",
                   "Failed to get info on extracted firmware file.\n");
        return false;
    }

    ui->fwVerLabel->setText(m_dosk.packageVersion);
    ui->s1_fwVerLabel->setText(m_dosk.packageVersion);
    ui->s1_releaseNotesTextBrowser->setText(m_dosk.packageDescription);
    ui->s1_releaseNotesTextBrowser->show();
    ui->s1_releaseNotesLabel->show();
    ui->s1_nextBtn->show();
    ui->s1_nextBtnLabel->show();
    ui->upgradeBtn->setEnabled(true);

    auto *top = new QTreeWidgetItem(ui->fwpackageTreeWidget, QStringList(QStringLiteral("Supported Device Models:")));
    for (const SupportedModelRecord &record : m_dosk.supportedModels) {
        QString name;
        CDosk::GetDoskModelNameFromModelId(record.model, name);
        const QString text = name + revisionSuffix(record.revMin, record.revMax);
        // Records whose name and revision text match share one tree item. Two records for the same
        // model, both 0 to 26, give one "[ for all revs ]" entry holding the lines of both.
        QTreeWidgetItem *modelItem = nullptr;
        for (int i = 0; i < top->childCount() && !modelItem; ++i)
            if (top->child(i)->text(0) == text)
                modelItem = top->child(i);
        if (!modelItem)
            modelItem = new QTreeWidgetItem(top, QStringList(text));
        // Passing the parent to the constructor hands the item to the tree, and the clear() at the
        // next load deletes it.
        for (const QString &line : record.lines)
            new QTreeWidgetItem(modelItem, QStringList(line));
    }
    top->setExpanded(true);

    // Both updates run while packageLoaded is still false; the package counts as loaded once they
    // are done.
    updateFirmwareUpgradeTable();
    updateGuiWizardFirmwareInfo();
    packageLoaded = true;

    if (showResult) {
        Prompter::instance().information(this, tr(kLoadTitle), tr("Successfully loaded firmware file."));
        outputDebugString(QStringLiteral("Firmware File Load Status - Successfully loaded firmware file.\n"));
    }
    return true;
}

// Parses the loaded package info again for the model and hardware revision the worker now reports,
// so it can be repeated when the unit changes. Without a package info file it just refreshes the
// version display.
void updatesdialog::updateFirmwareUpgradeTable()
{
    const fileAndInfo *info = m_dosk.GetFileAndInfoWithFilename(QString::fromLatin1(kPackageInfoName));
    if (info) {
        const QByteArray json = info->data;
        const DoskModelInfo unit = worker->getDoskModelInfo();
        m_dosk.parsePackageInfoJsonFileData(json, unit.model, unit.hardwareRevision);
    }
    updateGuiDoskPkgVersions();
}

// Application packages start at once without a dialog. Firmware requests show the progress dialog
// first, then start or wait.
void updatesdialog::checkUpdatesFunction(DM_PACKAGE dmpackage)
{
    const bool firmware = dmpackage == DM_PACKAGE_FIRMWARE || dmpackage == DM_PACKAGE_FIRMWARE_4K;
    if (!firmware) {
        startDownload(dmpackage);
        return;
    }
    // A flag left from an earlier cancel would make a real failure of this download look like the
    // user's choice.
    downloadCancelRequested = false;
    // The progress dialog is shared with the upgrade, so its Cancel must be moved over to the
    // download. The unique connection keeps repeated requests from calling cancelDownload several
    // times per click.
    disconnect(&progressDialog, &QProgressDialog::canceled, this, &updatesdialog::cancelUpgrade);
    connect(&progressDialog, &QProgressDialog::canceled, this, &updatesdialog::cancelDownload, Qt::UniqueConnection);
    showDownloadDialog();
    outputDebugString(QStringLiteral("Download Status - Attempting to load latest firmware file from the Internet.\n"));
    // Only one download runs at a time: the user's request waits for the
    // start-up check instead of being dropped behind it.
    if (startupCheckRunning) {
        // There is room for one waiting request; a later one replaces the package kept here.
        firmwareDownloadWaiting = true;
        waitingFirmwarePackage = dmpackage;
        return;
    }
    startDownload(dmpackage);
}

// The first fetch is the catalogue, whichever package is wanted. startupCheckRunning is set only
// if the download really started: otherwise no finish would clear it and firmware requests would
// wait for good.
void updatesdialog::startDownload(DM_PACKAGE dmpackage)
{
    const bool started = downloadManager.downloadSetup(m_dosk.catalogueUrl) && downloadManager.downloadStart(dmpackage);
    if (dmpackage == DM_PACKAGE_MANAGER_WIN || dmpackage == DM_PACKAGE_MANAGER_OSX)
        startupCheckRunning = started;
}

void updatesdialog::showDownloadDialog()
{
    // Changing the flags of a Qt window hides it, so this must come before show().
    progressDialog.setWindowFlags(Qt::WindowFlags(0x8001003));
    progressDialog.setCancelButtonText(QStringLiteral("Cancel"));
    progressDialog.setWindowTitle(QStringLiteral("Status"));
    progressDialog.setLabelText(QStringLiteral("Checking for latest available firmware file..."));
    progressBar->setMaximum(100);
    progressBar->setTextVisible(true);
    progressBar->setValue(0);
    progressBar->setFormat(QStringLiteral("0.0%"));
    progressDialog.show();
}

void updatesdialog::startupCheckFinished(DM_STATUS dmstatus, DM_PACKAGE dmpackage)
{
    // Cleared before a waiting download starts, so that downloadProgess shows the firmware's bytes
    // and new requests are not queued.
    startupCheckRunning = false;
    QString url;
    downloadManager.GetQStrFromUrl(url);
    if (dmstatus != DM_STATUS_FINISHED) {
        // Without a network the check fails quietly: it has no dialog.
        outputDebugString(QStringLiteral("Download Status - Could not check for a newer application version.\n"));
    } else if (url == m_dosk.catalogueUrl) {
        m_dosk.parseLatestJsonFileData(downloadManager.data, dmpackage);
        // The running version comes from a built-in resource. If that cannot be opened the text
        // stays empty and counts as 0.0.0, so a higher catalogue version shows the button.
        QFile resource(QStringLiteral(":/myresources/") + QString(brandVersionResource));
        QString running;
        if (resource.open(QIODevice::ReadOnly))
            running = QString::fromUtf8(resource.readAll()).simplified();
        if (isLowerVersion(running, m_dosk.latestVersion))
            ui->doskManageUpdateBtn->show();
    }
    // Reached whether the check succeeded or failed, so a request made meanwhile is not lost with
    // it.
    if (firmwareDownloadWaiting) {
        firmwareDownloadWaiting = false;
        startDownload(waitingFirmwarePackage);
    }
}

// Sends application results to startupCheckFinished and handles firmware itself. The address just
// fetched tells the two rounds apart: the catalogue leads to a second download, the package
// address to loading.
void updatesdialog::downloadFinished(DM_STATUS dmstatus, DM_PACKAGE dmpackage)
{
    if (dmpackage == DM_PACKAGE_MANAGER_WIN || dmpackage == DM_PACKAGE_MANAGER_OSX) {
        startupCheckFinished(dmstatus, dmpackage);
        return;
    }
    const bool firmware = dmpackage == DM_PACKAGE_FIRMWARE || dmpackage == DM_PACKAGE_FIRMWARE_4K;
    const auto failed = [this] {
        progressDialog.hide();
        Prompter::instance().warning(this, tr("Download Status"), tr("Failed to download firmware file"));
        outputDebugString(QStringLiteral("Download Status - Failed to download firmware file from the Internet.\n"));
    };
    if (dmstatus != DM_STATUS_FINISHED) {
        if (downloadCancelRequested) {
            // The user stopped it: nothing failed.
            downloadCancelRequested = false;
            progressDialog.hide();
            outputDebugString(QString::fromLatin1(kDownloadCancelledLine));
            return;
        }
        failed();
        return;
    }
    QString url;
    downloadManager.GetQStrFromUrl(url);
    if (url == m_dosk.catalogueUrl) {
        m_dosk.parseLatestJsonFileData(downloadManager.data, dmpackage);
        if (firmware) {
            progressDialog.setLabelText(QStringLiteral("Downloading the latest firmware file..."));
            progressBar->setValue(0);
            progressBar->setFormat(QStringLiteral("0.0%"));
            // The same package value goes along, so the next finish arrives here again, this time
            // with latestUrl.
            downloadManager.downloadSetup(m_dosk.latestUrl);
            downloadManager.downloadStart(dmpackage);
        }
        return;
    }
    if (url == m_dosk.latestUrl && firmware) {
        progressDialog.hide();
        // One copy serves both the load and the cache, so what is stored is exactly what was
        // loaded, even though a message box comes between them.
        const QByteArray bytes = downloadManager.data;
        if (loadUpdatePackage(bytes, true, false))
            storeCachedPackage(dmpackage, bytes);
        return;
    }
    progressDialog.hide();
    if (firmware)
        failed();
}

void updatesdialog::downloadProgess(qlonglong bytesRead, qlonglong totalBytes)
{
    // The start-up check's bytes are not the user's download.
    if (startupCheckRunning)
        return;
    // A total of 0 is shown as 0% instead of being divided by. For 1536 of 4096 bytes the result
    // is 37.5: the bar takes 37, the text "37.5%".
    const double percent = totalBytes == 0 ? 0.0 : double(qint64(bytesRead) * 100) / double(totalBytes);
    progressBar->setMaximum(100);
    progressBar->setTextVisible(true);
    progressBar->setValue(int(percent));
    progressBar->setFormat(QString::asprintf("%0.1f%%", percent));
}

// A request still waiting is simply forgotten, since cancelling the manager would stop the
// start-up check instead.
void updatesdialog::cancelDownload()
{
    progressDialog.hide();
    if (firmwareDownloadWaiting) {
        // Nothing of the user's had started; the start-up check goes on.
        firmwareDownloadWaiting = false;
        outputDebugString(QString::fromLatin1(kDownloadCancelledLine));
        return;
    }
    // Set before the cancel call, because downloadFinished reads it to tell a cancel from a
    // failure and may run as a result of that call.
    downloadCancelRequested = true;
    downloadManager.downloadCancel();
}

DM_PACKAGE updatesdialog::selectedFirmwarePackage() const
{
    const QComboBox *combo =
        ui->upgradeStackedWidget->currentIndex() == 0 ? ui->s2_modelComboBox : ui->s1_modelComboBox;
    return combo->currentIndex() == 0 ? DM_PACKAGE_FIRMWARE_4K : DM_PACKAGE_FIRMWARE;
}

// Both "from file" buttons end here. A package chosen this way is loaded but not written to the
// cache.
void updatesdialog::loadPackageFile(bool wizard)
{
    QString folder;
    retrieveDirectory(folder);
    const QString path = Prompter::instance().openFileName(this, QStringLiteral("Open File"), folder,
                                                           QStringLiteral("Binary Files (*.bin);;All Files (*.*)"));
    if (path.isEmpty())
        return;
    QString chosenFolder = QFileInfo(path).absolutePath();
    // Saved before the file is read, so the folder is remembered even if loading fails.
    saveDirectory(chosenFolder);
    QFile file(path);
    if (file.exists()) {
        // A file that cannot be opened reads as empty and fails as an archive.
        QByteArray contents;
        if (file.open(QIODevice::ReadOnly))
            contents = file.readAll();
        loadUpdatePackage(contents, true, false);
    } else {
        Prompter::instance().warning(this, QStringLiteral("File Load Status"),
                                     QStringLiteral("Error - Firmware file does not exist!"));
    }
    // Sent whether or not the file loaded; closing the file dialog without a choice returns
    // earlier and sends nothing.
    if (wizard)
        sendUpgradeEvent(QByteArrayLiteral("Load from PC"));
}

void updatesdialog::on_updateFromFileBtn_clicked()
{
    loadPackageFile(false);
}

void updatesdialog::on_s1_updateFromFileBtn_clicked()
{
    loadPackageFile(true);
}

void updatesdialog::on_checkUpdatesBtn_clicked()
{
    checkUpdatesFunction(selectedFirmwarePackage());
}

void updatesdialog::on_s1_checkUpdatesBtn_clicked()
{
    checkUpdatesFunction(selectedFirmwarePackage());
    // Sent once the request is started or queued, so it does not tell whether the download
    // succeeded.
    sendUpgradeEvent(QByteArrayLiteral("Load from Web"));
}
