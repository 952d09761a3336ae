#pragma once

#include "catalogue/devicemodels.h"
#include "device/doskcommstypes.h"
#include "device/radioscript.h"
#include "device/usbtransport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedMemory>
#include <QString>
#include <QTcpSocket>
#include <QWaitCondition>

#include <functional>

class flashfilesystem;

// The device worker: one object that owns every conversation with the unit
// over USB, living on a thread of its own. The window posts requests through
// the request operations (GUI thread), reads gathered state through the
// queries (any thread), and hears back through the signals.
//
// Implementation by concern: worker_thread.cpp (construction, lifecycle,
// loop skeleton, shared stamp), worker_requests.cpp, worker_queries.cpp,
// worker_connection.cpp (open and close), dude_protocol.cpp (the exchange),
// dude_commands.cpp (the single-command operations).
class DoskCommsThread : public QObject
{
    Q_OBJECT
public:
    // Every pass of the loop waits at most this long for a request.
    static constexpr int kLoopWaitMs = 2000;
    static constexpr int kTcpRequestBytes = 128;
    static constexpr int kOsdNameBytes = 30;
    static constexpr int kChannelTableBytes = 52;
    static constexpr const char *kSharedStampKey = "RxkcSvppejqWlxqajAdd";

    explicit DoskCommsThread(QObject *parent = nullptr);
    ~DoskCommsThread() override;

    // Tests give each worker a segment of its own; applies to workers built
    // afterwards. An empty key restores kSharedStampKey.
    static void setSharedStampKey(const QString &key);

    // ---- handed over by the window before startThread; the worker only uses them
    flashfilesystem *flashFilesystemPtr = nullptr;
    QList<ConnectedDevice> *connectedDevicesPtr = nullptr;

    // ---- thread control
    void startThread();
    // Sets the stop request (when running) and wakes the loop.
    void stopThread();

    // ---- request operations (GUI thread): store, set a bit, wake the loop
    bool setRegion(signed char *region, bool viaApi);
    bool setFrequencyChannels(unsigned char *table);
    bool setApiFrequencyChannels(unsigned char *table, signed char *count, unsigned char *bandwidth);
    bool setApiTxOsdName(char *name);
    bool setFanOperationMode(unsigned char *mode);
    bool setAudioPhase(unsigned char *mode);
    bool setHighQualityMode(unsigned char *mode);
    bool setUplinkMode(bool *on);
    bool setPairingStartRegistration();
    bool setPairingScanForTx();
    bool setPairingSelectTx();
    bool setWiredPairingMode(int mode);
    void cancelWiredPairing();
    bool unpairAll();
    bool setIrCommand(unsigned char key);
    bool setSendStringCommand(const QString &text);
    // Refused (false, nothing stored) for more than kTcpRequestBytes.
    bool setTcpClientRequest(QTcpSocket *socket, unsigned char *data, unsigned short length);
    void setLoadedLUTOn();
    void setLoadedLUTOff();
    void setLoadedLUTSplitScreen();
    void uploadLUT(flashfilesystem *fs);
    void writeFPGAFilesystem(flashfilesystem *fs);
    void readFPGAFilesystem();
    void setRadioTraceLevel(unsigned char level);
    void setRadioTraceMode(unsigned char on);
    void setRadioAppTraceFile(QString path);
    void setRadioMacTraceFile(QString path);
    // Images and scripts are copied (implicitly shared), so the caller may
    // drop or replace its own copy at any time.
    void upgradeXmega(const QByteArray *image, const QString *name);
    void upgradeXmegaWithDFUProgrammer(const QByteArray *hexText);
    void upgradeFpga(const QByteArray *image);
    void upgradeFx3(const QByteArray *image);
    void upgradeRadioApp(const QByteArray *image, const QByteArray *script);
    void upgradeRadioMac(const QByteArray *image);
    void upgradeRadioDual(QString rirPath, const QByteArray *image);
    void upgradeRadioStorage(const QByteArray *script);
    // One component of an upgrade batch, as upgradeBatch takes it.
    struct UpgradeRequest
    {
        int fileId = 0; // one UPGRADE_FILE_ID
        // The image (the Intel HEX text for the DFU step, the script for storage).
        QByteArray image;
        // Controller: the image's file name; Vorna radio: the RIR file's path.
        QString name;
        // Radio application: its storage script, when given.
        QByteArray script;
        bool scriptGiven = false;
    };
    // Stores every component of one batch and sets their bits under one lock,
    // then wakes the loop once, so that a pass never takes half a batch.
    void upgradeBatch(const QList<UpgradeRequest> &components);
    void cancelUpgrade();
    void setDoskIdentityOverride(DoskModelInfo *info, bool on);

