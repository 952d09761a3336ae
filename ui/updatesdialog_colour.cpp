// The Color Processing page: the live LUT, the LUT presets kept in the
// unit's flash file system, and the LUT switches.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "analytics/googleanalytics.h"
#include "app/brand.h"
#include "catalogue/devicemodels.h"
#include "colour/lut.h"
#include "device/doskcommsthread.h"
#include "ui/presetseditdialog.h"
#include "ui/prompter.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Moves LUT data between files, the page and the unit through flashFs, the copy of the unit's
// flash file system in memory. A live LUT, from a file or a selected preset, goes through
// lutWorkBuffer to uploadLUT. Presets are edited in two parallel lists, lutPresets and
// directoryRecords, which must keep the same order and length; edits stay in memory until Apply
// writes them. Reads, writes and uploads start through postFlashFsRequest, which marks flashFs as
// in use until noteFlashFsResult sees a result. A watched file that changes meanwhile is put off
// until then.
constexpr int kMicroLutPresetLimit = 16;
constexpr int kVornaLutPresetLimit = 30;
constexpr int kOtherLutPresetLimit = 16;
const QByteArray kAnalyticsCategory = QByteArrayLiteral("Color Management");
const char kBrowseStatusTitle[] = "Preset Browse Status";
const char kCannotParse[] = "Cannot parse the file!";

// The flash requests and their outcomes: each result ends the worker's use
// of flashFs.
constexpr quint64 kFlashFsResults = SETTINGS_REQUEST_WRITE_FLASH_FS | SETTINGS_REQUEST_READ_FLASH_FS
                                    | SETTINGS_REQUEST_FLASH_FS_NO_PARTITION | SETTINGS_REQUEST_FLASH_FS_PARTITION_CRC
                                    | SETTINGS_REQUEST_FLASH_FS_RECORD_CRC | SETTINGS_REQUEST_UPLOAD_LUT;

// Cuts at the first dot, not the last: "/luts/film.v2.cube" gives "film". A name that begins with
// a dot gives an empty string.
QString baseName(const QString &path)
{
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

// A size of 17 gives "17x17x17".
QString gridText(quint8 size)
{
    const QString s = QString::number(size);
    return s + QLatin1Char('x') + s + QLatin1Char('x') + s;
}

// Reads a LUT file at the unit's grid; data must hold kLutDataBytes.
bool readLutFile(const QString &path, quint8 grid, quint8 *srcGridSize, quint32 *bytes, quint8 *data)
{
    // The reader demands a place for the type, but no caller here needs it, so it is dropped.
    int lutType = 0;
    const QByteArray name = QFile::encodeName(path);
    return read_lut_from_file(name.constData(), grid, &lutType, srcGridSize, bytes, data);
}

// Both ranges exclude their end, so files that only touch do not overlap: 0 to 100 against a file
// at 100 fails the test otherBegin < end. The sums are 64 bits wide, so an offset near the 32-bit
// limit cannot wrap round and hide an overlap.
bool filesOverlap(quint64 begin, quint64 end, const DirectoryRecordStruct &other)
{
    const quint64 otherBegin = other.offset;
    const quint64 otherEnd = otherBegin + flashfilesystem::boundedFileSize(other);
    return begin < otherEnd && otherBegin < end;
}

} // namespace

// The flag goes up before the post; set afterwards, it could overwrite the false of a result that
// had already come in.
void updatesdialog::postFlashFsRequest(const std::function<void()> &post)
{
    flashFsInUse = true;
    post();
}

// The id is tested as a bit mask, and ids outside kFlashFsResults change nothing. The mask holds
// failures as well as successes: if a failure were left out, flashFsInUse would stay true and
// later file changes would only be deferred.
void updatesdialog::noteFlashFsResult(qint64 id)
{
    if (!(quint64(id) & kFlashFsResults))
        return;
    flashFsInUse = false;
    // After this result's own handling, which may post the next request.
    if (!deferredLutChange.isEmpty())
        QTimer::singleShot(0, this, &updatesdialog::uploadDeferredLutChange);
}

