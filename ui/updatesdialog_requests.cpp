// Completion of every settings request: the worker's setFinished closes the
// busy dialog, shows the outcome and writes one Status line.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "app/brand.h"
#include "catalogue/devicemodels.h"
#include "device/doskcommsthread.h"
#include "ui/prompter.h"

namespace {

using Kind = Prompter::Kind;

// One outcome: the box (none when title is null) and the Status line (none
// when null). In titles and lines %1 is the device word, in texts the
// device name.
struct Outcome {
    // Read only when the title is set. An outcome without a title shows no box, and its kind then
    // has no effect.
    Kind kind;
    // Null means no box, as for the success of a trace level change, which leaves only its Status
    // line. A non-null title needs a non-null text, since setFinished passes both to tr() without
    // a further check.
    const char *title;
    const char *text;
    // Independent of the box: the failure of SETTINGS_REQUEST_SEND_STRING has a box but no line,
    // and its success has neither, so it ends silently once the busy dialog is hidden.
    const char *line;
};

// Ties one request id to its two outcomes. The id is compared as a whole in rowOf, so a row is
// found only for a request that finishes alone, not for a value that combines several request
// bits.
struct ResultRow {
    quint64 id;
    Outcome success;
    Outcome failure;
};

// The shared texts stay plain untranslated pointers here. setFinished runs them through tr() when
// the box is shown, so the table can be constant data and still follow the language in use at that
// moment.
const char *const kRestartText = "Setting changed successfully. Your device will restart now.";
const char *const kChangedText = "Setting changed successfully.";
const char *const kApplyError = "Error - Failed to apply setting!";
const char *const kConfirmError = "Error - Failed to confirm action request!";
// Filled with the device name, since box texts take brandDeviceName while titles take
// brandDeviceWord.
const char *const kPowerCycleText =
    "Setting changed successfully. You will need to power cycle %1 before the settings will take effect.";

constexpr Kind kInfo = Kind::Information;
constexpr Kind kWarn = Kind::Warning;

// Requests whose outcome is a box and a line and nothing more.
const ResultRow kResultRows[] = {
    {SETTINGS_REQUEST_REGION,
     {kInfo, "%1 Region Setting", kRestartText, "%1 Region Setting - Action request succeeded.\n"},
     {kWarn, "%1 Region Setting", kApplyError, "%1 Region Setting - Failed to apply Setting.\n"}},
    {SETTINGS_REQUEST_OSD_NAME,
     {kInfo, "%1 TX OSD Name Setting", kRestartText, "%1 TX OSD Name Setting - Action request succeeded.\n"},
     {kWarn, "%1 TX OSD Name Setting", kApplyError, "%1 TX OSD Name Setting - Failed to apply Setting.\n"}},
    {SETTINGS_REQUEST_FREQ_CHANNELS,
     {kInfo, "%1 Frequency Channels Setting", kRestartText,
      "%1 Frequency Channels Setting - Action request succeeded.\n"},
     {kWarn, "%1 Frequency Channels Setting", kApplyError,
      "%1 Frequency Channels Setting - Failed to apply Setting.\n"}},
    {SETTINGS_REQUEST_IR_COMMAND,
     {kInfo, nullptr, nullptr, "Screen Controls - Action request succeeded.\n"},
     {kWarn, "%1 Control", "Error - Could not confirm screen control request!",
      "Screen Controls - Action request could not be confirmed.\n"}},
    {SETTINGS_REQUEST_SEND_STRING,
     {kInfo, nullptr, nullptr, nullptr},
     {kWarn, "%1 Send Message", "Error - Could not confirm if message was received!", nullptr}},
    {SETTINGS_REQUEST_FAN_MODE,
     {kInfo, "%1 Fan Mode Setting", kChangedText, "%1 Fan Mode Setting - Action request succeeded.\n"},
     {kInfo, "%1 Fan Mode Setting", kApplyError, "%1 Fan Mode Setting - Failed to apply Setting.\n"}},
    {SETTINGS_REQUEST_PAIRING_START_REGISTRATION,
     {kInfo, nullptr, nullptr, "Start Pair Mode - Action request succeeded.\n"},
     {kWarn, "Start Pair Mode", kConfirmError, "Start Pair Mode - Failed to confirm action request.\n"}},
    {SETTINGS_REQUEST_PAIRING_SCAN_FOR_TX,
     {kInfo, nullptr, nullptr, "Scanning for Tx - Action request succeeded.\n"},
     {kWarn, "Scanning for Tx", kConfirmError, "Scanning for Tx - Failed to confirm action request.\n"}},
    {SETTINGS_REQUEST_PAIRING_SELECT_TX,
     {kInfo, nullptr, nullptr, "Select TX for Pairing - Action request succeeded.\n"},
     {kWarn, "Select TX for Pairing", kConfirmError, "Select TX for Pairing - Failed to confirm action request.\n"}},
    {SETTINGS_REQUEST_AUDIO_PHASE,
     {kInfo, "%1 Audio Phase Detection Setting", kPowerCycleText,
      "%1 Audio Phase Detection  Setting - Action request succeeded.\n"},
     {kWarn, "%1 Audio Phase Detection Setting", kApplyError,
      "%1 Audio Phase Detection Setting - Failed to apply Setting.\n"}},
    {SETTINGS_REQUEST_USER_SIGNATURE,
     {kInfo, "User Signature Setting", kChangedText, "User Signature Setting - Action request succeeded.\n"},
     {kWarn, "User Signature Setting", kApplyError, "User Signature Setting - Failed to apply Setting.\n"}},
    {SETTINGS_REQUEST_HW_REVISION,
     {kInfo, "Hardware Revision Setting", kChangedText, "Hardware Revision Setting - Action request succeeded.\n"},
     {kWarn, "Hardware Revision Setting", kApplyError, "Hardware Revision Setting - Failed to apply Setting.\n"}},
    {SETTINGS_REQUEST_LUT_ON,
     {kInfo, nullptr, nullptr, "%1 Color Processing Setting - LUT ON request succeeded.\n"},
     {kWarn, "%1 Color Processing Setting", "Error - Failed to apply LUT ON setting!",
      "%1 Color Processing Setting - Failed to apply LUT ON Setting.\n"}},
    {SETTINGS_REQUEST_LUT_OFF,
     {kInfo, nullptr, nullptr, "%1 Color Processing Setting - LUT OFF request succeeded.\n"},
     {kWarn, "%1 Color Processing Setting", "Error - Failed to apply LUT OFF setting!",
      "%1 Color Processing Setting - Failed to apply LUT OFF setting.\n"}},
    {SETTINGS_REQUEST_LUT_SPLIT_SCREEN,
     {kInfo, nullptr, nullptr, "%1 Color Processing Setting - SPLIT SCREEN request succeeded.\n"},
     {kWarn, "%1 Color Processing Setting", "Error - Failed to apply SPLIT SCREEN setting!",
      "%1 Color Processing Setting - Failed to apply SPLIT SCREEN setting.\n"}},
    // Its failure line names the device by its name in both places.
    {SETTINGS_REQUEST_UPLOAD_LUT,
     {kInfo, nullptr, nullptr, "%1 Color Processing Setting - LUT upload request succeeded.\n"},
     {kWarn, "%1 Color Processing Setting", "Error - Failed to upload LUT to %1!",
      "%1 Color Processing Setting - Failed to upload LUT to %1.\n"}},
    {SETTINGS_REQUEST_HIGH_QUALITY,
     {kInfo, "%1 High Quality Setting", kRestartText, "%1 High Quality Setting - Action request succeeded.\n"},
     {kWarn, "%1 High Quality Setting", kApplyError, "%1 High Quality Setting - Failed to apply Setting.\n"}},
    {SETTINGS_REQUEST_UPLINK,
     {kInfo, "%1 Broadcasting Setting", kRestartText, "%1 Broadcasting Setting - Action request succeeded.\n"},
     {kWarn, "%1 Broadcasting Setting", kApplyError, "%1 Broadcasting Setting - Failed to apply Setting.\n"}},
    {SETTINGS_REQUEST_TRACE_LEVEL,
     {kInfo, nullptr, nullptr, "%1 Trace Level Setting - Trace Level Set succeeded.\n"},
     {kWarn, "%1 Trace Level Setting", "Error - Failed to apply Trace Level setting!",
      "%1 Trace Level Setting - Failed to apply Trace Level setting.\n"}},
    {SETTINGS_REQUEST_TRACE_MODE,
     {kInfo, nullptr, nullptr, "%1 Trace Mode Setting - Trace Mode Set succeeded.\n"},
     {kWarn, "%1 Trace Mode Setting", "Error - Failed to apply Trace Mode setting!",
      "%1 Trace Mode Setting - Failed to apply Trace Mode setting.\n"}},
    {SETTINGS_REQUEST_UNPAIR_ALL,
     {kInfo, nullptr, nullptr, "%1 Pairing Setting - Unpair succeeded.\n"},
     {kWarn, "%1 Pairing Setting", "Error - Failed to unpair device!",
      "%1 Pairing Setting - Failed to unpair device.\n"}},
    {SETTINGS_REQUEST_BLE_UPDATE,
     {kInfo, "User Signature Setting", kChangedText, "User Signature Setting - Set BLE to DFU mode\n"},
     {kWarn, "User Signature Setting", kApplyError, "User Signature Setting - Failed to set to BLE DFU mode\n"}},
};

// Several requests at once (a disconnect report) or one without a row.
const ResultRow kGenericRow = {
    0,
    {kInfo, "%1 Settings",
     "Settings changed successfully. You will need to power cycle %1 before the settings will take effect.",
     "%1 Settings - Action request succeeded.\n"},
    {kWarn, "%1 Settings", "Error - Failed to apply settings!", "%1 Settings - Failed to apply Settings.\n"},
};

// Linear search by exact value. An id with two request bits set equals no row and so gets
// kGenericRow. The result is never null, which lets setFinished dereference it unchecked, and it
// points at static data, so nobody frees it.
const ResultRow *rowOf(qint64 id)
{
    for (const ResultRow &row : kResultRows)
        if (row.id == quint64(id))
            return &row;
    return &kGenericRow;
}

QString fill(const QString &text, const QString &value)
{
    // QString::arg prints a warning when the text has no marker, and several titles, such as "User
    // Signature Setting", have none; those come back unchanged. When %1 occurs twice, one arg()
    // call replaces both, so "%1 Color Processing Setting - Failed to upload LUT to %1." needs a
    // single value.
    return text.contains(QLatin1String("%1")) ? text.arg(value) : text;
}

} // namespace