    // ---- queries (any thread)
    bool isConnected();
    int getUsbCommsMode();
    quint32 getUpgradeActionsPending();
    DoskModelInfo getDoskModelInfo();
    // True while the identity set through setDoskIdentityOverride stands in
    // for what the controller reports.
    bool isDoskIdentityOverrideOn();
    quint32 getXmegaVersion();
    quint32 getFpgaVersion();
    quint32 getFx3Version();
    qint64 getRadioVersion();
    quint16 getBleVersion();
    int getDoskSide();
    bool isRecoveryUpgradeLpcBeingHandled();
    bool isLpcBootloaderConnected();
    qint64 LpcDevice_getModelSerialForUI();
    bool LpcDevice_useBrickedDeviceUI();
    bool get_radio_dual_upgrade_status();
    qint64 get_flash_memory_size();
    bool getMaxRange(short *out);
    bool getRegionReadyFlag(bool *out);
    bool getRegion(signed char *out);
    bool getBandwidth(unsigned char *out);
    bool getFreqChannelsReadyFlag(bool *out);
    bool getFrequencyChannels(unsigned char *table, signed char *count);
    bool getTxNameReadyFlag(bool *out);
    // out holds at least kOsdNameBytes + 1 bytes; always terminated.
    bool getApiTxOsdName(char *out);
    bool getFanOperationMode(unsigned char *out);
    bool getAudioPhase(unsigned char *out);
    bool getHighQualityMode(unsigned char *out);
    bool getUplinkMode(bool *out);
    bool getHighQualityReadyFlag(bool *out);
    bool getUplinkReadyFlag(bool *out);
    bool getWiredPairingMode(int *out);
    // The simulated erase progress that the window's timer advances.
    void getTimerProgress(quint32 *ticks, quint32 *step, quint32 *total);
    quint32 advanceTimerProgressTicks();
    // The window's timer step in one go: when the next value, step x
    // (ticks + 1), stays below the total, advances the ticks and gives that
    // value and the total; else leaves the ticks and returns false.
    bool advanceTimerProgress(qint64 *next, qint64 *total);

    // Emits upgradeProgess; called from the radio library's reader thread.
    int sendUpgradeProgess(qlonglong done, qlonglong total, int fileId);

    // ---- Vorna radio upgrade and radio tracing (worker_radio_upgrade.cpp,
    // worker_trace.cpp; worker thread unless noted)
    // The UPGRADE_RADIO_DUAL step of the batch: rereads the controller,
    // converts the region when asked, upgrades the radio and reports
    // upgradeFinished. True when it succeeded.
    bool runRadioDualUpgradeStep();
    // 0, or the failing step's result with code set (16 to 28).
    int vt_vorna_radio_dual_upgrade(const char *rirPath, int &code);
    // On: 0 or -1 (no trace handle); off: the result of command 0x37.
    int vt_vorna_logging(UsbHandle handle, bool on);
    // Byte size of the radio image handed to upgradeRadioDual; any thread.
    qint64 getRadioDualImageSize();
    // The radio side of the trace-mode request: on sets the radio's log level
    // and opens the trace handle, off closes it and sets the level back to 3.
    // traceModeActive ends up true exactly when a trace handle is open.
    int runTraceModeRequest(UsbHandle handle);
    // Turns tracing off at the end of an upgrade batch (command 0x37 too).
    void endRadioTracing(UsbHandle handle);
    // Ends the trace handle as the loop stops; no controller command.
    void shutdownRadioTracing();

    // ---- maintenance console (worker_console.cpp; worker thread only)
    // One line for the controller, or for the radio module in its own USB
    // mode; answers only with Status lines (sendDebugOutput).
    void sendStringCommand(QString &command);
    void doskSendStringCommand(QString &command);

    // ---- controller command protocol (worker thread only)
    // One exchange: 0 when the matching reply arrived, 1 when only other bytes
    // came before the time ran out, else the negative transport code (-7 for a
    // unit that does not answer). respLen holds the room on entry and the
    // reply's data length on success.
    int dude_send_cmd(UsbHandle handle, quint8 cmd, quint8 *data, int len, quint8 *resp, int *respLen,
                      int timeoutMs);
    int dude_read_ping(UsbHandle handle);
    int dude_read_model_info(UsbHandle handle, DoskModelInfo *info);
    int dude_read_version_xmega(XmegaVer *v);
    int dude_read_controller_info(UsbHandle handle, DoskModelInfo *info);
    int dude_read_version_fpga(FpgaVer *v);
    int dude_read_version_fx3(Fx3Ver *v);
    int dude_read_version_ble(BleVer *v);
    int dude_read_audio_phase_mode(quint8 *mode);
    // Unused in this edition: the controller's API version (0x01) and its
    // fan mode (0x03 without data, byte 0 of the reply); result of the exchange.
    int dude_read_api_version(quint8 *version);
    int dude_read_fan_mode(quint8 *mode);
    int dude_write_fan_mode(quint8 *mode);
    int dude_write_audio_phase_mode(quint8 *mode);
    int dude_batch_upgrade_start();
    int dude_batch_upgrade_finish();
    bool dude_setLpcToBootloaderMode();
    int dude_tx_rebuild_storage_pkg();
    // True on failure; refused when n does not fit its one length byte.
    bool dude_send_data_over_UART(quint8 op, bool flag, quint16 key, quint8 *data, quint64 n, quint8 *resp,
                                  int *respLen);
    // Runs radioOp inside pass-through (0x31 ... 0x32). With examineOff the
    // result of 0x32 replaces a successful radioOp result when it failed.
    int dude_pass_through(UsbHandle handle, const std::function<int()> &radioOp, bool examineOff = true,
                          int switchTimeoutMs = kPassThroughSwitchMs);
    // Writes the request frame through the radio trace handle's transport
    // and awaits no reply: 0 when at least one byte went out, 1 when less or
    // when no trace handle is open.
    int vorna_dude_send_cmd(UsbHandle handle, quint8 cmd, quint8 *data, int len);