// Besides answering, this refreshes lastDoskModelInfo, which lutPresetLimit() reads. Vorna models
// pass without a version check. On false the user has already been told, so callers simply return.
bool updatesdialog::lutFirmwareAllows(const char *informationText)
{
    lastDoskModelInfo = worker->getDoskModelInfo();
    if (isVornaModel(lastDoskModelInfo.model))
        return true;
    // Compared as numbers: as text, 1.10 would sort below 1.6.
    const XmegaVer x = XmegaVer::fromPacked(worker->getXmegaVersion());
    const FpgaVer f = FpgaVer::fromPacked(worker->getFpgaVersion());
    // Both parts must be recent enough. With 1.10 and 2.1.9 the first test holds, since (1, 10) is
    // not below (1, 6), but (2, 1, 9) is below (2, 2, 0), so the answer is no.
    const bool current = std::make_tuple(int(x.major), int(x.minor)) >= std::make_tuple(1, 6)
                         && std::make_tuple(int(f.major), int(f.minor), int(f.build)) >= std::make_tuple(2, 2, 0);
    if (current)
        return true;
    Prompter::instance().information(this, tr("Flash Memory Status"), tr(informationText));
    outputDebugString(QStringLiteral("Flash Memory Status - %1 firmware needs to be updated to the latest version.\n")
                          .arg(brandDeviceName));
    return false;
}

bool updatesdialog::readLutFileIntoWorkBuffer(const QString &path)
{
    // Read aside first: a file that fails half-way leaves the buffer as it was.
    std::vector<quint8> words(kLutDataBytes, 0);
    // Needed by the reader only; a live LUT does not show its source grid.
    quint8 srcGridSize = 0;
    quint32 bytes = 0;
    if (!readLutFile(path, flashFs.hwLutGridSize, &srcGridSize, &bytes, words.data()))
        return false;
    // Copies the full length, not just the bytes read: the zeros behind a shorter LUT then replace
    // what the previous one left there.
    std::memcpy(flashFs.lutWorkBuffer->lutWords(), words.data(), kLutDataBytes);
    flashFs.lutWorkBuffer->setByteCount(bytes);
    return true;
}

// The work buffer must be filled before this call, as the worker gets a pointer to flashFs and not
// the data.
void updatesdialog::uploadLiveLut(const QString &busyLabel)
{
    showBusyDialog(tr("%1 Color Processing Operation").arg(brandDeviceWord), busyLabel);
    postFlashFsRequest([this] { worker->uploadLUT(&flashFs); });
}

// Returns the table row, or -1 if no row is current or either list is too short for it. Callers
// can thus index both lists without a further check.
int updatesdialog::selectedLutPreset() const
{
    const int row = ui->editPresetsTableWidget->currentRow();
    return row >= 0 && row < flashFs.lutPresets.size() && row < flashFs.directoryRecords.size() ? row : -1;
}

// Finds the list index whose seqNum equals the table row, or -1. Add, Delete and the swaps keep
// seqNum in line with the position, and this lookup depends on that.
int updatesdialog::lutPresetOfRow(int row) const
{
    if (row < 0)
        return -1;
    for (int i = 0; i < flashFs.lutPresets.size() && i < flashFs.directoryRecords.size(); ++i)
        if (flashFs.lutPresets.at(i).seqNum == row)
            return i;
    return -1;
}

// The flash type is tested before the model, so a Vorna model with micro flash would get 16, not
// 30. The answer rests on lastDoskModelInfo, which callers must have refreshed.
int updatesdialog::lutPresetLimit() const
{
    if (doesDeviceUseMicroFlash(lastDoskModelInfo.model))
        return kMicroLutPresetLimit;
    return isVornaModel(lastDoskModelInfo.model) ? kVornaLutPresetLimit : kOtherLutPresetLimit;
}

