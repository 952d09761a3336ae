// Frequency presets, the default LUT presets and the layouts of a new flash
// file system.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "app/brand.h"
#include "catalogue/devicemodels.h"
#include "colour/lut.h"
#include "device/doskcommsthread.h"
#include "ui/prompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Compared with the number of directory records before adding: with 9 records a tenth is accepted,
// with 10 the next is refused. The message spells the number out and must be changed with it.
constexpr int kMaxFreqPresets = 10;
// Both ends of the range are allowed. The refusal text in on_AddFreqPresetBtn_clicked() repeats
// the two numbers as plain text.
constexpr int kLowestPresetMhz = 5850;
constexpr int kHighestPresetMhz = 7600;
// Presets hold kHz while the window shows and takes MHz, so 5850 typed is stored as 5850000.
constexpr int kKhzPerMhz = 1000;
// Start of the file area for LUTs, unless the unit is a Vorna model without micro flash, which
// uses kVornaFilesStart.
constexpr quint32 kMicroFilesStart = 0x320000;
constexpr quint32 kVornaFilesStart = 0x1000000;
const char kPresetStatusTitle[] = "Frequency Preset Status";

void warn(QWidget *parent, const QString &title, const QString &text)
{
    Prompter::instance().message(parent, Prompter::Kind::Warning, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

// Parent of path (which need not exist); the root is its own parent.
QString parentFolder(const QString &path)
{
    // cleanPath() removes a trailing slash first. Without that, "/a/b/" would give "/a/b" and not
    // "/a".
    return QFileInfo(QDir::cleanPath(path)).path();
}

} // namespace

// Covers adding, removing and sending. Reading and formatting aren't touched, so they remain
// available as ways to get a usable file system again.
void updatesdialog::setFreqPresetsEditable(bool editable)
{
    ui->SendFreqPresetBtn->setEnabled(editable);
    ui->AddFreqPresetBtn->setEnabled(editable);
    ui->RemoveFreqPresetBtn->setEnabled(editable);
}

// Guards the read, send and format handlers: on a model without frequency presets it shows the
// given refusal and returns false, and the handler stops before it changes or posts anything.
bool updatesdialog::checkFreqPresetModel(const char *refusal)
{
    if (supportsFreqPresets(worker->getDoskModelInfo().model))
        return true;
    warn(this, tr(kPresetStatusTitle), tr(refusal));
    return false;
}

void updatesdialog::on_ReadFreqPresetBtn_clicked()
{
    if (!checkFreqPresetModel("Unable to fetch Freq Presets! Invalid device."))
        return;
    showBusyDialog(tr("%1 Flash Memory Operation").arg(brandDeviceWord),
                   tr("Please wait.\nReading Freq Presets from %1...").arg(brandDeviceName));
    postFlashFsRequest([this] { worker->readFPGAFilesystem(); });
}

void updatesdialog::on_SendFreqPresetBtn_clicked()
{
    if (!checkFreqPresetModel("Unable to write Freq Presets! Invalid device connected."))
        return;
    // An empty list is refused here. Formatting is the way to write a file system without presets.
    if (flashFs.freqPresets.isEmpty()) {
        warn(this, tr("%1 Frequency Preset Settings").arg(brandDeviceWord), tr("Error - No Presets were added!"));
        return;
    }
    // The worker is given a pointer to flashFs, so the arrays must be generated from the current
    // presets before the request is posted.
    flashFs.generateFlashFilesystemArrays();
    showBusyDialog(tr("%1 Flash Memory Operation").arg(brandDeviceWord),
                   tr("Please wait.\nWriting Frequency Presets to %1...").arg(brandDeviceName));
    postFlashFsRequest([this] { worker->writeFPGAFilesystem(&flashFs); });
}

// Checks count, frequency and name in that order, then adds the preset in memory only. The unit
// isn't changed until the presets are sent.
void updatesdialog::on_AddFreqPresetBtn_clicked()
{
    const QString title = tr(kPresetStatusTitle);
    if (flashFs.directoryRecords.size() >= kMaxFreqPresets) {
        warn(this, title, tr("Unable to add more than %1 frequency presets").arg(QStringLiteral("10")));
        return;
    }
    // Text that is no integer reads as 0 and is refused by the range.
    const int mhz = ui->addFreqPreset_Freq_Line->text().toInt(nullptr, 10);
    if (mhz < kLowestPresetMhz || mhz > kHighestPresetMhz) {
        warn(this, title, tr("%1 MHz is out of the 5850 to 7600 MHz range!").arg(mhz));
        return;
    }
    const QString name = ui->addFreqPreset_Name_Line->text();
    if (name.isEmpty()) {
        warn(this, title, tr("No Preset name set!"));
        return;
    }
    if (name.size() > kPresetNameBytes) {
        warn(this, title, tr("Preset Name %1 is too long!").arg(name));
        return;
    }
    FreqPresetStruct preset;
    preset.name = name;
    // The index is the count before the append, so presets are numbered from 0 and, with the limit
    // above, the last is 9.
    preset.index = quint8(flashFs.directoryRecords.size());
    preset.frequency = quint32(mhz) * kKhzPerMhz;
    DirectoryRecordStruct record;
    flashFs.populateDirectoryRecordStructWithFreqPreset(record, preset);
    // A record and its preset are appended together. The two lists have to stay in step because
    // removal takes the last entry of each.
    flashFs.directoryRecords.append(record);
    flashFs.freqPresets.append(preset);
    updateFreqPresetsDisplay(flashFs.freqPresets);
}

void updatesdialog::on_RemoveFreqPresetBtn_clicked()
{
    if (flashFs.freqPresets.isEmpty())
        return;
    // removeLast() must not be called on an empty list, and the check above covers only
    // freqPresets, so the records are tested separately.
    if (!flashFs.directoryRecords.isEmpty())
        flashFs.directoryRecords.removeLast();
    flashFs.freqPresets.removeLast();
    updateFreqPresetsDisplay(flashFs.freqPresets);
}

void updatesdialog::on_FormatFreqPresetBtn_clicked()
{
    if (!checkFreqPresetModel("Unable to format Freq Presets! Invalid device."))
        return;
    formatFilesytem();
}

// Builds a fresh file system in memory and posts it to the unit, with an empty preset list on
// models that support frequency presets and with the default LUTs on the others.
void updatesdialog::formatFilesytem()
{
    const DOSK_MODEL model = worker->getDoskModelInfo().model;
    const bool freqPresets = supportsFreqPresets(model);
    const quint32 flashEnd = quint32(worker->get_flash_memory_size());
    quint32 start = kMicroFilesStart;
    // With frequency presets the area starts at a fixed distance below the end of the flash, so it
    // depends on the size the worker reports. The other two starts are fixed addresses.
    if (freqPresets)
        start = flashEnd - kDirectoryBelowFlashEnd;
    else if (isVornaModel(model) && !doesDeviceUseMicroFlash(model))
        start = kVornaFilesStart;

    // The order matters: old content goes first, then size and start are set, then the presets or
    // LUTs are filled in, and the arrays are generated last because they are built from all of it.
    flashFs.clearFlashFilesystem();
    flashFs.flashSize = flashEnd;
    flashFs.instantiateFlashFilesystem(start);
    if (freqPresets)
        readDefaultFreqPresets();
    else
        readDefaultLUTs();
    flashFs.generateFlashFilesystemArrays();

    if (freqPresets) {
        // Memory now holds a whole, empty file system: editing and writing
        // it is sound again.
        setFreqPresetsEditable(true);
        updateFreqPresetsDisplay(flashFs.freqPresets);
        showBusyDialog(tr("%1 Frequency Presets Operation").arg(brandDeviceWord),
                       tr("Unable to read Frequency Presets.\nReinitializing..."));
    } else {
        showBusyDialog(tr("%1 Color Processing Operation").arg(brandDeviceWord),
                       tr("Unable to read LUTs.\nReinitializing..."));
    }
    postFlashFsRequest([this] { worker->writeFPGAFilesystem(&flashFs); });
}

// Replaces the LUTs on the unit with the default ones after a question whose default answer is No.
void updatesdialog::on_editPresetsResetBtn_clicked()
{
    if (Prompter::instance().message(this, Prompter::Kind::Question, tr("Color Proccessing Status"),
                                     tr("This will erase any previously loaded LUTs.\nContinue?"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    lastDoskModelInfo = worker->getDoskModelInfo();
    const DOSK_MODEL model = lastDoskModelInfo.model;
    // The flash the worker writes to: below controller 2.26.1 a micro unit
    // has 8 MiB, and a 16 MiB layout would land past its end.
    const quint32 flashEnd = quint32(worker->get_flash_memory_size());
    const quint32 lowest =
        isVornaModel(model) && !doesDeviceUseMicroFlash(model) ? kVornaFilesStart : kMicroFilesStart;
    const quint32 highest = flashEnd - kDirectoryBelowFlashEnd;

    flashFs.clearFlashFilesystem();
    // A start address already inside the permitted range is kept. One outside it, for example 0,
    // is replaced by the lowest address for the model.
    if (flashFs.startAddress < lowest || flashFs.startAddress > highest)
        flashFs.startAddress = lowest;
    flashFs.flashSize = flashEnd;
    // The current address has to be back at the start before the partition table is generated for
    // the new layout.
    flashFs.currentAddress = flashFs.startAddress;
    flashFs.generatePartitionTable();
    readDefaultLUTs();
    flashFs.generateFlashFilesystemArrays();
    showBusyDialog(tr("%1 Flash Memory Operation").arg(brandDeviceWord),
                   tr("Please wait.\nWriting LUTs to %1...").arg(brandDeviceName));
    postFlashFsRequest([this] { worker->writeFPGAFilesystem(&flashFs); });
}

// The default is no presets at all, so both lists are just emptied together.
void updatesdialog::readDefaultFreqPresets()
{
    flashFs.directoryRecords.clear();
    flashFs.freqPresets.clear();
}

void updatesdialog::updateFreqPresetsDisplay(QVector<FreqPresetStruct> PresetsVector)
{
    QTableWidget *table = ui->freqPresetTableWidget;
    table->clearContents();
    table->setRowCount(0);
    for (const FreqPresetStruct &preset : PresetsVector) {
        const int row = table->rowCount();
        table->insertRow(row);
        // Turns the stored kHz back into MHz: 5900000 is shown as 5900.
        const QString cells[] = {preset.name, QString::number(preset.frequency / kKhzPerMhz)};
        for (int column = 0; column < 2; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(row, column, item);
        }
    }
}

// Finds the defaultLUTs folder from where the program runs. The first matching test wins and case
// is ignored. "/opt/app/utility" gives "/opt/app/defaultLUTs".
QString updatesdialog::defaultLUTsFolder(const QString &applicationFolder)
{
    const QString a = QDir::cleanPath(applicationFolder);
    const auto has = [&a](const char *part) { return a.contains(QLatin1String(part), Qt::CaseInsensitive); };
    // Climbs until a folder is called Qt: "/home/dev/Qt/build/release" gives "/home/dev/Qt". If
    // the root is reached without one, the starting folder is returned, so "/opt/tool" stays
    // "/opt/tool".
    const auto upToQt = [&a]() {
        QString at = a;
        for (;;) {
            if (QFileInfo(at).fileName().compare(QLatin1String("Qt"), Qt::CaseInsensitive) == 0)
                return at;
            // The root is its own parent, and that equality is what ends the loop.
            const QString up = parentFolder(at);
            if (up == at)
                return a;
            at = up;
        }
    };
    QString folder;
    if (has("Vantrel/DoskManager"))
        folder = parentFolder(a);
    else if (has("Contents/MacOS"))
        folder = has("vazuvodod/Qt") ? upToQt() : parentFolder(a);
    else if (has("/utility"))
        folder = parentFolder(a);
    else
        folder = upToQt();
    return QDir(folder).filePath(QStringLiteral("defaultLUTs"));
}

void updatesdialog::readDefaultLUTs()
{
    readDefaultLUTsFrom(defaultLUTsFolder(QCoreApplication::applicationDirPath()));
}

// Loads each readable file of the folder as a LUT preset with its directory record. Old lists are
// cleared first, so a missing or empty folder leaves both empty.
void updatesdialog::readDefaultLUTsFrom(const QString &folder)
{
    outputDebugString(QStringLiteral("Applying default LUT files from directory: %1\n").arg(folder));
    flashFs.directoryRecords.clear();
    flashFs.lutPresets.clear();
    // Sorted by name, so the sequence numbers follow the file names and not the order of the disk.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        // The entry is added first so that the reader can fill it in place. The reference below is
        // valid only until the list changes again.
        flashFs.lutPresets.resize(flashFs.lutPresets.size() + 1);
        Preset3DLUTStruct &preset = flashFs.lutPresets.last();
        int lutType = 0;
        quint32 bytes = 0;
        const QByteArray path = QFile::encodeName(file.absoluteFilePath());
        if (!read_lut_from_file(path.constData(), flashFs.hwLutGridSize, &lutType, &preset.srcGridSize, &bytes,
                                preset.data)) {
            // Takes the unfilled entry away again, which keeps presets and records equal in
            // number.
            flashFs.lutPresets.removeLast();
            continue;
        }
        preset.filePath = file.absoluteFilePath();
        // Keeps the part before the first dot: "film.v2.cube" becomes "film".
        preset.name = file.fileName().section(QLatin1Char('.'), 0, 0);
        preset.hwGridSize = flashFs.hwLutGridSize;
        // Counting records and not files leaves no gap: if the second of three files can't be
        // read, the others get 0 and 1.
        preset.seqNum = quint8(flashFs.directoryRecords.size());
        outputDebugString(QStringLiteral("LUT file read correctly!\n"));
        DirectoryRecordStruct record;
        record.size = bytes;
        flashFs.populateDirectoryRecordStructWithLUT(record, preset);
        flashFs.directoryRecords.append(record);
    }
}