    // ---- radio operations framed by pass-through (dude_passthrough.cpp;
    // worker thread only). Results as the radio operation inside, unless a
    // switch failed.
    int dude_radio_system_restart(UsbHandle handle, bool report);
    int dude_get_side(DoskSide_e *side);
    // On failure the version reads 0.0.0 (MAC: four zero bytes).
    int dude_read_version_radio_app(UsbHandle handle, RadioAppVer *v);
    int dude_read_version_radio_mac(RadioMacVer *v);
    int dude_radio_storage_get(quint16 key, quint8 *out, quint64 *outLen);
    int dude_radio_storage_set(quint16 key, quint8 *data, quint64 len);
    int dude_radio_storage_restore();
    // Up to four attempts.
    int dude_radio_name_get(quint8 *out, quint64 *outLen);
    int dude_radio_name_set(quint8 *name, quint64 len);
    int dude_radio_debug_set(UsbHandle handle, bool on);
    int dude_api_write_repeat(UsbHandle handle, quint16 id, quint8 *data, quint64 len, int repeat);
    // The result is that of the switch back (0x32).
    int dude_radio_debug_set_repeat(UsbHandle handle, bool on, int repeat);
    int dude_send_ir_command(IR_CMD key);
    // Two attempts; on Vorna units the data travel wrapped (Radio_WrapPacket).
    int dude_api_read(UsbHandle handle, quint16 id, quint8 *data, quint64 len, quint8 *out, quint64 *outLen);
    int dude_api_write(UsbHandle handle, quint16 id, quint8 *data, quint64 len);

    // ---- flash file system transfer (worker_flash.cpp; worker thread only)
    // A command of the transfer failed (its transport code is in the debug
    // log). Kept apart from -1 to -4, which the read gives only the meanings
    // below, so a USB error never reads as a missing or damaged table.
    static constexpr int kFlashTransferFailed = 1;
    // Reads the unit's file system into fs (appending to its byte arrays):
    // 0 read; -1 no partition table; -2 partition table sum wrong; -3 a
    // record or file is damaged or lies outside the files area; -4 a record
    // or file could not be read, or the old 8 MiB layout was just moved (read
    // again); kFlashTransferFailed when a start, table or move command failed.
    int dude_read_flash_filesystem(flashfilesystem *fs, bool oldLayout);
    // Writes partition table, directory and LUT files: 0 or the failing
    // command's result.
    int dude_write_flash_filesystem(flashfilesystem *fs);
    // Appends count bytes of flash from address to out; a block that fails
    // or comes back short is asked once more.
    int dude_LUT_filesystem_read_data(quint32 address, QByteArray &out, quint32 count);
    // Writes length bytes (less trailing erased blocks) from address on.
    int dude_LUT_filesystem_write_data(quint32 address, const char *data, quint32 length);
    int dude_LUT_filesystem_read_start();
    int dude_LUT_filesystem_read_finish();
    int dude_LUT_filesystem_write_start(quint32 start, quint32 end);
    int dude_LUT_filesystem_write_finish();
    // ---- live LUT (worker_flash.cpp; worker thread only)
    // The direct-load image could not be built for the grid size (nothing
    // sent): kept apart from -1, the unknown mode.
    static constexpr int kLiveLutNoImage = -2;
    // Uploads the live LUT from fs's lutWorkBuffer in the form the unit's
    // mode asks for: 0, -1 for an unknown mode (nothing sent),
    // kLiveLutNoImage, or the failing command's result.
    int dude_upload_LUT(flashfilesystem *fs);
    int dude_upload_LUT_start(quint8 *resp, int *respLen);
    int dude_upload_LUT_data(const char *data, quint32 length);
    int dude_upload_LUT_finish(quint8 *resp, int *respLen);
    int dude_set_LUT_on();
    int dude_set_LUT_off();
    int dude_set_split_screen();
    // Takes the unit's grid size into fs->hwLutGridSize when it is one the
    // direct-load image holds; 0 or the command's result.
    int dude_fpga_read_hw_lut_size(flashfilesystem *fs);
    // Bytes one flash command moves: 64 on Vorna units, else 128.
    int flashBlockBytes();
    // flashFilesystemPtr, read under the mutex (the window sets it with a request).
    flashfilesystem *flashFilesystemLocked();