// Call this after the last change to a preset or its record. The checksum comes second because it
// has to cover the attributes just written.
void updatesdialog::rewriteLutRecord(int index)
{
    DirectoryRecordStruct &record = flashFs.directoryRecords[index];
    flashFs.populate3DLUTFileAttributes(flashFs.lutPresets[index], record);
    record.recordChecksum = flashFs.calculateRecordChecksum(record);
}

// The row must exist in the table already. The type comes from the directory record at the same
// index and stays empty if there is none, so the record must be appended before the row is drawn.
void updatesdialog::setLutPresetRow(int row, const Preset3DLUTStruct &preset)
{
    // The arrow appears only for a LUT that was converted: source 33 on a grid of 17 gives
    // "33x33x33->17x17x17", while equal sizes give one grid.
    QString size = gridText(preset.srcGridSize);
    if (preset.srcGridSize != preset.hwGridSize)
        size += QStringLiteral("->") + gridText(preset.hwGridSize);
    const QString type = row < flashFs.directoryRecords.size()
                             ? flashFs.createContentTypeStr(flashFs.directoryRecords.at(row))
                             : QString();
    const QString cells[] = {preset.name, type, size};
    for (int column = 0; column < 3; ++column) {
        // The table takes ownership of the item and deletes the one it replaces.
        auto *item = new QTableWidgetItem(cells[column]);
        item->setTextAlignment(Qt::AlignCenter);
        ui->editPresetsTableWidget->setItem(row, column, item);
    }
}

// Rebuilds all rows. The types are looked up in flashFs by row number, so the list passed in must
// be in the order of directoryRecords.
void updatesdialog::update3DLUTPresetsDisplay(QVector<Preset3DLUTStruct> PresetsVector)
{
    QTableWidget *table = ui->editPresetsTableWidget;
    table->clearContents();
    table->setRowCount(0);
    for (int row = 0; row < PresetsVector.size(); ++row) {
        table->insertRow(row);
        setLutPresetRow(row, PresetsVector.at(row));
    }
}

// Returns the page to its state before a sync: sync and the LUT switches are visible, the editing
// buttons hidden and the table empty. The lists in flashFs are left alone; only their display and
// the changed mark are reset.
void updatesdialog::resetPresetsDisplay()
{
    ui->editPresetsSyncBtn->show();
    ui->loadLutOnBtn->show();
    ui->loadLutOffBtn->show();
    ui->loadLutSplitBtn->show();
    ui->editPresetsLoadBtn->hide();
    ui->editPresetsApplyBtn->hide();
    ui->loadLutUploadBtn->hide();
    ui->editPresetsAddBtn->hide();
    ui->editPresetsModifyBtn->hide();
    ui->editPresetsDeleteBtn->hide();
    ui->editPresetsUpBtn->hide();
    ui->editPresetsDownBtn->hide();
    ui->editPresetsResetBtn->hide();
    ui->editPresetsTableWidget->clearContents();
    ui->editPresetsTableWidget->setRowCount(0);
    presetsChanged = false;
}

// ---- live LUT