// Takes each result through fixed stages: a swallowed result stops first, then the remote queue
// and busy dialog are settled, then flash and wired pairing requests leave through the switch,
// then trace failures are followed up. What remains is answered from the result table. The id is a
// set of request bits, usually one, but a disconnect report can carry several.
void updatesdialog::setFinished(bool succeeded, qlonglong deviceInfoId)
{
    const qint64 id = deviceInfoId;
    // Checked before anything else, so a swallowed result leaves the busy dialog, the remote queue
    // and the flash bookkeeping untouched. Success and failure are swallowed alike. A result with
    // another id does not use up the flag, which waits until the matching one arrives.
    if (swallowNextResult && quint64(id) == SETTINGS_REQUEST_REGION_VIA_API) {
        swallowNextResult = false;
        return;
    }
    // Only a disconnect report carries this bit: the client gets its error
    // text and the next queued command goes on; the report itself is then
    // completed like any other.
    if (!succeeded && (quint64(id) & SETTINGS_REQUEST_TCP_REQUEST))
        remoteRequestLost();
    progressDialog.hide();
    // Runs for every result that was not swallowed, ahead of the switch, because the flash and
    // wired pairing cases return from it and would skip anything placed later.
    noteFlashFsResult(id);

    // Compares the whole value, not single bits. A disconnect report that combines a flash request
    // with another one matches no case, goes on past the switch and ends with the generic settings
    // box.
    switch (quint64(id)) {
    case SETTINGS_REQUEST_WRITE_FLASH_FS:
    case SETTINGS_REQUEST_READ_FLASH_FS:
    case SETTINGS_REQUEST_FLASH_FS_NO_PARTITION:
    case SETTINGS_REQUEST_FLASH_FS_PARTITION_CRC:
    case SETTINGS_REQUEST_FLASH_FS_RECORD_CRC:
    case SETTINGS_REQUEST_VALIDATION:
        finishFlashRequest(succeeded, id);
        return;
    case SETTINGS_REQUEST_WIRED_PAIRING:
        // The tabs are enabled again whether pairing succeeded or failed; otherwise a failed
        // attempt would leave them unusable. Tab 0 is not touched, so with fewer than two tabs
        // there is nothing to do. No box or Status line follows.
        if (ui->doskOptionsTabs->count() >= 2)
            for (int t = 1; t < ui->doskOptionsTabs->count(); ++t)
                ui->doskOptionsTabs->setTabEnabled(t, true);
        return;
    default:
        break;
    }

    if (quint64(id) & SETTINGS_REQUEST_TRACE_MODE) {
        // The result of a switch-off this slot posted (alone or inside a
        // disconnect report): a failure of it posts nothing more, so a unit
        // that keeps failing gives two boxes, not an endless row of them.
        const bool ourSwitchOff = traceOffPostedByResult;
        // Cleared by any result carrying the trace mode bit, including a combined report, so a
        // switch-off lost in a disconnect cannot make a later, unrelated failure look like ours.
        traceOffPostedByResult = false;
        // Example: a start fails with the flag false, so the button is reset, the flag set and a
        // switch-off posted. If that fails too, ourSwitchOff is true and nothing is posted. The
        // exact comparison keeps a combined disconnect report from posting a command.
        if (!succeeded && quint64(id) == SETTINGS_REQUEST_TRACE_MODE && !ourSwitchOff) {
            ui->traceLogStartBtn->setText(QStringLiteral("Start Tracing"));
            tracingOn = false;
            // Set before the command is posted, so the mark is in place by the time its result is
            // handled.
            traceOffPostedByResult = true;
            worker->setRadioTraceMode(false);
        }
    } else if (!succeeded && quint64(id) == SETTINGS_REQUEST_TRACE_LEVEL) {
        // A failed trace level also ends tracing. The switch-off posted here comes back as a trace
        // mode result, where the flag stops a second attempt if it fails.
        ui->traceLogStartBtn->setText(QStringLiteral("Start Tracing"));
        tracingOn = false;
        traceOffPostedByResult = true;
        worker->setRadioTraceMode(false);
    }

    // Trace failures arrive here as well, after their switch-off has been posted, so the user
    // still sees the box for the request that failed.
    const ResultRow *row = rowOf(id);
    const Outcome &outcome = succeeded ? row->success : row->failure;
    if (outcome.title) {
        // Translation comes before filling: tr() must look up the literal with its %1 still in
        // place, and a translation may move the marker.
        const QString title = fill(tr(outcome.title), brandDeviceWord);
        const QString text = fill(tr(outcome.text), brandDeviceName);
        Prompter::instance().message(this, outcome.kind, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    }
    if (outcome.line) {
        const bool byName = !succeeded && quint64(id) == SETTINGS_REQUEST_UPLOAD_LUT;
        // Status lines are not passed through tr(), so they read the same in every interface
        // language.
        outputDebugString(fill(QString::fromLatin1(outcome.line), byName ? brandDeviceName : brandDeviceWord));
    }
}

void updatesdialog::setLutEditingState()
{
    ui->editPresetsSyncBtn->hide();
    ui->editPresetsApplyBtn->show();
    ui->editPresetsLoadBtn->show();
    ui->editPresetsAddBtn->show();
    ui->editPresetsModifyBtn->show();
    ui->editPresetsDeleteBtn->show();
    ui->editPresetsUpBtn->show();
    ui->editPresetsDownBtn->show();
    ui->editPresetsResetBtn->show();
    ui->loadLutUploadBtn->show();
    ui->loadLutUploadBtn->setEnabled(!flashFs.lutPresets.isEmpty());
}

// Counterpart of setLutEditingState, except that it leaves the reset and sync buttons alone. Which
// of those two stays visible depends on the kind of damage, so each caller sets them itself.
void updatesdialog::setLutBlockedState()
{
    ui->loadLutUploadBtn->hide();
    ui->loadLutUploadBtn->setEnabled(false);
    ui->editPresetsApplyBtn->hide();
    ui->editPresetsLoadBtn->hide();
    ui->editPresetsAddBtn->hide();
    ui->editPresetsModifyBtn->hide();
    ui->editPresetsDeleteBtn->hide();
    ui->editPresetsUpBtn->hide();
    ui->editPresetsDownBtn->hide();
}

// Undone in finishFlashRequest by a successful read, which makes the page editable again and fills
// it from flashFs.freqPresets.
void updatesdialog::lockFreqPresetsPage()
{
    // Memory was emptied by the read: rows and open buttons would offer a
    // write of a partial file system.
    setFreqPresetsEditable(false);
    // Only the display gets an empty list; flashFs.freqPresets is not changed here.
    updateFreqPresetsDisplay({});
}

// Handles the six flash ids that setFinished routes here, and does its own reporting instead of
// using the result table. Most cases split on whether the model keeps frequency presets or LUTs,
// because the two kinds have different pages, buttons and messages.
void updatesdialog::finishFlashRequest(bool succeeded, qint64 id)
{
    const QString title = QStringLiteral("Flash Memory Status");
    // Shows the box first, then writes the line with the common prefix. The text is translated but
    // not passed through fill(), so a %1 in it would appear literally. It captures title by
    // reference and therefore must not outlive this call.
    const auto report = [this, &title](const char *text, const char *line) {
        Prompter::instance().message(this, Kind::Information, title, tr(text), QMessageBox::Ok,
                                     QMessageBox::NoButton);
        outputDebugString(QStringLiteral("Flash Memory Status - ") + QString::fromLatin1(line));
    };
    // Asked of the worker when the result is handled, not taken from lastDoskModelInfo, which is
    // refreshed only in the no-partition case below.
    const bool keepsPresets = supportsFreqPresets(worker->getDoskModelInfo().model);

    switch (quint64(id)) {
    case SETTINGS_REQUEST_WRITE_FLASH_FS:
        if (keepsPresets) {
            if (succeeded) {
                updateFreqPresetsDisplay(flashFs.freqPresets);
                ui->warningStatusLabel->setText(QString());
                report("Successfully written frequency presets.", "Freq Presets writing completed successfully.\n");
            } else {
                report("Failed to write frequency presets. Please try again.",
                       "Freq Presets writing appears to have failed.\n");
            }
        } else if (succeeded) {
            update3DLUTPresetsDisplay(flashFs.lutPresets);
            // Cleared only after a successful write. A failed one leaves this flag and the warning
            // label as they were, so the edits still count as unsaved and can be written again.
            presetsChanged = false;
            ui->warningStatusLabel->setText(QString());
            setLutEditingState();
            report("Successfully written LUTs.", "LUTs writing completed successfully.\n");
        } else {
            report("Failed to write LUTs. Please try again.", "LUTs writing appears to have failed.\n");
        }
        return;

    case SETTINGS_REQUEST_READ_FLASH_FS:
        if (succeeded) {
            // The old records and LUT presets are dropped before the lists are rebuilt, and the
            // address is computed last because it depends on the rebuilt contents. A failed read
            // skips all of this.
            flashFs.directoryRecords.clear();
            flashFs.lutPresets.clear();
            flashFs.generateFlashFilesystemVectors();
            // The next file goes after the furthest one on flash, not only
            // after the last record, so it never overwrites a file.
            flashFs.recalculateCurrentAddress();
        }
        if (keepsPresets) {
            if (succeeded) {
                // Reopens a page that an earlier failed read or CRC error had locked.
                setFreqPresetsEditable(true);
                updateFreqPresetsDisplay(flashFs.freqPresets);
                report("Successfully read frequency presets.", "Freq Presets reading completed successfully.\n");
            } else {
                lockFreqPresetsPage();
                report("Failed to read frequency presets. Please try again.",
                       "Freq Presets reading appears to have failed.\n");
            }
        } else if (succeeded) {
            update3DLUTPresetsDisplay(flashFs.lutPresets);
            setLutEditingState();
            report("Successfully read LUTs.", "LUTs reading completed successfully.\n");
        } else {
            // Unlike the frequency presets branch, a failed LUT read locks nothing here: the list
            // and buttons keep their previous state.
            report("Failed to read LUTs. Please try again.", "LUTs reading appears to have failed.\n");
        }
        return;

    case SETTINGS_REQUEST_FLASH_FS_NO_PARTITION: {
        const FpgaVer fpga = FpgaVer::fromPacked(worker->getFpgaVersion());
        lastDoskModelInfo = worker->getDoskModelInfo();
        const QString fpgaText = QString::asprintf("%d.%d.%d", fpga.major, fpga.minor, fpga.build);
        if (isVornaModel(lastDoskModelInfo.model) || fpgaText >= QLatin1String("2.2.0")) {
            formatFilesytem();
            if (!keepsPresets) {
                setLutEditingState();
                // Must follow setLutEditingState, which enables upload whenever flashFs.lutPresets
                // is not empty. Here the button stays visible but disabled whatever that list
                // holds.
                ui->loadLutUploadBtn->setEnabled(false);
            }
        } else {
            report("Please update to the latest Video Processor version.",
                   "Video Processor needs to be updated to the latest version.\n");
        }
        return;
    }

    case SETTINGS_REQUEST_FLASH_FS_PARTITION_CRC:
        // The id itself means failure, so succeeded is not consulted. With the partition check
        // failed, sync is the one preset button left on offer.
        setLutBlockedState();
        ui->editPresetsResetBtn->hide();
        ui->editPresetsSyncBtn->show();
        if (keepsPresets)
            lockFreqPresetsPage();
        if (keepsPresets)
            report("Failed to read Frequency Presets.\nPlease update Video Processor firmware.",
                   "Freq Presets reading appears to have failed.\n");
        else
            report("Failed to read LUTs.\nPlease update Video Processor firmware.",
                   "LUTs reading appears to have failed.\n");
        return;

    case SETTINGS_REQUEST_FLASH_FS_RECORD_CRC:
        // Same blocked state as for the partition, but with the opposite pair: here reset stays
        // available and sync is hidden.
        setLutBlockedState();
        ui->editPresetsResetBtn->show();
        ui->editPresetsSyncBtn->hide();
        if (keepsPresets)
            lockFreqPresetsPage();
        if (keepsPresets)
            report("Failed to read Frequency Presets.\nFlash File System appear to be corrupted.",
                   "Freq Presets reading appears to have failed.\n");
        else
            report("Failed to read LUTs.\nLUTs appear to be corrupted.", "LUTs reading appears to have failed.\n");
        return;

    case SETTINGS_REQUEST_VALIDATION:
        // Opened after setFinished has hidden the previous busy dialog; the reverse order could
        // hide this one at once. A successful result shows no box and writes no line.
        if (!succeeded) {
            if (keepsPresets)
                showBusyDialog(QStringLiteral("%1 Frequency Presets Operation").arg(brandDeviceWord),
                               QStringLiteral("Validating Frequency Presets Filesystem..."));
            else
                showBusyDialog(QStringLiteral("%1 Color Processing Operation").arg(brandDeviceWord),
                               QStringLiteral("Validating LUTs Filesystem..."));
        }
        return;

    // Not reached from setFinished, whose switch passes on only the six ids handled above. A new
    // flash id has to be added in both switches.
    default:
        return;
    }
}