    // ---- connection (worker thread only)
    // The open unit's handle, copied under the mutex.
    UsbHandle currentUsbHandle();
    // Opens the unit's controller; true when one is open (also already).
    bool connectToDosk(bool quiet);
    // Quietly reopens the unit of modelInfo's serial number, and no other;
    // counts as one reopen attempt.
    bool reopenSameUnit();
    bool open_device_with_vid_pid_any(quint16 vendorId, quint16 productId);
    bool open_device_with_vid_pid_serialnumber(quint16 vendorId, quint16 productId, quint32 serialNumber);
    // Opens and claims each controller with these ids in turn, switches its
    // pass-through off and keeps the first that isWanted accepts.
    bool openControllerWhere(quint16 vendorId, quint16 productId, const std::function<bool(UsbHandle)> &isWanted);
    bool open_NXP_bootloader_device(bool foundBySearch);
    // True once Stop or Cancel asks a wait for the LPC bootloader to end; any thread.
    bool lpcWaitShouldEnd();
    bool open_device_with_vid_pid_radio();
    bool is_device_available_in_radio_usb_mode();
    bool is_device_available_in_dfu_bootloader_mode();
    // Any controller (03EB:2FDE, whatever its bcdDevice) on the bus.
    bool isControllerPresent();
    // The LPC ROM bootloader on the bus.
    bool isLpcBootloaderPresent();
    bool disconnectFromDosk(bool keepPending, bool quiet);
    bool disconnectFromRadio(bool keepPending, bool quiet);
    // Ends the LPC bootloader state once the bootloader has left the bus.
    void leaveLpcBootloader();

    // ---- device-information poll (worker thread only)
    // False when the controller vanished during the poll (already disconnected).
    bool pollController();
    void pollRadioMode();

    // ---- radio calls framed by pass-through (worker thread only); 1 when
    // no radio glue is installed
    int vt_vorna_get_version(UsbHandle handle, RadioAppVer *version);
    int vt_vorna_get_side(UsbHandle handle, int *side);
    int vt_vorna_write_cmd(UsbHandle handle, quint16 id, quint8 *data, quint64 len);
    int vt_vorna_read_cmd(UsbHandle handle, quint16 id, quint8 *data, quint64 len, quint8 *out, quint64 *outLen);

    // ---- controller through its DFU bootloader: 0 when flashed, else 1
    int dfuProgramXmega(const QString &hexFilePath);
    // Where dfu-programmer lives: the setting "DfuToolsFolder" of the
    // "DoskManager" settings, else "utils" beside the executable (in an
    // application bundle, its "Contents/utils").
    static QString dfuToolsFolder();

    // ---- shared bootloader timestamp
    quint32 readSharedStamp();
    void writeSharedStamp(quint32 secondsSinceEpoch);

    static constexpr int kPassThroughSwitchMs = 7000;

    // ---- wireless pairing (worker_pairing.cpp; worker thread only)
    // Controller commands 0x2A and 0x78: the result of the exchange.
    int vt_vorna_wireless_pairing();
    int vt_vorna_unpair_all();
    // Radio USB mode: the registration frame and its reply (20 s); 0 when
    // the reply came.
    int dosk_start_registration();
    // The remote key sequences on an RX: they play to their end with their
    // pauses, and give 1 when any key was not written or not answered.
    int dosk_rx_delete_pair_and_scan();
    int dosk_rx_select_found_tx();
    // The same inside controller pass-through.
    int dude_rx_delete_pair_and_scan();
    int dude_rx_select_found_tx();
    // Waits ms on the clock, cut short when the worker is asked to stop;
    // false when it was.
    bool pauseUnlessStopped(qint64 ms);

    // ---- wired pairing (worker_pairing.cpp; worker thread only)
    // Opens every matching unit not open yet (interface 1 claimed), reads
    // its identity, region and radio version and appends it to the list.
    void open_vantrel_device_for_wired_pairing(quint16 vendorId, quint16 productId);
    // 0 when the list keeps the rules, else 1 after reporting the rule broken.
    int dude_check_connected_device_list(QList<ConnectedDevice> *list);
    // 0 when the two units registered with each other, else 1.
    int vt_vorna_wired_pairing(ConnectedDevice first, ConnectedDevice second);

    // ---- the list of units known to wired pairing (any thread)
    // A copy of the list, taken under the mutex: the window reads it only so.
    QList<ConnectedDevice> getConnectedDevices();
    // Marks entry index (1 or more) to be paired with entry 0, or not; false
    // for an index the list does not hold.
    bool setConnectedDevicePairRequested(int index, bool requested);
    // What the protocol's rules are asked with for an exchange on handle:
    // a unit that wired pairing opened and identified answers with its own
    // identity, any other handle with the connected unit's.
    void protocolIdentityOf(UsbHandle handle, DoskModelInfo *info, XmegaVer *version);