void updatesdialog::on_loadLutBrowseBtn_clicked()
{
    // Taken before the dialog, because the field is overwritten below and the old path is needed
    // to end its watch.
    const QString previous = ui->loadLutFilenameLineEdit->text();
    QString folder;
    retrieveDirectory(folder);
    const QString path =
        Prompter::instance().openFileName(this, tr("Open File"), folder, QString::fromLatin1(kLutFileFilter));
    // A cancel keeps the field: it names the file still watched.
    if (path.isEmpty())
        return;
    ui->loadLutFilenameLineEdit->setText(path);
    QString chosenFolder = QFileInfo(path).absolutePath();
    saveDirectory(chosenFolder);
    if (!lutFirmwareAllows("Please update the controller and the video processor firmware to the latest version."))
        return;
    if (!readLutFileIntoWorkBuffer(path)) {
        // A file picked by hand that cannot be parsed empties the buffer, unlike a failed re-read
        // in LUTFileChanged, which keeps the last good LUT.
        std::memset(flashFs.lutWorkBuffer->lutWords(), 0, kLutDataBytes);
        flashFs.lutWorkBuffer->setByteCount(0);
        Prompter::instance().information(this, tr("Load 3D LUT Browse Status"), tr(kCannotParse));
        return;
    }
    // Removing comes before adding: if the same file is picked again, the other order would end
    // with it unwatched.
    if (!previous.isEmpty())
        lutFileWatcher->removePath(previous);
    lutFileWatcher->addPath(path);
    uploadLiveLut(tr("Please wait.\nUploading 3D LUT to %1...").arg(brandDeviceName));
    analytics->sendEvent(analyticsDialog, kAnalyticsCategory, QByteArrayLiteral("Load Live Lut"));
}

void updatesdialog::on_loadLutUploadBtn_clicked()
{
    const int row = selectedLutPreset();
    if (row < 0) {
        Prompter::instance().warning(
            this, tr("%1 Settings").arg(brandDeviceWord),
            tr("Please select a LUT from the Manage LUTs list before selecting Apply to Video"));
        return;
    }
    LUTWorkBuffer &buffer = *flashFs.lutWorkBuffer;
    // Must run before setByteCount below, since it clears as many bytes as the old LUT had. If 300
    // bytes were held and the preset brings 200, bytes 200 to 299 become zero instead of keeping
    // old data.
    std::memset(buffer.lutWords(), 0, buffer.byteCount());
    // Never more than a preset holds, whatever the record says.
    const quint32 size = flashfilesystem::boundedFileSize(flashFs.directoryRecords.at(row));
    std::memcpy(buffer.lutWords(), flashFs.lutPresets.at(row).data, size);
    buffer.setByteCount(size);
    ui->loadLutFilenameLineEdit->setText(flashFs.lutPresets.at(row).name);
    uploadLiveLut(tr("Please wait.\nUploading 3D LUT to %1...").arg(brandDeviceName));
}

// Called for a change on disk and again by uploadDeferredLutChange for one that had to wait. A
// file that cannot be read, perhaps because it is still being written, is passed over without a
// message and the buffer keeps its content.
void updatesdialog::LUTFileChanged(const QString &path)
{
    // An editor that saves by replacing the file ends the watch: watch the
    // new file under the same name.
    if (!lutFileWatcher->files().contains(path) && QFileInfo::exists(path))
        lutFileWatcher->addPath(path);
    // The worker reads lutWorkBuffer until its transfer's result: the change
    // waits for it, and only the last one counts.
    if (flashFsInUse) {
        // Only the path is kept, not the data: several saves during one transfer lead to a single
        // upload, which reads the file as it is by then.
        deferredLutChange = path;
        return;
    }
    if (readLutFileIntoWorkBuffer(path))
        uploadLiveLut(tr("Please wait.\nChange in 3D LUT file detected.\nUploading to %1...").arg(brandDeviceName));
}

// Tests the flag again, because the result's own handling may have started another request since
// the timer was set. The path then stays stored, and the next result sets a new timer.
void updatesdialog::uploadDeferredLutChange()
{
    if (flashFsInUse || deferredLutChange.isEmpty())
        return;
    // LUTFileChanged takes a reference and may store a new deferred path, so it gets a copy;
    // passing the member itself would hand it a string that has just been cleared.
    const QString path = deferredLutChange;
    deferredLutChange.clear();
    LUTFileChanged(path);
}

// ---- controls

void updatesdialog::on_loadLutOnBtn_clicked()
{
    // The three switches carry no LUT data, so they go straight to the worker without a busy
    // dialog and without touching flashFsInUse.
    worker->setLoadedLUTOn();
}

void updatesdialog::on_loadLutOffBtn_clicked()
{
    worker->setLoadedLUTOff();
}