    // ---- radio frame protocol (dosk_radio_*.cpp; worker thread only)
    // Requests AA BB cmd n payload check on endpoint 0x02; replies 00 24 ..
    // found by the scanner on endpoint 0x81 among asynchronous reports. The
    // time limits of the replies are whole seconds. Operations without a
    // handle argument use usbHandle. Unless noted, 0 success, 1 failure.
    static constexpr int kRadioFrameWriteS = 10;
    static constexpr int kRadioReplyRoom = 128;
    // frame holds n + 5 bytes, cmd at byte 2, n at byte 3, payload from 4.
    int dosk_send_cmd(UsbHandle handle, quint8 *frame, int timeoutS);
    int dosk_send_raw(quint8 *data, quint64 len, int timeoutS);
    // Drains stale input of usbHandle; 0, or the code of a failed read.
    int dosk_clear_cmd();
    // buf[0] holds the awaited command on entry; len the room on entry and
    // the reply's payload length on return (at most room bytes are copied).
    // 0, -1 (time-out, NAK, overflow) or the code of a failed read.
    int dosk_recv_cmd(UsbHandle handle, quint8 *buf, quint64 *len, int timeoutS);
    int dosk_recv_name_cmd(quint8 *buf, quint64 *len, int timeoutS);
    int dosk_get_side(DoskSide_e *side);
    // outLen holds the room of out on entry (as in every read below).
    int dosk_radio_app_get(UsbHandle handle, quint8 *out, quint64 *outLen);
    // outLen: room on entry (at most 128 bytes are written), bytes delivered on return.
    int dosk_storage_get(quint16 key, quint8 *out, quint64 *outLen);
    int dosk_storage_set(quint16 key, quint8 *data, quint64 n);
    int dosk_storage_restore();
    int dosk_radio_mac_get(quint8 *out, quint64 *outLen, bool form);
    // outLen holds the room of out on entry (at most kOsdNameBytes are
    // used) and receives the bytes delivered.
    int dosk_radio_name_get(quint8 *out, quint64 *outLen);
    int dosk_radio_name_set(quint8 *name, quint64 n);
    int dosk_send_ir_command(IR_CMD key);
    int dosk_api_write(UsbHandle handle, quint16 id, quint8 *data, quint64 n);
    int dosk_api_write_repeat(UsbHandle handle, quint16 id, quint8 *data, quint64 n, int repeat);
    // outLen: room on entry, data bytes (the reply less its 3 leading bytes) on return.
    int dosk_api_read(UsbHandle handle, quint16 id, quint8 *data, quint64 n, quint8 *out, quint64 *outLen);
    int dosk_debug_set(UsbHandle handle, bool on);
    int dosk_debug_set_repeat(UsbHandle handle, bool on, int repeat);
    // In radio USB mode also closes the module and reopens it once it is back.
    int dosk_radio_system_restart(UsbHandle handle, bool report);

    // ---- controller-side upgrades (worker_upgrade_controller.cpp; worker thread)
    // MK22 controller image: 0, or the non-zero result of a failed exchange
    // (1 also for an image the unit refused).
    int dude_xmega_upgrade(const char *image, int size);
    // Video processor: 0, or 1 on any failure or a cancel.
    int dude_fpga_upgrade(const char *image, int size);
    // USB bridge: 0, the non-zero result of a failed exchange, or 1 when
    // refused or cancelled.
    int dude_usb3_upgrade(const char *image, int size);
    // The FPGA image's length without its trailing erased blocks; any thread.
    static int dude_fpga_get_size(const char *image, int size);
    static int trimTrailingErasedBlocks(const char *image, int size);
    // CRC-16/ARC over the image, with padToSpan as if padded with 0xFF to
    // 64 KiB (the padding is not sent).
    static quint16 mk22ImageCheck(const char *image, int size, bool padToSpan);

public slots:
    // The worker loop; started by the thread's started signal.
    void threadTask();

signals:
    void threadStartRequested();
    void threadStopped();
    void killTaskWait();
    void connectionChange(bool isConnected, int usbCommsMode);
    void upgradeProgess(qlonglong bytesRead, qlonglong totalBytes, int fileId);
    void upgradeFinished(bool succeeded, int fileId, int upgradeErrorCodes, int libusbErrorCode);
    void deviceInfoChanged(qlonglong deviceInfoId);
    void setFinished(bool succeeded, qlonglong deviceInfoId);
    void upgradeFailed();
    void promptRecoverBrickedBootloaderDevice();
    void hide_recoveryUpgradeBtn();
    void hide_recoveryUpgradeBtn_2();
    void updateFirmwareUpgradeForLPCBootloader();
    void wiredPairingStatus(int deviceIndex, bool active, int errorCode);
    void sendDebugOutput(QString qsDebugOutput);
    void sendAppLogOutput(QString qsLogOutput);
    void sendMacLogOutput(QString qsLogOutput);
    void upgradeProgressByTimer(bool bStart, int fileId);
    // The reply bytes travel by value, so they outlive the worker's buffer.
    void sendCmdResponse(QTcpSocket *socket, QByteArray data);
    void updateRadioNoteLabelonAdvFwUpgrade();

protected:
    // One pass of the loop after its wait, on the worker thread: look for a
    // unit, or serve the one that is open.
    void runPass();

    // No unit open: look for one in each of its forms.
    void detectUnit();
    // The work of a pass after the poll; each lives in the file of its concern.
    void serveSettings();
    void serveUpgrades();
    void serveRadioModeSettings();
    void serveRadioModeUpgrades();
    // ---- settings pass (worker_settings.cpp; worker thread only)
    // What one request of the pass ended in. Succeeded clears the request's
    // bit and reports success; Failed clears the whole settings mask and
    // reports the failure of this request alone; StaysPending leaves the bit
    // for the next pass; EndsSilently clears the bit without a report.
    struct SettingsOutcome
    {
        enum Kind { Succeeded, Failed, StaysPending, EndsSilently };
        Kind kind = Failed;
        // The id setFinished carries; 0 stands for the request's own bit.
        quint64 reportedId = 0;

        static SettingsOutcome success(quint64 id = 0) { return {Succeeded, id}; }
        static SettingsOutcome failure(quint64 id = 0) { return {Failed, id}; }
        static SettingsOutcome pending() { return {StaysPending, 0}; }
        static SettingsOutcome silent() { return {EndsSilently, 0}; }
        // 0 is success, anything else failure, as the exchanges return.
        static SettingsOutcome of(int rc) { return rc == 0 ? success() : failure(); }
    };
    using SettingsStep = SettingsOutcome (DoskCommsThread::*)(UsbHandle handle);
    // Serves one request of the pass when its bit is set at its turn, by
    // the common rule; false when it failed and the pass ends.
    bool serveSettingsStep(quint64 bit, SettingsStep step, UsbHandle handle);
    // Command 0x27 (its reply is ignored); after a radio setting is stored,
    // that reset on an RX or the radio restart on a TX.
    int videoProcessorReset(UsbHandle handle);
    void restartSideAfterRadioWrite(UsbHandle handle, int unitSide);
    bool wantedChannelCell(quint8 *table, quint16 *cell, int *unitSide);

    // One function per request of the controller-mode pass, in its order;
    // each runs only when its bit is set. The steps that other concerns own
    // live in their files (worker_settings_modes.cpp, worker_pairing.cpp,
    // worker_console.cpp, worker_flash.cpp).
    SettingsOutcome serveRegionRequest(UsbHandle handle);              //  1
    SettingsOutcome serveFanModeRequest(UsbHandle handle);             //  2
    SettingsOutcome serveAudioPhaseRequest(UsbHandle handle);          //  3
    SettingsOutcome serveOsdNameRequest(UsbHandle handle);             //  4
    SettingsOutcome serveQualityModeRequest(UsbHandle handle);         //  5
    SettingsOutcome serveUplinkModeRequest(UsbHandle handle);          //  6
    SettingsOutcome serveFrequencyChannelsRequest(UsbHandle handle);   //  7
    SettingsOutcome serveIrKeyRequest(UsbHandle handle);               //  8
    SettingsOutcome serveConsoleCommandRequest(UsbHandle handle);      //  9
    SettingsOutcome serveWirelessRegistrationRequest(UsbHandle handle); // 10
    SettingsOutcome serveScanForTxRequest(UsbHandle handle);           // 11
    SettingsOutcome serveSelectTxRequest(UsbHandle handle);            // 12
    SettingsOutcome serveReadFlashFilesystemRequest(UsbHandle handle); // 13
    SettingsOutcome serveWriteFlashFilesystemRequest(UsbHandle handle); // 14
    SettingsOutcome serveLutOnRequest(UsbHandle handle);               // 15
    SettingsOutcome serveLutOffRequest(UsbHandle handle);              // 16
    SettingsOutcome serveLutSplitScreenRequest(UsbHandle handle);      // 17
    SettingsOutcome serveUploadLutRequest(UsbHandle handle);           // 18
    SettingsOutcome serveUnpairAllRequest(UsbHandle handle);           // 19
    SettingsOutcome serveWiredPairingRequest(UsbHandle handle);        // 20
    SettingsOutcome serveTraceLevelRequest(UsbHandle handle);          // 21
    SettingsOutcome serveTraceModeRequest(UsbHandle handle);           // 22
    // 23: answers the TCP client through sendCmdResponse; no setFinished.
    SettingsOutcome serveRemoteCommand(UsbHandle handle);

    void runConsoleLine(const QString &line, bool radioMode);

    // The subset served while the radio module is open in its own USB mode.
    SettingsOutcome serveRadioModeRegionRequest(UsbHandle handle);               // 1
    SettingsOutcome serveRadioModeFanModeRequest(UsbHandle handle);              // 2
    SettingsOutcome serveRadioModeAudioPhaseRequest(UsbHandle handle);           // 3
    SettingsOutcome serveRadioModeFrequencyChannelsRequest(UsbHandle handle);    // 4
    SettingsOutcome serveRadioModeIrKeyRequest(UsbHandle handle);                // 5
    SettingsOutcome serveRadioModeConsoleCommandRequest(UsbHandle handle);       // 6
    SettingsOutcome serveRadioModeWirelessRegistrationRequest(UsbHandle handle); // 7
    SettingsOutcome serveRadioModeScanForTxRequest(UsbHandle handle);            // 8
    SettingsOutcome serveRadioModeSelectTxRequest(UsbHandle handle);             // 9