void updatesdialog::on_loadLutSplitBtn_clicked()
{
    worker->setLoadedLUTSplitScreen();
}

// ---- LUT presets

void updatesdialog::on_editPresetsLoadBtn_clicked()
{
    if (!lutFirmwareAllows("Please update the Controller and the Video Processor firmware to the latest version."))
        return;
    showBusyDialog(tr("%1 Flash Memory Operation").arg(brandDeviceWord),
                   tr("Please wait.\nReading LUTs from %1...").arg(brandDeviceName));
    // A read counts as use as well: until its result a changed LUT file is deferred, not uploaded
    // in between.
    postFlashFsRequest([this] { worker->readFPGAFilesystem(); });
}

void updatesdialog::on_editPresetsSyncBtn_clicked()
{
    // A connection alone is not enough: the radio version, cut to its low byte, must also be other
    // than 0. Otherwise the user gets the warning below and no request is posted.
    if (worker->isConnected() && quint8(worker->getRadioVersion()) != 0) {
        on_editPresetsLoadBtn_clicked();
        analytics->sendEvent(analyticsDialog, kAnalyticsCategory, QByteArrayLiteral("Sync"));
        return;
    }
    Prompter::instance().warning(this, tr("%1 Color Processing Settings").arg(brandDeviceWord),
                                 tr("Error - Cannot communicate with %1!").arg(brandDeviceName));
}

void updatesdialog::on_editPresetsAddBtn_clicked()
{
    // Refreshed for lutPresetLimit() below, which chooses the limit by model.
    lastDoskModelInfo = worker->getDoskModelInfo();
    // Files of an earlier Add would be added again behind an empty file field.
    presetsDialog->selectedFiles.clear();
    if (presetsDialog->exec() != QDialog::Accepted) {
        presetsDialog->clearFields();
        presetsDialog->hide();
        return;
    }
    QStringList files = presetsDialog->selectedFiles;
    if (files.isEmpty()) {
        Prompter::instance().warning(this, tr(kBrowseStatusTitle), tr("Error - LUT file not selected!"));
        return;
    }
    // With a limit of 16 and 14 presets there is room for 2, so of five chosen files the last
    // three are dropped without a message. At 16 the list becomes empty and the warning follows. A
    // unit that already holds more than the limit would give a negative number, which max turns
    // into 0.
    const int room = std::max(0, lutPresetLimit() - flashFs.lutPresets.size());
    while (files.size() > room)
        files.removeLast();
    if (files.isEmpty()) {
        Prompter::instance().warning(this, tr("Preset Add Status"),
                                     tr("Error - Can't add more Presets.\nMax Limit Reached!"));
        return;
    }

    for (const QString &file : files) {
        // Asked anew in each pass: a file that finds the name field empty is named after itself,
        // so film.cube becomes "film".
        if (presetsDialog->getPresetName().isEmpty())
            presetsDialog->setPresetName(baseName(file));
        // A preset carries 150 KiB: built on the heap.
        auto preset = std::make_unique<Preset3DLUTStruct>();
        preset->filePath = file;
        preset->name = presetsDialog->getPresetName();
        preset->hwGridSize = flashFs.hwLutGridSize;
        // A raw image is already at the unit's grid; its reader leaves this.
        preset->srcGridSize = preset->hwGridSize;
        DirectoryRecordStruct record;
        // A file that cannot be parsed ends the whole Add. Those before it stay in the lists and
        // the table; this one has not been appended yet.
        if (!readLutFile(file, preset->hwGridSize, &preset->srcGridSize, &record.size, preset->data)) {
            Prompter::instance().information(this, tr(kBrowseStatusTitle), tr(kCannotParse));
            return;
        }
        outputDebugString(QStringLiteral("Lut file read correctly!\n"));
        // Taken before the append, so it equals the new position: with three records present the
        // new one gets 3, the row it will have in the table.
        preset->seqNum = quint8(flashFs.directoryRecords.size());
        // Comes after the data, name and seqNum are set, as the record is filled from the preset.
        flashFs.populateDirectoryRecordStructWithLUT(record, *preset);
        // Both lists grow together, and before setLutPresetRow, which looks up the record for its
        // type text.
        flashFs.directoryRecords.append(record);
        flashFs.lutPresets.append(*preset);
        const int row = ui->editPresetsTableWidget->rowCount();
        ui->editPresetsTableWidget->insertRow(row);
        setLutPresetRow(row, flashFs.lutPresets.last());
        presetsDialog->clearFields();
        presetsChanged = true;
    }
    outputDebugString(QStringLiteral("%1 Color Processing - Adding preset.\n").arg(brandDeviceWord));
    analytics->sendEvent(analyticsDialog, kAnalyticsCategory, QByteArrayLiteral("Add Preset"),
                         flashFs.createContentTypeStr(flashFs.directoryRecords.last()).toUtf8());
}