    // A unit that wired pairing opened besides the main one: detaches the
    // kernel driver of interface 1, releases it and closes the handle (their
    // errors ignored), then reports "Wired Pairing: Device Removed". False,
    // doing nothing, for the worker's main handle.
    bool disconnectFromDoskUsbDevice(UsbHandle handle);
    // The same without the kernel driver or the Status line: a unit that the
    // scan opens afresh, or one it could not identify.
    void closeWiredPairingUnit(UsbHandle handle);
    // The three procedures of the wired-pairing request (mode 1, 2, other).
    void runWiredPairingScan();
    void runWiredPairingPass();
    void stopWiredPairing();
    // One leg of a pairing: source's information handed to target, then
    // target's registration polled; 0 when it registered.
    int wiredPairingLeg(const ConnectedDevice &source, const ConnectedDevice &target);
    // A cancel, or a stop of the worker, ends the pairing's waits.
    bool wiredPairingCancelled();

    // Fails the pending upgrades with one report of the whole mask.
    void failPendingUpgrades(int errorCode);
    void failPendingSettings();
    void clearReadFlagsLocked();

    // Sets bits of a mask under mutex after store() ran, then wakes the loop.
    void postSettings(quint64 bit, const std::function<void()> &store);
    // Stores one component's arguments; mutex held.
    void storeUpgradeLocked(const UpgradeRequest &request);
    // Sends the batch-finish command that a cancel left due.
    void serveCancelledBatch();

    // ---- lifecycle and synchronisation
    bool running = false;
    bool stopRequested = false;
    QMutex mutex;
    QWaitCondition wakeCondition;
    QSharedMemory sharedStamp;
    bool usbLibraryStarted = false;

    // ---- connection
    UsbHandle usbHandle;
    bool connected = false;
    int usbCommsMode = USB_COMMS_NONE;
    quint8 connectAttempts = 100;
    bool lpcRecoveryPending = false;
    bool lpcFoundBricked = false;
    bool lpcBootloaderOpen = false;
    bool lpcBrickedDeviceUi = false;
    bool traceModeActive = false;
    bool dualUpgradeRunning = false;
    bool cancelBatchFinishDue = false;
    // Cancel was asked since the last upgrade was posted; ends waits for the
    // LPC bootloader.
    bool upgradeCancelled = false;
    bool batchRunning = false;

    // ---- pending requests
    quint64 upgradeRequestMask = 0;
    quint64 settingsRequestMask = 0;
    // Passes in a row whose flash file system read asked to be repeated.
    quint8 flashReadRepeats = 0;

    // ---- identity and versions, as read
    DoskModelInfo modelInfo;
    bool identityOverride = false;
    bool modelInfoRead = false;
    bool controllerInfoRead = false;
    quint8 controllerInfoAttempts = 0;
    XmegaVer xmegaVersion;
    FpgaVer fpgaVersion;
    Fx3Ver fx3Version;
    RadioAppVer radioAppVersion;
    RadioMacVer radioMacVersion;
    BleVer bleVersion;
    int side = DOSK_SIDE_UNKNOWN;
    VORNA_REGION region = 0;
    qint16 maxRange = 0;
    quint8 bandwidth = 0;
    quint8 channelTable[kChannelTableBytes] = {};
    qint8 channelCount = 0;
    quint8 fanMode = 0;
    quint8 audioPhase = 0;
    quint8 qualityMode = 0;
    quint8 uplinkMode = 0;
    // The name as the poll read it; a pending request's name is wantedOsdName.
    char osdName[kOsdNameBytes] = {};

    // which items the poll has read on this connection
    bool xmegaVersionRead = false;
    bool fpgaVersionRead = false;
    bool fx3VersionRead = false;
    bool bleVersionRead = false;
    bool sideRead = false;
    bool radioVersionRead = false;
    bool macVersionRead = false;
    bool regionRead = false;
    bool channelsRead = false;
    bool bandwidthRead = false;
    bool osdNameRead = false;
    bool qualityModeRead = false;
    bool uplinkModeRead = false;
    bool audioPhaseRead = false;
    bool maxRangeRead = false;
    quint8 radioVersionFailures = 0;
    quint8 bleReadFailures = 0;
    quint8 audioReadAttempts = 0;

    // ---- request arguments
    VORNA_REGION wantedRegion = 0;
    quint8 wantedChannelTable[kChannelTableBytes] = {};
    quint8 wantedBandwidth = 0;
    // The new form's byte count of wantedChannelTable; -1 for the old form.
    qint8 wantedChannelCount = -1;
    char wantedOsdName[kOsdNameBytes] = {};
    quint8 wantedFanMode = 0;
    quint8 wantedAudioPhase = 0;
    quint8 wantedQualityMode = 0;
    quint8 wantedUplinkMode = 0;
    IR_CMD irKey = 0;
    QString consoleText;
    qint8 wiredPairingMode = 0;
    bool wiredPairingCancel = false;
    // Counts the modes set; a pairing pass runs once per mode set, since
    // the window's next mode arrives only after the pass's report.
    quint32 wiredPairingModeSets = 0;
    quint32 wiredPairingPassRanFor = 0;
    // The identities of units that wired pairing opened, by handle id, once
    // their controller version and types were read.
    struct UnitIdentity
    {
        DoskModelInfo info;
        XmegaVer version;
    };
    QHash<quint32, UnitIdentity> wiredUnitIdentities;
    quint8 traceLevel = 0;
    bool traceModeRequested = false;
    QString appTraceFile;
    QString macTraceFile;
    quint8 tcpRequest[kTcpRequestBytes] = {};
    quint16 tcpRequestLength = 0;
    QTcpSocket *tcpSocket = nullptr;
    QByteArray xmegaImage;
    QString xmegaImageName;
    QByteArray fpgaImage;
    QByteArray fx3Image;
    QByteArray radioAppImage;
    QByteArray radioAppScript;
    bool radioAppScriptGiven = false;
    QByteArray radioMacImage;
    QByteArray radioStorageScript;
    QString radioDualPath;
    qint64 radioDualImageSize = 0;
    quint32 timerProgressTicks = 0;
    quint32 timerProgressStep = 0;
    quint32 timerProgressTotal = 0;

    // ---- upgrade batch (worker_upgrade_batch.cpp; worker thread)
    // Every pending upgrade of a pass, in order, framed by 0x14 ... 0x15.
    void runUpgradeBatch();
    // The same for a radio module open in its own USB mode.
    void runRadioModeUpgradeBatch();
    // Closes the restarting unit quietly and finds it again: with sameUnit
    // only by its serial number (a batch goes on only on the unit it began
    // with), else as detection would. On failure reports (false,
    // UPGRADE_RECONNECT, errorCode) and the loss.
    bool reconnectAfterUpgrade(int tries, int errorCode, bool *batchFramed, bool sameUnit = true);
    // Controller version and type again after a reconnect, and 0x14.
    void rereadAfterReconnect();
    // Clears bit; reports success.
    void upgradeStepSucceeded(int fileId);
    // Clears the whole queue; reports the failure.
    void upgradeStepFailed(int fileId, int errorCode);
    bool upgradePending(quint64 bits);
    int runLpcControllerUpgrade(const QByteArray &image);
    // 0 when flashed through the DFU bootloader, else the error code.
    int runDfuUpgradeStep(qint64 *size);
    void stampNow();
    // The radio upgrade procedures that the batch runs (radio application,
    // MAC, storage script with the controller open, storage script in radio
    // USB mode): 0 on success.
    int dude_radio_app_upgrade(const char *image, int size, QString &script);
    int dude_radio_mac_upgrade(const char *image, int size);
    int dude_radio_storage_write_ini_string(QString &script);
    int dosk_radio_storage_write_ini_string(QString &script);

    // ---- radio application, MAC and storage upgrades (worker_radio_app.cpp,
    // worker_radio_mac.cpp, worker_radio_storage.cpp, worker_radio_script.cpp;
    // worker thread)
public:
    // Uploads one Intel HEX application image through the radio's
    // bootloader (checked whole before anything is sent); 0 or 1.
    int dosk_update_app_array(const unsigned char *image, unsigned int size);
    // Sends one record of length characters: its type (0, 1, 3, 4 or 5; for
    // type 0 the frame was written, else the write's negative code), or -1
    // for a line that is no acceptable record.
    int dosk_send_app_line(const char *line, int length);
    // The MAC image pulled by the radio; 0 or 1.
    int dosk_update_mac_array(const unsigned char *image, unsigned int size);

protected:
    // The upload with the controller's radio link prepared around it.
    int runRadioAppUpload(const char *image, int size);
    // One bootloader command without payload and its reply: 0, 1 when no
    // reply came, -1 when the frame could not be written.
    int radioBootloaderCommand(UsbHandle handle, quint8 cmd, quint8 *reply, quint64 *len);
    // 0x8C and the erase-done report; 0 or 1.
    int radioEraseFlash(UsbHandle handle);
    // The records of image from offset, each data record acknowledged;
    // progress gets the offset of the next line. 0 or 1 (also a cancel).
    int sendRadioHexImage(UsbHandle handle, const char *image, qint64 size, qint64 offset,
                          const std::function<void(qint64 next)> &progress);
    // One script line's action with its retry and Status lines: 0, or 1
    // when it failed on its retry.
    int runRadioScriptLine(const RadioScriptLine &line, RadioSavedCells &saved, const QString &statusPrefix,
                           bool drainAfterRestart);
    // The upper half of the load address, set by type-4 records; each image
    // starts from 0.
    quint16 radioHexUpperAddress = 0;

private:
    void attachSharedStamp();
    // Runs call between the pass-through switches of a Vorna radio call.
    int vornaFramed(UsbHandle handle, const std::function<int()> &call);
};

// The one worker, set by the window before the worker's thread starts.
extern DoskCommsThread *m_pDoskCommsThread;