// Puts new data into an existing preset and finds a place for it in flash. False means that
// neither the preset nor its record was touched, because both are written only after the last
// check. The record checksum is not updated here: the caller must run rewriteLutRecord once the
// name is set too.
bool updatesdialog::replaceLutPresetData(int index, const QString &path)
{
    Preset3DLUTStruct &preset = flashFs.lutPresets[index];
    DirectoryRecordStruct &record = flashFs.directoryRecords[index];
    std::vector<quint8> data(kLutDataBytes, 0);
    // A raw image is already at the unit's grid; its reader leaves this.
    quint8 srcGridSize = preset.hwGridSize;
    quint32 size = 0;
    if (!readLutFile(path, preset.hwGridSize, &srcGridSize, &size, data.data())) {
        Prompter::instance().information(this, tr(kBrowseStatusTitle), tr(kCannotParse));
        return false;
    }
    // Keeps the record from claiming more bytes than the preset's data array holds.
    size = std::min(size, kLutDataBytes);

    // Data larger than the old file (a raw image can be) must not run into
    // the next file: such a file moves behind the furthest one.
    quint64 offset = record.offset;
    // Example: the file lies at offset 0, its new size is 300 and a neighbour starts at 200. As
    // 200 < 300 they overlap, and if the neighbour's allocated space ends at 400, the file moves
    // to 400. If it fits in place, the old offset stays.
    quint64 furthestEnd = 0;
    bool overlaps = false;
    for (int i = 0; i < flashFs.directoryRecords.size(); ++i) {
        const DirectoryRecordStruct &other = flashFs.directoryRecords.at(i);
        // The file's own old place is no obstacle to it, and entries that are not LUTs are not
        // counted.
        if (i == index || other.type != PRESET_CONTENT_3D_LUT)
            continue;
        overlaps = overlaps || filesOverlap(offset, offset + size, other);
        // Uses the allocated size, not the plain one, so that the moved file starts behind all the
        // space its neighbour occupies.
        furthestEnd = std::max(furthestEnd, quint64(other.offset) + flashfilesystem::allocatedFileBytes(other.size));
    }
    // An absolute address where the directory's space begins, whereas offsets count from
    // startAddress; that is why startAddress is added in the comparisons.
    const quint64 filesEnd = quint64(worker->get_flash_memory_size()) - kDirectoryBelowFlashEnd;
    if (overlaps || flashFs.startAddress + offset + size > filesEnd) {
        offset = furthestEnd;
        if (flashFs.startAddress + offset + size > filesEnd) {
            Prompter::instance().warning(this, tr("Preset Modify Status"),
                                         tr("Error - The new LUT does not fit into the flash memory of %1!")
                                             .arg(brandDeviceName));
            return false;
        }
    }

    preset.srcGridSize = srcGridSize;
    // The full length again, so the zeros behind shorter data overwrite the rest of the old LUT.
    std::memcpy(preset.data, data.data(), kLutDataBytes);
    record.offset = quint32(offset);
    record.size = size;
    // Covers only the bytes the record counts, not the zeros behind them.
    record.fileChecksum = calculateLUTChecksum(preset.data, int(size));
    // The next free address may only move up here: a file replaced in the middle must not pull it
    // back over files lying behind.
    const quint64 end = flashFs.startAddress + offset + flashfilesystem::allocatedFileBytes(size);
    flashFs.currentAddress = quint32(std::max<quint64>(flashFs.currentAddress, end));
    return true;
}

// Three outcomes after acceptance: with a path, data and name are both replaced; with only a name,
// the preset is renamed and its data stays; with neither, the preset is unchanged.
void updatesdialog::on_editPresetsModifyBtn_clicked()
{
    const int row = selectedLutPreset();
    const int index = lutPresetOfRow(row);
    if (index < 0)
        return;

    presetsDialog->setFilePath(flashFs.lutPresets.at(index).filePath);
    presetsDialog->setPresetName(flashFs.lutPresets.at(index).name);
    if (presetsDialog->exec() != QDialog::Accepted) {
        presetsDialog->clearFields();
        presetsDialog->hide();
        return;
    }
    const QString path = presetsDialog->getFilePath();
    const QString name = presetsDialog->getPresetName();
    // Stays valid across replaceLutPresetData, which changes elements but does not add or remove
    // any.
    Preset3DLUTStruct &preset = flashFs.lutPresets[index];
    if (!path.isEmpty()) {
        // On failure the name has not been changed either, so the old preset remains whole.
        if (!replaceLutPresetData(index, path))
            return;
        preset.filePath = path;
        preset.name = name;
        rewriteLutRecord(index);
        outputDebugString(QStringLiteral("Lut file read correctly!\n"));
        outputDebugString(QStringLiteral("%1 Color Processing - Adding preset.\n").arg(brandDeviceWord));
    } else if (!name.isEmpty()) {
        preset.name = name;
        // The stored path is dropped, so the next Modify opens with an empty file field and a
        // plain rename does not read the file again.
        preset.filePath.clear();
        rewriteLutRecord(index);
    }
    if (row < ui->editPresetsTableWidget->rowCount())
        setLutPresetRow(row, preset);
    presetsDialog->clearFields();
    presetsChanged = true;
    analytics->sendEvent(analyticsDialog, kAnalyticsCategory, QByteArrayLiteral("Edit Preset"),
                         flashFs.createContentTypeStr(flashFs.directoryRecords.at(index)).toUtf8());
}

void updatesdialog::on_editPresetsDeleteBtn_clicked()
{
    const int row = selectedLutPreset();
    const int index = lutPresetOfRow(row);
    if (index < 0)
        return;

    // A copy, not a reference: the offset and the type text are still needed after the element is
    // gone.
    const DirectoryRecordStruct removed = flashFs.directoryRecords.at(index);
    flashFs.lutPresets.remove(index);
    flashFs.directoryRecords.remove(index);
    // The files behind move down from the removed one's place; their data
    // moves on the next write.
    flashFs.currentAddress = flashFs.startAddress + removed.offset;
    for (int i = index; i < flashFs.directoryRecords.size(); ++i) {
        // Closes the gap in the numbering: the preset that had 3 now has 2, its new row, so
        // lutPresetOfRow still finds it.
        flashFs.lutPresets[i].seqNum = quint8(flashFs.lutPresets.at(i).seqNum - 1);
        DirectoryRecordStruct &record = flashFs.directoryRecords[i];
        record.offset = flashFs.calculateAddressOffset(record.size);
        // Last in the loop, after both the offset and seqNum have changed, so that the record and
        // its checksum match them.
        rewriteLutRecord(i);
    }
    // After a move the files before the removed one may lie further up than
    // the moved ones; where a moved file would run into one, all files are
    // laid out again in list order. The next file goes behind the furthest.
    bool overlap = false;
    // Compares each pair once and stops at the first overlap, since one is enough to lay out
    // everything again.
    for (int i = 0; i < flashFs.directoryRecords.size() && !overlap; ++i) {
        const DirectoryRecordStruct &a = flashFs.directoryRecords.at(i);
        for (int j = i + 1; j < flashFs.directoryRecords.size() && !overlap; ++j)
            overlap = filesOverlap(a.offset, quint64(a.offset) + flashfilesystem::boundedFileSize(a),
                                   flashFs.directoryRecords.at(j));
    }
    if (overlap) {
        flashFs.currentAddress = flashFs.startAddress;
        for (int i = 0; i < flashFs.directoryRecords.size(); ++i) {
            DirectoryRecordStruct &record = flashFs.directoryRecords[i];
            record.offset = flashFs.calculateAddressOffset(record.size);
            rewriteLutRecord(i);
        }
    }
    flashFs.recalculateCurrentAddress();
    update3DLUTPresetsDisplay(flashFs.lutPresets);
    presetsChanged = true;
    analytics->sendEvent(analyticsDialog, kAnalyticsCategory, QByteArrayLiteral("Delete Preset"),
                         flashFs.createContentTypeStr(removed).toUtf8());
}

// Exchanges two places in both lists. The offsets travel with the records, so no LUT data needs a
// new place in flash. An index out of range in either list makes the call do nothing.
void updatesdialog::swapLutPresets(int row, int other)
{
    if (row < 0 || other < 0 || row >= flashFs.lutPresets.size() || other >= flashFs.lutPresets.size()
        || row >= flashFs.directoryRecords.size() || other >= flashFs.directoryRecords.size())
        return;
    // Each record goes with its preset and keeps its own file.
    std::swap(flashFs.lutPresets[row], flashFs.lutPresets[other]);
    std::swap(flashFs.directoryRecords[row], flashFs.directoryRecords[other]);
    // After the exchange each preset still carries its old number. Swapping rows 2 and 1 leaves 1
    // at position 2 and the reverse, so both are set to their position before the records are
    // rewritten.
    flashFs.lutPresets[row].seqNum = quint8(row);
    flashFs.lutPresets[other].seqNum = quint8(other);
    rewriteLutRecord(row);
    rewriteLutRecord(other);
    update3DLUTPresetsDisplay(flashFs.lutPresets);
    // The rebuild has dropped the selection. Setting it on the moved preset lets repeated clicks
    // carry the same one further.
    ui->editPresetsTableWidget->setCurrentCell(other, 0);
    presetsChanged = true;
}

void updatesdialog::on_editPresetsUpBtn_clicked()
{
    const int row = selectedLutPreset();
    // Excludes both -1 for no selection and row 0, which has nothing above it.
    if (row > 0)
        swapLutPresets(row, row - 1);
}

void updatesdialog::on_editPresetsDownBtn_clicked()
{
    const int row = selectedLutPreset();
    // The first test keeps out -1, which would otherwise become a swap with row 0; the second
    // stops at the last preset.
    if (row >= 0 && row + 1 < flashFs.lutPresets.size())
        swapLutPresets(row, row + 1);
}

void updatesdialog::on_editPresetsApplyBtn_clicked()
{
    // An empty list is refused, so a list whose last preset was deleted is not written from here.
    if (flashFs.lutPresets.isEmpty()) {
        Prompter::instance().warning(this, tr("%1 Color Processing Settings").arg(brandDeviceWord),
                                     tr("Error - No Presets were added!"));
        return;
    }
    // Must come before the post: it prepares flashFs from the edited lists, and the worker is
    // given just a pointer to it.
    flashFs.generateFlashFilesystemArrays();
    showBusyDialog(tr("%1 Flash Memory Operation").arg(brandDeviceWord),
                   tr("Please wait.\nWriting LUTs to %1...").arg(brandDeviceName));
    postFlashFsRequest([this] { worker->writeFPGAFilesystem(&flashFs); });
}
